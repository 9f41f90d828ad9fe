// What becomes of one MIDI message: notes are re-tuned by the audio-side
// engine and leave on their own output channel; pitch bends and breath follow
// the last note to its channel; a few controllers and one system-exclusive
// message carry a note's identity and coordinates from an instance upstream;
// bank select and program change pass; everything else is consumed. The
// manager's replay of a chord may also set, from its own list only, the base
// that the coordinates of a note it replays are relative to.
//
// Locks: mtx_tuning1, and mtx_quorvel inside it or alone (never the other way
// round); the manager's list is only try-locked.

#include <algorithm>
#include <array>
#include <optional>

#include "plugin/PluginProcessor.h"
#include "hub/manager.h"
#include "tuning/note_output.h"
#include "tuning/print.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// A channel message whose status is missing or whose data bytes are not data
// bytes is nobody's message: it is consumed before it can reach a table.
bool is_malformed(const Midi_message& m)
{
    if (m.empty() || m[0] < 0x80)
        return true;
    if (m[0] >= 0xF0)
        return false;
    for (size_t i = 1; i < m.size(); ++i)
        if (m[i] >= 0x80)
            return true;
    return false;
}

int signed_coordinate(int v) { return v >= 64 ? v - 128 : v; }

} // namespace

void Processor::Treatment_midi_message(Midi_list& in, Midi_list& out)
{
    for (size_t i = 0; i < in.size(); ++i)
        Treatment_midi_message(in[i], out);
    in.clear();
}

void Processor::Treatment_midi_message(Midi_message& m, Midi_list& out)
{
    if (is_malformed(m))
        return;
    if (replaying && m.size() == 1 && m[0] == Reset_notes_mark) {
        End_local_notes(-1, true, out);
        Reset_reached(moment_now);
        return;
    }
    // A chord load: dropped whole when a reset came after its pad was
    // pressed; its notes struck at that press.
    if (replaying && m.size() == Load_mark_size && m[0] == Reset_notes_mark && m[1] == Load_mark_kind) {
        std::uint64_t count = 0, at = 0;
        for (size_t i = 2; i < 2 + Load_mark_count_bytes; ++i)
            count = count << 7 | (m[i] & 0x7F);
        for (size_t i = 2 + Load_mark_count_bytes; i < Load_mark_size; ++i)
            at = at << 7 | (m[i] & 0x7F);
        load_left = static_cast<int>(count);
        load_pressed = static_cast<Moment>(at);
        load_dropped = load_pressed < resets_reached;
        return;
    }
    const bool loading = replaying && load_left > 0;
    if (loading) {
        --load_left;
        if (load_dropped)
            return;
    }
    Tuning& t = *tuning1;
    // The notes of the player whose message this is: the local one, or a
    // peer's while its state is swapped in (Take_EC_in).
    const Note_owner owner = t.Source();
    // The hold is the local player's pedal: a peer's notes end when the peer
    // ends them, and its breath is not held back.
    const bool local = owner == t.Owner();
    int s = m[0];
    int n = s & 0x0F;
    const int kind = s & 0xF0;

    auto append = [&](int status, int d1, int d2) {
        message_out.assign({ static_cast<unsigned char>(status), static_cast<unsigned char>(d1),
                             static_cast<unsigned char>(d2) });
        out.push_back(message_out);
    };
    auto append_bend = [&](int ch, double dx) {
        int lsb = 0, msb = 0;
        convert_dx_to_PitchWheel(dx, lsb, msb);
        append(0xE0 + ch, lsb, msb);
    };

    // 1. A note-on for a note that already sounds ends it. The note is the
    // one the note-on would start: with coordinates, the source's channel and
    // key, not the key byte (which is then the note's key out).
    bool converted = false;
    int off_ch = -1, off_key = -1;
    if (m.size() == 3 && kind == 0x90) {
        int pre_filter = 0, c = n, k = m[1];
        {
            std::lock_guard<std::mutex> lock(mtx_tuning1);
            pre_filter = t.opt_pre_filter;
            t.Note_identity(n, m[1], c, k);
        }
        if (pre_filter == 1) {
            int v = -1;
            {
                std::lock_guard<std::mutex> q(mtx_quorvel);
                v = t.p_quorvel->Is_note_present(c, k, owner);
            }
            if (v >= 0) {
                {
                    // The note-on is spent on its own channel too.
                    std::lock_guard<std::mutex> lock(mtx_tuning1);
                    t.Spend_channel_state(n);
                }
                m[0] = static_cast<unsigned char>(0x80 + c);
                s = m[0];
                n = c;
                converted = true;
                off_ch = c;
                off_key = k;
            }
        }
    }
    const size_t ch = static_cast<size_t>(n);

    // 2. Exactly one of these.
    int replay_ch = 0;
    std::array<int, primes.size()> replay_base {};
    if (m.size() == 3 && (s & 0xF0) == 0xE0) {
        const double dx = convert_PitchWheel_to_dx(m[1] + 128 * m[2]);
        int mode = -1, ch_out = -1;
        {
            std::lock_guard<std::mutex> lock(mtx_tuning1);
            mode = t.L_mode_ch_in[ch];
            if (mode == 0 || mode == 2 || mode == 3)
                t.L_dx_ch_in[ch] = dx;
            ch_out = t.ch_out_last;
        }
        if ((mode == 0 || mode == 2) && ch_out != -1) {
            double r = -10.0;
            {
                std::lock_guard<std::mutex> q(mtx_quorvel);
                r = t.p_quorvel->Change_pitch_in_for_notes(ch_out, n, dx, mode, owner);
            }
            // Controller 9 can name any data value as the channel: only a
            // MIDI channel gets a bend.
            if (r > -8.0 && is_channel(ch_out))
                append_bend(ch_out, r);
        }
    } else if (m.size() == 3 && (s & 0xF0) == 0x90) {
        // A chord change whose note had already ended (its keys released
        // before the change came) has nothing to move: it starts nothing.
        if (in_place && places_missed > 0) {
            --places_missed;
            return;
        }
        int ch_in = n, key = m[1], key_out = key, ch_out = -1, lead = 1;
        const int vel = m[2];
        double pitch = 0.0;
        {
            std::lock_guard<std::mutex> lock(mtx_tuning1);
            const bool coordinates = t.L_mode_ch_in[ch] == 3;
            t.struck_now = loading                                   ? load_pressed
                         : replacing && local && replaced_taken < n_replaced ? replaced_struck[replaced_taken]
                                                                      : moment_now;
            t.ch_out_last = ch_in;
            t.If_note_on(ch_in, key, vel, t.ch_out_last, key_out, pitch, L_n);
            ch_out = t.ch_out_last;
            lead = t.leader;
            if (ch_out >= 0 && local) {
                if (replacing)
                    holders.Started_by_replay({ ch_in, key });
                else
                    holders.Press({ ch_in, key });
                if (is_channel(ch_in) && key >= 0 && key <= 127) {
                    int arrival = from_host && coordinates ? n : -1;
                    if (replacing && replaced_taken < n_replaced)
                        arrival = replaced_arrivals[replaced_taken++];
                    arrived_on[static_cast<size_t>(ch_in) * 128 + static_cast<size_t>(key)] =
                        static_cast<signed char>(arrival);
                }
            }
        }
        if (ch_out >= 0)
            ::Add_STM_message_note_on(tuning->opt_STM_mode, ch_in, key, L_n, lead, ch_out, key_out, vel, pitch, out);
        else if (verbose != 0)
            Print_out() << " Quorvel, Processor::note on. No more free channel  ch_out  =" << ch_out << '\n';
    } else if (m.size() == 3 && (s & 0xF0) == 0x80) {
        int ch_in = n, key = m[1], key_out = -1, ch_out = -1;
        // A key let go (not a replay's note-off) ends the note it holds, which
        // a replay may have put in the place of the one it started. A note-on
        // that ends its own sounding note (a second click on a plot) lets its
        // key go too, and ends that very note.
        const bool released = local && !replacing;
        bool end_loose = false;
        {
            std::lock_guard<std::mutex> lock(mtx_tuning1);
            const bool coordinates = t.L_mode_ch_in[ch] == 3;
            if (converted) {
                ch_in = off_ch;
                key = off_key;
            } else {
                t.Note_identity(n, m[1], ch_in, key);
            }
            std::optional<Key_holders::Note_id> held = Key_holders::Note_id { ch_in, key };
            if (released) {
                const std::optional<Key_holders::Note_id> holds = holders.Release({ ch_in, key });
                if (!converted)
                    held = holds;
                // The last key let go ends the notes of a replayed chord that
                // stood in no key's place.
                end_loose = !holders.Any_holding() && t.hold == 0;
            }
            if ((t.hold == 1 && local && !converted && !replacing) || !held) {
                // Held, the note keeps sounding (or a replay ended it and put
                // none in its place); the message that named it is spent.
                // The hold is the player's: the instance's own replays still
                // move and end the notes it holds.
                if (coordinates)
                    t.Spend_channel_state(static_cast<int>(ch));
            } else {
                ch_in = held->first;
                key = held->second;
                t.ch_out_last = ch_in;
                key_out = key;
                Moment struck = moment_now;
                if (replacing && local && t.p_quorvel != nullptr) {
                    std::lock_guard<std::mutex> q(mtx_quorvel);
                    struck = t.p_quorvel->Struck_of(ch_in, key, t.Source());
                }
                t.If_note_off(ch_in, key, t.ch_out_last, key_out);
                // The note's source channel may not be the one it arrived on:
                // the arrival channel's coordinate message is spent as well.
                if (coordinates && !converted)
                    t.Spend_channel_state(static_cast<int>(ch));
                if (t.breath_max > 0) {
                    t.breath_max = 0;
                    t.Mark_changed(Tuning::carried_breath_max);
                }
                ch_out = t.ch_out_last;
                if (in_place && ch_out < 0 && !converted)
                    ++places_missed;
                if (local && ch_out >= 0) {
                    if (replacing) {
                        holders.Ended_by_replay({ ch_in, key });
                        if (n_replaced < replaced_arrivals.size()) {
                            replaced_struck[n_replaced] = struck;
                            replaced_arrivals[n_replaced++] = static_cast<signed char>(Arrival_channel(ch_in, key));
                        }
                    } else {
                        holders.Ended({ ch_in, key });
                    }
                }
            }
        }
        if (ch_out >= 0) {
            if (verbose != 0)
                Print_out() << " Quorvel, Processor::processBlock, note off ch_out=" << ch_out
                            << ", key_out=" << key_out << '\n';
            ::Add_STM_message_note_off(tuning->opt_STM_mode, ch_in, key, ch_out, key_out, out);
        } else if (verbose != 0) {
            Print_out() << " Quorvel, Processor::note off. No note to cancel." << '\n';
        }
        if (end_loose) {
            std::lock_guard<std::mutex> lock(mtx_tuning1);
            End_loose_notes(out);
        }
    } else if (m.size() == 2 && (s & 0xF0) == 0xC0) {
        out.push_back(m);
    } else if (is_control(m, 0) || is_control(m, 32)) {
        out.push_back(m);
    } else if (is_control(m, 2)) {
        const int v = m[2];
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        if (t.L_mode_ch_in[ch] != 3) {
            t.vel_last = v;
            t.Mark_changed(Tuning::carried_vel_last);
            t.notes_changed = 1;
            const bool rising = v > t.breath_max;
            if (rising) {
                t.breath_max = v;
                t.Mark_changed(Tuning::carried_breath_max);
            }
            if (t.hold == 0 || !local || rising || t.force_breath == 1) {
                {
                    std::lock_guard<std::mutex> q(mtx_quorvel);
                    t.p_quorvel->Change_vel_for_notes_from_ch_out(t.ch_out_last, n, v, owner);
                }
                if (is_channel(t.ch_out_last))
                    append(0xB0 + t.ch_out_last, 2, v);
                t.force_breath = 0;
            }
        }
    } else if (is_control(m, 3)) {
        mc_change_chord.store(true);
    } else if (is_control(m, 7)) {
        int ch_out = -1;
        {
            std::lock_guard<std::mutex> lock(mtx_tuning1);
            ch_out = t.ch_out_last;
        }
        if (is_channel(ch_out))
            append(0xB0 + ch_out, 7, m[2]);
    } else if (is_control(m, 9)) {
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        t.ch_out_last = m[2];
        t.force_breath = 1;
    } else if (is_control(m, 14) || is_control(m, 15) || is_control(m, 35) || is_control(m, 41)) {
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        std::vector<int>& table = m[1] == 14 ? t.L_mode_ch_in
                                : m[1] == 15 ? t.L_cc_ch_in
                                : m[1] == 35 ? t.L_cc_key_in
                                             : t.L_cc_lead;
        table[ch] = m[2];
    } else if (is_control(m, 1) || is_control(m, 20)) {
        Bite(n, m[2]);
    } else if (is_control(m, 123) || is_control(m, 120)) {
        // A peer's panic is its own (the link ends its notes); the host's
        // ends what sounds, the hold's notes too.
        if (local)
            Panic(n, m[1], out);
    } else if (replaying && Read_replay_base(m, replay_ch, replay_base)) {
        const auto c = static_cast<size_t>(replay_ch);
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        if (c < t.L_cc_base.size() && t.L_cc_base[c].size() == replay_base.size())
            std::copy(replay_base.begin(), replay_base.end(), t.L_cc_base[c].begin());
    } else if (s == 0xF0 && m.size() >= 4 && m.back() == 0xF7 && m[1] == 0x7E && m[2] == 0x01) {
        Print_out() << " Sysex, STM, Ln" << '\n';
        if (m.size() != primes.size() + 5) {
            Print_out() << "error size is not (primes.size()+3)=" << primes.size() + 3 << '\n';
            return;
        }
        // The channel indexes tables of 16 and the coordinates are data bytes:
        // anything else is refused whole.
        for (size_t i = 3; i + 1 < m.size(); ++i)
            if (m[i] >= 0x80 || (i == 3 && m[i] > 15)) {
                Print_out() << "error in the coordinate message, byte " << i << " = " << int(m[i]) << '\n';
                return;
            }
        const size_t c = m[3];
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        for (size_t i = 0; i < primes.size(); ++i)
            t.L_cc_Ln[c][i] = signed_coordinate(m[4 + i]);
        t.L_mode_ch_in[c] = 3;
    }

    // 3. The coordinates that come as controllers.
    if (m.size() == 3 && (s & 0xF0) == 0xB0 && tuning->opt_STM_mode == 0) {
        for (size_t i = 0; i < code_Midi_Ln.size(); ++i)
            if (m[1] == code_Midi_Ln[i]) {
                std::lock_guard<std::mutex> lock(mtx_tuning1);
                t.L_cc_Ln[ch][i] = signed_coordinate(m[2]);
                break;
            }
    }
}

void Processor::Bite(int n, int v)
{
    Tuning& t = *tuning1;
    std::lock_guard<std::mutex> lock(mtx_tuning1);
    if (t.opt_sustain == 2) {
        const int t1 = t.bite_threshold_1, t2 = t.bite_threshold_2, p = t.bite_value;
        if (v > t1 && p <= t1) {
            t.hold = 1 - t.hold;
            t.Mark_changed(Tuning::carried_hold);
        }
        if (v > t2 && p <= t2) {
            t.hold = 1 - t.hold;
            t.Mark_changed(Tuning::carried_hold);
            // The channel's notes of this instance only: another instance's
            // notes replayed here would start new notes instead of ending them.
            bite_notes.clear();
            {
                std::lock_guard<std::mutex> q(mtx_quorvel);
                const Quorvel& lattice = *t.p_quorvel;
                for (size_t i = 0; i < lattice.L_notes.size(); ++i)
                    if (lattice.L_notes[i].ch_in == n && lattice.Owner_of(i) == t.Owner())
                        bite_notes.emplace_back(lattice.L_notes[i].ch_in, lattice.L_notes[i].key_in);
            }
            std::unique_lock<std::mutex> manager_lock(manager->mtx_L_midi_messages, std::try_to_lock);
            if (manager_lock.owns_lock()) {
                // Note-offs, which end the notes with the pre-filter off as
                // well, and start none that ended before the list is taken.
                for (const auto& [ch_in, key_in] : bite_notes) {
                    Print_out() << "bite, send note on" << '\n';
                    manager->L_midi_messages.push_back(
                        { static_cast<unsigned char>(0x80 + ch_in), static_cast<unsigned char>(key_in), 48 });
                    manager->L_midi_messages.push_back({ static_cast<unsigned char>(0xB0 + ch_in), 2, 0 });
                }
            } else {
                Print_out() << "try_lock fails" << '\n';
            }
        }
    }
    t.bite_value = v;
    t.notes_changed = 1;
}
