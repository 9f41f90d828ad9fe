#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "instance/instance.h"
#include "net/ec_records.h"
#include "plugin/block_output.h"
#include "plugin/key_holders.h"
#include "plugin/link_source.h"
#include "tuning/midi_list.h"
#include "sound/ondrix.h"
#include "tuning/print.h"

class Manager_timer;
class Slide_link;
class Tuning;

// One instance of the plug-in. Both bundles share this class; the instrument
// overrides only what makes it an instrument.
//
// Locks: as the instance's (instance/instance.h). The block processing only
// try-locks the engines' message lists and `mtx_L_bytes`, and locks
// `mtx_pitch1` around the instrument's analysis.
class Processor : public juce::AudioProcessor, public juce::AudioProcessorParameter::Listener, public Instance
{
public:
    // The image's writer of printed lines runs while an instance exists: keep
    // this the first data member, so that whatever the others print while
    // they are built or taken down is written, and the writer has ended when
    // the host may unload the image.
    Print_writer print_writer;
    // The built-in synthesizer's bridge: the first data member after the
    // writer, so that it is constructed first and destroyed last.
    Ondrix ondrix;

    // The MIDI effect's buses: a stereo output and no input.
    Processor();
    // Buses of a build of its own; the instrument's adds a stereo input.
    explicit Processor(const BusesProperties& buses);
    ~Processor() override;

    static BusesProperties Effect_buses();
    static BusesProperties Instrument_buses();

    const juce::String getName() const override { return "Quorvel_DuriVU"; }
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // The host's Bypass: the host's MIDI and audio pass as a bypassed
    // plug-in's do, and the notes the instance started end as it begins.
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    // The MIDI effect is the base build; the instrument overrides these.
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The VST3 validator refuses an empty program name.
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override;
    void setStateInformation(const void*, int) override;
    void parameterValueChanged(int, float) override;
    void parameterGestureChanged(int, bool) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // What becomes of one raw MIDI message on its way through the instance:
    // zero or more messages appended to `out`. May change `m` in place.
    void Treatment_midi_message(Midi_message& m, Midi_list& out);
    // The same for each message of `in`, in order; then clears `in`.
    void Treatment_midi_message(Midi_list& in, Midi_list& out);

    // Dumps into the MIDI-message log of the editor-side engine.
    void Print_Midi_Messages(const std::vector<Midi_message>& list, const char* title);
    void Print_Midi_Messages(const juce::MidiBuffer& buffer, const char* title);

    // pitch1 as the audio-side engine's slide link (tuning1->p_slide).
    Slide_link* slide_link = nullptr;
    std::vector<int> L_n;
    Midi_message message_in;
    Midi_message message_out;
    Midi_list L_in;
    Midi_list L_out;
    // Treated messages waiting to be appended to L_bytes (audio thread).
    Midi_list L_EC_out;
    int verbose = 0;

    // Runs the manager while no editor is open; the hub stops it while its
    // own timer runs and starts it again when it goes (message thread).
    std::unique_ptr<Manager_timer> manager_timer;
    void Start_manager_timer() override;
    void Stop_manager_timer() override;

    std::string Plugin_name() const override { return getName().toStdString(); }

    // At most this many treated messages wait for the connection's sender.
    static constexpr size_t max_EC_out = 1000;

    // Each source of the external connection, by the slot its messages
    // carry (net/ec_sources.h): its own player's state (coordinates, bend,
    // breath), and its address owns its notes in the lattice.
    std::array<Link_source, EC_sources> link_sources;
    // Whether a note of the lattice is this instance's, from whichever source.
    bool Is_own(const void* note_owner) const;

private:
    // One engine's message list, drained each block in a fixed order.
    struct Midi_source
    {
        std::vector<Midi_message>* list = nullptr;
        std::mutex* mtx = nullptr;  // null: filled on the audio thread only
        std::atomic<int> Tuning::*dump_switch = nullptr;
        const char* title = "";
        const char* busy = "";
        bool treat = true;  // false: the messages leave as they are
        bool replay = false;  // the manager's: its replay's bases are read
        // Its notes take the places of those it ends (a chord change, a
        // loaded chord): the keys that held these hold those.
        bool replaces = false;
        // It only moves notes (a chord change): a note-on of its starts a
        // note only in the place of one it ended.
        bool in_place = false;
    };
    std::vector<Midi_source> sources;
    // While the manager's list is treated: the only messages that may set
    // the base of a replayed note's coordinates (Read_replay_base).
    bool replaying = false;

    Block_output block_out;
    // Which key holds which note (local player only), and whether the
    // messages under treatment are a replay's.
    Key_holders holders;
    bool replacing = false;
    bool in_place = false;
    int places_missed = 0;  // note-offs of the replay under way that found no note
    // Ends the chord's notes that no key holds, once no key is down (hold off).
    void End_loose_notes(Midi_list& out);
    // Ends every note of the local player, as note-offs into `out`, and
    // forgets which key held which.
    void End_own_notes(Midi_list& out);
    // Ends the local player's notes of input channel `channel` (every one
    // for -1) struck before `before`, whatever the hold and whichever key
    // holds them: note-offs into `out`, each followed by the breath's reset
    // to 0 when `breath_reset`. Returns the output channels they left on, a
    // bit each.
    unsigned End_local_notes(int channel, bool breath_reset, Midi_list& out, Moment before = moment_last);
    std::vector<std::pair<int, int>> ending;  // (input channel, key) of the notes ending
    // A reset where it stands in the block: the local player's notes end,
    // each with its breath reset, and the notes heard over the link; those
    // struck before `before` only, when given.
    void Reset_here(bool sending, Moment before = moment_last);

    // Where the block under way stands among this instance's blocks, and
    // where the messages under treatment stand in it (audio thread).
    std::int64_t block_index = -1;
    Moment moment_now = 0;
    // What is known of each of the last blocks when it began: its place
    // among every instance's block starts (Block_starts), its length, and
    // where it began on the host's timeline while the transport played.
    struct Block_began
    {
        std::int64_t index = -1;
        std::uint64_t start = 0;
        int length = 0;
        bool timed = false;
        std::int64_t timeline = 0;
    };
    static constexpr std::int64_t blocks_kept = 64;
    std::array<Block_began, static_cast<size_t>(blocks_kept)> blocks_began {};
    const Block_began* Began(std::int64_t index) const;
    // Counts the block and notes what it began with.
    void Begin_block(int samples);
    // The latest moment up to which a reset has ended this instance's notes:
    // a chord load pressed before it never starts.
    Moment resets_reached = moment_first;
    void Reset_reached(Moment m)
    {
        if (m <= resets_reached)
            return;
        resets_reached = m;
        resets_reached_shared.store(m, std::memory_order_relaxed);
    }

    // "Reset all notes" pressed on another instance's pad or an editor:
    // Resets_of_all_notes as this instance last took it, and what the
    // presses it took at this block's start ask of it. One press reaches
    // every instance that a controller feeds: a press that came within a
    // block of a press of this instance's own pad is that press.
    unsigned resets_of_all_seen = 0;
    void Learn_resets_of_all(bool own_pad_in_block);
    bool reset_all_learned = false;      // every note ends (an editor's press)
    Moment reset_learned_before = moment_first;  // the notes struck before it end
    bool reset_learned_in_block = false;          // at this offset of the block's own stream
    int reset_learned_offset = 0;
    // A press of another instance taken for the copy of this block's own pad.
    bool own_pad_is_copy = false;
    // The blocks in which this instance's pad 49 was last pressed, and in
    // which it last took another instance's press. A controller may reach
    // the instances it feeds a few blocks apart; no one presses one pad
    // twice within copy_window_s.
    std::int64_t own_press_block = -1;
    std::int64_t learned_press_block = -1;
    static constexpr double copy_window_s = 0.05;
    int Copy_window_blocks() const;
    // Blocks that the next press has been pending, being written.
    int pending_blocks = 0;
    static constexpr int max_pending_blocks = 8;
    // Where another instance's press stood among this instance's blocks:
    // the notes struck before the returned moment certainly sounded before it.
    Moment Surely_before(const All_notes_press& p) const;
    // Whether the block's host MIDI presses pad 49 (scanning on).
    bool Pad_of_reset_all_in(const juce::MidiBuffer& midi) const;
    // This instance's pad 49 at `offset` of the block: every other instance
    // learns of it, unless another instance's press is this one.
    void Press_reset_all(int offset);
    // Another instance's press at reset_learned_offset, which the host's
    // timeline placed in this block, where it stands.
    void Reset_learned_here(bool sending);

    // A chord load under treatment from the manager's list: its messages
    // left, whether they are dropped, and the moment its pad was pressed.
    int load_left = 0;
    bool load_dropped = false;
    Moment load_pressed = 0;
    // When the notes that the replay under way ended were struck, in order,
    // as replaced_arrivals: a chord change moves a note struck before a
    // reset, which the reset still ends.
    std::array<Moment, 128> replaced_struck {};
    Midi_message message_reset;
    // A host's panic (all notes off, 123; all sound off, 120) on input
    // channel `channel`: that channel's notes end, and whatever plays the
    // output hears the panic on every output channel the instance uses that
    // no other note still holds.
    void Panic(int channel, int controller, Midi_list& out);
    // The output channels that heard each panic in this block.
    unsigned panicked_notes_off = 0;
    unsigned panicked_sound_off = 0;
    // While the host's own messages are treated.
    bool from_host = false;
    // The host's channel that a note with coordinates came on (an instance
    // upstream names the note by its own input channel and sends each on a
    // channel of its own), by the note's (input channel, key); -1 stands for
    // the note's input channel. A panic on a channel ends the notes that came
    // on it.
    std::array<signed char, 16 * 128> arrived_on;
    int Arrival_channel(int ch_in, int key_in) const
    {
        if (ch_in < 0 || ch_in > 15 || key_in < 0 || key_in > 127)
            return ch_in;
        const int a = arrived_on[static_cast<size_t>(ch_in) * 128 + static_cast<size_t>(key_in)];
        return a >= 0 ? a : ch_in;
    }
    // The arrival channels of the notes that the replay under way ended, in
    // order: the n-th note it starts keeps the n-th one's, so that a panic on
    // the channel a note came on ends it wherever a chord change or a loaded
    // chord moved it. In order rather than by the keys that held them
    // (Key_holders): a note kept by the hold alone, which no key holds, came
    // on a channel too.
    std::array<signed char, 128> replaced_arrivals {};
    size_t n_replaced = 0;
    size_t replaced_taken = 0;

    // While the host's MIDI passes untreated (Bypass, or the pass-through
    // switch), the instance starts no note of its own: it ended its notes as
    // the passing began, and it ends those that passed once it treats again.
    bool passing = false;
    void Pass_block(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, bool bypassed);
    void End_passed_notes();
    // Keys whose note-on passed untreated and whose note-off has not.
    std::array<bool, 16 * 128> passed_on {};
    int n_passed_on = 0;
    // While the built-in synthesizer is not heard, its voices go on to their
    // end unheard, so that none of them sounds again when it is heard once more.
    void Play_unheard(int frames);
    juce::AudioBuffer<float> unheard;
    bool synth_heard = true;
    long unheard_left = 0;
    static constexpr double max_release_s = 10.0;
    // The audio side's options, taken once per block.
    int opt_transform = 0;
    int opt_mute_EC = 0;
    // (input channel, key) of this instance's notes, for the bite's replay.
    std::vector<std::pair<int, int>> bite_notes;

    // The instrument: only its bundle hears audio and plays the synthesizer.
    // Told by the name, which each call of getName makes anew on the heap:
    // the answer is kept from preparation (or the first call) for the block.
    bool Is_instrument() const;
    mutable std::atomic<int> instrument { -1 };
    void Analyze_pitch(const juce::AudioBuffer<float>& audio);
    void Take_pitch1(bool sending);
    void Play_ondrix(juce::AudioBuffer<float>& audio);
    // Set when the synthesizer started anew (preparation), holding none of
    // the sound editor's choices: the next block it plays gives it the
    // chosen sound whole first.
    std::atomic<bool> ondrix_needs_sound { false };
    int opt_ondrix = 0;
    int ch_in = 0;
    std::vector<Midi_message> pitch1_dump;  // for the trace only
    // The input bus's channels mixed into one, for the analysis; sized once,
    // for the longest block the analysis takes.
    std::vector<float> pitch_input;

    void Take_source(const Midi_source& s, bool sending);
    void Take_EC_in();
    // The received messages of one block and their sources (EC_in, EC_in_source).
    std::vector<EC_origin> L_in_source;
    // What the instance listened to in the last block: its input identifier,
    // EC_id_none while the connection is off.
    int link_heard = EC_id_none;
    // Treats one received message as its source's.
    void Treat_linked(int source, Midi_message& m);
    // Ends every note of a source (EC_all_sources: of each) struck before
    // `before`, as note-offs into the block, and forgets the source's
    // coordinate state once none of its notes sounds on.
    void End_link_notes(int source, Moment before = moment_last);
    std::vector<std::pair<int, int>> link_ending;  // (input channel, key) of the notes ending
    void Collect(bool to_EC);
    void Send_EC();
    void Add_to_out(const Midi_message& m);
    void Bite(int n, int v);
};
