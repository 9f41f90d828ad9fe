// Chord change: one note of the chord of the input channel `ch_in` moves to a
// nearby key of the wanted consonance and is replayed through the audio
// thread's normal note path.

#include <cstdlib>
#include <mutex>

#include "tuning/print.h"
#include "tuning/tuning.h"

namespace {

struct Chord_record {
    int ch_in;
    int key_old;
    double dis_old;
    int key_new;
    int vel;
    double dis_new;
};

struct Key_candidate {
    int key;
    double pitch;
    double dis;
};

}  // namespace

void Tuning::Change_chord() {
    if (fp == 1) {
        Print_out() << "Error,  Tuning::Change_chord() is not supposed to be used by the processor (too slow). "
                       "We return.\n";
        return;
    }
    std::vector<Note> notes;
    if (p_quorvel != nullptr)
        Select_notes_from_ch_in(p_quorvel->L_notes, notes, ch_in);

    std::vector<Chord_record> records;
    std::vector<Key_candidate> cands;
    std::vector<bool> taken;
    std::vector<int> v;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        cands.clear();
        for (int s = shift_key_min; s <= shift_key_max; ++s) {
            const int k = n.key_in + s;
            // Keys the replay could not send are never candidates.
            if (Displ_key(k, N_keys) != k || k < I_key_min || k > I_key_max || k < 0 || k > 127)
                continue;
            double d = 0.0;
            int spare = 0;
            const double p = Choose_pitch(k, N_keys, v, d, spare);
            if (opt_force_change == 1 && std::abs(n.pitch_n - p) < 0.001)
                continue;
            bool same = false;
            for (size_t j = 0; j < notes.size() && !same; ++j) {
                if (j == i)
                    continue;
                const int diff = notes[j].key_in - k;
                if (opt_avoid_same == 0)
                    same = diff == 0;
                else if (opt_avoid_same == 1)
                    same = diff % 12 == 0;
            }
            if (same)
                continue;
            cands.push_back({k, p, d});
        }
        if (cands.empty())
            continue;

        // The candidate of rank best_reson in dissonance (0 the least), or the
        // last one when there are fewer; ties go to the earlier shift.
        taken.assign(cands.size(), false);
        const size_t rounds = std::min(static_cast<size_t>(std::max(best_reson, 0)) + 1, cands.size());
        size_t choice = 0;
        for (size_t r = 0; r < rounds; ++r) {
            size_t b = cands.size();
            for (size_t c = 0; c < cands.size(); ++c)
                if (!taken[c] && (b == cands.size() || cands[c].dis < cands[b].dis))
                    b = c;
            taken[b] = true;
            choice = b;
        }
        records.push_back({n.ch_in, n.key_in, n.dis, cands[choice].key, n.vel, cands[choice].dis});
    }

    if (records.empty()) {
        Print_out() << "tuning.cc, changechord(),  no candidat on ch_in=" << ch_in << '\n';
        return;
    }

    size_t pick = 0;
    switch (opt_candidate) {
    case 1:
        pick = records.size() - 1;
        break;
    case 2:
        for (size_t r = 1; r < records.size(); ++r)
            if (records[r].key_new < records[pick].key_new)
                pick = r;
        break;
    case 3:
        for (size_t r = 1; r < records.size(); ++r)
            if (records[r].key_new > records[pick].key_new)
                pick = r;
        break;
    case 4:
        pick = static_cast<size_t>(std::rand()) % records.size();
        break;
    default:
        break;
    }

    const Chord_record& rec = records[pick];
    const int c = rec.ch_in & 0x0F;
    std::vector<unsigned char> off{static_cast<unsigned char>(0x80 + c), static_cast<unsigned char>(rec.key_old & 0x7F), 127};
    std::vector<unsigned char> breath{static_cast<unsigned char>(0xB0 + c), 2, 0};
    std::vector<unsigned char> on{static_cast<unsigned char>(0x90 + c), static_cast<unsigned char>(rec.key_new),
                                  static_cast<unsigned char>(rec.vel & 0x7F)};
    // One hold for the three, so the audio thread treats them in one block, in
    // this order.
    std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
    L_midi_messages.push_back(std::move(off));
    L_midi_messages.push_back(std::move(breath));
    L_midi_messages.push_back(std::move(on));
}
