#pragma once
// Child programs of a test: the project's relay on a free loopback port, or
// another program whose standard output the test reads.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

// The argument vector of `args` for posix_spawn; `args` must outlive it.
inline std::vector<char*> Argv_of(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts `args` (no shell) with its standard output on a pipe, whose reading
// end comes back in `out_fd`, and its errors on `err_fd` (-1: discarded). The
// pid, or -1.
inline pid_t Spawn_reading_stdout(std::vector<std::string> args, char** envp, int& out_fd, int err_fd = -1)
{
    int out[2];
    out_fd = -1;
    // Close-on-exec: a relay or client started later by another thread of the
    // test must not hold this pipe's writing end, or its reader never sees
    // the end.
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> argv = Argv_of(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (pid < 0)
        close(out[0]);
    else
        out_fd = out[0];
    return pid;
}

// What `fd` gives until done(text so far) holds, the writer closes it, or the time runs out.
inline std::string Read_until(int fd, int ms, const std::function<bool(const std::string&)>& done)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done(text) && std::chrono::steady_clock::now() < end) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 100) != 1)
            continue;
        char c[4096];
        const ssize_t n = read(fd, c, sizeof c);
        if (n <= 0)
            break;
        text.append(c, static_cast<size_t>(n));
    }
    return text;
}

// The port the relay says it listens on ("quorvel_relay: listening on
// 127.0.0.1:PORT") on its standard output `out_fd`; empty when it does not say.
inline std::string Listening_port(int out_fd)
{
    const std::string line
        = Read_until(out_fd, 5000, [](const std::string& t) { return t.find('\n') != std::string::npos; });
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos || line.find('\n') == std::string::npos)
        return {};
    return line.substr(colon + 1, line.find('\n') - colon - 1);
}

class Relay_process
{
public:
    // What becomes of the relay's log: thrown away, or written into a pipe
    // that nobody reads.
    enum class Log { discarded, unread };

    explicit Relay_process(std::vector<std::string> extra = {}, Log log = Log::discarded)
    {
        std::vector<std::string> args { QUORVEL_RELAY_EXE, "--port", "0" };
        args.insert(args.end(), extra.begin(), extra.end());
        int out = -1;
        int err[2] = { -1, -1 };
        if (log == Log::unread && pipe2(err, O_CLOEXEC) != 0)
            return;
        pid = Spawn_reading_stdout(args, environ, out, err[1]);
        if (err[1] >= 0)
            close(err[1]);
        unread_log = err[0];
        if (pid < 0)
            return;
        port = Listening_port(out);
        close(out);
    }
    ~Relay_process() { Kill(); }
    Relay_process(const Relay_process&) = delete;
    Relay_process& operator=(const Relay_process&) = delete;

    bool running() const { return pid > 0 && !port.empty(); }
    void Kill()
    {
        if (unread_log >= 0)
            close(unread_log);
        unread_log = -1;
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    pid_t Pid() const { return pid; }

    std::string port;

private:
    pid_t pid = -1;
    int unread_log = -1;
};
