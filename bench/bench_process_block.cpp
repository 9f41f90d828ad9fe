// Cost of one block of the MIDI effect with a dense block of notes: 16
// note-ons and their 16 note-offs across 4 input channels, 64 samples at
// 48 kHz. "rt_share" is the time per block over the block's duration.
//
// BM_ProcessBlock_Dense_Calls times every call on its own and reports the
// median, 99th and 99.9th percentiles of single calls as a share of the
// block's budget (p50, p99, p999; 0.05 is 5 %), for the keys modes of the
// adaptive choice: 0 (one level), 3 and 4 (three levels, where a key is
// placed between its neighbours' choices). A deadline is missed by one late
// call, not by the average, so these are the figures that matter.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>

#include "hub/manager.h"
#include "plugin/PluginProcessor.h"
#include "tuning/tuning.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double rate = 48000.0;
constexpr int samples = 64;
constexpr double budget_s = samples / rate;

juce::MidiBuffer Dense_block()
{
    juce::MidiBuffer in;
    for (int on = 1; on >= 0; --on)
        for (int ch = 0; ch < 4; ++ch)
            for (int k = 0; k < 4; ++k) {
                const unsigned char m[3] = { static_cast<unsigned char>((on ? 0x90 : 0x80) + ch),
                                             static_cast<unsigned char>(48 + 12 * ch + 3 * k),
                                             static_cast<unsigned char>(on ? 96 : 0) };
                in.addEvent(m, 3, on ? 4 * ch + k : 32 + 4 * ch + k);
            }
    return in;
}

std::unique_ptr<Processor> Make_processor(int n_keys)
{
    auto p = std::make_unique<Processor>();
    p->setRateAndBufferSizeDetails(rate, samples);
    p->prepareToPlay(rate, samples);
    // No message loop runs here, so the manager never copies settings: both
    // engines are set by hand.
    p->tuning->N_keys = n_keys;
    p->tuning1->N_keys = n_keys;
    return p;
}

// One instance with the dense block and the buffers a host would hand it.
struct Dense_run {
    juce::ScopedJuceInitialiser_GUI juce_init;
    std::unique_ptr<Processor> p;
    const juce::MidiBuffer in = Dense_block();
    juce::AudioBuffer<float> audio { 2, samples };
    juce::MidiBuffer midi;
    size_t out_events = 0;

    explicit Dense_run(int n_keys) : p(Make_processor(n_keys)) { midi.ensureSize(8192); }

    // One call, timed on its own, in seconds. The reference follows the
    // notes, and in the keys modes 3 and 4 a repeated chord walks it up by
    // semitones per block until notes fall off the keyboard. Every block
    // starts as after a silence (the manager's reset, in place and outside
    // the timed call), so every call does the same work and the spread is the
    // implementation's and the machine's.
    double Timed_call()
    {
        p->manager->Reset_pitch();
        midi.clear();
        midi.addEvents(in, 0, -1, 0);
        const auto t0 = std::chrono::steady_clock::now();
        p->processBlock(audio, midi);
        const auto t1 = std::chrono::steady_clock::now();
        Keep_output();
        return std::chrono::duration<double>(t1 - t0).count();
    }

    // One call as the host makes it, untimed here.
    void Call()
    {
        midi.clear();
        midi.addEvents(in, 0, -1, 0);
        p->processBlock(audio, midi);
        Keep_output();
    }

    void Keep_output()
    {
        out_events = static_cast<size_t>(midi.getNumEvents());
        benchmark::DoNotOptimize(midi.data.getRawDataPointer());
    }
};

void BM_ProcessBlock_Dense(benchmark::State& state)
{
    Dense_run r(0);
    int blocks = 0;
    for (auto _ : state) {
        // The lattice's reference follows the notes and only the manager's
        // reset after a silence brings it back; with no manager yet, a fresh
        // instance now and then keeps the measure on the usual road.
        if (++blocks % 256 == 0) {
            state.PauseTiming();
            r.p.reset();
            r.p = Make_processor(0);
            state.ResumeTiming();
        }
        r.Call();
    }
    state.counters["events_out"] = static_cast<double>(r.out_events);
    state.counters["rt_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * samples / rate,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessBlock_Dense)->Unit(benchmark::kMicrosecond);

// Share of the budget at quantile q of the sorted times.
double Quantile(const std::vector<double>& sorted, double q)
{
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(q * static_cast<double>(sorted.size())));
    return sorted[i] / budget_s;
}

// Fixed work for the calibration: a chain of dependent integer steps whose
// length does not depend on data, caches or branches, so its spread is the
// machine's alone (preemption, interrupts, the hypervisor's steal, the clock).
std::uint64_t Fixed_work(int steps, std::uint64_t x)
{
    for (int i = 0; i < steps; ++i)
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x;
}

double Time_fixed_work(int steps, std::uint64_t& x)
{
    const auto t0 = std::chrono::steady_clock::now();
    x = Fixed_work(steps, x);
    benchmark::DoNotOptimize(x);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fixed work that waits on memory instead: a walk of dependent loads through
// a cycle over 256 KB (about what a dense block touches), which a neighbour's
// traffic through the shared caches slows while it leaves the integer chain
// alone.
struct Memory_walk {
    std::vector<std::uint32_t> next;
    std::uint32_t at = 0;

    Memory_walk() : next(64 * 1024)
    {
        // One cycle through every slot in a random order (Sattolo's
        // shuffle, fixed seed), so no prefetcher guesses the next load.
        std::iota(next.begin(), next.end(), 0u);
        std::mt19937 random(24);
        for (size_t i = next.size() - 1; i > 0; --i) {
            std::uniform_int_distribution<size_t> pick(0, i - 1);
            std::swap(next[i], next[pick(random)]);
        }
    }
    double Time(int steps)
    {
        const auto t0 = std::chrono::steady_clock::now();
        std::uint32_t a = at;
        for (int i = 0; i < steps; ++i)
            a = next[a];
        benchmark::DoNotOptimize(a);
        at = a;
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(t1 - t0).count();
    }
};

// The steps of a fixed work that take as long as the median block.
template <typename Work>
int Calibrate_steps(double block_median, Work work)
{
    std::vector<double> t(1001);
    int steps = 1000;
    for (int round = 0; round < 8; ++round) {
        for (double& d : t)
            d = work(steps);
        const double m = Median(t);
        steps = std::max(1, static_cast<int>(steps * block_median / m));
    }
    return steps;
}

// Each block call is followed by two calls of fixed work of the same median
// length, timed the same way: the integer chain ("cal_*", its percentiles)
// and the memory walk ("mem_*"). What the fixed work shows at a percentile is
// what the machine alone adds there; "*_step_ns" is the machine's speed while
// the block ran (a step of each work, in ns). With the environment variable
// QUORVEL_BENCH_RECORD set to a folder, every call's times go to a file there,
// one call a line: block, integer chain, memory walk, in seconds.
void BM_ProcessBlock_Dense_Calls(benchmark::State& state)
{
    const int n_keys = static_cast<int>(state.range(0));
    Dense_run r(n_keys);
    const size_t n = static_cast<size_t>(state.max_iterations);
    std::vector<double> times, cal;
    times.reserve(n);
    cal.reserve(n);
    // Warm, and long enough for a median that a slow start does not move.
    std::vector<double> warm(3001);
    for (double& d : warm)
        d = r.Timed_call();
    std::uint64_t x = 1;
    Memory_walk walk;
    const int steps = Calibrate_steps(Median(warm), [&x](int n) { return Time_fixed_work(n, x); });
    const int mem_steps = Calibrate_steps(Median(warm), [&walk](int n) { return walk.Time(n); });
    std::vector<double> mem;
    mem.reserve(n);
    for (auto _ : state) {
        times.push_back(r.Timed_call());
        cal.push_back(Time_fixed_work(steps, x));
        mem.push_back(walk.Time(mem_steps));
    }
    if (const char* dir = std::getenv("QUORVEL_BENCH_RECORD")) {
        const std::string path = std::string(dir) + "/dense_calls_keys" + std::to_string(n_keys) + ".txt";
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            for (size_t i = 0; i < times.size(); ++i)
                std::fprintf(f, "%.9f %.9f %.9f\n", times[i], cal[i], mem[i]);
            std::fclose(f);
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cal.begin(), cal.end());
    std::sort(mem.begin(), mem.end());
    state.counters["events_out"] = static_cast<double>(r.out_events);
    state.counters["p50"] = Quantile(times, 0.5);
    state.counters["p99"] = Quantile(times, 0.99);
    state.counters["p999"] = Quantile(times, 0.999);
    state.counters["max"] = times.back() / budget_s;
    state.counters["cal_p50"] = Quantile(cal, 0.5);
    state.counters["cal_p99"] = Quantile(cal, 0.99);
    state.counters["cal_p999"] = Quantile(cal, 0.999);
    state.counters["cal_max"] = cal.back() / budget_s;
    // The machine's speed while this ran: one step of the fixed work, in ns.
    state.counters["cal_step_ns"] = cal[cal.size() / 2] / steps * 1e9;
    state.counters["mem_p50"] = Quantile(mem, 0.5);
    state.counters["mem_p99"] = Quantile(mem, 0.99);
    state.counters["mem_p999"] = Quantile(mem, 0.999);
    state.counters["mem_step_ns"] = mem[mem.size() / 2] / mem_steps * 1e9;
}
// Enough calls for a 99.9th percentile that stands on a hundred of them.
BENCHMARK(BM_ProcessBlock_Dense_Calls)
    ->ArgName("N_keys")
    ->Arg(0)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(100000)
    ->Unit(benchmark::kMicrosecond);

// Page faults of this process so far (first touches of memory).
long Minor_faults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// The same block after the host has been away: between calls the caches are
// filled with other data (as other plug-ins and the host's own work would),
// outside the timed call. "first" is the very first call of a new instance
// (its storage touched for the first time). Far fewer calls: each eviction
// writes 32 MB.
void BM_ProcessBlock_Dense_Cold(benchmark::State& state)
{
    Dense_run r(0);
    std::vector<unsigned char> other(32u << 20, 1);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    const long faults_before = Minor_faults();
    const double first = r.Timed_call();
    const long first_faults = Minor_faults() - faults_before;
    const double second = r.Timed_call();
    unsigned char fill = 0;
    for (auto _ : state) {
        std::memset(other.data(), ++fill, other.size());
        benchmark::ClobberMemory();
        times.push_back(r.Timed_call());
    }
    std::sort(times.begin(), times.end());
    state.counters["first"] = first / budget_s;
    state.counters["first_faults"] = static_cast<double>(first_faults);
    state.counters["second"] = second / budget_s;
    state.counters["p50"] = Quantile(times, 0.5);
    state.counters["p99"] = Quantile(times, 0.99);
    state.counters["max"] = times.back() / budget_s;
}
BENCHMARK(BM_ProcessBlock_Dense_Cold)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// What the machine takes from a thread that only reads the clock: every gap
// of more than 2 us between two readings is time the thread did not run
// (the hypervisor, interrupts, other threads). "per_ms" is how many a
// millisecond holds, "g50".."g999" their lengths in microseconds. A call of
// length T meets about per_ms * T of them, which is what the fixed work beside
// the block shows.
void BM_Machine_Gaps(benchmark::State& state)
{
    std::vector<double> gaps;
    gaps.reserve(1u << 20);
    double run_s = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        for (;;) {
            const auto t = std::chrono::steady_clock::now();
            const double g = std::chrono::duration<double>(t - last).count();
            if (g > 2e-6 && gaps.size() < gaps.capacity())
                gaps.push_back(g * 1e6);
            last = t;
            if (t - start > std::chrono::seconds(2))
                break;
        }
        run_s += std::chrono::duration<double>(last - start).count();
    }
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) {
        return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, static_cast<size_t>(q * gaps.size()))];
    };
    state.counters["per_ms"] = static_cast<double>(gaps.size()) / (run_s * 1000.0);
    state.counters["g50"] = at(0.5);
    state.counters["g90"] = at(0.9);
    state.counters["g99"] = at(0.99);
    state.counters["g999"] = at(0.999);
}
BENCHMARK(BM_Machine_Gaps)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
