/*
 * Turns a preset file's stored values into one value per host parameter, builds the record that is
 * written back, and updates values saved by older plugin versions. `resolve` applies three passes.
 * First it renames aliased paths. Then it clamps or defaults each spec. Last it reports the
 * leftovers. `makePresetRecord` goes the other way and writes only spec paths. The migration
 * functions change the preset's values in place, so their effect reaches `resolve` only when they
 * run on the preset first. Version gates read a "pluginVersion" text as a number built from its
 * first three dot-separated pieces.
 */
#include "presets/PresetSchema.h"

#include "presets/PresetIdentity.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
// a × 1000 + b × 100 + c of the first three dot-separated pieces, or -1 when
// there are fewer than three. Pieces saturate at 32 bits, so the sum cannot
// overflow 64 bits.
int64_t versionNumber (const std::string& version)
{
    std::vector<std::string> pieces (1);
    for (const char c : version)
    {
        if (c == '.')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }

    // "1.0" and "" give two pieces and one piece.
    if (pieces.size() < 3)
        return -1;

    return (int64_t)readLeadingInteger (pieces[0]) * 1000 + (int64_t)readLeadingInteger (pieces[1]) * 100 +
           (int64_t)readLeadingInteger (pieces[2]);
}

bool isVersionBefore (const std::string& version, int64_t limit)
{
    // Too few pieces give -1, which is before every limit.
    return versionNumber (version) < limit;
}
} // namespace

//==============================================================================
PresetSchema::PresetSchema (std::string name, std::string version, std::vector<ParamSpec> paramSpecs,
                            std::map<std::string, std::string> pathAliases)
    : pluginName (std::move (name))
    , pluginVersion (std::move (version))
    , specs (std::move (paramSpecs))
    , aliases (std::move (pathAliases))
{
}

ParamValueMap PresetSchema::resolve (const PresetData& preset, PresetResolveReport* report) const
{
    PresetResolveReport result;
    ParamValueMap working;

    // Aliases are applied before any spec lookup, so a spec finds a value saved under an old path.
    // A later entry landing on the same path overwrites an earlier one, and `renamed` counts every
    // alias hit, even an overwritten one.
    for (const auto& [path, value] : preset.values)
    {
        if (auto alias = aliases.find (path); alias != aliases.end())
        {
            working[alias->second] = value;
            ++result.renamed;
        }
        else
        {
            working[path] = value;
        }
    }

    ParamValueMap resolved;
    // Only membership is used: the last pass counts a path as ignored when it was never marked
    // here.
    std::map<std::string, bool> isSpec;

    for (const auto& spec : specs)
    {
        isSpec[spec.path] = true;

        if (auto found = working.find (spec.path); found != working.end())
        {
            auto value = found->second;
            // A value outside the range snaps to the nearer bound. For example, 1.5 with range
            // 0..1 becomes 1.
            if (value < spec.minValue)
                value = spec.minValue;
            if (value > spec.maxValue)
                value = spec.maxValue;
            resolved[spec.path] = value;
            ++result.applied;
        }
        else
        {
            // The default is stored as it is, without the range clamp.
            resolved[spec.path] = spec.defaultValue;
            ++result.defaulted;
            result.lines.push_back ("default: " + spec.path);
        }
    }

    // Paths that came in through an alias are checked under their new name.
    for (const auto& entry : working)
    {
        if (isSpec.count (entry.first) == 0)
        {
            ++result.ignored;
            result.lines.push_back ("ignored: " + entry.first);
        }
    }

    // The report is filled in whether or not the caller wants it. It is moved out only when a
    // pointer is given.
    if (report != nullptr)
        *report = std::move (result);

    return resolved;
}

PresetData PresetSchema::makePresetRecord (const ParamValueMap& currentValues, const std::string& name,
                                           const std::string& author, const std::string& tags) const
{
    PresetData record;
    record.plugin = pluginName;
    record.pluginVersion = pluginVersion;
    // The text comes from the framework's strings, whose UTF-8 the conversion
    // reads back exactly.
    const auto limited = [] (const std::string& text)
    { return limitPresetIdentityText (juce::String::fromUTF8 (text.data(), (int)text.size())).toStdString(); };
    record.name = limited (name);
    record.author = limited (author);
    record.tags = limited (tags);

    // Iterating the specs, not the map, gives exactly one entry per parameter and drops any extra
    // path in `currentValues`.
    for (const auto& spec : specs)
    {
        const auto found = currentValues.find (spec.path);
        record.values[spec.path] = found != currentValues.end() ? found->second : spec.defaultValue;
    }

    return record;
}

std::unique_ptr<PresetSchema> makePresetSchema (const std::vector<ParamSpec>& paramSpecs)
{
    // The alias map is empty, so this schema renames nothing and `renamed` stays 0.
    return std::make_unique<PresetSchema> ("Vantorel", "1.0.0", paramSpecs, std::map<std::string, std::string>());
}

//==============================================================================
int readLeadingInteger (const std::string& text)
{
    size_t pos = 0;
    // Skips spaces and the characters tab through carriage return.
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;

    bool negative = false;
    // Takes at most one sign, so "+-5" stops at the second sign and yields 0.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';

    // Accumulate in 64 bits and stop growing past the 32-bit range.
    constexpr int64_t limit = (int64_t)std::numeric_limits<int>::max() + 1;
    // The cap of INT_MAX + 1 lets "-2147483648" reach INT_MIN exactly. "99999999999" stops at
    // 2147483648 and is then clamped to INT_MAX. Reading ends at the first non-digit, so "27rc1"
    // gives 27.
    int64_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        magnitude = std::min (limit, magnitude * 10 + (text[pos] - '0'));

    const auto value = negative ? -magnitude : magnitude;
    return (int)std::clamp<int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

bool isPluginVersionBefore100 (const std::string& version)
{
    return isVersionBefore (version, envDepthLawChange.firstPresetVersion);
}

bool isPluginVersionBefore927 (const std::string& version)
{
    return isVersionBefore (version, envelopeTimeChange.firstPresetVersion);
}

int dropLegacyEnvelopeTimes (PresetData& preset)
{
    int removed = 0;
    // `erase` by key returns how many entries it took out, so paths that are absent add nothing.
    for (const auto& path : legacyEnvelopeTimePaths)
        removed += (int)preset.values.erase (path);
    return removed;
}

bool migrateLegacyEnvDepth (PresetData& preset)
{
    const auto found = preset.values.find (envDepthPath);
    if (found == preset.values.end())
        return false;

    // The scaled value is not clamped here. The range clamp applies only if `resolve` runs
    // afterwards.
    found->second *= legacyEnvDepthFactor;
    return true;
}

std::vector<std::string> applyLegacyMigrations (PresetData& preset, const std::string& entryName)
{
    std::vector<std::string> lines;
    const auto savedBy = "[PRESETS] \"" + entryName + "\" was saved by v" + preset.pluginVersion;

    // The envelope-time step runs first. It logs only when it removed at least one value, so an
    // old preset without those paths writes no line.
    if (isPluginVersionBefore927 (preset.pluginVersion))
        if (const auto removed = dropLegacyEnvelopeTimes (preset); removed > 0)
            lines.push_back (savedBy + " (" + envelopeTimeChange.presetLogNote + "): " + std::to_string (removed) +
                             " envelope times reset to defaults");

    // `&&` keeps the depth untouched for newer versions. A preset older than both triggers gets
    // both changes and both lines, all starting with the same `savedBy` text.
    if (isPluginVersionBefore100 (preset.pluginVersion) && migrateLegacyEnvDepth (preset))
        lines.push_back (savedBy + " (" + envDepthLawChange.presetLogNote + "): Env_Depth x 0.454404");

    return lines;
}
