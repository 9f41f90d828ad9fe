// Rows of the developer MIDI, audio, composer and trace pages. Texts are the
// system's own, typos and double blanks included; see page_rows.h for the fields.

#include "pages/page_rows.h"

namespace quorvel_pages
{
namespace
{
// The outside synthesizers' tables number their programs from 1 to 128, so the
// program slider reaches 128 where the other number sliders stop at 127.
const Row page_34[] = {
    {.binding = "Manager_Test_pitch_bend", .kind = Kind::Button, .caption = "Test pitch bend", .tooltip = "You should listen:  C and C again (twice the same note), otherwise you have to adjust the pitch bend maximal amplitude of your synthetizer to +/- 2. This is a test microtonality using the pitch bend: it send C and after D-1 tone.  (in manager)", .line = 0},
    {.binding = "Midi_choix_synthe", .kind = Kind::Combo, .caption = "synthe:", .tooltip = "Select some external midi synthetizer. This will send midi messages to configure instruments. None: will send nothing.", .line = 0},
    {.binding = "Midi_choix_bank", .kind = Kind::Combo, .caption = "bank:", .tooltip = nullptr, .line = 1},
    {.binding = "Midi_choix_category", .kind = Kind::Combo, .caption = "category:", .tooltip = nullptr, .line = 1},
    {.binding = "Midi_choix_name", .kind = Kind::Combo, .caption = "name:", .tooltip = nullptr, .line = 1},
    {.binding = "Midi_choix_MSB", .kind = Kind::Slider, .caption = "MSB :", .tooltip = "MSB (most significant bit) code of Bank select for output instrument", .value = 0, .min = 0, .max = 127, .line = 2},
    {.binding = "Midi_choix_LSB", .kind = Kind::Slider, .caption = "LSB :", .tooltip = "LSB (less significant bit) code of Bank select for output instrument", .value = 0, .min = 0, .max = 127, .line = 2},
    {.binding = "Midi_choix_PC", .kind = Kind::Slider, .caption = "P.C. :", .tooltip = "PC  (Program Change) code  for output instrument", .value = 1, .min = 0, .max = 128, .line = 2},
    {.binding = "Midi_choix_volume", .kind = Kind::Slider, .caption = "volume:", .tooltip = nullptr, .value = 80, .min = 0, .max = 127, .line = 3},
    {.binding = "Midi_choix_reverb", .kind = Kind::Slider, .caption = "reverb:", .tooltip = nullptr, .value = 100, .min = 0, .max = 127, .line = 3},
    {.binding = "Midi_choix_chorus", .kind = Kind::Slider, .caption = "chorus:", .tooltip = nullptr, .value = 127, .min = 0, .max = 127, .line = 4},
    {.binding = "Midi_choix_sature", .kind = Kind::Slider, .caption = "sature:", .tooltip = nullptr, .value = 0, .min = 0, .max = 127, .line = 4},
    {.binding = "Midi_choix_vibrato_rate", .kind = Kind::Slider, .caption = "vibrato rate:", .tooltip = nullptr, .value = 0, .min = 0, .max = 127, .line = 5},
    {.binding = "Midi_choix_vibrato_depth", .kind = Kind::Slider, .caption = "vibrato depth:", .tooltip = nullptr, .value = 0, .min = 0, .max = 127, .line = 5},
    {.binding = "Midi_choix_vibrato_delay", .kind = Kind::Slider, .caption = "vibrato delay:", .tooltip = nullptr, .value = 0, .min = 0, .max = 127, .line = 5},
    {.binding = "Midi_Calibrate_pitch_bend", .kind = Kind::Button, .caption = "Calibrate pitch bend", .tooltip = "Calibrate pitch bend of the external synthetizer to the range -2,+2", .line = 5},
};

// The one combo of page 35 has fixed items, so its ids follow their order: "none" is 1,
// "breath->expression" is 2 and "breath->volume" is 3. Its caption "transforme midi out:" has 20
// characters, which text_width counts as 160 pixels.
const Row page_35[] = {
    {.binding = "Tuning_opt_transform_midi_out", .kind = Kind::Combo, .caption = "transforme midi out:", .tooltip = "Transform midi out messages. This is useful if Diva is used as a external synth, because Diva is not sensitive to breath midi  messages, so we need to transform them to volume or expression messages", .items = "none\nbreath->expression\nbreath->volume", .line = 0},
};

const Row page_36[] = {
    {.binding = "Tuning_bite_midi_code", .kind = Kind::Slider, .caption = "bite midi code:", .tooltip = "This is the midi code in message ((B0+ch),code,val) send by EWI after a bite event. Used in PluginProcessor. By default, code=0x14=20.", .value = 20, .min = 0, .max = 127, .line = 0},
    {.binding = "Tuning_bite_value", .kind = Kind::Gauge, .caption = "bite value", .tooltip = "Show bite value of the EWI and thresholds in color", .line = 1},
    {.binding = "Tuning_breath_gain", .kind = Kind::Slider, .caption = "Breath gain, breath sensibility):", .tooltip = nullptr, .value = 64, .min = 0, .max = 127, .line = 2},
    {.binding = "Tuning_bite_gain", .kind = Kind::Slider, .caption = "Dynamical bite gain:", .tooltip = nullptr, .value = 64, .min = 0, .max = 127, .line = 3},
    {.binding = "Tuning_bite_ac_gain", .kind = Kind::Slider, .caption = "Static bite gain:", .tooltip = nullptr, .value = 64, .min = 0, .max = 127, .line = 3},
    {.binding = "Tuning_bend_gain", .kind = Kind::Slider, .caption = "Bend gain:", .tooltip = nullptr, .value = 64, .min = 0, .max = 127, .line = 4},
    {.binding = "Tuning_key_delay", .kind = Kind::Slider, .caption = "Key delay:", .tooltip = nullptr, .value = 8, .min = 0, .max = 127, .line = 4},
};

const Row page_39[] = {
    {.binding = "Pitch_opt_detect_pitch", .kind = Kind::Toggle, .caption = ":detect_audio_pitch", .tooltip = "Capture audio signal and detect pitch and velocity", .line = 0},
    {.binding = "Pitch_Display_Signal", .kind = Kind::WindowButton, .caption = "Show Display signal", .tooltip = "Display the signal function V for the audio in signal", .window_title = "Display signal", .line = 0},
    {.binding = "Pitch_opt_stabilise", .kind = Kind::Combo, .caption = "", .tooltip = "If the displayed signal is stabilized when periodic.  0:no stabilization, 1: stabilize using maximum on a period, 2: show one period", .items = "no stab.\nstab.\nperiod", .line = 0},
    {.binding = "Pitch_opt_audio_to_midi", .kind = Kind::Toggle, .caption = ":convert audio to midi", .tooltip = "Detected audio notes are sent as note on midi messages", .on = true, .line = 0},
    {.binding = "Pitch_Display_Correlation", .kind = Kind::WindowButton, .caption = "Show Display correlations", .tooltip = "Display the correlation function for the audio in signal (this is used to detect pitch)", .window_title = "Display correlations", .line = 1},
    {.binding = "Pitch_Display_FT", .kind = Kind::WindowButton, .caption = "Show Display Fourier series", .tooltip = "Display the Fourier series  |Fs|(n) of the signal function V for the audio in signal:  (Fs)(n) = 1/T int_0^T  exp(-i 2 pi n t/T) s(t) dt", .window_title = "Display Fourier series", .line = 1},
    {.binding = "Pitch_n_harmonics", .kind = Kind::Slider, .caption = "n_harmonics", .tooltip = " Number of harmonics to display", .value = 20, .min = 1, .max = 30, .line = 2},
    {.binding = "Pitch_opt_TF_log", .kind = Kind::Toggle, .caption = ":log scale.", .tooltip = "display 0: |Fs|(n) or 1: ln(|Fs|(n))", .line = 2},
    {.binding = "Pitch_fmin", .kind = Kind::Slider, .caption = "freq. min", .tooltip = "Minimal frequency that should be detected. This will determined the number of process buffers to take. Flute: 260Hz, Barython sax: 68Hz", .value = 260, .min = 50, .max = 1000, .step = 10, .line = 3},
    {.binding = "Pitch_fmax", .kind = Kind::Slider, .caption = "freq. max", .tooltip = "Maximal frequency that should be detected. This is used to simplify the computation of correlations", .value = 3000, .min = 1010, .max = 5000, .step = 100, .line = 3},
    {.binding = "Pitch_I0", .kind = Kind::Slider, .caption = "I_0", .tooltip = "transforms I = log(l2 norm**2 per second) -> midi velocity = a_vel* (I - I0). Amplitude is in (-1,1).   Shown on  window display Correl.", .value = -9, .min = -20, .max = 0, .line = 3},
    {.binding = "Pitch_a_vel", .kind = Kind::Slider, .caption = "a_vel", .tooltip = "transforms I = log(L2 norm per second) -> midi velocity = a_vel* (I - I0).  Amplitude is in (-1,1).  Shown on  window display Correl.", .value = 20, .min = 10, .max = 40, .line = 3},
    {.binding = "Pitch_seuil_C", .kind = Kind::Slider, .caption = "seuil_C", .tooltip = "Parameter threshold for correlation detection. 0 (accurate) -> 1. Shown on  window display Correl.", .value = 0.1, .min = 0.01, .max = 1, .step = 0.01, .line = 4},
    {.binding = "Pitch_r", .kind = Kind::Slider, .caption = "ratio r", .tooltip = "0<r<1. percentage of cycle duration. ex: r=  0.10.", .value = 0.4, .min = 0.01, .max = 2, .step = 0.02, .line = 4},
    {.binding = "Pitch_opt_variable_steps", .kind = Kind::Toggle, .caption = ":opt_variable_steps", .tooltip = "1: algo with variable steps in tau, 0: constant step, slower but more sure", .on = true, .line = 4},
    {.binding = "Pitch_n_note_seuil", .kind = Kind::Slider, .caption = "n_note_seuil", .tooltip = ">0 minimum number of  same note to mean something. Ex: 3", .value = 1, .min = 1, .max = 10, .line = 5},
    {.binding = "Pitch_n_blank_seuil", .kind = Kind::Slider, .caption = "n_blank_seuil", .tooltip = ">0 minimum number of blank  to mean something. Ex: 3", .value = 3, .min = 1, .max = 10, .line = 5},
    {.binding = "Pitch_x_seuil", .kind = Kind::Slider, .caption = "x_seuil", .tooltip = "seuil (in pitch unit) below which two succesive pitch are the same. Ex: 0.3", .value = 0.3, .min = 0, .max = 2, .step = 0.01, .line = 5},
    {.binding = "Pitch_prec_pitch", .kind = Kind::Slider, .caption = "prec_pitch", .tooltip = "precision of pitch detection, in pitch unit. Should be < x_seuil. Ex: 0.1", .value = 0.1, .min = 0, .max = 2, .step = 0.01, .line = 5},
};

// The USB port is a Text row with its caption before the editor, since caption_after stays false.
// It is marked as a path and has width 80, which overrides the rule's width for the editor. At 8
// pixels a character that is ten characters, while the initial "/dev/ttyUSB0" has twelve.
// text_callback makes every edit call the hub. The captions " Pitch Dx1" and " Pitch Dx2" keep
// their leading blank, which text_width counts: 10 characters, 80 pixels. The slide combo's three
// items get ids 1 to 3.
const Row page_40[] = {
    {.binding = "Pitch_opt_slide_flute", .kind = Kind::Combo, .caption = "", .tooltip = "0: desactivated, \n1: the servo motor of the slide flute is activated,  \n2: and is automatically ajusted to the detected pitch", .items = "slide off\nmanual slide\nautomatic slide", .line = 0},
    {.binding = "Pitch_nom_fichier_USB", .kind = Kind::Text, .caption = "USB port:", .tooltip = "USB port to control the arduino. On Mac obtained by ls /dev/tty.*, on linux by ls /dev/ttyUSB*", .name = "p_com->Pitch_nom_fichier_USB", .text = "/dev/ttyUSB0", .text_callback = true, .path = true, .line = 0, .width = 80},
    {.binding = "Pitch_pos", .kind = Kind::Slider, .caption = "pos:", .tooltip = "position of servo moteur", .value = 0, .min = 0, .max = 80, .line = 0},
    {.binding = "Pitch_duree_min_coulisse", .kind = Kind::Slider, .caption = "Delay (s)", .tooltip = "minimum time delay between two moves of the slider. ex: 0.4", .value = 0.4, .min = 0, .max = 2, .step = 0.1, .line = 1},
    {.binding = "Pitch_Dx1", .kind = Kind::Slider, .caption = " Pitch Dx1", .tooltip = "total pitch amplitude of the slider for low note C5. ex: 0.9. Can be measured in manual mode by changing the position. The resultant Dx is a linear interpolation of Dx1,Dx2", .value = 1.3, .min = 0.5, .max = 3, .step = 0.1, .line = 1},
    {.binding = "Pitch_Dx2", .kind = Kind::Slider, .caption = " Pitch Dx2", .tooltip = "total pitch amplitude of the slider for low note G7. ex: 1.6.", .value = 1.6, .min = 0.5, .max = 3, .step = 0.1, .line = 1},
    {.binding = "Pitch_rate_cv", .kind = Kind::Slider, .caption = "rate_cv:", .tooltip = "in (0,1). Rate to converge to stability. 1 is immediate but instable. 0 is never. ex: 0.2", .value = 0.3, .min = 0, .max = 1, .step = 0.1, .line = 1},
};

// width2 = 204 overrides the width of the label after the toggle, which the rule would take from
// ":internal synth. ondrix": 23 characters, or 184 pixels. The toggle starts on. This page's
// program slider runs from 1 to 127 and starts at 121, unlike the 0 to 128 of page 34.
const Row page_41[] = {
    {.binding = "Tuning_opt_ondrix", .kind = Kind::Toggle, .caption = ":internal synth. ondrix", .tooltip = "1: use the internal synthetizer ondrix of Jemik. 0: no, so use a synthetizer put on the midi output", .on = true, .line = 0, .width2 = 204},
    {.binding = "EdSyn_choix_PC", .kind = Kind::Slider, .caption = "P.C. :", .tooltip = "PC  (Program Change) code  for output instrument", .value = 121, .min = 1, .max = 127, .line = 1},
    {.binding = "EdSyn_choix_volume", .kind = Kind::Slider, .caption = "volume:", .tooltip = nullptr, .value = 127, .min = 0, .max = 127, .line = 2},
    {.binding = "EdSyn_choix_sature", .kind = Kind::Slider, .caption = "sature:", .tooltip = nullptr, .value = 0, .min = 0, .max = 127, .line = 2},
};

const Row page_42[] = {
    {.binding = "Markov_nom_fichier_markov", .kind = Kind::File, .caption = "Name of config file:", .tooltip = "nom du fichier de config du markov", .name = "Markov_nom_fichier_markov", .path = true, .button_text = "Select file", .line = 0},
    {.binding = "Markov_Edit_file", .kind = Kind::Button, .caption = "Edit File", .tooltip = "Edit the file of instructions for the Markov graph", .line = 1},
    {.binding = "Markov_Test_Note_On", .kind = Kind::Button, .caption = "Test note on", .tooltip = "Send midi message note on for testing", .line = 1},
    {.binding = "Markov_Dt1", .kind = Kind::Slider, .caption = "Advance of composer Dt1", .tooltip = "Duration of advance of the composer over the musician (in sec.)", .value = 2, .min = 0, .max = 10, .step = 0.1, .line = 2},
    {.binding = "Markov_date_decalage", .kind = Kind::Slider, .caption = "Initial time", .tooltip = "At the begiing, time that the muscian is waiting before playing, in order to let the composer writing", .value = 0.1, .min = 0, .max = 3, .step = 0.05, .line = 2},
    {.binding = "Markov_opt_tie", .kind = Kind::Toggle, .caption = ":opt_tie", .tooltip = "tie notes when possible", .on = true, .line = 3},
    {.binding = "Markov_opt_sus", .kind = Kind::Toggle, .caption = ":opt_sus", .tooltip = "1 notes are suspended (i.e. no note off), 0: not suspended (with note off as usual)", .line = 3},
    {.binding = "Markov_Lecture_definition_markov", .kind = Kind::Button, .caption = "Read file", .tooltip = "Read the file of instructions for the composer", .line = 4},
    {.binding = "Markov_Draw_plugins", .kind = Kind::WindowButton, .caption = "Show plugins", .tooltip = "Show existing plugins and association with graphs (automate musicans)", .window_title = "plugins", .line = 4},
    {.binding = "Markov_Scan_plugins", .kind = Kind::Button, .caption = "Scan plugins", .tooltip = "Scan existing plugins and show them on the window called Show_plugins", .line = 4},
    {.binding = "Markov_Start", .kind = Kind::Button, .caption = "Start", .tooltip = "Start composer and musician. Warning: open the plugin's GUI before", .line = 5},
    {.binding = "Markov_Notify", .kind = Kind::Button, .caption = "Notify", .tooltip = "Notify musician use if it is blocked", .line = 5},
};

const Row page_43[] = {
    {.binding = "Tuning_start_EC_server", .kind = Kind::Button, .caption = "Start EC server", .tooltip = "Start EC server", .line = 0},
    {.binding = "Tuning_EC_send_name", .kind = Kind::Button, .caption = "send name on EC", .tooltip = "Send plugin name to others on EC", .line = 1},
};

const Row page_44[] = {
    {.binding = "Tuning_verbose", .kind = Kind::Toggle, .caption = ":verbose_temperament", .tooltip = "0 or 1 for verbose", .line = 0},
    {.binding = "Manager_verbose", .kind = Kind::Toggle, .caption = ":verbose_manager", .tooltip = "0 or 1 for verbose", .line = 1},
    {.binding = "Manager_verbose_mm", .kind = Kind::Toggle, .caption = ":verbose_manager midi mess.", .tooltip = "0 or 1 for verbose of midi messages", .line = 1},
    {.binding = "Pitch_verbose", .kind = Kind::Toggle, .caption = ":verbose pitch", .tooltip = "0 or 1, 2.. for verbose for pitch", .line = 2},
    {.binding = "Pitch_verbose2", .kind = Kind::Toggle, .caption = ":verbose pitch to midi", .tooltip = "detection of midi notes from pitch", .line = 2},
    {.binding = "Tunplot_verbose", .kind = Kind::Toggle, .caption = ":verbose tunplot", .tooltip = "0 or 1 for verbose", .line = 3},
    {.binding = "Netplot_verbose", .kind = Kind::Toggle, .caption = ":verbose_netplot", .tooltip = "0 or 1 for verbose", .line = 3},
    {.binding = "Markov_verbose", .kind = Kind::Toggle, .caption = ":verbose markov", .tooltip = "0 or 1 for verbose", .line = 4},
    {.binding = "Musician_verbose", .kind = Kind::Toggle, .caption = ":verbose musician", .tooltip = "0 or 1 for verbose", .line = 4},
};

const Row page_45[] = {
    {.binding = "Tuning_verbose_MM1", .kind = Kind::Toggle, .caption = ":MM1", .tooltip = "in tuning,Midi messages on the input of the Processor Block", .line = 0},
    {.binding = "Tuning_verbose_MMpitch1", .kind = Kind::Toggle, .caption = ":MMpitch1", .tooltip = "in tuning, Internal Midi messages from pitch1", .line = 1},
    {.binding = "Tuning_verbose_MMtunplot", .kind = Kind::Toggle, .caption = ":MMtunplot", .tooltip = "in tuning, Internal Midi messages from tunplot", .line = 1},
    {.binding = "Tuning_verbose_MMnetplot", .kind = Kind::Toggle, .caption = ":MMnetplot", .tooltip = "in tuning, Internal Midi messages from netplot", .line = 1},
    {.binding = "Tuning_verbose_MMmusician", .kind = Kind::Toggle, .caption = ":MMmusician", .tooltip = "in tuning, Internal Midi messages from musician", .line = 1},
    {.binding = "Tuning_verbose_MMmanager", .kind = Kind::Toggle, .caption = ":MMmanager", .tooltip = "in tuning, Internal Midi messages from manager", .line = 1},
    {.binding = "Tuning_verbose_MMtuning", .kind = Kind::Toggle, .caption = ":MMtuning", .tooltip = "in tuning, Internal Midi messages from tuning", .line = 2},
    {.binding = "Tuning_verbose_MMtuning1", .kind = Kind::Toggle, .caption = ":MMtuning1", .tooltip = "in tuning, Internal Midi messages from tuning1", .line = 2},
    {.binding = "Tuning_verbose_MMmidi", .kind = Kind::Toggle, .caption = ":MMmidi", .tooltip = "in tuning, Internal Midi messages from midi", .line = 2},
    {.binding = "Tuning_verbose_MMEC", .kind = Kind::Toggle, .caption = ":MMEC", .tooltip = "in tuning, Internal Midi messages from EC", .line = 2},
    {.binding = "Tuning_verbose_MM2", .kind = Kind::Toggle, .caption = ":MM2", .tooltip = "in tuning, Midi messages on the middle of the Processor Block, after adding internal midi messages", .line = 3},
    {.binding = "Tuning_verbose_MM3", .kind = Kind::Toggle, .caption = ":MM3", .tooltip = "in tuning, Midi messages on the output of the Processor Block, to transmit", .line = 3},
    {.binding = "Tuning_verbose_MMms1", .kind = Kind::Toggle, .caption = ":MMms1", .tooltip = "in tuning, Midi messages on the input of ondrix, step 5-1", .line = 3},
    {.binding = "Tuning_verbose_MMms2", .kind = Kind::Toggle, .caption = ":MMms2", .tooltip = "in tuning, Midi messages on the input of ondrix, step 5-2, i.e. internal messages", .line = 3},
    {.binding = "Tuning_s_MM", .kind = Kind::WindowButton, .caption = "Show MM messages", .tooltip = nullptr, .window_title = "MM messages", .line = 4},
    {.binding = "Tuning_opt_scan_midicontrol", .kind = Kind::Toggle, .caption = ":scan midi controls", .tooltip = "in tuning. This is for a scan of midi messages from the midi controllers.", .line = 5},
    {.binding = "Tuning_opt_trivial_midi_transmit", .kind = Kind::Toggle, .caption = "opt trivial midi transmit", .tooltip = "1: we transmit the midi message in->out, without treatment. This is for debug use. In tuning", .line = 5},
    {.binding = "Tuning_opt_STM_mode", .kind = Kind::Combo, .caption = "opt_STM_mode:", .tooltip = "How to transmit position of notes on the quorvel, with CC messages or sysex messages. This is for debug use.", .items = "STM with CC\nSTM with sysex\nno STM", .line = 6},
    {.binding = "Tuning_opt_MM_filter", .kind = Kind::Combo, .caption = "opt_MM_filter:", .tooltip = "Filter some midi messages", .items = "all messages\nno breath", .line = 6},
};
} // namespace

// Each case returns one of the arrays above as a span of its full length. The arrays have static
// storage, so the span stays valid after the call. Pages 32, 33, 37 and 38 have no case; in the
// page tree each of them hosts other pages.
std::span<const Row> rows_dev_midi(int page)
{
    // The cases are page numbers of the tree in page_tree.cpp, not indices within this group.
    switch (page)
    {
    // "1 External Synthe", a tab of page 33.
    case 34: return page_34;
    // "2 Transform midi out", a tab of page 33.
    case 35: return page_35;
    // "EWI control", the third tab of page 33.
    case 36: return page_36;
    // "2 Pitch detection", a tab of page 38.
    case 39: return page_39;
    // "3 Slide flute" under page 38, not page 7, which has the same title under page 6.
    case 40: return page_40;
    // "2 Audio out", a tab of page 37.
    case 41: return page_41;
    // "4 Markov automate", a direct tab of page 13.
    case 42: return page_42;
    // "5 External Connection" under page 13; page 9 has the same title under the root.
    case 43: return page_43;
    // "9 Verbose" and, next, "9 VerboseMM", the last two tabs of page 13.
    case 44: return page_44;
    case 45: return page_45;
    // Any other number, negative or above 45 included, gives the empty span.
    default: return {};
    }
}

} // namespace quorvel_pages
