#pragma once
// Clocks that let a composition run in an instant: they move only when the
// composer (or the musician) waits, by what it waits. Without the test
// framework, so that the composer's fuzz target can share them.

#include <condition_variable>
#include <functional>
#include <mutex>

#include "compose/markov.h"

// Every wait is a Sleep of the clock's own, unless done() already holds.
class Sleeping_clock : public Markov_clock
{
public:
    void Wait(std::unique_lock<std::mutex>&, std::condition_variable&, double seconds,
              const std::function<bool()>& done) override
    {
        if (!done())
            Sleep(seconds);
    }
};

// For one thread: it counts the composer's passes (its readings of the clock)
// since the last wait, and calls Ran_away() on every pass past
// max_passes_without_wait: a composer that passes again and again without
// waiting keeps a core busy.
class Instant_clock : public Sleeping_clock
{
public:
    double Now() override
    {
        if (++since_wait > max_passes_without_wait)
            Ran_away();
        return t;
    }
    void Sleep(double seconds) override
    {
        since_wait = 0;
        ++waits;
        if (seconds > 0)
            t += seconds;
    }
    static constexpr long max_passes_without_wait = 100000;
    long waits = 0;
    double t = 0.0;

protected:
    virtual void Ran_away() = 0;

private:
    long since_wait = 0;
};
