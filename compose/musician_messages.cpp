// What each event of the composer sends, as raw MIDI messages.
#include <algorithm>

#include "compose/musician.h"
#include "tuning/midi_list.h"

// Turns one composer event into raw MIDI messages appended to `out`. Types 1 and 4 with a key from
// 0 to 127 give a note-on, velocity `vol` capped at 127 (200 sends 127), then controller 2 at that
// velocity; a `vol` below 1 gives a note-off at velocity 127, then controller 2 at 0. Type 8 gives
// controller 3 at 0. Type 2 passes its raw bytes only when they form one message. The channel
// keeps its low four bits, so 17 sends on 1.
void Musician::Messages_of(const Midi_event& ev, std::vector<std::vector<unsigned char>>& out)
{
    const auto ch = static_cast<unsigned char>(ev.ch & 0x0F);
    switch (ev.type) {
        case 1:
        case 4: {
            if (ev.id_midi < 0 || ev.id_midi > 127)
                return;
            const auto key = static_cast<unsigned char>(ev.id_midi);
            if (ev.vol >= 1) {
                const auto vel = static_cast<unsigned char>(std::min(ev.vol, 127));
                out.push_back({ static_cast<unsigned char>(0x90 | ch), key, vel });
                out.push_back({ static_cast<unsigned char>(0xB0 | ch), 2, vel });
            } else {
                out.push_back({ static_cast<unsigned char>(0x80 | ch), key, 127 });
                out.push_back({ static_cast<unsigned char>(0xB0 | ch), 2, 0 });
            }
            return;
        }
        case 8:
            out.push_back({ static_cast<unsigned char>(0xB0 | ch), 3, 0 });
            return;
        case 2:
            if (Is_one_midi_message(ev.raw.data(), ev.raw.size()))
                out.push_back(ev.raw);
            return;
        default:
            return;
    }
}
