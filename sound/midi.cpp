/*
 * Picks one of three copied sound tables by the synthesizer index and drives the cascade of
 * Sound_choice for it. af_choix_synthe and Reselect_saved_sound both go through Select, which
 * enables or disables the six selection widgets. Select then either maps the stored numbers back
 * onto bank, category and name and sends them, or starts a new table at its first row. Every sound
 * also carries three vibrato controllers. The pitch-bend range is written straight into the shared
 * message list under its lock.
 */
#include "sound/midi.h"

#include <mutex>

namespace {

// The widgets that follow whether a synthesizer is chosen.
const char* const selection_widgets[] = { "choix_bank", "choix_category", "choix_name",
                                          "choix_MSB",  "choix_LSB",      "choix_PC" };

} // namespace

Midi::Midi() : Sound_choice("Midi_", 1, 80)
{
    Read_instruments_list(L_instruments_synthe_jemik_, L_instruments_synthe_jemik_size, L_instruments_synthe_jemik);
    Read_instruments_list(L_instruments_fp7_, L_instruments_fp7_size, L_instruments_fp7);
    Read_instruments_list(L_instruments_integra7_, L_instruments_integra7_size, L_instruments_integra7);
}

const std::vector<Instrument_row>* Midi::Choix_synthe() const
{
    switch (choix_synthe) {
        case 1: return &L_instruments_synthe_jemik;
        case 2: return &L_instruments_fp7;
        case 3: return &L_instruments_integra7;
        default: return nullptr;
    }
}

void Midi::af_choix_synthe()
{
    // Example: synthe_applied 1 and the user picks 2, so same is false and Select starts table 2
    // at its first row; an editor re-applying 2 afterwards gives same true and keeps the stored
    // numbers.
    const bool same = choix_synthe == synthe_applied;
    synthe_applied = choix_synthe;
    Select(same);
}

void Midi::Reselect_saved_sound()
{
    // Recording the choice first makes a later af_choix_synthe with the same index count as a
    // re-application, not a new choice.
    synthe_applied = choix_synthe;
    Select(true);
}

void Midi::Select(bool keep_numbers)
{
    // Index 0 and any index past the three tables give a null table, so they count as off.
    const bool on = Choix_synthe() != nullptr && !Choix_synthe()->empty();
    for (const char* w : selection_widgets)
        Enable(w, on);
    if (!on) {
        // A project recalled with "none" over one with a synthesizer shows
        // the empty boxes an editor opened on it shows, not the other
        // synthesizer's lists greyed.
        if (keep_numbers) {
            // With no table, L_bank comes out empty, so the stored indexes lie outside it and the
            // category and name lists are cleared too.
            Lists_for_stored_indexes();
            Refresh("choix_bank");
            Refresh("choix_category");
            Refresh("choix_name");
        }
        return;
    }
    if (keep_numbers) {
        int b = 0, c = 0, n = 0;
        // Numbers of no row leave bank, category and name as stored; Send_sound still sends the
        // numbers themselves.
        if (Selection_instrument_MSB_LSB_PC_to_bcn(choix_MSB, choix_LSB, choix_PC, b, c, n) == 1) {
            choix_bank = b;
            choix_category = c;
            choix_name = n;
        } else {
            Lists_for_stored_indexes();
        }
        Refresh("choix_bank");
        Refresh("choix_category");
        Refresh("choix_name");
        Send_sound();
        return;
    }
    // All three lists for the first row: those of another table may be left
    // from before, even empty.
    const Instrument_row& first = Choix_synthe()->front();
    // The first row's bank is the first bank listed, and its category and name are the first
    // listed under it, so the indexes 0 below point at that row; af_choix_bank then runs down to
    // af_choix_name, which sets the numbers and sends.
    Selection_instrument_bcn_to_Listes(first.bank, first.category, first.name);
    choix_bank = choix_category = choix_name = 0;
    Refresh("choix_bank");
    af_choix_bank();
}

void Midi::Numbers_changed()
{
    Refresh("choix_MSB");
    Refresh("choix_LSB");
    Refresh("choix_PC");
}

void Midi::Add_controllers(std::vector<std::vector<unsigned char>>& batch, int ch) const
{
    // Seven controllers per channel here: 48 bank-select and program messages plus 16 × 7 make the
    // 160 that Send_sound reserves.
    Sound_choice::Add_controllers(batch, ch);
    Add_control_change(batch, ch, 76, choix_vibrato_rate);
    Add_control_change(batch, ch, 77, choix_vibrato_depth);
    Add_control_change(batch, ch, 78, choix_vibrato_delay);
}

void Midi::af_vibrato_rate() { Controller_on_all_channels(76, choix_vibrato_rate); }
void Midi::af_vibrato_depth() { Controller_on_all_channels(77, choix_vibrato_depth); }
void Midi::af_vibrato_delay() { Controller_on_all_channels(78, choix_vibrato_delay); }

void Midi::Calibrate_pitch_bend()
{
    // Registered parameter 0 (pitch-bend sensitivity): 2 semitones, 0 cents.
    std::vector<unsigned char> m;
    // 16 channels × 12 bytes.
    m.reserve(192);
    for (int ch = 0; ch < 16; ++ch) {
        const unsigned char s = static_cast<unsigned char>(0xB0 + ch);
        // Controllers 101 and 100 at 0 select registered parameter 0; data entry 6 gives the
        // semitones and 38 the cents.
        const unsigned char rpn[12] = { s, 101, 0, s, 100, 0, s, 6, 2, s, 38, 0 };
        m.insert(m.end(), rpn, rpn + 12);
    }
    // This goes into the list without passing through Queue, so it is neither checked by
    // Queue_played, recorded in the kept sound, nor trimmed.
    std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
    L_midi_messages.push_back(std::move(m));
}
