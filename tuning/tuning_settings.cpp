// The engine's construction, apply methods and refusals.
#include "tuning/tuning.h"

#include <cmath>

#include "tuning/print.h"
#include "tuning/table_builder.h"
#include "tuning/tuning_links.h"

// Builds a `Tuning` engine and applies its settings after each edit: the `af_` methods fold the
// edited value back into range, mark carried values, repaint, and most end with `Manager_flag`,
// which stamps the change and asks the manager to copy settings to the audio side. Every call out
// of the engine goes through `tuning_links`, whose empty hooks do nothing, and the widget hooks
// also need `p_com`. Some actions print an error on the processor instance (`fp == 1`).
// Destruction stops the table builder, closes the external connection and unbinds the lattice, in
// that order.
Tuning_links tuning_links;

// Tables are made only when `fp` is 1; the temperaments and the rational table are built for every
// instance.
Tuning::Tuning(int index, int fp_) : fp(fp_) {
    if (fp == 1)
        Make_tables();
    Construct_temperaments();
    L_ch_out_key.assign(16, -1);
    const int n_colors = static_cast<int>(Plugin_color.size());
    // The double modulo folds a negative index into range: with 5 colours, index -2 gives ((-2 %
    // 5) + 5) % 5 = 3.
    col = Plugin_color[static_cast<size_t>(((index % n_colors) + n_colors) % n_colors)];
    Create_rational_table();
    EC_in.reserve(100);
    L_key_names.reserve(120);
    // Each of the 120 keys is named by its pitch class, then its octave: key 61 gives Notes[1]
    // followed by "5".
    for (int k = 0; k < 120; ++k)
        L_key_names.push_back(Notes[static_cast<size_t>(k % 12)] + std::to_string(k / 12));
}

Tuning::~Tuning() {
    // Its thread writes the table and i_dim: gone before anything else.
    table_builder.reset();
    if (verbose != 0)
        Print_out() << "Tuning::~Tuning(), this=" << static_cast<const void*>(this) << " fp=" << fp << '\n';
    // Neither the sender thread nor the network reader may outlive the engine.
    if ((EC != nullptr || sender != nullptr || th_EC_sender != nullptr) && tuning_links.ec_close)
        tuning_links.ec_close(*this);
    Bind_lattice(nullptr);
}

// Only the processor instance attaches to the lattice, under `mtx_quorvel`; other instances just
// keep the pointer. Detaching before attaching keeps a single attachment even when `q` is the
// lattice already bound.
void Tuning::Bind_lattice(Quorvel* q) {
    if (fp == 1) {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        if (p_quorvel != nullptr)
            p_quorvel->Detach(this);
        if (q != nullptr)
            q->Attach(this);
    }
    p_quorvel = q;
}

void Tuning::Manager_flag() {
    // Stamped before the hook is called, so the stamp is set even when no manager is installed.
    settings_changed_at.store(Change_stamp(), std::memory_order_relaxed);
    if (tuning_links.manager_changed)
        tuning_links.manager_changed(*this);
}

void Tuning::Redraw() {
    if (tuning_links.redraw_plots)
        tuning_links.redraw_plots(*this);
}

// Nothing happens without an editor (`p_com`) or an installed hook; the same holds for `Enable`.
void Tuning::Refresh(const char* binding) {
    if (p_com != nullptr && tuning_links.refresh_widget)
        tuning_links.refresh_widget(*this, binding);
}

void Tuning::Enable(const char* binding, bool on) {
    if (p_com != nullptr && tuning_links.enable_widget)
        tuning_links.enable_widget(*this, binding, on);
}

void Tuning::af_leader() { Manager_flag(); }

void Tuning::af_temperament() {
    if (fp == 1) {
        Print_out() << "*** Error,Tuning::af_temperament() is forbidden for Processor)";
        return;
    }
    Check_temperament();
    // A switch from a fixed temperament to the adaptive one ends an edit under
    // way, whichever road it came by and with or without an editor, so that a
    // project holds the same either way. The same temperament applied again
    // is no switch; nor does an edit that never began reset the plots' forest.
    const bool to_adaptive = temperament == 0 && temperament_applied != 0;
    // Updated only after `to_adaptive` is computed, since that test reads the previously applied
    // temperament.
    temperament_applied = temperament;
    Show_temperament();
    // Ending the edit calls `af_edit_temperament` so the plots leave their editing settings, then
    // the switch widget shows the new value.
    if (to_adaptive && Edit_Temperament != 0) {
        Edit_Temperament = 0;
        af_edit_temperament();
        Refresh("Tuning_Edit_Temperament");
    }
    Redraw();
    // Host automation changes it with no editor open too: the audio side must
    // receive it at the manager's next copy.
    Manager_flag();
}

void Tuning::Show_temperament() {
    if (p_com == nullptr)
        return;
    // A fixed temperament enables centring, editing and the six shift widgets; the adaptive one
    // enables `Tuning_N_keys` and `Tuning_Adjust_key_min` instead.
    const bool fixed = temperament != 0;
    Enable("Tuning_Center_Temperament", fixed);
    Enable("Tuning_Edit_Temperament", fixed);
    Enable("Tuning_N_keys", !fixed);
    for (const char* b : {"Tuning_n3p_shift", "Tuning_n3m_shift", "Tuning_n5p_shift", "Tuning_n5m_shift",
                          "Tuning_n7p_shift", "Tuning_n7m_shift"})
        Enable(b, fixed);
    Enable("Tuning_Adjust_key_min", !fixed);
}

void Tuning::Temperament_restored() {
    // Unlike `af_temperament`, this neither ends an edit, redraws nor flags the manager.
    temperament_applied = temperament;
    Show_temperament();
}

void Tuning::af_edit_temperament() {
    if (tuning_links.edit_temperament_plots)
        tuning_links.edit_temperament_plots(*this, Edit_Temperament == 1);
}

void Tuning::af_i_dim() {
    if (verbose != 0)
        Print_out() << "Tuning::af_i_dim()" << '\n';
    // The table is rebuilt before the redraw so the plots read the new dimension.
    Create_rational_table();
    Redraw();
    Manager_flag();
    if (verbose != 0)
        Print_out() << "end of Tuning::af_i_dim()" << '\n';
}

void Tuning::af_N_keys() {
    Redraw();
    Manager_flag();
}

void Tuning::af_col() {
    Mark_changed(carried_col);
    Redraw();
    Manager_flag();
}

void Tuning::af_mem() { Manager_flag(); }
void Tuning::af_hold() {
    Mark_changed(carried_hold);
    Manager_flag();
}
void Tuning::af_opt_pre_filter() {
    Mark_changed(carried_opt_pre_filter);
    Manager_flag();
}
void Tuning::af_transform_midi_out() { Manager_flag(); }
void Tuning::af_ChangeChord() { Manager_flag(); }
void Tuning::af_shift_key_min() { Manager_flag(); }

// The output channels index a table of 16: out-of-range bounds are folded back
// even without an editor (restored state reaches the audio side through the
// manager's copy), only the widget refresh needs one.
void Tuning::af_ch_out_min() {
    // Below 0 folds to 0, above `ch_out_max` folds to it: 9 with a maximum of 7 gives 7. The
    // manager is flagged whether or not a value moved.
    int v = ch_out_min;
    if (ch_out_min < 0)
        v = 0;
    else if (ch_out_min > ch_out_max)
        v = ch_out_max;
    if (v != ch_out_min) {
        ch_out_min = v;
        Refresh("Tuning_ch_out_min");
    }
    Manager_flag();
}

void Tuning::af_ch_out_max() {
    int v = ch_out_max;
    // Above 15 folds to 15, below `ch_out_min` folds to it.
    if (ch_out_max > 15)
        v = 15;
    else if (ch_out_max < ch_out_min)
        v = ch_out_min;
    if (v != ch_out_max) {
        ch_out_max = v;
        Refresh("Tuning_ch_out_max");
    }
    Manager_flag();
}

void Tuning::af_I_key_min() {
    // The bound against `I_key_max` is applied first, then the floor of 24: 100 with a maximum of
    // 80 gives 80.
    if (I_key_min > I_key_max) {
        I_key_min = I_key_max;
        Refresh("Tuning_I_key_min");
    }
    if (I_key_min < 24) {
        I_key_min = 24;
        Refresh("Tuning_I_key_min");
    }
    Manager_flag();
}

void Tuning::af_I_key_max() {
    if (I_key_max < I_key_min) {
        I_key_max = I_key_min;
        Refresh("Tuning_I_key_max");
    }
    if (I_key_max > 96) {
        I_key_max = 96;
        Refresh("Tuning_I_key_max");
    }
    Manager_flag();
}

void Tuning::af_ch_in() {
    // The channel must be 0 to 15 before it indexes `L_colors_ch`; an outside value goes to the
    // nearer end and is printed.
    if (ch_in < 0 || ch_in > 15) {
        const int asked = ch_in;
        ch_in = ch_in < 0 ? 0 : 15;
        Print_out() << "Tuning::af_ch_in(): ch_in=" << asked << " is not a MIDI channel, set to " << ch_in << '\n';
        Refresh("Tuning_ch_in");
    }
    col = static_cast<uint32_t>(L_colors_ch[static_cast<size_t>(ch_in)]);
    Mark_changed(carried_col);
    Manager_flag();
    Refresh("Tuning_col");
}

// Only marks the notes for a fresh pass; the manager is not flagged.
void Tuning::af_opt_select() { notes_changed = 2; }

void Tuning::af_opt_ondrix() {
    Show_opt_ondrix();
    Manager_flag();
}

void Tuning::Show_opt_ondrix() {
    // The synthesiser choice widgets are enabled only when `opt_ondrix` is exactly 1.
    for (const char* b : {"EdSyn_choix_category", "EdSyn_choix_name", "EdSyn_choix_PC", "EdSyn_choix_volume",
                          "EdSyn_choix_reverb", "EdSyn_choix_chorus", "EdSyn_choix_sature"})
        Enable(b, opt_ondrix == 1);
}

void Tuning::Adjust_key_min() {
    std::vector<int> L_n;
    double dis = 0.0;
    const int k = key_min;
    // `key_min` moves by the rounded offset of its pitch: pitch 60.7 for key 60 gives floor(0.7 +
    // 0.5) = 1, so key 61.
    const double p = Get_pitch(k, L_n, dis);
    key_min = k + static_cast<int>(std::floor(p - k + 0.5));
    Mark_changed(carried_key_min);
    Redraw();
    Manager_flag();
}

void Tuning::Adjust_pitch() {
    if (fp == 1)
        Print_out() << "*** Error,Tuning::Adjust_pitch() is forbidden for Processor)";
}

void Tuning::Adjust_key() {
    if (fp == 1)
        Print_out() << "*** Error,Tuning::Adjust_key() is forbidden for Processor)";
}

// Appends to `out` without clearing it first.
void Tuning::Select_notes_from_ch_in(const std::vector<Note>& list, std::vector<Note>& out, int ch_in_) {
    for (const Note& n : list)
        if (n.ch_in == ch_in_)
            out.push_back(n);
}

void Tuning::Print_rational_table() {
    if (verbose != 0)
        Print_out() << "There are M=" << M << " notes per semitone" << '\n';
    Print table(1);
    // Each entry of the rational table is printed as its ratio a/b with the natural log of that
    // ratio.
    for (std::vector<int>& v : L_TR) {
        AB ab = Convert_Ln_to_AB(v);
        table << "\t a/b=" << ab.a << "/" << ab.b << " x=" << std::log(double(ab.a) / double(ab.b));
    }
}

void Tuning::af_opt_external_connect() {
    // Without an editor the connection is left as it is.
    if (p_com == nullptr)
        return;
    if (tuning_links.ec_apply)
        tuning_links.ec_apply(*this);
}

void Tuning::EC_send_name() {
    // Silent when the connection option is off; prints a message when it is on but no connection
    // exists.
    if (opt_external_connect == 0)
        return;
    if (EC == nullptr) {
        Print_out() << "We can not send, because EC is nullptr" << '\n';
        return;
    }
    if (tuning_links.ec_send_name)
        tuning_links.ec_send_name(*this);
}

void Tuning::af_opt_mute_EC() { Manager_flag(); }
void Tuning::start_EC_server() {}
void Tuning::af_name_server_IP() {}
