// The arithmetic that runs for every candidate pitch of every note-on.

#include "tuning/divers.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Lengths run from one to six entries, so the subtraction meets vectors shorter and longer than
// the three-entry leader.
const std::vector<std::vector<int>> candidates{
    {0}, {-1, 1}, {-2, 0, 1}, {1, -1}, {-3, 1, 1}, {2, 0, -1}, {-4, 2, 0, 1}, {0, -1, 0, 0, 1}, {3, -2, 1, 0, 0, 1},
};

void BM_pitch_and_dissonance_of_difference(benchmark::State& state)
{
    const std::vector<int> leader{-1, 1, 1};
    for (auto _ : state)
        for (const auto& c : candidates)
        {
            const std::vector<int> d = c - leader;
            benchmark::DoNotOptimize(Pitch_x(d));
            benchmark::DoNotOptimize(Dis(d));
        }
    // Nine candidates per iteration, so the reported rate counts single differences, not whole
    // passes.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(candidates.size()));
}
BENCHMARK(BM_pitch_and_dissonance_of_difference);

void BM_Convert_AB_to_Ln(benchmark::State& state)
{
    const int ratios[][2] = {{3, 2}, {5, 4}, {16, 15}, {45, 32}, {7, 4}, {11, 8}, {19, 16}, {23, 1}};
    for (auto _ : state)
        for (const auto& r : ratios)
        {
            // Declared inside the loop so every conversion starts from an empty vector.
            std::vector<int> L;
            benchmark::DoNotOptimize(Convert_AB_to_Ln(r[0], r[1], L));
            benchmark::DoNotOptimize(L.data());
        }
    // 8 is the number of rows in ratios and must change with that table.
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_Convert_AB_to_Ln);
} // namespace
