/*
 * Measures how long it takes to list the embedded factory bank plus a folder of user preset files.
 * A temporary folder is filled with copies of one factory preset's text. Each round then rescans
 * both sources and appends the user entries to the factory ones. The fastest round is reported,
 * and the folder is deleted before the line is printed.
 */
#include "PresetScanBench.h"

#include "presets/PresetLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

void benchPresetScan()
{
    constexpr int userPresets = 500;
    constexpr int rounds = 20;

    // User files as the editor writes them: one of the bank's own texts under
    // another name (every parameter present), so parsing costs what it will.
    const auto table = getEmbeddedResourceTable();
    const auto factory = scanFactoryPresets (table, [] (const juce::String&) {});
    int size = 0;
    // The last factory entry's text becomes every user file. With an empty bank or a failed
    // lookup, text stays null and the bench stops before creating the folder.
    const char* text = factory.empty() ? nullptr : table.lookup (factory.back().resourceName, size);
    if (text == nullptr)
    {
        std::printf ("preset scan: no factory bank embedded\n");
        return;
    }

    const auto folder = juce::File::createTempFile ("vantorel-bench-presets");
    folder.createDirectory();
    for (int i = 0; i < userPresets; ++i)
        folder.getChildFile ("User " + juce::String (i) + ".krmpreset").replaceWithData (text, (size_t)size);

    double best = 1e9;
    size_t listed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        auto entries = scanFactoryPresets (table, [] (const juce::String&) {});
        const auto user = scanUserPresets (folder, "Vantorel", [] (const juce::String&) {});
        entries.insert (entries.end(), user.begin(), user.end());
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        listed = entries.size();
    }
    folder.deleteRecursively();

    std::printf ("preset scan, %zu factory + %d user presets (%zu listed): %.1f ms (fastest of %d)\n", factory.size(),
                 userPresets, listed, best * 1e3, rounds);
}
