// The instance: its engines, their links and lifetimes, and the host's hooks.
#include "plugin/PluginProcessor.h"

#include <algorithm>

#include "compose/markov.h"
#include "compose/musician.h"
#include "hub/manager.h"
#include "hub/parameters.h"
#include "hub/pitch_links.h"
#include "net/external_connection.h"
#include "pitch/pitch.h"
#include "pitch/pitch_slide_link.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "plugin/PluginEditor.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/midi_log.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

// Instances constructed and not yet destroyed, those being built or taken
// down included (guarded by mtx_L_processors). The shared lattice lives while
// this is not 0, so no instance ever sees it go.
int n_alive = 0;

// The audio-side engine, bound to the shared lattice (created by the first
// instance) and registered with it, so that the lattice tells it of every
// change; its index is the number of live instances.
Instance::Audio_side Create_tuning1()
{
    Quorvel* lattice = nullptr;
    int index = 0;
    {
        std::lock_guard<std::mutex> lock(mtx_L_processors);
        if (n_alive++ == 0) {
            std::lock_guard<std::mutex> q(mtx_quorvel);
            quorvel1 = new Quorvel(1);
        }
        lattice = quorvel1;
        index = static_cast<int>(L_processors.size());
    }
    auto* t = new Tuning(index, 1);
    t->Bind_lattice(lattice);
    return { t, index };
}

} // namespace

juce::AudioProcessor::BusesProperties Processor::Effect_buses()
{
    return BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

// The pitch detection hears this bus: a host routes a microphone or a track
// into it as into any effect's input.
juce::AudioProcessor::BusesProperties Processor::Instrument_buses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

Processor::Processor() : Processor(Effect_buses()) {}

Processor::Processor(const BusesProperties& buses)
    : juce::AudioProcessor(buses), Instance(Create_tuning1())
{
    tuning1->p_processor = this;
    // A new dimension's table is built off the threads that ask for it.
    tuning1->Start_table_builder();
    pitch1 = new Pitch(1);
    pitch1->p_processor = this;
    slide_link = new Pitch_slide_link(*pitch1, mtx_pitch1);
    tuning1->p_slide = slide_link;
    tuning = new Tuning(index_created, 0);
    pitch = new Pitch(0);
    pitch->p_processor = this;
    quorvel = new Quorvel(0);
    tunplot = new Tunplot();
    tunplot->p_processor = this;
    netplot = new Netplot();
    markov = new Markov();
    musician = new Musician();
    midi = new Midi();
    manager = new Manager();

    tuning->p_quorvel = quorvel;
    tuning->p_processor = this;
    tuning->p_tuning1 = tuning1;
    markov->musician = musician;
    markov->processor = this;
    musician->markov = markov;
    tuning->p_manager = manager;
    manager->p_tuning = tuning;
    manager->p_quorvel = quorvel;
    manager->p_processor = this;
    manager->p_tunplot = tunplot;
    manager->p_netplot = netplot;
    netplot->p_manager = manager;
    markov->manager = manager;
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        manager->Agree_on_carried();
    }

    edsyn = new EdSyn();
    edsyn->processor = this;
    // The instance holds a sound from the start: its plots show that sound's
    // octaves from the start too, so that a state saved before any editor
    // opened holds what the editor shows.
    edsyn->Select_octaves_from_instrument();
    parameters = new Parameters(tuning, quorvel, manager, pitch, tunplot, netplot, markov, musician, edsyn, midi);
    parameters->windows = &window_rects;
    parameters->Add_Automation_Parameters(*this, *this, *this);

    L_n.reserve(8);
    // The longest message the treatment reads is the coordinates' system
    // exclusive (13 bytes).
    message_in.reserve(16);
    message_out.reserve(10);
    // Room for a whole sound selection of the external synthesizer (160
    // messages) with the block's own.
    // Also for every message the connection may have left (and its marks).
    L_in.reserve(EC_max_in + EC_sources + 1, 16);
    L_in_source.reserve(EC_max_in + EC_sources + 1);
    link_ending.reserve(256);
    ending.reserve(256);
    arrived_on.fill(-1);
    // A reset of every instance asked before this one existed is not its own.
    resets_of_all_seen = Resets_of_all_notes.Count();
    message_reset.reserve(4);
    L_out.reserve(256, 16);
    L_bytes.reserve(1000);
    L_EC_out.reserve(max_EC_out, 16);
    bite_notes.reserve(128);
    pitch_input.assign(static_cast<size_t>(Pitch::max_window), 0.0f);

    // The engines' lists in the order every block takes them. The lists of the
    // audio-side pitch engine and of the two plots come first, once they exist.
    sources = {
        { &tunplot->L_midi_messages, &tunplot->mtx_L_midi_messages, &Tuning::verbose_MMtunplot, MM_title_tunplot,
          "tunplot try_lock fails", true },
        { &netplot->L_midi_messages, &netplot->mtx_L_midi_messages, &Tuning::verbose_MMnetplot, MM_title_netplot,
          "netplot try_lock fails", true },
        { &musician->L_midi_messages, &musician->mtx_midi, &Tuning::verbose_MMmusician, MM_title_musician,
          "musician try_lock fails", true },
        { &manager->L_midi_messages, &manager->mtx_L_midi_messages, &Tuning::verbose_MMmanager, MM_title_manager,
          "try_lock fails", true, true, true },
        { &tuning->L_midi_messages, &tuning->mtx_L_midi_messages, &Tuning::verbose_MMtuning, MM_title_tuning,
          "try_lock fails", true, false, true, true },
        { &tuning1->L_midi_messages, &tuning1->mtx_L_midi_messages, &Tuning::verbose_MMtuning1, MM_title_tuning1,
          "try_lock fails", true },
        // Sound selection for the external synthesizer: it leaves as it is.
        { &midi->L_midi_messages, &midi->mtx_L_midi_messages, &Tuning::verbose_MMmidi, MM_title_midi,
          "try_lock fails", false },
    };

    Install_external_connection();
    Install_pitch_links();

    {
        std::lock_guard<std::mutex> lock(mtx_L_processors);
        L_processors.push_back(this);
    }
    manager_timer = std::make_unique<Manager_timer>(*manager);
    Start_manager_timer();
}

void Processor::getStateInformation(juce::MemoryBlock& block) { parameters->Save_parameters(this, block); }

void Processor::setStateInformation(const void* data, int size) { parameters->Load_parameters(this, data, size); }

void Processor::parameterValueChanged(int index, float) { parameters->Transmit_Automation_Parameters(index); }

juce::AudioProcessorEditor* Processor::createEditor() { return new Editor(*this); }

void Processor::Start_manager_timer()
{
    if (manager_timer != nullptr)
        manager_timer->start();
}

void Processor::Stop_manager_timer()
{
    if (manager_timer != nullptr)
        manager_timer->stop();
}

Processor::~Processor()
{
    // No tick runs once the timer is gone: it reads every engine.
    manager_timer.reset();
    // Its posted updates and restores find it gone.
    delete parameters;
    parameters = nullptr;
    // Gone from the list first, so no other thread reaches this instance's
    // engines any more; then the threads that use them stop.
    {
        std::lock_guard<std::mutex> lock(mtx_L_processors);
        auto it = std::find(L_processors.begin(), L_processors.end(), this);
        if (it != L_processors.end())
            L_processors.erase(it);
    }
    markov->Stop_threads();
    // The connection's reader writes into tuning1 and its sender reads L_bytes.
    if ((tuning->EC != nullptr || tuning->sender != nullptr || tuning->th_EC_sender != nullptr)
        && tuning_links.ec_close)
        tuning_links.ec_close(*tuning);
    tuning->p_tuning1 = nullptr;

    // This instance's notes, its own and those heard over the connection,
    // leave the shared lattice with it: the others stop tuning against them,
    // and a later instance never takes them for its own.
    {
        std::lock_guard<std::mutex> engine(mtx_tuning1);
        std::lock_guard<std::mutex> q(mtx_quorvel);
        if (Quorvel* lattice = tuning1->p_quorvel) {
            for (size_t i = lattice->L_notes.size(); i-- > 0;) {
                if (i >= lattice->L_notes.size() || !Is_own(lattice->Owner_of(i)))
                    continue;
                int ch_out = -1, key_out = -1;
                const Note& n = lattice->L_notes[i];
                lattice->Remove_note(n.ch_in, n.key_in, ch_out, key_out, lattice->Owner_of(i));
            }
        }
    }
    // It leaves the lattice's list of engines as it goes.
    delete tuning1;
    tuning1 = nullptr;
    delete slide_link;
    slide_link = nullptr;
    delete pitch1;
    pitch1 = nullptr;

    delete tunplot;
    tunplot = nullptr;
    delete netplot;
    netplot = nullptr;
    delete tuning;
    tuning = nullptr;
    delete quorvel;
    quorvel = nullptr;
    delete pitch;
    pitch = nullptr;
    delete markov;
    markov = nullptr;
    delete musician;
    musician = nullptr;
    delete midi;
    midi = nullptr;
    delete edsyn;
    edsyn = nullptr;
    delete manager;
    manager = nullptr;

    std::lock_guard<std::mutex> lock(mtx_L_processors);
    if (--n_alive == 0) {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        delete quorvel1;
        quorvel1 = nullptr;
    }
}

// Only the instrument runs the built-in synthesizer; the MIDI effect keeps
// the library loaded but never starts an instance.
void Processor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    time_start = std::chrono::steady_clock::now();
    instrument = getName() != "Quorvel_DuriVU" ? 1 : 0;
    if (Is_instrument()) {
        ondrix.prepareToPlay(sampleRate, samplesPerBlock);
        ondrix_needs_sound = true;
        unheard.setSize(2, std::max(samplesPerBlock, 1));
    }
}

void Processor::releaseResources()
{
    if (Is_instrument())
        ondrix.releaseResources();
}

bool Processor::Is_instrument() const
{
    if (instrument < 0)
        instrument = getName() != "Quorvel_DuriVU" ? 1 : 0;
    return instrument == 1;
}

// The input, where there is one, is stereo or switched off by the host.
bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const juce::AudioChannelSet in = layouts.getMainInputChannelSet();
    return (in.isDisabled() || in == juce::AudioChannelSet::stereo())
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

bool Processor::Is_own(const void* note_owner) const
{
    if (note_owner == nullptr)
        return false;
    if (tuning1 != nullptr && note_owner == tuning1->Owner())
        return true;
    for (const Link_source& s : link_sources)
        if (note_owner == &s)
            return true;
    return false;
}

void Processor::Print_Midi_Messages(const std::vector<Midi_message>& list, const char* title)
{
    ::Print_Midi_Messages(*tuning, list, title, index_of_plugin(), Date_from_start_in_s());
}

void Processor::Print_Midi_Messages(const juce::MidiBuffer& buffer, const char* title)
{
    ::Print_Midi_Messages(*tuning, buffer, title, index_of_plugin(), Date_from_start_in_s());
}
