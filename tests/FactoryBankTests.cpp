// The factory bank as data: the resource table that embeds it, every file
// read back with our own reader, and what the bank as a whole covers.

#include "ExpectedParameters.h"

#include "presets/PresetLibrary.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace
{
// The resource table holds the page's files first, so the factory presets start at this index;
// readFactoryFiles and every number-order check count from here.
constexpr int pageResourceCount = 8;
// With the page's resources, the table must hold exactly 8 + 77 = 85 entries.
constexpr int factoryPresetCount = 77;

// The resource compiler's naming rule, written out independently.
std::string resourceNameFor (const std::string& fileName)
{
    // Worked example: "00 Init.krmpreset" becomes "00_Init_krmpreset", and its leading digit then
    // gains an underscore, giving "_00_Init_krmpreset". Any character other than letters, digits,
    // underscores, spaces and dots is dropped.
    std::string name;
    for (char c : fileName)
    {
        if (c == ' ' || c == '.')
            name += '_';
        else if (std::isalnum ((unsigned char)c) || c == '_')
            name += c;
    }
    // A leading digit gets an underscore prefix because a C++ identifier cannot start with a
    // digit.
    if (! name.empty() && std::isdigit ((unsigned char)name[0]))
        name = "_" + name;
    return name;
}

// One embedded preset kept three ways: its original file name, its raw bytes as text, and what
// parsePresetJson made of them.
struct FactoryFile
{
    std::string fileName;
    std::string text;
    PresetData preset;
};

// A file that fails to parse is reported as a test failure but still pushed, so the caller always
// gets one entry per resource past the page.
std::vector<FactoryFile> readFactoryFiles()
{
    std::vector<FactoryFile> files;
    for (int i = pageResourceCount; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        // The text is built from the reported size rather than read up to a NUL. A null resource
        // becomes empty text, which then fails the parse expectation.
        FactoryFile file{BinaryData::originalFilenames[i], std::string (data != nullptr ? data : "", (size_t)size), {}};
        std::string error;
        EXPECT_TRUE (parsePresetJson (file.text, file.preset, &error)) << file.fileName << ": " << error;
        files.push_back (std::move (file));
    }
    return files;
}

// The only tags a factory preset may carry. Matching is exact and case-sensitive after trimming.
const std::set<std::string> tagVocabulary = {
    "init", "bass",   "lead",   "pad",  "strings", "brass",      "keys",     "organ",   "pluck",    "seq",
    "fx",   "warm",   "bright", "dark", "soft",    "percussive", "metallic", "wide",    "mono",     "poly",
    "solo", "unison", "glide",  "sync", "pwm",     "echo",       "reverb",   "vintage", "evolving", "noise",
};
} // namespace

//==============================================================================
TEST (FactoryBank, ResourceTableEmbedsTheBankAfterThePageInNumberOrder)
{
    // This is an assertion rather than an expectation, so the index loops below never read past
    // the table.
    ASSERT_EQ (BinaryData::namedResourceListSize, pageResourceCount + factoryPresetCount);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        EXPECT_EQ (BinaryData::namedResourceList[i], resourceNameFor (BinaryData::originalFilenames[i]))
            << BinaryData::originalFilenames[i];

    // Number order: file n must begin with two digits and a space, so n = 7 needs "07 ".
    for (int n = 0; n < factoryPresetCount; ++n)
    {
        const juce::String fileName (BinaryData::originalFilenames[pageResourceCount + n]);
        EXPECT_EQ (fileName.substring (0, 3), juce::String::formatted ("%02d ", n)) << fileName;
        EXPECT_TRUE (fileName.endsWith (".krmpreset")) << fileName;
    }

    // The bank starts with Init. Its text must show the name in the stored layout, with one space
    // after the colon.
    EXPECT_STREQ (BinaryData::originalFilenames[pageResourceCount], "00 Init.krmpreset");
    int size = 0;
    const char* init = BinaryData::getNamedResource ("_00_Init_krmpreset", size);
    ASSERT_NE (init, nullptr);
    EXPECT_TRUE (juce::String::fromUTF8 (init, size).contains ("\"name\": \"Init\""));
}

TEST (FactoryBank, EveryFileIsAWellFormedPresetWithinTheParameterRanges)
{
    const auto parameters = readExpectedParameters();
    // An unreadable parameters.tsv gives an empty list and stops the test here instead of passing
    // vacuously.
    ASSERT_EQ (parameters.size(), 94u);

    // Parameters that every factory preset must store at one value: the performance controls at
    // rest, tempo 120 and filter model 0.
    const std::map<std::string, double> fixedValues = {
        {"/Vantorel/Perform/Bend", 0.0},
        {"/Vantorel/Perform/Mod", 0.0},
        {"/Vantorel/Master/BPM", 120.0},
        {"/Vantorel/Settings/Filter_Model", 0.0},
    };

    std::set<std::string> names;
    // Counts presets whose notes hold any byte of 0x80 or above, so the UTF-8 check below is known
    // to run.
    int notesWithNonAscii = 0;

    for (const auto& file : readFactoryFiles())
    {
        const auto& preset = file.preset;
        const auto& fileName = file.fileName;

        // The stored layout: one-space indentation, bare line feeds.
        EXPECT_EQ (file.text.find ('\r'), std::string::npos) << fileName;
        // rfind with position 0 returns 0 only when the text starts with this prefix. That pins
        // format as the first key and plugin as the second.
        EXPECT_EQ (file.text.rfind ("{\n \"format\": 1,\n \"plugin\":", 0), 0u) << fileName;

        EXPECT_EQ (preset.format, 1) << fileName;
        EXPECT_EQ (preset.plugin, "Vantorel") << fileName;
        EXPECT_EQ (preset.pluginVersion, "1.0.0") << fileName;
        EXPECT_EQ (preset.author, "Korrimath") << fileName;

        // "NN Name.krmpreset": the name is the part after the number.
        EXPECT_EQ (fileName, fileName.substr (0, 3) + preset.name + ".krmpreset");
        // Names are lowercased before insertion, so "Pad" and "pad" collide. insert(...).second is
        // false on a duplicate.
        EXPECT_TRUE (names.insert (juce::String (preset.name).toLowerCase().toStdString()).second) << fileName;
        EXPECT_GE (preset.name.size(), 1u) << fileName;
        EXPECT_LE (preset.name.size(), 24u) << fileName;
        // Printable ASCII without the reserved path characters, so that the name alone can serve
        // as a file name. The next check confirms that makePresetFileName only appends the
        // extension.
        for (unsigned char c : preset.name)
            EXPECT_TRUE (c >= 0x20 && c < 0x7f && std::strchr ("\\/:*?\"<>|", c) == nullptr) << fileName;
        EXPECT_EQ (makePresetFileName (preset.name), preset.name + ".krmpreset") << fileName;

        juce::StringArray tags;
        // The text is split on commas with no quote characters and then trimmed, so "bass, warm"
        // gives "bass" and "warm".
        tags.addTokens (juce::String (preset.tags), ",", "");
        tags.trim();
        EXPECT_FALSE (tags.isEmpty()) << fileName;
        for (const auto& tag : tags)
            EXPECT_EQ (tagVocabulary.count (tag.toStdString()), 1u) << fileName << ": tag " << tag;

        EXPECT_FALSE (preset.notes.empty()) << fileName;
        // Notes may be plain ASCII. Only notes with high bytes are checked as UTF-8.
        if (std::any_of (preset.notes.begin(), preset.notes.end(), [] (char c) { return (unsigned char)c >= 0x80; }))
        {
            ++notesWithNonAscii;
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (preset.notes.c_str(), (int)preset.notes.size()))
                << fileName;
        }

        // Exactly the parameters, each inside its range, menus on whole options.
        EXPECT_EQ (preset.values.size(), parameters.size()) << fileName;
        for (const auto& parameter : parameters)
        {
            const auto found = preset.values.find (parameter.path);
            // A missing parameter aborts the whole test, since the range checks for that path
            // would be meaningless.
            ASSERT_NE (found, preset.values.end()) << fileName << ": " << parameter.path;
            // The parameters hold floats: 0.001 is the float minimum of 0.001.
            const double value = found->second;
            // The value is compared after conversion to float because the limits from the TSV are
            // floats.
            const auto held = (float)value;
            EXPECT_TRUE (held >= parameter.min && held <= parameter.max)
                << fileName << ": " << parameter.path << " = " << value;

            // Switches and menus must hold whole numbers: 2.0 passes and 2.5 fails.
            if (parameter.kind == "bool" || parameter.interval >= 1.0f)
                EXPECT_EQ (value, std::round (value)) << fileName << ": " << parameter.path;

            // The if-initialiser keeps the map lookup scoped to this check.
            if (const auto fixed = fixedValues.find (parameter.path); fixed != fixedValues.end())
                EXPECT_EQ (value, fixed->second) << fileName << ": " << parameter.path;
        }
    }

    // Reaching 77 also confirms that all 77 files were read.
    EXPECT_EQ (names.size(), (size_t)factoryPresetCount);
    // At least five presets must exercise the non-ASCII branch above.
    EXPECT_GE (notesWithNonAscii, 5);
}

TEST (FactoryBank, CoversEveryPlayModeMenuOptionAndSwitch)
{
    // Path and number of options; a switch has two.
    const std::pair<const char*, int> controls[] = {
        {"/Vantorel/Play/Mode", 4},
        {"/Vantorel/LFO/Wave", 4},
        {"/Vantorel/Pitch/LFO_Target", 3},
        {"/Vantorel/VCO1/Range", 4},
        {"/Vantorel/VCO1/Wave", 4},
        {"/Vantorel/VCO2/Range", 5},
        {"/Vantorel/VCO2/Wave", 4},
        {"/Vantorel/PWM/Source", 3},
        {"/Vantorel/Mixer/Sub_Type", 3},
        {"/Vantorel/Mixer/Noise_Src", 2},
        {"/Vantorel/HPF/Position", 4},
        {"/Vantorel/VCF/Mode", 3},
        {"/Vantorel/VCF/Env_Polarity", 2},
        {"/Vantorel/VCF/Slope", 2},
        {"/Vantorel/Env1/Type", 2},
        {"/Vantorel/Env2/Type", 2},
        {"/Vantorel/VCA/Mode", 2},
        {"/Vantorel/Ensemble/Position", 3},
        {"/Vantorel/Chorus/Direct", 2},
        {"/Vantorel/Nebula/Sync_Div", 15},
        {"/Vantorel/Nebula/Mode", 12},
        {"/Vantorel/Settings/Osc_Character", 2},
        {"/Vantorel/VCO2/Sync", 2},
        {"/Vantorel/LFO/Sync", 2},
        {"/Vantorel/LFO/Key_Trig", 2},
        {"/Vantorel/Chorus/On", 2},
        {"/Vantorel/Nebula/On", 2},
        {"/Vantorel/Nebula/Sync", 2},
        {"/Vantorel/Settings/Echo_To_Tank", 2},
    };

    const auto files = readFactoryFiles();
    // This assertion ensures a short bank cannot hide an option that is missing from the absent
    // files.
    ASSERT_EQ (files.size(), (size_t)factoryPresetCount);

    // Each option from 0 to options − 1 must appear in some preset. The stored double is compared
    // exactly with the int, so 1.0 matches 1 but 0.999 does not.
    for (const auto& [path, options] : controls)
        for (int option = 0; option < options; ++option)
        {
            // path is copied into the capture because C++17 cannot capture a structured binding by
            // name.
            const bool used = std::any_of (files.begin(), files.end(),
                                           [&, path = path] (const FactoryFile& file)
                                           {
                                               const auto found = file.preset.values.find (path);
                                               return found != file.preset.values.end() && found->second == option;
                                           });
            EXPECT_TRUE (used) << path << " = " << option << " is in no factory preset";
        }
}

TEST (FactoryBank, ShowsThePlayingAndEchoControlsInMoreThanOnePreset)
{
    // A control that one preset at most moves is one a player hardly meets:
    // each of these is heard in two presets or more. The echo's controls
    // count only where the Nebula section is on.
    const auto files = readFactoryFiles();
    const auto parameters = readExpectedParameters();

    // Counts presets that store both the path and Nebula/On, are Nebula-on when needsNebula is set
    // (a value above 0.5), and whose value passes heard. A preset lacking either key counts as not
    // heard.
    const auto presetsWhere = [&files] (const std::string& path, bool needsNebula, const auto& heard)
    {
        return std::count_if (files.begin(), files.end(),
                              [&] (const FactoryFile& file)
                              {
                                  const auto& values = file.preset.values;
                                  const auto found = values.find (path);
                                  const auto nebula = values.find ("/Vantorel/Nebula/On");
                                  if (found == values.end() || nebula == values.end())
                                      return false;
                                  return (! needsNebula || nebula->second > 0.5) && heard (found->second);
                              });
    };

    // Each pair is a control and whether it counts only with the Nebula section on.
    const std::pair<const char*, bool> movedFromDefault[] = {
        {"/Vantorel/Master/Bend_Range", false}, {"/Vantorel/Master/Bend_VCF", false},
        {"/Vantorel/Perform/Mod_VCF", false},   {"/Vantorel/Perform/Mod_Rate", false},
        {"/Vantorel/XMod/Depth", false},        {"/Vantorel/Nebula/Treble_EQ", true},
        {"/Vantorel/Nebula/Wow_Rate", true},
    };
    for (const auto& [path, needsNebula] : movedFromDefault)
    {
        // The default comes from the TSV, not from the processor, so both tests share one
        // reference.
        const auto parameter = std::find_if (parameters.begin(), parameters.end(),
                                             [path = path] (const ExpectedParameter& p) { return p.path == path; });
        ASSERT_NE (parameter, parameters.end()) << path;
        const double initial = parameter->defaultValue;
        // "Moved" means more than 1e-6 away from the default, and this must hold in at least two
        // presets.
        EXPECT_GE (
            presetsWhere (path, needsNebula, [initial] (double value) { return std::abs (value - initial) > 1e-6; }), 2)
            << path << " keeps its default in all presets but one";
    }

    // Each tuple is a path, the option value that must be heard, and whether Nebula must be on.
    std::vector<std::tuple<std::string, int, bool>> options = {
        {"/Vantorel/Env1/Type", 1, false},
        {"/Vantorel/Env2/Type", 1, false},
        {"/Vantorel/VCF/Env_Polarity", 1, false},
        {"/Vantorel/LFO/Key_Trig", 1, false},
        {"/Vantorel/Settings/Echo_To_Tank", 1, true},
    };
    // Every mode of the Nebula section but the first echo head alone and the
    // reverb alone, which the layers use throughout.
    for (int mode = 1; mode <= 10; ++mode)
        options.emplace_back ("/Vantorel/Nebula/Mode", mode, true);

    // Nebula/Mode has options 0 to 11 (see the coverage test), and the loop above adds only 1 to
    // 10.
    for (const auto& [path, option, needsNebula] : options)
        EXPECT_GE (presetsWhere (path, needsNebula, [option = option] (double value) { return value == option; }), 2)
            << path << " = " << option << " is in fewer than two factory presets";
}

// The scan runs over the real embedded table, and any logged line is a failure.
TEST (FactoryBank, ScanListsTheWholeBankInNumberOrder)
{
    juce::StringArray log;
    const auto entries =
        scanFactoryPresets (getEmbeddedResourceTable(), [&] (const juce::String& line) { log.add (line); });

    EXPECT_TRUE (log.isEmpty()) << log.joinIntoString ("\n");
    ASSERT_EQ (entries.size(), (size_t)factoryPresetCount);
    for (int n = 0; n < factoryPresetCount; ++n)
    {
        const juce::String fileName (BinaryData::originalFilenames[pageResourceCount + n]);
        // The entry name is the file name without "NN " and the extension: "00 Init.krmpreset"
        // gives "Init".
        EXPECT_EQ (entries[(size_t)n].name, fileName.substring (3).upToLastOccurrenceOf (".krmpreset", false, false));
        EXPECT_STREQ (entries[(size_t)n].resourceName, BinaryData::namedResourceList[pageResourceCount + n]);
        EXPECT_TRUE (entries[(size_t)n].isFactory);
        // Factory entries live only in the resource table, so their path is an empty juce::File.
        EXPECT_EQ (entries[(size_t)n].path, juce::File());
    }
    EXPECT_EQ (entries[0].name, "Init");
}

TEST (FactoryBank, ScanSortsNaturallyAndLogsFactoryTextsThatDoNotParse)
{
    // names and files are parallel arrays: entry i pairs a resource name with its original file
    // name.
    static const char* names[] = {"_10_Ten_krmpreset", "_9_Nine_krmpreset", "broken", "missing", "page"};
    static const char* files[] = {"10 Ten.krmpreset", "9 Nine.KRMPRESET", "02 Broken.krmpreset", "03 Missing.krmpreset",
                                  "page.html"};
    // "missing" has no text, so the lookup returns null with size 0. "page" is HTML under a
    // non-preset file name.
    const std::map<std::string, std::string> texts = {
        {"_10_Ten_krmpreset", "{\"plugin\": \"Anything\", \"name\": \"Ten\"}"},
        {"_9_Nine_krmpreset", "{\"plugin\": \"Vantorel\", \"name\": \"\"}"},
        {"broken", "{\"plugin\": \"Vantorel\", \"name\": 5}"},
        {"page", "<html>"},
    };

    EmbeddedResourceTable table;
    table.count = 5;
    table.resourceNames = names;
    table.fileNames = files;
    // Unknown names report size 0 and return null, as BinaryData::getNamedResource is used above.
    table.lookup = [&texts] (const char* name, int& size) -> const char*
    {
        const auto found = texts.find (name);
        size = found != texts.end() ? (int)found->second.size() : 0;
        return found != texts.end() ? found->second.data() : nullptr;
    };

    juce::StringArray log;
    const auto entries = scanFactoryPresets (table, [&] (const juce::String& line) { log.add (line); });

    // A factory text's "plugin" is not compared, and an empty name stays empty.
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].name, "");
    EXPECT_STREQ (entries[0].resourceName, "_9_Nine_krmpreset");
    EXPECT_EQ (entries[1].name, "Ten");
    // Only the parse failure is logged. The missing text and the HTML page add no line.
    ASSERT_EQ (log.size(), 1);
    // The logged line names the file as it was embedded, followed by the parser's reason.
    EXPECT_EQ (log[0], "[PRESETS] FAILED to parse factory 02 Broken.krmpreset: bad string for name");
}
