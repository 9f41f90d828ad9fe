#pragma once

// The temperament engine's own tables: key names and display colours.

#include <string>
#include <vector>

// Names of the twelve pitch classes from C, with flats.
extern const std::vector<std::string> Notes;

// ARGB colour of a note by its input channel (0 to 15).
extern const std::vector<int> L_colors_ch;

// ARGB colour of a plug-in instance, by instance index modulo 4.
extern const std::vector<unsigned int> Plugin_color;

//------------------------------------------------------------------------------
// The temperament engine of one plug-in instance. Each instance has two:
// the audio-side engine (`fp` = 1, tuning1), bound to the shared lattice and
// called by the audio thread for every note, and the editor-side engine
// (`fp` = 0), bound to the instance's own lattice, which widgets, host state
// and plots write and read. The manager copies settings from the editor side
// to the audio side, and notes and figures back.
//
// Locks: `mtx_tuning` (the processor's mtx_tuning1 for tuning1) guards what the
// audio thread and the message thread share; `mtx_quorvel` is only ever taken
// inside it, never the other way round.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "net/ec_sources.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"
#include "tuning/source_state.h"
#include "tuning/tuning_choice.h"

class Com;
class Manager;
class Instance;
class EC_Sender;
class Rational_table_builder;
struct qvnet;

// One candidate of the adaptive choice: pitch, dissonance, lattice vector
// relative to the lattice's reference.
using Candidate = std::tuple<double, double, std::vector<int>>;

// Fractions per semitone, in increasing value, as lattice vectors; `M` per
// semitone over 264 semitones around the reference.
struct Rational_table {
    int M = 20;
    std::vector<std::vector<int>> L_TR;
    // Pitch_x of each entry, made once with the table.
    std::vector<double> L_TR_pitch;
};

// An entry of the process-wide scratch table of fractions.
struct TR_fraction {
    int a = 1;
    int b = 1;
};
constexpr int TR_capacity = 264 * 20;
extern TR_fraction TR[TR_capacity];
extern int TR_size;
int cmp(const void* p, const void* q);
bool Compare(TR_fraction lhs, TR_fraction rhs);

bool sort_Ln(const std::vector<int>& a, const std::vector<int>& b);

// The player's state (Source_state) is the local player's, or a peer's while
// the audio thread treats what it sent.
class Tuning : public Source_state {
public:
    Tuning(int index, int fp);
    ~Tuning();
    Tuning(const Tuning&) = delete;
    Tuning& operator=(const Tuning&) = delete;

    Com* p_com = nullptr;
    int fp;
    Quorvel* p_quorvel = nullptr;
    Manager* p_manager = nullptr;
    Instance* p_processor = nullptr;

    // The player's channel tables (Source_state) are the audio side's only:
    // empty on the editor side.
    int temperament = 0;
    std::vector<std::string> L_temperament_names;
    std::vector<std::vector<std::vector<int>>> L_temperaments;
    int leader = 1;
    // Written by the lattice from any instance's audio thread; polled and
    // cleared by the manager.
    std::atomic<int> notes_changed{1};
    // The fields the manager carries both ways between an instance's two
    // engines. Each side may change one between two ticks (the musician a
    // switch, the wheel, a restored project; the audio side a figure, the
    // bite `hold`); the manager hands a change over to the side that did not
    // make it, and when both sides changed one, keeps the later change. Every
    // writer stamps the field when it writes it (carried_at): a field stamped
    // since the two sides last agreed changed, even when it holds the value
    // they agreed on. The editor side also stamps each setting it applies
    // (settings_changed_at), which dates a write that carried no stamp.
    enum Carried : int {
        carried_key_min,
        carried_key_ref,
        carried_Ln_ref,
        carried_col,
        carried_vel_last,
        carried_breath_max,
        carried_hold,
        carried_opt_pre_filter,
        carried_count
    };
    std::array<std::atomic<std::uint64_t>, carried_count> carried_at{};
    std::atomic<std::uint64_t> settings_changed_at{0};
    void Mark_changed(Carried f)
    {
        // The figures of a peer, swapped in while its messages are treated,
        // are not the local player's: nothing of this instance changed.
        if ((f == carried_vel_last || f == carried_breath_max) && local_parked != nullptr)
            return;
        carried_at[static_cast<size_t>(f)].store(Change_stamp(), std::memory_order_relaxed);
    }
    int i_dim = 4;
    int N_keys = 0;
    int M = 20;
    std::vector<std::vector<int>> L_TR;
    std::vector<double> L_TR_pitch;  // Pitch_x of each entry of L_TR
    // Set by the lattice in every audio-side engine when its reference moves.
    std::atomic<int> key_min{60};
    std::vector<int> Ln_ref{0};
    int key_ref = 60;
    std::string file_name_temperaments = "./List_of_fixed_temperaments.temper";
    int Edit_Temperament = 0;
    // The plots edit a fixed temperament only: an edit restored under the
    // adaptive one (whose toggle is then greyed) leaves their clicks playing.
    bool Editing_temperament() const { return Edit_Temperament == 1 && temperament != 0; }
    // The temperament last applied on the editor side: choosing the adaptive
    // one ends an edit only when it replaces a fixed one.
    int temperament_applied = 0;
    int N_res = 5;
    uint32_t col = 0;
    int opt_select = 1;
    int ch_out_min = 0;
    int ch_out_max = 15;
    std::vector<int> L_ch_out_key;
    double d_pitch = 0.1;
    int opt_adjust_pitch = 0;
    int adjust_pitch_dt = 20;
    double d_key = 0.7;
    int opt_adjust_key = 0;
    int adjust_key_dt = 20;
    int opt_sustain = 2;
    int opt_pre_filter = 1;
    int hold = 0;
    double latency = 0.0;
    int latency_dt = 10;
    double latency_mean = 0.0;
    int latency_count = 0;
    double latency_sum = 0.0;
    int bite_midi_code = 20;
    int bite_value = 0;
    int bite_threshold_1 = 1;
    int bite_threshold_2 = 60;
    int breath_gain = 64;
    int bite_gain = 64;
    int bite_ac_gain = 64;
    int bend_gain = 64;
    int key_delay = 8;
    int opt_transform_midi_out = 0;
    int verbose = 0;
    // The traces, dumps and switches held in atomics are read by the block
    // straight from this editor-side engine (the connection's identifiers by
    // its reader and sender too) while widgets and restored projects write
    // them. Each is read on its own: a block may see one change before another.
    std::atomic<int> verbose_MM1{0};
    std::atomic<int> verbose_MMpitch1{0};
    std::atomic<int> verbose_MMtunplot{0};
    std::atomic<int> verbose_MMnetplot{0};
    std::atomic<int> verbose_MMmusician{0};
    std::atomic<int> verbose_MMmanager{0};
    std::atomic<int> verbose_MMtuning{0};
    std::atomic<int> verbose_MMtuning1{0};
    std::atomic<int> verbose_MMmidi{0};
    std::atomic<int> verbose_MMEC{0};
    std::atomic<int> verbose_MM2{0};
    std::atomic<int> verbose_MM3{0};
    std::atomic<int> verbose_MMms1{0};
    std::atomic<int> verbose_MMms2{0};
    std::string s_MM = "no message yet";
    std::mutex mtx_s_MM;
    std::atomic<bool> s_MM_changed{false};
    std::atomic<int> opt_scan_midicontrol{0};
    std::atomic<int> opt_trivial_midi_transmit{0};
    std::atomic<int> opt_STM_mode{0};
    std::atomic<int> opt_MM_filter{0};
    int opt_candidate = 0;
    int opt_force_change = 1;
    int opt_avoid_same = 0;
    int shift_key_min = -7;
    int shift_key_max = 6;
    int best_reson = 0;
    int I_key_min = 48;
    std::vector<std::string> L_key_names;
    int I_key_max = 96;
    int opt_restrict_D = 0;
    std::vector<std::vector<unsigned char>> L_midi_messages;
    int ch_in = 0;
    std::mutex mtx_L_midi_messages;
    int opt_ondrix = 1;

    // External connection (opened and closed on the editor side; received
    // messages land in the audio side's EC_in).
    qvnet* EC = nullptr;
    std::atomic<int> opt_external_connect{0};
    std::string name_server_IP = "localhost";
    std::atomic<int> id_input{11};
    std::atomic<int> id_output{0};
    int opt_mute_EC = 0;
    std::vector<std::pair<std::string, int>> L_users;
    std::mutex mtx_users;
    std::atomic<bool> users_changed{false};
    std::string s_EC = "no message yet";
    // Received messages (audio side), and at the same index where each came
    // from; a message without an origin counts as from the last slot, of
    // frames of unnamed senders. Both under mtx_EC_in.
    std::vector<std::vector<unsigned char>> EC_in;
    std::vector<EC_origin> EC_in_source;
    std::mutex mtx_EC_in;
    // The sources heard and their slots (editor side, under mtx_users).
    EC_source_table EC_heard;
    // The link's state for the editor: 0 up (or closed), else the wait in ms
    // before the next try to connect again; set by the reader thread, which
    // raises EC_link_changed for the manager to show it.
    std::atomic<int> EC_retry_ms{0};
    std::atomic<bool> EC_link_changed{false};
    EC_Sender* sender = nullptr;
    std::thread* th_EC_sender = nullptr;
    std::atomic<bool> EC_run{false};

    // Guards what the audio thread and the message thread share on tuning1.
    std::mutex mtx_tuning;
    // The audio-side engine's builder of rational tables; null until started.
    std::unique_ptr<Rational_table_builder> table_builder;

    // Apply methods, called after a setting changed.
    void af_leader();
    void af_temperament();
    // The temperament's widgets enabled as the temperament in force wants
    // them, while an editor exists; no setting changes.
    void Show_temperament();
    // A restored project holds its temperament and its edit as saved: no switch.
    void Temperament_restored();
    void af_edit_temperament();
    void af_i_dim();
    void af_N_keys();
    void af_col();
    void af_mem();
    void af_hold();
    void af_opt_pre_filter();
    void af_transform_midi_out();
    void af_ChangeChord();
    void af_shift_key_min();
    void af_ch_out_min();
    void af_ch_out_max();
    void af_I_key_min();
    void af_I_key_max();
    void af_ch_in();
    void af_opt_select();
    void af_opt_ondrix();
    // The built-in synthesizer's sound widgets enabled while it is switched
    // on, while an editor exists; no setting changes.
    void Show_opt_ondrix();
    void Adjust_key_min();
    void Adjust_pitch();
    void Adjust_key();
    void Select_notes_from_ch_in(const std::vector<Note>& list, std::vector<Note>& out, int ch_in);
    void Print_rational_table();

    // External connection.
    void af_opt_external_connect();
    void EC_send_name();
    void af_opt_mute_EC();
    void start_EC_server();
    void af_name_server_IP();
    void Start_Loop_Sender();

    // Rational table. Create_rational_table builds the table for `i_dim`
    // without any lock and then swaps it in under `mtx_tuning`: do not call it
    // while holding `mtx_tuning`. A caller that already holds the engine mutex
    // (the manager's copy to tuning1) builds first with Build_rational_table,
    // outside the lock, and swaps inside with Swap_rational_table; the old table
    // comes back in the argument and is freed after the unlock.
    void Create_rational_table();
    static Rational_table Build_rational_table(int i_dim, int verbose = 0);
    void Swap_rational_table(Rational_table& t);
    // The audio-side engine's table for a new dimension, from any thread:
    // built on the engine's builder thread and swapped in with `i_dim` under
    // `mtx_tuning` once ready (see table_builder.h). Without a started builder
    // it is built here and swapped in before returning. Out-of-range
    // dimensions are clamped as the table's build clamps them.
    void Start_table_builder();
    void Request_rational_table(int i_dim);
    // Until the requested table is in place, at most `ms` milliseconds; true
    // when it is (at once without a builder).
    bool Wait_rational_table(int ms);

    // Temperaments.
    void Construct_temperaments();
    static void Compute_Ln0(std::vector<std::vector<int>>& T);
    double Get_pitch(int key, std::vector<int>& L_n, double& dis);
    void Temperament_shift(std::vector<int>& v);
    void n3p_shift();
    void n3m_shift();
    void n5p_shift();
    void n5m_shift();
    void n7p_shift();
    void n7m_shift();
    void Center_Temperament();

    // Choice of pitch and output channel.
    void If_note_on(int& ch_in, int& key_in, int vel, int& ch_out, int& key_out, double& dx,
                    std::vector<int>& L_n);
    void If_note_off(int ch_in, int key_in, int& ch_out, int& key_out);
    // The input channel and key of the note that a note-on or note-off of
    // channel `ch` and key byte `key` names: its own, or for a channel in
    // coordinate mode those of the note at its source, as far as they arrived.
    // A note is looked up by this identity, never by the key byte of a note
    // that came with its coordinates (that byte is its key out).
    void Note_identity(int ch, int key, int& ch_note, int& key_note) const;
    // What channel `ch` was told for its next note in another mode than the
    // plain one is spent (Source_state::Reset_channel): the next note-on on it
    // is a plain one unless told again. A channel in the plain mode keeps its
    // bend offset.
    void Spend_channel_state(int ch);
    double Choose_pitch(int key, int mode, std::vector<int>& L_n, double& dis, int& spare,
                        std::vector<Candidate>& L_cand, int keep, double& x_min, double& x_max, int& level);
    double Choose_pitch(int key, int mode, std::vector<int>& L_n, double& dis, int& spare);
    double Choose_pitch(int key, int mode);
    double Choose_pitch_2(double x_min, double x_max, std::vector<int>& L_n, double& dis, int& spare,
                          std::vector<Candidate>& L_cand, int keep);
    double Choose_pitch_2(double x_min, double x_max);
    double Get_dissonance_wrt_List(std::vector<int>& v);
    int Center_key(int key, int mode);
    double radius_delta(int mode);
    int Level_of_key(int key, int mode);
    int Key_min(int key);
    int Key_max(int key);
    int Displ_key(int key, int mode);

    // Chord change, temperament file, wind controller.
    void Change_chord();
    void Save_temper();
    void Load_temper();
    void Edit_file();
    void Apply_Ewi_Parameters();
    // The instance's audio-side engine, which a loaded temperament file also
    // fills under its mutex; the processor sets it on the editor-side engine.
    Tuning* p_tuning1 = nullptr;

    // The identity under which this engine's notes sit in the shared lattice.
    Note_owner Owner() const { return this; }
    // The owner under which If_note_on and If_note_off place and find notes:
    // this engine's own, or, while the audio thread treats what a peer sent
    // over the external connection, that peer's (set and cleared by the audio
    // thread under the engine's mutex).
    Note_owner source_owner = nullptr;
    // When the note that If_note_on places was struck, in the reckoning of the
    // instance that plays it (set by its block processing, under the
    // engine's mutex); the lattice keeps it with the note.
    std::int64_t struck_now = 0;
    // Where the local player's state waits meanwhile; null while it is here.
    Source_state* local_parked = nullptr;
    // The local player's state, wherever it is now. The caller holds the
    // engine's mutex.
    Source_state& Local_state() { return local_parked != nullptr ? *local_parked : static_cast<Source_state&>(*this); }
    const Source_state& Local_state() const
    {
        return local_parked != nullptr ? *local_parked : static_cast<const Source_state&>(*this);
    }
    Note_owner Source() const { return source_owner != nullptr ? source_owner : Owner(); }

    // Sets the lattice tuned against. The audio-side engine also registers on
    // it, under mtx_quorvel, to hear its reference move; it unregisters when
    // rebound or destroyed, so the lattice never writes into a deleted engine.
    void Bind_lattice(Quorvel* q);

    // The pitch choice's view of the lattice (one per decision) and, on the
    // audio side, the slide flute's range for channels in slide mode.
    Lattice_view view;
    Slide_link* p_slide = nullptr;

private:
    void Manager_flag();
    void Redraw();
    void Refresh(const char* binding);
    void Enable(const char* binding, bool on);
    bool Check_temperament();
};
