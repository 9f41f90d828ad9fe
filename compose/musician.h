#pragma once
// The player of the composer's events: its thread takes them from the front of
// the composer's list, waits for each one's date and appends its MIDI messages
// to the list of every routed instance's musician, which that instance's
// block processing drains.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "compose/markov.h"

class Com;
class Instance;

// The composer's and the musician's traces open and close with a name in a box.
void Banner(const char* name);

class Musician {
public:
    Musician() = default;
    ~Musician() = default;
    Musician(const Musician&) = delete;
    Musician& operator=(const Musician&) = delete;

    Com* p_com = nullptr;
    Markov* markov = nullptr;
    // Wakes the musician; used with the composer's `mtx_liste`, the mutex of
    // the list and of the flags its waits test.
    std::condition_variable cv;
    std::atomic<int> verbose{0};
    // The event being played.
    Midi_event m_ev;

    // Raw MIDI messages for this instance's block processing, which takes them
    // with a try-lock of `mtx_midi` and leaves a busy list for the next block.
    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_midi;

    // The musician thread's body: plays the composer's events until the list
    // is empty and the composer has finished, or until it is told to quit.
    void Loop_musician();

    // The messages an event sends, in order (none for modulations and
    // references, nor for raw bytes that are not one well-formed message).
    static void Messages_of(const Midi_event& ev, std::vector<std::vector<unsigned char>>& out);

private:
    // Notes this musician has started and not yet ended, with the instance
    // that plays them: ended at once when the composition is torn down.
    struct Sounding {
        Instance* p;
        int ch;
        int key;
    };
    std::vector<Sounding> sounding;

    void Play(const Midi_event& ev);
    void Trace_event(const Midi_event& ev);
    void End_sounding_notes();
};
