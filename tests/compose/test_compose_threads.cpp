// A composition played into two instances whose blocks a thread runs as a
// host's audio thread would, through the composer's and the musician's own
// threads and the real clock. Run under ThreadSanitizer.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "compose_fixture.h"
#include "plugin/processor_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

int Threads_of_process()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The host's audio thread: a block of each instance every millisecond, what
// leaves each one kept in order.
class Host {
public:
    Host(Processor& a, Processor& b) : p{ &a, &b }, thread([this] { Run(); }) {}
    ~Host() { Stop(); }
    void Stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }
    // Stops playing instance i; returns once no block of it runs.
    void Drop(int i)
    {
        dropped[i] = true;
        const int seen = loops.load();
        while (loops.load() < seen + 2)
            std::this_thread::yield();
    }
    Messages Out(int i)
    {
        std::lock_guard<std::mutex> lock(m);
        return out[i];
    }

private:
    void Run()
    {
        while (!done) {
            for (int i = 0; i < 2; ++i) {
                if (dropped[i])
                    continue;
                Messages got = Play(*p[i], {});
                std::lock_guard<std::mutex> lock(m);
                out[i].insert(out[i].end(), got.begin(), got.end());
            }
            ++loops;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Processor* p[2];
    std::atomic<bool> done{ false };
    std::atomic<bool> dropped[2]{ false, false };
    std::atomic<int> loops{ 0 };
    std::mutex m;
    Messages out[2];
    std::thread thread;
};

int Note_ons(const Messages& ms)
{
    int n = 0;
    for (const Bytes& b : ms)
        n += b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0;
    return n;
}

int Note_offs(const Messages& ms)
{
    int n = 0;
    for (const Bytes& b : ms)
        n += b.size() == 3 && ((b[0] & 0xF0) == 0x80 || ((b[0] & 0xF0) == 0x90 && b[2] == 0));
    return n;
}

const char* const two_voices = "t_final = 1\nNg = 2\n"
                               "Canal=0\nListe des etats\ns0 | T 0.05 | n D5 100 8 |\nfin\n"
                               "Liste des transitions\nfin\n"
                               "Canal=1\nListe des etats\ns0 | r 2 | n A5 100 2 |\nfin\n"
                               "Liste des transitions\nfin\n";

} // namespace

TEST(ComposerThreads, EachInstancePlaysItsGraphRetunedAgainstTheSharedLattice)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    Locked_capture quiet;
    // What the musician's messages give played by hand: D5 held in one
    // instance, A5 in the other, and A5 alone.
    std::string d_held, a_against_d, a_alone;
    {
        auto a = New_processor();
        auto b = New_processor();
        d_held = Hex(Play(*a, { { 0x90, 62, 100 }, { 0xB0, 2, 100 } }));
        a_against_d = Hex(Play(*b, { { 0x91, 69, 100 }, { 0xB1, 2, 100 } }));
    }
    {
        auto a = New_processor();
        auto b = New_processor();
        a_alone = Hex(Play(*b, { { 0x91, 69, 100 }, { 0xB1, 2, 100 } }));
    }
    ASSERT_NE(a_against_d, a_alone);

    Temp_dir dir;
    auto p0 = New_processor();
    auto p1 = New_processor();
    p0->markov->nom_fichier_markov = dir.Write("two.markov", two_voices);
    // The blocks log what they take from the musician, holding its list while
    // they ask for the instance's position.
    p0->tuning->verbose_MMmusician = 1;
    p1->tuning->verbose_MMmusician = 1;
    Host host(*p0, *p1);
    p0->markov->Start();
    ASSERT_NE(p0->markov->etat_composer.load(), 0);
    ASSERT_TRUE(Eventually([&] { return p0->markov->etat_composer.load() == 0; }));
    // The last messages reach the next block.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.Stop();

    const Messages out0 = host.Out(0), out1 = host.Out(1);
    EXPECT_EQ(Note_ons(out0), 1);
    EXPECT_EQ(Note_offs(out0), 1);
    EXPECT_EQ(Note_ons(out1), 1);
    EXPECT_EQ(Note_offs(out1), 1);
    EXPECT_EQ(Hex(out0).rfind(d_held, 0), 0u) << Hex(out0);
    EXPECT_EQ(Hex(out1).rfind(a_against_d, 0), 0u) << Hex(out1);
    EXPECT_EQ(Processor_for_Markov.load(), nullptr);
}

TEST(ComposerThreads, AnInstanceDestroyedMidCompositionStopsItsThreadsAtOnce)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    Locked_capture quiet;
    Temp_dir dir;
    auto p0 = New_processor();
    auto p1 = New_processor();
    p0->markov->opt_tie = 0;
    p0->markov->nom_fichier_markov = dir.Write(
        "long.markov", "t_final = 60\nNg = 2\n"
                       "Canal=0\nListe des etats\ns0 | T 0.05 | n C5 100 3 |\nfin\nListe des transitions\ns0->s0 1\nfin\n"
                       "Canal=1\nListe des etats\ns0 | n E5 100 5 | N 3 2 |\nfin\nListe des transitions\ns0->s0 1\nfin\n");
    Host host(*p0, *p1);
    const int before = Threads_of_process();
    p0->markov->Start();
    ASSERT_EQ(Processor_for_Markov.load(), p0.get());
    ASSERT_TRUE(Eventually([&] { return Note_ons(host.Out(1)) >= 2; }));
    EXPECT_EQ(Threads_of_process(), before + 2);

    host.Drop(0);
    const auto t0 = Clock::now();
    p0.reset();
    const auto took = Clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(200));
    // The composer's two threads are gone, and the instance's own builder of
    // rational tables with it.
    EXPECT_EQ(Threads_of_process(), before - 1);
    EXPECT_EQ(Processor_for_Markov.load(), nullptr);

    // The notes it left sounding in the other instance end there.
    ASSERT_TRUE(Eventually([&] {
        const Messages out = host.Out(1);
        return Note_offs(out) == Note_ons(out);
    })) << Hex(host.Out(1));
    host.Stop();
    std::lock_guard<std::mutex> lock(mtx_L_processors);
    EXPECT_EQ(L_processors.size(), 1u);
}
