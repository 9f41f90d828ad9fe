// The rows of the binding table: for each binding, the engine field it shows
// and sets, its apply method or action, and what its kind needs beyond that.
// Bindings of engines that do not exist yet keep an empty row.
#include "hub/binding_rows.h"

#include <array>
#include <cstdint>
#include <type_traits>

#include "hub/manager.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

template <class E> E* engine(Com& c);
template <> Tuning* engine<Tuning>(Com& c) { return c.p_tuning; }
template <> Quorvel* engine<Quorvel>(Com& c) { return c.p_quorvel; }
template <> Manager* engine<Manager>(Com& c) { return c.p_manager; }

template <class C, class T> C owner_of(T C::*);

template <class T> constexpr Field_type field_type()
{
    if constexpr (std::is_same_v<T, int>)
        return Field_type::i;
    else if constexpr (std::is_same_v<T, double>)
        return Field_type::d;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return Field_type::u32;
    else {
        static_assert(std::is_same_v<T, std::string>, "a bound field is an int, a double, a colour or a string");
        return Field_type::s;
    }
}

template <class C, class T> constexpr Field_type field_type_of(T C::*) { return field_type<T>(); }

template <auto M> void* field(Com& c)
{
    using E = decltype(owner_of(M));
    E* e = engine<E>(c);
    return e != nullptr ? static_cast<void*>(&(e->*M)) : nullptr;
}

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

template <auto A> Binding_row action()
{
    Binding_row r;
    r.apply = &call<A>;
    return r;
}

template <auto M> Binding_row gauge(double min, double span)
{
    Binding_row r = value<M>();
    r.gauge_min = min;
    r.gauge_span = span;
    return r;
}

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

template <auto M2> Binding_row two(Binding_row r)
{
    r.field2 = &field<M2>;
    return r;
}

Binding_row chooser(Binding_row r, int flags, bool print_access)
{
    r.chooser_flags = flags;
    r.print_access = print_access;
    return r;
}

#define ROW(E, S) rows[binding_index::E##_##S]
#define VALUE(E, S) ROW(E, S) = value<&E::S>()
#define APPLY(E, S, A) ROW(E, S) = value_apply<&E::S, &E::A>()
#define ACTION(E, S) ROW(E, S) = action<&E::S>()

std::array<Binding_row, Com::n_bindings> make_rows()
{
    std::array<Binding_row, Com::n_bindings> rows {};
    using juce::FileBrowserComponent;

    // Temperament engine.
    ROW(Tuning, temperament) =
        pushed(listed<&Tuning::L_temperament_names>(value_apply<&Tuning::temperament, &Tuning::af_temperament>()));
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
    APPLY(Tuning, opt_sustain, af_mem);
    APPLY(Tuning, opt_pre_filter, af_opt_pre_filter);
    APPLY(Tuning, hold, af_hold);
    ROW(Tuning, latency) = gauge<&Tuning::latency>(0.0, 1.0);
    ROW(Tuning, latency_mean) = gauge<&Tuning::latency_mean>(0.0, 1.0);
    VALUE(Tuning, bite_midi_code);
    ROW(Tuning, bite_value) = gauge<&Tuning::bite_value>(0.0, 127.0);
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
    APPLY(Tuning, opt_candidate, af_ChangeChord);
    APPLY(Tuning, opt_avoid_same, af_ChangeChord);
    APPLY(Tuning, opt_force_change, af_ChangeChord);
    ROW(Tuning, shift_key_min) = two<&Tuning::shift_key_max>(value_apply<&Tuning::shift_key_min, &Tuning::af_shift_key_min>());
    APPLY(Tuning, best_reson, af_ChangeChord);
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
    VALUE(Manager, verbose);
    VALUE(Manager, verbose_mm);
    return rows;
}

} // namespace

Binding_row* binding_rows()
{
    static std::array<Binding_row, Com::n_bindings> rows = make_rows();
    return rows.data();
}
