#include "sound/edsyn.h"

#include <mutex>

#include "instance/instance.h"
#include "sound/ondrix.h"
#include "sound/sound_links.h"
#include "tuning/print.h"

EdSyn::EdSyn() : Sound_choice("EdSyn_", host_PC_default, 127)
{
    queue_cap = max_queue;
    Read_instruments_list(L_instruments_synthe_jemik_, L_instruments_synthe_jemik_size, L_instruments_synthe_jemik);
    // The instance plays the sound its settings name from the start, whether
    // or not an editor or a restore ever selects it.
    keep_sound = true;
    Keep_stored_sound();
    // It starts on its program's category and name too, as on its octaves:
    // the editor's boxes then show the sound it plays, and its opening has
    // nothing to correct.
    int bank = 0, category = 0, name = 0;
    if (Positions_of_numbers(choix_MSB, choix_LSB, choix_PC, bank, category, name) == 1) {
        choix_category = category;
        choix_name = name;
    }
}

const std::vector<Instrument_row>* EdSyn::Choix_synthe() const { return &L_instruments_synthe_jemik; }

void EdSyn::af_choix_PC()
{
    if (verbose == 1)
        Print_out() << "EdSyn::af_choix_PC() MSB=" << choix_MSB << " LSB=" << choix_LSB << " PC=" << choix_PC
                    << '\n';
    Sound_choice::af_choix_PC();
}

void EdSyn::Reselect(int PC)
{
    choix_MSB = 0;
    choix_LSB = 0;
    choix_PC = PC;
    reselecting = true;
    af_choix_PC();
    reselecting = false;
}

void EdSyn::Reselect_saved_sound(int PC)
{
    const bool another = choix_MSB != 0 || choix_LSB != 0 || choix_PC != PC;
    if (another) {
        Reselect(PC);
        Select_octaves_from_instrument();
        return;
    }
    // The sound the instance holds is sent again, while its category and
    // name stay as stored (opening the editor is no choice of the user's),
    // each box listing what its stored index picks from, so that choosing
    // in them leads where it says.
    const int category = choix_category, name = choix_name;
    Reselect(PC);
    if (choix_category == category && choix_name == name)
        return;
    choix_category = category;
    choix_name = name;
    Lists_for_stored_indexes();
    Refresh("choix_category");
    Refresh("choix_name");
}

void EdSyn::Restore_saved_sound()
{
    const int category = choix_category, name = choix_name;
    Reselect(choix_PC);
    choix_category = category;
    choix_name = name;
    Refresh("choix_category");
    Refresh("choix_name");
}

void EdSyn::Sound_sent()
{
    if (!reselecting)
        Select_octaves_from_instrument();
}

void EdSyn::Numbers_changed() { Refresh("choix_PC"); }

bool EdSyn::Queue_played() const
{
    return processor == nullptr || processor->Plugin_name() != "Quorvel_DuriVU";
}

std::string EdSyn::Sound_set_notice() const
{
    return Queue_played() ? Ondrix::Missing_sound_set() : std::string();
}

void EdSyn::Select_octaves_from_instrument()
{
    struct Range {
        int pc_lo, pc_hi, o_min, o_max;
    };
    static const Range ranges[] = {
        { 74, 81, 4, 8 }, { 121, 124, 2, 9 }, { 9, 9, 2, 9 }, { 1, 7, 2, 8 }, { 34, 35, 3, 5 },
    };
    for (const Range& r : ranges) {
        if (choix_PC < r.pc_lo || choix_PC > r.pc_hi)
            continue;
        if (sound_links.set_plot_octaves)
            sound_links.set_plot_octaves(*this, r.o_min, r.o_max);
        if (p_com != nullptr && sound_links.refresh_widget)
            sound_links.refresh_widget(*p_com, "Tunplot_o_min");
        return;
    }
}
