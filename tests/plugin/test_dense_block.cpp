// Dense blocks through the processor: what leaves must not depend on how fast
// the choice is made. Each case plays a few blocks and folds every outgoing
// byte and the shared reference after each block into one digest; the table
// holds the digests of the output as it is meant to be (every note, bend and
// coordinate, to the last bit of the reference's pitch). A change of any
// chosen pitch, channel, coordinate or of their order changes the digest.

#include "dense_block.h"
#include "processor_fixture.h"
#include "tuning/quorvel.h"

#include <algorithm>
#include <cstdint>

namespace {

// A chord with a bend before it and a repeated key, on two channels.
Messages Bent_chord()
{
    return Parse("E1 00 48, 91 3C 50, 91 40 50, 91 43 50, 92 46 40, 92 3C 40, 92 3C 40, E2 7F 30, 92 4A 40");
}

struct Fnv
{
    std::uint64_t h = 1469598103934665603ULL;
    void Add(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ULL;
        }
    }
};

struct Dense_case
{
    const char* name;
    int n_keys;
    int temperament;
    int stm_mode;
    std::vector<Messages> blocks;
    // Blocks go in turn to this many instances on the one shared lattice.
    int instances;
    std::uint64_t digest;
    size_t events;
    // The least (1) or the second least (2) dissonant candidate.
    int select = 1;
};

std::vector<Messages> Repeat(const Messages& block, int n) { return std::vector<Messages>(static_cast<size_t>(n), block); }

// Notes whose coordinates come with them, as controllers and as system
// exclusive, and a note of the slide flute's channel mode, among held notes.
std::vector<Messages> Received_coordinates()
{
    // Half the dense chord, so that output channels are left for these.
    Messages first = Dense_ons();
    first.resize(8);
    Messages offs = Dense_offs(false);
    offs.resize(8);
    const Messages tail = Parse("B5 0E 03, B5 15 01, B5 16 7F, B5 17 01, B5 0F 05, B5 23 3E, B5 29 01, 95 3E 64, "
                                "F0 7E 01 06 7F 01 00 01 00 00 00 00 F7, 96 45 64, "
                                "B7 0E 02, E7 00 50, 97 47 64, B8 0E 02, 98 30 64");
    first.insert(first.end(), tail.begin(), tail.end());
    return { first, Parse("85 3E 00, 86 45 00, 87 47 00, 88 30 00"), offs };
}

// The dense chord in two blocks of note-ons, the second adding to what the
// first holds, then released.
std::vector<Messages> Chord_in_two_blocks()
{
    const Messages ons = Dense_ons();
    const auto half = ons.begin() + static_cast<std::ptrdiff_t>(ons.size() / 2);
    return { Messages(ons.begin(), half), Messages(half, ons.end()), Dense_offs(false) };
}

std::vector<Messages> Held_then_released()
{
    return { Dense_ons(), Bent_chord(), Dense_offs(true), Dense_ons(), Dense_offs(false) };
}

} // namespace

using DenseBlock = Processor_test;

TEST_F(DenseBlock, OutputOfDenseBlocksIsUnchangedInEveryKeysModeAndTemperament)
{
    const std::vector<Dense_case> cases = {
        { "keys 0", 0, 0, 0, Repeat(Dense_block(), 8), 1, 0xe7f37cf16cdf02dbULL, 2560 },
        { "keys 1", 1, 0, 0, Repeat(Dense_block(), 8), 1, 0x46c4de52db029e80ULL, 2560 },
        { "keys 2", 2, 0, 0, Repeat(Dense_block(), 8), 1, 0x800953c931d66536ULL, 2560 },
        // Far enough for the reference to walk notes off the keyboard.
        { "keys 3", 3, 0, 0, Repeat(Dense_block(), 12), 1, 0x8a3ca71d06972b41ULL, 3820 },
        { "keys 4", 4, 0, 0, Repeat(Dense_block(), 8), 1, 0x9b55b81cd2916239ULL, 2560 },
        { "keys 0 held", 0, 0, 0, Held_then_released(), 1, 0x4f8bbae603af19c4ULL, 635 },
        { "keys 3 held", 3, 0, 0, Held_then_released(), 1, 0x15eb730ce000680dULL, 635 },
        { "keys 4 held, coordinates as system exclusive", 4, 0, 1, Held_then_released(), 1, 0x507fe6171e5b476dULL, 190 },
        { "keys 0, received coordinates", 0, 0, 0, Received_coordinates(), 1, 0xd8c15e64380fee24ULL, 240 },
        { "keys 4, received coordinates", 4, 0, 0, Received_coordinates(), 1, 0x0332cf72ba2b7874ULL, 240 },
        { "keys 0, two instances", 0, 0, 0, Held_then_released(), 2, 0xe70ce5fd65260a77ULL, 600 },
        { "keys 3, two instances", 3, 0, 0, Held_then_released(), 2, 0x1a7fd876ac56cdbcULL, 600 },
        { "Zarlino", 0, 4, 0, Repeat(Dense_block(), 3), 1, 0x699a2578e8cccd32ULL, 960 },
        { "Harmonic held", 0, 1, 0, Held_then_released(), 1, 0x697915907929bab2ULL, 635 },
        { "keys 0, second least dissonant", 0, 0, 0, Held_then_released(), 1, 0x15ef6c56b7fa2f95ULL, 635, 2 },
        { "keys 3, second least dissonant", 3, 0, 0, Repeat(Dense_block(), 4), 1, 0x1890ba02dcfce57dULL, 1280, 2 },
        { "keys 4, second least dissonant, two instances", 4, 0, 0, Held_then_released(), 2, 0x9bcb563a4bd5d271ULL, 600, 2 },
        { "keys 3, chord in two blocks", 3, 0, 0, Chord_in_two_blocks(), 1, 0x9a0087a4dd0c6258ULL, 320 },
    };
    for (const Dense_case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture quiet;
        std::vector<std::unique_ptr<Processor>> ps;
        for (int i = 0; i < c.instances; ++i) {
            auto p = New_processor();
            for (Tuning* t : { p->tuning, p->tuning1 }) {
                t->N_keys = c.n_keys;
                t->temperament = c.temperament;
                t->opt_STM_mode = c.stm_mode;
                t->opt_select = c.select;
            }
            ps.push_back(std::move(p));
        }
        Fnv f;
        size_t events = 0;
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            const Messages out = Play(*ps[b % ps.size()], c.blocks[b]);
            events += out.size();
            for (const Bytes& m : out) {
                f.Add(m.data(), m.size());
                f.Add("|", 1);
            }
            std::lock_guard<std::mutex> lock(mtx_quorvel);
            f.Add(quorvel1->Ln_min.data(), quorvel1->Ln_min.size() * sizeof(int));
            f.Add(&quorvel1->pitch_Ln_min, sizeof(double));
            for (const Note& n : quorvel1->L_notes) {
                f.Add(n.L_n.data(), n.L_n.size() * sizeof(int));
                f.Add(&n.dis, sizeof(double));
                f.Add(&n.pitch_out, sizeof(double));
            }
        }
        EXPECT_EQ(f.h, c.digest) << std::hex << "digest 0x" << f.h;
        EXPECT_EQ(events, c.events);
    }
}
