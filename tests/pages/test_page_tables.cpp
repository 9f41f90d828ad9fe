// The page tables and the layout rule, without an editor: the tree, the counts
// per page, the texts that matter and the bounds of every rule and exception.

#include "hub/state_rows.h"
#include "pages/page_layout.h"
#include "pages/page_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

using namespace quorvel_pages;

namespace
{
// One expected rectangle for one part of one row, keyed by page number and binding; the part
// number chooses which rectangle of the row's Row_bounds is compared, through part_of.
struct Expected_bounds
{
    int page;
    const char* binding;
    // part_of reads any value other than 0, 2 and 3 as the widget rectangle, so 1 is only the
    // value the table uses for it.
    int part; // 0 label, 1 widget, 2 label2, 3 text editor of a file group
    // Read as x, y, width, height, as the table bears out: on page 2 the label of
    // Tuning_temperament starts at x 12 with width 106, and its widget starts at 118 = 12 + 106.
    Bounds bounds;
};

// Bounds as the pages are laid out, page by page: each rule (value groups,
// toggles, buttons, window buttons, colour buttons, file groups, editors
// captioned before and after, number boxes, sliders as wide as their values,
// path fields taking the room their line leaves) and each exception (root
// page, wide text fields).
const Expected_bounds expected_bounds[] = {
    {2, "Tuning_temperament", 0, {12, 10, 106, 20}},
    {2, "Tuning_temperament", 1, {118, 10, 120, 20}},
    {2, "Tuning_temperament", 2, {238, 10, 12, 20}},
    {2, "Tuning_leader", 0, {264, 10, 0, 20}},
    {2, "Tuning_leader", 1, {264, 10, 30, 20}},
    {2, "Tuning_leader", 2, {294, 10, 68, 20}},
    {2, "Tuning_Adjust_key_min", 0, {406, 10, 0, 20}},
    {2, "Tuning_Adjust_key_min", 1, {406, 10, 144, 20}},
    {2, "Tuning_n3p_shift", 0, {12, 40, 0, 20}},
    {2, "Tuning_n3p_shift", 1, {12, 40, 48, 20}},
    {2, "Tuning_n3m_shift", 0, {84, 40, 0, 20}},
    {2, "Tuning_n3m_shift", 1, {84, 40, 48, 20}},
    {2, "Tuning_n5p_shift", 0, {156, 40, 0, 20}},
    {2, "Tuning_n5p_shift", 1, {156, 40, 48, 20}},
    {2, "Tuning_n5m_shift", 0, {228, 40, 0, 20}},
    {2, "Tuning_n5m_shift", 1, {228, 40, 48, 20}},
    {2, "Tuning_n7p_shift", 0, {300, 40, 0, 20}},
    {2, "Tuning_n7p_shift", 1, {300, 40, 48, 20}},
    {2, "Tuning_n7m_shift", 0, {372, 40, 0, 20}},
    {2, "Tuning_n7m_shift", 1, {372, 40, 48, 20}},
    {2, "Tuning_Center_Temperament", 0, {444, 40, 0, 20}},
    {2, "Tuning_Center_Temperament", 1, {444, 40, 176, 20}},
    {2, "Tuning_hold", 0, {644, 40, 0, 20}},
    {2, "Tuning_hold", 1, {644, 40, 30, 20}},
    {2, "Tuning_hold", 2, {674, 40, 92, 20}},
    {5, "Tuning_Change_chord", 0, {12, 10, 0, 20}},
    {5, "Tuning_Change_chord", 1, {12, 10, 128, 20}},
    {5, "Tuning_opt_candidate", 0, {164, 10, 130, 20}},
    {5, "Tuning_opt_candidate", 1, {294, 10, 120, 20}},
    {5, "Tuning_opt_candidate", 2, {414, 10, 12, 20}},
    {5, "Tuning_opt_force_change", 0, {440, 10, 0, 20}},
    {5, "Tuning_opt_force_change", 1, {440, 10, 30, 20}},
    {5, "Tuning_opt_force_change", 2, {470, 10, 116, 20}},
    {5, "Tuning_opt_avoid_same", 0, {630, 10, 0, 20}},
    {5, "Tuning_opt_avoid_same", 1, {630, 10, 120, 20}},
    {5, "Tuning_opt_avoid_same", 2, {750, 10, 12, 20}},
    {5, "Tuning_shift_key_min", 0, {12, 40, 146, 20}},
    {5, "Tuning_shift_key_min", 1, {158, 40, 152, 20}},
    {5, "Tuning_shift_key_min", 2, {310, 40, 12, 20}},
    {5, "Tuning_best_reson", 0, {336, 40, 130, 20}},
    {5, "Tuning_best_reson", 1, {466, 40, 120, 20}},
    {5, "Tuning_best_reson", 2, {586, 40, 12, 20}},
    {5, "Tuning_I_key_min", 0, {12, 70, 82, 20}},
    {5, "Tuning_I_key_min", 1, {94, 70, 120, 20}},
    {5, "Tuning_I_key_min", 2, {214, 70, 12, 20}},
    {5, "Tuning_I_key_max", 0, {240, 70, 82, 20}},
    {5, "Tuning_I_key_max", 1, {322, 70, 120, 20}},
    {5, "Tuning_I_key_max", 2, {442, 70, 12, 20}},
    {8, "EdSyn_choix_category", 0, {12, 10, 82, 20}},
    {8, "EdSyn_choix_category", 1, {94, 10, 120, 20}},
    {8, "EdSyn_choix_category", 2, {214, 10, 12, 20}},
    {8, "EdSyn_choix_name", 0, {240, 10, 50, 20}},
    {8, "EdSyn_choix_name", 1, {290, 10, 120, 20}},
    {8, "EdSyn_choix_name", 2, {410, 10, 12, 20}},
    {8, "EdSyn_choix_reverb", 0, {436, 10, 66, 20}},
    {8, "EdSyn_choix_reverb", 1, {502, 10, 120, 20}},
    {8, "EdSyn_choix_reverb", 2, {622, 10, 12, 20}},
    {8, "EdSyn_choix_chorus", 0, {648, 10, 66, 20}},
    {8, "EdSyn_choix_chorus", 1, {714, 10, 120, 20}},
    {8, "EdSyn_choix_chorus", 2, {834, 10, 12, 20}},
    {12, "Tuning_file_name_temperaments", 0, {12, 10, 138, 20}},
    {12, "Tuning_file_name_temperaments", 3, {150, 10, 440, 20}},
    {12, "Tuning_file_name_temperaments", 1, {598, 10, 100, 20}},
    {12, "Tuning_Edit_file", 0, {724, 10, 0, 20}},
    {12, "Tuning_Edit_file", 1, {724, 10, 104, 20}},
    {12, "Tuning_Save_temper", 0, {852, 10, 0, 20}},
    {12, "Tuning_Save_temper", 1, {852, 10, 64, 20}},
    {12, "Tuning_Load_temper", 0, {940, 10, 0, 20}},
    {12, "Tuning_Load_temper", 1, {940, 10, 64, 20}},
    {12, "Tuning_Edit_Temperament", 0, {12, 40, 0, 20}},
    {12, "Tuning_Edit_Temperament", 1, {12, 40, 30, 20}},
    {12, "Tuning_Edit_Temperament", 2, {42, 40, 156, 20}},
    {12, "Tuning_N_res", 0, {242, 40, 50, 20}},
    {12, "Tuning_N_res", 1, {292, 40, 120, 20}},
    {12, "Tuning_N_res", 2, {412, 40, 12, 20}},
    {15, "Tuning_i_dim", 0, {12, 10, 50, 20}},
    {15, "Tuning_i_dim", 1, {62, 10, 120, 20}},
    {15, "Tuning_i_dim", 2, {182, 10, 12, 20}},
    {15, "Tuning_N_keys", 0, {208, 10, 186, 20}},
    {15, "Tuning_N_keys", 1, {394, 10, 120, 20}},
    {15, "Tuning_N_keys", 2, {514, 10, 12, 20}},
    {15, "Tuning_ch_out_min", 0, {12, 40, 98, 20}},
    {15, "Tuning_ch_out_min", 1, {110, 40, 120, 20}},
    {15, "Tuning_ch_out_min", 2, {230, 40, 12, 20}},
    {15, "Tuning_ch_out_max", 0, {256, 40, 98, 20}},
    {15, "Tuning_ch_out_max", 1, {354, 40, 120, 20}},
    {15, "Tuning_ch_out_max", 2, {474, 40, 12, 20}},
    {15, "Tuning_opt_pre_filter", 0, {12, 70, 0, 20}},
    {15, "Tuning_opt_pre_filter", 1, {12, 70, 30, 20}},
    {15, "Tuning_opt_pre_filter", 2, {42, 70, 132, 20}},
    {15, "Manager_Reset_notes", 0, {12, 100, 0, 20}},
    {15, "Manager_Reset_notes", 1, {12, 100, 120, 20}},
    {15, "Manager_Reset_pitch", 0, {156, 100, 0, 20}},
    {15, "Manager_Reset_pitch", 1, {156, 100, 168, 20}},
    {17, "Tuning_opt_restrict_D", 0, {12, 10, 178, 20}},
    {17, "Tuning_opt_restrict_D", 1, {190, 10, 120, 20}},
    {17, "Tuning_opt_restrict_D", 2, {310, 10, 12, 20}},
    {26, "Tuning_latency", 0, {12, 10, 106, 20}},
    {26, "Tuning_latency", 1, {118, 10, 120, 20}},
    {26, "Tuning_latency", 2, {238, 10, 12, 20}},
    {26, "Tuning_latency_mean", 0, {264, 10, 114, 20}},
    {26, "Tuning_latency_mean", 1, {378, 10, 120, 20}},
    {26, "Tuning_latency_mean", 2, {498, 10, 12, 20}},
    {26, "Quorvel_dis_Ln_min", 0, {12, 40, 98, 20}},
    {26, "Quorvel_dis_Ln_min", 1, {110, 40, 120, 20}},
    {26, "Quorvel_dis_Ln_min", 2, {230, 40, 12, 20}},
    {26, "Quorvel_N_lead", 0, {12, 70, 66, 20}},
    {26, "Quorvel_N_lead", 1, {78, 70, 120, 20}},
    {26, "Quorvel_N_lead", 2, {198, 70, 12, 20}},
    {26, "Quorvel_dis_tot", 0, {12, 100, 74, 20}},
    {26, "Quorvel_dis_tot", 1, {86, 100, 120, 20}},
    {26, "Quorvel_dis_tot", 2, {206, 100, 12, 20}},
    {26, "Quorvel_Test_convert", 0, {12, 130, 0, 20}},
    {26, "Quorvel_Test_convert", 1, {12, 130, 128, 20}},
    {26, "Manager_warning_1", 0, {164, 130, 0, 20}},
    {26, "Manager_warning_1", 1, {164, 130, 30, 20}},
    {26, "Manager_warning_1", 2, {194, 130, 92, 20}},
    {26, "Manager_c_stab_shift", 0, {330, 130, 0, 20}},
    {26, "Manager_c_stab_shift", 1, {330, 130, 96, 20}},
    {26, "Manager_c_stab_shift", 2, {426, 130, 156, 20}},
    {26, "Manager_opt_ajust_pitch", 0, {606, 130, 0, 20}},
    {26, "Manager_opt_ajust_pitch", 1, {606, 130, 30, 20}},
    {26, "Manager_opt_ajust_pitch", 2, {636, 130, 196, 20}},
    {27, "Tuning_opt_sustain", 0, {12, 10, 210, 20}},
    {27, "Tuning_opt_sustain", 1, {222, 10, 120, 20}},
    {27, "Tuning_opt_sustain", 2, {342, 10, 12, 20}},
    {29, "Tuning_Adjust_pitch", 0, {12, 10, 0, 20}},
    {29, "Tuning_Adjust_pitch", 1, {12, 10, 128, 20}},
    {29, "Tuning_d_pitch", 0, {164, 10, 0, 20}},
    {29, "Tuning_d_pitch", 1, {164, 10, 96, 20}},
    {29, "Tuning_d_pitch", 2, {260, 10, 156, 20}},
    {29, "Tuning_opt_adjust_pitch", 0, {12, 40, 0, 20}},
    {29, "Tuning_opt_adjust_pitch", 1, {12, 40, 30, 20}},
    {29, "Tuning_opt_adjust_pitch", 2, {42, 40, 196, 20}},
    {29, "Tuning_adjust_pitch_dt", 0, {282, 40, 0, 20}},
    {29, "Tuning_adjust_pitch_dt", 1, {282, 40, 56, 20}},
    {29, "Tuning_adjust_pitch_dt", 2, {338, 40, 92, 20}},
    {29, "Tuning_Adjust_key", 0, {12, 70, 0, 20}},
    {29, "Tuning_Adjust_key", 1, {12, 70, 112, 20}},
    {29, "Tuning_d_key", 0, {148, 70, 0, 20}},
    {29, "Tuning_d_key", 1, {148, 70, 96, 20}},
    {29, "Tuning_d_key", 2, {244, 70, 140, 20}},
    {29, "Tuning_opt_adjust_key", 0, {12, 100, 0, 20}},
    {29, "Tuning_opt_adjust_key", 1, {12, 100, 30, 20}},
    {29, "Tuning_opt_adjust_key", 2, {42, 100, 180, 20}},
    {29, "Tuning_adjust_key_dt", 0, {266, 100, 0, 20}},
    {29, "Tuning_adjust_key_dt", 1, {266, 100, 56, 20}},
    {29, "Tuning_adjust_key_dt", 2, {322, 100, 124, 20}},
    {30, "Tuning_opt_select", 0, {12, 10, 0, 20}},
    {30, "Tuning_opt_select", 1, {12, 10, 50, 20}},
    {30, "Tuning_opt_select", 2, {62, 10, 332, 20}},
    {31, "Manager_details", 0, {12, 10, 274, 20}},
    {31, "Manager_details", 1, {286, 10, 120, 20}},
    {31, "Manager_details", 2, {406, 10, 12, 20}},
    {31, "Manager_Print_event", 0, {432, 10, 0, 20}},
    {31, "Manager_Print_event", 1, {432, 10, 120, 20}},
    {39, "Pitch_opt_detect_pitch", 0, {12, 10, 0, 20}},
    {39, "Pitch_opt_detect_pitch", 1, {12, 10, 30, 20}},
    {39, "Pitch_opt_detect_pitch", 2, {42, 10, 164, 20}},
    {39, "Pitch_Display_Signal", 0, {250, 10, 0, 20}},
    {39, "Pitch_Display_Signal", 1, {250, 10, 144, 20}},
    {39, "Pitch_opt_stabilise", 0, {418, 10, 0, 20}},
    {39, "Pitch_opt_stabilise", 1, {418, 10, 120, 20}},
    {39, "Pitch_opt_stabilise", 2, {538, 10, 12, 20}},
    {39, "Pitch_opt_audio_to_midi", 0, {574, 10, 0, 20}},
    {39, "Pitch_opt_audio_to_midi", 1, {574, 10, 30, 20}},
    {39, "Pitch_opt_audio_to_midi", 2, {604, 10, 188, 20}},
    {39, "Pitch_Display_Correlation", 0, {12, 40, 0, 20}},
    {39, "Pitch_Display_Correlation", 1, {12, 40, 192, 20}},
    {39, "Pitch_Display_FT", 0, {228, 40, 0, 20}},
    {39, "Pitch_Display_FT", 1, {228, 40, 208, 20}},
    {39, "Pitch_n_harmonics", 0, {12, 70, 98, 20}},
    {39, "Pitch_n_harmonics", 1, {110, 70, 120, 20}},
    {39, "Pitch_n_harmonics", 2, {230, 70, 12, 20}},
    {39, "Pitch_opt_TF_log", 0, {256, 70, 0, 20}},
    {39, "Pitch_opt_TF_log", 1, {256, 70, 30, 20}},
    {39, "Pitch_opt_TF_log", 2, {286, 70, 100, 20}},
    {39, "Pitch_fmin", 0, {12, 100, 82, 20}},
    {39, "Pitch_fmin", 1, {94, 100, 120, 20}},
    {39, "Pitch_fmin", 2, {214, 100, 12, 20}},
    {39, "Pitch_fmax", 0, {240, 100, 82, 20}},
    {39, "Pitch_fmax", 1, {322, 100, 120, 20}},
    {39, "Pitch_fmax", 2, {442, 100, 12, 20}},
    {39, "Pitch_I0", 0, {468, 100, 34, 20}},
    {39, "Pitch_I0", 1, {502, 100, 120, 20}},
    {39, "Pitch_I0", 2, {622, 100, 12, 20}},
    {39, "Pitch_a_vel", 0, {648, 100, 50, 20}},
    {39, "Pitch_a_vel", 1, {698, 100, 120, 20}},
    {39, "Pitch_a_vel", 2, {818, 100, 12, 20}},
    {39, "Pitch_seuil_C", 0, {12, 130, 66, 20}},
    {39, "Pitch_seuil_C", 1, {78, 130, 120, 20}},
    {39, "Pitch_seuil_C", 2, {198, 130, 12, 20}},
    {39, "Pitch_r", 0, {224, 130, 66, 20}},
    {39, "Pitch_r", 1, {290, 130, 120, 20}},
    {39, "Pitch_r", 2, {410, 130, 12, 20}},
    {39, "Pitch_opt_variable_steps", 0, {436, 130, 0, 20}},
    {39, "Pitch_opt_variable_steps", 1, {436, 130, 30, 20}},
    {39, "Pitch_opt_variable_steps", 2, {466, 130, 164, 20}},
    {39, "Pitch_n_note_seuil", 0, {12, 160, 106, 20}},
    {39, "Pitch_n_note_seuil", 1, {118, 160, 120, 20}},
    {39, "Pitch_n_note_seuil", 2, {238, 160, 12, 20}},
    {39, "Pitch_n_blank_seuil", 0, {264, 160, 114, 20}},
    {39, "Pitch_n_blank_seuil", 1, {378, 160, 120, 20}},
    {39, "Pitch_n_blank_seuil", 2, {498, 160, 12, 20}},
    {39, "Pitch_x_seuil", 0, {524, 160, 66, 20}},
    {39, "Pitch_x_seuil", 1, {590, 160, 120, 20}},
    {39, "Pitch_x_seuil", 2, {710, 160, 12, 20}},
    {39, "Pitch_prec_pitch", 0, {736, 160, 90, 20}},
    {39, "Pitch_prec_pitch", 1, {826, 160, 120, 20}},
    {39, "Pitch_prec_pitch", 2, {946, 160, 12, 20}},
    {40, "Pitch_opt_slide_flute", 0, {12, 10, 0, 20}},
    {40, "Pitch_opt_slide_flute", 1, {12, 10, 120, 20}},
    {40, "Pitch_opt_slide_flute", 2, {132, 10, 12, 20}},
    {40, "Pitch_nom_fichier_USB", 0, {168, 10, 82, 20}},
    {40, "Pitch_nom_fichier_USB", 1, {250, 10, 554, 20}},
    {40, "Pitch_nom_fichier_USB", 2, {804, 10, 12, 20}},
    {40, "Pitch_pos", 0, {830, 10, 42, 20}},
    {40, "Pitch_pos", 1, {872, 10, 120, 20}},
    {40, "Pitch_pos", 2, {992, 10, 12, 20}},
    {40, "Pitch_duree_min_coulisse", 0, {12, 40, 82, 20}},
    {40, "Pitch_duree_min_coulisse", 1, {94, 40, 120, 20}},
    {40, "Pitch_duree_min_coulisse", 2, {214, 40, 12, 20}},
    {40, "Pitch_Dx1", 0, {240, 40, 90, 20}},
    {40, "Pitch_Dx1", 1, {330, 40, 120, 20}},
    {40, "Pitch_Dx1", 2, {450, 40, 12, 20}},
    {40, "Pitch_Dx2", 0, {476, 40, 90, 20}},
    {40, "Pitch_Dx2", 1, {566, 40, 120, 20}},
    {40, "Pitch_Dx2", 2, {686, 40, 12, 20}},
    {40, "Pitch_rate_cv", 0, {712, 40, 74, 20}},
    {40, "Pitch_rate_cv", 1, {786, 40, 120, 20}},
    {40, "Pitch_rate_cv", 2, {906, 40, 12, 20}},
    {45, "Tuning_verbose_MM1", 0, {12, 10, 0, 20}},
    {45, "Tuning_verbose_MM1", 1, {12, 10, 30, 20}},
    {45, "Tuning_verbose_MM1", 2, {42, 10, 44, 20}},
    {45, "Tuning_verbose_MMpitch1", 0, {12, 40, 0, 20}},
    {45, "Tuning_verbose_MMpitch1", 1, {12, 40, 30, 20}},
    {45, "Tuning_verbose_MMpitch1", 2, {42, 40, 84, 20}},
    {45, "Tuning_verbose_MMtunplot", 0, {170, 40, 0, 20}},
    {45, "Tuning_verbose_MMtunplot", 1, {170, 40, 30, 20}},
    {45, "Tuning_verbose_MMtunplot", 2, {200, 40, 92, 20}},
    {45, "Tuning_verbose_MMnetplot", 0, {336, 40, 0, 20}},
    {45, "Tuning_verbose_MMnetplot", 1, {336, 40, 30, 20}},
    {45, "Tuning_verbose_MMnetplot", 2, {366, 40, 92, 20}},
    {45, "Tuning_verbose_MMmusician", 0, {502, 40, 0, 20}},
    {45, "Tuning_verbose_MMmusician", 1, {502, 40, 30, 20}},
    {45, "Tuning_verbose_MMmusician", 2, {532, 40, 100, 20}},
    {45, "Tuning_verbose_MMmanager", 0, {676, 40, 0, 20}},
    {45, "Tuning_verbose_MMmanager", 1, {676, 40, 30, 20}},
    {45, "Tuning_verbose_MMmanager", 2, {706, 40, 92, 20}},
    {45, "Tuning_verbose_MMtuning", 0, {12, 70, 0, 20}},
    {45, "Tuning_verbose_MMtuning", 1, {12, 70, 30, 20}},
    {45, "Tuning_verbose_MMtuning", 2, {42, 70, 84, 20}},
    {45, "Tuning_verbose_MMtuning1", 0, {170, 70, 0, 20}},
    {45, "Tuning_verbose_MMtuning1", 1, {170, 70, 30, 20}},
    {45, "Tuning_verbose_MMtuning1", 2, {200, 70, 92, 20}},
    {45, "Tuning_verbose_MMmidi", 0, {336, 70, 0, 20}},
    {45, "Tuning_verbose_MMmidi", 1, {336, 70, 30, 20}},
    {45, "Tuning_verbose_MMmidi", 2, {366, 70, 68, 20}},
    {45, "Tuning_verbose_MMEC", 0, {478, 70, 0, 20}},
    {45, "Tuning_verbose_MMEC", 1, {478, 70, 30, 20}},
    {45, "Tuning_verbose_MMEC", 2, {508, 70, 52, 20}},
    {45, "Tuning_verbose_MM2", 0, {12, 100, 0, 20}},
    {45, "Tuning_verbose_MM2", 1, {12, 100, 30, 20}},
    {45, "Tuning_verbose_MM2", 2, {42, 100, 44, 20}},
    {45, "Tuning_verbose_MM3", 0, {130, 100, 0, 20}},
    {45, "Tuning_verbose_MM3", 1, {130, 100, 30, 20}},
    {45, "Tuning_verbose_MM3", 2, {160, 100, 44, 20}},
    {45, "Tuning_verbose_MMms1", 0, {248, 100, 0, 20}},
    {45, "Tuning_verbose_MMms1", 1, {248, 100, 30, 20}},
    {45, "Tuning_verbose_MMms1", 2, {278, 100, 60, 20}},
    {45, "Tuning_verbose_MMms2", 0, {382, 100, 0, 20}},
    {45, "Tuning_verbose_MMms2", 1, {382, 100, 30, 20}},
    {45, "Tuning_verbose_MMms2", 2, {412, 100, 60, 20}},
    {45, "Tuning_s_MM", 0, {12, 130, 0, 20}},
    {45, "Tuning_s_MM", 1, {12, 130, 120, 20}},
    {45, "Tuning_opt_scan_midicontrol", 0, {12, 160, 0, 20}},
    {45, "Tuning_opt_scan_midicontrol", 1, {12, 160, 30, 20}},
    {45, "Tuning_opt_scan_midicontrol", 2, {42, 160, 164, 20}},
    {45, "Tuning_opt_trivial_midi_transmit", 0, {250, 160, 0, 20}},
    {45, "Tuning_opt_trivial_midi_transmit", 1, {250, 160, 30, 20}},
    {45, "Tuning_opt_trivial_midi_transmit", 2, {280, 160, 212, 20}},
    {45, "Tuning_opt_STM_mode", 0, {12, 190, 114, 20}},
    {45, "Tuning_opt_STM_mode", 1, {126, 190, 120, 20}},
    {45, "Tuning_opt_STM_mode", 2, {246, 190, 12, 20}},
    {45, "Tuning_opt_MM_filter", 0, {272, 190, 122, 20}},
    {45, "Tuning_opt_MM_filter", 1, {394, 190, 120, 20}},
    {45, "Tuning_opt_MM_filter", 2, {514, 190, 12, 20}},
    {41, "Tuning_opt_ondrix", 0, {12, 10, 0, 20}},
    {41, "Tuning_opt_ondrix", 1, {12, 10, 30, 20}},
    {41, "Tuning_opt_ondrix", 2, {42, 10, 204, 20}},
    {41, "EdSyn_choix_PC", 0, {12, 40, 58, 20}},
    {41, "EdSyn_choix_PC", 1, {70, 40, 120, 20}},
    {41, "EdSyn_choix_PC", 2, {190, 40, 12, 20}},
    {41, "EdSyn_choix_volume", 0, {12, 70, 66, 20}},
    {41, "EdSyn_choix_volume", 1, {78, 70, 120, 20}},
    {41, "EdSyn_choix_volume", 2, {198, 70, 12, 20}},
    {41, "EdSyn_choix_sature", 0, {224, 70, 66, 20}},
    {41, "EdSyn_choix_sature", 1, {290, 70, 120, 20}},
    {41, "EdSyn_choix_sature", 2, {410, 70, 12, 20}},
    {0, "Tuning_2", 1, {12, 10, 64, 20}},
    {0, "Tuning_col", 0, {100, 10, 114, 20}},
    {0, "Tuning_col", 1, {214, 10, 30, 20}},
    {0, "Tuning_ch_in", 0, {270, 10, 58, 20}},
    {0, "Tuning_ch_in", 1, {328, 10, 120, 20}},
    {0, "Tuning_ch_in", 2, {448, 10, 12, 20}},
    {0, "Manager_Reset_all_notes", 0, {474, 10, 0, 20}},
    {0, "Manager_Reset_all_notes", 1, {474, 10, 152, 20}},
    {0, "Tunplot_o_min", 0, {650, 10, 74, 20}},
    {0, "Tunplot_o_min", 1, {724, 10, 136, 20}},
    {0, "Tunplot_o_min", 2, {860, 10, 12, 20}},
    {0, "Tunplot_Dessin", 0, {12, 40, 0, 20}},
    {0, "Tunplot_Dessin", 1, {12, 40, 88, 20}},
    {0, "Netplot_Dessin", 0, {524, 40, 0, 20}},
    {0, "Netplot_Dessin", 1, {524, 40, 88, 20}},
    {4, "Manager_directory_name_config", 0, {12, 10, 322, 20}},
    {4, "Manager_directory_name_config", 3, {334, 10, 562, 20}},
    {4, "Manager_directory_name_config", 1, {904, 10, 100, 20}},
    {4, "Manager_Save_list_notes_1", 0, {12, 40, 0, 20}},
    {4, "Manager_Save_list_notes_1", 1, {12, 40, 128, 20}},
    {4, "Manager_Load_list_notes_1", 1, {164, 40, 128, 20}},
    {4, "Manager_Save_list_notes_2", 1, {316, 40, 128, 20}},
    {4, "Manager_Load_list_notes_2", 1, {468, 40, 128, 20}},
    {4, "Manager_Save_list_notes_3", 1, {12, 70, 128, 20}},
    {4, "Manager_Load_list_notes_4", 0, {468, 70, 0, 20}},
    {4, "Manager_Load_list_notes_4", 1, {468, 70, 128, 20}},
    {4, "Manager_Save_list_notes_5", 1, {12, 100, 128, 20}},
    {4, "Manager_Load_list_notes_6", 1, {468, 100, 128, 20}},
    {7, "Pitch_Display_slider_pos", 0, {12, 10, 0, 20}},
    {7, "Pitch_Display_slider_pos", 1, {12, 10, 152, 20}},
    {9, "Tuning_opt_external_connect", 0, {12, 10, 0, 20}},
    {9, "Tuning_opt_external_connect", 1, {12, 10, 30, 20}},
    {9, "Tuning_opt_external_connect", 2, {42, 10, 196, 20}},
    {9, "Tuning_name_server_IP", 0, {282, 10, 90, 20}},
    {9, "Tuning_name_server_IP", 1, {372, 10, 80, 20}},
    {9, "Tuning_name_server_IP", 2, {452, 10, 12, 20}},
    {9, "Tuning_id_input", 0, {12, 40, 82, 20}},
    {9, "Tuning_id_input", 1, {94, 40, 120, 20}},
    {9, "Tuning_id_input", 2, {214, 40, 12, 20}},
    {9, "Tuning_id_output", 0, {240, 40, 90, 20}},
    {9, "Tuning_id_output", 1, {330, 40, 120, 20}},
    {9, "Tuning_id_output", 2, {450, 40, 12, 20}},
    {9, "Tuning_opt_mute_EC", 0, {476, 40, 0, 20}},
    {9, "Tuning_opt_mute_EC", 1, {476, 40, 30, 20}},
    {9, "Tuning_opt_mute_EC", 2, {506, 40, 52, 20}},
    {9, "Tuning_s_EC", 0, {602, 40, 0, 20}},
    {9, "Tuning_s_EC", 1, {602, 40, 72, 20}},
    {19, "Tunplot_coef", 0, {210, 70, 298, 20}},
    {19, "Tunplot_coef", 1, {508, 70, 120, 20}},
    {19, "Tunplot_coef", 2, {628, 70, 12, 20}},
    {19, "Tunplot_opt_display_note_properties", 2, {752, 130, 236, 20}},
    {20, "Netplot_o_min", 1, {86, 10, 136, 20}},
    {20, "Netplot_opt_show_mouse", 2, {646, 10, 132, 20}},
    {25, "Netplot_C_ann3", 1, {572, 40, 30, 20}},
    {34, "Manager_Test_pitch_bend", 1, {12, 10, 152, 20}},
    {34, "Midi_choix_synthe", 0, {188, 10, 66, 20}},
    {34, "Midi_choix_synthe", 1, {254, 10, 120, 20}},
    {34, "Midi_choix_synthe", 2, {374, 10, 12, 20}},
    {34, "Midi_choix_vibrato_delay", 0, {540, 160, 122, 20}},
    {34, "Midi_choix_vibrato_delay", 1, {662, 160, 120, 20}},
    {34, "Midi_choix_vibrato_delay", 2, {782, 160, 12, 20}},
    {34, "Midi_Calibrate_pitch_bend", 1, {808, 160, 192, 20}},
    {36, "Tuning_breath_gain", 0, {12, 70, 274, 20}},
    {36, "Tuning_breath_gain", 1, {286, 70, 120, 20}},
    {42, "Markov_nom_fichier_markov", 0, {12, 10, 170, 20}},
    {42, "Markov_nom_fichier_markov", 3, {182, 10, 714, 20}},
    {42, "Markov_nom_fichier_markov", 1, {904, 10, 100, 20}},
    {42, "Markov_Edit_file", 1, {12, 40, 104, 20}},
    {42, "Markov_Test_Note_On", 1, {140, 40, 128, 20}},
    {42, "Markov_Dt1", 0, {12, 70, 194, 20}},
    {42, "Markov_Dt1", 1, {206, 70, 120, 20}},
    {42, "Markov_date_decalage", 0, {352, 70, 106, 20}},
    {42, "Markov_date_decalage", 1, {458, 70, 120, 20}},
    {42, "Markov_opt_tie", 1, {12, 100, 30, 20}},
    {42, "Markov_opt_tie", 2, {42, 100, 76, 20}},
    {42, "Markov_opt_sus", 1, {162, 100, 30, 20}},
    {42, "Markov_opt_sus", 2, {192, 100, 76, 20}},
    {42, "Markov_Lecture_definition_markov", 1, {12, 130, 104, 20}},
    {42, "Markov_Draw_plugins", 1, {140, 130, 88, 20}},
    {42, "Markov_Scan_plugins", 1, {252, 130, 128, 20}},
    {42, "Markov_Start", 1, {12, 160, 72, 20}},
    {42, "Markov_Notify", 1, {108, 160, 80, 20}},
    {43, "Tuning_start_EC_server", 0, {12, 10, 0, 20}},
    {43, "Tuning_start_EC_server", 1, {12, 10, 152, 20}},
    {43, "Tuning_EC_send_name", 0, {12, 40, 0, 20}},
    {43, "Tuning_EC_send_name", 1, {12, 40, 152, 20}},
    {44, "Tuning_verbose", 2, {42, 10, 172, 20}},
    {44, "Manager_verbose_mm", 1, {226, 40, 30, 20}},
    {44, "Manager_verbose_mm", 2, {256, 40, 228, 20}},
    {44, "Pitch_verbose2", 1, {210, 70, 30, 20}},
    {44, "Pitch_verbose2", 2, {240, 70, 188, 20}},
    {44, "Musician_verbose", 1, {218, 130, 30, 20}},
    {44, "Musician_verbose", 2, {248, 130, 148, 20}},
};

// Looks for a row by binding on the one given page only, scanning page_info(page).rows in order,
// so a binding that sits on another page is not found. It returns a pointer to the page's own row,
// or nullptr when nothing matches.
const Row* find_row(int page, std::string_view binding)
{
    // Takes the first match; the EveryBindingOnce test checks that no binding appears twice, so
    // the first match is the only one.
    for (const auto& r : page_info(page).rows)
        if (binding == r.binding)
            return &r;
    // Callers either check for nullptr with ASSERT_NE before using the result, or, as in the items
    // checks at the end of the texts test, use it directly, which needs the row to exist.
    return nullptr;
}

// Turns the part number of an Expected_bounds entry into the matching member of Row_bounds: 0
// label, 2 label2, 3 editor, anything else widget.
Bounds part_of(const Row_bounds& b, int part)
{
    switch (part)
    {
    case 0: return b.label;
    case 2: return b.label2;
    case 3: return b.editor;
    default: return b.widget;
    }
}
} // namespace

// Checks that page numbers follow a depth-first, pre-order walk from the root, that the walk
// reaches exactly n_pages pages, and that some titles and some child lists are exact.
TEST(PageTree, FortySixPagesInDepthFirstOrder)
{
    // Every page's host comes before it, and the pages a host holds are
    // numbered in one run after it: the numbering is a depth-first walk.
    int next = 1;
    // std::function lets the lambda call itself; it captures next and walk by reference, so every
    // level of the recursion moves the same counter.
    std::function<void(int)> walk = [&](int page) {
        for (int child : tabs_of(page))
        {
            // A page's children must carry the numbers that come next, after the whole subtree of
            // the child before them. Under the root, the second child is 6, so page 1 and
            // everything it holds must use exactly 2 to 5.
            EXPECT_EQ(child, next) << "under page " << page;
            ++next;
            walk(child);
        }
    };
    // The root is never a child, so it is not numbered by the walk; this is why next starts at 1.
    walk(0);
    // After the walk, next is one past the last page reached. Matching n_pages means no number is
    // skipped or left outside the tree; a page reached twice would already have failed the check
    // inside the walk.
    EXPECT_EQ(next, n_pages);

    // Titles are compared byte for byte. Pages 1, 11 and 14 share the same title, so a title does
    // not identify a page.
    struct Title { int page; const char* title; };
    for (auto [page, title] : {Title {1, "1 Temperaments"}, Title {11, "1 Temperaments"}, Title {14, "1 Temperaments"},
                               Title {13, "8 For developpers"}, Title {25, "4 Colors"}, Title {36, "EWI control"},
                               Title {45, "9 VerboseMM"}, Title {43, "5 External Connection"}, Title {29, "3 Pitch adjust"}})
        EXPECT_STREQ(page_info(page).title, title) << page;

    // The child lists are compared as ordered vectors, so both the tab order and the membership
    // are fixed; tabs_of is copied into a vector only so that it can be compared with ==.
    EXPECT_EQ(std::vector<int>(tabs_of(0).begin(), tabs_of(0).end()), (std::vector<int> {1, 6, 8, 9, 10, 13}));
    EXPECT_EQ(std::vector<int>(tabs_of(13).begin(), tabs_of(13).end()), (std::vector<int> {14, 32, 37, 42, 43, 44, 45}));
    EXPECT_EQ(std::vector<int>(tabs_of(14).begin(), tabs_of(14).end()),
              (std::vector<int> {15, 16, 18, 26, 27, 28, 30, 31}));
}

// Sorts pages into hosts (non-empty tabs_of) and content pages (empty tabs_of). Content pages must
// have rows, and hosts must have none, except pages 0 and 20.
TEST(PageTree, HostPagesWithoutWidgetsAndTheTwoWithWidgets)
{
    // Hosts with no rows of their own. They come out in ascending order because n rises, which is
    // the order the expected list uses.
    std::vector<int> bare_hosts;
    for (int n = 0; n < n_pages; ++n)
    {
        const auto& p = page_info(n);
        if (! tabs_of(n).empty() && p.rows.empty())
            bare_hosts.push_back(n);
        // A page with no tabs and no rows would show nothing, so every leaf must carry at least
        // one row.
        if (tabs_of(n).empty())
            EXPECT_FALSE(p.rows.empty()) << "content page " << n << " has no rows";
    }
    EXPECT_EQ(bare_hosts, (std::vector<int> {1, 3, 6, 10, 11, 13, 14, 16, 18, 28, 32, 33, 37, 38}));
    // Pages 0 and 20 are the two hosts that also carry rows, so the bare-host list must leave them
    // out.
    EXPECT_FALSE(page_info(0).rows.empty());
    EXPECT_FALSE(page_info(20).rows.empty());
    EXPECT_FALSE(tabs_of(20).empty());
    // tabs_y is checked as exact numbers: 470 on the root, 40 on page 20 and 0 on page 28, a bare
    // host.
    EXPECT_EQ(page_info(0).tabs_y, 470);
    EXPECT_EQ(page_info(20).tabs_y, 40);
    EXPECT_EQ(page_info(28).tabs_y, 0);
}

// Walks every row of every page. It checks that each binding appears once in the whole program,
// not just once per page, then checks the total number of bindings and components and the counts
// for chosen pages.
TEST(PageRows, EveryBindingOnceAndTheCountsOfTheTables)
{
    std::set<std::string> names;
    int components = 0;
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
        {
            // std::set::insert returns false in .second when the name is already there, so any
            // repeat on any page is reported under its name.
            EXPECT_TRUE(names.insert(r.binding).second) << r.binding << " appears twice";
            // The total adds up component_count over all rows, not the number of rows, so a change
            // in one row's kind can change this total without changing the number of bindings.
            components += component_count(r);
        }
    // 223 distinct bindings and 604 components across all pages. Adding or removing a row anywhere
    // means updating these numbers as well as the counts per page below.
    EXPECT_EQ(names.size(), 223u);
    EXPECT_EQ(components, 604);

    // Returns (number of rows, sum of component_count) for one page, compared as a pair with the
    // expected values.
    auto count = [](int page) {
        int c = 0;
        for (const auto& r : page_info(page).rows)
            c += component_count(r);
        // The row count is cast to int so the pair has the same type as the std::pair(b, c) built
        // from the int fields of Counts.
        return std::pair {(int) page_info(page).rows.size(), c};
    };
    struct Counts { int page, bindings, components; };
    // For example, page 17 holds one binding with 3 components; the bounds table lays out label,
    // widget and label2 for its single row, Tuning_opt_restrict_D.
    for (auto [page, b, c] : {Counts {34, 16, 46}, Counts {45, 19, 56}, Counts {39, 19, 54}, Counts {12, 6, 15},
                              Counts {15, 7, 19}, Counts {19, 12, 35}, Counts {26, 9, 26}, Counts {29, 8, 22},
                              Counts {36, 7, 21}, Counts {41, 4, 12}, Counts {42, 12, 29}, Counts {44, 9, 27},
                              Counts {8, 4, 12}, Counts {17, 1, 3}, Counts {31, 2, 5}})
        EXPECT_EQ(count(page), std::pair(b, c)) << "page " << page;
}

// The slider of "x_seuil" went to 2 while a restore kept 1: a detection set to
// 1.5 came back from the project as another. Every value a slider can be set
// to is one the saved state keeps as it is, both ends of a pair included.
TEST(PageRows, EverySlidersRangeIsKeptWholeByTheSavedState)
{
    // Counts the state names actually checked, not slider rows: a Slider2 row can add two, and
    // names skipped through count add none.
    int sliders = 0;
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
        {
            // Only slider rows are checked; other kinds have no min and max to compare here.
            if (r.kind != Kind::Slider && r.kind != Kind::Slider2)
                continue;
            // A Slider2 row covers two saved values: its binding, which must end in "_min", and
            // the same name ending in "_max".
            std::vector<std::string> names {r.binding};
            if (r.kind == Kind::Slider2)
            {
                const std::string lo = r.binding;
                // The last four characters must be "_min"; they are removed and "_max" is added,
                // so "X_min" also checks "X_max" against the same r.min and r.max.
                ASSERT_EQ(lo.substr(lo.size() - 4), "_min") << lo;
                names.push_back(lo.substr(0, lo.size() - 4) + "_max");
            }
            for (const std::string& name : names)
            {
                // Each slider name must have a saved state row; ASSERT_NE stops the test at the
                // first one missing, before s is dereferenced.
                const State_row* s = Find_state_row(name);
                ASSERT_NE(s, nullptr) << name;
                if (s->count != nullptr)
                    continue; // an index into a list the engine holds, judged by its length
                // The saved range [lo, hi] must contain the slider range [min, max], so every
                // position the slider can reach, both ends included, is one the saved state keeps.
                EXPECT_LE(s->lo, r.min) << name;
                EXPECT_GE(s->hi, r.max) << name;
                ++sliders;
            }
        }
    // 71 names were checked. Adding a slider, turning a slider into a Slider2 or giving a state
    // row a count changes this number.
    EXPECT_EQ(sliders, 71);
}

// Captions, tooltips and item lists are compared exactly with the texts in the table. Any change
// of spelling, doubled blank, leading or trailing space or line break in them makes this test
// fail.
TEST(PageRows, TextsKeepTheirBlanksAndTypos)
{
    // A nullptr tooltip in this table means the row must have no tooltip at all, which is not the
    // same as an empty one.
    struct Text { int page; const char* binding; const char* caption; const char* tooltip; };
    const Text texts[] = {
        {0, "Tuning_ch_in", "ch_in:", "channel midi in used for:\n  mouse on tunplot and netplot\n change chord"},
        {0, "Tunplot_o_min", "octaves:", " minimal and maximal octave displayed on tunplot and netplot. Rem: 5 is the standard octave"},
        {4, "Manager_Save_list_notes_2", "Save chord 2",
         "Save the chord 2  in file list_notes_2.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x30, R=[1, 127]"},
        {15, "Tuning_ch_out_max", "ch_out_max:",
         "range for midi channel out is [ch_out_min, ch_out_max] to get microtonality with pitch bend.  Warning: range is [0, 15]"},
        {15, "Tuning_ch_out_min", "ch_out_min:",
         "range for midi channel out is [ch_out_min, ch_out_max] to get microtonality with pitch bend. Warning: range is [0, 15]"},
        {29, "Tuning_Adjust_pitch", "Pitch ajdust",
         "Adjust pitch of every note by d_pitch towards the standard diapason. Change pitch in the lists and in the sound"},
        {31, "Manager_Print_event", "Print Event", "Print the note configurations in a terminal. Choose the degree of details. "},
        {27, "Tuning_opt_sustain", "Method to obtain sustain:",
         "1: Bend message in  is interpreted as follows: A bend down marks the note as hold and stop its sustainito. . \n"
         "2: A small bite swith hold mode. A big bite erase all notes of the color"},
        {39, "Pitch_Display_FT", "Show Display Fourier series",
         "Display the Fourier series  |Fs|(n) of the signal function V for the audio in signal:  (Fs)(n) = 1/T int_0^T  exp(-i 2 pi n t/T) s(t) dt"},
        {40, "Pitch_opt_slide_flute", "",
         "0: desactivated, \n1: the servo motor of the slide flute is activated,  \n2: and is automatically ajusted to the detected pitch"},
        {9, "Tuning_name_server_IP", "server IP:", "IP adress of the server for external connection, ex: localhost   or get IP number by: ip -a"},
        {19, "Tunplot_opt_label_frac", ":show fractions ", "Put fraction labels on sticks"},
        {45, "Tuning_opt_trivial_midi_transmit", "opt trivial midi transmit",
         "1: we transmit the midi message in->out, without treatment. This is for debug use. In tuning"},
        {45, "Tuning_s_MM", "Show MM messages", nullptr},
        {36, "Tuning_breath_gain", "Breath gain, breath sensibility):", nullptr},
    };
    for (const auto& t : texts)
    {
        // The row is looked up on the given page only, so each entry also fixes which page the
        // binding lives on.
        const Row* r = find_row(t.page, t.binding);
        ASSERT_NE(r, nullptr) << t.binding;
        // EXPECT_STREQ compares characters, so for example the leading blank in the Tunplot_o_min
        // tooltip and the trailing blank in the Manager_Print_event tooltip must stay as they are.
        EXPECT_STREQ(r->caption, t.caption) << t.binding;
        // A missing tooltip is checked as a null pointer with EXPECT_EQ, so a row given an empty
        // tooltip text fails here.
        if (t.tooltip == nullptr)
            EXPECT_EQ(r->tooltip, nullptr) << t.binding;
        else
            EXPECT_STREQ(r->tooltip, t.tooltip) << t.binding;
    }
    // Item lists are single strings with entries separated by "\n"; the leading blank of the last
    // entry and the order of the entries are both part of the match.
    EXPECT_STREQ(find_row(5, "Tuning_opt_candidate")->items, "oldest note\nlast note\nnote min old diss\nnote max old diss\n random note");
    EXPECT_STREQ(find_row(9, "Tuning_id_input")->items, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nnone\nall");
    EXPECT_STREQ(find_row(15, "Tuning_N_keys")->items, "12 keys/oct.\n6 keys/oct.\n4 keys/oct.\n3,6,12,keys/oct.\n4,7,12,keys/oct.");
    EXPECT_EQ(find_row(2, "Tuning_temperament")->items, nullptr); // filled from the engine
}

// Lays out every page with layout_rows and compares the rectangles of the table's entries. For
// example, on page 2 the label (x 12, width 106) is followed by the widget at 118 (width 120) and
// label2 at 238 (width 12). On page 12 the file group's editor starts at 150 = 12 + 138 and ends
// at 590, and its widget follows at 598.
TEST(PageLayout, BoundsFollowTheRuleAndItsExceptions)
{
    std::map<std::pair<int, std::string>, Row_bounds> laid;
    for (int n = 0; n < n_pages; ++n)
    {
        auto rows = page_info(n).rows;
        // layout_rows returns one Row_bounds per row, in the same order as the rows it was given,
        // so index i of the result belongs to row i.
        auto b = layout_rows(rows);
        // ASSERT_EQ stops the test when the sizes differ, because the loop below indexes b and
        // rows together.
        ASSERT_EQ(b.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            laid[{n, rows[i].binding}] = b[i];
    }
    std::set<int> pages_checked;
    // Each table entry must name a row that was laid out. A binding moved to another page fails
    // here before any rectangle is compared.
    for (const auto& e : expected_bounds)
    {
        auto it = laid.find({e.page, e.binding});
        ASSERT_NE(it, laid.end()) << e.page << " " << e.binding;
        // The rectangle is chosen by part_of, so an entry with part 3 compares the editor even for
        // a row that has no editor.
        const Bounds got = part_of(it->second, e.part);
        // The message prints the rectangle that was actually laid out, so a failing entry shows
        // the numbers to put into the table.
        EXPECT_EQ(got, e.bounds) << "page " << e.page << " " << e.binding << " part " << e.part << ": got " << got.x
                                 << ", " << got.y << ", " << got.w << ", " << got.h;
        pages_checked.insert(e.page);
    }
    // The table currently covers 27 distinct pages; this bound keeps it from quietly shrinking
    // below 25 pages if entries are removed.
    EXPECT_GE(pages_checked.size(), 25u);
}
