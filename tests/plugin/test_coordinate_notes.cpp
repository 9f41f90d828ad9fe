// Notes that arrive with their coordinates (from an instance upstream, the
// manager's replays or a peer): each one is known by its source's channel and
// key, and whatever becomes of it, its channel then plays plain notes again.

#include "common/seed_blocks.h"
#include "processor_fixture.h"
#include "tuning/quorvel.h"

namespace {

const std::string seeds = QUORVEL_SOURCE_DIR "/tests/fuzz/seeds/processor/";

struct Sounding {
    int ch_in, key_in;
    bool operator==(const Sounding& o) const { return ch_in == o.ch_in && key_in == o.key_in; }
};

std::vector<Sounding> Own_notes(Processor& p)
{
    std::lock_guard<std::mutex> q(mtx_quorvel);
    std::vector<Sounding> out;
    for (size_t i = 0; i < quorvel1->L_notes.size(); ++i)
        if (quorvel1->Owner_of(i) == p.tuning1->Owner())
            out.push_back({ quorvel1->L_notes[i].ch_in, quorvel1->L_notes[i].key_in });
    return out;
}

std::string Text(const std::vector<Sounding>& notes)
{
    std::string s;
    for (const Sounding& n : notes)
        s += "(" + std::to_string(n.ch_in) + ", " + std::to_string(n.key_in) + ") ";
    return s;
}

// The controllers, bend and breath that announce a note with coordinates
// {0} on channel `arrive`, whose source is channel `ch` and key `key`, then
// its note-on with key byte `key_byte`.
std::string Coordinate_note_on(int arrive, int ch, int key, int key_byte)
{
    char b[200];
    std::snprintf(b, sizeof b,
                  "B%X 0E 03, B%X 15 00, B%X 0F %02X, B%X 23 %02X, B%X 29 01, E%X 00 40, B%X 02 64, 9%X %02X 64",
                  arrive, arrive, arrive, ch, arrive, key, arrive, arrive, arrive, arrive, key_byte);
    return b;
}

std::string Coordinate_note_off(int arrive, int ch, int key, int key_byte)
{
    char b[120];
    std::snprintf(b, sizeof b, "B%X 0E 03, B%X 0F %02X, B%X 23 %02X, B%X 02 00, 8%X %02X 7F", arrive, arrive, ch,
                  arrive, key, arrive, arrive, key_byte);
    return b;
}

} // namespace

class Coordinate_notes : public Processor_test {
protected:
    std::unique_ptr<Processor> p = New_processor();
    Capture quiet;
};

// Each file ends every note it starts: a coordinate note refused for want of
// an output channel, one ended by its repetition on another channel, one
// ended by a note-off that arrives on a channel other than its source's; in
// each, the channel then plays a plain note and ends it.
TEST_F(Coordinate_notes, AChannelPlaysPlainNotesAgainAfterEveryWayOutOfACoordinateNote)
{
    for (const char* file : { "coordinate_note_refused_no_channel.bin", "coordinate_note_repeated_elsewhere.bin",
                              "coordinate_note_off_elsewhere.bin" }) {
        SCOPED_TRACE(file);
        const auto blocks = Seed_blocks(seeds + file);
        ASSERT_GE(blocks.size(), 3u);
        for (const Messages& b : blocks)
            Play(*p, b);
        EXPECT_EQ(Text(Own_notes(*p)), "");
        for (int ch = 0; ch < 16; ++ch)
            EXPECT_EQ(p->tuning1->L_mode_ch_in[static_cast<size_t>(ch)], 0) << "channel " << ch;
    }
}

// While notes are held, a coordinate note-off is dropped but spent: the plain
// note after it on that channel is a note of its own.
TEST_F(Coordinate_notes, AHeldNoteOffIsSpentAsWell)
{
    Play(*p, Parse(Coordinate_note_on(2, 0, 60, 60)));
    p->tuning1->hold = 1;
    Play(*p, Parse(Coordinate_note_off(2, 0, 60, 60)));
    p->tuning1->hold = 0;
    Play(*p, Parse("92 40 64"));
    EXPECT_EQ(Text(Own_notes(*p)), "(0, 60) (2, 64) ");
    Play(*p, Parse("82 40 00"));
    EXPECT_EQ(Text(Own_notes(*p)), "(0, 60) ");
}

// A note that comes with its coordinates is looked up by its source's
// channel and key, never by its key byte (its key out, which may be another
// note's key in).
TEST_F(Coordinate_notes, ARepeatedNoteIsTheSameSourceNoteNotTheSameKeyByte)
{
    struct Case {
        const char* what;
        int pre_filter;
        std::string first, second, sounding;
    };
    const Case cases[] = {
        { "key byte equal to a sounding key in", 1, "90 3C 64", Coordinate_note_on(1, 0, 59, 60),
          "(0, 60) (0, 59) " },
        { "key byte equal to a sounding key in, no pre-filter", 0, "90 3C 64", Coordinate_note_on(1, 0, 59, 60),
          "(0, 60) (0, 59) " },
        { "the same source note again ends it", 1, Coordinate_note_on(1, 0, 59, 60), Coordinate_note_on(2, 0, 59, 61),
          "" },
        { "the same source note again, no pre-filter: refused", 0, Coordinate_note_on(1, 0, 59, 60),
          Coordinate_note_on(2, 0, 59, 61), "(0, 59) " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p = New_processor();
        p->tuning1->opt_pre_filter = c.pre_filter;
        Play(*p, Parse(c.first));
        Play(*p, Parse(c.second));
        EXPECT_EQ(Text(Own_notes(*p)), c.sounding);
        EXPECT_EQ(p->tuning1->L_mode_ch_in[1], 0);
        EXPECT_EQ(p->tuning1->L_mode_ch_in[2], 0);
    }
}
