// Fuzz target: a preset text as the user folder's scan and a load take it
// (the file read, the reader, every text turned into a framework string, the
// migrations and their lines, the resolve), then a write and read back of
// what was read.

#include "core/Utf8Check.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetSchema.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// A folder of its own for the one user file, removed at exit.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("preset-fuzz");
};

// A framework string must hold UTF-8 that ends where its bytes end.
void requireValidText (const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    if (! isValidUtf8 (bytes, std::strlen (bytes)))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const PresetSchema schema ("Vantorel", "1.0.0",
                                      {{"/Vantorel/VCF/Env_Depth", 0.3, 0.0, 1.0},
                                       {"/Vantorel/Env1/Attack", 0.83, 0.0, 10.0},
                                       {"/Vantorel/Play/Mode", 0.0, 0.0, 3.0}},
                                      {{"/Vantorel/Old/Mode", "/Vantorel/Play/Mode"}});
    static const ScratchFolder scratch;

    // The user folder's scan, over the input as a file.
    const auto file = scratch.folder.getChildFile ("input.krmpreset");
    if (! file.replaceWithData (data, size))
        std::abort();
    const auto entries = scanUserPresets (scratch.folder, schema.pluginName, requireValidText);
    for (const auto& entry : entries)
    {
        requireValidText (entry.name);
        requireValidText (entry.author);
        requireValidText (entry.tags);
    }

    // A load of that file: the texts it logs.
    PresetData loaded;
    std::string loadError;
    const auto fileText = readUserPresetText (file);
    const bool loadable = fileText.has_value() && parsePresetJson (*fileText, loaded, &loadError);
    if (entries.size() != (loadable && loaded.plugin == schema.pluginName ? 1u : 0u))
        std::abort();
    if (loadable)
    {
        for (const auto& line : applyLegacyMigrations (loaded, listedUserPresetName (loaded, file).toStdString()))
            requireValidText (stringFromPresetBytes (line));
    }
    else
    {
        requireValidText (stringFromPresetBytes (loadError));
    }

    // The reader on the bytes as they are, as for an embedded preset.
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
