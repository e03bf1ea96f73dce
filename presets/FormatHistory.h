#pragma once

#include <array>
#include <string>
#include <vector>

// How stored values changed from one version to the next, oldest first, and
// how an older value is brought to the current form. Presets and host states
// both read this table.
//
// A preset dates itself by its "pluginVersion" ("a.b.c", counted as
// a × 1000 + b × 100 + c); a host state by one integer attribute per change,
// missing or unreadable counting as older.

// The host-state attributes that date a state.
inline constexpr const char* dspBuildStateAttribute = "vantoDspBuild";
inline constexpr const char* envDepthLawStateAttribute = "vantoEnvDepthLaw";
// The law of the filter envelope depth that this version writes.
inline constexpr int currentEnvDepthLaw = 2;

enum class FormatMigration
{
    resetToDefault, // the value used another scale: it falls back to its default
    scale,          // the value followed another law: it is multiplied by factor
};

struct FormatChange
{
    FormatMigration migration;
    std::vector<std::string> paths;
    double factor;          // for scale
    int firstPresetVersion; // the first "pluginVersion" number with the current form
    const char* stateAttribute;
    int firstStateValue;       // the attribute's first value with the current form
    const char* presetLogNote; // why a preset load changed the values, for its log line

    bool covers (const std::string& path) const
    {
        for (const auto& changed : paths)
            if (changed == path)
                return true;
        return false;
    }
};

inline const std::array<FormatChange, 2> formatHistory{{
    // Envelope times before 0.9.27 (the DSP build of that version is 927).
    {FormatMigration::resetToDefault,
     {"/Vantorel/Env1/Attack", "/Vantorel/Env1/Decay", "/Vantorel/Env1/Release", "/Vantorel/Env2/Attack",
      "/Vantorel/Env2/Decay", "/Vantorel/Env2/Release"},
     1.0,
     927,
     dspBuildStateAttribute,
     927,
     "pre-0.9.27 envelope scale"},
    // The filter envelope depth before 1.0.0 followed a stronger law.
    {FormatMigration::scale,
     {"/Vantorel/VCF/Env_Depth"},
     0.454404,
     1000,
     envDepthLawStateAttribute,
     currentEnvDepthLaw,
     "pre-1.0.0 Env Depth law"},
}};

inline const FormatChange& envelopeTimeChange = formatHistory[0];
inline const FormatChange& envDepthLawChange = formatHistory[1];
