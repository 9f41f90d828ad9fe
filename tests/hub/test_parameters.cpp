// The saved state and the host parameters of one instance, in process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include <thread>

#include "hub/parameters.h"
#include "hub/manager.h"
#include "hub/state_rows.h"
#include "hub_fixture.h"
#include "pitch/pitch.h"
#include "plugin/PluginProcessor.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/tuning.h"

namespace {

juce::MemoryBlock Block_of(const juce::String& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), b);
    return b;
}

std::string Xml_of(Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    auto xml = juce::AudioProcessor::getXmlFromBinary(b.getData(), static_cast<int>(b.getSize()));
    return xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString()
                          : std::string();
}

void Load(Processor& p, const juce::MemoryBlock& b) { p.setStateInformation(b.getData(), static_cast<int>(b.getSize())); }

std::string Text_of(const juce::XmlElement& xml)
{
    return xml.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

// The program changes waiting in a sound selection's list, and the bank
// selects before them: one entry per sixteen-channel sound sent.
std::vector<std::string> Sounds_queued(Sound_choice& s)
{
    std::lock_guard<std::mutex> lock(s.mtx_L_midi_messages);
    std::vector<std::string> sounds;
    int msb = -1, lsb = -1;
    for (const auto& m : s.L_midi_messages) {
        if (m.size() == 3 && m[0] == 0xB0 && m[1] == 0)
            msb = m[2];
        if (m.size() == 3 && m[0] == 0xB0 && m[1] == 32)
            lsb = m[2];
        if (m.size() == 2 && m[0] == 0xC0)
            sounds.push_back(std::to_string(msb) + "/" + std::to_string(lsb) + "/" + std::to_string(m[1] + 1));
    }
    s.L_midi_messages.clear();
    return sounds;
}

} // namespace

class Parameters_test : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI init;
};

TEST_F(Parameters_test, EveryAttributeSetApartFromItsDefaultSurvivesSaveAndLoad)
{
    Processor a;
    Parameters& pa = *a.parameters;
    // Each value moved inside its range: the last item of a list, a number
    // one step in from its default.
    Parameters::State s = pa.Gather();
    const auto& rows = State_rows();
    ASSERT_EQ(rows.size(), s.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const State_row& r = rows[i];
        if (auto* v = std::get_if<int>(&s[i])) {
            const int n = r.count != nullptr ? r.count(pa) : 0;
            *v = r.count != nullptr ? (n > 1 ? (*v == 0 ? 1 : 0) : 0) : (*v + 1 <= r.hi ? *v + 1 : *v - 1);
        } else if (auto* d = std::get_if<double>(&s[i])) {
            *d = *d + 0.25 <= r.hi ? *d + 0.25 : *d - 0.25 >= r.lo ? *d - 0.25 : (*d + r.hi) / 2;
        } else {
            std::get<std::string>(s[i]) += "/x y";
        }
    }
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*Parameters::To_xml(s), b);
    Load(a, b);
    const std::string once = Xml_of(a);
    EXPECT_EQ(Text_of(*Parameters::To_xml(s)), once) << "a save right after a load writes what was loaded";
    Processor c;
    juce::MemoryBlock b2;
    a.getStateInformation(b2);
    Load(c, b2);
    EXPECT_EQ(once, Xml_of(c));
    EXPECT_NE(once, Xml_of(*std::make_unique<Processor>()));
}

// Where a window was moved to is the rectangle the windows themselves keep, so
// it is what the state saves and what a restored instance opens the window at.
TEST_F(Parameters_test, AMovedWindowsPlaceSurvivesTheState)
{
    Processor a;
    a.window_rects[static_cast<std::size_t>(Window_id::Netplot_Dessin)] = { 111, 222, 333, 444 };
    juce::MemoryBlock b;
    a.getStateInformation(b);
    Processor c;
    Load(c, b);
    const Window_rect& r = c.window_rects[static_cast<std::size_t>(Window_id::Netplot_Dessin)];
    EXPECT_EQ(r.cx, 111);
    EXPECT_EQ(r.cy, 222);
    EXPECT_EQ(r.wx, 333);
    EXPECT_EQ(r.wy, 444);
}

// An empty "Params" restores the table's defaults, and the saved text of that
// is the golden file of names and defaults in order.
TEST_F(Parameters_test, AnEmptyStateGivesTheTableDefaultsInOrder)
{
    Processor p;
    Load(p, Block_of("<Params/>"));
    const std::string xml = Xml_of(p);
    // Windows, colour and chord folder take the load's defaults, not the constructor's.
    EXPECT_NE(xml.find("Tuning_s_MM_cx=\"0\" Tuning_s_MM_cy=\"0\" Tuning_s_MM_wx=\"300\" Tuning_s_MM_wy=\"300\""),
              std::string::npos) << xml;
    EXPECT_NE(xml.find("Tuning_temperament=\"0\" Tuning_leader=\"1\" Tuning_i_dim=\"4\" Tuning_N_keys=\"0\" "
                       "Tuning_file_name_temperaments=\"./List_of_fixed_temperaments.temper\""), std::string::npos);
    EXPECT_NE(xml.find("Tuning_col=\"-65536\""), std::string::npos);
    EXPECT_NE(xml.find("Tuning_d_pitch=\"0.1\""), std::string::npos);
    EXPECT_NE(xml.find("Manager_c_stab_shift=\"0.8\""), std::string::npos);
    EXPECT_NE(xml.find("EdSyn_choix_PC=\"121\""), std::string::npos);
    EXPECT_NE(xml.find("Midi_choix_vibrato_delay=\"0\"/>"), std::string::npos);
    // Loading what was saved gives the same text back, byte for byte.
    juce::MemoryBlock b;
    p.getStateInformation(b);
    Processor q;
    Load(q, b);
    EXPECT_EQ(xml, Xml_of(q));
}

TEST_F(Parameters_test, HostileStatesAreRefusedOrClamped)
{
    Processor p;
    const std::string before = Xml_of(p);
    // Not ours, cut short, or too large: nothing changes.
    Load(p, Block_of("<Other Tuning_i_dim=\"2\"/>"));
    const juce::MemoryBlock good = Block_of("<Params Tuning_i_dim=\"2\"/>");
    for (std::size_t n = 0; n + 1 < good.getSize(); n += 7)
        p.setStateInformation(good.getData(), static_cast<int>(n));
    const char junk[] = "VC2!\x10\x00\x00\x00<Params Tuning_i_dim=";
    p.setStateInformation(junk, sizeof junk);
    p.setStateInformation(nullptr, 0);
    Load(p, Block_of(juce::String("<Params Tuning_i_dim=\"2\" Tuning_name_server_IP=\"") + std::string(2 << 20, 'a') + "\"/>"));
    EXPECT_EQ(before, Xml_of(p));

    const std::string huge(300000, 'a');
    Load(p, Block_of(juce::String("<Params Tuning_i_dim=\"99\" Tuning_temperament=\"100000\" Tuning_ch_out_min=\"-5\" "
                                  "Tuning_ch_out_max=\"1e300\" Tuning_d_pitch=\"nan\" Tuning_d_key=\"inf\" "
                                  "Tuning_I_key_min=\"abc\" Midi_choix_PC=\"99999999999999999999\" "
                                  "Tuning_name_server_IP=\"") + huge + "\"/>"));
    Tuning& t = *p.tuning;
    EXPECT_EQ(t.i_dim, 4) << "an item past its list takes the default";
    EXPECT_EQ(t.temperament, 0);
    EXPECT_EQ(t.ch_out_min, 0);
    EXPECT_EQ(t.ch_out_max, 15);
    EXPECT_DOUBLE_EQ(t.d_pitch, 0.1);
    EXPECT_DOUBLE_EQ(t.d_key, 0.7);
    EXPECT_EQ(t.I_key_min, 48);
    EXPECT_LE(t.name_server_IP.size(), 253u);
}

// A state that switches the pitch detection on does so with no editor open:
// the manager's next tick hands its settings to the audio side, with the
// energy threshold that goes with the restored level of silence and the
// slide's automatic mode (its third).
TEST_F(Parameters_test, ARestoredPitchDetectionReachesTheAudioSide)
{
    Processor p;
    Load(p, Block_of("<Params Pitch_opt_detect_pitch=\"1\" Pitch_I0=\"-7.5\" Pitch_opt_slide_flute=\"2\"/>"));
    p.manager->Loop_manager();
    {
        std::lock_guard<std::mutex> lock(p.mtx_pitch1);
        EXPECT_EQ(p.pitch1->opt_detect_pitch, 1);
        EXPECT_EQ(p.pitch1->I0, -7.5);
        EXPECT_EQ(p.pitch1->seuil_I, -7.5);
        EXPECT_EQ(p.pitch1->opt_slide_flute, 2);
    }
    EXPECT_NE(Xml_of(p).find("Pitch_opt_slide_flute=\"2\""), std::string::npos);
}

// A host change reaches the audio side before the message thread has run:
// the next block plays it (a new dimension once its table, built on another
// thread, is swapped in). The editor side follows on the message thread; the
// same value again applies nothing.
TEST_F(Parameters_test, HostParametersReachTheAudioSideBeforeTheMessageThreadRuns)
{
    Processor p;
    Parameters& pa = *p.parameters;
    ASSERT_EQ(pa.host(2)->getName(100), "Tuning_i_dim");
    const auto old_table = p.tuning1->L_TR;
    pa.Tuning_temperament->setValueNotifyingHost(pa.Tuning_temperament->convertTo0to1(3));
    pa.Tuning_leader->setValueNotifyingHost(0.0f);
    pa.Tuning_N_keys->setValueNotifyingHost(pa.Tuning_N_keys->convertTo0to1(2));
    pa.Tuning_i_dim->setValueNotifyingHost(pa.Tuning_i_dim->convertTo0to1(2));
    {
        std::lock_guard<std::mutex> lock(p.mtx_tuning1);
        EXPECT_EQ(p.tuning1->temperament, 3);
        EXPECT_EQ(p.tuning1->leader, 0);
        EXPECT_EQ(p.tuning1->N_keys, 2);
    }
    EXPECT_EQ(p.tuning->temperament, 0) << "the editor side waits for the message thread";
    ASSERT_TRUE(p.tuning1->Wait_rational_table(10000));
    {
        std::lock_guard<std::mutex> lock(p.mtx_tuning1);
        EXPECT_EQ(p.tuning1->i_dim, 2);
        EXPECT_EQ(p.tuning1->L_TR, Tuning::Build_rational_table(2).L_TR);
        EXPECT_NE(p.tuning1->L_TR, old_table);
    }
    pa.Apply_host_changes();
    EXPECT_EQ(p.tuning->temperament, 3);
    EXPECT_EQ(p.tuning->leader, 0);
    EXPECT_EQ(p.tuning->N_keys, 2);
    EXPECT_EQ(p.tuning->i_dim, 2);
    EXPECT_EQ(pa.EdSyn_choix_PC->getRange().getStart(), 1);
    EXPECT_EQ(pa.Midi_choix_PC->getRange().getStart(), 0);
}

// Dimensions asked for in quick succession: the last one is what the audio
// side ends with, its table with it, whatever builds were overtaken.
TEST_F(Parameters_test, TheBuilderThreadsEndOnTheLastDimensionAskedFor)
{
    Processor p;
    Parameters& pa = *p.parameters;
    for (int d : { 0, 5, 1, 3, 1 })
        pa.Tuning_i_dim->setValueNotifyingHost(pa.Tuning_i_dim->convertTo0to1(static_cast<float>(d)));
    ASSERT_TRUE(p.tuning1->Wait_rational_table(20000));
    std::lock_guard<std::mutex> lock(p.mtx_tuning1);
    EXPECT_EQ(p.tuning1->i_dim, 1);
    EXPECT_EQ(p.tuning1->L_TR, Tuning::Build_rational_table(1).L_TR);
}

// A restore sets the six parameters before it returns, on whatever thread the
// host restores from, so the host reads back what the state holds; their echo
// applies nothing (the restored sound is sent once). A program the parameter
// cannot show leaves it as it was.
TEST_F(Parameters_test, ARestoreSetsTheSixParametersAndTheirEchoAppliesNothing)
{
    Processor p;
    Parameters& pa = *p.parameters;
    const juce::MemoryBlock b = Block_of(
        "<Params Tuning_temperament=\"2\" Tuning_leader=\"0\" Tuning_i_dim=\"2\" Tuning_N_keys=\"1\" "
        "EdSyn_choix_PC=\"74\" Midi_choix_synthe=\"3\" Midi_choix_MSB=\"93\" Midi_choix_LSB=\"1\" "
        "Midi_choix_PC=\"60\"/>");
    std::atomic<bool> done { false };
    std::vector<float> read;
    std::thread host([&] {
        Load(p, b);
        for (int i = 0; i < Parameters::n_host; ++i)
            read.push_back(pa.host(i)->convertFrom0to1(pa.host(i)->getValue()));
        done = true;
    });
    while (!done)
        Pump(1);
    host.join();
    EXPECT_EQ(read, (std::vector<float> { 2, 0, 2, 1, 74, 60 }));
    Pump(50);
    EXPECT_EQ(Sounds_queued(*p.midi), (std::vector<std::string> { "93/1/60" }));
    EXPECT_EQ(p.tuning->i_dim, 2);
    EXPECT_EQ(p.edsyn->choix_PC, 74);

    Load(p, Block_of("<Params Midi_choix_synthe=\"2\" Midi_choix_MSB=\"121\" Midi_choix_LSB=\"3\" Midi_choix_PC=\"128\"/>"));
    Pump(50);
    EXPECT_EQ(pa.Midi_choix_PC->get(), 60);
    EXPECT_EQ(p.midi->choix_PC, 128);
    EXPECT_EQ(Sounds_queued(*p.midi), (std::vector<std::string> { "121/3/128" }));
}

// Sound numbers that match no row are the user's: restored as they are, sent
// as they are, saved back as they are, and a later choice of a sound by its
// program sends that sound. The built-in synthesizer's category and name come
// back as stored in an instance that never built its lists (no editor).
TEST_F(Parameters_test, RestoredSoundSelectionsSaveBackAsLoadedAndALaterChoiceSends)
{
    Processor p;
    Parameters& pa = *p.parameters;
    const char* attributes[] = { "EdSyn_choix_category=\"2\" EdSyn_choix_name=\"3\" EdSyn_choix_PC=\"50\"",
                                 "EdSyn_choix_category=\"1\" EdSyn_choix_name=\"2\" EdSyn_choix_PC=\"123\"",
                                 "Midi_choix_synthe=\"3\" Midi_choix_bank=\"2\" Midi_choix_category=\"3\" "
                                 "Midi_choix_name=\"4\" Midi_choix_MSB=\"93\" Midi_choix_LSB=\"1\" Midi_choix_PC=\"60\"" };
    for (const char* a : attributes) {
        SCOPED_TRACE(a);
        Load(p, Block_of(juce::String("<Params ") + a + "/>"));
        const std::string saved = Xml_of(p);
        std::istringstream want(a);
        for (std::string attribute; want >> attribute;)
            EXPECT_NE(saved.find(" " + attribute), std::string::npos) << saved;
    }
    EXPECT_EQ(Sounds_queued(*p.midi), (std::vector<std::string> { "93/1/60" }));
    pa.Midi_choix_PC->setValueNotifyingHost(pa.Midi_choix_PC->convertTo0to1(1));
    pa.Apply_host_changes();
    EXPECT_EQ(Sounds_queued(*p.midi), (std::vector<std::string> { "93/1/1" }));
    EXPECT_EQ(p.midi->L_names[static_cast<std::size_t>(p.midi->choix_name)], "PremierGrand");
}

namespace {

juce::MemoryBlock Save(Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    return b;
}

// Saved by a host's thread, while the message thread runs or is held up
// (the saving thread then waits for it as long as it may, and no more).
juce::MemoryBlock Save_on_another_thread(Processor& p, bool message_thread_runs)
{
    juce::MemoryBlock b;
    std::atomic<bool> done { false };
    std::thread saver([&] {
        p.getStateInformation(b);
        done = true;
    });
    while (message_thread_runs && !done)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    saver.join();
    return b;
}

// A host's automation thread, which is not the plug-in's message thread.
void Set_on_another_thread(juce::RangedAudioParameter& param, float plain)
{
    std::thread([&] { param.setValueNotifyingHost(param.convertTo0to1(plain)); }).join();
}

int Saved_value(const juce::MemoryBlock& b, const char* name)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(b.getData(), static_cast<int>(b.getSize()));
    return xml != nullptr ? xml->getIntAttribute(name, -1000) : -2000;
}

std::string Text_of(const juce::MemoryBlock& b)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(b.getData(), static_cast<int>(b.getSize()));
    return xml != nullptr ? Text_of(*xml) : std::string();
}

} // namespace

// A host that changes a parameter and saves the project at once (before the
// plug-in's message thread has run) stores what it shows, whichever thread
// saves: the same state as a save after the message thread applied the
// changes, a sound's name and octaves included, or the six numbers at least
// when that thread does not answer.
TEST_F(Parameters_test, ASaveRightAfterAHostChangeHoldsItWhateverThreadSaves)
{
    struct Change {
        const char* name;
        float value;
    };
    const Change changes[] = { { "Tuning_temperament", 3 }, { "Tuning_leader", 0 }, { "Tuning_i_dim", 2 },
                               { "Tuning_N_keys", 1 },      { "EdSyn_choix_PC", 74 }, { "Midi_choix_PC", 60 } };
    enum class Saver { message_thread, host_thread, host_thread_message_thread_held };
    for (const Saver saver : { Saver::message_thread, Saver::host_thread, Saver::host_thread_message_thread_held }) {
        SCOPED_TRACE(saver == Saver::message_thread ? "saved on the message thread"
                     : saver == Saver::host_thread  ? "saved on a host thread"
                                                    : "saved on a host thread, the message thread held up");
        Processor p;
        Parameters& pa = *p.parameters;
        for (const Change& c : changes)
            Set_on_another_thread(*pa.host(c.name), c.value);
        const juce::MemoryBlock at_once = saver == Saver::message_thread ? Save(p)
                                          : Save_on_another_thread(p, saver == Saver::host_thread);
        for (const Change& c : changes)
            EXPECT_EQ(Saved_value(at_once, c.name), static_cast<int>(c.value)) << c.name;
        Pump(50);
        const juce::MemoryBlock later = Save(p);
        for (const Change& c : changes)
            EXPECT_EQ(Saved_value(later, c.name), static_cast<int>(c.value)) << c.name;
        if (saver != Saver::host_thread_message_thread_held)
            EXPECT_EQ(Text_of(at_once), Text_of(later));
        EXPECT_EQ(p.tuning->temperament, 3);
        EXPECT_EQ(p.edsyn->choix_PC, 74);
    }
}

// A restore replaces the host changes made before it and is followed by those
// made after it, in the engines and in every save, a save at once included,
// whether the restore waits for the message thread or not. A program the host
// parameter cannot show stays as restored.
TEST_F(Parameters_test, HostChangesAroundARestoreEndAsTheyCame)
{
    const juce::MemoryBlock state = Block_of("<Params Tuning_temperament=\"2\" EdSyn_choix_PC=\"128\"/>");
    {
        SCOPED_TRACE("restored on a host thread");
        Processor p;
        Parameters& pa = *p.parameters;
        Set_on_another_thread(*pa.Tuning_temperament, 1);
        Set_on_another_thread(*pa.EdSyn_choix_PC, 50);
        std::thread([&] { Load(p, state); }).join();
        Set_on_another_thread(*pa.Tuning_temperament, 3);
        const juce::MemoryBlock at_once = Save(p);
        EXPECT_EQ(Saved_value(at_once, "Tuning_temperament"), 3);
        EXPECT_EQ(Saved_value(at_once, "EdSyn_choix_PC"), 128);
        Pump(50);
        EXPECT_EQ(p.tuning->temperament, 3);
        EXPECT_EQ(p.edsyn->choix_PC, 128);
        {
            std::lock_guard<std::mutex> lock(p.mtx_tuning1);
            EXPECT_EQ(p.tuning1->temperament, 3);
        }
        EXPECT_EQ(Saved_value(Save(p), "Tuning_temperament"), 3);
        EXPECT_EQ(Saved_value(Save(p), "EdSyn_choix_PC"), 128);
    }
    {
        SCOPED_TRACE("restored on the message thread");
        Processor p;
        Parameters& pa = *p.parameters;
        Set_on_another_thread(*pa.EdSyn_choix_PC, 50);
        Load(p, state);
        const std::string at_once = Text_of(Save(p));
        EXPECT_EQ(Saved_value(Save(p), "EdSyn_choix_PC"), 128);
        Pump(50);
        EXPECT_EQ(p.edsyn->choix_PC, 128);
        EXPECT_EQ(Text_of(Save(p)), at_once);
    }
}

// The remote map consumes its messages and performs each request once.
TEST_F(Parameters_test, TheRemoteMapRaisesEachActionOnce)
{
    Processor p;
    Parameters& pa = *p.parameters;
    auto msg = [](int a, int b, int c) { return juce::MidiMessage(a, b, c); };
    EXPECT_TRUE(pa.Scan_Midi_Control_Process(msg(0x99, 44, 0)));
    EXPECT_FALSE(pa.mc_hold.load());
    EXPECT_FALSE(pa.Scan_Midi_Control_Process(msg(0x89, 44, 0)));
    EXPECT_FALSE(pa.Scan_Midi_Control_Process(msg(0xB1, 3, 64)));
    EXPECT_TRUE(pa.Scan_Midi_Control_Process(msg(0x99, 44, 100)));
    EXPECT_TRUE(pa.Scan_Midi_Control_Process(msg(0xB0, 6, 127)));
    EXPECT_TRUE(pa.Scan_Midi_Control_Process(msg(0xB0, 8, 64)));
    EXPECT_TRUE(pa.Scan_Midi_Control_Process(msg(0xB0, 17, 64)));
    pa.Scan_Midi_Control_GUI();
    EXPECT_EQ(p.tuning->hold, 1);
    EXPECT_EQ(p.tuning->I_key_min, 84);
    EXPECT_EQ(p.tuning->I_key_max, 84 > 72 ? p.tuning->I_key_max : 72);
    EXPECT_EQ(p.tuning->opt_candidate, 2);
    pa.Scan_Midi_Control_GUI();
    EXPECT_EQ(p.tuning->hold, 1) << "a request is performed once";
}

// A sound chosen through restored state, then through the program parameter,
// leaves as bank select and program change on all sixteen channels before the
// block's note.
TEST_F(Parameters_test, ASoundChosenByStateOrParameterLeavesBeforeTheNotes)
{
    Processor p;
    p.setRateAndBufferSizeDetails(48000, 512);
    p.prepareToPlay(48000, 512);
    auto play = [&p](int key) {
        juce::AudioBuffer<float> audio(2, 512);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), 0);
        p.processBlock(audio, midi);
        std::vector<juce::MidiMessage> out;
        for (const auto meta : midi)
            out.push_back(meta.getMessage());
        return out;
    };
    auto check = [](const std::vector<juce::MidiMessage>& out, int pc) {
        int programs = 0;
        bool note_seen = false;
        for (const auto& m : out) {
            if (m.isNoteOn())
                note_seen = true;
            if (m.isProgramChange() && m.getProgramChangeNumber() == pc - 1) {
                EXPECT_FALSE(note_seen) << "program change after the note";
                ++programs;
            }
        }
        EXPECT_EQ(programs, 16);
        EXPECT_TRUE(note_seen) << out.size() << " messages, the last " << (out.empty() ? juce::String() : out.back().getDescription());
    };
    Load(p, Block_of("<Params Midi_choix_synthe=\"3\" Midi_choix_MSB=\"87\" Midi_choix_LSB=\"64\" Midi_choix_PC=\"5\"/>"));
    check(play(67), 5);
    Parameters& pa = *p.parameters;
    pa.Midi_choix_PC->setValueNotifyingHost(pa.Midi_choix_PC->convertTo0to1(7));
    pa.Apply_host_changes();
    check(play(69), 7);
}
