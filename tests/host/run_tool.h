#pragma once

// Runs a program with an argument list (no shell) and collects what it writes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/display.h"

extern char** environ;

struct ToolResult
{
    int status = -1;  // exit code, or -1 when the program did not exit normally
    std::string out;
    std::string err;

    std::vector<std::string> outLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
};

// Starts a program with an argument list, its standard output and error on
// the given descriptors, and `closeInChild` closed in it; returns its process
// id, or -1. The child gets the environment without DISPLAY, so a pass proves
// the program needs no display; unless keepDisplay, for what opens windows.
inline pid_t startTool(const std::string& program, const std::vector<std::string>& args, int outFd, int errFd,
                       const std::vector<int>& closeInChild, bool keepDisplay = false)
{
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e)
        if (keepDisplay
            || (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0))
            envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : envStore)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStore { program };
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStore)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    for (int fd : closeInChild)
        posix_spawn_file_actions_addclose(&actions, fd);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// A program that has not ended by then is killed, and the result says so:
// under the suite's own bound of ten minutes a test, with room for what else
// the test does.
constexpr int toolSeconds = 400;

inline ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                          bool keepDisplay = false)
{
    ToolResult r;
    // Closed on exec: a program that another thread starts meanwhile would
    // otherwise inherit the write ends, and this one's output would end only
    // when that other program ends.
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return r;

    const pid_t pid = startTool(program, args, outPipe[1], errPipe[1], { outPipe[0], errPipe[0] }, keepDisplay);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        r.err = "cannot start " + program;
        return r;
    }

    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &r.out, &r.err };
    int open = 2;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(toolSeconds);
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!killed && left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
        }
        const int ready = poll(fds, 2, killed ? -1 : static_cast<int>(std::min<long long>(left.count(), 1000)) + 1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (killed)
        r.err += "\n" + program + " did not end within " + std::to_string(toolSeconds) + " s and was killed\n";
    return r;
}
