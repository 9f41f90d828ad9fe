// The host's view of an instance: its saved state and its six parameters.
#include "hub/parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>

#include "hub/com.h"
#include "hub/manager.h"
#include "hub/message_thread.h"
#include "hub/state_rows.h"
#include "pitch/pitch.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "plots/windows.h"
#include "instance/instance.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/print.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "tuning/xml_nesting.h"

namespace {

// How long a host's thread waits at most for the message thread: a stuck
// message thread delays the host, never hangs it.
constexpr int host_wait_ms = 2000;

// Set while a restore sets the six parameters on this thread: their echo
// through the processor's listener is the restore itself, stored apart.
thread_local bool setting_restored_parameters = false;

// A state larger than this is not ours: the whole table takes a few kilobytes
// with every path at its longest.
constexpr int max_state_bytes = 1 << 20;

// The state is one element with attributes; deeper than this it is not ours.
constexpr int max_state_nesting = 16;

// The number an attribute's text holds, or nothing when it holds none: a
// restored number comes from text that anyone may have written.
std::optional<double> Number(const juce::String& text)
{
    const std::string s = text.trim().toStdString();
    if (s.empty() || s.size() > 64)
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The refresh of an attribute's widget: the binding of the same name, or for
// the maximum of a pair, the binding of its minimum.
void Refresh(Com& com, const char* name)
{
    if (Com::find_binding(name) != nullptr) {
        com.slot(name).refresh();
        return;
    }
    std::string s = name;
    if (s.size() > 4 && s.compare(s.size() - 4, 4, "_max") == 0) {
        s.replace(s.size() - 4, 4, "_min");
        if (Com::find_binding(s) != nullptr)
            com.slot(s).refresh();
    }
}

// Sets a host parameter to `v` in its own units (a choice's index, 0 or 1,
// the integer), telling the host, where it can hold `v`; false where not.
bool Set_in_own_units(juce::RangedAudioParameter& param, int v)
{
    const auto range = param.getNormalisableRange();
    if (v < range.start || v > range.end)
        return false;
    const float normal = param.convertTo0to1(static_cast<float>(v));
    if (param.getValue() != normal)
        param.setValueNotifyingHost(normal);
    return true;
}

} // namespace

Parameters::Parameters(Tuning* t, Quorvel* q, Manager* m, Pitch* p, Tunplot* tp, Netplot* np, Markov* mk,
                       Musician* mu, EdSyn* es, Midi* mi)
    : p_tuning(t), p_quorvel(q), p_manager(m), p_pitch(p), p_tunplot(tp), p_netplot(np), p_markov(mk),
      p_musician(mu), p_edsyn(es), p_midi(mi), guard(std::make_shared<Guard>())
{
    guard->owner = this;
}

Parameters::~Parameters()
{
    cancelPendingUpdate();
    std::lock_guard<std::mutex> lock(guard->mtx);
    guard->owner = nullptr;
}

//------------------------------------------------------------------------------
// Host parameters

void Parameters::Add_Automation_Parameters(Instance& instance, juce::AudioProcessor& processor,
                                           juce::AudioProcessorParameter::Listener& listener)
{
    static std::once_flag once;
    std::call_once(once, [] {
        manager_links.scan_midi_control = [](Manager& m) {
            if (m.p_processor != nullptr && m.p_processor->parameters != nullptr)
                m.p_processor->parameters->Scan_Midi_Control_GUI();
        };
        Instance::scan_midi_control = [](Instance& p, const juce::MidiMessage& msg, Moment at) {
            return p.parameters != nullptr ? p.parameters->Scan_Midi_Control_Process(msg, at) : int { Remote_ignored };
        };
        manager_links.host_changes = [](Manager& m) {
            if (m.p_processor != nullptr && m.p_processor->parameters != nullptr)
                m.p_processor->parameters->Apply_host_changes();
        };
        Com::push_to_host = [](Instance& p, std::string_view name, int value) {
            if (p.parameters != nullptr)
                p.parameters->Push_from_editor(name, value);
        };
        Com::bound_number = [](std::string_view name, double v) {
            const State_row* r = Find_state_row(name);
            return r != nullptr ? Bounded(*r, v) : v;
        };
        Com::bound_text = [](std::string_view name, std::string text) {
            const State_row* r = Find_state_row(name);
            return r != nullptr ? Bounded(*r, std::move(text)) : text;
        };
    });
    processor_of_updates = &instance;
    juce::StringArray temperaments;
    for (const auto& n : p_tuning->L_temperament_names)
        temperaments.add(n);
    if (temperaments.isEmpty())
        temperaments.add("--");
    Tuning_temperament = new juce::AudioParameterChoice({ "Tuning_temperament", 0 }, "Tuning_temperament",
                                                        temperaments, 0);
    Tuning_leader = new juce::AudioParameterBool({ "Tuning_leader", 1 }, "Tuning_leader", true);
    Tuning_i_dim = new juce::AudioParameterChoice(
        { "Tuning_i_dim", 2 }, "Tuning_i_dim",
        { "Total quorvel", "235", "2357", "2357,11", "2357,11,13", "2357,11,13,17" }, 4);
    Tuning_N_keys = new juce::AudioParameterChoice(
        { "Tuning_N_keys", 3 }, "Tuning_N_keys",
        { "12 keys/oct.", "6 keys/oct.", "4 keys/oct.", "3,6,12,keys/oct.", "4,7,12,keys/oct." }, 0);
    EdSyn_choix_PC = new juce::AudioParameterInt({ "EdSyn_choix_PC", 4 }, "EdSyn_choix_PC", EdSyn::host_PC_min,
                                                 EdSyn::host_PC_max, EdSyn::host_PC_default);
    Midi_choix_PC = new juce::AudioParameterInt({ "Midi_choix_PC", 5 }, "Midi_choix_PC", Midi::host_PC_min,
                                                Midi::host_PC_max, 1);
    for (int i = 0; i < n_host; ++i) {
        processor.addParameter(host(i));
        host(i)->addListener(&listener);
        agreed[static_cast<std::size_t>(i)] = Member(i);
    }
}

juce::RangedAudioParameter* Parameters::host(int index) const
{
    switch (index) {
        case 0: return Tuning_temperament;
        case 1: return Tuning_leader;
        case 2: return Tuning_i_dim;
        case 3: return Tuning_N_keys;
        case 4: return EdSyn_choix_PC;
        case 5: return Midi_choix_PC;
        default: return nullptr;
    }
}

int Parameters::Host_index(std::string_view name) const
{
    int k = 0;
    while (k < n_host && (host(k) == nullptr || host(k)->paramID.toStdString() != name))
        ++k;
    return k;
}

juce::RangedAudioParameter* Parameters::host(std::string_view name) const
{
    return host(Host_index(name));
}

// Any thread, the audio thread too, and never waiting for another: the
// audio side takes what it plays now (under its engine mutex, which the audio
// thread holds only for a note), the editor side through one posted update
// that reads the flags, so that no change is lost and nothing is allocated.
void Parameters::Transmit_Automation_Parameters(int index)
{
    if (index < 0 || index >= n_host || setting_restored_parameters)
        return;
    host_changes[static_cast<std::size_t>(index)].fetch_add(1);
    Forward_to_audio_side(index);
    triggerAsyncUpdate();
}

Parameters::Host_counts Parameters::Host_changes_so_far() const
{
    Host_counts made {};
    for (std::size_t i = 0; i < made.size(); ++i)
        made[i] = host_changes[i].load();
    return made;
}

void Parameters::Host_changes_replaced(const Host_counts& made)
{
    for (std::size_t i = 0; i < made.size(); ++i)
        if (host_applied[i].load() < made[i])
            host_applied[i].store(made[i]);
}

void Parameters::Host_rows_from_parameters(State& state, const std::array<bool, n_host>& waits) const
{
    const auto& rows = State_rows();
    for (int k = 0; k < n_host; ++k) {
        juce::RangedAudioParameter* param = host(k);
        if (!waits[static_cast<std::size_t>(k)] || param == nullptr)
            continue;
        int v = 0;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
            v = choice->getIndex();
        else if (auto* flag = dynamic_cast<juce::AudioParameterBool*>(param))
            v = flag->get() ? 1 : 0;
        else if (auto* number = dynamic_cast<juce::AudioParameterInt*>(param))
            v = number->get();
        else
            continue;
        const std::string name = param->paramID.toStdString();
        for (std::size_t i = 0; i < rows.size() && i < state.size(); ++i)
            if (name == rows[i].name && std::holds_alternative<int>(state[i])) {
                state[i] = v;
                break;
            }
    }
}

// Each parameter is read where its value is handed over (under the engine's
// mutex, or again after the request): two threads forwarding at once, the
// host's audio thread and the message thread, cannot leave the older value
// last on the audio side.
void Parameters::Forward_to_audio_side(int index)
{
    Instance* p = processor_of_updates;
    if (p == nullptr || p->tuning1 == nullptr)
        return;
    Tuning& ta = *p->tuning1;
    auto set = [p](int& member, auto read) {
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        member = read();
    };
    switch (index) {
        case 0: set(ta.temperament, [this] { return Tuning_temperament->getIndex(); }); break;
        case 1: set(ta.leader, [this] { return Tuning_leader->get() ? 1 : 0; }); break;
        // Built off this thread; the blocks play the table in place meanwhile.
        // A request never waits, so a newer dimension set meanwhile is asked
        // for after this one rather than before it.
        case 2:
            for (int dim = Tuning_i_dim->getIndex(), asked = -1; dim != asked; dim = Tuning_i_dim->getIndex()) {
                ta.Request_rational_table(dim);
                asked = dim;
            }
            break;
        case 3: set(ta.N_keys, [this] { return Tuning_N_keys->getIndex(); }); break;
        // The sound selections live on the message thread: the update sends them.
        default: break;
    }
}

// The update posted before the marker has run once the marker has: one queue,
// in order. Only on the thread that made the instance (a host's own), and not
// on the message thread itself.
void Parameters::Wait_for_message_thread_if_host() const
{
    if (std::this_thread::get_id() != maker_thread || On_message_thread())
        return;
    auto done = std::make_shared<juce::WaitableEvent>();
    if (juce::MessageManager::callAsync([done] { done->signal(); }))
        done->wait(host_wait_ms);
}

void Parameters::handleAsyncUpdate() { Apply_host_changes(); }

// Counted before applying: a change made meanwhile still waits, and the
// parameter read now is at least as new as the changes counted.
void Parameters::Apply_host_changes()
{
    for (std::size_t i = 0; i < host_changes.size(); ++i) {
        const std::uint64_t made = host_changes[i].load();
        if (made != host_applied[i].load()) {
            Apply_host_change(static_cast<int>(i));
            host_applied[i].store(made);
        }
    }
    Copy_to_audio_side();
}

// The manager's copy now rather than at its next tick, so that the next block
// already plays what the host set.
void Parameters::Copy_to_audio_side()
{
    if (p_manager != nullptr && p_manager->p_processor != nullptr && p_manager->changed.exchange(0) >= 1)
        p_manager->Data_manager_to_processor();
}

// Reads the parameter as it is now (a later change may have replaced the one
// that raised the flag); the echo of the editor's own push finds the member
// equal and applies nothing.
void Parameters::Apply_host_change(int index)
{
    Com* com = processor_of_updates != nullptr ? processor_of_updates->p_com : nullptr;
    // Plain function pointers: GCC's undefined-behaviour checker misreads
    // calls through pointers to member functions.
    using Apply = void (*)(Tuning&);
    auto set = [&](int& member, int v, Apply apply, const char* binding) {
        agreed[static_cast<std::size_t>(index)] = v;
        if (member == v)
            return;
        member = v;
        apply(*p_tuning);
        if (com != nullptr)
            com->slot(binding).refresh();
    };
    switch (index) {
        case 0: set(p_tuning->temperament, Tuning_temperament->getIndex(), [](Tuning& t) { t.af_temperament(); }, "Tuning_temperament"); break;
        case 1: set(p_tuning->leader, Tuning_leader->get() ? 1 : 0, [](Tuning& t) { t.af_leader(); }, "Tuning_leader"); break;
        case 2: set(p_tuning->i_dim, Tuning_i_dim->getIndex(), [](Tuning& t) { t.af_i_dim(); }, "Tuning_i_dim"); break;
        case 3: set(p_tuning->N_keys, Tuning_N_keys->getIndex(), [](Tuning& t) { t.af_N_keys(); }, "Tuning_N_keys"); break;
        case 4:
            if (p_edsyn != nullptr) {
                agreed[4] = EdSyn_choix_PC->get();
                p_edsyn->Set_PC_from_host(agreed[4]);
            }
            break;
        case 5:
            if (p_midi != nullptr) {
                agreed[5] = Midi_choix_PC->get();
                p_midi->Set_PC_from_host(agreed[5]);
            }
            break;
        default: break;
    }
}

int Parameters::Member(int index) const
{
    switch (index) {
        case 0: return p_tuning != nullptr ? p_tuning->temperament : 0;
        case 1: return p_tuning != nullptr ? p_tuning->leader : 0;
        case 2: return p_tuning != nullptr ? p_tuning->i_dim : 0;
        case 3: return p_tuning != nullptr ? p_tuning->N_keys : 0;
        case 4: return p_edsyn != nullptr ? p_edsyn->choix_PC : 0;
        case 5: return p_midi != nullptr ? p_midi->choix_PC : 0;
        default: return 0;
    }
}

// The editor's own changes go to the host, and only those: the read of a
// widget that a host change refreshed finds the value it agreed on, while the
// parameter may already hold the host's next one, which must not be undone.
void Parameters::Push_from_editor(std::string_view name, int value)
{
    const int k = Host_index(name);
    if (k == n_host || agreed[static_cast<std::size_t>(k)] == value)
        return;
    // A value the parameter cannot hold is not pushed: the parameter would
    // clamp it and its echo would change the engine to the clamped value.
    if (Set_in_own_units(*host(k), value))
        agreed[static_cast<std::size_t>(k)] = value;
}

//------------------------------------------------------------------------------
// Saved state

std::vector<std::string> Parameters::Attribute_names()
{
    std::vector<std::string> names;
    for (const State_row& r : State_rows())
        names.emplace_back(r.name);
    return names;
}

Parameters::State Parameters::Gather()
{
    State s;
    const auto& rows = State_rows();
    s.reserve(rows.size());
    State kept;
    {
        std::lock_guard<std::mutex> lock(mtx_pending);
        kept = measured_kept;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const State_row& r = rows[i];
        if (r.measured) {
            if (i < kept.size())
                s.push_back(kept[i]);
            else if (r.type == State_type::d || r.type == State_type::ad)
                s.emplace_back(r.def);
            else
                s.emplace_back(static_cast<int>(r.def));
            continue;
        }
        void* f = r.field(*this);
        switch (r.type) {
            case State_type::i: s.emplace_back(f != nullptr ? *static_cast<int*>(f) : static_cast<int>(r.def)); break;
            case State_type::u32:
                s.emplace_back(f != nullptr ? static_cast<int>(*static_cast<std::uint32_t*>(f)) : static_cast<int>(r.def));
                break;
            case State_type::d: s.emplace_back(f != nullptr ? *static_cast<double*>(f) : r.def); break;
            case State_type::ai:
                s.emplace_back(f != nullptr ? static_cast<std::atomic<int>*>(f)->load() : static_cast<int>(r.def));
                break;
            case State_type::ad: s.emplace_back(f != nullptr ? static_cast<std::atomic<double>*>(f)->load() : r.def); break;
            case State_type::s: s.emplace_back(f != nullptr ? *static_cast<std::string*>(f) : Default_text(r)); break;
        }
    }
    return s;
}

std::unique_ptr<juce::XmlElement> Parameters::To_xml(const State& state)
{
    auto xml = std::make_unique<juce::XmlElement>("Params");
    const auto& rows = State_rows();
    for (std::size_t i = 0; i < rows.size() && i < state.size(); ++i) {
        const juce::Identifier name(rows[i].name);
        if (auto* v = std::get_if<int>(&state[i]))
            xml->setAttribute(name, *v);
        else if (auto* d = std::get_if<double>(&state[i]))
            xml->setAttribute(name, *d);
        else
            xml->setAttribute(name, juce::String::fromUTF8(std::get<std::string>(state[i]).c_str()));
    }
    return xml;
}

std::optional<Parameters::State> Parameters::From_xml(const juce::XmlElement* xml, std::string& error) const
{
    if (xml == nullptr) {
        error = "the state holds no element";
        return std::nullopt;
    }
    if (!xml->hasTagName("Params")) {
        error = "the state's element is \"" + xml->getTagName().toStdString() + "\", not \"Params\"";
        return std::nullopt;
    }
    auto& self = const_cast<Parameters&>(*this);
    State s;
    const auto& rows = State_rows();
    s.reserve(rows.size());
    for (const State_row& r : rows) {
        const juce::String* text = nullptr;
        juce::String held;
        if (xml->hasAttribute(r.name)) {
            held = xml->getStringAttribute(r.name);
            text = &held;
        }
        if (r.type == State_type::s) {
            s.emplace_back(Bounded(r, text != nullptr ? text->toStdString() : Default_text(r)));
            continue;
        }
        double v = r.def;
        if (text != nullptr)
            if (auto n = Number(*text))
                v = *n;
        if (r.count != nullptr) {
            const int n = r.count(self);
            if (!(v >= 0 && v < n))
                v = r.def;
        } else {
            v = Bounded(r, v);
        }
        if (r.type == State_type::d || r.type == State_type::ad)
            s.emplace_back(v);
        else
            s.emplace_back(static_cast<int>(static_cast<std::int64_t>(v)));
    }
    return s;
}

void Parameters::Store(Instance* processor, const State& state)
{
    const auto& rows = State_rows();
    Com* com = processor != nullptr ? processor->p_com : nullptr;
    for (std::size_t i = 0; i < rows.size() && i < state.size(); ++i) {
        const State_row& r = rows[i];
        void* f = r.field(*this);
        if (f == nullptr)
            continue;
        switch (r.type) {
            case State_type::i: *static_cast<int*>(f) = std::get<int>(state[i]); break;
            case State_type::u32: *static_cast<std::uint32_t*>(f) = static_cast<std::uint32_t>(std::get<int>(state[i])); break;
            case State_type::d: *static_cast<double*>(f) = std::get<double>(state[i]); break;
            case State_type::ai: static_cast<std::atomic<int>*>(f)->store(std::get<int>(state[i])); break;
            case State_type::ad: static_cast<std::atomic<double>*>(f)->store(std::get<double>(state[i])); break;
            case State_type::s: *static_cast<std::string*>(f) = std::get<std::string>(state[i]); break;
        }
        if (r.carried >= 0 && p_tuning != nullptr)
            p_tuning->Mark_changed(static_cast<Tuning::Carried>(r.carried));
        if (com != nullptr)
            Refresh(*com, r.name);
    }
    // Bounds restored one by one may cross; the engine's own checks fold them back.
    if (p_tuning != nullptr) {
        p_tuning->Temperament_restored();
        p_tuning->af_ch_out_min();
        p_tuning->af_ch_out_max();
        p_tuning->af_I_key_min();
        p_tuning->af_I_key_max();
    }
    // A plot draws from each minimum up to its maximum: crossed ones meet.
    auto order = [](int& lo, int& hi) { hi = std::max(lo, hi); };
    if (p_tunplot != nullptr) {
        order(p_tunplot->o_min, p_tunplot->o_max);
        p_tunplot->redraw = 1;
    }
    if (p_netplot != nullptr) {
        Netplot& n = *p_netplot;
        order(n.o_min, n.o_max);
        order(n.x_min, n.x_max);
        order(n.y_min, n.y_max);
        order(n.z_min, n.z_max);
        n.redraw = 2;
    }
    // The sounds as the state holds them, sent once before the next notes;
    // nothing stored changes, numbers of no table row included.
    if (p_midi != nullptr)
        p_midi->Reselect_saved_sound();
    if (p_edsyn != nullptr)
        p_edsyn->Restore_saved_sound();
    // An open editor shows the project as an editor opened on it does, and
    // its open desktop windows where the project had them.
    if (com != nullptr) {
        com->Show_instance();
        Place_open_windows(*com);
    }
    {
        std::lock_guard<std::mutex> lock(mtx_pending);
        measured_kept = state;
    }
    // The pitch detection's restored settings go with the energy threshold
    // that belongs to the restored level of silence. The audio side takes
    // them now, as it takes the tuning's below, rather than at the manager's
    // next tick: a host that plays right after the restore hears the input
    // detected from its first block.
    if (p_pitch != nullptr) {
        p_pitch->af_changes_pitch_to_process();
        Instance* instance = p_manager != nullptr ? p_manager->p_processor : nullptr;
        if (instance != nullptr && instance->pitch1 != nullptr && instance->pitch == p_pitch) {
            std::lock_guard<std::mutex> lock(instance->mtx_pitch1);
            p_pitch->Copy_settings_to(*instance->pitch1);
        }
    }
    if (p_manager != nullptr) {
        p_manager->Restored();
        // The audio side takes the restored settings now rather than at the
        // manager's next tick.
        p_manager->changed = 1;
    }
    // The host holds the restored values (or, for a number its parameter
    // cannot show, keeps its own, which the editor side then does not push).
    for (int k = 0; k < n_host; ++k)
        agreed[static_cast<std::size_t>(k)] = Member(k);
    Copy_to_audio_side();
}

void Parameters::Set_host_parameters(const State& state)
{
    const auto& rows = State_rows();
    const juce::ScopedValueSetter<bool> echo(setting_restored_parameters, true);
    for (int k = 0; k < n_host; ++k) {
        juce::RangedAudioParameter* param = host(k);
        if (param == nullptr)
            continue;
        const std::string name = param->paramID.toStdString();
        for (std::size_t i = 0; i < rows.size() && i < state.size(); ++i) {
            if (name != rows[i].name)
                continue;
            // A number the parameter cannot show (a program 128) leaves it.
            if (const int* v = std::get_if<int>(&state[i]))
                Set_in_own_units(*param, *v);
            break;
        }
    }
}

// Posted after a restore that arrived before it, which is stored by then:
// one queue, in order.
std::optional<Parameters::State> Parameters::Gather_on_message_thread()
{
    struct Answer {
        juce::WaitableEvent done;
        std::mutex mtx;
        std::optional<State> state;
    };
    auto answer = std::make_shared<Answer>();
    const bool posted = juce::MessageManager::callAsync([g = guard, answer] {
        std::optional<State> s;
        {
            std::lock_guard<std::mutex> lock(g->mtx);
            if (Parameters* self = g->owner) {
                self->Apply_host_changes();
                s = self->Gather();
            }
        }
        {
            std::lock_guard<std::mutex> lock(answer->mtx);
            answer->state = std::move(s);
        }
        answer->done.signal();
    });
    if (!posted || !answer->done.wait(host_wait_ms))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(answer->mtx);
    return std::move(answer->state);
}

// What the host shows is what the project stores: a change the message
// thread has not applied yet is saved too. Applying a change does more than
// store its number (a sound chosen by its program also takes its name and
// octaves), and the engines are the message thread's: a save elsewhere asks
// that thread for the state. Only when it does not answer in time is the
// state read here, the six numbers from the parameters while their change
// waits.
void Parameters::Save_parameters(Instance*, juce::MemoryBlock& block)
{
    std::optional<State> gathered;
    if (On_message_thread())
        Apply_host_changes();
    else
        gathered = Gather_on_message_thread();
    if (gathered) {
        juce::AudioProcessor::copyXmlToBinary(*To_xml(*gathered), block);
        return;
    }
    std::optional<State> waiting;
    Host_counts replaced {};
    {
        std::lock_guard<std::mutex> lock(mtx_pending);
        waiting = pending;
        replaced = pending_replaces;
    }
    std::array<bool, n_host> waits {};
    State state;
    if (waiting) {
        // The restore, and the changes made after it.
        state = std::move(*waiting);
        for (std::size_t i = 0; i < waits.size(); ++i)
            waits[i] = host_changes[i].load() != replaced[i];
    } else if (On_message_thread()) {
        state = Gather();
    } else {
        // Counted before gathering: a change the message thread finishes
        // meanwhile is read from its parameter, never missed.
        for (std::size_t i = 0; i < waits.size(); ++i)
            waits[i] = host_changes[i].load() != host_applied[i].load();
        state = Gather();
    }
    Host_rows_from_parameters(state, waits);
    juce::AudioProcessor::copyXmlToBinary(*To_xml(state), block);
}

bool Parameters::Load_parameters(Instance* processor, const void* data, int size)
{
    if (data == nullptr || size <= 0 || size > max_state_bytes) {
        Print_out() << "Error (in parameters): the host's state is empty or too large; nothing restored" << '\n';
        return false;
    }
    const std::string_view text = Xml_binary_text(data, size);
    if (!Xml_text_is_utf8(text)) {
        Print_out() << "Error (in parameters): the host's state is not text in UTF-8; nothing restored" << '\n';
        return false;
    }
    // Before JUCE's reader, which recurses once per level (a state nested a
    // few ten thousand deep overflows the stack of the host's thread) and
    // never returns from some texts.
    const int nesting = Xml_nesting(text, max_state_nesting);
    if (nesting == xml_unreadable) {
        Print_out() << "Error (in parameters): the host's state is XML of a kind this plug-in never writes; nothing "
                       "restored"
                    << '\n';
        return false;
    }
    if (nesting > max_state_nesting) {
        Print_out() << "Error (in parameters): the host's state nests its elements deeper than " << max_state_nesting
                    << " levels; nothing restored" << '\n';
        return false;
    }
    std::unique_ptr<juce::XmlElement> xml = juce::AudioProcessor::getXmlFromBinary(data, size);
    std::string error;
    std::optional<State> state = From_xml(xml.get(), error);
    if (!state) {
        Print_out() << "Error (in parameters): " << error << "; nothing restored" << '\n';
        return false;
    }
    // The restore replaces the host changes made so far; those made from now
    // on follow it.
    const Host_counts replaced = Host_changes_so_far();
    // A host reads the six back as soon as the restore returns.
    Set_host_parameters(*state);
    // The audio side's table of a restored dimension is in place before the
    // host plays (a restore may wait; a parameter change never does).
    const auto wait_for_table = [this] {
        if (processor_of_updates != nullptr && processor_of_updates->tuning1 != nullptr)
            processor_of_updates->tuning1->Wait_rational_table(host_wait_ms);
    };
    if (On_message_thread()) {
        {
            std::lock_guard<std::mutex> lock(mtx_pending);
            pending.reset();
        }
        Host_changes_replaced(replaced);
        Store(processor, *state);
        wait_for_table();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(mtx_pending);
        pending = std::move(state);
        pending_replaces = replaced;
    }
    juce::MessageManager::callAsync([g = guard, processor] {
        std::lock_guard<std::mutex> lock(g->mtx);
        Parameters* self = g->owner;
        if (self == nullptr)
            return;
        std::optional<State> s;
        Host_counts before {};
        {
            std::lock_guard<std::mutex> p(self->mtx_pending);
            s = std::move(self->pending);
            self->pending.reset();
            before = self->pending_replaces;
        }
        if (!s)
            return;
        self->Store(processor, *s);
        // A change made after the restore may have been applied already, by
        // an update posted before this call: the store undid it, so every change
        // since the restore waits again.
        for (std::size_t i = 0; i < before.size(); ++i)
            self->host_applied[i].store(before[i]);
        self->Apply_host_changes();
    });
    Wait_for_message_thread_if_host();
    wait_for_table();
    return true;
}

//------------------------------------------------------------------------------
// Remote-control map

namespace {

enum class Mc { pad, knob, reset_notes, reset_all_notes };
struct Mc_entry {
    unsigned status, number;
    Mc kind;
    int low, span;  // knobs
};
// Pads 39, 36, 48 and 38 appear twice: each raises two requests.
constexpr Mc_entry mc_map[] = {
    { 0x99, 44, Mc::pad, 0, 0 },  { 0xB0, 3, Mc::pad, 0, 0 },    { 0xB0, 17, Mc::knob, 0, 4 },
    { 0xB0, 15, Mc::knob, 0, 3 }, { 0xB0, 16, Mc::knob, 0, 10 }, { 0xB0, 6, Mc::knob, 36, 48 },
    { 0xB0, 8, Mc::knob, 48, 48 }, { 0xB0, 10, Mc::knob, 0, 10 }, { 0x99, 51, Mc::reset_notes, 0, 0 },
    { 0x99, 49, Mc::reset_all_notes, 0, 0 }, { 0x99, 46, Mc::pad, 0, 0 }, { 0x99, 39, Mc::pad, 0, 0 },
    { 0x99, 36, Mc::pad, 0, 0 },  { 0x99, 48, Mc::pad, 0, 0 },   { 0x99, 38, Mc::pad, 0, 0 },
    { 0x99, 45, Mc::pad, 0, 0 },  { 0x99, 40, Mc::pad, 0, 0 },   { 0x99, 43, Mc::pad, 0, 0 },
    { 0x99, 42, Mc::pad, 0, 0 },  { 0x99, 39, Mc::pad, 0, 0 },   { 0x99, 36, Mc::pad, 0, 0 },
    { 0x99, 48, Mc::pad, 0, 0 },  { 0x99, 38, Mc::pad, 0, 0 },
};
// The first eight entries have requests of their own, the two resets none;
// the pads from here on raise mc_pads in order.
constexpr std::size_t mc_first_pad = 10;
static_assert(mc_map[mc_first_pad - 2].kind == Mc::reset_notes && mc_map[mc_first_pad - 1].kind == Mc::reset_all_notes);
static_assert(std::size(mc_map) - mc_first_pad == std::tuple_size_v<decltype(Parameters::mc_pads)>);

// What the tick does for each of mc_pads: the pitch reset, or the save or
// the load of a chord memory.
struct Pad_action {
    enum Kind { reset_pitch, save, load } kind;
    int memory;
};
constexpr Pad_action pad_actions[] = {
    { Pad_action::reset_pitch, 0 }, { Pad_action::save, 1 }, { Pad_action::load, 1 }, { Pad_action::save, 2 },
    { Pad_action::load, 2 },        { Pad_action::save, 3 }, { Pad_action::load, 3 }, { Pad_action::save, 4 },
    { Pad_action::load, 4 },        { Pad_action::save, 5 }, { Pad_action::load, 5 }, { Pad_action::save, 6 },
    { Pad_action::load, 6 },
};
static_assert(std::size(pad_actions) == std::tuple_size_v<decltype(Parameters::mc_pads)>);

} // namespace

int Parameters::Resets_asked_by(const unsigned char* d, int n)
{
    const unsigned status = n > 0 ? d[0] : 0, b1 = n > 1 ? d[1] : 0, b2 = n > 2 ? d[2] : 0;
    int scan = Remote_ignored;
    if (b2 >= 1 && b2 <= 127)
        for (const Mc_entry& e : mc_map)
            if (e.status == status && e.number == b1)
                scan |= e.kind == Mc::reset_notes ? Remote_reset_notes
                      : e.kind == Mc::reset_all_notes ? Remote_reset_all_notes
                                                      : Remote_ignored;
    return scan;
}

int Parameters::Scan_Midi_Control_Process(const juce::MidiMessage& message, Moment at)
{
    const int n = message.getRawDataSize();
    const auto* d = message.getRawData();
    const unsigned status = n > 0 ? d[0] : 0, b1 = n > 1 ? d[1] : 0, b2 = n > 2 ? d[2] : 0;
    // The chord change is the processor's request, which the manager performs
    // whether scanning is on or not.
    std::atomic<bool>& chord = processor_of_updates != nullptr ? processor_of_updates->mc_change_chord : mc_change_chord;
    std::atomic<bool>* requests[8] = { &mc_hold, &chord, &mc_opt_candidate, &mc_opt_avoid_same,
                                       &mc_best_reson, &mc_I_key_min, &mc_I_key_max, &mc_opt_restrict_D };
    std::atomic<int>* values[8] = { nullptr, nullptr, &mc_value_opt_candidate, &mc_value_opt_avoid_same,
                                    &mc_value_best_reson, &mc_value_I_key_min, &mc_value_I_key_max,
                                    &mc_value_opt_restrict_D };
    int scan = Remote_ignored;
    for (std::size_t i = 0; i < std::size(mc_map); ++i) {
        const Mc_entry& e = mc_map[i];
        if (e.status != status || e.number != b1)
            continue;
        scan |= Remote_consumed;
        const bool pressed = b2 >= 1 && b2 <= 127;
        if (e.kind == Mc::reset_notes || e.kind == Mc::reset_all_notes) {
            // The caller's block ends the notes right here in the stream.
            if (pressed)
                scan |= e.kind == Mc::reset_notes ? Remote_reset_notes : Remote_reset_all_notes;
            continue;
        }
        if (e.kind == Mc::knob) {
            // Value before request: the tick loads them the other way round.
            values[i]->store(static_cast<int>(static_cast<double>(b2 & 0x7F) / 127.0 * e.span + e.low));
            requests[i]->store(true);
        } else if (pressed && i < std::size(requests)) {
            requests[i]->store(true);
        } else if (pressed) {
            const std::size_t k = i - mc_first_pad;
            const Pad_action& a = pad_actions[k];
            // A save writes the chord that sounds at its press, which the
            // manager keeps with its request; a load carries where it was
            // pressed, stored before its request.
            if (a.kind == Pad_action::save && p_manager != nullptr)
                p_manager->Keep_chord_for_save(a.memory, mc_pads[k]);
            else {
                if (a.kind == Pad_action::load)
                    mc_pads_pressed_at[k].store(at);
                mc_pads[k].store(true);
            }
        }
    }
    return scan;
}

void Parameters::Scan_Midi_Control_GUI()
{
    if (p_tuning == nullptr || p_manager == nullptr)
        return;
    Tuning& t = *p_tuning;
    // The hub of the open editor, if any (the processor clears it on closing).
    Com* com = processor_of_updates != nullptr ? processor_of_updates->p_com : nullptr;
    auto refresh = [com](const char* binding) {
        if (com != nullptr)
            com->slot(binding).refresh();
    };
    // Every request is read before the notes are copied again, so that each
    // acts on a copy at least as new as the block that raised it; one first
    // raised after this read waits for the next tick. Each is still cleared
    // after its action, a request raised again meanwhile with it.
    const bool hold = mc_hold.load();
    const bool change = mc_change_chord.load();
    std::array<bool, 6> knob_asked {};
    std::array<bool, std::tuple_size_v<decltype(mc_pads)>> pad_asked {};
    bool asked = hold || change;
    for (std::size_t i = 0; i < pad_asked.size(); ++i)
        asked = (pad_asked[i] = mc_pads[i].load()) || asked;
    // Plain function pointers: GCC's undefined-behaviour checker misreads
    // calls through pointers to member functions.
    struct Knob {
        std::atomic<bool>& request;
        std::atomic<int>& value;
        int& member;
        const char* binding;
        void (*apply)(Tuning&);
    };
    auto change_chord = [](Tuning& e) { e.af_ChangeChord(); };
    Knob knobs[] = {
        { mc_opt_candidate, mc_value_opt_candidate, t.opt_candidate, "Tuning_opt_candidate", change_chord },
        { mc_opt_avoid_same, mc_value_opt_avoid_same, t.opt_avoid_same, "Tuning_opt_avoid_same", change_chord },
        { mc_best_reson, mc_value_best_reson, t.best_reson, "Tuning_best_reson", change_chord },
        { mc_I_key_min, mc_value_I_key_min, t.I_key_min, "Tuning_I_key_min", [](Tuning& e) { e.af_I_key_min(); } },
        { mc_I_key_max, mc_value_I_key_max, t.I_key_max, "Tuning_I_key_max", [](Tuning& e) { e.af_I_key_max(); } },
        { mc_opt_restrict_D, mc_value_opt_restrict_D, t.opt_restrict_D, "Tuning_opt_restrict_D", change_chord },
    };
    static_assert(std::size(knobs) == std::tuple_size_v<decltype(knob_asked)>);
    for (std::size_t i = 0; i < knob_asked.size(); ++i)
        asked = (knob_asked[i] = knobs[i].request.load()) || asked;
    if (asked)
        p_manager->Copy_changed_notes();
    if (hold) {
        t.hold = t.hold == 0 ? 1 : 0;
        refresh("Tuning_hold");
        t.af_hold();
        mc_hold = false;
    }
    if (change) {
        t.Change_chord();
        mc_change_chord = false;
    }
    for (std::size_t i = 0; i < knob_asked.size(); ++i)
        if (knob_asked[i]) {
            // Value after request: the block stores them the other way round.
            Knob& k = knobs[i];
            k.member = k.value.load();
            refresh(k.binding);
            k.apply(t);
            k.request = false;
        }
    Manager& m = *p_manager;
    for (std::size_t i = 0; i < pad_asked.size(); ++i) {
        if (!pad_asked[i])
            continue;
        const Pad_action& a = pad_actions[i];
        switch (a.kind) {
        case Pad_action::reset_pitch:
            m.Reset_pitch();
            mc_pads[i] = false;
            break;
        case Pad_action::save:
            // The request goes with the chord taken: a press while the file
            // is written is saved on the next tick.
            m.Save_pressed(a.memory, mc_pads[i]);
            break;
        case Pad_action::load:
            // Cleared before the press is read: a press made while the file
            // loads is loaded on the next tick, from where it stands.
            mc_pads[i] = false;
            m.Load_pressed(a.memory, mc_pads_pressed_at[i].load());
            break;
        }
    }
    // Now rather than at the next tick: a block played before it would copy
    // the audio side's older settings (hold among them) back over these.
    Copy_to_audio_side();
}
