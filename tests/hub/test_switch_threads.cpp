// The switches that every block reads from the editor-side engine (pass-through,
// remote-control scanning, the coordinates' mode, the connection's switch and
// identifiers, the traces and the dumps) change while blocks with notes play:
// projects are restored, the editor's widgets are read, the manager ticks, and
// a peer's frames arrive as the connection's reader hands them over. Run under
// ThreadSanitizer, which reports a switch written on one thread and read on
// another without order between them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../plugin/instrument.h"
#include "hub_fixture.h"
#include "net/ec_records.h"
#include "pitch/pitch.h"
#include "net/external_connection.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

using Switch_instrument = Instrument;

struct Block_switch {
    const char* name;
    int values;  // 0 .. values - 1, as the widget offers them
};

// Every setting of the editor-side engine that the block, or the connection's
// reader, reads.
const Block_switch switches[] = {
    { "Tuning_verbose_MM1", 2 },
    { "Tuning_verbose_MMpitch1", 2 },
    { "Tuning_verbose_MMtunplot", 2 },
    { "Tuning_verbose_MMnetplot", 2 },
    { "Tuning_verbose_MMmusician", 2 },
    { "Tuning_verbose_MMmanager", 2 },
    { "Tuning_verbose_MMtuning", 2 },
    { "Tuning_verbose_MMtuning1", 2 },
    { "Tuning_verbose_MMmidi", 2 },
    { "Tuning_verbose_MMEC", 2 },
    { "Tuning_verbose_MM2", 2 },
    { "Tuning_verbose_MM3", 2 },
    { "Tuning_verbose_MMms1", 2 },
    { "Tuning_verbose_MMms2", 2 },
    { "Tuning_opt_scan_midicontrol", 2 },
    // On in one round of four: while it is on, the block reads nothing else.
    { "Tuning_opt_trivial_midi_transmit", 4 },
    { "Tuning_opt_STM_mode", 3 },
    { "Tuning_opt_MM_filter", 2 },
    { "Tuning_opt_external_connect", 2 },
    { "Tuning_id_input", 12 },
    { "Tuning_id_output", 11 },
};

// Switch k in round r: each switch runs through its values at a pace of its own.
int Switch_value(size_t k, int r)
{
    const Block_switch& s = switches[k];
    const int v = (r / static_cast<int>(1 + k % 3) + static_cast<int>(k)) % s.values;
    return std::string(s.name) == "Tuning_opt_trivial_midi_transmit" ? (v == 3 ? 1 : 0) : v;
}

// A project holding round r's switches; the instrument's also detects pitch.
std::string Switches_project(int r, bool instrument)
{
    std::string params;
    for (size_t k = 0; k < std::size(switches); ++k)
        params += std::string(switches[k].name) + "=\"" + std::to_string(Switch_value(k, r)) + "\" ";
    if (instrument)
        params += "Pitch_opt_detect_pitch=\"1\" ";
    return "<Params " + params + "/>";
}

void Restore_xml(Processor& p, const std::string& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), b);
    p.setStateInformation(b.getData(), static_cast<int>(b.getSize()));
}

// What a click on the switch's widget does: the widget shows the value, then
// the hub reads it into the engine.
void Set_by_widget(Com& com, const char* name, int v)
{
    Binding_slot s = com.slot(name);
    ASSERT_TRUE(s.valid()) << name;
    juce::Component* w = s.widget();
    ASSERT_NE(w, nullptr) << name;
    if (auto* toggle = dynamic_cast<juce::ToggleButton*>(w))
        toggle->setToggleState(v != 0, juce::dontSendNotification);
    else if (auto* combo = dynamic_cast<juce::ComboBox*>(w))
        combo->setSelectedId(v + 1, juce::dontSendNotification);
    else
        FAIL() << name << " is neither a toggle nor a combo box";
    s.process_message();
}

// The n-th frame a peer sends: a note-on, then its note-off, as the relay
// passes them on.
std::vector<unsigned char> Peer_frame(int n)
{
    const unsigned char key = static_cast<unsigned char>(60 + n % 12);
    return { EC_record_midi, 3, static_cast<unsigned char>(n % 2 == 0 ? 0x90 : 0x80), key,
             static_cast<unsigned char>(n % 2 == 0 ? 0x40 : 0x00) };
}

enum class Bundle { effect, instrument };

void PrintTo(Bundle b, std::ostream* os) { *os << (b == Bundle::effect ? "the effect" : "the instrument"); }

class SwitchThreads : public Processor_test, public ::testing::WithParamInterface<Bundle> {
protected:
    void SetUp() override
    {
        // The connection's switch opens nothing: no server is there, and
        // another test's relay may listen on its port. The first instance of
        // the program installs the connection's hooks: installed first, they
        // are not put back over these when the test makes its instance.
        Install_external_connection();
        kept = tuning_links;
        tuning_links.ec_apply = [](Tuning&) {};
        tuning_links.ec_resume = [](Tuning&) {};
    }
    void TearDown() override { tuning_links = kept; }
    Tuning_links kept;
};

TEST_P(SwitchThreads, RestoresAndWidgetsSetTheBlocksSwitchesWhileItPlays)
{
    Ignore_x_errors();
    const bool instrument = GetParam() == Bundle::instrument;
    auto make = [instrument] {
        std::unique_ptr<Processor> made;
        if (instrument)
            made = std::make_unique<Switch_instrument>();
        else
            made = std::make_unique<Processor>();
        made->setRateAndBufferSizeDetails(test_rate, test_block);
        made->prepareToPlay(test_rate, test_block);
        return made;
    };
    std::unique_ptr<Processor> p = make();
    std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
    Com* com = static_cast<Editor*>(editor.get())->p_com;
    ASSERT_NE(com, nullptr);
    // The manager's ticks are this thread's calls below, between the others.
    com->stopTimer(0);
    Pump();

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    // The host's audio thread: notes, bends, breath and coordinates, and for
    // the instrument a tone on its input that comes and goes, which the
    // detection analyses.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, test_block);
        size_t t = 0;
        for (int i = 0; !done.load(); ++i) {
            buffer.clear();
            if (instrument && (i / 40) % 2 == 0)
                for (int s = 0; s < test_block; ++s, ++t)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample(ch, s, static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * t / test_rate)));
            // The detection's list, which only this thread fills, also gets a
            // note as the analysis adds one: beside this load, under the
            // sanitizer, its search decided none (its own tests hear it decide).
            if (instrument && i % 50 < 2)
                p->pitch1->L_midi_messages.push_back({ static_cast<unsigned char>(i % 50 == 0 ? 0x90 : 0x80), 69, 0x40 });
            // A note in one block, its end in the next.
            const unsigned char key = static_cast<unsigned char>(48 + (i / 2) % 24);
            const unsigned char ch = static_cast<unsigned char>((i / 2) % 3);
            if (i % 2 == 0)
                Play(*p,
                     { { static_cast<unsigned char>(0xB0 + ch), 21, static_cast<unsigned char>(i % 5) },
                       { static_cast<unsigned char>(0x90 + ch), key, 0x50 },
                       { static_cast<unsigned char>(0xE0 + ch), 0x00, 0x48 },
                       { static_cast<unsigned char>(0xB0 + ch), 0x02, 0x30 } },
                     &buffer);
            else
                Play(*p, { { static_cast<unsigned char>(0x80 + ch), key, 0 } }, &buffer);
            ++blocks;
        }
    });

    // The connection's reader: a frame from a peer now and then.
    std::thread reader([&] {
        int last = -1;
        for (int n = 0; !done.load();) {
            const int b = blocks.load();
            if (b == last || b % 4 != 0) {
                std::this_thread::yield();
                continue;
            }
            last = b;
            std::vector<unsigned char> frame = Peer_frame(n++);
            EC_Reception(static_cast<Instance*>(p.get()), 3, frame.data(), frame.size());
        }
    });

    // The message thread: restores, the widgets and the manager's ticks.
    const int rounds = 160;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int r = 0;
    for (; (r < rounds || blocks.load() < 4 * rounds) && std::chrono::steady_clock::now() < give_up; ++r) {
        if (r % 4 == 0)
            Restore_xml(*p, Switches_project(r, instrument));
        for (size_t k = static_cast<size_t>(r) % 5; k < std::size(switches); k += 5)
            Set_by_widget(*com, switches[k].name, Switch_value(k, r + 1));
        com->timerCallback(0);
        if (r % 8 == 0)
            Pump();
    }
    done.store(true);
    audio.join();
    reader.join();
    EXPECT_GE(blocks.load(), 4 * rounds) << "the blocks did not play beside the restores";
    EXPECT_GE(r, rounds);

    editor.reset();
    Pump();
    p.reset();

    // The block reads the switches restored last, before any tick copies
    // them: pass-through hands the note back as it came, and without it the
    // note leaves re-tuned. On an instance of its own: the notes played above
    // may have carried the lattice's reference so far that a key 60 has no
    // key out left.
    p = make();
    const Messages note = Parse("95 3C 40");
    Restore_xml(*p, "<Params Tuning_opt_trivial_midi_transmit=\"1\"/>");
    EXPECT_EQ(Hex(Play(*p, note)), Hex(note));
    Restore_xml(*p, "<Params Tuning_opt_trivial_midi_transmit=\"0\"/>");
    const Messages out = Play(*p, note);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                            [](const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] == 0x40; }))
        << Hex(out);
    EXPECT_NE(Hex(out), Hex(note));
    p.reset();
}

INSTANTIATE_TEST_SUITE_P(Bundles, SwitchThreads, ::testing::Values(Bundle::effect, Bundle::instrument),
                         [](const ::testing::TestParamInfo<Bundle>& i) {
                             return i.param == Bundle::effect ? "DuriVU" : "Synth";
                         });

} // namespace
