#pragma once
// Builds the rational table of an audio-side engine on a thread of its own
// and puts it in place, with its i_dim, under the engine's mutex. A build
// takes up to a tenth of a second: the thread that asks (a host's, the
// message thread) returns at once, and the audio thread, which searches the
// table under that mutex, plays the table in place until the new one is
// swapped in. The latest request wins: a build that a newer request overtook
// is dropped rather than swapped in.
//
// Locks: the builder's own mutex alone; the engine's mutex is taken only
// after it is released, so a request may come from under the engine's mutex.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class Tuning;

class Rational_table_builder {
public:
    explicit Rational_table_builder(Tuning& engine);
    // Stops and joins the thread; a build under way is finished and dropped.
    ~Rational_table_builder();
    Rational_table_builder(const Rational_table_builder&) = delete;
    Rational_table_builder& operator=(const Rational_table_builder&) = delete;

    // Any thread, the audio thread included: no allocation, one short lock.
    // Asking again for the dimension already asked for changes nothing.
    void Request(int i_dim, int verbose);
    // Until no request waits and no build runs, at most `ms` milliseconds
    // (restores, tests). True when idle.
    bool Wait_idle(int ms);

private:
    void Run();

    Tuning& engine;
    std::mutex mtx;
    std::condition_variable cv;       // a request or the stop
    std::condition_variable cv_idle;  // nothing left to do
    int wanted = -1;                  // the last dimension asked for
    int wanted_verbose = 0;
    bool pending = false;             // asked and not yet taken by the thread
    bool busy = false;                // a build under way
    bool stop = false;
    // Bumped by every request that asks for another dimension: a build whose
    // generation is no longer the current one is dropped.
    std::atomic<unsigned> generation { 0 };
    std::thread th;
};
