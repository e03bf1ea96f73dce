/*
 * Checks the preset schema layer on small hand-made inputs and on the real processor. The checks
 * cover version comparisons, leading-integer parsing, resolving a stored preset against a schema,
 * building a record for writing, and the legacy migrations. The last test also ties the
 * processor's schema to the expected parameter list and to the embedded Init preset. smallSchema
 * and withValues build the inputs, and each test reads back plain values or a PresetResolveReport.
 */
#include "ExpectedParameters.h"
#include "core/VantorelAudioProcessor.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetSchema.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Each spec lists path, default, minimum and maximum, in that order. The later tests confirm this:
// the defaults 0.5, 1 and 2, and clamping C/Time down to -1. The alias maps the old Mode path onto
// B/Mode.
PresetSchema smallSchema()
{
    return PresetSchema ("Vantorel", "1.0.0",
                         {{"/Vantorel/A/Level", 0.5, 0.0, 1.0},
                          {"/Vantorel/B/Mode", 1.0, 0.0, 3.0},
                          {"/Vantorel/C/Time", 2.0, -1.0, 10.0}},
                         {{"/Vantorel/Old/Mode", "/Vantorel/B/Mode"}});
}

// Builds a Vantorel preset with just a version and values. Name, author and tags stay at their
// defaults.
PresetData withValues (const std::string& version, ParamValueMap values)
{
    PresetData preset;
    preset.plugin = "Vantorel";
    preset.pluginVersion = version;
    preset.values = std::move (values);
    return preset;
}
} // namespace

TEST (PresetSchema, VersionTests)
{
    struct Case
    {
        const char* version;
        bool before100;
        bool before927;
    };

    // The cases read each version as dot-separated leading integers. "0.10.0" is not before 0.9.27
    // because 10 > 9, and "v1.0.0" counts as old because its first piece reads as 0. "1.0" and
    // "100" count as old while "2.." does not, so a version with fewer than three pieces is old
    // however large.
    const Case cases[] = {
        {"1.0.0", false, false},
        {"0.9.27", true, false},
        {"0.9.26", true, true},
        {"", true, true},
        {"1.0", true, true},
        {"100", true, true},
        {"1.0.0.7", false, false},
        {"1.0.0-beta", false, false},
        {"0.10.0", false, false},
        {"v1.0.0", true, true},
        {" 1. +0.0", false, false},
        {"2..", false, false},
        {"..", true, true},
        {"-1.0.0", true, true},
        // Pieces beyond the integer range saturate instead of wrapping into a small number.
        {"99999999999.0.0", false, false},
        {"0.0.4294968223", false, false},
        {"0.-99999999999.0", true, true},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isPluginVersionBefore100 (c.version), c.before100) << c.version;
        EXPECT_EQ (isPluginVersionBefore927 (c.version), c.before927) << c.version;
    }
}

TEST (PresetSchema, LeadingIntegers)
{
    // Leading whitespace and one sign are accepted, then digits up to the first other character.
    // "- 5" gives 0 because a space follows the sign. Values past the int range clamp to its ends.
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"abc", 0},
        {"  42", 42},
        {"+7x", 7},
        {"-12.9", -12},
        {"\t\n-0", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"-99999999999999999999", std::numeric_limits<int>::min()},
        {"99999999999999999999999", 2147483647},
    };

    for (const auto& [text, value] : cases)
        EXPECT_EQ (readLeadingInteger (text), value) << text;
}

TEST (PresetSchema, ResolveClampsDefaultsRenamesAndIgnores)
{
    const auto schema = smallSchema();

    PresetResolveReport report;
    // The stale line checks that resolve replaces the report's lines rather than appending to
    // them.
    report.lines = {"stale"};
    const auto resolved = schema.resolve (withValues ("1.0.0", {{"/Vantorel/A/Level", -3.0},
                                                                {"/Vantorel/Old/Mode", 7.0},
                                                                {"/Vantorel/Meta/Version", 5.0},
                                                                {"/Other/Thing", 1.0}}),
                                          &report);

    // -3 clamps to A's minimum 0. The old Mode path is renamed to B/Mode and its 7 clamps to 3. C
    // is absent and takes its default 2. The Meta and Other paths are dropped.
    EXPECT_EQ (resolved,
               (ParamValueMap{{"/Vantorel/A/Level", 0.0}, {"/Vantorel/B/Mode", 3.0}, {"/Vantorel/C/Time", 2.0}}));
    // applied counts A and the renamed B, so a rename also counts as applied. Lines cover only
    // defaults and ignored paths, in path order.
    EXPECT_EQ (report.applied, 2);
    EXPECT_EQ (report.defaulted, 1);
    EXPECT_EQ (report.ignored, 2);
    EXPECT_EQ (report.renamed, 1);
    EXPECT_EQ (report.lines, (std::vector<std::string>{"default: /Vantorel/C/Time", "ignored: /Other/Thing",
                                                       "ignored: /Vantorel/Meta/Version"}));

    // Infinite values clamp like any other; an old path landing on a stored one replaces it.
    const auto extreme = schema.resolve (withValues ("1.0.0", {{"/Vantorel/A/Level", HUGE_VAL},
                                                               {"/Vantorel/B/Mode", 0.0},
                                                               {"/Vantorel/C/Time", -HUGE_VAL},
                                                               {"/Vantorel/Old/Mode", 2.0}}));
    // The renamed 2.0 overrides the stored 0.0 for B/Mode.
    EXPECT_EQ (extreme,
               (ParamValueMap{{"/Vantorel/A/Level", 1.0}, {"/Vantorel/B/Mode", 2.0}, {"/Vantorel/C/Time", -1.0}}));

    // Without values every parameter takes its default.
    const auto empty = schema.resolve (withValues ("1.0.0", {}), &report);
    // The same report is reused, and its counters start again from zero rather than adding to the
    // first call's counts.
    EXPECT_EQ (report.defaulted, 3);
    EXPECT_EQ (report.applied + report.ignored + report.renamed, 0);
    EXPECT_EQ (report.lines.size(), 3u);
    EXPECT_EQ (empty.at ("/Vantorel/B/Mode"), 1.0);
}

TEST (PresetSchema, RecordForWriting)
{
    const auto schema = smallSchema();

    const auto defaults = schema.makePresetRecord ({}, "N", "A", "T");
    EXPECT_EQ (defaults.plugin, "Vantorel");
    EXPECT_EQ (defaults.pluginVersion, "1.0.0");
    EXPECT_EQ (defaults.format, 1);
    // Name, author and tags are stored as given, and notes stay empty.
    EXPECT_EQ (defaults.name + defaults.author + defaults.tags + "|" + defaults.notes, "NAT|");
    EXPECT_EQ (defaults.values,
               (ParamValueMap{{"/Vantorel/A/Level", 0.5}, {"/Vantorel/B/Mode", 1.0}, {"/Vantorel/C/Time", 2.0}}));

    // Values outside the schema are dropped and missing ones take their defaults.
    const auto current = schema.makePresetRecord ({{"/Vantorel/A/Level", 0.25}, {"/Not/A/Param", 9.0}}, "", "", "");
    EXPECT_EQ (current.values,
               (ParamValueMap{{"/Vantorel/A/Level", 0.25}, {"/Vantorel/B/Mode", 1.0}, {"/Vantorel/C/Time", 2.0}}));
}

TEST (PresetSchema, LegacyMigrations)
{
    // Besides Env_Depth and Cutoff, every legacy envelope time is set to 9. The counts below show
    // there are six such paths.
    ParamValueMap allOld{{"/Vantorel/VCF/Env_Depth", 0.3}, {"/Vantorel/VCF/Cutoff", 0.4}};
    for (const auto& path : legacyEnvelopeTimePaths)
        allOld[path] = 9.0;

    struct Case
    {
        const char* version;
        ParamValueMap values;
        std::vector<std::string> lines;
        size_t valuesLeft;
        double envDepth; // NAN when absent
    };

    const std::string saved = "[PRESETS] \"Old Pad\" was saved by v";
    // Worked value: 0.3 × 0.454404 = 0.1363212. A version before 0.9.27 drops the six times and
    // scales Env_Depth, 0.9.27 only scales, and 1.0.0 changes nothing. Without envelope times or
    // Env_Depth, no line is produced for that step.
    const Case cases[] = {
        {"0.9.20",
         allOld,
         {saved + "0.9.20 (pre-0.9.27 envelope scale): 6 envelope times reset to defaults",
          saved + "0.9.20 (pre-1.0.0 Env Depth law): Env_Depth x 0.454404"},
         2,
         0.1363212},
        {"0.9.27", allOld, {saved + "0.9.27 (pre-1.0.0 Env Depth law): Env_Depth x 0.454404"}, 8, 0.1363212},
        {"1.0.0", allOld, {}, 8, 0.3},
        {"0.9.1", {{"/Vantorel/VCF/Cutoff", 0.4}}, {}, 1, NAN},
        {"0.9.1",
         {{"/Vantorel/Env2/Decay", 1.0}},
         {saved + "0.9.1 (pre-0.9.27 envelope scale): 1 envelope times reset to defaults"},
         0,
         NAN},
    };

    for (const auto& c : cases)
    {
        auto preset = withValues (c.version, c.values);
        EXPECT_EQ (applyLegacyMigrations (preset, "Old Pad"), c.lines) << c.version;
        EXPECT_EQ (preset.values.size(), c.valuesLeft) << c.version;

        const auto depth = preset.values.find ("/Vantorel/VCF/Env_Depth");
        if (std::isnan (c.envDepth))
            EXPECT_EQ (depth, preset.values.end());
        else
            EXPECT_NEAR (depth->second, c.envDepth, 1e-12) << c.version;
    }

    auto preset = withValues ("0.1.0", allOld);
    // Returns how many times it removed, so a second call finds none.
    EXPECT_EQ (dropLegacyEnvelopeTimes (preset), 6);
    EXPECT_EQ (dropLegacyEnvelopeTimes (preset), 0);
    EXPECT_TRUE (migrateLegacyEnvDepth (preset));
    preset.values.clear();
    // Returns false when the preset has no Env_Depth to scale.
    EXPECT_FALSE (migrateLegacyEnvDepth (preset));
}

TEST (PresetSchema, ProcessorAppliesAndReadsValues)
{
    VantorelAudioProcessor processor;
    const auto& schema = processor.getPresetSchema();
    EXPECT_EQ (schema.pluginName, "Vantorel");
    EXPECT_EQ (schema.pluginVersion, "1.0.0");
    EXPECT_TRUE (schema.aliases.empty());

    // The schema holds exactly the stated parameters, their defaults and ranges.
    const auto expected = readExpectedParameters();
    ASSERT_EQ (expected.size(), 94u);
    // The specs follow the expected list in order, index by index.
    ASSERT_EQ (schema.specs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& spec = schema.specs[i];
        const auto& e = expected[i];
        EXPECT_EQ (spec.path, e.path);
        EXPECT_NEAR (spec.defaultValue, e.defaultValue, 1e-6) << e.path;
        EXPECT_NEAR (spec.minValue, e.min, 1e-6) << e.path;
        EXPECT_NEAR (spec.maxValue, e.max, 1e-6) << e.path;
    }

    // Every parameter at the embedded Init preset's value, which reads back
    // unchanged.
    const auto init = readFactoryInitPreset (getEmbeddedResourceTable());
    ASSERT_TRUE (init.has_value());
    const auto defaults = schema.resolve (*init);
    EXPECT_EQ (processor.getCurrentParameterValues().size(), 94u);
    for (const auto& [path, value] : processor.getCurrentParameterValues())
        EXPECT_NEAR (value, defaults.at (path), 1e-6) << path;

    struct Case
    {
        const char* path;
        double set;
        double read;
    };

    // Mode-like values round to whole steps (2.6 to 3, 1.4 to 1). The switches turn on at 0.5 and
    // stay off at 0.49. Envelope times clamp to the range 0 to 10, including infinite input.
    const Case cases[] = {
        {"/Vantorel/Play/Mode", 2.6, 3.0},
        {"/Vantorel/VCF/Mode", 1.4, 1.0},
        {"/Vantorel/Chorus/On", 0.5, 1.0},
        {"/Vantorel/Nebula/On", 0.49, 0.0},
        {"/Vantorel/VCF/Cutoff", 0.25, 0.25},
        {"/Vantorel/Env1/Attack", 42.0, 10.0},
        {"/Vantorel/Env1/Decay", -HUGE_VAL, 0.0},
        {"/Vantorel/Env1/Release", 1e300, 10.0},
        {"/Vantorel/Settings/Filter_Model", 1.0, 0.0},
    };

    ParamValueMap values;
    for (const auto& c : cases)
        values[c.path] = c.set;
    // An unknown path is ignored without affecting the others.
    values["/Vantorel/No/Such"] = 1.0;

    processor.applyParameterValues (values);
    const auto read = processor.getCurrentParameterValues();

    for (const auto& c : cases)
        EXPECT_NEAR (read.at (c.path), c.read, 1e-6) << c.path;

    // Parameters the map lacks keep their values.
    EXPECT_NEAR (read.at ("/Vantorel/Env1/Sustain"), defaults.at ("/Vantorel/Env1/Sustain"), 1e-6);
}
