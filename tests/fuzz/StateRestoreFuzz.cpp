// Fuzz target: host state restore with arbitrary blobs, then a save and a
// restore of the result, which must always succeed.

#include "core/VantorelAudioProcessor.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the whole run: tearing the framework down at exit races its own
    // shutdown objects, and nothing is gained by it.
    struct Instance
    {
        juce::ScopedJuceInitialiser_GUI framework;
        VantorelAudioProcessor processor;
    };
    static auto* instance = new Instance();
    auto& processor = instance->processor;

    const auto revision = processor.getPresetRevision();
    processor.setStateInformation (data, (int)juce::jmin (size, (size_t)std::numeric_limits<int>::max()));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int)saved.getSize());

    // The own blob always restores, and so counts as one more change at least.
    if (processor.getPresetRevision() <= revision)
        std::abort();

    return 0;
}
