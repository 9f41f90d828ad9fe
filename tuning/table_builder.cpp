#include "tuning/table_builder.h"

#include <chrono>

#include "tuning/tuning.h"

Rational_table_builder::Rational_table_builder(Tuning& e) : engine(e), th([this] { Run(); }) {}

Rational_table_builder::~Rational_table_builder()
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        stop = true;
        ++generation;
    }
    cv.notify_all();
    th.join();
}

void Rational_table_builder::Request(int i_dim, int verbose)
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (i_dim == wanted)
            return;
        wanted = i_dim;
        wanted_verbose = verbose;
        pending = true;
        ++generation;
    }
    cv.notify_one();
}

bool Rational_table_builder::Wait_idle(int ms)
{
    std::unique_lock<std::mutex> lock(mtx);
    return cv_idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop || (!pending && !busy); });
}

void Rational_table_builder::Run()
{
    std::unique_lock<std::mutex> lock(mtx);
    for (;;) {
        cv.wait(lock, [this] { return stop || pending; });
        if (stop)
            break;
        const int i_dim = wanted;
        const int verbose = wanted_verbose;
        const unsigned asked = generation.load();
        pending = false;
        busy = true;
        lock.unlock();

        bool needed = false;
        {
            std::lock_guard<std::mutex> e(engine.mtx_tuning);
            needed = engine.i_dim != i_dim;
        }
        if (needed) {
            Rational_table table = Tuning::Build_rational_table(i_dim, verbose);
            {
                std::lock_guard<std::mutex> e(engine.mtx_tuning);
                // Checked under the engine's mutex: a newer request made under
                // it (the manager's copy) is seen here or finds this one done.
                if (generation.load() == asked) {
                    engine.i_dim = i_dim;
                    engine.Swap_rational_table(table);
                }
            }
            // `table` holds the old table (or the dropped one): freed here, on
            // this thread, outside the engine's mutex.
        }

        lock.lock();
        busy = false;
        if (!pending)
            cv_idle.notify_all();
    }
    busy = false;
    cv_idle.notify_all();
}
