// The rows of the binding table: for each binding, the engine field it shows
// and sets, its apply method or action, and what its kind needs beyond that.
// Bindings of engines that do not exist yet keep an empty row.
#include "hub/binding_rows.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "compose/markov.h"
#include "compose/musician.h"
#include "hub/manager.h"
#include "pitch/pitch.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "instance/instance.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "sound/sound_links.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// Builds, once, the table that ties each binding to an engine. Each row is a set of plain function
// pointers made from member pointers: given the hub's `Com`, they find the engine through its
// pointer and return the field's address, call its apply method or action, or return its list of
// names. While that engine pointer is null they return null or do nothing. `make_rows` fills the
// rows by binding index with small helpers that can be nested, and `binding_rows` builds the table
// on its first call. A static object's constructor installs the engines' widget callbacks when the
// program starts.
template <class E> E* engine(Com& c);
template <> Tuning* engine<Tuning>(Com& c) { return c.p_tuning; }
template <> Quorvel* engine<Quorvel>(Com& c) { return c.p_quorvel; }
template <> Manager* engine<Manager>(Com& c) { return c.p_manager; }
template <> Tunplot* engine<Tunplot>(Com& c) { return c.p_tunplot; }
template <> Netplot* engine<Netplot>(Com& c) { return c.p_netplot; }
template <> Pitch* engine<Pitch>(Com& c) { return c.p_pitch; }
template <> Markov* engine<Markov>(Com& c) { return c.p_markov; }
template <> Musician* engine<Musician>(Com& c) { return c.p_musician; }
template <> EdSyn* engine<EdSyn>(Com& c) { return c.p_edsyn; }
template <> Midi* engine<Midi>(Com& c) { return c.p_midi; }

// Only declared: it is used inside `decltype` to find the class that declares a member pointer, so
// it is never called.
template <class C, class T> C owner_of(T C::*);

// Maps a field's C++ type to the kind the binding code reads and writes. The branches are resolved
// at compile time.
template <class T> constexpr Field_type field_type()
{
    if constexpr (std::is_same_v<T, int>)
        return Field_type::i;
    else if constexpr (std::is_same_v<T, double>)
        return Field_type::d;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return Field_type::u32;
    else if constexpr (std::is_same_v<T, std::atomic<int>>)
        return Field_type::ai;
    else if constexpr (std::is_same_v<T, std::atomic<double>>)
        return Field_type::ad;
    else {
        // Any other field type stops the build here, so a row can never hold a kind that
        // `field_number` and `set_field_number` do not handle.
        static_assert(std::is_same_v<T, std::string>, "a bound field is an int, a double, a colour or a string");
        return Field_type::s;
    }
}

// Deduces the field's type from the member pointer, so a row's kind always follows the declaration
// of the engine's field.
template <class C, class T> constexpr Field_type field_type_of(T C::*) { return field_type<T>(); }

// The engine comes from the member's own class. The result is the field's address seen as `void*`,
// or null while the hub has no such engine, so a row of a missing engine reads and writes nothing.
template <auto M> void* field(Com& c)
{
    using E = decltype(owner_of(M));
    E* e = engine<E>(c);
    return e != nullptr ? static_cast<void*>(&(e->*M)) : nullptr;
}

// Members that Midi and EdSyn inherit from their common base: the engine is
// named, as the member's own class would be ambiguous.
template <class E, auto M> void* field_of(Com& c)
{
    E* e = engine<E>(c);
    return e != nullptr ? static_cast<void*>(&(e->*M)) : nullptr;
}

// Calls the member function `F` on the engine named by `E`; it does nothing when that engine is
// null.
template <class E, auto F> void call_of(Com& c)
{
    if (E* e = engine<E>(c))
        (e->*F)();
}

// Returns the address of the engine's name list, or null without the engine, so the caller is left
// without a list rather than with a stale one.
template <class E, auto L> const std::vector<std::string>* list_of(Com& c)
{
    E* e = engine<E>(c);
    return e != nullptr ? &(e->*L) : nullptr;
}

// The `_of` helpers match the plain ones below, but take the engine type explicitly for inherited
// members.
template <class E, auto M> Binding_row value_of()
{
    Binding_row r;
    r.type = field_type_of(M);
    r.field = &field_of<E, M>;
    return r;
}

template <class E, auto M, auto A> Binding_row value_apply_of()
{
    Binding_row r = value_of<E, M>();
    r.apply = &call_of<E, A>;
    return r;
}

// Takes the row it is given, adds the list function and returns the row. The helpers nest this
// way, each one adding a single property.
template <class E, auto L> Binding_row listed_of(Binding_row r)
{
    r.list = &list_of<E, L>;
    return r;
}

// The same call, with the engine deduced from the member function's class.
template <auto F> void call(Com& c)
{
    using E = decltype(owner_of(F));
    if (E* e = engine<E>(c))
        (e->*F)();
}

template <auto L> const std::vector<std::string>* list(Com& c)
{
    using E = decltype(owner_of(L));
    E* e = engine<E>(c);
    return e != nullptr ? &(e->*L) : nullptr;
}

// A row that only reads and writes a field: its kind comes from the field's type, and it has no
// apply, list or gauge.
template <auto M> Binding_row value()
{
    Binding_row r;
    r.type = field_type_of(M);
    r.field = &field<M>;
    return r;
}

template <auto M, auto A> Binding_row value_apply()
{
    Binding_row r = value<M>();
    r.apply = &call<A>;
    return r;
}

// A button row: it has no field, so its kind stays `none` and only `apply` is set.
template <auto A> Binding_row action()
{
    Binding_row r;
    r.apply = &call<A>;
    return r;
}

// Example: a gauge built with min 0 and span 127 (as for `bite_value`) shows 63.5 as 0.5.
template <auto M> Binding_row gauge(double min, double span)
{
    Binding_row r = value<M>();
    r.gauge_min = min;
    r.gauge_span = span;
    return r;
}

// Marks the row so that a read ends with the host push of the setting.
Binding_row pushed(Binding_row r)
{
    r.host_push = true;
    return r;
}

template <auto L> Binding_row listed(Binding_row r)
{
    r.list = &list<L>;
    return r;
}

// The second field comes through `field<M2>`, so the maximum's engine is found just as the
// minimum's is. Both must belong to the same engine class.
template <auto M2> Binding_row two(Binding_row r)
{
    r.field2 = &field<M2>;
    return r;
}

// Sets the file chooser's flags and whether the choice prints the file's access.
Binding_row chooser(Binding_row r, int flags, bool print_access)
{
    r.chooser_flags = flags;
    r.print_access = print_access;
    return r;
}

// Pastes the engine and member names into the index, so `ROW(Tuning, leader)` is
// `rows[binding_index::Tuning_leader]`. The index must therefore exist under exactly that name.
#define ROW(E, S) rows[binding_index::E##_##S]
#define VALUE(E, S) ROW(E, S) = value<&E::S>()
#define APPLY(E, S, A) ROW(E, S) = value_apply<&E::S, &E::A>()
#define ACTION(E, S) ROW(E, S) = action<&E::S>()
// Like APPLY, but with the engine named explicitly, for the members that `Midi` and `EdSyn`
// inherit.
#define CHOICE(E, S, A) ROW(E, S) = value_apply_of<E, &E::S, &E::A>()

std::array<Binding_row, Com::n_bindings> make_rows()
{
    // Value-initialised, so every row that is not assigned below keeps its defaults: no field and
    // no apply.
    std::array<Binding_row, Com::n_bindings> rows {};
    using juce::FileBrowserComponent;

    // Temperament engine.
    ROW(Tuning, temperament) =
        pushed(listed<&Tuning::L_temperament_names>(value_apply<&Tuning::temperament, &Tuning::af_temperament>()));
    // The leader, the dimension and the number of keys are stored, applied, then pushed to the
    // host, as the temperament is.
    ROW(Tuning, leader) = pushed(value_apply<&Tuning::leader, &Tuning::af_leader>());
    ROW(Tuning, i_dim) = pushed(value_apply<&Tuning::i_dim, &Tuning::af_i_dim>());
    ROW(Tuning, N_keys) = pushed(value_apply<&Tuning::N_keys, &Tuning::af_N_keys>());
    ACTION(Tuning, Adjust_key_min);
    ACTION(Tuning, n3p_shift);
    ACTION(Tuning, n3m_shift);
    ACTION(Tuning, n5p_shift);
    ACTION(Tuning, n5m_shift);
    ACTION(Tuning, n7p_shift);
    ACTION(Tuning, n7m_shift);
    ACTION(Tuning, Center_Temperament);
    ROW(Tuning, file_name_temperaments) =
        chooser(value<&Tuning::file_name_temperaments>(),
                FileBrowserComponent::openMode | FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles,
                true);
    ACTION(Tuning, Edit_file);
    ACTION(Tuning, Save_temper);
    ACTION(Tuning, Load_temper);
    APPLY(Tuning, Edit_Temperament, af_edit_temperament);
    VALUE(Tuning, N_res);
    APPLY(Tuning, col, af_col);
    APPLY(Tuning, opt_select, af_opt_select);
    APPLY(Tuning, ch_out_min, af_ch_out_min);
    APPLY(Tuning, ch_out_max, af_ch_out_max);
    ACTION(Tuning, Adjust_pitch);
    ACTION(Tuning, Adjust_key);
    VALUE(Tuning, d_pitch);
    VALUE(Tuning, d_key);
    VALUE(Tuning, opt_adjust_pitch);
    VALUE(Tuning, opt_adjust_key);
    VALUE(Tuning, adjust_pitch_dt);
    VALUE(Tuning, adjust_key_dt);
    // The sustain option applies through `af_mem`, not through a method named after the field.
    APPLY(Tuning, opt_sustain, af_mem);
    APPLY(Tuning, opt_pre_filter, af_opt_pre_filter);
    APPLY(Tuning, hold, af_hold);
    // Both latency gauges show their value directly in [0, 1], from min 0 with span 1.
    ROW(Tuning, latency) = gauge<&Tuning::latency>(0.0, 1.0);
    ROW(Tuning, latency_mean) = gauge<&Tuning::latency_mean>(0.0, 1.0);
    VALUE(Tuning, bite_midi_code);
    ROW(Tuning, bite_value) = gauge<&Tuning::bite_value>(0.0, 127.0);
    // The five EWI settings share one apply method, so changing any one of them reapplies them
    // all.
    APPLY(Tuning, breath_gain, Apply_Ewi_Parameters);
    APPLY(Tuning, bite_gain, Apply_Ewi_Parameters);
    APPLY(Tuning, bite_ac_gain, Apply_Ewi_Parameters);
    APPLY(Tuning, bend_gain, Apply_Ewi_Parameters);
    APPLY(Tuning, key_delay, Apply_Ewi_Parameters);
    APPLY(Tuning, opt_transform_midi_out, af_transform_midi_out);
    VALUE(Tuning, verbose);
    VALUE(Tuning, verbose_MM1);
    VALUE(Tuning, verbose_MMpitch1);
    VALUE(Tuning, verbose_MMtunplot);
    VALUE(Tuning, verbose_MMnetplot);
    VALUE(Tuning, verbose_MMmusician);
    VALUE(Tuning, verbose_MMmanager);
    VALUE(Tuning, verbose_MMtuning);
    VALUE(Tuning, verbose_MMtuning1);
    VALUE(Tuning, verbose_MMmidi);
    VALUE(Tuning, verbose_MMEC);
    VALUE(Tuning, verbose_MM2);
    VALUE(Tuning, verbose_MM3);
    VALUE(Tuning, verbose_MMms1);
    VALUE(Tuning, verbose_MMms2);
    VALUE(Tuning, opt_scan_midicontrol);
    VALUE(Tuning, opt_trivial_midi_transmit);
    VALUE(Tuning, opt_STM_mode);
    VALUE(Tuning, opt_MM_filter);
    ACTION(Tuning, Change_chord);
    // These chord options all apply through `af_ChangeChord`.
    APPLY(Tuning, opt_candidate, af_ChangeChord);
    APPLY(Tuning, opt_avoid_same, af_ChangeChord);
    APPLY(Tuning, opt_force_change, af_ChangeChord);
    // One two-value slider: `shift_key_min` is its minimum and `shift_key_max` its maximum, and
    // changing it applies `af_shift_key_min`.
    ROW(Tuning, shift_key_min) = two<&Tuning::shift_key_max>(value_apply<&Tuning::shift_key_min, &Tuning::af_shift_key_min>());
    APPLY(Tuning, best_reson, af_ChangeChord);
    // The lowest and highest keys each choose from the same list, `L_key_names`, so a combo box
    // index is a position in that list.
    ROW(Tuning, I_key_min) = listed<&Tuning::L_key_names>(value_apply<&Tuning::I_key_min, &Tuning::af_I_key_min>());
    ROW(Tuning, I_key_max) = listed<&Tuning::L_key_names>(value_apply<&Tuning::I_key_max, &Tuning::af_I_key_max>());
    APPLY(Tuning, opt_restrict_D, af_ChangeChord);
    APPLY(Tuning, ch_in, af_ch_in);
    APPLY(Tuning, opt_ondrix, af_opt_ondrix);
    ACTION(Tuning, start_EC_server);
    APPLY(Tuning, opt_external_connect, af_opt_external_connect);
    APPLY(Tuning, name_server_IP, af_name_server_IP);
    VALUE(Tuning, id_input);
    VALUE(Tuning, id_output);
    APPLY(Tuning, opt_mute_EC, af_opt_mute_EC);
    ACTION(Tuning, EC_send_name);

    // The instance's editor-side lattice.
    ROW(Quorvel, dis_Ln_min) = gauge<&Quorvel::dis_Ln_min>(0.0, 30.0);
    ROW(Quorvel, N_lead) = gauge<&Quorvel::N_lead>(0.0, 30.0);
    ROW(Quorvel, dis_tot) = gauge<&Quorvel::dis_tot>(0.0, 30.0);
    ACTION(Quorvel, Test_convert);

    // Manager: settings are only stored; it reads them on its next tick.
    VALUE(Manager, warning_1);
    VALUE(Manager, c_stab_shift);
    VALUE(Manager, opt_ajust_pitch);
    VALUE(Manager, details);
    ACTION(Manager, Print_event);
    ACTION(Manager, Test_pitch_bend);
    ACTION(Manager, Reset_notes);
    ACTION(Manager, Reset_all_notes);
    ACTION(Manager, Reset_pitch);
    ROW(Manager, directory_name_config) =
        chooser(value<&Manager::directory_name_config>(),
                FileBrowserComponent::openMode | FileBrowserComponent::canSelectDirectories, false);
    ACTION(Manager, Save_list_notes_1);
    ACTION(Manager, Load_list_notes_1);
    ACTION(Manager, Save_list_notes_2);
    ACTION(Manager, Load_list_notes_2);
    ACTION(Manager, Save_list_notes_3);
    ACTION(Manager, Load_list_notes_3);
    ACTION(Manager, Save_list_notes_4);
    ACTION(Manager, Load_list_notes_4);
    ACTION(Manager, Save_list_notes_5);
    ACTION(Manager, Load_list_notes_5);
    ACTION(Manager, Save_list_notes_6);
    ACTION(Manager, Load_list_notes_6);
    VALUE(Manager, verbose);
    VALUE(Manager, verbose_mm);

    // The pitch plot: every change redraws it; the octave range also moves
    // its vertical scale.
    ROW(Tunplot, o_min) = two<&Tunplot::o_max>(value_apply<&Tunplot::o_min, &Tunplot::af_o_min>());
    APPLY(Tunplot, width_forest, af_changes);
    APPLY(Tunplot, C_forest, af_changes);
    APPLY(Tunplot, opt_label_frac, af_changes);
    APPLY(Tunplot, opt_staff, af_changes);
    APPLY(Tunplot, opt_display_ch_in, af_changes);
    APPLY(Tunplot, coef, af_changes);
    APPLY(Tunplot, width_equal, af_changes);
    APPLY(Tunplot, width_temp, af_changes);
    APPLY(Tunplot, width_interv, af_changes);
    APPLY(Tunplot, width_min, af_changes);
    // The mouse options only change what the next mouse move shows.
    VALUE(Tunplot, opt_show_mouse);
    VALUE(Tunplot, opt_display_note_properties);
    VALUE(Tunplot, verbose);

    // The lattice plot: a changed range asks for a full redraw, a changed
    // setting for a redraw with the new parameters.
    ROW(Netplot, o_min) = two<&Netplot::o_max>(value_apply<&Netplot::o_min, &Netplot::af_o_min>());
    APPLY(Netplot, opt_forest, af_changes);
    APPLY(Netplot, C_forest, af_changes);
    APPLY(Netplot, opt_smooth, af_changes);
    VALUE(Netplot, seuil_smooth);
    APPLY(Netplot, opt_grid, af_changes);
    APPLY(Netplot, opt_show_pitch_shift, af_changes);
    APPLY(Netplot, opt_show_audio_pitch_shift, af_changes);
    APPLY(Netplot, opt_perspective, af_changes);
    APPLY(Netplot, x_pp, af_changes);
    APPLY(Netplot, y_pp, af_changes);
    APPLY(Netplot, z_pp, af_changes);
    // Each axis range of the lattice plot is one two-value row, with min and max applied together
    // through `af_changes`.
    ROW(Netplot, x_min) = two<&Netplot::x_max>(value_apply<&Netplot::x_min, &Netplot::af_changes>());
    ROW(Netplot, y_min) = two<&Netplot::y_max>(value_apply<&Netplot::y_min, &Netplot::af_changes>());
    ROW(Netplot, z_min) = two<&Netplot::z_max>(value_apply<&Netplot::z_min, &Netplot::af_changes>());
    APPLY(Netplot, coef, af_changes);
    APPLY(Netplot, R2, af_changes);
    APPLY(Netplot, C2, af_changes);
    APPLY(Netplot, C_bg, af_changes);
    APPLY(Netplot, C_l, af_changes);
    APPLY(Netplot, C_ps, af_changes);
    APPLY(Netplot, C_ps2, af_changes);
    APPLY(Netplot, C_text, af_changes);
    APPLY(Netplot, C_select, af_changes);
    APPLY(Netplot, C_vs, af_changes);
    APPLY(Netplot, C_vol, af_changes);
    APPLY(Netplot, C_ann2, af_changes);
    APPLY(Netplot, C_ann3, af_changes);
    APPLY(Netplot, radius_oct, af_changes);
    VALUE(Netplot, opt_show_mouse);
    VALUE(Netplot, verbose);

    // The editor-side pitch detection: a detection setting is handed to the
    // audio-side engine at the manager's next tick.
    APPLY(Pitch, opt_detect_pitch, af_opt_detect_pitch);
    VALUE(Pitch, opt_stabilise);
    APPLY(Pitch, opt_audio_to_midi, af_changes_pitch_to_process);
    VALUE(Pitch, n_harmonics);
    VALUE(Pitch, opt_TF_log);
    APPLY(Pitch, fmin, af_changes_pitch_to_process);
    APPLY(Pitch, fmax, af_changes_pitch_to_process);
    APPLY(Pitch, I0, af_changes_pitch_to_process);
    APPLY(Pitch, a_vel, af_changes_pitch_to_process);
    APPLY(Pitch, seuil_C, af_changes_pitch_to_process);
    APPLY(Pitch, r, af_changes_pitch_to_process);
    APPLY(Pitch, opt_variable_steps, af_changes_pitch_to_process);
    APPLY(Pitch, n_note_seuil, af_changes_pitch_to_process);
    APPLY(Pitch, n_blank_seuil, af_changes_pitch_to_process);
    APPLY(Pitch, x_seuil, af_changes_pitch_to_process);
    APPLY(Pitch, prec_pitch, af_changes_pitch_to_process);
    APPLY(Pitch, opt_slide_flute, af_opt_slide_flute);
    VALUE(Pitch, nom_fichier_USB);
    // The position applies through `set_slider_to_pos`, unlike the detection settings around it.
    APPLY(Pitch, pos, set_slider_to_pos);
    VALUE(Pitch, duree_min_coulisse);
    APPLY(Pitch, Dx1, af_Dx);
    APPLY(Pitch, Dx2, af_Dx);
    VALUE(Pitch, rate_cv);
    VALUE(Pitch, verbose);
    VALUE(Pitch, verbose2);

    // The composer: its thread reads these while the editor writes them.
    ROW(Markov, nom_fichier_markov) =
        chooser(value<&Markov::nom_fichier_markov>(),
                FileBrowserComponent::openMode | FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles,
                true);
    ACTION(Markov, Edit_file);
    ACTION(Markov, Test_Note_On);
    VALUE(Markov, Dt1);
    VALUE(Markov, date_decalage);
    VALUE(Markov, opt_tie);
    VALUE(Markov, opt_sus);
    ACTION(Markov, Lecture_definition_markov);
    ACTION(Markov, Scan_plugins);
    ACTION(Markov, Start);
    ACTION(Markov, Notify);
    VALUE(Markov, verbose);
    VALUE(Musician, verbose);

    // The built-in synthesizer's sound selection.
    ROW(EdSyn, choix_category) = listed_of<EdSyn, &EdSyn::L_category>(value_apply_of<EdSyn, &EdSyn::choix_category, &EdSyn::af_choix_category>());
    ROW(EdSyn, choix_name) = listed_of<EdSyn, &EdSyn::L_names>(value_apply_of<EdSyn, &EdSyn::choix_name, &EdSyn::af_choix_name>());
    ROW(EdSyn, choix_PC) = pushed(value_apply_of<EdSyn, &EdSyn::choix_PC, &EdSyn::af_choix_PC>());
    CHOICE(EdSyn, choix_volume, af_volume);
    CHOICE(EdSyn, choix_reverb, af_reverb);
    CHOICE(EdSyn, choix_chorus, af_chorus);
    CHOICE(EdSyn, choix_sature, af_sature);

    // The outside synthesizer's sound selection.
    ROW(Midi, choix_synthe) = pushed(listed_of<Midi, &Midi::L_synthe>(value_apply_of<Midi, &Midi::choix_synthe, &Midi::af_choix_synthe>()));
    ROW(Midi, choix_bank) = listed_of<Midi, &Midi::L_bank>(value_apply_of<Midi, &Midi::choix_bank, &Midi::af_choix_bank>());
    ROW(Midi, choix_category) = listed_of<Midi, &Midi::L_category>(value_apply_of<Midi, &Midi::choix_category, &Midi::af_choix_category>());
    ROW(Midi, choix_name) = listed_of<Midi, &Midi::L_names>(value_apply_of<Midi, &Midi::choix_name, &Midi::af_choix_name>());
    CHOICE(Midi, choix_MSB, af_choix_PC);
    CHOICE(Midi, choix_LSB, af_choix_PC);
    ROW(Midi, choix_PC) = pushed(value_apply_of<Midi, &Midi::choix_PC, &Midi::af_choix_PC>());
    CHOICE(Midi, choix_volume, af_volume);
    CHOICE(Midi, choix_reverb, af_reverb);
    CHOICE(Midi, choix_chorus, af_chorus);
    CHOICE(Midi, choix_sature, af_sature);
    CHOICE(Midi, choix_vibrato_rate, af_vibrato_rate);
    CHOICE(Midi, choix_vibrato_depth, af_vibrato_depth);
    CHOICE(Midi, choix_vibrato_delay, af_vibrato_delay);
    // A button on `Midi`, with the engine deduced from the function's class.
    ROW(Midi, Calibrate_pitch_bend) = action<&Midi::Calibrate_pitch_bend>();
    return rows;
}

#undef ROW
#undef VALUE
#undef APPLY
#undef ACTION
#undef CHOICE

// The engines' calls towards the widgets. The composer's and the musician's
// come from their threads: the widget work is posted to the message thread and
// dropped when the instance has no editor by then.
struct Install_links {
    // Runs while the program's static objects are initialised, so the link callbacks are set
    // before any engine can call them.
    Install_links()
    {
        // The sound engine's calls run at once on the `Com` they are given, with no posting.
        sound_links.refresh_widget = [](Com& c, const char* b) { c.slot(b).refresh(); };
        sound_links.enable_widget = [](Com& c, const char* b, bool on) { c.enable(b, on); };
        // A null processor drops the refresh. The posted work keeps its own copy of the name,
        // because it runs after this call has returned.
        markov_links.refresh_widget = [](Markov& m, const char* b) {
            if (m.processor != nullptr)
                Com::post(*m.processor, [name = std::string(b)](Com& c) { c.slot(name).refresh(); });
        };
        markov_links.start_text = [](Markov& m, const char* text) {
            if (m.processor != nullptr)
                Com::post(*m.processor, [t = juce::String(text)](Com& c) {
                    if (c.Markov_Start != nullptr)
                        c.Markov_Start->setButtonText(t);
                });
        };
        markov_links.repaint_grid = [](Markov& m) {
            if (m.processor != nullptr)
                Com::post(*m.processor, [](Com& c) {
                    if (c.Markov_Draw_plugins_window != nullptr)
                        c.Markov_Draw_plugins_window->repaint();
                });
        };
    }
} install_links;

} // namespace

// Returns the rows, indexed like `binding_index`.
Binding_row* binding_rows()
{
    // A function-local static: built by `make_rows` on the first call only, with C++ guarding that
    // first initialisation against concurrent calls. Later calls return the same array.
    static std::array<Binding_row, Com::n_bindings> rows = make_rows();
    return rows.data();
}
