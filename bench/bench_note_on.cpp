// One note-on decision of the audio-side engine: adaptive temperament, all
// eight primes, with 1, 8 or 15 notes of two instances sounding on the shared
// lattice. Each iteration is a note-on and the note-off that restores the
// lattice, both under the engine's mutex as the processor takes them (so an
// upper bound of the note-on); a second benchmark times the search alone.
//
//   build/bench/bench_note_on

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "tuning/tuning.h"

namespace {

struct Two_instances {
    Quorvel lattice{1};
    std::unique_ptr<Tuning> a, b;
    std::vector<int> L_n;

    Two_instances(int sounding, int n_keys) {
        a = std::make_unique<Tuning>(0, 1);
        b = std::make_unique<Tuning>(1, 1);
        for (Tuning* t : {a.get(), b.get()}) {
            t->Bind_lattice(&lattice);
            t->i_dim = 0;
            t->Create_rational_table();
            t->N_keys = n_keys;
        }
        L_n.reserve(16);
        // A spread chord, alternately from each instance.
        static const int keys[15] = {48, 55, 60, 64, 67, 70, 72, 74, 76, 79, 82, 84, 86, 88, 91};
        for (int i = 0; i < sounding; ++i)
            note_on(i % 2 ? *b : *a, i % 2, keys[i]);
    }
    int note_on(Tuning& t, int ch, int key) {
        int ch_out = -1, key_out = -1;
        double dx = 0.0;
        std::lock_guard<std::mutex> lock(t.mtx_tuning);
        t.If_note_on(ch, key, 100, ch_out, key_out, dx, L_n);
        return ch_out;
    }
    int note_off(Tuning& t, int ch, int key) {
        int ch_out = -1, key_out = -1;
        std::lock_guard<std::mutex> lock(t.mtx_tuning);
        t.If_note_off(ch, key, ch_out, key_out);
        return ch_out;
    }
};

void BM_NoteOnOff(benchmark::State& state) {
    Two_instances inst(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(inst.note_on(*inst.a, 5, 63));
        benchmark::DoNotOptimize(inst.note_off(*inst.a, 5, 63));
    }
}
BENCHMARK(BM_NoteOnOff)
    ->ArgNames({"sounding", "N_keys"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({15, 0})
    ->Args({15, 3})
    ->Args({15, 4})
    ->Unit(benchmark::kMicrosecond);

// The choice alone (no lattice change): what every note-on spends searching.
void BM_ChoosePitch(benchmark::State& state) {
    Two_instances inst(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<int> v;
    v.reserve(16);
    double dis = 0.0;
    int spare = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(inst.a->mtx_tuning);
        benchmark::DoNotOptimize(inst.a->Choose_pitch(63, inst.a->N_keys, v, dis, spare));
    }
}
BENCHMARK(BM_ChoosePitch)
    ->ArgNames({"sounding", "N_keys"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({15, 0})
    ->Args({15, 4})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
