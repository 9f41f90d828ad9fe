// Instructions counted exactly, where the processor's counters cannot be
// read (as in a virtual machine) and no instruction-set simulator knows the
// 512-bit vectors: a forked copy of the process runs the work while this
// one single-steps it. Each step costs tens of microseconds, so the work
// should be a block or a few, not seconds. x86-64 Linux only; elsewhere the
// count is -1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__) && defined(__x86_64__)
#include <csignal>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#define BENCH_STEPS 1
#endif

namespace bench_steps {

// Instructions per address, where `where` is given.
using Where = std::map<uint64_t, long>;

// The instructions from the first stop to the second, counted in a child
// that runs fn between them; fn's effects stay in the child.
inline long count_raw(const std::function<void()> &fn, Where *where)
{
#ifdef BENCH_STEPS
	fflush(nullptr);
	const pid_t pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
		raise(SIGSTOP);
		fn();
		raise(SIGSTOP);
		_exit(0);
	}
	int st = 0;
	if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) {
		kill(pid, SIGKILL);
		waitpid(pid, &st, 0);
		return -1;
	}
	long n = 0;
	for (;;) {
		if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0 || waitpid(pid, &st, 0) != pid ||
		    !WIFSTOPPED(st)) {
			n = -1;
			break;
		}
		if (WSTOPSIG(st) != SIGTRAP)
			break;  // the second stop
		n++;
		if (where) {
			struct user_regs_struct regs;
			if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0)
				(*where)[regs.rip]++;
		}
	}
	kill(pid, SIGKILL);
	waitpid(pid, &st, 0);
	return n;
#else
	(void)fn;
	(void)where;
	return -1;
#endif
}

// The instructions fn takes: the raw count less that of no work.
inline long count(const std::function<void()> &fn, Where *where = nullptr)
{
	static const long base = count_raw([] {}, nullptr);
	const long n = count_raw(fn, where);
	return n < 0 || base < 0 ? -1 : n - base;
}

// Where the instructions went, by function (as the debug information
// names it, inlined functions apart), the largest first: the share of each
// of those that take at least `least` of them, per `per` units of work.
inline void print_where(const Where &where, double per, double least)
{
#ifdef BENCH_STEPS
	// The mapped files, to take each address back to its file.
	struct Map {
		uint64_t lo, hi, base;
		std::string file;
	};
	std::vector<Map> maps;
	std::map<std::string, uint64_t> bases;
	if (FILE *f = fopen("/proc/self/maps", "r")) {
		char line[4096];
		while (fgets(line, sizeof line, f)) {
			unsigned long long lo, hi, off;
			char perm[8], path[4096] = "";
			if (sscanf(line, "%llx-%llx %7s %llx %*s %*s %4095s", &lo, &hi, perm, &off, path) < 4)
				continue;
			if (path[0] != '/')
				continue;
			if (!bases.count(path))
				bases[path] = lo - off;
			if (perm[2] == 'x')
				maps.push_back({lo, hi, bases[path], path});
		}
		fclose(f);
	}
	std::map<std::string, std::vector<std::pair<uint64_t, long>>> byfile;
	long total = 0;
	for (const auto &w : where) {
		total += w.second;
		std::string file = "?";
		uint64_t a = w.first;
		for (const Map &m : maps)
			if (a >= m.lo && a < m.hi) {
				file = m.file;
				a -= m.base;
				break;
			}
		byfile[file].push_back({a, w.second});
	}
	std::map<std::string, long> byfn;
	for (const auto &bf : byfile) {
		if (bf.first == "?") {
			for (const auto &x : bf.second)
				byfn["?"] += x.second;
			continue;
		}
		// addr2line names each address's function, one per line.
		char tmpl[] = "/tmp/bench_stepsXXXXXX";
		int fd = mkstemp(tmpl);
		if (fd < 0)
			return;
		std::string list;
		for (const auto &x : bf.second) {
			char b[32];
			snprintf(b, sizeof b, "0x%llx\n", (unsigned long long)x.first);
			list += b;
		}
		(void)!write(fd, list.data(), list.size());
		close(fd);
		// addr2line names each address's functions, innermost first after
		// the address; an intrinsic counts as the function it is in.
		std::string cmd = "addr2line -a -f -i -C -e '" + bf.first + "' < " + tmpl;
		FILE *p = popen(cmd.c_str(), "r");
		std::string lib = bf.first.substr(bf.first.rfind('/') + 1);
		std::map<uint64_t, std::string> names;
		char line[8192];
		uint64_t at = 0;
		bool odd = false;  // the next line is a place, not a name
		while (p && fgets(line, sizeof line, p)) {
			std::string l = line;
			while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
				l.pop_back();
			if (l.rfind("0x", 0) == 0) {
				at = strtoull(l.c_str(), nullptr, 16);
				odd = false;
				continue;
			}
			if (odd) {
				odd = false;
				continue;
			}
			odd = true;
			std::string &name = names[at];
			if (!name.empty() && name.rfind("_mm", 0) != 0)
				continue;
			if (l == "??")
				l = "(" + lib + ")";
			const std::string anon = "(anonymous namespace)::";
			if (l.rfind(anon, 0) == 0)
				l = l.substr(anon.size());
			// Parameter lists make template functions unreadable.
			size_t paren = l.find('(');
			if (paren != std::string::npos && paren > 0)
				l = l.substr(0, paren);
			name = l;
		}
		for (const auto &x : bf.second) {
			auto it = names.find(x.first);
			byfn[it == names.end() || it->second.empty() ? "(" + lib + ")" : it->second] += x.second;
		}
		if (p)
			pclose(p);
		unlink(tmpl);
	}
	std::vector<std::pair<long, std::string>> rows;
	for (const auto &b : byfn)
		rows.push_back({b.second, b.first});
	std::sort(rows.rbegin(), rows.rend());
	long rest = 0;
	for (const auto &r : rows) {
		if ((double)r.first / per < least) {
			rest += r.first;
			continue;
		}
		printf("    %9.1f  %s\n", (double)r.first / per, r.second.c_str());
	}
	if (rest)
		printf("    %9.1f  (the rest)\n", (double)rest / per);
	printf("    %9.1f  in all\n", (double)total / per);
#else
	(void)where;
	(void)per;
	(void)least;
#endif
}

}  // namespace bench_steps
