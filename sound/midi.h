#pragma once
// The external synthesizer's sound of one instance: the user picks a
// synthesizer, then a bank, a category and a name from its sound table, or
// types the sound's numbers; each choice leaves as bank select, program change
// and controllers on all sixteen channels, with the instance's MIDI output.
// The processor creates and owns it; all of it runs on the message thread but
// the message list, which the block processing takes with a try-lock and sends
// on untreated.

#include <string>
#include <vector>

#include "sound/sound_choice.h"

class Midi : public Sound_choice {
public:
    Midi();

    // The three tables, copied at construction.
    std::vector<Instrument_row> L_instruments_synthe_jemik;
    std::vector<Instrument_row> L_instruments_fp7;
    std::vector<Instrument_row> L_instruments_integra7;

    // "none" (sends nothing), the built-in synthesizer, the FP-7F, the INTEGRA-7.
    std::vector<std::string> L_synthe { "none", "Jemik ondrix", "Roland FP7", "Roland Integra7" };
    int choix_synthe = 0;

    // Controllers sent with every sound besides those of Sound_choice.
    int choix_vibrato_rate = 0;
    int choix_vibrato_depth = 0;
    int choix_vibrato_delay = 0;

    // The host parameter "Midi_choix_PC" holds 0..127 while the tables count
    // programs 1..128: a program number outside this range is not pushed to it.
    static constexpr int host_PC_min = 0;
    static constexpr int host_PC_max = 127;

    // The chosen synthesizer's rows; null for "none" or an index outside the list.
    const std::vector<Instrument_row>* Choix_synthe() const override;

    // The synthesizer combo box and the editor's opening. With "none", the six
    // selection widgets are disabled and nothing is sent. Otherwise they are
    // enabled; a newly chosen synthesizer starts at its first bank, category
    // and name, while applying the same synthesizer again (an editor opening)
    // re-selects the stored sound as Reselect_saved_sound does. Either way
    // the sound is sent.
    void af_choix_synthe();
    // Re-selects and sends the stored sound, as after a restored host state,
    // with or without an editor. The stored numbers are the user's and are
    // sent as they are, also when they match no row of the table: then the
    // bank, category and name stay as stored too, and the lists follow them
    // where they lie inside. Numbers of a row select its bank, category and
    // name.
    void Reselect_saved_sound();

    // One controller with its stored value on each of the 16 channels.
    void af_vibrato_rate();  // 76
    void af_vibrato_depth(); // 77
    void af_vibrato_delay(); // 78

    // Pitch-bend range of ±2 semitones on every channel, which the re-tuned
    // pitch bends assume: one 192-byte entry of registered-parameter messages.
    void Calibrate_pitch_bend();

protected:
    void Numbers_changed() override;
    void Add_controllers(std::vector<std::vector<unsigned char>>& batch, int ch) const override;

private:
    // The synthesizer last applied (the constructor's "none" at first): a
    // combo box applies only a changed choice, so applying the same one again
    // is an editor's opening.
    int synthe_applied = 0;
    void Select(bool keep_numbers);
};
