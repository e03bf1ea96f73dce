/*
 * Measures how long the processor takes to restore each of the largest host states, reusing one
 * processor for all of them. Each state is restored in several rounds and the fastest round is
 * kept. The slowest of those bests is printed last.
 */
#include "StateRestoreBench.h"

#include "LargestStates.h"
#include "core/VantorelAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

void benchStateRestore()
{
    constexpr int rounds = 10;

    VantorelAudioProcessor processor;
    double slowest = 0.0;
    for (const auto& state : largest_states::all())
    {
        double best = 1e9;
        bool restored = false;
        for (int round = 0; round < rounds; ++round)
        {
            const auto revision = processor.getPresetRevision();
            const auto start = std::chrono::steady_clock::now();
            processor.setStateInformation (state.blob.data(), (int)state.blob.size());
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            // A change in the preset revision counts as an accepted restore. Only the last round's
            // outcome reaches the printed line.
            restored = processor.getPresetRevision() != revision;
        }
        slowest = std::max (slowest, best);
        std::printf ("state restore, %-40s %7zu bytes, %-8s %6.2f ms (fastest of %d)\n",
                     (state.what + std::string (":")).c_str(), state.blob.size(), restored ? "restored" : "refused",
                     best * 1e3, rounds);
    }
    std::printf ("state restore, slowest of the largest states: %.2f ms\n", slowest * 1e3);
}
