#pragma once

#include "core/ParamTypes.h"
#include "presets/FormatHistory.h"
#include "presets/PresetFile.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Counts and lines of one resolve: "default: " lines in parameter order, then
// "ignored: " lines in path order.
struct PresetResolveReport
{
    int applied = 0;
    int defaulted = 0;
    int ignored = 0;
    int renamed = 0;
    std::vector<std::string> lines;
};

// The parameters that exist, with their defaults and ranges, and the renames
// of old paths: the filter between a preset file and the host parameters.
struct PresetSchema
{
    PresetSchema (std::string pluginName, std::string pluginVersion, std::vector<ParamSpec> specs,
                  std::map<std::string, std::string> aliases);

    // Exactly one clamped value per parameter: the preset's value, or the
    // default when the preset lacks the path.
    ParamValueMap resolve (const PresetData& preset, PresetResolveReport* report = nullptr) const;

    // A record ready for the writer: every parameter's current value, or its
    // default when the map lacks it; other paths are not written.
    PresetData makePresetRecord (const ParamValueMap& currentValues, const std::string& name, const std::string& author,
                                 const std::string& tags) const;

    std::string pluginName;
    std::string pluginVersion;
    std::vector<ParamSpec> specs;
    std::map<std::string, std::string> aliases;
};

std::unique_ptr<PresetSchema> makePresetSchema (const std::vector<ParamSpec>& paramSpecs);

//==============================================================================
// Values saved by older versions.

// Envelope times saved before 0.9.27 used another scale: they fall back to
// their defaults (presets/FormatHistory.h).
inline const std::vector<std::string>& legacyEnvelopeTimePaths = envelopeTimeChange.paths;

// The filter envelope depth saved before 1.0.0 followed a stronger law.
inline const std::string& envDepthPath = envDepthLawChange.paths.front();
inline const double& legacyEnvDepthFactor = envDepthLawChange.factor;

// Whether a "pluginVersion" text names a version before 1.0.0 or 0.9.27; a
// text of fewer than three dot-separated pieces counts as before both.
bool isPluginVersionBefore100 (const std::string& version);
bool isPluginVersionBefore927 (const std::string& version);

// Removes the six envelope-time values; returns how many were present.
int dropLegacyEnvelopeTimes (PresetData& preset);

// Scales the stored filter envelope depth to the current law; returns
// whether the preset held one.
bool migrateLegacyEnvDepth (PresetData& preset);

// Both migrations with their version triggers, as a preset load applies them
// before resolving; returns the log lines for the preset named entryName.
std::vector<std::string> applyLegacyMigrations (PresetData& preset, const std::string& entryName);

// The leading decimal integer of a text (leading whitespace, one sign, then
// digits), 0 when there are no digits; saturates at the 32-bit limits.
int readLeadingInteger (const std::string& text);
