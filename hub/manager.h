#pragma once
// The manager of one instance: on every tick it brings the editor-side engines
// and the audio-side engines into step, resets the reference after silence,
// and queues raw MIDI messages (releases, replayed notes) that the block
// processing treats as input.
//
// It runs on the message thread: on the hub's 100 ms timer while an editor is
// open, on the processor's own timer (Manager_timer) otherwise.
//
// Locks, outermost first: the processor's engine mutex (mtx_tuning1), then
// mtx_quorvel; the list mutex `mtx_L_midi_messages` then mtx_quorvel
// (Reset_pitch); mtx_users alone. The audio thread only try-locks the list.

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "instance/manager_view.h"
#include "tuning/quorvel.h"

class Manager;

// Calls from the manager's tick towards engines that sit beside it and are
// built elsewhere (plots, pitch detection, sound sources, remote control). An
// empty hook does nothing.
struct Manager_links {
    // Step 2/3 of the tick: the plots should redraw after a copy.
    void (*redraw_plots)(Manager&) = nullptr;
    // After the pitch reset of a silence: the lattice plot recentres.
    void (*reset_range)(Manager&) = nullptr;
    // The pitch detection's copies and slide (step 5).
    void (*pitch_tick)(Manager&) = nullptr;
    // The remote-control map's scan while opt_scan_midicontrol is on.
    void (*scan_midi_control)(Manager&) = nullptr;
    // Repaints of the plots and displays that exist (step 9).
    void (*repaint)(Manager&) = nullptr;
    // Repaints of the pitch detection's displays (step 9).
    void (*pitch_repaint)(Manager&) = nullptr;
    // Host-parameter changes not yet performed on the editor side.
    void (*host_changes)(Manager&) = nullptr;
};
extern Manager_links manager_links;

// Its engines (p_com, p_tuning, p_quorvel, p_tunplot, p_netplot, p_pitch,
// p_processor) are the view's.
class Manager : public Manager_view {
public:
    Manager();
    ~Manager() = default;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    int tick = 0;
    int editor_tick = 0;  // ticks run while an editor is open since the last restore, up to 20
    // A host state was restored: the connection's switch that it set stays
    // on when the connection cannot open on the twentieth tick with an editor.
    bool state_restored = false;
    // The tick on which the MIDI effect switches its built-in synthesizer
    // off: the twentieth, and the twentieth after each restore. The effect
    // plays no synthesizer of its own, so a switch left on by a state saved
    // in its first two seconds would show one it never plays; a save right
    // after the restore still writes what was restored.
    int ondrix_off_tick = 20;
    // A host state was restored (message thread).
    void Restored();
    int idle = 0;
    int warning_1 = 1;
    // Set by the editor-side engine's apply methods: copy to the audio side.
    std::atomic<int> changed { 1 };
    double c_stab_shift = 0.8;
    int opt_ajust_pitch = 1;
    int details = 0;
    std::string directory_name_config;
    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_L_midi_messages;
    int verbose = 0;
    int verbose_mm = 0;

    void Loop_manager();
    void Print_users_heard(Tuning& te);
    std::string users_printed;
    void Data_processor_to_manager();
    void Data_manager_to_processor();
    // The audio side's notes, when they changed since the last copy: at the
    // top of each tick, and again before a request from a block (a pad, a
    // knob, controller 3) is acted on, so that it sees the notes that block left.
    void Copy_changed_notes();

    void Print_event();
    void print_event(std::ostream& os);
    void Test_pitch_bend();
    void Ajust_pitch();

    void Reset_pitch();
    // Ask the block processing to end what sounds when it next acts: this
    // instance's notes when it takes the list (Reset_notes_mark); every
    // instance's at each one's next block (Resets_of_all_notes).
    void Reset_notes();
    void Reset_all_notes();
    void Play_new_notes(std::vector<Note>& L_old, std::vector<Note>& L_new);
    // The same for a chord load pressed at `pressed_at` in the instance's
    // stream: the block drops it when a reset came after that press.
    void Play_new_notes(std::vector<Note>& L_old, std::vector<Note>& L_new, Moment pressed_at);

    // The six chord memories, files of the folder `directory_name_config`
    // (hub/chord_files.cpp). Message thread.
    void Save_list_notes_1();
    void Save_list_notes_2();
    void Save_list_notes_3();
    void Save_list_notes_4();
    void Save_list_notes_5();
    void Save_list_notes_6();
    void Load_list_notes_1();
    void Load_list_notes_2();
    void Load_list_notes_3();
    void Load_list_notes_4();
    void Load_list_notes_5();
    void Load_list_notes_6();
    // The file of memory 1 to 6.
    std::string Chord_file_path(int memory) const;
    // False, with a printed reason, when the file could not be written; a
    // chord saved before under that name is then kept.
    bool Save_list_notes(const std::string& path);
    void Save_list_notes(std::ostream& os);
    // False, with a printed reason, when the file is missing, old, cut short
    // or malformed: nothing is replayed then. A load from the editor stands
    // at the start of the instance's next block.
    bool Load_list_notes(const std::string& path);
    bool Load_list_notes(std::istream& is);
    bool Load_list_notes(const std::string& path, Moment pressed_at);
    bool Load_list_notes(std::istream& is, Moment pressed_at);

    // The pads' saves and loads, which wait for the tick. A save writes the
    // chord that sounded when its pad was pressed, whatever came between:
    // the audio thread keeps that chord (every instance's notes, as a save
    // writes them) with the save's request, under mtx_quorvel, which it takes
    // on its note paths anyway, into storage made once; it keeps nothing
    // when the chord does not fit, and the save then writes the lattice copy.
    void Keep_chord_for_save(int memory, std::atomic<bool>& request);
    // Message thread: saves memory 1 to 6 with the chord kept at its pad's
    // press; the request is cleared as that chord is taken, so that a press
    // made while the file is written is saved on the next tick.
    void Save_pressed(int memory, std::atomic<bool>& request);
    // Message thread: loads memory 1 to 6 for a pad pressed at `pressed_at`,
    // unless a reset came after the press.
    void Load_pressed(int memory, Moment pressed_at);

    // The chord a load has just queued (absolute lattice points): until the
    // next tick a further load starts from it rather than from the lattice
    // copy, which shows the queued notes only once a block has played them.
    std::optional<std::vector<Note>> L_loaded;

    // The fields carried both ways (Tuning::Carried) and the shared lattice's
    // reference, as both sides last agreed on them. Message thread, under the
    // processor's engine mutex and mtx_quorvel.
    struct Carried_values {
        int key_min = 60;
        int key_ref = 60;
        std::vector<int> Ln_ref { 0 };
        std::uint32_t col = 0;
        int vel_last = 50;
        int breath_max = 0;
        int hold = 0;
        int opt_pre_filter = 1;
        std::vector<int> Ln_min { 0 };
        double pitch_Ln_min = 60.0;
        double dis_Ln_min = 0.0;
    };
    std::optional<Carried_values> agreed;
    // When both sides last agreed (Change_stamp): a write stamped later is a
    // change.
    std::uint64_t merged_at = 0;
    // Brings the carried fields of both engines into step: a change one side
    // made since they last agreed goes to the other; when both changed a
    // field, the later change stays. The lattice's reference goes to the
    // editor side only: the shared lattice alone moves it. Returns the
    // editor-side fields it wrote (a bit per Tuning::Carried; bit
    // carried_count for the lattice's reference). The caller holds the
    // engine mutex, then mtx_quorvel, under which the lattice writes key_min
    // into every instance's audio-side engine and moves its reference.
    unsigned Merge_carried();
    // Where the two sides start from: called once the engines are wired,
    // before either side changes anything (then by the first merge, if not).
    void Agree_on_carried();
    // The boxes of the switches the audio side changed (the bits Merge_carried returned).
    void Show_carried(unsigned to_editor);

private:
    void Queue_release(std::vector<std::vector<unsigned char>>& list, const Note& n);
    // What a save writes: the chord kept at its pad's press, or the lattice copy.
    const std::vector<Note>& Notes_to_save() const;
    const std::vector<int>& Reference_to_save() const;
    // Per memory, under mtx_quorvel: `notes` holds n notes when kept.
    struct Kept_chord {
        std::vector<Note> notes;
        std::size_t n = 0;
        std::vector<int> Ln_min;
        bool kept = false;
    };
    std::array<Kept_chord, 6> kept_chords;
    // Message thread: the storage a save exchanges for a memory's.
    Kept_chord chord_taken;
    // Message thread.
    std::optional<std::vector<Note>> notes_for_saves;
    std::vector<int> reference_for_saves;
};

// A replay sends each new note's coordinates on a note-on, which carries each
// one within -max_sent_coordinate..max_sent_coordinate, relative to a base
// near the chord: where the notes of `chord` (absolute lattice points) lie
// within that range, the base's component is 0, elsewhere the middle of their
// span (trailing zeros dropped: empty when no note needs a base). False, with
// the reason in `why`, when along some coordinate the notes spread wider than
// one base can carry.
bool Replay_base(const std::vector<Note>& chord, std::vector<int>& base, std::string* why = nullptr);

// The folder of the chord files by default: under the user's home folder.
std::string Default_directory_name_config();

// Runs the manager's tick while no editor is open, so that restored state and
// host changes reach the audio side and the reference resets after silence.
// The processor owns it; the hub stops it while its own timer runs.
class Manager_timer : private juce::Timer {
public:
    explicit Manager_timer(Manager& m) : manager(m) {}
    ~Manager_timer() override;
    void start();
    // After stop() returns no tick of this timer runs or is running, from any thread.
    void stop();
    bool running() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    Manager& manager;
    std::recursive_mutex mtx_tick;
    std::atomic<bool> stopped { true };
};
