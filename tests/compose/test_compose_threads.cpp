// A composition played into two instances whose blocks a thread runs as a
// host's audio thread would, through the composer's and the musician's own
// threads and the real clock. Run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "common/process_counts.h"
#include "compose_fixture.h"
#include "plugin/processor_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    Capture quiet;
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
    // The last messages reach the next blocks, which a slow build may not
    // play within a fixed pause.
    Eventually([&] { return Note_offs(host.Out(0)) >= 1 && Note_offs(host.Out(1)) >= 1; });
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
    Capture quiet;
    Temp_dir dir;
    auto p0 = New_processor();
    auto p1 = New_processor();
    p0->markov->opt_tie = 0;
    p0->markov->nom_fichier_markov = dir.Write(
        "long.markov", "t_final = 60\nNg = 2\n"
                       "Canal=0\nListe des etats\ns0 | T 0.05 | n C5 100 3 |\nfin\nListe des transitions\ns0->s0 1\nfin\n"
                       "Canal=1\nListe des etats\ns0 | n E5 100 5 | N 3 2 |\nfin\nListe des transitions\ns0->s0 1\nfin\n");
    Host host(*p0, *p1);
    const int before = Settled_threads();
    p0->markov->Start();
    ASSERT_EQ(Processor_for_Markov.load(), p0.get());
    ASSERT_TRUE(Eventually([&] { return Note_ons(host.Out(1)) >= 2; }));
    EXPECT_EQ(Settled_threads(), before + 2);

    host.Drop(0);
    const auto t0 = Clock::now();
    p0.reset();
    const auto took = Clock::now() - t0;
    // Not the minute the piece has left: threads that finished the piece, or
    // slept through it, would take that long.
    EXPECT_LT(took, std::chrono::seconds(2));
    // The composer's two threads are gone, and the instance's own builder of
    // rational tables with it.
    EXPECT_EQ(Settled_threads(), before - 1);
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

namespace {

// The composer's time, run sixteen times faster than the steady clock.
class Fast_clock : public Markov_clock {
public:
    static constexpr double speed = 16.0;
    double Now() override { return Markov_clock::Now() * speed; }
    void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
              const std::function<bool()>& done) override
    {
        Markov_clock::Wait(lock, cv, seconds / speed, done);
    }
    void Sleep(double seconds) override { Markov_clock::Sleep(seconds / speed); }
};

// One note as an instance sends it: the key it was played on (controller 35,
// which precedes every note-on in the default coordinate mode) and the pitch
// it sounds at, its key moved by its channel's bend of +/-2 semitones.
struct Sent_note {
    int key_in = -1;
    double pitch = 0.0;
};

std::vector<Sent_note> Notes_sent(const Messages& ms)
{
    std::vector<Sent_note> notes;
    int key_in[16], bend[16];
    std::fill(std::begin(key_in), std::end(key_in), -1);
    std::fill(std::begin(bend), std::end(bend), 8192);
    for (const Bytes& b : ms) {
        if (b.size() != 3)
            continue;
        const int ch = b[0] & 0x0F;
        if ((b[0] & 0xF0) == 0xB0 && b[1] == 35)
            key_in[ch] = b[2];
        else if ((b[0] & 0xF0) == 0xE0)
            bend[ch] = b[2] << 7 | b[1];
        else if ((b[0] & 0xF0) == 0x90 && b[2] > 0)
            notes.push_back({ key_in[ch], b[1] + (bend[ch] - 8192) * 2.0 / 8192 });
    }
    return notes;
}

std::set<int> Keys_played(const std::vector<Sent_note>& notes)
{
    std::set<int> keys;
    for (const Sent_note& n : notes)
        keys.insert(n.key_in);
    return keys;
}

} // namespace

// The example of the user's guide, as a reader would play it: two instances,
// the routing grid as it starts (voice 0 into the first instance, voice 1 into
// the second), every state visited.
TEST(ComposerThreads, TheGuidesExamplePlaysEachVoiceIntoItsInstance)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    Capture printed;
    auto p0 = New_processor();
    auto p1 = New_processor();
    Markov& m = *p0->markov;
    m.nom_fichier_markov = QUORVEL_SOURCE_DIR "/docs/examples/two_voices.markov";
    m.clock = std::make_shared<Fast_clock>();
    // Draws that take every transition of the tune in turn.
    Script_draws(m, { 100, 800, 500, 900, 100, 100, 800 });
    Host host(*p0, *p1);
    m.Start();
    ASSERT_EQ(m.Ng, 2) << printed.all();
    ASSERT_EQ(m.pg[0].L_etats.size(), 3u);
    ASSERT_EQ(m.pg[1].L_etats.size(), 2u);
    ASSERT_TRUE(Eventually([&] { return m.etat_composer.load() == 0; })) << printed.all();
    // The musician's last note-offs are queued as it ends; they leave with
    // the instances' next blocks, which a slow build (a sanitizer's, beside
    // other tests) may not play within a fixed pause.
    Eventually([&] {
        const Messages tune = host.Out(0), bass = host.Out(1);
        return Note_ons(tune) == Note_offs(tune) && Note_ons(bass) == Note_offs(bass);
    });
    host.Stop();

    // Read and played without a complaint, and to its end.
    const std::string text = printed.all();
    for (const char* complaint : { "markov:", "error", "not known", "Attention!!" })
        EXPECT_EQ(text.find(complaint), std::string::npos) << complaint << " in\n" << text;
    for (const auto& visits : { m.pg[0].L_visits, m.pg[1].L_visits })
        for (int v : visits)
            EXPECT_GT(v, 0) << "a state never ran";

    const Messages tune = host.Out(0), bass = host.Out(1);
    EXPECT_GE(Note_ons(tune), 20);
    EXPECT_GE(Note_ons(bass), 8);
    EXPECT_EQ(Note_ons(tune), Note_offs(tune));
    EXPECT_EQ(Note_ons(bass), Note_offs(bass));
    // What the composer sent: C5 E5 G5, A5 G5 or F5 E5, and B flat for 7/4;
    // C4 G3, F3 for 1/3 and G3 for 1/4 of the reference a fifth up.
    const std::vector<Sent_note> tune_notes = Notes_sent(tune), bass_notes = Notes_sent(bass);
    EXPECT_EQ(Keys_played(tune_notes), (std::set<int>{ 60, 64, 67, 69, 65, 70 }));
    EXPECT_EQ(Keys_played(bass_notes), (std::set<int>{ 48, 43, 41 }));
    // Re-tuned on their way out: the chord's B flat is the harmonic seventh of
    // its C (7/4, 9.69 semitones), not the piano's (10).
    int sevenths = 0;
    double c = -1.0;
    for (const Sent_note& n : tune_notes) {
        if (n.key_in == 60)
            c = n.pitch;
        if (n.key_in == 70) {
            ++sevenths;
            EXPECT_NEAR(n.pitch - c, 12.0 * std::log2(7.0 / 4.0), 0.01);
        }
    }
    EXPECT_GE(sevenths, 1);
}
