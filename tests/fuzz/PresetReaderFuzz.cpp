// Fuzz target: the preset reader, then the path a loaded preset takes
// (migrations, resolve) and a write and read back of what was read.

#include "presets/PresetFile.h"
#include "presets/PresetSchema.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const PresetSchema schema ("Vantorel", "1.0.0",
                                      {{"/Vantorel/VCF/Env_Depth", 0.3, 0.0, 1.0},
                                       {"/Vantorel/Env1/Attack", 0.83, 0.0, 10.0},
                                       {"/Vantorel/Play/Mode", 0.0, 0.0, 3.0}},
                                      {{"/Vantorel/Old/Mode", "/Vantorel/Play/Mode"}});

    const std::string text (reinterpret_cast<const char*> (data), size);
    PresetData preset;
    std::string error;

    if (! parsePresetJson (text, preset, &error))
    {
        if (error.empty())
            std::abort(); // every refusal carries its message
        return 0;
    }

    makePresetFileName (preset.name);
    auto migrated = preset;
    applyLegacyMigrations (migrated, preset.name);
    PresetResolveReport report;
    const auto resolved = schema.resolve (migrated, &report);
    if (resolved.size() != schema.specs.size())
        std::abort();

    // What was read writes and reads back unchanged, numbers to ten digits.
    // Infinite values have no JSON form and are left out of this check.
    for (const auto& entry : preset.values)
        if (! std::isfinite (entry.second))
            return 0;

    const auto json = presetToJson (preset);
    PresetData again;
    if (! parsePresetJson (json, again) || again.name != preset.name || again.notes != preset.notes ||
        again.plugin != preset.plugin || again.values.size() != preset.values.size() || presetToJson (again) != json)
        std::abort();

    return 0;
}
