#pragma once

// A private X server and a program running beside the test, whose output the
// test reads line by line while it works the program's windows.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/own_display.h"

extern char** environ;

namespace xsession {

inline std::vector<char*> argv_of(std::vector<std::string>& store)
{
    std::vector<char*> argv;
    for (auto& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// A program started with an argument list (no shell), its standard output
// read as it comes; standard error is collected at the end.
class Background {
public:
    Background(const std::string& program, std::vector<std::string> args)
    {
        // Close-on-exec, so that a program started while this one runs (a
        // second host, a tool that takes a picture) holds no end of its pipes
        // and this one's end of output is seen when it ends.
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        std::vector<std::string> store { program };
        store.insert(store.end(), args.begin(), args.end());
        auto argv = argv_of(store);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (spawned != 0) {
            pid = -1;
            close(out[0]);
            close(err[0]);
            return;
        }
        out_fd = out[0];
        err_fd = err[0];
        fcntl(err_fd, F_SETFL, fcntl(err_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Background()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : { out_fd, err_fd })
            if (fd >= 0)
                close(fd);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return pid > 0; }

    // Reads until a line that starts with `prefix` has come; false when the
    // program ends or the time runs out first.
    bool wait_for_line(const std::string& prefix, double seconds)
    {
        return wait_until(
            [&] {
                for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
                    if (out.compare(at, prefix.size(), prefix) == 0 && at >= seen) {
                        seen = nl + 1;
                        return true;
                    }
                return false;
            },
            seconds);
    }

    // Reads what the program writes until `done()` holds (it looks at
    // output() or errors()); false when the program ends or the time runs
    // out first.
    bool wait_until(const std::function<bool()>& done, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (done())
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                drain_err();
                return done();
            }
        }
    }

    // Waits for the end, `seconds` at most; the exit code, or -1 (killed
    // then, its errors ending with a line that says it did not end).
    int finish(double seconds = 300)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end && read_some(-1)) {
        }
        int status = 0;
        pid_t ended = 0;
        while (pid > 0 && (ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            poll(nullptr, 0, 50);
        if (pid > 0 && ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
            drain_err();
            err += "\n(the program did not end within " + std::to_string(static_cast<int>(seconds))
                 + " s and was killed)\n";
            return -1;
        }
        if (pid > 0 && ended == pid) {
            pid = -1;
            drain_err();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }

    const std::string& output() const { return out; }
    const std::string& errors() const { return err; }
    pid_t id() const { return pid; }

private:
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out, err;
    std::size_t seen = 0;

    bool read_some(int timeout_ms)
    {
        drain_err();
        if (out_fd < 0)
            return false;
        pollfd p { out_fd, POLLIN, 0 };
        const int n = poll(&p, 1, timeout_ms < 0 ? 200 : std::min(timeout_ms, 200));
        if (n == 0)
            return true;
        char buf[4096];
        const ssize_t got = read(out_fd, buf, sizeof buf);
        if (got <= 0) {
            close(out_fd);
            out_fd = -1;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(got));
        return true;
    }
    void drain_err()
    {
        char buf[4096];
        ssize_t got;
        while (err_fd >= 0 && (got = read(err_fd, buf, sizeof buf)) > 0)
            err.append(buf, static_cast<std::size_t>(got));
    }
};

// A server of the test's own, as the in-process tests have theirs.
using Private_display = ::Private_display;

} // namespace xsession
