// Rows of the root page and the user pages. Texts are the
// system's own, typos and double blanks included; see page_rows.h for the fields.

#include "pages/page_rows.h"

namespace quorvel_pages
{
namespace
{
// The relay server the external connection names by default; the engine's
// default is the same name.
#define QUORVEL_DEFAULT_SERVER "localhost"
// Defines the row tables for the root page and the user pages, covering channel and octave choice,
// temperament shifts, chord files, chord changes, sound choice, external connection and
// temperament files, and rows_user maps a page number to a read-only span over the matching static
// array. The server name and its tooltip are built first so the Text row on page 9 can point at
// them instead of repeating literals. As in the other row tables, each row sets only the fields
// its Kind uses and the rest take their defaults.
constexpr const char* default_server_name = QUORVEL_DEFAULT_SERVER;
// Adjacent string literals, including the macro's expansion, join at compile time into one
// constant, so the tooltip's example always matches default_server_name. The macro is undefined
// right after, so only these two declarations can use it; changing the host in the define moves
// both together.
constexpr const char* server_tooltip = "IP adress of the server for external connection, ex: " QUORVEL_DEFAULT_SERVER
                                       "   or get IP number by: ip -a";
#undef QUORVEL_DEFAULT_SERVER

const Row page_0[] = {
    {.binding = "Tuning_2", .kind = Kind::Link, .caption = "Help", .tooltip = "General help for quorvel. This is Quorvel version 1.1.10 from 22/02/2024", .line = 0},
    {.binding = "Tuning_col", .kind = Kind::Colour, .caption = "Plugin color:", .tooltip = "Color of notes displayed on tunplot and netplot.", .line = 0},
    {.binding = "Tuning_ch_in", .kind = Kind::Combo, .caption = "ch_in:", .tooltip = "channel midi in used for:\n  mouse on tunplot and netplot\n change chord", .items = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16", .line = 0},
    {.binding = "Manager_Reset_all_notes", .kind = Kind::Button, .caption = "Reset all notes", .tooltip = "Reset all notes of all plugins  (sends midi message off for each, this clean the list) MIDICONTROL:TINYPAD, M=0x99, C=0x31, R=[1, 127]", .line = 0},
    {.binding = "Tunplot_o_min", .kind = Kind::Slider2, .caption = "octaves:", .tooltip = " minimal and maximal octave displayed on tunplot and netplot. Rem: 5 is the standard octave", .value = 3, .value2 = 4, .min = 0, .max = 10, .line = 0},
    {.binding = "Tunplot_Dessin", .kind = Kind::WindowButton, .caption = "External Tunplot", .tooltip = "Show the tunplot window where notes are represented with their pitch", .window_title = "Tunplot", .line = 1},
    {.binding = "Netplot_Dessin", .kind = Kind::WindowButton, .caption = "External Netplot", .tooltip = "Show the netplot window where notes are represented on the quorvel", .window_title = "Netplot", .line = 1, .x = 524},
};

const Row page_2[] = {
    {.binding = "Tuning_temperament", .kind = Kind::Combo, .caption = "temperament:", .tooltip = "Here choose adaptative temperament or some fixed temperament", .line = 0},
    {.binding = "Tuning_leader", .kind = Kind::Toggle, .caption = ":leader", .tooltip = "1: the plugin will produce leader notes. 0: will produce follower notes", .on = true, .line = 0},
    {.binding = "Tuning_Adjust_key_min", .kind = Kind::Button, .caption = "Adjust key_min", .tooltip = "With adaptative temperament, put key_min such that Pitch(key_min) almost equal key_min, i.e. closest to diapason. This is useful if playing with acoustic instruments.", .line = 0},
    {.binding = "Tuning_n3p_shift", .kind = Kind::Button, .caption = "*3", .tooltip = "Temperament shift in direction *3 ( + fifth)", .line = 1},
    {.binding = "Tuning_n3m_shift", .kind = Kind::Button, .caption = "/3", .tooltip = "Temperament shift in direction /3 ( - fifth)", .line = 1},
    {.binding = "Tuning_n5p_shift", .kind = Kind::Button, .caption = "*5", .tooltip = "Temperament shift in direction *5 (+ major third)", .line = 1},
    {.binding = "Tuning_n5m_shift", .kind = Kind::Button, .caption = "/5", .tooltip = "Temperament shift in direction /5 (- major third)", .line = 1},
    {.binding = "Tuning_n7p_shift", .kind = Kind::Button, .caption = "*7", .tooltip = "Temperament shift in direction *7 (- tone)", .line = 1},
    {.binding = "Tuning_n7m_shift", .kind = Kind::Button, .caption = "/7", .tooltip = "Temperament shift in direction /7 (+ tone)", .line = 1},
    {.binding = "Tuning_Center_Temperament", .kind = Kind::Button, .caption = "Center temperament", .tooltip = "Center the temperament to the note of minimal resonance (this is automatic with the adaptative temperament)", .line = 1},
    {.binding = "Tuning_hold", .kind = Kind::Toggle, .caption = ":hold mode", .tooltip = "1: notes are hold, i.e. note_off will be ignored, 0: no MIDICONTROL:TINYPAD, M=0x99, C=0x2c, R=[1, 127]", .line = 1},
};

const Row page_4[] = {
    {.binding = "Manager_directory_name_config", .kind = Kind::File, .caption = "Name of directory for all config files:", .tooltip = "directory name that contains all the parameters files", .name = "Manager_directory_name_config", .path = true, .button_text = "Select dir.", .line = 0},
    {.binding = "Manager_Save_list_notes_1", .kind = Kind::Button, .caption = "Save chord 1", .tooltip = "Save the chord 1 in file list_notes_1.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x27, R=[1, 127]", .line = 1},
    {.binding = "Manager_Load_list_notes_1", .kind = Kind::Button, .caption = "Load chord 1", .tooltip = "Load the chord 1 from file list_notes_1.chord MIDICONTROL:TINYPAD, M=0x99, C=0x24, R=[1, 127]", .line = 1},
    {.binding = "Manager_Save_list_notes_2", .kind = Kind::Button, .caption = "Save chord 2", .tooltip = "Save the chord 2  in file list_notes_2.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x30, R=[1, 127]", .line = 1},
    {.binding = "Manager_Load_list_notes_2", .kind = Kind::Button, .caption = "Load chord 2", .tooltip = "Load the chord 2  from file list_notes_2.chord MIDICONTROL:TINYPAD, M=0x99, C=0x26, R=[1, 127]", .line = 1},
    {.binding = "Manager_Save_list_notes_3", .kind = Kind::Button, .caption = "Save chord 3", .tooltip = "Save the chord 3  in file list_notes_3.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x2d, R=[1, 127]", .line = 2},
    {.binding = "Manager_Load_list_notes_3", .kind = Kind::Button, .caption = "Load chord 3", .tooltip = "Load the chord 3  from file list_notes_3.chord MIDICONTROL:TINYPAD, M=0x99, C=0x28, R=[1, 127]", .line = 2},
    {.binding = "Manager_Save_list_notes_4", .kind = Kind::Button, .caption = "Save chord 4", .tooltip = "Save the chord 4 in file list_notes_4.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x2b, R=[1, 127]", .line = 2},
    {.binding = "Manager_Load_list_notes_4", .kind = Kind::Button, .caption = "Load chord 4", .tooltip = "Load the chord 4 from file list_notes_4.chord MIDICONTROL:TINYPAD, M=0x99, C=0x2a, R=[1, 127]", .line = 2},
    {.binding = "Manager_Save_list_notes_5", .kind = Kind::Button, .caption = "Save chord 5", .tooltip = "Save the chord 5 in file list_notes_5.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x27, R=[1, 127]", .line = 3},
    {.binding = "Manager_Load_list_notes_5", .kind = Kind::Button, .caption = "Load chord 5", .tooltip = "Load the chord 5 from file list_notes_5.chord MIDICONTROL:TINYPAD, M=0x99, C=0x24, R=[1, 127]", .line = 3},
    {.binding = "Manager_Save_list_notes_6", .kind = Kind::Button, .caption = "Save chord 6", .tooltip = "Save the chord 6  in file list_notes_6.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x30, R=[1, 127]", .line = 3},
    {.binding = "Manager_Load_list_notes_6", .kind = Kind::Button, .caption = "Load chord 6", .tooltip = "Load the chord 6  from file list_notes_6.chord MIDICONTROL:TINYPAD, M=0x99, C=0x26, R=[1, 127]", .line = 3},
};

const Row page_5[] = {
    {.binding = "Tuning_Change_chord", .kind = Kind::Button, .caption = "Change chord", .tooltip = "Evolution of the chord according to some parameters MIDICONTROL:TINYCONTROL, M=0xB0, C=0x03, R=[1, 127]", .line = 0},
    {.binding = "Tuning_opt_candidate", .kind = Kind::Combo, .caption = "Note candidate:", .tooltip = "Which note is chosen for the next change MIDICONTROL:TINYCONTROL, M=0xB0, C=0x11, R=[0, 4]", .items = "oldest note\nlast note\nnote min old diss\nnote max old diss\n random note", .line = 0},
    {.binding = "Tuning_opt_force_change", .kind = Kind::Toggle, .caption = ":force change", .tooltip = "1: force the note to change, 0:accept the note to be the same", .on = true, .line = 0},
    {.binding = "Tuning_opt_avoid_same", .kind = Kind::Combo, .caption = "", .tooltip = "0: no restriction, 1: avoid unisson, 2: avoid octaves (and unisson) MIDICONTROL:TINYCONTROL, M=0xB0, C=0x0f, R=[0, 3]", .items = "avoid unisson\navoid octaves", .line = 0},
    {.binding = "Tuning_shift_key_min", .kind = Kind::Slider2, .caption = "shift key min,max", .tooltip = "Minimal and Maximal values of key shift for the function Change-chord. ex: -4, +4", .value = -7, .value2 = 6, .min = -20, .max = 20, .line = 1},
    {.binding = "Tuning_best_reson", .kind = Kind::Slider, .caption = "resonance order", .tooltip = "0: select the new note that gives best resonance, 1,2,3..: next MIDICONTROL:TINYCONTROL, M=0xB0, C=0x10, R=[0, 10]", .value = 0, .min = 0, .max = 10, .incdec = true, .line = 1},
    {.binding = "Tuning_I_key_min", .kind = Kind::Combo, .caption = "I key min", .tooltip = "Tessiture, minimal value of key  for the function Re-emit. ex:48 MIDICONTROL:TINYCONTROL, M=0xB0, C=0x06, R=[36, 84]", .line = 2},
    {.binding = "Tuning_I_key_max", .kind = Kind::Combo, .caption = "I key max", .tooltip = "Maximal value of key for the function Re-emit. ex: 84 MIDICONTROL:TINYCONTROL, M=0xB0, C=0x08, R=[48, 96]", .line = 2},
};

// A single WindowButton, whose .window_title differs from its caption.
const Row page_7[] = {
    {.binding = "Pitch_Display_slider_pos", .kind = Kind::WindowButton, .caption = "Show slider position", .tooltip = "Display the position of slider and pitch to check the good adaptation", .window_title = "slider position", .line = 0},
};

const Row page_8[] = {
    {.binding = "EdSyn_choix_category", .kind = Kind::Combo, .caption = "category:", .tooltip = nullptr, .line = 0},
    {.binding = "EdSyn_choix_name", .kind = Kind::Combo, .caption = "name:", .tooltip = nullptr, .line = 0},
    {.binding = "EdSyn_choix_reverb", .kind = Kind::Slider, .caption = "reverb:", .tooltip = nullptr, .value = 100, .min = 0, .max = 127, .line = 0},
    {.binding = "EdSyn_choix_chorus", .kind = Kind::Slider, .caption = "chorus:", .tooltip = nullptr, .value = 127, .min = 0, .max = 127, .line = 0},
};

// The server Text row takes its text and tooltip from the constants above, is the only row in this
// file that sets .width, and unlike the Text rows on page 29 sets no .number. Input Id offers
// twelve choices (1 to 10, none, all), and Output Id offers eleven because it has no all.
const Row page_9[] = {
    {.binding = "Tuning_opt_external_connect", .kind = Kind::Toggle, .caption = ":use external connexion", .tooltip = "use external connection to communicate with other musicians via internet", .line = 0},
    {.binding = "Tuning_name_server_IP", .kind = Kind::Text, .caption = "server IP:", .tooltip = server_tooltip, .name = "p_com->Tuning_name_server_IP", .text = default_server_name, .text_callback = true, .line = 0, .width = 80},
    {.binding = "Tuning_id_input", .kind = Kind::Combo, .caption = "Input Id:", .tooltip = "Idenfiant number (Id) of the external(s) musician(s) to listen to.", .items = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nnone\nall", .line = 1},
    {.binding = "Tuning_id_output", .kind = Kind::Combo, .caption = "Output Id:", .tooltip = "Personal idenfiant (Id)  number, to send message to others. It is better if each musician has a different Id", .items = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nnone", .line = 1},
    {.binding = "Tuning_opt_mute_EC", .kind = Kind::Toggle, .caption = ":mute", .tooltip = "1: mute the audio output of external connections (use this if you don't need to hear them). It removes note_on messages only.", .line = 1},
    {.binding = "Tuning_s_EC", .kind = Kind::WindowButton, .caption = "Show users", .tooltip = "gives the list of users, their names,  input/output id and computer system", .window_title = "users", .line = 1},
};

// Both File rows set .path, but this one's button reads "Select file" where page 4's reads "Select
// dir.". N_res starts at 5 within [2, 30] with .incdec.
const Row page_12[] = {
    {.binding = "Tuning_file_name_temperaments", .kind = Kind::File, .caption = "File of temper.:", .tooltip = "Name of the file that contains the list of fixed temperaments", .name = "Tuning_file_name_temperaments", .path = true, .button_text = "Select file", .line = 0},
    {.binding = "Tuning_Edit_file", .kind = Kind::Button, .caption = "Edit File", .tooltip = "Edit the file", .line = 0},
    {.binding = "Tuning_Save_temper", .kind = Kind::Button, .caption = "Save", .tooltip = "Save the the list of fixed temperaments", .line = 0},
    {.binding = "Tuning_Load_temper", .kind = Kind::Button, .caption = "Load", .tooltip = "Load the the list of fixed temperaments", .line = 0},
    {.binding = "Tuning_Edit_Temperament", .kind = Kind::Toggle, .caption = ": edit temperament", .tooltip = "Edit this fixed temperament, use the mouse on tunplot or netplot to change the temperament", .line = 1},
    {.binding = "Tuning_N_res", .kind = Kind::Slider, .caption = "N_res", .tooltip = "Number of most resonant notes to be selected by the editor, near each note of the present temperament", .value = 5, .min = 2, .max = 30, .incdec = true, .line = 1},
};
} // namespace

// Uses the same scheme as rows_dev_temper: a switch from page number to a span over one static
// array, sized by that array, e.g. page 0 gives 7 rows and page 4 gives 13.
std::span<const Row> rows_user(int page)
{
    // Eight pages are handled; 1, 3, 6, 10 and 11, and anything above 12, fall through to the
    // default.
    switch (page)
    {
    // Each return wraps a static array in a span without copying its rows.
    case 0: return page_0;
    case 2: return page_2;
    case 4: return page_4;
    case 5: return page_5;
    case 7: return page_7;
    case 8: return page_8;
    case 9: return page_9;
    case 12: return page_12;
    // Unknown pages, including the numbers from 15 up that rows_dev_temper answers, yield an empty
    // span, so callers must test for emptiness before indexing.
    default: return {};
    }
}

} // namespace quorvel_pages
