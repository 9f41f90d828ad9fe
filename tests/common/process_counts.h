#pragma once
// The threads and open descriptors of this process, for tests that check that
// nothing stays behind.
//
// A joined thread may still be listed in /proc/self/task: the join returns as
// soon as the system has cleared the thread's id, early in its exit, and the
// thread leaves the list only at the end of that exit, which a busy machine
// may hold up for milliseconds. A count taken then is one too many, as a
// baseline as much as a result. Such a thread is already marked as exiting in
// its flags (or listed, but gone when its entry is read), so a count here is
// taken once no listed thread is on its way out: a thread that was joined
// never counts, and one that still runs always does.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace process_counts_detail {

// Entries of a /proc/self folder, less "." and "..".
inline int Entries(const char* folder)
{
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// True when the thread `tid` of this process has begun its exit or is no
// longer there to say.
inline bool Exiting(const char* tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return true;
    text[n] = '\0';
    // "tid (name) state ppid pgrp session tty tpgid flags ...": the name may
    // hold spaces and parentheses, the last ')' ends it.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr)
        return true;
    char state = 0;
    unsigned long flags = 0;
    if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2)
        return true;
    constexpr unsigned long pf_exiting = 0x4;  // the kernel's PF_EXITING
    return (flags & pf_exiting) != 0 || state == 'Z' || state == 'X';
}

// The threads listed, or -1 while one of them is on its way out.
inline int Threads_if_settled()
{
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr)
        return -1;
    bool settled = true;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        ++n;
        if (Exiting(e->d_name)) {
            settled = false;
            break;
        }
    }
    closedir(d);
    return settled ? n : -1;
}

} // namespace process_counts_detail

// Open descriptors, less the one that reads them. The code under test closes
// its descriptors before the call that lets go of them returns: a count needs
// no settling.
inline int Count_fds() { return process_counts_detail::Entries("/proc/self/fd") - 1; }

// The threads of the process once none of them is exiting. Should one stay
// in its exit past `ms` milliseconds, it is counted: a thread stuck there is
// something a test should hear of.
inline int Settled_threads(int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int n = process_counts_detail::Threads_if_settled();
        if (n >= 0)
            return n;
        if (std::chrono::steady_clock::now() > end)
            return process_counts_detail::Entries("/proc/self/task");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The settled threads of the process once they are `expected`, or after `ms`
// what they are then: for threads that the code under test asked to end and
// that end on their own time.
inline int Threads_settled_at(int expected, int ms = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int n = Settled_threads();
    while (n != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = Settled_threads();
    }
    return n;
}
