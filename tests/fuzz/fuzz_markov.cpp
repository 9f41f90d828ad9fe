// Fuzz target of the composer: any bytes, read as an instruction file and, when
// taken, composed to the end on a clock that moves only when the composer
// waits. It must end, without a crash or a hang, and without passing many
// times without waiting (a composer that does keeps a core busy); every event
// it makes must send only well-formed MIDI; and, unless the file asks for
// sustain, no note is left sounding: every note-on has a note-off after it.
//
// Built with libFuzzer when QUORVEL_FUZZ is on (fuzz_markov); the same entry
// also builds as a plain program that runs it over the seed files given on
// its command line (fuzz_markov_seeds, run by CTest).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compose/markov.h"
#include "compose/musician.h"
#include "quiet.h"
#include "tests/compose/instant_clock.h"

namespace {

class Aborting_clock : public Instant_clock
{
    void Ran_away() override
    {
        fprintf(stderr, "fuzz_markov: the composer passes again and again without waiting\n");
        abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The composer reports every fault it meets: keep the output quiet.
    static const bool once = [] {
        fuzz::quiet();
        return true;
    }();
    (void)once;

    Markov m;
    m.clock = std::make_shared<Aborting_clock>();
    unsigned draw = 0;
    m.random = [&draw] { return static_cast<int>((draw += 389) % 1000); };
    m.max_liste = 2000;
    if (!m.Read_definition(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    // A composition of hours would only take longer to fuzz.
    m.t_final = std::min(m.t_final, 5.0);
    m.etat_composer.store(1);
    m.composer_running.store(true);
    m.Loop_composer();

    std::vector<std::vector<unsigned char>> out;
    double last = -std::numeric_limits<double>::infinity();
    std::map<std::pair<int, int>, long> open;
    const bool sustain = std::string(reinterpret_cast<const char*>(data), size).find("Sus") != std::string::npos;
    for (const Midi_event& e : m.liste_event_midi) {
        // What sounds after each event: a note-off (or a note of velocity
        // 0) for a key that does not sound changes nothing.
        if (e.type == 1 || e.type == 4) {
            long& n = open[{ e.ch, e.id_midi }];
            n = e.vol > 0 ? n + 1 : std::max(n - 1, 0L);
        }
        if (e.t < last) {
            fprintf(stderr, "fuzz_markov: events out of date order %g after %g\n", e.t, last);
            abort();
        }
        last = e.t;
        out.clear();
        Musician::Messages_of(e, out);
        for (const auto& msg : out) {
            if (msg.empty() || msg[0] < 0x80) {
                fprintf(stderr, "fuzz_markov: a message without a status byte\n");
                abort();
            }
            const bool sysex = msg[0] == 0xF0;
            for (size_t i = 1; i < msg.size(); ++i)
                if (msg[i] >= 0x80 && !(sysex && i + 1 == msg.size() && msg[i] == 0xF7)) {
                    fprintf(stderr, "fuzz_markov: a data byte above 127\n");
                    abort();
                }
        }
    }
    if (!sustain)
        for (const auto& [note, n] : open)
            if (n != 0) {
                fprintf(stderr, "fuzz_markov: channel %d key %d is left sounding (%ld)\n", note.first, note.second, n);
                abort();
            }
    return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
