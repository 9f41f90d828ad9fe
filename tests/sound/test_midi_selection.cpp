// The external synthesizer's sound selection: the cascade synthesizer, bank,
// category, name; typed numbers; what it sends and which widgets it touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selection_fixture.h"
#include "sound/midi.h"

namespace {

// The synthesizers of the combo box, by index.
enum Synthe { no_synthe = 0, jemik_synthe = 1, fp7_synthe = 2, integra7_synthe = 3 };

// A synthesizer chosen in its combo box: the hub stores the changed index,
// then applies it.
void Choose_synthe(Midi& m, int synthe)
{
    // The index is stored before the call because af_choix_synthe reads it from the member rather
    // than taking an argument.
    m.choix_synthe = synthe;
    m.af_choix_synthe();
}

// An unknown category fails the test, and ASSERT_NE returns from this helper only, so the test
// goes on with the selection unchanged.
void Choose_category(Midi& m, const std::string& category)
{
    // The index is the category's position in the list the engine currently shows, so it must be
    // looked up after the synthesizer is chosen.
    const auto it = std::find(m.L_category.begin(), m.L_category.end(), category);
    ASSERT_NE(it, m.L_category.end()) << category;
    m.choix_category = static_cast<int>(it - m.L_category.begin());
    m.af_choix_category();
}

void Choose_name(Midi& m, const std::string& name)
{
    const auto it = std::find(m.L_names.begin(), m.L_names.end(), name);
    ASSERT_NE(it, m.L_names.end()) << name;
    m.choix_name = static_cast<int>(it - m.L_names.begin());
    m.af_choix_name();
}

// All three numbers are set first and only af_choix_PC is applied, since the row is looked up from
// MSB, LSB and PC together.
void Type_numbers(Midi& m, int MSB, int LSB, int PC)
{
    m.choix_MSB = MSB;
    m.choix_LSB = LSB;
    m.choix_PC = PC;
    m.af_choix_PC();
}

// The bank, category and name at the current indexes, joined by " / ", so one string checks all
// three boxes.
std::string Chosen(const Midi& m)
{
    return m.L_bank[m.choix_bank] + " / " + m.L_category[m.choix_category] + " / " + m.L_names[m.choix_name];
}

} // namespace

TEST(MidiSelection, Fp7fVintageEpSendsBankProgramAndControllersOnEveryChannel)
{
    Editor_log editor;
    Midi m;
    m.p_com = Editor_log::editor();
    Choose_synthe(m, fp7_synthe);

    EXPECT_EQ(m.L_bank, std::vector<std::string> { "--" });
    EXPECT_EQ(m.L_category, (std::vector<std::string> { "E.Piano", "Guitar/Bass", "PIANO", "Voice/Others" }));
    ASSERT_FALSE(m.L_names.empty());
    EXPECT_EQ(m.L_names[0], "Vintage EP");
    EXPECT_EQ(Chosen(m), "-- / E.Piano / Vintage EP");
    EXPECT_EQ(m.choix_MSB, 0);
    EXPECT_EQ(m.choix_LSB, 67);
    EXPECT_EQ(m.choix_PC, 5);

    // The expected count is 16 channels × 3 bank and program messages = 48, plus 16 × 7
    // controllers = 112, giving 160. The program change carries PC − 1, so 5 goes out as 0x04, and
    // LSB 67 goes out as 0x43 under controller 0x20.
    const Messages want = Sound_messages(0, 67, 5, midi_controllers);
    ASSERT_EQ(want.size(), 160u);
    EXPECT_EQ(want[1], (Bytes { 0xB0, 0x20, 0x43 }));
    EXPECT_EQ(want[2], (Bytes { 0xC0, 0x04 }));
    EXPECT_EQ(Take(m), want);

    // The six selection widgets enabled; each list and number refreshed down
    // the cascade.
    for (const char* w : { "Midi_choix_bank", "Midi_choix_category", "Midi_choix_name", "Midi_choix_MSB",
                           "Midi_choix_LSB", "Midi_choix_PC" })
        EXPECT_TRUE(editor.enabled[w]) << w;
    // Each widget is refreshed once, in cascade order, from the bank list down to the program
    // number.
    EXPECT_EQ(editor.refreshed,
              (std::vector<std::string> { "Midi_choix_bank", "Midi_choix_category", "Midi_choix_name",
                                          "Midi_choix_MSB", "Midi_choix_LSB", "Midi_choix_PC" }));

    // Another sound, then "Vintage EP" chosen again by its name: the same 160.
    Choose_category(m, "Voice/Others");
    // Choosing a category moves to its first name and sends that sound. Here that is Piano 1, at
    // MSB 121, LSB 0, PC 1.
    EXPECT_EQ(Chosen(m), "-- / Voice/Others / Piano 1");
    EXPECT_EQ(Take(m), Sound_messages(121, 0, 1, midi_controllers));
    Choose_category(m, "E.Piano");
    EXPECT_EQ(Take(m), want);
    // Choosing "Vintage EP" by name gives the same 160 messages as choosing its category.
    Choose_name(m, "Vintage EP");
    EXPECT_EQ(Take(m), want);
}

TEST(MidiSelection, NoneDisablesTheSelectionAndSendsNothing)
{
    Editor_log editor;
    Midi m;
    m.p_com = Editor_log::editor();
    Choose_synthe(m, fp7_synthe);
    Take(m);
    const auto names = m.L_names;
    editor.clear();

    // With no synthesizer, all six selection widgets are switched off. No list is refreshed or
    // cleared, and nothing is queued.
    Choose_synthe(m, no_synthe);
    EXPECT_TRUE(Take(m).empty());
    ASSERT_EQ(editor.enabled.size(), 6u);
    for (const auto& [w, on] : editor.enabled)
        EXPECT_FALSE(on) << w;
    EXPECT_TRUE(editor.refreshed.empty());
    EXPECT_EQ(m.L_names, names);

    // A synthesizer chosen again starts at its first sound and sends it.
    Choose_synthe(m, jemik_synthe);
    EXPECT_TRUE(editor.enabled["Midi_choix_PC"]);
    EXPECT_EQ(Chosen(m), "-- / Flutes / Flute");
    EXPECT_EQ(Take(m), Sound_messages(0, 0, 74, midi_controllers));

    // Typed numbers find nothing without a table.
    Choose_synthe(m, no_synthe);
    // Without a table there is no row to match, so even numbers that exist in another synthesizer
    // send nothing.
    Type_numbers(m, 0, 0, 74);
    EXPECT_TRUE(Take(m).empty());
}

TEST(MidiSelection, TypedNumbersSelectTheirRowOrNothing)
{
    Editor_log editor;
    Midi m;
    m.p_com = Editor_log::editor();
    Choose_synthe(m, integra7_synthe);
    Take(m);

    struct Case {
        int MSB, LSB, PC;
        const char* chosen;  // null: no row
    };
    // A null `chosen` means no row: PC 0 and 129 fall outside 1..128, 5/5/5 matches nothing, and
    // MSB −1 is not a bank.
    const Case cases[] = {
        { 121, 1, 116, "PCM / Percussion / Castanets" },
        { 121, 0, 116, "PCM / Percussion / Woodblock" },
        { 89, 64, 1, "Super Natural / Ac.Piano / Full Grand 1" },
        // Program 128 is a program like any other.
        { 121, 0, 128, "PCM / Sound FX / Gun Shot" },
        { 96, 0, 19, "Expansion PCM / Drum / Dance Kit 3" },
        { 121, 0, 0, nullptr },
        { 121, 0, 129, nullptr },
        { 5, 5, 5, nullptr },
        { -1, 64, 1, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.MSB) + "/" + std::to_string(c.LSB) + "/" + std::to_string(c.PC));
        // The state is saved before each typed attempt, so a failed look-up can be shown to leave
        // lists, indexes and widgets exactly as they were.
        const std::string before = Chosen(m);
        const auto categories = m.L_category;
        const auto names = m.L_names;
        editor.clear();
        Type_numbers(m, c.MSB, c.LSB, c.PC);
        const Messages sent = Take(m);
        if (c.chosen == nullptr) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(Chosen(m), before);
            EXPECT_EQ(m.L_category, categories);
            EXPECT_EQ(m.L_names, names);
            EXPECT_TRUE(editor.refreshed.empty());
            continue;
        }
        EXPECT_EQ(Chosen(m), c.chosen);
        EXPECT_EQ(sent, Sound_messages(c.MSB, c.LSB, c.PC, midi_controllers));
        // The numbers are the typed ones: only the lists are refreshed.
        EXPECT_EQ(editor.refreshed, (std::vector<std::string> { "Midi_choix_category", "Midi_choix_name" }));
    }
}

TEST(MidiSelection, ANameListedTwiceSendsTheRowThatWasTyped)
{
    Midi m;
    Choose_synthe(m, integra7_synthe);
    // "Alto Sax" of "PCM" / "Sax": 87/65/112, then 121/0/66 (its GM2 tone).
    Type_numbers(m, 121, 0, 66);
    EXPECT_EQ(Chosen(m), "PCM / Sax / Alto Sax");
    // The name list holds each name once, even when the name has several rows.
    EXPECT_EQ(std::count(m.L_names.begin(), m.L_names.end(), "Alto Sax"), 1);
    Take(m);
    Type_numbers(m, 121, 0, 66);
    EXPECT_EQ(Take(m), Sound_messages(121, 0, 66, midi_controllers));
    EXPECT_EQ(m.choix_MSB, 121);

    // Picked by its name from another sound, the name means its first row.
    Choose_name(m, "Tenor Sax");
    Take(m);
    // When picked by name, the name maps to its first row in the table, here 87/65/112.
    Choose_name(m, "Alto Sax");
    EXPECT_EQ(Take(m), Sound_messages(87, 65, 112, midi_controllers));
}

TEST(MidiSelection, OpeningTheEditorAgainKeepsTheChosenSound)
{
    Editor_log editor;
    Midi m;
    Choose_synthe(m, fp7_synthe);
    Choose_category(m, "PIANO");
    EXPECT_EQ(Chosen(m), "-- / PIANO / Grand Piano1");
    Take(m);

    // The editor's opening applies the same synthesizer again.
    m.p_com = Editor_log::editor();
    // Applying the same synthesizer again keeps the chosen category and name and sends the sound
    // again, instead of resetting to the first row.
    m.af_choix_synthe();
    EXPECT_EQ(Chosen(m), "-- / PIANO / Grand Piano1");
    EXPECT_EQ(Take(m), Sound_messages(0, 68, 1, midi_controllers));
    EXPECT_TRUE(editor.enabled["Midi_choix_bank"]);

    // Stored numbers of no row are the user's: sent as they are, the lists as
    // the stored indexes stand.
    m.choix_PC = 2;
    m.af_choix_synthe();
    EXPECT_EQ(Chosen(m), "-- / PIANO / Grand Piano1");
    EXPECT_EQ(m.choix_PC, 2);
    EXPECT_EQ(Take(m), Sound_messages(0, 68, 2, midi_controllers));
}

TEST(MidiSelection, ARestoredSoundIsReselectedFromItsNumbers)
{
    // As a host state leaves it: the synthesizer and the numbers stored, the
    // indexes anything, no editor.
    Midi m;
    // These indexes are out of range on purpose. Reselect_saved_sound must rebuild them from the
    // numbers alone, here 121/1/116, which is Castanets.
    m.choix_synthe = integra7_synthe;
    m.choix_bank = 40;
    m.choix_category = -3;
    m.choix_name = 7000;
    m.choix_MSB = 121;
    m.choix_LSB = 1;
    m.choix_PC = 116;
    m.choix_volume = 100;
    m.Reselect_saved_sound();
    EXPECT_EQ(Chosen(m), "PCM / Percussion / Castanets");
    auto controllers = midi_controllers;
    // The stored volume of 100 replaces the default 80 of controller 7, the first controller in
    // the list.
    controllers[0].second = 100;
    EXPECT_EQ(Take(m), Sound_messages(121, 1, 116, controllers));
    // Opening an editor afterwards keeps it.
    m.af_choix_synthe();
    EXPECT_EQ(Chosen(m), "PCM / Percussion / Castanets");
}

TEST(MidiSelection, HostProgramChangeReselectsOnlyWhenItDiffers)
{
    Editor_log editor;
    Midi m;
    Choose_synthe(m, fp7_synthe);
    Choose_category(m, "Voice/Others");  // 121/0/1
    Take(m);

    // Program 1 is already the current one, so this call queues nothing.
    m.Set_PC_from_host(1);
    EXPECT_TRUE(Take(m).empty());

    // No editor: the sound changes, no widget is touched.
    m.Set_PC_from_host(128);
    EXPECT_EQ(Chosen(m), "-- / Voice/Others / Gun Shot");
    EXPECT_EQ(Take(m), Sound_messages(121, 0, 128, midi_controllers));
    EXPECT_TRUE(editor.refreshed.empty());

    m.p_com = Editor_log::editor();
    m.Set_PC_from_host(2);
    EXPECT_EQ(Chosen(m), "-- / Voice/Others / Piano 2");
    EXPECT_EQ(editor.refreshed.back(), "Midi_choix_PC");
    EXPECT_EQ(Midi::host_PC_max, 127);
}

TEST(MidiSelection, EachControllerOnAllSixteenChannels)
{
    struct Case {
        void (Midi::*apply)();
        int Midi::*value;
        int cc;
    };
    const Case cases[] = {
        { &Midi::af_volume, &Midi::choix_volume, 7 },
        { &Midi::af_reverb, &Midi::choix_reverb, 91 },
        { &Midi::af_chorus, &Midi::choix_chorus, 93 },
        { &Midi::af_sature, &Midi::choix_sature, 92 },
        { &Midi::af_vibrato_rate, &Midi::choix_vibrato_rate, 76 },
        { &Midi::af_vibrato_depth, &Midi::choix_vibrato_depth, 77 },
        { &Midi::af_vibrato_delay, &Midi::choix_vibrato_delay, 78 },
    };
    Midi m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cc);
        // Each controller gets a distinct value below 128: 33 + cc % 50. For example, cc 7 gives
        // 40 and cc 91 gives 74.
        m.*c.value = 33 + c.cc % 50;
        (m.*c.apply)();
        Messages want;
        for (int ch = 0; ch < 16; ++ch)
            want.push_back({ static_cast<unsigned char>(0xB0 + ch), static_cast<unsigned char>(c.cc),
                             static_cast<unsigned char>(33 + c.cc % 50) });
        EXPECT_EQ(Take(m), want);
    }
}

TEST(MidiSelection, PitchBendCalibrationIsOneEntryOf192Bytes)
{
    Midi m;
    // The calibration is called twice to show that each call queues its own single message and the
    // two do not merge.
    m.Calibrate_pitch_bend();
    m.Calibrate_pitch_bend();
    const Messages sent = Take(m);
    ASSERT_EQ(sent.size(), 2u);
    Bytes want;
    for (int ch = 0; ch < 16; ++ch) {
        const auto s = static_cast<unsigned char>(0xB0 + ch);
        // On each channel this sends RPN 0/0, which selects pitch-bend sensitivity, then data
        // entry 2 and 0. That is four 3-byte controllers, or 12 bytes, and 16 × 12 = 192.
        for (unsigned char b : Bytes { s, 101, 0, s, 100, 0, s, 6, 2, s, 38, 0 })
            want.push_back(b);
    }
    ASSERT_EQ(want.size(), 192u);
    EXPECT_EQ(sent[0], want);
    EXPECT_EQ(sent[1], want);
}

TEST(MidiSelection, OutOfRangeValuesNeverMakeMalformedMessages)
{
    // Values as a damaged host state could leave them.
    Midi m;
    // Synthesizer indexes outside 0..3 must make every apply call queue nothing.
    for (int synthe : { -1, 4, 99 }) {
        m.choix_synthe = synthe;
        m.af_choix_synthe();
        m.af_choix_bank();
        m.af_choix_PC();
        EXPECT_TRUE(Take(m).empty()) << synthe;
    }
    m.choix_synthe = jemik_synthe;
    m.choix_volume = 300;
    m.choix_reverb = -5;
    m.choix_vibrato_delay = 128;
    m.choix_bank = m.choix_category = m.choix_name = 5000;
    // Indexes of 5000 point past every list, so applying the name sends nothing.
    m.af_choix_name();
    EXPECT_TRUE(Take(m).empty());
    m.Reselect_saved_sound();
    m.af_volume();
    m.Control_Change(20, 200, -1);
    m.Program_Change(-3, 130);
    const Messages sent = Take(m);
    // The count is 160 for the re-selected sound, 16 for the volume, and one message each for the
    // bad Control_Change and Program_Change.
    EXPECT_EQ(sent.size(), 160u + 16u + 2u);
    for (const Bytes& b : sent)
        EXPECT_TRUE(Well_formed(b)) << Hex({ b });
    // Index 48 is channel 0's first controller, right after the 48 bank and program messages.
    // Volume 300 goes out as 127, and reverb −5, the next message, goes out as 0.
    EXPECT_EQ(sent[3 * 16], (Bytes { 0xB0, 7, 127 }));
    EXPECT_EQ(sent[3 * 16 + 1], (Bytes { 0xB0, 91, 0 }));
}
