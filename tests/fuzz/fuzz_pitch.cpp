// Fuzz target of the pitch detection, which reads the host's audio: any
// samples (NaN, infinities, denormals, full scale) under any restored
// settings must leave the detector bounded, its window within its limit and
// its messages well-formed MIDI.
//
// The entry is libFuzzer's; fuzz_pitch_seeds (run by CTest, and under ASan
// and UBSan in the sanitizer build) runs it over generated inputs, then over
// the files it is given.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "pitch/pitch.h"

namespace {

double still() { return 0.0; }

template <typename T>
T take(const uint8_t*& p, size_t& n)
{
    T v {};
    if (n >= sizeof v) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        n -= sizeof v;
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pitch p(1);
    p.now_s = still;
    p.opt_detect_pitch = 1;
    p.fmin = take<double>(data, size);
    p.fmax = take<double>(data, size);
    p.seuil_C = take<double>(data, size);
    p.seuil_I = take<double>(data, size);
    p.I0 = take<double>(data, size);
    p.a_vel = take<double>(data, size);
    p.x_seuil = take<double>(data, size);
    p.opt_variable_steps = take<uint8_t>(data, size) & 1;
    p.n_note_seuil = take<int8_t>(data, size);
    p.n_blank_seuil = take<int8_t>(data, size);
    p.ch_in = take<uint8_t>(data, size);
    const int rates[] = { 8000, 44100, 48000, 96000, 192000 };
    p.rate = rates[take<uint8_t>(data, size) % 5];
    p.N = 1 + take<uint8_t>(data, size) % 128;
    std::vector<float> block(static_cast<size_t>(p.N));
    for (int round = 0; round < 64 && size > 0; ++round) {
        for (float& s : block)
            s = take<float>(data, size);
        p.Analyze_buffer(block.data());
        if (p.L_acc.size() > static_cast<size_t>(Pitch::max_window))
            abort();
        for (const Midi_message& m : p.L_midi_messages) {
            if (m.size() != 3 || m[0] < 0x80 || m[1] > 0x7F || m[2] > 0x7F)
                abort();
        }
        p.L_midi_messages.clear();
    }
    return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
int main(int argc, char** argv)
{
    // Random inputs from a fixed seed: settings drawn from wide ranges, then
    // tones, noise and special values.
    std::mt19937 gen(1234);
    int n = 0;
    for (int run = 0; run < 300; ++run) {
        std::vector<uint8_t> in(4096);
        for (auto& b : in)
            b = static_cast<uint8_t>(gen());
        // Half the runs with sensible settings and a tone, so decisions happen.
        if (run % 2 == 0) {
            const double s[] = { 80.0 + run, 3000.0, 0.1, -9.0, -9.0, 20.0, 0.3 };
            std::memcpy(in.data(), s, sizeof s);
            const size_t head = sizeof s + 6;
            in[sizeof s] = 1;
            in[sizeof s + 1] = 1;
            in[sizeof s + 2] = 3;
            for (size_t i = head; i + 4 <= in.size(); i += 4) {
                const float v = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i) * (1 + run % 7)));
                std::memcpy(&in[i], &v, 4);
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
        ++n;
    }
    const float special[] = { NAN, INFINITY, -INFINITY, 1e-40f, 3.4e38f, -3.4e38f, 0.0f };
    for (float v : special) {
        std::vector<uint8_t> in(2048, 0);
        for (size_t i = 64; i + 4 <= in.size(); i += 4)
            std::memcpy(&in[i], &v, 4);
        LLVMFuzzerTestOneInput(in.data(), in.size());
        ++n;
    }
    for (int i = 1; i < argc; ++i) {
        FILE* f = fopen(argv[i], "rb");
        if (f == nullptr) {
            fprintf(stderr, "%s: can't open\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> buf;
        for (int c; (c = fgetc(f)) != EOF;)
            buf.push_back(static_cast<uint8_t>(c));
        fclose(f);
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
        ++n;
    }
    printf("%d passed, 0 failed\n", n);
    return 0;
}
#endif
