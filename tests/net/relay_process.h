#pragma once
// The project's relay program, started on a free loopback port for one test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

class Relay_process
{
public:
    explicit Relay_process(std::vector<std::string> extra = {})
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        std::vector<std::string> args { QUORVEL_RELAY_EXE, "--port", "0" };
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        // "quorvel_relay: listening on 127.0.0.1:PORT"
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pid > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p { out[0], POLLIN, 0 };
            if (poll(&p, 1, 100) != 1)
                continue;
            char c[256];
            const ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0)
                break;
            line.append(c, static_cast<size_t>(n));
        }
        close(out[0]);
        const size_t colon = line.rfind(':');
        if (colon != std::string::npos)
            port = line.substr(colon + 1, line.find('\n') - colon - 1);
    }
    ~Relay_process() { Kill(); }
    Relay_process(const Relay_process&) = delete;
    Relay_process& operator=(const Relay_process&) = delete;

    bool running() const { return pid > 0 && !port.empty(); }
    void Kill()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    std::string port;

private:
    pid_t pid = -1;
};
