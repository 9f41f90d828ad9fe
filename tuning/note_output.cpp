/*
 * Builds the MIDI sequences for a re-tuned note's on and off, and writes and parses the
 * replay-base system-exclusive message. note_on and note_off are templates over the list type. The
 * same sequence therefore lands in a Midi_list, where append_sysex writes from a stack array
 * without allocating, or in a vector of messages through Convert_Ln_to_SysEx. Lattice vectors in
 * the replay base travel as a sign byte, little-endian base-64 digits and a terminator.
 */
#include "tuning/note_output.h"

#include <algorithm>
#include <climits>

#include "tuning/divers.h"
#include "tuning/quorvel.h"

namespace {

constexpr int n_coordinates = static_cast<int>(primes.size());

unsigned char data_byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 127)); }

// A coordinate as one data byte, a negative one + 128: clamped to [-64, 63] in
// the system-exclusive form; on a controller only as far as the byte needs.
unsigned char coordinate_byte(int& v, int lo = -64, int hi = 63) {
    // Writes the clamped value back through the reference, so the caller's coordinate ends as the
    // byte sent. For example, -3 becomes 125 and 70 becomes 63.
    v = std::clamp(v, lo, hi);
    if (v < 0)
        v += 128;
    return static_cast<unsigned char>(v);
}
// On a controller the range is [-128, 127], so -5 is sent as 123.
unsigned char controller_coordinate_byte(int& v) { return coordinate_byte(v, -128, 127); }

void append(Midi_list& out, unsigned char a, unsigned char b, unsigned char c) { out.push_back({a, b, c}); }
void append(std::vector<Midi_message>& out, unsigned char a, unsigned char b, unsigned char c) {
    out.push_back(Midi_message{a, b, c});
}

// The system-exclusive form without a temporary: the bytes straight into `out`.
void append_sysex(Midi_list& out, std::vector<int>& L_n, int ch) {
    // F0 7E 01 ch; the bytes not listed start at zero and are filled below.
    unsigned char b[13] = {0xF0, 0x7E, 0x01, data_byte(ch)};
    // Pads with zeros, or cuts, to exactly n_coordinates entries before indexing.
    L_n.resize(n_coordinates, 0);
    for (int i = 0; i < n_coordinates; ++i)
        b[4 + i] = coordinate_byte(L_n[static_cast<size_t>(i)]);
    b[12] = 0xF7;
    out.push_back(b, sizeof b);
}
void append_sysex(std::vector<Midi_message>& out, std::vector<int>& L_n, int ch) {
    Midi_message m;
    Convert_Ln_to_SysEx(L_n, ch, m);
    out.push_back(std::move(m));
}

template <typename List>
void note_on(int mode, int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out, int key_out, int vel,
             double pitch, List& out) {
    if (!is_channel(ch_out))
        return;
    const unsigned char cc = static_cast<unsigned char>(0xB0 + ch_out);
    // Mode 0 sends controller 14 = 3, one controller per coordinate (numbers from code_Midi_Ln),
    // then 15 = input channel, 35 = input key, 41 = lead. Mode 1 sends the sysex form, and any
    // other mode sends no coordinates.
    if (mode == 0) {
        append(out, cc, 14, 3);
        L_n.resize(n_coordinates, 0);
        for (int i = 0; i < n_coordinates; ++i)
            append(out, cc, code_Midi_Ln[static_cast<size_t>(i)],
                   controller_coordinate_byte(L_n[static_cast<size_t>(i)]));
        append(out, cc, 15, data_byte(ch_in));
        append(out, cc, 35, data_byte(key_in));
        append(out, cc, 41, data_byte(lead));
    } else if (mode == 1) {
        append_sysex(out, L_n, ch_out);
    }
    // The coordinates, the bend and controller 2 (velocity) all go ahead of the note-on on the
    // same channel.
    int lsb = 0, msb = 0;
    convert_dx_to_PitchWheel(pitch, lsb, msb);
    append(out, static_cast<unsigned char>(0xE0 + ch_out), data_byte(lsb), data_byte(msb));
    append(out, cc, 2, data_byte(vel));
    append(out, static_cast<unsigned char>(0x90 + ch_out), data_byte(key_out), data_byte(vel));
}

template <typename List>
void note_off(int mode, int ch_in, int key_in, int ch_out, int key_out, List& out) {
    if (!is_channel(ch_out))
        return;
    const unsigned char cc = static_cast<unsigned char>(0xB0 + ch_out);
    if (mode == 0) {
        append(out, cc, 14, 3);
        append(out, cc, 15, data_byte(ch_in));
        append(out, cc, 35, data_byte(key_in));
    }
    // Off sequence: controller 2 reset to 0, then note-off with release velocity 127.
    append(out, cc, 2, 0);
    append(out, static_cast<unsigned char>(0x80 + ch_out), data_byte(key_out), 127);
}

}  // namespace

void Add_STM_message_note_on(int mode, int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out,
                             int key_out, int vel, double pitch, Midi_list& out) {
    note_on(mode, ch_in, key_in, L_n, lead, ch_out, key_out, vel, pitch, out);
}

void Add_STM_message_note_on(int mode, int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out,
                             int key_out, int vel, double pitch, std::vector<Midi_message>& out) {
    note_on(mode, ch_in, key_in, L_n, lead, ch_out, key_out, vel, pitch, out);
}

void Add_STM_message_note_off(int mode, int ch_in, int key_in, int ch_out, int key_out, Midi_list& out) {
    note_off(mode, ch_in, key_in, ch_out, key_out, out);
}

void Add_STM_message_note_off(int mode, int ch_in, int key_in, int ch_out, int key_out,
                              std::vector<Midi_message>& out) {
    note_off(mode, ch_in, key_in, ch_out, key_out, out);
}

namespace {
constexpr unsigned char replay_base_id = 0x52;
}  // namespace

void Add_replay_base(int ch, const std::vector<int>& base, std::vector<Midi_message>& out) {
    // At most primes.size() components are sent; a shorter base sends only the ones it has.
    std::vector<int> L(base.begin(), base.begin() + static_cast<long>(std::min(base.size(), primes.size())));
    std::vector<unsigned char> digits;
    convert_Ln_to_MIDIseq(L, digits);
    Midi_message m{0xF0, 0x7D, replay_base_id, data_byte(ch)};
    m.insert(m.end(), digits.begin(), digits.end());
    m.push_back(0xF7);
    out.push_back(std::move(m));
}

// On the audio thread: no allocation.
bool Read_replay_base(const Midi_message& m, int& ch, std::array<int, primes.size()>& base) {
    // The shortest accepted message is F0 7D 52 ch F7, five bytes.
    if (m.size() < 5 || m[0] != 0xF0 || m[1] != 0x7D || m[2] != replay_base_id || m[3] > 15 || m.back() != 0xF7)
        return false;
    ch = m[3];
    // Components the message does not carry stay 0.
    base.fill(0);
    size_t k = 0;
    // Stops before the closing F7, which is not part of any component.
    for (size_t i = 4; i + 1 < m.size();) {
        // One component: its sign, its digits, its terminator.
        if (k == base.size() || m[i] > 1)
            return false;
        const long long sign = m[i] == 1 ? -1 : 1;
        long long value = 0, weight = 1;
        // Digits are least significant first. For example, 1000 is sent as 40, 15, because 40 +
        // 15×64 = 1000.
        for (++i; i + 1 < m.size() && m[i] != MIDIseq_end; ++i) {
            // After six digits the weight 64^6 is above INT_MAX, so a seventh digit is refused
            // before value can leave the int range.
            if (m[i] >= 64 || weight > INT_MAX)
                return false;
            value += m[i] * weight;
            weight *= 64;
        }
        // Reaching the F7 without a terminator means the component was cut off.
        if (i + 1 == m.size() || value > INT_MAX)
            return false;
        base[k++] = static_cast<int>(sign * value);
        ++i;
    }
    return true;
}

// The allocating form, used for vector lists. It clears sysex, so any earlier contents are
// replaced.
void Convert_Ln_to_SysEx(std::vector<int>& L_n, int ch, std::vector<unsigned char>& sysex) {
    sysex.clear();
    sysex.push_back(0xF0);
    sysex.push_back(0x7E);
    sysex.push_back(0x01);
    sysex.push_back(data_byte(ch));
    L_n.resize(n_coordinates, 0);
    for (int& v : L_n)
        sysex.push_back(coordinate_byte(v));
    sysex.push_back(0xF7);
}
