// Stop pressed while a piece plays: the music ends within the composer's
// advance of the press, and every note the piece started ends. The composer
// and the musician run on their own threads with a clock that the test
// moves, and only once both wait: every message is heard at the exact time
// it was sent, on every run.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "compose_fixture.h"
#include "plugin/processor_fixture.h"

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

// Time that only the test moves. The composer and the musician wait on the
// list's mutex, which the test holds while it looks at their waits and moves
// the time: none misses a move.
class Driven_clock : public Markov_clock {
public:
    double Now() override
    {
        std::lock_guard<std::mutex> lock(m);
        return t;
    }
    void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
              const std::function<bool()>& done) override
    {
        Waiter w{ &cv, &done, Now() + seconds };
        {
            std::lock_guard<std::mutex> l(m);
            waiters.push_back(&w);
        }
        cv.wait(lock, [&] { return done() || Now() >= w.until; });
        std::lock_guard<std::mutex> l(m);
        waiters.erase(std::find(waiters.begin(), waiters.end(), &w));
    }
    // Start's pause before the composer: the musician waits for the first
    // event anyway.
    void Sleep(double) override {}

    // With the list's mutex held: the waits that go on at this time, and the
    // earliest time one of them ends by itself.
    int Waiting(double& next)
    {
        std::lock_guard<std::mutex> l(m);
        int n = 0;
        next = never;
        for (const Waiter* w : waiters)
            if (!(*w->done)() && t < w->until) {
                ++n;
                next = std::min(next, w->until);
            }
        return n;
    }
    // With the list's mutex held.
    void Move(double to)
    {
        std::lock_guard<std::mutex> l(m);
        t = to;
        for (const Waiter* w : waiters)
            w->cv->notify_all();
    }

private:
    struct Waiter {
        std::condition_variable* cv;
        const std::function<bool()>* done;
        double until;
    };
    std::mutex m;
    double t = 0.0;
    std::vector<Waiter*> waiters;
};

struct Heard_message {
    double t;
    bool after_stop;
    Bytes bytes;
};

bool Is_note_on(const Bytes& b) { return b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0; }
bool Is_note_off(const Bytes& b)
{
    return b.size() == 3 && ((b[0] & 0xF0) == 0x80 || ((b[0] & 0xF0) == 0x90 && b[2] == 0));
}

// A note-on the composer had written when Stop was pressed.
struct Written_note {
    int ch;
    int key;
    double t;
};

} // namespace

struct Composer_stop : Processor_test {
    Temp_dir dir;
    std::unique_ptr<Processor> p0 = New_processor(), p1 = New_processor();
    Markov& m = *p0->markov;
    std::shared_ptr<Driven_clock> clock = std::make_shared<Driven_clock>();

    void SetUp() override
    {
        m.clock = clock;
        Script_draws(m, {});
    }
    void TearDown() override { m.Stop_threads(); }
};

// Pressed 2.5 s into a piece.
TEST_F(Composer_stop, TheMusicEndsWithinTheAdvanceOfStopAndEveryNoteEnds)
{
    struct Case {
        const char* what;
        std::string file;
        double Dt1;
        int opt_tie;
        // Fits within the advance: the composer may have written all of it,
        // and be done (2), before Start returns.
        bool composed_at_once = false;
    };
    const std::string three_notes = One_graph(30, "s0 | n C5 100 2 | n E5 | n G5 |\n");
    const Case cases[] = {
        { "notes of 2 s, tied", One_graph(30, "s0 | n C5 100 2 |\n"), 2.0, 1 },
        { "notes of 2 s, not tied", One_graph(30, "s0 | n C5 100 2 |\n"), 2.0, 0 },
        { "a state of three notes of 2 s", three_notes, 2.0, 1 },
        { "the same with an advance of 1 s", three_notes, 1.0, 1 },
        { "a piece of 3 s, composed to its end before Stop", One_graph(3, "s0 | n C5 100 2 | n E5 | n G5 |\n"),
          2.0, 1, true },
        { "chords of 2 s", One_graph(30, "s0 | < n C5 100 2, n E5, n G5 > |\n"), 2.0, 0 },
        { "two voices into two instances",
          "t_final = 30\nNg = 2\n"
          "Canal=0\nListe des etats\ns0 | n C5 100 2 | n D5 |\nfin\nListe des transitions\ns0->s0 1\nfin\n"
          "Canal=1\nListe des etats\ns0 | r 0.5 | n E4 80 3 |\nfin\nListe des transitions\ns0->s0 1\nfin\n",
          2.0, 1 },
    };
    const double stop_at = 2.5;
    Capture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.Dt1 = c.Dt1;
        m.opt_tie = c.opt_tie;
        m.nom_fichier_markov = dir.Write("piece.markov", c.file);
        {
            std::lock_guard<std::mutex> lock(m.mtx_liste);
            clock->Move(0.0);
        }

        std::vector<Heard_message> heard[2];
        bool stopped = false;
        std::vector<Written_note> written;
        auto drain = [&] {
            for (int i = 0; i < 2; ++i) {
                Musician& mu = *(i == 0 ? p0 : p1)->musician;
                std::lock_guard<std::mutex> lock(mu.mtx_midi);
                for (const auto& b : mu.L_midi_messages)
                    heard[i].push_back({ clock->Now(), stopped, b });
                mu.L_midi_messages.clear();
            }
        };
        // Until both threads wait, or have ended; then when the first wait
        // ends by itself.
        double next = never;
        auto settled = [&] {
            return Eventually([&] {
                std::lock_guard<std::mutex> lock(m.mtx_liste);
                const int live = (m.composer_running.load() ? 1 : 0) + (m.etat_composer.load() != 0 ? 1 : 0);
                return clock->Waiting(next) == live;
            });
        };

        m.Start();
        const int started = m.etat_composer.load();
        ASSERT_TRUE(started == 1 || (c.composed_at_once && started == 2)) << "state after Start: " << started;
        for (int moves = 0;; ++moves) {
            ASSERT_LT(moves, 10000) << "the piece does not end";
            ASSERT_TRUE(settled()) << "a thread neither waits nor ends";
            drain();
            if (m.etat_composer.load() == 0 && !m.composer_running.load())
                break;
            if (!stopped && clock->Now() >= stop_at) {
                {
                    std::lock_guard<std::mutex> lock(m.mtx_liste);
                    auto keep = [&](const Midi_event& e) {
                        if ((e.type == 1 || e.type == 4) && e.vol > 0)
                            written.push_back({ e.ch, e.id_midi, e.t });
                    };
                    for (const Midi_event& e : m.liste_event_midi)
                        keep(e);
                    // The event the musician has taken and waits to play.
                    keep(p0->musician->m_ev);
                }
                m.Start();
                EXPECT_NE(m.etat_composer.load(), 1);
                stopped = true;
                continue;
            }
            const double to = stopped ? next : std::min(next, stop_at);
            ASSERT_TRUE(std::isfinite(to)) << "both threads wait for ever";
            std::lock_guard<std::mutex> lock(m.mtx_liste);
            clock->Move(to);
        }
        ASSERT_TRUE(stopped) << "the piece ended before its Stop";
        m.Stop_threads();

        // What was written to start within the advance starts (a wait
        // counts whole milliseconds).
        auto heard_at = [&](const Written_note& w) {
            for (const auto& in : heard)
                for (const Heard_message& h : in)
                    if (Is_note_on(h.bytes) && (h.bytes[0] & 0x0F) == w.ch && h.bytes[1] == w.key
                        && std::abs(w.t - h.t) < 0.0015)
                        return true;
            return false;
        };
        for (const Written_note& w : written)
            if (w.t >= stop_at && w.t <= stop_at + c.Dt1)
                EXPECT_TRUE(heard_at(w)) << "channel " << w.ch << " key " << w.key << " written for " << w.t
                                         << " did not start";

        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "first instance" : "second instance");
            std::map<std::pair<int, int>, int> sounding;
            int ons = 0;
            double last = 0.0;
            std::string unwritten;
            for (const Heard_message& h : heard[i]) {
                last = std::max(last, h.t);
                const std::pair<int, int> note{ h.bytes[0] & 0x0F, h.bytes[1] };
                if (Is_note_on(h.bytes)) {
                    ++ons;
                    ++sounding[note];
                    // Only notes written before Stop start after it, at their dates.
                    auto same = [&](const Written_note& w) {
                        return w.ch == note.first && w.key == note.second && std::abs(w.t - h.t) < 0.0015;
                    };
                    if (h.after_stop && std::none_of(written.begin(), written.end(), same))
                        unwritten += Hex({ h.bytes }) + " at " + std::to_string(h.t) + "; ";
                } else if (Is_note_off(h.bytes)) {
                    int& n = sounding[note];
                    n = std::max(n - 1, 0);
                }
            }
            EXPECT_LE(last, stop_at + c.Dt1 + 1e-9) << "the music went on " << last - stop_at << " s after Stop";
            EXPECT_EQ(unwritten, "") << "notes not written before Stop started after it";
            if (i == 0 || c.file.find("Ng = 2") != std::string::npos)
                EXPECT_GT(ons, 0);
            for (const auto& [note, n] : sounding)
                EXPECT_EQ(n, 0) << "channel " << note.first << " key " << note.second << " is left sounding";
        }
    }
}
