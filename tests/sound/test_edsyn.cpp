// The built-in synthesizer's sound editor: selection by program number or by
// category and name, its queue, and the pitch plot's octaves per instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/capture.h"
#include "plugin/PluginProcessor.h"
#include "selection_fixture.h"
#include "sound/edsyn.h"
#include "sound/synth_processor.h"

namespace {

std::string Chosen(const EdSyn& e)
{
    return e.L_category[e.choix_category] + " / " + e.L_names[e.choix_name];
}

} // namespace

// The instance takes its sound's octaves when it starts (the processor asks
// for them), so the editor's opening, which re-selects that sound, finds them
// in place and leaves them; an opening with another program than the
// instance held chooses that sound, octaves included.
TEST(EdSyn, OpeningWithTheDefaultProgramSelectsSinus)
{
    Editor_log editor;
    EdSyn e;
    // Before any editor: nothing chosen, nothing queued.
    EXPECT_EQ(e.L_category, std::vector<std::string> { "--" });
    EXPECT_EQ(e.L_names, std::vector<std::string> { "--" });
    EXPECT_TRUE(Take(e).empty());
    EXPECT_EQ(e.choix_PC, 121);
    // It starts on its program's category and name, which the opening keeps.
    EXPECT_EQ(e.choix_category, 1);
    EXPECT_EQ(e.choix_name, 0);
    e.Select_octaves_from_instrument();
    EXPECT_EQ(editor.octaves, (std::vector<std::pair<int, int>> { { 2, 9 } }));
    editor.clear();

    e.p_com = Editor_log::editor();
    e.Reselect_saved_sound(EdSyn::host_PC_default);
    EXPECT_EQ(e.L_category, (std::vector<std::string> { "Flutes", "Synthetic", "Piano", "Guitare", "Bass" }));
    EXPECT_EQ(Chosen(e), "Synthetic / sinus");
    const Messages sent = Take(e);
    EXPECT_EQ(sent, Sound_messages(0, 0, 121, edsyn_controllers));
    ASSERT_EQ(sent.size(), 112u);
    EXPECT_EQ(sent[2], (Bytes { 0xC0, 120 }));
    EXPECT_TRUE(editor.octaves.empty()) << "the opening set the octaves of the sound the instance held";
    EXPECT_EQ(std::count(editor.refreshed.begin(), editor.refreshed.end(), "EdSyn_choix_category"), 1);

    editor.clear();
    e.Reselect_saved_sound(74);
    EXPECT_EQ(Chosen(e), "Flutes / Flute");
    EXPECT_EQ(editor.octaves, (std::vector<std::pair<int, int>> { { 4, 8 } }));
    EXPECT_EQ(editor.refreshed.back(), "Tunplot_o_min");
}

TEST(EdSyn, EachInstrumentSetsItsOctavesAndProgram)
{
    struct Case {
        int PC;
        const char* chosen;
        int o_min, o_max;
    };
    const Case cases[] = {
        { 74, "Flutes / Flute", 4, 8 },         { 81, "Flutes / Flute 80", 4, 8 },
        { 124, "Synthetic / wind", 2, 9 },      { 9, "Synthetic / noise8", 2, 9 },
        { 1, "Piano / Piano", 2, 8 },           { 7, "Guitare / Guitare satured", 2, 8 },
        { 34, "Bass / Electr. Bass", 3, 5 },    { 35, "Bass / Bass forte", 3, 5 },
    };
    Editor_log editor;
    EdSyn e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        editor.clear();
        e.choix_PC = c.PC;
        e.af_choix_PC();
        EXPECT_EQ(Chosen(e), c.chosen);
        EXPECT_EQ(Take(e), Sound_messages(0, 0, c.PC, edsyn_controllers));
        ASSERT_EQ(editor.octaves.size(), 1u);
        EXPECT_EQ(editor.octaves[0], std::make_pair(c.o_min, c.o_max));
        // No editor: no widget.
        EXPECT_TRUE(editor.refreshed.empty());
    }
}

TEST(EdSyn, ChoosingByCategoryAndNameInTableOrder)
{
    Editor_log editor;
    EdSyn e;
    e.p_com = Editor_log::editor();
    e.Reselect_saved_sound(121);
    Take(e);
    editor.clear();

    e.choix_category = 3;  // "Guitare"
    e.af_choix_category();
    EXPECT_EQ(e.L_names, (std::vector<std::string> { "Guitare", "Guitare Wawa", "Guitare onde", "Guitare phaser",
                                                     "Guitare siffle", "Guitare satured" }));
    EXPECT_EQ(Chosen(e), "Guitare / Guitare");
    EXPECT_EQ(e.choix_PC, 4);
    EXPECT_EQ(Take(e), Sound_messages(0, 0, 4, edsyn_controllers));
    EXPECT_EQ(editor.refreshed,
              (std::vector<std::string> { "EdSyn_choix_name", "EdSyn_choix_PC", "Tunplot_o_min" }));

    e.choix_category = 0;
    e.af_choix_category();
    Take(e);
    editor.clear();
    e.choix_name = 0;  // "Flute"
    e.af_choix_name();
    const Messages sent = Take(e);
    EXPECT_EQ(sent, Sound_messages(0, 0, 74, edsyn_controllers));
    EXPECT_EQ(sent[2], (Bytes { 0xC0, 73 }));
    EXPECT_EQ(editor.octaves, (std::vector<std::pair<int, int>> { { 4, 8 } }));
}

// A restored state: the stored program re-selected and sent, the category and
// name as stored (here the defaults', 0 and 0, which are not those of program
// 121), the pitch plot's octaves as the state set them, also when an editor
// opens afterwards, whose boxes list what the stored indexes pick from; a
// sound chosen later sets them again, and an editor opened after that leaves
// them (the user may have set others since).
TEST(EdSyn, ARestoredSoundKeepsTheStoredIndexesAndThePlotsOctaves)
{
    Editor_log editor;
    EdSyn e;
    e.choix_category = 0;
    e.choix_name = 0;
    e.Restore_saved_sound();
    EXPECT_EQ(Take(e), Sound_messages(0, 0, 121, edsyn_controllers));
    EXPECT_EQ(e.choix_category, 0);
    EXPECT_EQ(e.choix_name, 0);
    EXPECT_TRUE(editor.octaves.empty());
    e.Reselect_saved_sound(121);
    EXPECT_EQ(Take(e), Sound_messages(0, 0, 121, edsyn_controllers));
    EXPECT_EQ(e.choix_category, 0);
    EXPECT_EQ(e.choix_name, 0);
    EXPECT_EQ(Chosen(e), "Flutes / Flute");
    EXPECT_TRUE(editor.octaves.empty()) << "the opening set the restored octaves";
    e.Set_PC_from_host(74);
    EXPECT_EQ(editor.octaves, (std::vector<std::pair<int, int>> { { 4, 8 } }));
    editor.clear();
    e.Reselect_saved_sound(74);
    EXPECT_TRUE(editor.octaves.empty());
}

TEST(EdSyn, AProgramOfNoSoundChangesNothing)
{
    Editor_log editor;
    EdSyn e;
    e.Reselect_saved_sound(50);
    EXPECT_TRUE(Take(e).empty());
    EXPECT_EQ(e.L_names, std::vector<std::string> { "--" });
    EXPECT_TRUE(editor.octaves.empty());

    e.Reselect_saved_sound(34);
    Take(e);
    const auto names = e.L_names;
    editor.clear();
    e.Set_PC_from_host(50);
    EXPECT_TRUE(Take(e).empty());
    EXPECT_EQ(Chosen(e), "Bass / Electr. Bass");
    EXPECT_EQ(e.L_names, names);
    EXPECT_TRUE(editor.octaves.empty());
}

TEST(EdSyn, HostProgramChangeWithoutEditorReselects)
{
    // No hooks at all, as in a bundle with no editor open yet.
    EdSyn e;
    e.Set_PC_from_host(122);
    EXPECT_EQ(Chosen(e), "Synthetic / triangle");
    EXPECT_EQ(Take(e), Sound_messages(0, 0, 122, edsyn_controllers));

    // With an editor the slider follows.
    Editor_log editor;
    e.p_com = Editor_log::editor();
    e.Set_PC_from_host(122);
    EXPECT_TRUE(Take(e).empty());
    e.Set_PC_from_host(75);
    EXPECT_EQ(Chosen(e), "Flutes / Flute drops");
    EXPECT_EQ(editor.refreshed.back(), "EdSyn_choix_PC");
    EXPECT_EQ(editor.octaves.back(), std::make_pair(4, 8));
}

TEST(EdSyn, ControllersOnAllChannelsAndATraceOfTheNumbers)
{
    EdSyn e;
    e.choix_volume = 90;
    e.choix_reverb = 10;
    e.choix_chorus = 20;
    e.choix_sature = 30;
    e.af_volume();
    e.af_reverb();
    e.af_chorus();
    e.af_sature();
    const Messages sent = Take(e);
    ASSERT_EQ(sent.size(), 64u);
    const int cc[] = { 7, 91, 93, 92 }, v[] = { 90, 10, 20, 30 };
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 16; ++ch)
            EXPECT_EQ(sent[k * 16 + ch], (Bytes { static_cast<unsigned char>(0xB0 + ch),
                                                  static_cast<unsigned char>(cc[k]), static_cast<unsigned char>(v[k]) }));
    e.af_choix_MSB();
    e.af_choix_LSB();
    EXPECT_TRUE(Take(e).empty());

    e.verbose = 1;
    Capture_stdout();
    e.Set_PC_from_host(9);
    EXPECT_NE(Captured_stdout().find("MSB=0 LSB=0 PC=9"), std::string::npos);
}

class EdSynInProcessor : public Processor_test
{
};

TEST_F(EdSynInProcessor, OnlyTheInstrumentQueuesAndItsQueueIsCapped)
{
    // Nothing reads the MIDI effect's queue.
    {
        Processor effect;
        ASSERT_EQ(effect.edsyn->processor, &effect);
        effect.edsyn->Reselect_saved_sound(121);
        effect.edsyn->af_volume();
        EXPECT_TRUE(Take(*effect.edsyn).empty());
        EXPECT_EQ(Chosen(*effect.edsyn), "Synthetic / sinus");
    }

    SynthProcessor synth;
    EdSyn& e = *synth.edsyn;
    e.Reselect_saved_sound(121);
    EXPECT_EQ(Take(e).size(), 112u);

    // The synthesizer switched off: nothing drains it while the user goes on choosing.
    for (int i = 0; i < 40; ++i)
        e.Set_PC_from_host(i % 2 == 0 ? 1 : 34);
    e.Set_PC_from_host(74);
    std::lock_guard<std::mutex> lock(e.mtx_L_midi_messages);
    EXPECT_EQ(e.L_midi_messages.size(), EdSyn::max_queue);
    const Messages last(e.L_midi_messages.end() - 112, e.L_midi_messages.end());
    EXPECT_EQ(last, Sound_messages(0, 0, 74, edsyn_controllers));
}
