// The composer's life: construction, the clock and hooks, and the end of its
// threads.
#include "compose/markov.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "compose/musician.h"
#include "tuning/outside_editor.h"
#include "tuning/print.h"

Markov_links markov_links;
std::atomic<Instance*> Processor_for_Markov{nullptr};

double Markov_clock::Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// A wait of `seconds` as the clock's duration, bounded so that a date far in
// the future (a duration typed with too many zeros) cannot overflow it; such
// a wait still ends at once when asked.
std::chrono::nanoseconds Duration_of(double seconds)
{
    constexpr double max_wait = 365.0 * 24 * 3600;
    if (!(seconds > 0.0))
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<long long>(std::min(seconds, max_wait) * 1e9));
}

} // namespace

void Markov_clock::Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
                        const std::function<bool()>& done)
{
    if (std::isinf(seconds) && seconds > 0)
        cv.wait(lock, done);
    else
        cv.wait_for(lock, Duration_of(seconds), done);
}

void Markov_clock::Sleep(double seconds)
{
    std::this_thread::sleep_for(Duration_of(seconds));
}

std::string Default_markov_file()
{
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
        home = h;
    else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        home = pw->pw_dir;
    return home + "/quorvel/params_markov/test_change_notes.markov";
}

Markov::Markov()
    : nom_fichier_markov(Default_markov_file()),
      clock(std::make_shared<Markov_clock>()),
      random([] { return std::rand(); }),
      guide_page(Guide_page())
{
    for (int i = 0; i < N_routing; ++i)
        for (int g = 0; g < N_routing; ++g)
            routing[i][g].store(i == g ? 1 : 0);
}

Markov::~Markov()
{
    Stop_threads();
}

void Markov::Join_threads()
{
    if (th_composer && th_composer->joinable())
        th_composer->join();
    th_composer.reset();
    if (th_musician && th_musician->joinable())
        th_musician->join();
    th_musician.reset();
}

void Markov::Stop_threads()
{
    {
        std::lock_guard<std::mutex> lock(mtx_liste);
        quit.store(true);
        cv_composer.notify_all();
        if (musician != nullptr)
            musician->cv.notify_all();
    }
    // The composer first: the musician ends the notes it started once nothing
    // more can be added.
    if (th_composer && th_composer->joinable())
        th_composer->join();
    th_composer.reset();
    {
        std::lock_guard<std::mutex> lock(mtx_liste);
        composer_running.store(false);
        if (musician != nullptr)
            musician->cv.notify_all();
    }
    Join_threads();
    {
        std::lock_guard<std::mutex> lock(mtx_liste);
        quit.store(false);
    }
    etat_composer.store(0);
    Instance* self = processor;
    if (self != nullptr)
        Processor_for_Markov.compare_exchange_strong(self, nullptr);
}

void Markov::Notify()
{
    {
        std::lock_guard<std::mutex> lock(mtx_liste);
        notified.store(true);
        if (musician != nullptr)
            musician->cv.notify_one();
    }
    Print_out() << "markov, Markov::Notify()  musician->cv.notify_one()" << '\n';
}

void Markov::Test_Note_On()
{
    Print_out() << "Send note on key =" << 60 << "  ch=" << 0 << " vol=" << 100 << '\n';
}

void Markov::Dessin_markov()
{
    Print_out() << "Markov::Dessin_markov()" << '\n';
}
