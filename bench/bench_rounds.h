// Timing in interleaved rounds, for the benchmarks that set our code beside
// a peer's. On a shared machine the speed of every program swings from one
// second to the next, so a ratio of two figures taken far apart says little:
// every case is measured once a round, in an order rotated from round to
// round, and a ratio is taken within each round before the median over the
// rounds is read.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench_rounds {

inline double now_s()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Calls fn in batches of 16 for at least secs seconds; returns the seconds
// a call took.
inline double seconds_per_call(const std::function<void()> &fn, double secs)
{
	long calls = 0;
	double t0 = now_s(), t1;
	do {
		for (int b = 0; b < 16; b++)
			fn();
		calls += 16;
		t1 = now_s();
	} while (t1 - t0 < secs);
	return (t1 - t0) / (double)calls;
}

struct Case {
	std::string name;
	// One round's figure of the case, measured for about secs seconds.
	std::function<double(double secs)> measure;
	std::vector<double> v;  // one figure per round
};

// reps rounds of every case in turn, the first case of round k being case k.
inline void run(std::vector<Case *> &cases, int reps, double secs)
{
	for (int rep = 0; rep < reps; rep++)
		for (size_t j = 0; j < cases.size(); j++) {
			Case &c = *cases[(j + (size_t)rep) % cases.size()];
			c.v.push_back(c.measure(secs));
		}
}

// The q-quantile of v (0.5: the median), between neighbours.
inline double quantile(std::vector<double> v, double q)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	const double at = q * (double)(v.size() - 1);
	const size_t k = (size_t)at;
	return k + 1 < v.size() ? v[k] + (at - (double)k) * (v[k + 1] - v[k]) : v[k];
}

// a[k] / b[k] for every round where b[k] is above 0.
inline std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b)
{
	std::vector<double> r;
	for (size_t k = 0; k < a.size() && k < b.size(); k++)
		if (b[k] > 0)
			r.push_back(a[k] / b[k]);
	return r;
}

// The command line every benchmark in rounds takes: --count, or --where,
// counts the instructions a case takes instead of timing it (--where: and
// where they go). False when a is neither.
inline bool take_flag(const std::string &a, bool &count, bool &where)
{
	if (a != "--count" && a != "--where")
		return false;
	count = true;
	where = where || a == "--where";
	return true;
}

// And with a value v: --reps R rounds, --time S seconds a case a round,
// --only TEXT for the cases whose name holds TEXT. False when a is none of them.
inline bool take_option(const std::string &a, const char *v, int &reps, double &secs, std::string &only)
{
	if (a == "--reps")
		reps = std::max(1, atoi(v));
	else if (a == "--time")
		secs = std::max(0.01, atof(v));
	else if (a == "--only")
		only = v;
	else
		return false;
	return true;
}

inline void header(const char *title, int width)
{
	printf("%-*s %9s %9s %9s %9s %9s\n", width, title, "median", "25 %", "75 %", "min", "max");
}

// A row: the median, the middle half and the extremes of one figure per round.
inline void row(const char *indent, const std::string &name, int width, const std::vector<double> &v,
		const char *fmt)
{
	printf("%s%-*s", indent, width, name.c_str());
	if (v.empty()) {
		printf(" %9s\n", "-");
		return;
	}
	for (double q : {0.5, 0.25, 0.75, 0.0, 1.0}) {
		char f[32];
		snprintf(f, sizeof f, fmt, quantile(v, q));
		printf(" %9s", f);
	}
	printf("\n");
}

}  // namespace bench_rounds
