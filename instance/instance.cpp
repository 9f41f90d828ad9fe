#include "instance/instance.h"

#include <algorithm>

#include "tuning/note_output.h"
#include "tuning/tuning.h"

std::vector<Instance*> L_processors;
std::mutex mtx_L_processors;
std::atomic<unsigned> Resets_of_all_notes { 0 };

int (*Instance::scan_midi_control)(Instance&, const juce::MidiMessage&) = nullptr;
void (*Instance::wake_sender)(EC_Sender*) = nullptr;

Instance::Instance(Audio_side made)
    : index_created(made.index), tuning1(made.tuning1), mtx_tuning1(made.tuning1->mtx_tuning)
{
}

int Instance::index_of_plugin() const
{
    std::lock_guard<std::mutex> lock(mtx_L_processors);
    auto it = std::find(L_processors.begin(), L_processors.end(), this);
    return it == L_processors.end() ? -1 : static_cast<int>(it - L_processors.begin());
}

double Instance::Date_from_start_in_s() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - time_start).count();
}

void Instance::Add_STM_message_note_on(int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out,
                                       int key_out, int vel, double pitch, std::vector<Midi_message>& out)
{
    ::Add_STM_message_note_on(tuning->opt_STM_mode, ch_in, key_in, L_n, lead, ch_out, key_out, vel, pitch, out);
}
