#pragma once
// Runs a call on a thread with a stack of a given size, as a host may restore
// a state on a thread of its own with a small stack: a reader that recurses
// too deep crashes the test there instead of passing on a main thread's 8 MiB.

#include <pthread.h>

#include <functional>

inline bool On_stack_of(std::size_t bytes, const std::function<void()>& call)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&call)) == 0;
    pthread_attr_destroy(&attr);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}
