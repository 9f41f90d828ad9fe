#pragma once
// An X server of a test's own (Xvfb). An X server has one pointer and one
// keyboard focus: tests that CTest runs side by side on one display (xvfb-run
// -a ctest -j) would click into each other's windows and take the focus from
// each other's fields and call-out boxes. A test that works windows runs on a
// server of its own instead, started with -displayfd (it says when it takes
// clients) and ended with the test, or with its process however that ends.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/display.h"

// The server, and DISPLAY naming it while it runs. Its number is far from 0,
// which JUCE tries when DISPLAY is unset (the headless hosts of other tests
// would otherwise draw on it and fall when it goes), and from 99 on, where
// xvfb-run -a looks.
class Private_display {
public:
    Private_display()
    {
        const int first = 400 + static_cast<int>(getpid() % 200);
        for (int n = first; n < first + 20 && name.empty(); ++n)
            if (start(n)) {
                if (const char* d = std::getenv("DISPLAY"))
                    saved = d;
                had = std::getenv("DISPLAY") != nullptr;
                name = ":" + std::to_string(n);
                setenv("DISPLAY", name.c_str(), 1);
            }
    }
    ~Private_display()
    {
        if (!name.empty()) {
            if (had)
                setenv("DISPLAY", saved.c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Private_display(const Private_display&) = delete;
    Private_display& operator=(const Private_display&) = delete;

    bool ok() const { return !name.empty(); }
    const std::string& display() const { return name; }

private:
    pid_t pid = -1;
    std::string name, saved;
    bool had = false;

    // Starts Xvfb on display n; true once it accepts clients (it then writes
    // the number on the pipe), false when it ends first (the display is taken).
    bool start(int n)
    {
        // Closed on exec, so that no program another thread starts meanwhile
        // holds the pipe open past a server that ends before it says its number.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // -noreset: an X server resets itself whenever its last client leaves,
        // and refuses whoever connects meanwhile ("cannot be opened"): the
        // next host of a test that runs them one after another.
        std::vector<std::string> store { "/usr/bin/Xvfb", ":" + std::to_string(n), "-displayfd", std::to_string(fds[1]),
                                         "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset" };
        std::vector<char*> argv;
        for (auto& s : store)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        // Only what is safe between fork and exec in a process with threads.
        const pid_t child = fork();
        if (child == 0) {
            // A test killed on its time-out, or fallen, leaves no server behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            close(fds[0]);
            fcntl(fds[1], F_SETFD, 0);
            // Xvfb's chatter is not the test's.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c;
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number != std::to_string(n)) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
            return false;
        }
        pid = child;
        return true;
    }
};

// For a test program that opens windows in its own process: a server of the
// process's own from the first call on, when there is a display to test on at
// all, kept to the end (JUCE keeps its connection until its last initialiser
// goes). Called before JUCE's first window, which connects to DISPLAY. False
// without a display, or when the server did not start.
inline bool Use_own_display()
{
    if (!Have_display())
        return false;
    static const Private_display own;
    return own.ok();
}
