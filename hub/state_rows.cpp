// The saved state's table. Ranges are what the engines can take: a flag 0..1,
// a channel 0..15, a key or a controller value 0..127, an index within its list;
// never narrower than the widget that sets the value, or a project would
// reload as another what its editor played.
#include "hub/state_rows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "hub/manager.h"
#include "hub/parameters.h"
#include "compose/markov.h"
#include "compose/musician.h"
#include "pitch/pitch.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "sound/sound_tables.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// Maps an engine type to the pointer that Parameters holds for it. The primary template is
// declared but never defined, so a row whose owner is none of these ten types fails to link. Each
// specialization returns the pointer as it stands, which may be null.
template <class E> E* engine(Parameters& p);
template <> Tuning* engine<Tuning>(Parameters& p) { return p.p_tuning; }
template <> Quorvel* engine<Quorvel>(Parameters& p) { return p.p_quorvel; }
template <> Manager* engine<Manager>(Parameters& p) { return p.p_manager; }
template <> EdSyn* engine<EdSyn>(Parameters& p) { return p.p_edsyn; }
template <> Midi* engine<Midi>(Parameters& p) { return p.p_midi; }
template <> Pitch* engine<Pitch>(Parameters& p) { return p.p_pitch; }
template <> Markov* engine<Markov>(Parameters& p) { return p.p_markov; }
template <> Musician* engine<Musician>(Parameters& p) { return p.p_musician; }
template <> Tunplot* engine<Tunplot>(Parameters& p) { return p.p_tunplot; }
template <> Netplot* engine<Netplot>(Parameters& p) { return p.p_netplot; }

// Declared only, and used only inside decltype: owner_of gives the class of a member pointer and
// type_of gives the member's type. They are never called.
template <class C, class T> C owner_of(T C::*);
template <class C, class T> T type_of(T C::*);

// E names the engine where the member is inherited (the two sound selections).
template <auto M, class E = decltype(owner_of(M))> void* field(Parameters& p)
{
    // Gives the address of member M in the engine that Parameters points to, or null when that
    // engine is absent. A row's accessor is this function, so every read or write of a row goes
    // through it. When E is passed explicitly, the member pointer must still be usable on E, as it
    // is for a derived engine.
    E* e = engine<E>(p);
    return e != nullptr ? static_cast<void*>(&(e->*M)) : nullptr;
}

// Chooses the row's storage kind from the member's declared type, checked in this order. Any type
// not listed here, text included, falls to State_type::s, so a new numeric member type must be
// added before its rows can be read as numbers.
template <auto M> constexpr State_type type()
{
    using T = decltype(type_of(M));
    if constexpr (std::is_same_v<T, int>)
        return State_type::i;
    else if constexpr (std::is_same_v<T, double>)
        return State_type::d;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return State_type::u32;
    else if constexpr (std::is_same_v<T, std::atomic<int>>)
        return State_type::ai;
    else if constexpr (std::is_same_v<T, std::atomic<double>>)
        return State_type::ad;
    else
        return State_type::s;
}

// Builds a numeric row: name, storage kind, accessor, numeric default, no text default, and the
// range lo..hi.
template <auto M, class E = decltype(owner_of(M))> State_row num(const char* name, double def, double lo, double hi)
{
    return State_row { name, type<M>(), &field<M, E>, def, nullptr, lo, hi };
}
// A choice row spans 0..last and sets the choice mark. Bounded then returns an out-of-range value
// to the default instead of clamping it.
template <auto M> State_row choice(const char* name, double def, int last)
{
    State_row r = num<M>(name, def, 0, last);
    r.choice = true;
    return r;
}
// A flag is a numeric row clamped to 0..1. A stored 3 reloads as 1 and a stored -2 reloads as 0.
template <auto M> State_row flag(const char* name, double def) { return num<M>(name, def, 0, 1); }
// A text row is always of kind s, whatever the member's type. It has a text default and a byte
// cap, and its numeric fields are unused zeros.
template <auto M> State_row text(const char* name, const char* def, std::size_t max_len)
{
    State_row r { name, State_type::s, &field<M>, 0, def, 0, 0 };
    r.max_len = max_len;
    return r;
}
// The range stops only at 1e9. The count callback reports the current length of list L in the
// engine, or 0 when the engine is absent, so the length is read at the time of the call and not
// when the table is built.
template <auto M, auto L, class E = decltype(owner_of(M))> State_row index(const char* name, double def)
{
    State_row r = num<M, E>(name, def, 0, 1e9);
    r.count = [](Parameters& p) -> int {
        E* e = engine<E>(p);
        return e != nullptr ? static_cast<int>((e->*L).size()) : 0;
    };
    return r;
}

// The longest list that a sound-selection index can point into, over every
// table its engine may choose (the lists themselves are built only once a
// sound is selected, and not at all before an editor opens): the bound of a
// restored bank (level 0), category (1) or name (2).
int Longest_list(std::initializer_list<std::pair<const Sound_row*, int>> tables, int level)
{
    // Because longest starts at 1, the bound is never below 1, even when every table is empty.
    std::size_t longest = 1;  // "--" before any selection
    for (const auto& [rows, n] : tables) {
        // Per table: the items of each list, under the list's own key.
        std::map<std::string, std::set<std::string>> lists;
        // Level 0 puts every bank in one list under the empty key. Level 1 groups categories by
        // bank, and level 2 groups names by bank and category. The sets count repeated items once.
        for (int i = 0; i < n; ++i) {
            const Sound_row& r = rows[i];
            // The tab keeps bank and category pairs apart, so "ab" with "c" and "a" with "bc"
            // become different keys. For example, the rows (A,x,n1), (A,x,n2) and (B,y,n1) give 2
            // at level 0 ({A,B}), 1 at level 1 (A:{x}, B:{y}) and 2 at level 2 (A\tx:{n1,n2}).
            const std::string key = level == 0   ? std::string()
                                    : level == 1 ? std::string(r.bank)
                                                 : std::string(r.bank) + '\t' + r.category;
            lists[key].insert(level == 0 ? r.bank : level == 1 ? r.category : r.name);
        }
        // The maximum is taken over every list of every table. Lists are built per table, so the
        // same key in two tables is not merged.
        for (const auto& [key, items] : lists)
            longest = std::max(longest, items.size());
    }
    return static_cast<int>(longest);
}

// Computed once for each engine and level, in a function-local static that is initialized once
// even under concurrent first calls. EdSyn looks at the jemik table alone, while Midi looks at all
// three. The Parameters argument is ignored.
template <class E, int Level> int sound_list_bound(Parameters&)
{
    static const int n = [] {
        if constexpr (std::is_same_v<E, EdSyn>)
            return Longest_list({ { L_instruments_synthe_jemik_, L_instruments_synthe_jemik_size } }, Level);
        else
            return Longest_list({ { L_instruments_synthe_jemik_, L_instruments_synthe_jemik_size },
                                  { L_instruments_fp7_, L_instruments_fp7_size },
                                  { L_instruments_integra7_, L_instruments_integra7_size } },
                                Level);
    }();
    return n;
}

// A sound-selection row defaults to 0, clamps only at 0..1e9, and reports as its count the longest
// list its level can reach.
template <auto M, class E, int Level> State_row sound_index(const char* name)
{
    State_row r = num<M, E>(name, 0, 0, 1e9);
    r.count = &sound_list_bound<E, Level>;
    return r;
}

// Returns a copy of r tagged with a Tuning::Carried field; it changes nothing else in the row.
State_row carried(State_row r, Tuning::Carried field)
{
    r.carried = field;
    return r;
}

// A measured figure defaults to 0 and is clamped to 0..hi. The measured mark tells it apart from
// settings.
template <auto M> State_row measured(const char* name, double hi)
{
    State_row r = num<M>(name, 0, 0, hi);
    r.measured = true;
    return r;
}

// k selects 0 cx, 1 cy, 2 wx, and any other value gives wy. w must index one of the rectangles
// that p.windows points to, which by default are the processor's own.
int& window_field(Parameters& p, int w, int k)
{
    auto& r = (*p.windows)[static_cast<std::size_t>(w)];
    return k == 0 ? r.cx : k == 1 ? r.cy : k == 2 ? r.wx : r.wy;
}

// A window row's accessor returns the address of an int field, so it is never null, unlike an
// engine row's accessor.
template <int W, int K> void* window(Parameters& p) { return &window_field(p, W, K); }

// The names sit in a static array for each W, so the c_str pointers stored in the rows stay valid
// for the life of the program. Because of this, each W must be used with a single prefix, since
// the first prefix seen is kept. Positions are clamped to -32768..32767 and sizes to 0..32767,
// with 300 as the default size.
template <int W> void add_window(std::vector<State_row>& rows, const char* prefix)
{
    static const std::string names[4] = { std::string(prefix) + "_cx", std::string(prefix) + "_cy",
                                          std::string(prefix) + "_wx", std::string(prefix) + "_wy" };
    rows.push_back({ names[0].c_str(), State_type::i, &window<W, 0>, 0, nullptr, -32768, 32767 });
    rows.push_back({ names[1].c_str(), State_type::i, &window<W, 1>, 0, nullptr, -32768, 32767 });
    rows.push_back({ names[2].c_str(), State_type::i, &window<W, 2>, 300, nullptr, 0, 32767 });
    rows.push_back({ names[3].c_str(), State_type::i, &window<W, 3>, 300, nullptr, 0, 32767 });
}

// A colour's 32 bits as the int that holds them (opaque ones are negative).
constexpr double colour(std::uint32_t argb) { return static_cast<std::int32_t>(argb); }
// These bounds span every int32 value, so no colour is changed by the clamp. For example,
// 0xFFFF0000 is stored as -65536 and comes back as the same bits.
constexpr double int_lo = -2147483648.0, int_hi = 2147483647.0;

// path_len is the byte cap of the path texts. big is the upper bound of the measured figures that
// have no natural limit.
constexpr std::size_t path_len = 4096;
constexpr double big = 1e9;
// Told apart by address: two equal literals may share one.
const char chord_folder_marker[] = "(chord folder)";
const char markov_file_marker[] = "(composer's file)";

// The order of push_back is the table order: the order of the attributes in the saved element and
// the index of each value in a State. Inserting a row therefore shifts the index of every later
// one. The reserve only sizes the buffer.
std::vector<State_row> Make_rows()
{
    std::vector<State_row> r;
    r.reserve(214);
    add_window<0>(r, "Tuning_s_MM");
    add_window<1>(r, "Tuning_s_EC");
    add_window<2>(r, "Pitch_Display_Signal");
    add_window<3>(r, "Pitch_Display_Correlation");
    add_window<4>(r, "Pitch_Display_FT");
    add_window<5>(r, "Pitch_Display_slider_pos");
    add_window<6>(r, "Tunplot_Dessin");
    add_window<7>(r, "Netplot_Dessin");
    add_window<8>(r, "Markov_Draw_plugins");

    using T = Tuning;
    // These four rows carry the same names as four of the host parameters.
    r.push_back(index<&T::temperament, &T::L_temperament_names>("Tuning_temperament", 0));
    r.push_back(flag<&T::leader>("Tuning_leader", 1));
    // Tuning_i_dim is a choice row spanning 0..5 with default 4, so a stored 7 reloads as 4, not
    // 5.
    r.push_back(choice<&T::i_dim>("Tuning_i_dim", 4, 5));
    r.push_back(choice<&T::N_keys>("Tuning_N_keys", 0, 4));
    r.push_back(text<&T::file_name_temperaments>("Tuning_file_name_temperaments",
                                                 "./List_of_fixed_temperaments.temper", path_len));
    r.push_back(flag<&T::Edit_Temperament>("Tuning_Edit_Temperament", 0));
    r.push_back(num<&T::N_res>("Tuning_N_res", 5, 0, 100));
    r.push_back(carried(num<&T::col>("Tuning_col", colour(0xFFFF0000), int_lo, int_hi), T::carried_col));
    r.push_back(num<&T::opt_select>("Tuning_opt_select", 1, 0, 1000));
    r.push_back(num<&T::ch_out_min>("Tuning_ch_out_min", 0, 0, 15));
    r.push_back(num<&T::ch_out_max>("Tuning_ch_out_max", 15, 0, 15));
    r.push_back(num<&T::d_pitch>("Tuning_d_pitch", 0.1, 0, 1000));
    r.push_back(flag<&T::opt_adjust_pitch>("Tuning_opt_adjust_pitch", 0));
    r.push_back(num<&T::adjust_pitch_dt>("Tuning_adjust_pitch_dt", 20, 1, 100000));
    r.push_back(num<&T::d_key>("Tuning_d_key", 0.7, 0, 1000));
    r.push_back(flag<&T::opt_adjust_key>("Tuning_opt_adjust_key", 0));
    r.push_back(num<&T::adjust_key_dt>("Tuning_adjust_key_dt", 20, 1, 100000));
    r.push_back(choice<&T::opt_sustain>("Tuning_opt_sustain", 2, 2));
    r.push_back(carried(flag<&T::opt_pre_filter>("Tuning_opt_pre_filter", 1), T::carried_opt_pre_filter));
    r.push_back(carried(flag<&T::hold>("Tuning_hold", 0), T::carried_hold));
    r.push_back(measured<&T::latency>("Tuning_latency", big));
    r.push_back(measured<&T::latency_mean>("Tuning_latency_mean", big));
    r.push_back(num<&T::bite_midi_code>("Tuning_bite_midi_code", 20, 0, 127));
    r.push_back(measured<&T::bite_value>("Tuning_bite_value", 127));
    r.push_back(num<&T::breath_gain>("Tuning_breath_gain", 64, 0, 127));
    r.push_back(num<&T::bite_gain>("Tuning_bite_gain", 64, 0, 127));
    r.push_back(num<&T::bite_ac_gain>("Tuning_bite_ac_gain", 64, 0, 127));
    r.push_back(num<&T::bend_gain>("Tuning_bend_gain", 64, 0, 127));
    r.push_back(num<&T::key_delay>("Tuning_key_delay", 8, 0, 10000));
    r.push_back(num<&T::opt_transform_midi_out>("Tuning_opt_transform_midi_out", 0, 0, 10));
    r.push_back(flag<&T::verbose>("Tuning_verbose", 0));
    r.push_back(flag<&T::verbose_MM1>("Tuning_verbose_MM1", 0));
    r.push_back(flag<&T::verbose_MMpitch1>("Tuning_verbose_MMpitch1", 0));
    r.push_back(flag<&T::verbose_MMtunplot>("Tuning_verbose_MMtunplot", 0));
    r.push_back(flag<&T::verbose_MMnetplot>("Tuning_verbose_MMnetplot", 0));
    r.push_back(flag<&T::verbose_MMmusician>("Tuning_verbose_MMmusician", 0));
    r.push_back(flag<&T::verbose_MMmanager>("Tuning_verbose_MMmanager", 0));
    r.push_back(flag<&T::verbose_MMtuning>("Tuning_verbose_MMtuning", 0));
    r.push_back(flag<&T::verbose_MMtuning1>("Tuning_verbose_MMtuning1", 0));
    r.push_back(flag<&T::verbose_MMmidi>("Tuning_verbose_MMmidi", 0));
    r.push_back(flag<&T::verbose_MMEC>("Tuning_verbose_MMEC", 0));
    r.push_back(flag<&T::verbose_MM2>("Tuning_verbose_MM2", 0));
    r.push_back(flag<&T::verbose_MM3>("Tuning_verbose_MM3", 0));
    r.push_back(flag<&T::verbose_MMms1>("Tuning_verbose_MMms1", 0));
    r.push_back(flag<&T::verbose_MMms2>("Tuning_verbose_MMms2", 0));
    r.push_back(flag<&T::opt_scan_midicontrol>("Tuning_opt_scan_midicontrol", 0));
    r.push_back(flag<&T::opt_trivial_midi_transmit>("Tuning_opt_trivial_midi_transmit", 0));
    r.push_back(num<&T::opt_STM_mode>("Tuning_opt_STM_mode", 0, 0, 10));
    r.push_back(num<&T::opt_MM_filter>("Tuning_opt_MM_filter", 0, 0, 10));
    r.push_back(choice<&T::opt_candidate>("Tuning_opt_candidate", 0, 4));
    r.push_back(flag<&T::opt_force_change>("Tuning_opt_force_change", 1));
    r.push_back(num<&T::opt_avoid_same>("Tuning_opt_avoid_same", 0, 0, 3));
    // Each row is bounded on its own, so a state may hold shift_key_min above shift_key_max. The
    // same holds for the channel pair, the key pair and the plot extents.
    r.push_back(num<&T::shift_key_min>("Tuning_shift_key_min", -7, -127, 127));
    r.push_back(num<&T::shift_key_max>("Tuning_shift_key_max", 6, -127, 127));
    r.push_back(num<&T::best_reson>("Tuning_best_reson", 0, 0, 10));
    // The keys the engine lets the remote map choose from (af_I_key_min/max).
    r.push_back(num<&T::I_key_min>("Tuning_I_key_min", 48, 24, 96));
    // The range 24..96 contains the remote-control knob defaults of 48 and 96 that Parameters
    // starts with.
    r.push_back(num<&T::I_key_max>("Tuning_I_key_max", 96, 24, 96));
    r.push_back(num<&T::opt_restrict_D>("Tuning_opt_restrict_D", 0, 0, 10));
    r.push_back(choice<&T::ch_in>("Tuning_ch_in", 0, 15));
    r.push_back(flag<&T::opt_ondrix>("Tuning_opt_ondrix", 1));
    r.push_back(flag<&T::opt_external_connect>("Tuning_opt_external_connect", 0));
    // Bounded cuts this text to at most 253 bytes without splitting a UTF-8 character.
    r.push_back(text<&T::name_server_IP>("Tuning_name_server_IP", "localhost", 253));
    r.push_back(num<&T::id_input>("Tuning_id_input", 11, 0, 255));
    r.push_back(num<&T::id_output>("Tuning_id_output", 0, 0, 255));
    r.push_back(flag<&T::opt_mute_EC>("Tuning_opt_mute_EC", 0));

    // The Quorvel rows are all measured figures, defaulting to 0.
    r.push_back(measured<&Quorvel::dis_Ln_min>("Quorvel_dis_Ln_min", big));
    r.push_back(measured<&Quorvel::N_lead>("Quorvel_N_lead", 1000000));
    r.push_back(measured<&Quorvel::dis_tot>("Quorvel_dis_tot", big));

    r.push_back(flag<&Manager::warning_1>("Manager_warning_1", 1));
    r.push_back(num<&Manager::c_stab_shift>("Manager_c_stab_shift", 0.8, 0, 1000));
    r.push_back(flag<&Manager::opt_ajust_pitch>("Manager_opt_ajust_pitch", 1));
    r.push_back(num<&Manager::details>("Manager_details", 0, 0, 100));
    // The marker pointer makes Default_text build this default at run time.
    r.push_back(text<&Manager::directory_name_config>("Manager_directory_name_config", chord_folder_marker, path_len));
    r.push_back(flag<&Manager::verbose>("Manager_verbose", 0));
    r.push_back(flag<&Manager::verbose_mm>("Manager_verbose_mm", 0));

    using P = Pitch;
    r.push_back(flag<&P::opt_detect_pitch>("Pitch_opt_detect_pitch", 0));
    r.push_back(num<&P::opt_stabilise>("Pitch_opt_stabilise", 1, 0, 10));
    r.push_back(flag<&P::opt_audio_to_midi>("Pitch_opt_audio_to_midi", 1));
    r.push_back(num<&P::n_harmonics>("Pitch_n_harmonics", 20, 1, 100));
    r.push_back(flag<&P::opt_TF_log>("Pitch_opt_TF_log", 0));
    r.push_back(num<&P::fmin>("Pitch_fmin", 260, 1, 24000));
    r.push_back(num<&P::fmax>("Pitch_fmax", 3000, 1, 24000));
    r.push_back(num<&P::I0>("Pitch_I0", -9, -1000, 1000));
    r.push_back(num<&P::a_vel>("Pitch_a_vel", 20, 0, 1000));
    r.push_back(num<&P::seuil_C>("Pitch_seuil_C", 0.1, 0, 1));
    r.push_back(num<&P::r>("Pitch_r", 0.4, 0, 2));
    r.push_back(flag<&P::opt_variable_steps>("Pitch_opt_variable_steps", 1));
    r.push_back(num<&P::n_note_seuil>("Pitch_n_note_seuil", 1, 0, 1000));
    r.push_back(num<&P::n_blank_seuil>("Pitch_n_blank_seuil", 3, 0, 1000));
    r.push_back(num<&P::x_seuil>("Pitch_x_seuil", 0.3, 0, 2));
    r.push_back(num<&P::prec_pitch>("Pitch_prec_pitch", 0.1, 0, 12));
    // Off, manual, or following the detected pitch.
    r.push_back(num<&P::opt_slide_flute>("Pitch_opt_slide_flute", 0, 0, 2));
    r.push_back(text<&P::nom_fichier_USB>("Pitch_nom_fichier_USB", "/dev/ttyUSB0", path_len));
    r.push_back(num<&P::pos>("Pitch_pos", 0, 0, 100000));
    r.push_back(num<&P::duree_min_coulisse>("Pitch_duree_min_coulisse", 0.4, 0, 1000));
    r.push_back(num<&P::Dx1>("Pitch_Dx1", 1.3, 0, 1000));
    r.push_back(num<&P::Dx2>("Pitch_Dx2", 1.6, 0, 1000));
    r.push_back(num<&P::rate_cv>("Pitch_rate_cv", 0.3, 0, 1000));
    r.push_back(flag<&P::verbose>("Pitch_verbose", 0));
    r.push_back(flag<&P::verbose2>("Pitch_verbose2", 0));

    // The plots: octaves and lattice extents bound how much a paint draws;
    // geometry stays where the widgets can put it.
    r.push_back(num<&Tunplot::o_min>("Tunplot_o_min", 3, 0, 10));
    r.push_back(num<&Tunplot::o_max>("Tunplot_o_max", 4, 0, 10));
    r.push_back(num<&Tunplot::width_forest>("Tunplot_width_forest", 0, 0, 3));
    r.push_back(num<&Tunplot::C_forest>("Tunplot_C_forest", colour(0xFF742200), int_lo, int_hi));
    r.push_back(flag<&Tunplot::opt_label_frac>("Tunplot_opt_label_frac", 0));
    r.push_back(flag<&Tunplot::opt_staff>("Tunplot_opt_staff", 0));
    r.push_back(flag<&Tunplot::opt_display_ch_in>("Tunplot_opt_display_ch_in", 1));
    r.push_back(num<&Tunplot::coef>("Tunplot_coef", 10, 1, 20));
    r.push_back(num<&Tunplot::width_equal>("Tunplot_width_equal", 1, 0, 3));
    r.push_back(num<&Tunplot::width_temp>("Tunplot_width_temp", 5, 1, 8));
    r.push_back(num<&Tunplot::width_interv>("Tunplot_width_interv", 3, 0, 5));
    r.push_back(num<&Tunplot::width_min>("Tunplot_width_min", 8, 1, 16));
    r.push_back(flag<&Tunplot::opt_show_mouse>("Tunplot_opt_show_mouse", 1));
    r.push_back(flag<&Tunplot::opt_display_note_properties>("Tunplot_opt_display_note_properties", 0));
    r.push_back(flag<&Tunplot::verbose>("Tunplot_verbose", 0));

    using N = Netplot;
    r.push_back(num<&N::o_min>("Netplot_o_min", 3, 0, 10));
    r.push_back(num<&N::o_max>("Netplot_o_max", 8, 0, 10));
    r.push_back(flag<&N::opt_forest>("Netplot_opt_forest", 0));
    r.push_back(num<&N::C_forest>("Netplot_C_forest", colour(0x341E5543), int_lo, int_hi));
    r.push_back(flag<&N::opt_smooth>("Netplot_opt_smooth", 1));
    r.push_back(num<&N::seuil_smooth>("Netplot_seuil_smooth", 0.8, 0, 1));
    r.push_back(flag<&N::opt_grid>("Netplot_opt_grid", 0));
    r.push_back(flag<&N::opt_show_pitch_shift>("Netplot_opt_show_pitch_shift", 0));
    r.push_back(flag<&N::opt_show_audio_pitch_shift>("Netplot_opt_show_audio_pitch_shift", 0));
    r.push_back(flag<&N::opt_perspective>("Netplot_opt_perspective", 1));
    r.push_back(num<&N::x_pp>("Netplot_x_pp", 5, -10, 10));
    r.push_back(num<&N::y_pp>("Netplot_y_pp", 6, -10, 10));
    r.push_back(num<&N::z_pp>("Netplot_z_pp", 9, -10, 10));
    // The Netplot extents are clamped each to its own range: x to ±20, y to ±5 and z to ±3.
    r.push_back(num<&N::x_min>("Netplot_x_min", -2, -20, 20));
    r.push_back(num<&N::x_max>("Netplot_x_max", 3, -20, 20));
    r.push_back(num<&N::y_min>("Netplot_y_min", -2, -5, 5));
    r.push_back(num<&N::y_max>("Netplot_y_max", 2, -5, 5));
    r.push_back(num<&N::z_min>("Netplot_z_min", -1, -3, 3));
    r.push_back(num<&N::z_max>("Netplot_z_max", 1, -3, 3));
    r.push_back(num<&N::coef>("Netplot_coef", 1, 1, 20));
    r.push_back(num<&N::R2>("Netplot_R2", 0.24, 0.02, 0.8));
    r.push_back(num<&N::C2>("Netplot_C2", 0.5, 0.02, 0.8));
    r.push_back(num<&N::C_bg>("Netplot_C_bg", colour(0xFF000000), int_lo, int_hi));
    r.push_back(num<&N::C_l>("Netplot_C_l", colour(0x90CB4B16), int_lo, int_hi));
    r.push_back(num<&N::C_ps>("Netplot_C_ps", colour(0xFFCB4B16), int_lo, int_hi));
    r.push_back(num<&N::C_ps2>("Netplot_C_ps2", colour(0xFFCB4B16), int_lo, int_hi));
    r.push_back(num<&N::C_text>("Netplot_C_text", colour(0xFFEEE8D5), int_lo, int_hi));
    r.push_back(num<&N::C_select>("Netplot_C_select", colour(0xFF00FF00), int_lo, int_hi));
    r.push_back(num<&N::C_vs>("Netplot_C_vs", colour(0xFFCB4B16), int_lo, int_hi));
    r.push_back(num<&N::C_vol>("Netplot_C_vol", colour(0xFFB58900), int_lo, int_hi));
    r.push_back(num<&N::C_ann2>("Netplot_C_ann2", colour(0x90CB4B16), int_lo, int_hi));
    r.push_back(num<&N::C_ann3>("Netplot_C_ann3", colour(0xFF000000), int_lo, int_hi));
    r.push_back(num<&N::radius_oct>("Netplot_radius_oct", 0.015, 0.003, 0.03));
    r.push_back(flag<&N::opt_show_mouse>("Netplot_opt_show_mouse", 1));
    r.push_back(flag<&N::verbose>("Netplot_verbose", 0));

    r.push_back(text<&Markov::nom_fichier_markov>("Markov_nom_fichier_markov", markov_file_marker, path_len));
    r.push_back(num<&Markov::Dt1>("Markov_Dt1", 2, 0, 3600));
    r.push_back(num<&Markov::date_decalage>("Markov_date_decalage", 0.1, 0, 3600));
    r.push_back(flag<&Markov::opt_tie>("Markov_opt_tie", 1));
    r.push_back(flag<&Markov::opt_sus>("Markov_opt_sus", 0));
    r.push_back(flag<&Markov::verbose>("Markov_verbose", 0));
    r.push_back(flag<&Musician::verbose>("Musician_verbose", 0));

    // EdSyn has rows for category and name only, with no bank row. Their bound comes from the
    // jemik table alone.
    r.push_back(sound_index<&EdSyn::choix_category, EdSyn, 1>("EdSyn_choix_category"));
    r.push_back(sound_index<&EdSyn::choix_name, EdSyn, 2>("EdSyn_choix_name"));
    r.push_back(num<&EdSyn::choix_PC, EdSyn>("EdSyn_choix_PC", 121, 1, 128));
    r.push_back(num<&EdSyn::choix_volume, EdSyn>("EdSyn_choix_volume", 127, 0, 127));
    r.push_back(num<&EdSyn::choix_reverb, EdSyn>("EdSyn_choix_reverb", 100, 0, 127));
    r.push_back(num<&EdSyn::choix_chorus, EdSyn>("EdSyn_choix_chorus", 127, 0, 127));
    r.push_back(num<&EdSyn::choix_sature, EdSyn>("EdSyn_choix_sature", 0, 0, 127));

    // The synthesizer index is bounded for the count by the current length of the engine's
    // L_synthe. The bank, category and name rows use the longest list of the three tables.
    r.push_back(index<&Midi::choix_synthe, &Midi::L_synthe, Midi>("Midi_choix_synthe", 0));
    r.push_back(sound_index<&Midi::choix_bank, Midi, 0>("Midi_choix_bank"));
    r.push_back(sound_index<&Midi::choix_category, Midi, 1>("Midi_choix_category"));
    r.push_back(sound_index<&Midi::choix_name, Midi, 2>("Midi_choix_name"));
    r.push_back(num<&Midi::choix_MSB, Midi>("Midi_choix_MSB", 0, 0, 127));
    r.push_back(num<&Midi::choix_LSB, Midi>("Midi_choix_LSB", 0, 0, 127));
    // Midi_choix_PC spans 0..128, while EdSyn_choix_PC spans 1..128.
    r.push_back(num<&Midi::choix_PC, Midi>("Midi_choix_PC", 1, 0, 128));
    r.push_back(num<&Midi::choix_volume, Midi>("Midi_choix_volume", 80, 0, 127));
    r.push_back(num<&Midi::choix_reverb, Midi>("Midi_choix_reverb", 100, 0, 127));
    r.push_back(num<&Midi::choix_chorus, Midi>("Midi_choix_chorus", 127, 0, 127));
    r.push_back(num<&Midi::choix_sature, Midi>("Midi_choix_sature", 0, 0, 127));
    r.push_back(num<&Midi::choix_vibrato_rate, Midi>("Midi_choix_vibrato_rate", 0, 0, 127));
    r.push_back(num<&Midi::choix_vibrato_depth, Midi>("Midi_choix_vibrato_depth", 0, 0, 127));
    r.push_back(num<&Midi::choix_vibrato_delay, Midi>("Midi_choix_vibrato_delay", 0, 0, 127));
    return r;
}

} // namespace

// The table is built on the first call, once even when threads race, and then shared by reference
// for the life of the program.
const std::vector<State_row>& State_rows()
{
    static const std::vector<State_row> rows = Make_rows();
    return rows;
}

// A linear scan over the whole table that returns the first row whose name matches exactly. An
// unknown name gives null.
const State_row* Find_state_row(std::string_view name)
{
    for (const State_row& r : State_rows())
        if (name == r.name)
            return &r;
    return nullptr;
}

double Bounded(const State_row& row, double v)
{
    // v != v holds only for NaN, which takes the default. A choice row also takes the default when
    // out of range, while any other row is clamped. For example, Tuning_N_keys (0..4) given 4.5
    // reloads as 0, Pitch_seuil_C given 1.7 reloads as 1, and a non-choice row given infinity
    // reloads as its hi. Fractions within range are kept, not rounded, here.
    if (v != v || (row.choice && !(v >= row.lo && v <= row.hi)))
        return row.def;
    return std::clamp(v, row.lo, row.hi);
}

std::string Bounded(const State_row& row, std::string text)
{
    if (text.size() > row.max_len) {
        std::size_t n = row.max_len;
        // The cut steps back over UTF-8 continuation bytes (10xxxxxx), so no character is split.
        // text[n] is always valid here because size exceeds max_len. For example, with a cap of 3,
        // "ab" followed by a two-byte é and then "x" puts a continuation byte at index 3, so n
        // becomes 2 and the result is "ab".
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        text.resize(n);
    }
    return text;
}

// The markers are matched by address and replaced by defaults computed at call time. Any other
// text default is returned as written, and a row with no text default, such as a numeric row,
// gives the empty string.
std::string Default_text(const State_row& row)
{
    // The chord folder's default is built from the user's home folder.
    if (row.def_s == chord_folder_marker)
        return Default_directory_name_config();
    if (row.def_s == markov_file_marker)
        return Default_markov_file();
    return row.def_s != nullptr ? row.def_s : "";
}
