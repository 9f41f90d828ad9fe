#include "sound/edsyn.h"

#include <iostream>
#include <mutex>

#include "plugin/PluginProcessor.h"
#include "sound/sound_links.h"

EdSyn::EdSyn() : Sound_choice("EdSyn_", host_PC_default)
{
    Read_instruments_list(L_instruments_synthe_jemik_, L_instruments_synthe_jemik_size, L_instruments_synthe_jemik);
}

const std::vector<Instrument_row>* EdSyn::Choix_synthe() const { return &L_instruments_synthe_jemik; }

void EdSyn::af_choix_PC()
{
    if (verbose == 1)
        std::cout << "EdSyn::af_choix_PC() MSB=" << choix_MSB << " LSB=" << choix_LSB << " PC=" << choix_PC
                  << std::endl;
    Sound_choice::af_choix_PC();
}

void EdSyn::Reselect_saved_sound(int PC)
{
    choix_MSB = 0;
    choix_LSB = 0;
    choix_PC = PC;
    af_choix_PC();
    Select_octaves_from_instrument();
}

void EdSyn::Set_PC_from_host(int PC)
{
    if (PC == choix_PC)
        return;
    choix_PC = PC;
    af_choix_PC();
    Refresh("choix_PC");
}

void EdSyn::Numbers_changed() { Refresh("choix_PC"); }

void EdSyn::Send_sound()
{
    std::vector<std::vector<unsigned char>> batch;
    batch.reserve(112);
    Add_bank_select_and_program_change(batch, choix_MSB, choix_LSB, choix_PC);
    for (int ch = 0; ch < 16; ++ch) {
        Add_control_change(batch, ch, 7, choix_volume);
        Add_control_change(batch, ch, 91, choix_reverb);
        Add_control_change(batch, ch, 93, choix_chorus);
        Add_control_change(batch, ch, 92, choix_sature);
    }
    Queue(batch);
    Select_octaves_from_instrument();
}

void EdSyn::Queue(std::vector<std::vector<unsigned char>>& batch)
{
    if (processor != nullptr && processor->getName() == "Quorvel_DuriVU") {
        batch.clear();
        return;
    }
    std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
    for (auto& m : batch)
        L_midi_messages.push_back(std::move(m));
    batch.clear();
    if (L_midi_messages.size() > max_queue)
        L_midi_messages.erase(L_midi_messages.begin(),
                              L_midi_messages.begin() + static_cast<long>(L_midi_messages.size() - max_queue));
}

void EdSyn::Controller_on_all_channels(int cc, int value)
{
    std::vector<std::vector<unsigned char>> batch;
    batch.reserve(16);
    for (int ch = 0; ch < 16; ++ch)
        Add_control_change(batch, ch, cc, value);
    Queue(batch);
}

void EdSyn::af_volume() { Controller_on_all_channels(7, choix_volume); }
void EdSyn::af_reverb() { Controller_on_all_channels(91, choix_reverb); }
void EdSyn::af_chorus() { Controller_on_all_channels(93, choix_chorus); }
void EdSyn::af_sature() { Controller_on_all_channels(92, choix_sature); }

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
