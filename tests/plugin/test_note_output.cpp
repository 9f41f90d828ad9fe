// The MIDI form of a re-tuned note in the three coordinate modes.

#include "tuning/note_output.h"
#include "processor_fixture.h"

namespace {

Messages As_messages(const Midi_list& l) { return Messages(l.begin(), l.end()); }

std::string Note_on(int mode, std::vector<int> L_n, double pitch = -0.14, int ch_in = 2, int key_in = 61,
                    int lead = 1, int ch_out = 3, int key_out = 62, int vel = 100)
{
    Midi_list out;
    Add_STM_message_note_on(mode, ch_in, key_in, L_n, lead, ch_out, key_out, vel, pitch, out);
    return Hex(As_messages(out));
}

std::string Note_off(int mode, int ch_in = 2, int key_in = 61, int ch_out = 3, int key_out = 62)
{
    Midi_list out;
    Add_STM_message_note_off(mode, ch_in, key_in, ch_out, key_out, out);
    return Hex(As_messages(out));
}

} // namespace

TEST(NoteOutput, NoteOnAndNoteOffSequencesInEachMode)
{
    const struct {
        int mode;
        std::string on, off;
    } cases[] = {
        { 0,
          "B3 0E 03, B3 15 00, B3 16 01, B3 17 7F, B3 18 00, B3 35 00, B3 36 00, B3 37 00, B3 38 00, "
          "B3 0F 02, B3 23 3D, B3 29 01, E3 43 3B, B3 02 64, 93 3E 64",
          "B3 0E 03, B3 0F 02, B3 23 3D, B3 02 00, 83 3E 7F" },
        { 1, "F0 7E 01 03 00 01 7F 00 00 00 00 00 F7, E3 43 3B, B3 02 64, 93 3E 64", "B3 02 00, 83 3E 7F" },
        { 2, "E3 43 3B, B3 02 64, 93 3E 64", "B3 02 00, 83 3E 7F" },
        // An unknown mode sends no coordinates.
        { 7, "E3 43 3B, B3 02 64, 93 3E 64", "B3 02 00, 83 3E 7F" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Note_on(c.mode, { 0, 1, -1 }), c.on);
        EXPECT_EQ(Note_off(c.mode), c.off);
    }
}

TEST(NoteOutput, CoordinatesAreCutPaddedAndWrittenAsDataBytes)
{
    // 70 and -70: clamped in the system-exclusive form, as they are on controllers.
    EXPECT_EQ(Note_on(1, { 70, -70 }).substr(0, 38), "F0 7E 01 03 3F 40 00 00 00 00 00 00 F7");
    EXPECT_EQ(Note_on(0, { 70, -70 }).substr(10, 20), "B3 15 46, B3 16 3A, ");
    // Nine entries are cut to eight; none gives eight zeros.
    EXPECT_EQ(Note_on(1, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }).substr(0, 38), "F0 7E 01 03 01 02 03 04 05 06 07 08 F7");
    EXPECT_EQ(Note_on(1, {}).substr(0, 38), "F0 7E 01 03 00 00 00 00 00 00 00 00 F7");

    // The vector is rewritten with what was sent.
    std::vector<int> L_n { -70, 3 };
    Midi_list out;
    Add_STM_message_note_on(1, 0, 60, L_n, 1, 0, 60, 90, 0.0, out);
    EXPECT_EQ(L_n, (std::vector<int> { 64, 3, 0, 0, 0, 0, 0, 0 }));
    std::vector<unsigned char> sysex { 1, 2 };
    std::vector<int> v { -1 };
    Convert_Ln_to_SysEx(v, 5, sysex);
    EXPECT_EQ(Hex({ sysex }), "F0 7E 01 05 7F 00 00 00 00 00 00 00 F7");
}

TEST(NoteOutput, BendOfTheOffset)
{
    EXPECT_EQ(Note_on(2, {}, 0.0).substr(0, 8), "E3 00 40");
    EXPECT_EQ(Note_on(2, {}, 0.25).substr(0, 8), "E3 00 48");
}

// Values out of range never put a byte of 0x80 or more in a data position.
TEST(NoteOutput, OutOfRangeValuesStayDataBytes)
{
    const std::string on = Note_on(0, { 300, -300, 64, -65 }, 9.0, 200, -5, 999, 3, 300, -7);
    const Messages ms = Parse(on);
    ASSERT_EQ(ms.size(), 15u);
    for (const Bytes& m : ms)
        for (size_t i = 1; i < m.size(); ++i)
            EXPECT_LT(m[i], 0x80) << on;
    EXPECT_EQ(ms[13], (Bytes { 0xB3, 0x02, 0x00 }));
    EXPECT_EQ(ms[14], (Bytes { 0x93, 0x7F, 0x00 }));
    // A channel that is not one sends nothing.
    EXPECT_EQ(Note_on(0, {}, 0.0, 0, 60, 1, 16), "");
    EXPECT_EQ(Note_on(0, {}, 0.0, 0, 60, 1, -1), "");
    EXPECT_EQ(Note_off(0, 0, 60, 16), "");
}

TEST(NoteOutput, TheVectorListFormMatchesTheBlockForm)
{
    std::vector<int> a { 0, 1, -1 }, b = a;
    Midi_list block;
    std::vector<Midi_message> list;
    Add_STM_message_note_on(0, 2, 61, a, 1, 3, 62, 100, -0.14, block);
    Add_STM_message_note_on(0, 2, 61, b, 1, 3, 62, 100, -0.14, list);
    Add_STM_message_note_off(1, 2, 61, 3, 62, block);
    Add_STM_message_note_off(1, 2, 61, 3, 62, list);
    EXPECT_EQ(As_messages(block), list);
}
