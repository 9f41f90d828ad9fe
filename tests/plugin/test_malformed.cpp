// Malformed input reaches the treatment from the host and from the engines'
// lists: nothing it produces is anything but well-formed MIDI.

#include <random>

#include "processor_fixture.h"
#include "tuning/quorvel.h"

namespace {

// Well-formed: a status byte, then data bytes only, of the length the status
// wants (system exclusive: up to its F7).
::testing::AssertionResult Well_formed(const Bytes& m)
{
    if (m.empty() || m[0] < 0x80)
        return ::testing::AssertionFailure() << "no status byte: " << Hex({ m });
    if (m[0] == 0xF0) {
        if (m.size() < 2 || m.back() != 0xF7)
            return ::testing::AssertionFailure() << "open system exclusive: " << Hex({ m });
        for (size_t i = 1; i + 1 < m.size(); ++i)
            if (m[i] >= 0x80)
                return ::testing::AssertionFailure() << "status inside system exclusive: " << Hex({ m });
        return ::testing::AssertionSuccess();
    }
    const size_t want = m[0] < 0xC0 || (m[0] >= 0xE0 && m[0] < 0xF0) ? 3 : m[0] < 0xE0 ? 2 : m.size();
    if (m.size() != want)
        return ::testing::AssertionFailure() << "length " << m.size() << ": " << Hex({ m });
    for (size_t i = 1; i < m.size(); ++i)
        if (m[i] >= 0x80)
            return ::testing::AssertionFailure() << "data byte " << int(m[i]) << ": " << Hex({ m });
    return ::testing::AssertionSuccess();
}

// The treatment of raw messages, as the engines' lists hand them in.
Messages Treat(Processor& p, const Messages& in)
{
    p.tuning->L_midi_messages = in;
    return Play(p, {});
}

} // namespace

using Malformed = Processor_test;

TEST_F(Malformed, RefusedOrConsumedWithoutHarm)
{
    auto p = New_processor();
    Capture quiet;
    const Messages cases[] = {
        {},                                                                    // empty
        { { 0x90 } }, { { 0x90, 0x43 } }, { { 0xE0, 0x00 } }, { { 0xB0, 0x0E } }, // truncated
        { { 0x43, 0x64 } },                                                    // no status
        { { 0x90, 0x80, 0x64 } }, { { 0x90, 0x43, 0xFF } },                    // data bytes >= 0x80
        { { 0xE0, 0xFF, 0xFF } }, { { 0xE0, 0x7F, 0x90 } },                    // bends out of range
        { { 0xB0, 0x09, 0xC8 } }, { { 0xB0, 0x0E, 0x83 } }, { { 0xB0, 0x16, 0xFE } },
        { { 0xC0, 0x85 } },
        // coordinate messages: channel above 15, data bytes >= 0x80, too short
        { { 0xF0, 0x7E, 0x01, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7 } },
        { { 0xF0, 0x7E, 0x01, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7 } },
        { { 0xF0, 0x7E, 0x01, 0x02, 0x90, 2, 3, 4, 5, 6, 7, 8, 0xF7 } },
        { { 0xF0, 0x7E, 0x01, 0xF7 } }, { { 0xF0, 0xF7 } }, { { 0xF0 } },
        { { 0x90, 0x43, 0x64, 0x80, 0x43 } },                                  // too long
    };
    for (const Messages& in : cases) {
        SCOPED_TRACE(Hex(in));
        EXPECT_EQ(Hex(Treat(*p, in)), "");
    }
    for (size_t ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(p->tuning1->L_mode_ch_in[ch], 0);
        EXPECT_EQ(p->tuning1->L_cc_Ln[ch], std::vector<int>(8, -64));
    }
}

// After controller 9 named a channel that is none (or before any note), the
// messages built on the last channel are not sent on a made-up status.
TEST_F(Malformed, NoMessageOnAChannelThatIsNone)
{
    auto p = New_processor();
    EXPECT_EQ(Hex(Play(*p, Parse("B0 02 40, B0 07 40"))), "");
    EXPECT_EQ(Hex(Play(*p, Parse("B0 09 10, B0 02 50, B0 07 50, E0 00 70"))), "");
    EXPECT_EQ(Hex(Play(*p, Parse("B0 09 0F, B0 02 51"))), "BF 02 51");
    // A coordinate note-off whose source channel and key never came ends
    // nothing; the note-on after it plays on the channel it came on.
    Capture quiet;
    EXPECT_EQ(Hex(Play(*p, Parse("B3 0E 03, 83 40 00"))), "");
    for (const Bytes& m : Play(*p, Parse("B3 0E 03, 93 40 40")))
        EXPECT_TRUE(Well_formed(m));
}

TEST_F(Malformed, RandomBytesGiveOnlyWellFormedMessages)
{
    auto p = New_processor();
    std::mt19937 rng(20261213);
    const unsigned char statuses[] = { 0x80, 0x90, 0xB0, 0xC0, 0xE0, 0xF0, 0xA0, 0xD0 };
    const unsigned char controls[] = { 0, 1, 2, 3, 7, 9, 14, 15, 20, 21, 22, 32, 35, 41, 46, 53, 56, 64 };
    Capture quiet;
    size_t produced = 0;
    for (int block = 0; block < 400; ++block) {
        Messages in;
        for (int k = 0; k < 8; ++k) {
            Bytes m;
            const size_t len = rng() % 15;
            for (size_t i = 0; i < len; ++i)
                m.push_back(static_cast<unsigned char>(rng() % 3 == 0 ? rng() % 256 : rng() % 128));
            if (!m.empty() && rng() % 4 != 0)
                m[0] = static_cast<unsigned char>(statuses[rng() % 8] + rng() % 16);
            if (m.size() >= 2 && (m[0] & 0xF0) == 0xB0 && rng() % 2 == 0)
                m[1] = controls[rng() % sizeof controls];
            if (m.size() >= 4 && m[0] >= 0xF0 && rng() % 2 == 0) {
                m[0] = 0xF0;
                m[1] = 0x7E;
                m[2] = 0x01;
                m.back() = 0xF7;
            }
            in.push_back(m);
        }
        for (const Bytes& m : Treat(*p, in)) {
            ++produced;
            ASSERT_TRUE(Well_formed(m));
        }
    }
    EXPECT_GT(produced, 100u);
}
