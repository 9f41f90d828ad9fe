// A chord that sounds while any one setting changes under it (a recalled
// project that differs in one row of the saved state, a host parameter, the
// host's bypass) still ends when its keys are released: every note-on the
// instance sent gets its note-off, its notes leave the lattice, and the
// instrument falls silent. The rows come from the state's own table, so that
// a new row is played here as soon as it exists. Every reset and panic ends
// the chord while its keys are still held.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "instrument.h"
#include "common/sound_set_home.h"
#include "hub/manager.h"
#include "hub/parameters.h"
#include "hub/state_rows.h"
#include "processor_fixture.h"
#include "tuning/quorvel.h"
#include "utils/audmod.h"

namespace juce {
// JUCE's own dispatch of one message on Linux (the modal loops are off).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace note_endings {

using Synth_bundle = Instrument;

// Longer blocks than the other tests': the instrument's release is waited
// for in blocks, and the treatment does not depend on their length.
constexpr int block = 256;
// The manager's timer ticks every 100 ms: about this many blocks.
constexpr int blocks_per_tick = 19;
// A block quieter than this is silence (-80 dB).
constexpr double silence = 1e-4;
// A voice left sounding is louder than this (-40 dB): a reverb's tail that
// has not quite died away when the change is undone is not.
constexpr double stuck = 1e-2;
// Ticks the release may take: the synthesizer's release and its reverb's
// tail, at most.
constexpr int settle_ticks = 100;

const Bytes chord_keys { 60, 64, 67, 72 };

// What the change is: a row of the state, a host parameter, the host's bypass.
struct Change {
    std::string name;
    int row = -1;
    int parameter = -1;
    bool bypass = false;
};

// Rows that switch the hold on: releasing a key does not end its note, "Reset
// notes" does.
const std::set<std::string> holding { "Tuning_hold" };

// Texts of no use to anyone: a file that is not there, a server that cannot
// be reached (the connection opens only with an editor anyway).
std::string Other_text(const State_row& row)
{
    if (std::string(row.name) == "Tuning_name_server_IP")
        return "192.0.2.1";
    return "/nonexistent/note_endings/file";
}

// A value of `row` other than `v`: the next item of a list, the other end of
// a range. Empty when the row can hold no other.
std::string Other_number(const State_row& row, double v, Parameters& parameters)
{
    double w = v;
    if (row.count != nullptr) {
        const int n = row.count(parameters);
        w = v + 1 < n ? v + 1 : 0;
    } else if (row.choice) {
        w = v + 1 <= row.hi ? v + 1 : row.lo;
    } else {
        w = v != row.hi ? row.hi : row.lo;
    }
    if (w == v)
        return {};
    std::ostringstream os;
    os.precision(17);
    os << w;
    return os.str();
}

class Session
{
public:
    explicit Session(bool instrument_)
        : instrument(instrument_), p(instrument_ ? std::unique_ptr<Processor>(std::make_unique<Synth_bundle>())
                                                 : std::make_unique<Processor>())
    {
        // Ticks are run by hand, between blocks.
        p->Stop_manager_timer();
        p->setRateAndBufferSizeDetails(test_rate, block);
        p->prepareToPlay(test_rate, block);
        audio.setSize(2, block);
    }
    ~Session() { Drain(); }

    // Whatever the message thread has been asked to do (host changes, posted
    // restores), done now.
    static void Drain()
    {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i) {
        }
    }

    void Tick()
    {
        p->manager->Loop_manager();
        Drain();
    }

    // One block, `in` at its start; what leaves is followed note by note.
    void Block(const Messages& in = {})
    {
        juce::MidiBuffer midi;
        for (const Bytes& m : in)
            midi.addEvent(m.data(), static_cast<int>(m.size()), 0);
        audio.clear();
        if (bypassed)
            p->processBlockBypassed(audio, midi);
        else
            p->processBlock(audio, midi);
        for (const auto meta : midi) {
            ++sent;
            Follow(meta.data, meta.numBytes);
        }
        double peak = 0.0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            peak = std::max(peak, static_cast<double>(audio.getMagnitude(c, 0, audio.getNumSamples())));
        step_peak = std::max(step_peak, peak);
        loudest = std::max(loudest, peak);
    }

    // A tick, then a tick's worth of blocks with `in` in the first one.
    void Step(const Messages& in = {})
    {
        step_peak = 0.0;
        Tick();
        Block(in);
        for (int b = 1; b < blocks_per_tick; ++b)
            Block();
    }

    // The breath, moving.
    Messages Breath()
    {
        breath = 40 + (breath + 23) % 80;
        return { { 0xB0, 2, static_cast<unsigned char>(breath) } };
    }

    static Messages Keys(int status, int velocity)
    {
        Messages ms;
        for (unsigned char k : chord_keys)
            ms.push_back({ static_cast<unsigned char>(status), k, static_cast<unsigned char>(velocity) });
        return ms;
    }

    // Steps until a whole step sends nothing and, on the instrument, ends in
    // silence; false if that never comes.
    bool Settle()
    {
        for (int i = 0; i < settle_ticks; ++i) {
            const size_t before = sent;
            Step();
            if (i >= 2 && sent == before && (!instrument || step_peak < silence))
                return true;
        }
        return false;
    }

    // The notes the instance sent that no note-off ended, "channel:key" (the
    // channel counted from 1).
    std::vector<std::string> Open_notes() const
    {
        std::vector<std::string> open;
        for (const auto& [note, n] : sounding)
            for (int i = 0; i < n; ++i)
                open.push_back(std::to_string(note.first + 1) + ":" + std::to_string(note.second));
        return open;
    }

    // The instance's notes in the shared lattice, "channel:key" of their
    // source (the channel counted from 1).
    std::vector<std::string> Lattice_notes() const
    {
        std::vector<std::string> notes;
        std::lock_guard<std::mutex> q(mtx_quorvel);
        if (quorvel1 == nullptr)
            return notes;
        for (size_t i = 0; i < quorvel1->L_notes.size(); ++i)
            if (p->Is_own(quorvel1->Owner_of(i)))
                notes.push_back(std::to_string(quorvel1->L_notes[i].ch_in + 1) + ":"
                                + std::to_string(quorvel1->L_notes[i].key_in));
        return notes;
    }

    juce::MemoryBlock Save()
    {
        juce::MemoryBlock b;
        p->getStateInformation(b);
        return b;
    }

    const bool instrument;
    std::unique_ptr<Processor> p;
    bool bypassed = false;
    // The loudest block of the last step, and since the caller last cleared it.
    double step_peak = 0.0;
    double loudest = 0.0;
    size_t sent = 0;

private:
    void Follow(const unsigned char* d, int n)
    {
        if (n != 3 || (d[0] & 0xE0) != 0x80)
            return;
        const std::pair<int, int> note { d[0] & 0x0F, d[1] };
        if ((d[0] & 0xF0) == 0x90 && d[2] > 0) {
            ++sounding[note];
            return;
        }
        const auto it = sounding.find(note);
        if (it != sounding.end() && --it->second == 0)
            sounding.erase(it);
    }

    juce::AudioBuffer<float> audio;
    std::map<std::pair<int, int>, int> sounding;
    int breath = 0;
};

std::string Joined(const std::vector<std::string>& v, const char* between = " ")
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : between) + x;
    return s;
}

// Sets the change in `s`, and in `undo` what sets it back; empty, or why it
// could not be made.
std::string Make_change(Session& s, const Change& c, std::function<void()>& undo)
{
    if (c.bypass) {
        s.bypassed = true;
        undo = [&s] { s.bypassed = false; };
        return {};
    }
    if (c.parameter >= 0) {
        juce::AudioProcessorParameter* param = s.p->getParameters()[c.parameter];
        const float v = param->getValue();
        float w = v >= 0.5f ? 0.0f : 1.0f;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param)) {
            const int n = choice->choices.size();
            w = choice->convertTo0to1(static_cast<float>((choice->getIndex() + 1) % std::max(n, 1)));
        }
        if (w == v)
            return "the parameter holds no other value";
        auto set = [param](float x) {
            param->beginChangeGesture();
            param->setValueNotifyingHost(x);
            param->endChangeGesture();
            Session::Drain();
        };
        set(w);
        undo = [set, v] { set(v); };
        return {};
    }
    const State_row& row = State_rows()[static_cast<size_t>(c.row)];
    const juce::MemoryBlock saved = s.Save();
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    if (xml == nullptr || !xml->hasAttribute(row.name))
        return "the saved state holds no such attribute";
    const juce::String now = xml->getStringAttribute(row.name);
    std::string other;
    if (row.type == State_type::s)
        other = Other_text(row);
    else
        other = Other_number(row, now.getDoubleValue(), *s.p->parameters);
    if (other.empty() || juce::String(other) == now)
        return "the row holds no other value";
    xml->setAttribute(row.name, juce::String(other));
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    auto recall = [&s](const juce::MemoryBlock& state) {
        s.p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        Session::Drain();
    };
    recall(changed);
    undo = [recall, saved] { recall(saved); };
    return {};
}

// What is left of the chord after the release: nothing, or what.
std::vector<std::string> Leftovers(Session& s, const std::string& when)
{
    std::vector<std::string> faults;
    if (!s.Open_notes().empty())
        faults.push_back(when + ", note-on without note-off: " + Joined(s.Open_notes()));
    if (!s.Lattice_notes().empty())
        faults.push_back(when + ", in the lattice: " + Joined(s.Lattice_notes()));
    return faults;
}

// The chord struck and its breath flowing; empty, or why it was not heard
// before what comes next.
std::string Play_chord(Session& s, const std::string& next)
{
    s.Step(Session::Keys(0x90, 100));
    for (int i = 0; i < 3; ++i)
        s.Step(s.Breath());
    if (s.Open_notes().size() != chord_keys.size())
        return "the chord did not sound before " + next + " (" + Joined(s.Open_notes()) + ")";
    if (s.instrument && s.loudest < silence)
        return "the chord was not heard before " + next;
    return {};
}

// Plays the chord through the change and releases it, then sets the change
// back (a stuck voice of the synthesizer, silenced while the change holds,
// sounds again then); what went wrong, or nothing.
std::string Play_through(bool instrument, const Change& c)
{
    Session s(instrument);
    if (const std::string why = Play_chord(s, "the change"); !why.empty())
        return why;
    std::function<void()> undo;
    if (const std::string why = Make_change(s, c, undo); !why.empty())
        return why;
    for (int i = 0; i < 3; ++i)
        s.Step(s.Breath());
    s.Step(Session::Keys(0x80, 0));
    std::vector<std::string> faults;
    bool quiet = s.Settle();
    if (holding.count(c.name) != 0) {
        // Held: the chord sounds on until "Reset notes".
        if (s.Lattice_notes().size() != chord_keys.size())
            faults.push_back("held, the lattice holds " + std::to_string(s.Lattice_notes().size())
                             + " notes instead of the chord's");
        s.p->manager->Reset_notes();
        quiet = s.Settle();
    }
    if (!quiet)
        faults.push_back("never fell quiet");
    for (std::string& f : Leftovers(s, "released"))
        faults.push_back(std::move(f));
    undo();
    s.loudest = 0.0;
    quiet = s.Settle();
    if (instrument && s.loudest >= stuck)
        faults.push_back("the synthesizer sounds again once the change is undone (peak "
                         + std::to_string(s.loudest) + ")");
    else if (!quiet)
        faults.push_back("never fell quiet once the change is undone");
    if (faults.empty())
        faults = Leftovers(s, "undone");
    return Joined(faults, "; ");
}

// A recall of the session's project with these attributes set; empty, or
// why it could not be made.
std::string Recall_with(Session& s, const std::vector<std::pair<std::string, std::string>>& set)
{
    const juce::MemoryBlock saved = s.Save();
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    if (xml == nullptr)
        return "the instance saved no state";
    for (const auto& [name, value] : set) {
        if (!xml->hasAttribute(name))
            return "the saved state holds no " + name;
        xml->setAttribute(juce::Identifier(name), juce::String(value));
    }
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    s.p->setStateInformation(changed.getData(), static_cast<int>(changed.getSize()));
    Session::Drain();
    s.Tick();
    return {};
}

// The last resorts: what a musician presses, or a host sends, when something
// sounds that should not.
struct Stop {
    std::string name;
    std::function<void(Session&)> act;
    // All sound off: the instrument is silent in the very block it arrives.
    bool at_once = false;
};

// A host's panic as hosts send it on stop or from a panic button: on every
// channel, with the sustain pedal up and the controllers reset.
Messages Panic_on_all_channels(unsigned char controller)
{
    Messages ms;
    for (unsigned char c = 0; c < 16; ++c) {
        ms.push_back({ static_cast<unsigned char>(0xB0 + c), controller, 0 });
        ms.push_back({ static_cast<unsigned char>(0xB0 + c), 64, 0 });
        ms.push_back({ static_cast<unsigned char>(0xB0 + c), 121, 0 });
    }
    return ms;
}

std::vector<Stop> All_stops()
{
    auto pad = [](unsigned char key) { return [key](Session& s) { s.Step({ { 0x99, key, 100 } }); }; };
    auto sent = [](Messages ms) { return [ms](Session& s) { s.Step(ms); }; };
    return {
        { "Reset notes from the editor", [](Session& s) { s.p->manager->Reset_notes(); } },
        { "Reset all notes from the editor", [](Session& s) { s.p->manager->Reset_all_notes(); } },
        { "Reset notes from its pad", pad(51) },
        { "Reset all notes from its pad", pad(49) },
        { "all notes off on the input channel", sent({ { 0xB0, 123, 0 } }) },
        { "all notes off on all 16 channels", sent(Panic_on_all_channels(123)) },
        { "all sound off on the input channel", sent({ { 0xB0, 120, 0 } }), true },
        { "all sound off on all 16 channels", sent(Panic_on_all_channels(120)), true },
    };
}

// The chord and its breath play with the pre-filter and the hold as given;
// the stop acts while its keys are still down; then they are released.
// What went wrong, or nothing.
std::string Stop_while_held(bool instrument, const Stop& stop, int pre_filter, int hold)
{
    Session s(instrument);
    if (const std::string why = Recall_with(s, { { "Tuning_opt_pre_filter", std::to_string(pre_filter) },
                                                 { "Tuning_hold", std::to_string(hold) },
                                                 { "Tuning_opt_scan_midicontrol", "1" } });
        !why.empty())
        return why;
    if (const std::string why = Play_chord(s, "the stop"); !why.empty())
        return why;
    stop.act(s);
    std::vector<std::string> faults;
    if (instrument && stop.at_once && s.step_peak >= silence)
        faults.push_back("heard after all sound off (peak " + std::to_string(s.step_peak) + ")");
    if (!s.Settle())
        faults.push_back("never fell quiet with the keys held");
    for (std::string& f : Leftovers(s, "stopped"))
        faults.push_back(std::move(f));
    s.loudest = 0.0;
    s.Step(Session::Keys(0x80, 0));
    if (!s.Settle())
        faults.push_back("never fell quiet once the keys were released");
    if (instrument && s.loudest >= silence)
        faults.push_back("sounds again as the keys are released (peak " + std::to_string(s.loudest) + ")");
    if (faults.empty())
        faults = Leftovers(s, "released");
    return Joined(faults, "; ");
}

std::vector<Change> All_changes()
{
    std::vector<Change> changes;
    const auto& rows = State_rows();
    for (size_t i = 0; i < rows.size(); ++i)
        changes.push_back({ rows[i].name, static_cast<int>(i) });
    Processor p;
    p.Stop_manager_timer();
    const auto& params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        changes.push_back({ "host parameter " + params[i]->getName(100).toStdString(), -1, i });
    changes.push_back({ "host's Bypass", -1, -1, true });
    return changes;
}

class Note_endings : public Processor_test, public ::testing::WithParamInterface<bool>
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<Sound_set_home>("plugin_note_endings_data");
        appdata_setbase(nullptr);  // the library looks again where the data home points
    }
    static void TearDownTestSuite() { home.reset(); }
    static inline std::unique_ptr<Sound_set_home> home;
};

} // namespace note_endings

using NoteEndings = note_endings::Note_endings;

TEST_P(NoteEndings, EveryStateRowAndHostParameterChangedWhileAChordPlays)
{
    ASSERT_TRUE(home->installed);
    const bool instrument = GetParam();
    const std::vector<note_endings::Change> changes = note_endings::All_changes();
    ASSERT_EQ(changes.size(), State_rows().size() + Parameters::n_host + 1);
    std::vector<std::pair<std::string, std::string>> faults;
    {
        // The engines' traces of all these notes say nothing here.
        Capture quiet;
        for (const note_endings::Change& c : changes)
            if (std::string fault = note_endings::Play_through(instrument, c); !fault.empty())
                faults.emplace_back(c.name, std::move(fault));
    }
    std::vector<std::string> leaving;
    for (const auto& [name, fault] : faults) {
        ADD_FAILURE() << name << ": " << fault;
        leaving.push_back(name);
    }
    EXPECT_TRUE(leaving.empty()) << (instrument ? "instrument" : "effect") << ": " << leaving.size()
                                 << " changes leave notes: " << note_endings::Joined(leaving);
}

// Every stop, with the pre-filter and the hold each on and off: once it has
// acted, every note-on the instance sent has its note-off on the same channel
// and key, none of its notes is left in the lattice, and the instrument is
// silent; releasing the keys then sounds nothing.
TEST_P(NoteEndings, EveryResetAndPanicEndsTheChordWhileItsKeysAreHeld)
{
    ASSERT_TRUE(home->installed);
    const bool instrument = GetParam();
    std::vector<std::string> failing;
    for (const note_endings::Stop& stop : note_endings::All_stops())
        for (const int pre_filter : { 1, 0 })
            for (const int hold : { 0, 1 }) {
                const std::string name = stop.name + (pre_filter == 1 ? ", pre-filter on" : ", pre-filter off")
                                       + (hold == 1 ? ", hold on" : ", hold off");
                std::string fault;
                {
                    Capture quiet;
                    fault = note_endings::Stop_while_held(instrument, stop, pre_filter, hold);
                }
                if (!fault.empty()) {
                    ADD_FAILURE() << name << ": " << fault;
                    failing.push_back(name);
                }
            }
    EXPECT_TRUE(failing.empty()) << (instrument ? "instrument" : "effect") << ": " << failing.size()
                                 << " stops leave notes: " << note_endings::Joined(failing, "; ");
}

INSTANTIATE_TEST_SUITE_P(Bundles, NoteEndings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Instrument" : "Effect";
                         });
