// Rows of the developer temperament and display pages. Texts are the
// system's own, typos and double blanks included; see page_rows.h for the fields.

#include "pages/page_rows.h"

namespace quorvel_pages
{
namespace
{
const Row page_15[] = {
    {.binding = "Tuning_i_dim", .kind = Kind::Combo, .caption = " Dim:", .tooltip = "Dimension of the quorvel", .items = "Total quorvel\n235\n2357\n2357,11\n2357,11,13\n2357,11,13,17", .line = 0},
    {.binding = "Tuning_N_keys", .kind = Kind::Combo, .caption = "Number of keys/octave:", .tooltip = "Common choice for number of keys in each octave. 3=(C,E,Ab),  4=(C,E,G,A), 6=(C,D,E,F,G,A),  3,6,12 or 4,7,12 is a mixed of importances (some instruments may have personnal choice)", .items = "12 keys/oct.\n6 keys/oct.\n4 keys/oct.\n3,6,12,keys/oct.\n4,7,12,keys/oct.", .line = 0},
    {.binding = "Tuning_ch_out_min", .kind = Kind::Slider, .caption = "ch_out_min:", .tooltip = "range for midi channel out is [ch_out_min, ch_out_max] to get microtonality with pitch bend. Warning: range is [0, 15]", .value = 0, .min = 0, .max = 15, .line = 1},
    {.binding = "Tuning_ch_out_max", .kind = Kind::Slider, .caption = "ch_out_max:", .tooltip = "range for midi channel out is [ch_out_min, ch_out_max] to get microtonality with pitch bend.  Warning: range is [0, 15]", .value = 15, .min = 0, .max = 15, .line = 1},
    {.binding = "Tuning_opt_pre_filter", .kind = Kind::Toggle, .caption = ":opt_pre_filter", .tooltip = "1: a midi message note_on on existing key_in is transformed to note_off, 0: no. Used in PluginProcessor", .on = true, .line = 2},
    {.binding = "Manager_Reset_notes", .kind = Kind::Button, .caption = "Reset notes", .tooltip = "Reset all the notes of this plugin (color) (sends midi message off for each, this clean the list) MIDICONTROL:TINYPAD, M=0x99, C=0x33, R=[1, 127]", .line = 3},
    {.binding = "Manager_Reset_pitch", .kind = Kind::Button, .caption = "Reset pitch shift", .tooltip = "If the list of notes is empty, this reset the pitch to X0=60, n_min = 0 MIDICONTROL:TINYPAD, M=0x99, C=0x2e, R=[1, 127]", .line = 3},
};

// Page 17 holds one incdec slider whose default 0 sits at the bottom of [0, 10]. Designated
// initializers must follow the member declaration order of Row, so a field added to any row has to
// be placed in that order; fields left out take their default member initializer or are
// value-initialized.
const Row page_17[] = {
    {.binding = "Tuning_opt_restrict_D", .kind = Kind::Slider, .caption = "restrict Displacement", .tooltip = "0: no restriction 1,2,3...:  restrict displacement on the quorvel from those that belongs to a list L_Displ in process MIDICONTROL:TINYCONTROL, M=0xB0, C=0x0a, R=[0, 10]", .value = 0, .min = 0, .max = 10, .incdec = true, .line = 0},
};

// Page 19's width sliders each start inside their own range, e.g. width_temp starts at 5 within
// [1, 8] and width_min at 8 within [1, 16]. The .line values run 0 to 4 in non-decreasing order,
// and only the toggles marked .on start switched on. Tunplot_coef has a null tooltip, so whatever
// reads these rows must accept nullptr there.
const Row page_19[] = {
    {.binding = "Tunplot_width_forest", .kind = Kind::Slider, .caption = "width_forest", .tooltip = "Width of vertical lines of the forest pics. 0: no forest", .value = 0, .min = 0, .max = 3, .line = 0},
    {.binding = "Tunplot_C_forest", .kind = Kind::Colour, .caption = "Forest color:", .tooltip = "Color of  peak and forest of tunplot", .line = 0},
    {.binding = "Tunplot_opt_label_frac", .kind = Kind::Toggle, .caption = ":show fractions ", .tooltip = "Put fraction labels on sticks", .line = 1},
    {.binding = "Tunplot_opt_staff", .kind = Kind::Toggle, .caption = ":staff (or bars)", .tooltip = "Show notes on the staff", .line = 1},
    {.binding = "Tunplot_opt_display_ch_in", .kind = Kind::Toggle, .caption = ":display_ch_in", .tooltip = "Display ch_in number near the note", .on = true, .line = 2},
    {.binding = "Tunplot_coef", .kind = Kind::Slider, .caption = "coef contrast of dissonance (1-20) :", .tooltip = nullptr, .value = 10, .min = 1, .max = 20, .line = 2},
    {.binding = "Tunplot_width_equal", .kind = Kind::Slider, .caption = "width_equal", .tooltip = "Width of vertical lines for the equal temperament", .value = 1, .min = 0, .max = 3, .line = 3},
    {.binding = "Tunplot_width_temp", .kind = Kind::Slider, .caption = "width_temp", .tooltip = "Width of vertical lines of the notes of the temperament", .value = 5, .min = 1, .max = 8, .line = 3},
    {.binding = "Tunplot_width_interv", .kind = Kind::Slider, .caption = "width_intervals", .tooltip = "Width of horizontal intervals for pitch research", .value = 3, .min = 0, .max = 5, .line = 4},
    {.binding = "Tunplot_width_min", .kind = Kind::Slider, .caption = "width_min", .tooltip = "Width of vertical lines of the note of minimal dissonance", .value = 8, .min = 1, .max = 16, .line = 4},
    {.binding = "Tunplot_opt_show_mouse", .kind = Kind::Toggle, .caption = ":opt_show_mouse", .tooltip = "Show mouse selection", .on = true, .line = 4},
    {.binding = "Tunplot_opt_display_note_properties", .kind = Kind::Toggle, .caption = ":opt_display_note_properties", .tooltip = "1: print the property of the active note under the mouse", .line = 4},
};

const Row page_20[] = {
    {.binding = "Netplot_o_min", .kind = Kind::Slider2, .caption = "octaves:", .tooltip = " minimal and maximal octave displayed on tunplot and netplot. Rem: 5 is the standard octave", .value = 3, .value2 = 8, .min = 0, .max = 10, .line = 0},
    {.binding = "Netplot_opt_forest", .kind = Kind::Toggle, .caption = ": show forest ", .tooltip = "1: picture of all rationals", .line = 0},
    {.binding = "Netplot_C_forest", .kind = Kind::Colour, .caption = "Forest color:", .tooltip = "Color of  notes for the forest in netplot", .line = 0},
    {.binding = "Netplot_opt_show_mouse", .kind = Kind::Toggle, .caption = ":opt_show_mouse", .tooltip = "Show mouse selection", .on = true, .line = 0},
};

const Row page_21[] = {
    {.binding = "Netplot_opt_grid", .kind = Kind::Toggle, .caption = ":grid", .tooltip = "0: no grid, 1: grid", .line = 0},
    {.binding = "Netplot_opt_show_pitch_shift", .kind = Kind::Toggle, .caption = ":show pitch shift", .tooltip = "0: no, 1: show pitch shift", .line = 0},
    {.binding = "Netplot_opt_show_audio_pitch_shift", .kind = Kind::Toggle, .caption = ":show audio pitch shift", .tooltip = "0: no, 1: show audio pitch shift", .line = 0},
    {.binding = "Netplot_coef", .kind = Kind::Slider, .caption = "contrast of dis:", .tooltip = nullptr, .value = 1, .min = 1, .max = 20, .line = 0},
    {.binding = "Netplot_radius_oct", .kind = Kind::Slider, .caption = "note radius:", .tooltip = nullptr, .value = 0.015, .min = 0.003, .max = 0.03, .step = 0.003, .line = 1},
};

// The smoothing toggle starts on; its threshold slider defaults to 0.8 on a 0.01 grid inside [0,
// 1], which is the bound its tooltip asks for.
const Row page_22[] = {
    {.binding = "Netplot_opt_smooth", .kind = Kind::Toggle, .caption = ":smooth", .tooltip = "0: fixed image, 1: smoothing", .on = true, .line = 0},
    {.binding = "Netplot_seuil_smooth", .kind = Kind::Slider, .caption = "seuil_smooth", .tooltip = "When to recenter the picture: if Center > seuil_smooth * Size_of_screen. Take 0< seuil_s =< 1", .value = 0.8, .min = 0, .max = 1, .step = 0.01, .line = 0},
};

// The three observer sliders share [-10, 10] with .step 0.1 and default to 5, 6 and 9. The two
// annulus sliders step by 0.02 from 0.02, so their defaults 0.24 and 0.5 are 11 and 24 steps up,
// and both set .incdec.
const Row page_23[] = {
    {.binding = "Netplot_opt_perspective", .kind = Kind::Toggle, .caption = ":opt_perspective", .tooltip = "1: plot in perspective", .on = true, .line = 0},
    {.binding = "Netplot_x_pp", .kind = Kind::Slider, .caption = "x_obs  persp.", .tooltip = nullptr, .value = 5, .min = -10, .max = 10, .step = 0.1, .line = 0},
    {.binding = "Netplot_y_pp", .kind = Kind::Slider, .caption = "y_obs  persp.", .tooltip = nullptr, .value = 6, .min = -10, .max = 10, .step = 0.1, .line = 0},
    {.binding = "Netplot_z_pp", .kind = Kind::Slider, .caption = "z_obs  persp.", .tooltip = nullptr, .value = 9, .min = -10, .max = 10, .step = 0.1, .line = 1},
    {.binding = "Netplot_R2", .kind = Kind::Slider, .caption = "R2 :", .tooltip = "extern radius of annuli", .value = 0.24, .min = 0.02, .max = 0.8, .step = 0.02, .incdec = true, .line = 1},
    {.binding = "Netplot_C2", .kind = Kind::Slider, .caption = "C2 :", .tooltip = "Ratio for harmonics 11,13,17", .value = 0.5, .min = 0.02, .max = 0.8, .step = 0.02, .incdec = true, .line = 1},
};

// Each Slider2 keeps a symmetric outer range that narrows from x to z, [-20, 20], [-5, 5] and [-3,
// 3], and each default pair fits inside it, e.g. -2 and 3 for x.
const Row page_24[] = {
    {.binding = "Netplot_x_min", .kind = Kind::Slider2, .caption = "x_min,x_max", .tooltip = "size of quorvel in direction 3", .value = -2, .value2 = 3, .min = -20, .max = 20, .line = 0},
    {.binding = "Netplot_y_min", .kind = Kind::Slider2, .caption = "y_min,ymax", .tooltip = "size of quorvel in direction 5", .value = -2, .value2 = 2, .min = -5, .max = 5, .line = 0},
    {.binding = "Netplot_z_min", .kind = Kind::Slider2, .caption = "z_min", .tooltip = "size of quorvel in direction 7", .value = -1, .value2 = 1, .min = -3, .max = 3, .line = 0},
};

const Row page_25[] = {
    {.binding = "Netplot_C_bg", .kind = Kind::Colour, .caption = "Back ground:", .tooltip = "background", .line = 0},
    {.binding = "Netplot_C_l", .kind = Kind::Colour, .caption = "lines:", .tooltip = "lines", .line = 0},
    {.binding = "Netplot_C_ps", .kind = Kind::Colour, .caption = "pitch_shift:", .tooltip = "pitch shift", .line = 0},
    {.binding = "Netplot_C_ps2", .kind = Kind::Colour, .caption = "pitch_shift:", .tooltip = "pitch shift", .line = 0},
    {.binding = "Netplot_C_text", .kind = Kind::Colour, .caption = "text:", .tooltip = "text", .line = 0},
    {.binding = "Netplot_C_select", .kind = Kind::Colour, .caption = "select:", .tooltip = "selection", .line = 0},
    {.binding = "Netplot_C_vs", .kind = Kind::Colour, .caption = "volume:", .tooltip = "volume", .line = 1},
    {.binding = "Netplot_C_vol", .kind = Kind::Colour, .caption = "volume fill:", .tooltip = "volume fill", .line = 1},
    {.binding = "Netplot_C_ann2", .kind = Kind::Colour, .caption = "annuli:", .tooltip = "annuli", .line = 1},
    {.binding = "Netplot_C_ann3", .kind = Kind::Colour, .caption = "annuli background:", .tooltip = "annuli back ground", .line = 1},
};

// Page 26 mixes Gauge rows, which set no value or range, with a button, two toggles and a Text
// row. The Text row stores its default as the string "0.8" tagged Number::real, so the value
// starts as text and must be parsed; it also sets .text_callback and .caption_after.
const Row page_26[] = {
    {.binding = "Tuning_latency", .kind = Kind::Gauge, .caption = "latency max:", .tooltip = "Maximum latency of the last events, percentage of available time for the processor", .line = 0},
    {.binding = "Tuning_latency_mean", .kind = Kind::Gauge, .caption = "latency mean:", .tooltip = "Mean latency of the last events, averaged over the last 1000 blocks", .line = 0},
    {.binding = "Quorvel_dis_Ln_min", .kind = Kind::Gauge, .caption = "dis_Ln_min:", .tooltip = "This the distance of the note Ln_min  from the origin of the quorvel = n_min log(P). Should not be too large, range 0->30", .line = 1},
    {.binding = "Quorvel_N_lead", .kind = Kind::Gauge, .caption = "N_lead:", .tooltip = "Number of lead notes, range 0->30", .line = 2},
    {.binding = "Quorvel_dis_tot", .kind = Kind::Gauge, .caption = "dis_tot:", .tooltip = "Total dissonance, range 0->30", .line = 3},
    {.binding = "Quorvel_Test_convert", .kind = Kind::Button, .caption = "test_convert", .tooltip = "in quorvel, for debug  convert_Ln_to_MIDIseq() and conversely", .line = 4},
    {.binding = "Manager_warning_1", .kind = Kind::Toggle, .caption = ":warning_1", .tooltip = "A warning at start", .on = true, .line = 4},
    {.binding = "Manager_c_stab_shift", .kind = Kind::Text, .caption = ":Coef adjust pitch", .tooltip = "0 (no stab) <= coef <=1 (immediate stab)", .name = "p_com->Manager_c_stab_shift", .text = "0.8", .text_callback = true, .caption_after = true, .number = Number::real, .line = 4},
    {.binding = "Manager_opt_ajust_pitch", .kind = Kind::Toggle, .caption = ":automatic adjust pitch", .tooltip = "Automatic derive towards standard pitch: Aa=440Hz, during silences, after 3 sec.", .on = true, .line = 4},
};

// The sustain combo lists three newline-separated choices, so it has 3 items; its tooltip keeps
// its own embedded newline.
const Row page_27[] = {
    {.binding = "Tuning_opt_sustain", .kind = Kind::Combo, .caption = "Method to obtain sustain:", .tooltip = "1: Bend message in  is interpreted as follows: A bend down marks the note as hold and stop its sustainito. . \n2: A small bite swith hold mode. A big bite erase all notes of the color", .items = "None\nsustain by bend\nsustain by bite", .line = 0},
};

// Page 29 puts a button with a real-valued Text row, or a toggle with an integer Text row, on each
// .line, giving four lines of two rows. Text defaults are strings ("0.1", "20", "0.7"), and each
// .name is the binding prefixed with "p_com->".
const Row page_29[] = {
    {.binding = "Tuning_Adjust_pitch", .kind = Kind::Button, .caption = "Pitch ajdust", .tooltip = "Adjust pitch of every note by d_pitch towards the standard diapason. Change pitch in the lists and in the sound", .line = 0},
    {.binding = "Tuning_d_pitch", .kind = Kind::Text, .caption = ":shift pitch value", .tooltip = "shift in pitch after call of function Pitch_adjust", .name = "p_com->Tuning_d_pitch", .text = "0.1", .text_callback = true, .caption_after = true, .number = Number::real, .line = 0},
    {.binding = "Tuning_opt_adjust_pitch", .kind = Kind::Toggle, .caption = ":Recurrent adjust-pitch", .tooltip = "1:  recurrent call of Adjust_pitch(), 0: no", .line = 1},
    {.binding = "Tuning_adjust_pitch_dt", .kind = Kind::Text, .caption = "adjust dt:", .tooltip = "Period for recurrent call for adjust pitch, in  unit of 30 ms", .name = "p_com->Tuning_adjust_pitch_dt", .text = "20", .text_callback = true, .caption_after = true, .number = Number::integer, .line = 1},
    {.binding = "Tuning_Adjust_key", .kind = Kind::Button, .caption = "Key ajdust", .tooltip = "Adjust key of every note  towards the standard diapason.", .line = 2},
    {.binding = "Tuning_d_key", .kind = Kind::Text, .caption = ":shift key value", .tooltip = "threshold in pitch under which there is no key Adjust", .name = "p_com->Tuning_d_key", .text = "0.7", .text_callback = true, .caption_after = true, .number = Number::real, .line = 2},
    {.binding = "Tuning_opt_adjust_key", .kind = Kind::Toggle, .caption = ":Recurrent adjust-key", .tooltip = "1:  recurrent call of Adjust_key(), 0: no", .line = 3},
    {.binding = "Tuning_adjust_key_dt", .kind = Kind::Text, .caption = "adjust key dt:", .tooltip = "Period for recurrent call for adjust key, in  unit of 30 ms", .name = "p_com->Tuning_adjust_key_dt", .text = "20", .text_callback = true, .caption_after = true, .number = Number::integer, .line = 3},
};

// A lone integer Text row with default text "1"; the row sets no range, so it does not hold the
// entry to the values 1 or 2 named in its tooltip.
const Row page_30[] = {
    {.binding = "Tuning_opt_select", .kind = Kind::Text, .caption = ":select 1st or 2nd note of minimal diss.", .tooltip = "1,2  select the 1st or 2nd  note of minimal dissonance in each intervall of width delta", .name = "p_com->Tuning_opt_select", .text = "1", .text_callback = true, .caption_after = true, .number = Number::integer, .line = 0},
};

const Row page_31[] = {
    {.binding = "Manager_details", .kind = Kind::Slider, .caption = "degree of details for Print Event", .tooltip = "0: list of notes   1: chord in Markov format", .value = 0, .min = 0, .max = 1, .incdec = true, .line = 0},
    {.binding = "Manager_Print_event", .kind = Kind::Button, .caption = "Print Event", .tooltip = "Print the note configurations in a terminal. Choose the degree of details. ", .line = 0},
};
} // namespace

// Looks up the table for a page number and returns it as a std::span whose size comes from the
// array's element count, e.g. page 15 yields 7 rows and page 17 yields 1.
std::span<const Row> rows_dev_temper(int page)
{
    // Fourteen page numbers between 15 and 31 are handled; 16, 18 and 28 fall through to the
    // default.
    switch (page)
    {
    // Each return builds a span over static storage without copying rows, so it stays valid after
    // the call.
    case 15: return page_15;
    case 17: return page_17;
    case 19: return page_19;
    case 20: return page_20;
    case 21: return page_21;
    case 22: return page_22;
    case 23: return page_23;
    case 24: return page_24;
    case 25: return page_25;
    case 26: return page_26;
    case 27: return page_27;
    case 29: return page_29;
    case 30: return page_30;
    case 31: return page_31;
    // Any other page, including negatives and the pages rows_user answers, gets an empty span of
    // size 0, so callers must test for emptiness before indexing.
    default: return {};
    }
}

} // namespace quorvel_pages
