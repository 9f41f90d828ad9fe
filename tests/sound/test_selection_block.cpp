// A sound chosen as a host chooses it (restored numbers, the program
// parameter) leaves the MIDI effect with the next block: bank select, program
// change and controllers on all sixteen channels, each its own well-formed
// message, ahead of the block's notes.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "plugin/PluginProcessor.h"
#include "selection_fixture.h"
#include "sound/midi.h"

namespace {

class SelectionBlock : public Processor_test
{
protected:
    std::unique_ptr<Processor> p = New_processor();

    Messages Play(const Messages& in) { return ::Play(*p, in); }
};

// Index of the first message whose status kind is `kind` (0x90...), or size.
size_t First_of(const Messages& ms, unsigned char kind)
{
    for (size_t i = 0; i < ms.size(); ++i)
        if (!ms[i].empty() && (ms[i][0] & 0xF0) == kind)
            return i;
    return ms.size();
}

} // namespace

TEST_F(SelectionBlock, ARestoredSoundLeavesOnEveryChannelBeforeTheNotes)
{
    Midi& m = *p->midi;
    m.choix_synthe = 3;
    m.choix_MSB = 121;
    m.choix_LSB = 1;
    m.choix_PC = 116;
    m.Reselect_saved_sound();

    const Messages out = Play({ { 0x90, 0x3C, 0x64 } });
    const Messages sound = Sound_messages(121, 1, 116, midi_controllers);
    ASSERT_GE(out.size(), sound.size() + 1);
    EXPECT_EQ(Messages(out.begin(), out.begin() + static_cast<long>(sound.size())), sound);
    for (const Bytes& b : out)
        EXPECT_TRUE(Well_formed(b)) << Hex({ b });
    EXPECT_GE(First_of(out, 0x90), sound.size());
    std::set<int> channels;
    for (size_t i = 0; i < sound.size(); ++i)
        if ((out[i][0] & 0xF0) == 0xC0)
            channels.insert(out[i][0] & 0x0F);
    EXPECT_EQ(channels.size(), 16u);

    // Sent once: the next block has only what the host gave.
    const Messages next = Play({});
    EXPECT_EQ(First_of(next, 0xC0), next.size());
}

TEST_F(SelectionBlock, TheProgramParameterReselectsThroughTheBlock)
{
    Midi& m = *p->midi;
    m.choix_synthe = 2;
    m.Reselect_saved_sound();  // FP-7F, numbers of no row: its first sound
    Play({});

    m.choix_MSB = 121;
    m.choix_LSB = 3;
    m.Set_PC_from_host(128);
    const Messages out = Play({ { 0x90, 0x40, 0x50 } });
    const Messages sound = Sound_messages(121, 3, 128, midi_controllers);
    ASSERT_GE(out.size(), sound.size());
    EXPECT_EQ(Messages(out.begin(), out.begin() + static_cast<long>(sound.size())), sound);
    EXPECT_EQ(out[2], (Bytes { 0xC0, 0x7F }));
    EXPECT_GE(First_of(out, 0x90), sound.size());
}

TEST_F(SelectionBlock, EachCalibrationLeavesAs64Controllers)
{
    p->midi->Calibrate_pitch_bend();
    p->midi->Calibrate_pitch_bend();
    const Messages out = Play({});
    ASSERT_EQ(out.size(), 128u);
    for (size_t i = 0; i < out.size(); ++i) {
        const int ch = static_cast<int>(i % 64) / 4;
        const unsigned char rpn[4][2] = { { 101, 0 }, { 100, 0 }, { 6, 2 }, { 38, 0 } };
        EXPECT_EQ(out[i], (Bytes { static_cast<unsigned char>(0xB0 + ch), rpn[i % 4][0], rpn[i % 4][1] }));
    }
}

TEST_F(SelectionBlock, NoSynthesizerChosenSendsNothing)
{
    p->midi->Reselect_saved_sound();
    p->midi->af_choix_PC();
    const Messages out = Play({ { 0x90, 0x3C, 0x64 } });
    EXPECT_EQ(First_of(out, 0xC0), out.size());
    EXPECT_LT(First_of(out, 0x90), out.size());
}
