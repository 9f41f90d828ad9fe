#pragma once
// The built-in synthesizer's sound of one instance: a sound of its table
// chosen by category and name, or by program number, queued as bank select,
// program change and four controllers on all sixteen channels for the
// instrument's block processing to play into the synthesizer after each
// block's stream. Choosing a sound also sets the octave range of the
// instance's pitch plot to suit it.
//
// The processor creates it, sets `processor`, and owns it. All of it runs on
// the message thread but the queue, which the instrument's audio thread takes
// with a try-lock.

#include <cstddef>
#include <string>
#include <vector>

#include "sound/sound_choice.h"

class Instance;

class EdSyn : public Sound_choice {
public:
    EdSyn();

    // The owning processor, through which the pitch plot is reached; null in
    // a test of the engine alone.
    Instance* processor = nullptr;

    // The built-in synthesizer's table, copied at construction.
    std::vector<Instrument_row> L_instruments_synthe_jemik;

    // Trace: af_choix_PC prints the numbers it looks up.
    int verbose = 0;

    // The host parameter "EdSyn_choix_PC".
    static constexpr int host_PC_min = 1;
    static constexpr int host_PC_max = 127;
    static constexpr int host_PC_default = 121;

    // Messages kept at most while nothing plays the queue (the synthesizer
    // switched off): the oldest go first, and a whole sound's 112 messages
    // always fit, so the latest choice is never cut.
    static constexpr size_t max_queue = 1024;

    const std::vector<Instrument_row>* Choix_synthe() const override;

    // The line the sound's page shows when the instrument's synthesizer found
    // no sound set at the library's load; empty otherwise, and in the MIDI
    // effect, which plays no sound of its own. Message thread.
    std::string Sound_set_notice() const;

    // Selects the sound of the stored numbers (first row with them) and
    // applies it from the bank down; with its trace on it prints the numbers.
    void af_choix_PC() override;
    // No widget of these numbers applies anything.
    void af_choix_MSB() {}
    void af_choix_LSB() {}

    // The editor's opening: bank select 0/0 and program `PC`, the value of
    // the host parameter, re-selected. The pitch plot's octaves follow only
    // when that is another sound than the instance held: those of the sound
    // it held are in place since it was chosen (at the instance's start, by
    // a restore or by the user), and a range the user or a state set stays.
    // The same sound keeps its stored category and name, each list built
    // for the stored indexes.
    void Reselect_saved_sound(int PC);
    // A restored host state: the stored program re-selected and sent, while
    // the stored category, name and the pitch plot's octaves stay as the
    // state holds them (before an editor ever opened, the lists the category
    // and name index are not even built).
    void Restore_saved_sound();

    // The pitch plot's octave range for the chosen program, where the program
    // has one: 74-81 flutes 4..8; 121-124 and 9 synthetic 2..9; 1-7 piano and
    // guitars 2..8; 34-35 basses 3..5. The processor calls it once its plot
    // is reachable, for the sound an instance starts with.
    void Select_octaves_from_instrument();

protected:
    void Numbers_changed() override;
    // A sound chosen sets the octaves; one re-selected leaves them to its caller.
    void Sound_sent() override;
    // Only the instrument plays the queue: the MIDI effect queues nothing.
    bool Queue_played() const override;

private:
    bool reselecting = false;
    void Reselect(int PC);
};
