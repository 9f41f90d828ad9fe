#pragma once
// What an instance keeps for its host: the six automatable parameters, the
// saved state (one "Params" element, one attribute per setting), the window
// rectangles that state carries, and the requests of the MIDI remote-control
// map, which the audio thread raises and the manager's tick performs (but the
// resets' pads, which the block carries out where they arrive).
//
// Threads: the host may save, restore and automate from any thread. A restore
// off the message thread is parsed and checked where it arrives, sets the six
// parameters there (the host reads them back at once), and is stored into the
// engines by a call posted to the message thread. A parameter change never
// waits for another thread: it sets the audio-side engine's member under its
// mutex (a new lattice dimension's table is asked of its builder thread),
// counts itself for the message thread, which updates the editor side, and
// returns; nothing is allocated. A save holds every change made before it:
// the message thread applies the changes and gathers the state (a save
// elsewhere waits for it, and reads the state itself, the six from the
// parameters, only if that thread does not answer in time).

#include <juce_audio_processors/juce_audio_processors.h>

#include "instance/instance.h"
#include "instance/window_rects.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

class Com;
class EdSyn;
class Manager;
class Markov;
class Midi;
class Musician;
class Netplot;
class Pitch;
class Instance;
class Quorvel;
class Tuning;
class Tunplot;

class Parameters : private juce::AsyncUpdater {
public:
    Parameters(Tuning*, Quorvel*, Manager*, Pitch*, Tunplot*, Netplot*, Markov*, Musician*, EdSyn*, Midi*);
    ~Parameters() override;
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    Com* p_com = nullptr;

    // Where the nine windows were left: the processor's own rectangles, which
    // the windows read and write, so the saved state holds where they are.
    Window_rects own_windows {};
    Window_rects* windows = &own_windows;

    Tuning* p_tuning;
    Quorvel* p_quorvel;
    Manager* p_manager;
    Pitch* p_pitch;
    Tunplot* p_tunplot;
    Netplot* p_netplot;
    Markov* p_markov;
    Musician* p_musician;
    EdSyn* p_edsyn;
    Midi* p_midi;

    // The host parameters in index order; the processor owns them.
    static constexpr int n_host = 6;
    juce::AudioParameterChoice* Tuning_temperament = nullptr;
    juce::AudioParameterBool* Tuning_leader = nullptr;
    juce::AudioParameterChoice* Tuning_i_dim = nullptr;
    juce::AudioParameterChoice* Tuning_N_keys = nullptr;
    juce::AudioParameterInt* EdSyn_choix_PC = nullptr;
    juce::AudioParameterInt* Midi_choix_PC = nullptr;
    juce::RangedAudioParameter* host(int index) const;
    juce::RangedAudioParameter* host(std::string_view name) const;
    // The index of host parameter `name`, or n_host for none.
    int Host_index(std::string_view name) const;

    // Remote-control requests and knob values.
    std::atomic<bool> mc_hold { false };
    std::atomic<bool> mc_change_chord { false };
    std::atomic<bool> mc_opt_candidate { false };
    std::atomic<int> mc_value_opt_candidate { 0 };
    std::atomic<bool> mc_opt_avoid_same { false };
    std::atomic<int> mc_value_opt_avoid_same { 0 };
    std::atomic<bool> mc_best_reson { false };
    std::atomic<int> mc_value_best_reson { 0 };
    std::atomic<bool> mc_I_key_min { false };
    std::atomic<int> mc_value_I_key_min { 48 };
    std::atomic<bool> mc_I_key_max { false };
    std::atomic<int> mc_value_I_key_max { 96 };
    std::atomic<bool> mc_opt_restrict_D { false };
    std::atomic<int> mc_value_opt_restrict_D { 0 };
    // The pads' requests but the two resets' (Remote_scan), in the map's order.
    std::array<std::atomic<bool>, 13> mc_pads {};
    // Where each load's pad was last pressed in the instance's stream,
    // stored before its request: the block drops the load when a reset came
    // after the press.
    std::array<std::atomic<Moment>, 13> mc_pads_pressed_at {};

    // Creates the six parameters, adds them to the host's processor of the
    // instance and has `listener` listen to them.
    void Add_Automation_Parameters(Instance& instance, juce::AudioProcessor& processor,
                                   juce::AudioProcessorParameter::Listener& listener);
    // The processor's listener: any thread, the audio thread included.
    void Transmit_Automation_Parameters(int index);
    // Performs the host changes raised so far (message thread). Run by the
    // posted update; a test or a host program may run it at once.
    void Apply_host_changes();
    // The editor side's value of host parameter `name` after one of its
    // widgets was read (message thread). The host is told only of a value the
    // editor side changed since it last agreed with the host: a parameter that
    // differs otherwise holds a newer host value, on its way to the engines.
    void Push_from_editor(std::string_view name, int value);

    void Save_parameters(Instance* processor, juce::MemoryBlock& block);
    // False, with a printed reason, when the data is not a state of ours.
    bool Load_parameters(Instance* processor, const void* data, int size);

    // A checked state, one value per attribute in table order.
    using Value = std::variant<int, double, std::string>;
    using State = std::vector<Value>;
    // The element of `state`, attributes in table order.
    static std::unique_ptr<juce::XmlElement> To_xml(const State& state);
    // Reads an element into a state: missing attributes take their default,
    // numbers are clamped or fall back to their default, texts are cut.
    // Null when the element is not ours (nothing to restore).
    std::optional<State> From_xml(const juce::XmlElement* xml, std::string& error) const;
    // The engines' current settings.
    State Gather();
    // Stores a checked state into the engines (message thread) and brings the
    // audio side and the sound selections in line with it.
    void Store(Instance* processor, const State& state);

    // Audio thread: Remote_consumed when the message belongs to the
    // remote-control map, with the resets' bits when it is a reset's pad
    // pressed: the caller carries those out where the pad stands in the
    // stream, since notes struck after it are not the reset's to end. `at`:
    // where the message stands, which a load's request carries; a save's pad
    // keeps the chord that sounds as it is scanned.
    int Scan_Midi_Control_Process(const juce::MidiMessage& message, Moment at = 0);
    // The resets' bits alone (Remote_reset_notes, Remote_reset_all_notes)
    // of one raw message, asking nothing.
    static int Resets_asked_by(const unsigned char* data, int size);
    // Message thread: performs and clears the raised requests.
    void Scan_Midi_Control_GUI();

    // The attributes' names, in table order.
    static std::vector<std::string> Attribute_names();

private:
    Instance* processor_of_updates = nullptr;
    // The thread that made the instance: a host's own thread, on which it
    // also restores states. When the plug-in's message thread is another (no
    // editor open), a restore waits for that thread to store it, so that the
    // next block plays it.
    const std::thread::id maker_thread = std::this_thread::get_id();
    void Wait_for_message_thread_if_host() const;
    // Host changes made, counted on any thread, and how many of them the
    // editor side holds, written on the message thread only: a change waits
    // while the two differ. A restore stands for the changes made before it.
    using Host_counts = std::array<std::uint64_t, n_host>;
    std::array<std::atomic<std::uint64_t>, n_host> host_changes {};
    std::array<std::atomic<std::uint64_t>, n_host> host_applied {};
    Host_counts Host_changes_so_far() const;
    // Message thread: the changes counted in `made` no longer wait (a restore
    // replaced them).
    void Host_changes_replaced(const Host_counts& made);
    // The rows of `state` of the parameters whose change `waits` (by index)
    // set to what those parameters hold.
    void Host_rows_from_parameters(State& state, const std::array<bool, n_host>& waits) const;
    // Off the message thread: the state as the message thread gathers it
    // once it has applied what waits; nothing when it does not answer within
    // host_wait_ms.
    std::optional<State> Gather_on_message_thread();
    void handleAsyncUpdate() override;
    void Apply_host_change(int index);
    // The editor-side member of host parameter `index`.
    int Member(int index) const;
    // Per parameter, the value on which the editor side and the host last
    // agreed: a host value it applied, a restored one or one it pushed.
    // Message thread.
    std::array<int, n_host> agreed {};
    void Copy_to_audio_side();
    // The part of a host change that the audio side plays: the temperament,
    // leader and keys-per-octave members, the dimension's table. Any thread.
    void Forward_to_audio_side(int index);
    // The six parameters set to what a restored state holds, where their
    // ranges can show it; their echo applies nothing.
    void Set_host_parameters(const State& state);

    // The measured figures as last restored (empty: never restored, the
    // constructors' values, which are the defaults). Under mtx_pending.
    State measured_kept;

    // A restore that arrived off the message thread, waiting for it; a save
    // made meanwhile writes it, so the host reads back what it gave.
    std::mutex mtx_pending;
    std::optional<State> pending;
    // The host changes made before that restore.
    Host_counts pending_replaces {};
    struct Guard {
        std::mutex mtx;
        Parameters* owner = nullptr;
    };
    std::shared_ptr<Guard> guard;
};
