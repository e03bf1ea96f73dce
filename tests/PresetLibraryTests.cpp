// The preset library: the Init preset at construction, the scan of the bank
// and the user folder, the user folder's place and the index sync.

#include "ExpectedParameters.h"
#include "FakeWebViewBackend.h"
#include "ScopedTempFolder.h"

#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelAudioProcessorEditor.h"
#include "presets/PresetLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Sets or clears an environment variable for one scope.
struct ScopedEnvironment
{
    // Reads the old value before changing anything, so the destructor can put it back. A null
    // value unsets the variable. The name is kept only as a pointer, so the string it points to
    // must outlive this object.
    ScopedEnvironment (const char* nameToSet, const char* value)
        : name (nameToSet)
    {
        // The old value is copied into a std::string because the pointer getenv returns may not
        // stay valid once setenv or unsetenv changes the variable.
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    // A variable that was absent before the scope is unset again, even if the scope set it. A
    // variable that existed gets its old text back.
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

// Builds a minimal preset: the given plugin and name, a fixed author "Someone", the tags "bass"
// and one Cutoff value. The name is pasted in without escaping, so callers pass names with no
// quotes or backslashes.
std::string presetText (const std::string& plugin, const std::string& name)
{
    return "{\n \"plugin\": \"" + plugin + "\",\n \"name\": \"" + name +
           "\",\n \"author\": \"Someone\",\n \"tags\": \"bass\",\n \"values\": { \"/Vantorel/VCF/Cutoff\": 0.5 }\n}\n";
}

// Copies the processor's values into a map keyed by path, so tests can look them up by path. A
// repeated path would collapse into one entry, which the size assertion in the Init test would
// then catch.
std::map<std::string, double> parameterValues (VantorelAudioProcessor& processor)
{
    std::map<std::string, double> values;
    for (const auto& [path, value] : processor.getCurrentParameterValues())
        values[path] = value;
    return values;
}

// The seven places where Init leaves the control defaults.
const std::map<std::string, double> initDifferences = {
    {"/Vantorel/Env1/Attack", 0.828},      {"/Vantorel/Env1/Decay", 4.285},  {"/Vantorel/Env1/Sustain", 0.6098},
    {"/Vantorel/Env1/Release", 3.679},     {"/Vantorel/Env2/Attack", 1.354}, {"/Vantorel/Env2/Sustain", 0.1883},
    {"/Vantorel/VCF/Env_Depth", 0.136321},
};
} // namespace

//==============================================================================
TEST (InitPreset, ConstructionStartsAtInitWithoutTouchingIdentityOrLog)
{
    // Created before the processor, because the log checked at the end is read from
    // temp.logFolder().
    ScopedTempFolder temp;
    VantorelAudioProcessor processor;

    const auto values = parameterValues (processor);
    const auto parameters = readExpectedParameters();
    // Equal sizes together with the lookup of every expected path mean the processor has exactly
    // the expected parameters and no others.
    ASSERT_EQ (values.size(), parameters.size());
    for (const auto& parameter : parameters)
    {
        const auto difference = initDifferences.find (parameter.path);
        // Each parameter expects its control default unless Init overrides it. For example,
        // Env1/Attack must read 0.828 rather than its default.
        const double expected = difference != initDifferences.end() ? difference->second : parameter.defaultValue;
        ASSERT_EQ (values.count (parameter.path), 1u) << parameter.path;
        EXPECT_NEAR (values.at (parameter.path), expected, 1e-6) << parameter.path;
    }

    const auto identity = processor.getCurrentPresetInfo();
    EXPECT_EQ (identity.name, "Init");
    EXPECT_EQ (identity.author, "Korrimath");
    EXPECT_EQ (identity.tags, "init");
    // Loading Init during construction must leave the preset unmodified and the revision at 0, so
    // it does not count as a preset change.
    EXPECT_FALSE (identity.modified);
    EXPECT_EQ (processor.getPresetRevision(), 0);

    const auto log = temp.logFolder().getChildFile ("dsp_version.log").loadFileAsString();
    // The construction-time Init load is silent: the log must hold the DSP version line but no
    // preset line and no mention of Init.
    EXPECT_TRUE (log.contains ("[DSP VERSION]"));
    EXPECT_FALSE (log.contains ("PRESET"));
    EXPECT_FALSE (log.contains ("Init"));
}

TEST (InitPreset, ATableWithoutAUsableInitChangesNothing)
{
    // The two arrays are parallel. With count 1 the table exposes only support_js, so there is no
    // Init resource at all. With count 2 the Init file is listed too.
    static const char* names[] = {"support_js", "_00_Init_krmpreset"};
    static const char* files[] = {"support.js", "00 Init.krmpreset"};
    // The bare x is not valid JSON, so this Init fails to parse.
    static const char* brokenInit = "{ \"plugin\": \"Vantorel\", \"values\": { \"/Vantorel/VCF/Cutoff\": x } }";
    static const char* goodInit = "{ \"plugin\": \"Vantorel\", \"values\": { \"/Vantorel/VCF/Cutoff\": 0.125 } }";

    struct Case
    {
        const char* what;
        int count;
        const char* initText; // what the lookup gives for the Init resource
        double expectedCutoff;
    };
    // Every case starts with cutoff and resonance at 0.9. Only the usable Init moves them: cutoff
    // to the 0.125 it stores and resonance to its control default 0.2708.
    const Case cases[] = {
        {"no Init resource", 1, goodInit, 0.9},
        {"Init listed but without bytes", 2, nullptr, 0.9},
        {"Init that does not parse", 2, brokenInit, 0.9},
        // Missing values fall back to the control defaults, not the current ones.
        {"a usable Init", 2, goodInit, 0.125},
    };

    ScopedTempFolder temp;
    VantorelAudioProcessor processor;
    // One processor serves all cases. Both parameters are set back to 0.9 at the top of each pass,
    // so a case cannot inherit the previous case's result.
    auto* cutoff = processor.getParameterState().getParameter ("/Vantorel/VCF/Cutoff");
    auto* resonance = processor.getParameterState().getParameter ("/Vantorel/VCF/Resonance");

    for (const auto& c : cases)
    {
        cutoff->setValueNotifyingHost (cutoff->convertTo0to1 (0.9f));
        resonance->setValueNotifyingHost (resonance->convertTo0to1 (0.9f));

        EmbeddedResourceTable table;
        table.count = c.count;
        table.resourceNames = names;
        table.fileNames = files;
        // Captures the case by reference, which stays alive through loadFactoryInitPreset. Any
        // other name, or a case without text, gets null with size 0. Otherwise the size is the
        // text length, without the terminating null.
        table.lookup = [&c] (const char* name, int& size) -> const char*
        {
            size = 0;
            if (std::strcmp (name, "_00_Init_krmpreset") != 0 || c.initText == nullptr)
                return nullptr;
            size = (int)std::strlen (c.initText);
            return c.initText;
        };

        processor.loadFactoryInitPreset (table);
        EXPECT_NEAR (cutoff->convertFrom0to1 (cutoff->getValue()), c.expectedCutoff, 1e-6) << c.what;
        // Resonance is absent from both Init texts, so it reaches its default only when the Init
        // is applied. In every other case it keeps the 0.9 set above.
        EXPECT_NEAR (resonance->convertFrom0to1 (resonance->getValue()), c.expectedCutoff == 0.9 ? 0.9 : 0.2708, 1e-6)
            << c.what;
        // Applying a usable Init through this call still leaves the revision at 0.
        EXPECT_EQ (processor.getPresetRevision(), 0) << c.what;
    }
}

//==============================================================================
TEST (UserPresetFolder, FollowsTheConfigurationFolderAndNeverTheRoot)
{
    ScopedTempFolder temp;
    const auto home = temp.folder.getChildFile ("home");
    home.createDirectory();
    const auto config = temp.folder.getChildFile ("config");
    const auto readOnly = temp.folder.getChildFile ("read-only");
    // Mode 0500 lets the owner list this folder but not create entries in it, so no Presets folder
    // can be made below it.
    readOnly.createDirectory();
    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0500);
    // Root can create entries despite the mode, so the read-only case expects a folder when the
    // test runs as root.
    const bool canWriteAnywhere = ::geteuid() == 0; // root ignores the mode

    struct Case
    {
        const char* what;
        std::optional<juce::String> xdg;
        std::optional<juce::String> homeValue;
        juce::String expected; // empty: no folder
    };
    const juce::String presets = "/Korrimath/Vantorel/Presets";
    // The cases expect the following. Only an absolute XDG_CONFIG_HOME other than "/" is used. A
    // relative, empty or root value falls back to HOME/.config. A HOME of "/" gives no folder. A
    // read-only parent gives none unless running as root.
    const std::vector<Case> cases = {
        {"absolute XDG_CONFIG_HOME", config.getFullPathName(), home.getFullPathName(),
         config.getFullPathName() + presets},
        {"relative XDG_CONFIG_HOME is ignored", juce::String ("relative/config"), home.getFullPathName(),
         home.getFullPathName() + "/.config" + presets},
        {"empty XDG_CONFIG_HOME is ignored", juce::String(), home.getFullPathName(),
         home.getFullPathName() + "/.config" + presets},
        {"no XDG_CONFIG_HOME", std::nullopt, home.getFullPathName(), home.getFullPathName() + "/.config" + presets},
        {"XDG_CONFIG_HOME at the root is ignored", juce::String ("/"), home.getFullPathName(),
         home.getFullPathName() + "/.config" + presets},
        {"home at the root", std::nullopt, juce::String ("/"), {}},
        {"read-only parent", readOnly.getFullPathName(), home.getFullPathName(),
         canWriteAnywhere ? readOnly.getFullPathName() + presets : juce::String()},
    };

    for (const auto& c : cases)
    {
        // Both guards live for one pass only, so each case sees just its own variables. A null
        // value unsets the variable.
        ScopedEnvironment xdg ("XDG_CONFIG_HOME", c.xdg ? c.xdg->toRawUTF8() : nullptr);
        ScopedEnvironment homeVariable ("HOME", c.homeValue ? c.homeValue->toRawUTF8() : nullptr);

        const auto folder = getUserPresetFolderPath();
        EXPECT_EQ (folder.getFullPathName(), c.expected) << c.what;
        // Neither config nor home/.config is created beforehand, so isDirectory shows the call
        // itself creates the folder and any missing parents.
        if (c.expected.isNotEmpty())
            EXPECT_TRUE (folder.isDirectory()) << c.what;
    }

    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0700);
}

//==============================================================================
class UserPresetScan : public ::testing::Test
{
protected:
    // Runs before each test, so every scan starts from an existing, empty Presets folder.
    void SetUp() override { folder.createDirectory(); }

    void write (const juce::String& name, const std::string& text)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (text.data(), text.size()));
    }

    std::vector<PresetEntry> scan()
    {
        // Cleared first, so the log after a call holds only that scan's lines.
        log.clear();
        // Only presets whose plugin is "Vantorel" are listed. The rest are reported through the
        // callback.
        return scanUserPresets (folder, "Vantorel", [this] (const juce::String& line) { log.add (line); });
    }

    // temp is declared before folder and so initialised first; folder's initialiser depends on
    // temp.folder.
    ScopedTempFolder temp;
    juce::File folder = temp.folder.getChildFile ("Presets");
    juce::StringArray log;
};

TEST_F (UserPresetScan, MixedFolderGivesTheExactListOrderAndLog)
{
    write ("a valid.krmpreset", presetText ("Vantorel", "Valid One"));
    write ("A second.krmpreset", presetText ("Vantorel", "Second"));
    // Hidden files are scanned like any other and appear in the list.
    write (".hidden.krmpreset", presetText ("Vantorel", "Hidden"));
    write ("b foreign.krmpreset", presetText ("Other Synth", "Foreign"));
    write ("c broken.krmpreset", "{ \"plugin\": \"Vantorel\", \"name\": ");
    // An empty name falls back to the file name without its extension, as the expected "d empty
    // name" shows. The file is listed and not logged.
    write ("d empty name.krmpreset", presetText ("Vantorel", ""));
    // The extension is matched without regard to case.
    write ("X.KRMPRESET", presetText ("Vantorel", "Upper"));
    write ("k same.krmpreset", presetText ("Vantorel", "lower k"));
    write ("K same.krmpreset", presetText ("Vantorel", "upper K"));
    // Files without the preset extension (.txt, .bak) are left out silently. So is the directory
    // named like a preset, and the file inside it is never reached because the scan does not
    // descend.
    write ("e notes.txt", presetText ("Vantorel", "Text File"));
    write ("Vantorel.krmpreset.bak", presetText ("Vantorel", "Backup"));
    folder.getChildFile ("sub.krmpreset").createDirectory();
    folder.getChildFile ("sub.krmpreset")
        .getChildFile ("inner.krmpreset")
        .replaceWithText (presetText ("Vantorel", "Inner"));

    // A pipe nobody writes to, an endless device and a huge sparse file: read
    // whole, each would hang or exhaust the scan.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("f fifo.krmpreset").getFullPathName().toRawUTF8(), 0600), 0);
    // The link leads to an endless device; reading it whole would never finish.
    ASSERT_EQ (::symlink ("/dev/zero", folder.getChildFile ("g zero.krmpreset").getFullPathName().toRawUTF8()), 0);
    {
        juce::FileOutputStream huge (folder.getChildFile ("h huge.krmpreset"));
        ASSERT_TRUE (huge.openedOk());
        huge << presetText ("Vantorel", "Huge").c_str();
        huge.flush();
        // 50 << 20 is 52,428,800 bytes. The file is mostly a hole after the preset text and lies
        // far over the size limit, so it is skipped and logged.
        ASSERT_EQ (::truncate (folder.getChildFile ("h huge.krmpreset").getFullPathName().toRawUTF8(), 50 << 20), 0);
    }
    // The link to a valid preset is followed and listed under its own path, so "Valid One" appears
    // twice.
    ASSERT_EQ (::symlink ("a valid.krmpreset", folder.getChildFile ("l link.krmpreset").getFullPathName().toRawUTF8()),
               0);

    // The UTF-8 byte-order mark must be skipped before the JSON is parsed.
    write ("i bom.krmpreset", "\xef\xbb\xbf" + presetText ("Vantorel", "With BOM"));
    {
        // UTF-16 with its byte-order mark, and a non-ASCII name.
        const auto text = juce::String::fromUTF8 (presetText ("Vantorel", "Wide \xc3\xa9").c_str());
        juce::MemoryOutputStream wide;
        // JUCE's writeShort writes little-endian, so the mark lands as the bytes FF FE. Each
        // character of this text fits in one 16-bit unit.
        wide.writeShort ((short)0xfeff);
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            wide.writeShort ((short)*p);
        write ("j utf16.krmpreset", std::string ((const char*)wide.getData(), wide.getDataSize()));
    }

    const auto entries = scan();

    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const std::vector<std::pair<juce::String, juce::String>> expected = {
        {"Hidden", path (".hidden.krmpreset")},
        {"Second", path ("A second.krmpreset")},
        {"Valid One", path ("a valid.krmpreset")},
        {"d empty name", path ("d empty name.krmpreset")},
        {"With BOM", path ("i bom.krmpreset")},
        {juce::String::fromUTF8 ("Wide \xc3\xa9"), path ("j utf16.krmpreset")},
        {"upper K", path ("K same.krmpreset")},
        {"lower k", path ("k same.krmpreset")},
        {"Valid One", path ("l link.krmpreset")},
        {"Upper", path ("X.KRMPRESET")},
    };
    // The expected order sorts by file name without regard to case: ".hidden" comes first and "A
    // second" precedes "a valid". The one tie puts "K same" before "k same".
    ASSERT_EQ (entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (entries[i].name, expected[i].first) << i;
        EXPECT_EQ (entries[i].path.getFullPathName(), expected[i].second) << i;
        EXPECT_EQ (entries[i].author, "Someone") << i;
        EXPECT_EQ (entries[i].tags, "bass") << i;
        // Every user entry carries the author and tags from the file, is not marked factory and
        // has no resource name.
        EXPECT_FALSE (entries[i].isFactory) << i;
        EXPECT_EQ (entries[i].resourceName, nullptr) << i;
    }

    const juce::String skip = "[PRESETS] skipping invalid/foreign user preset ";
    // Exactly five lines, one per skipped file in file-name order, each with the full path. The
    // empty name, the wrong extensions and the directory add no line.
    juce::StringArray expectedLog;
    for (const char* skipped :
         {"b foreign.krmpreset", "c broken.krmpreset", "f fifo.krmpreset", "g zero.krmpreset", "h huge.krmpreset"})
        expectedLog.add (skip + path (skipped));
    EXPECT_EQ (log, expectedLog);
}

TEST_F (UserPresetScan, TemporaryFilesLeftByAnInterruptedStoreAreNotListed)
{
    // A store cut short leaves its complete temporary file beside the target.
    const auto leftover =
        juce::TemporaryFile (folder.getChildFile ("Keep.krmpreset"), juce::TemporaryFile::useHiddenFile).getFile();
    write ("Keep.krmpreset", presetText ("Vantorel", "Keep"));
    // The leftover holds the same preset as Keep.krmpreset, so listing it would show "Keep" twice.
    write (leftover.getFileName(), presetText ("Vantorel", "Keep"));

    // The results are compared as a set, since both name lists are sorted before the comparison.
    // Each file uses its own file name as its preset name, so a listed file is recognised by that
    // name.
    const std::pair<const char*, bool> cases[] = {
        // Names a store also takes: numbered when its first choice exists, or
        // beside a target whose extension is in capitals.
        {".Keep_temp1a2b3c4d2.krmpreset", false},
        {".Keep_temp1a2b3c45_2.krmpreset", false},
        {".Up_tempff.KRMPRESET", false},
        // Presets a user named so, hidden or not.
        {".Keep_temp.krmpreset", true},
        {".Keep_tempxyz.krmpreset", true},
        {".Keep_temp123456789.krmpreset", true},
        {"Keep_temp1a2b.krmpreset", true},
        {".mine.krmpreset", true},
    };
    for (const auto& [fileName, listed] : cases)
        write (fileName, presetText ("Vantorel", fileName));

    juce::StringArray names;
    for (const auto& entry : scan())
        names.add (entry.name);
    juce::StringArray expected;
    for (const auto& [fileName, listed] : cases)
        if (listed)
            expected.add (fileName);
    // "Keep" is expected once: the real file is listed and its leftover is not.
    expected.add ("Keep");
    expected.sort (true);
    names.sort (true);
    EXPECT_EQ (names, expected);
    // Leftovers are dropped silently, and so are the numbered and capitalised variants listed
    // above: nothing reaches the log.
    EXPECT_TRUE (log.isEmpty());
}

TEST_F (UserPresetScan, Utf16FilesJoinSurrogatePairsAndReplaceLoneHalves)
{
    // replaced is the UTF-8 form of the replacement character. keyboard is the UTF-8 form of the
    // character that the pair 0xd83c 0xdfb9 encodes.
    const std::string replaced = "\xef\xbf\xbd", keyboard = "\xf0\x9f\x8e\xb9";
    struct Case
    {
        const char* what;
        std::vector<uint16_t> nameUnits;
        std::string shown;
    };
    const Case cases[] = {
        {"a pair", {0xd83c, 0xdfb9}, keyboard},
        {"a first half alone", {'a', 0xd83c, 'b'}, "a" + replaced + "b"},
        {"a second half alone", {0xdfb9, 'c'}, replaced + "c"},
        {"a first half before a pair", {0xd83c, 0xd83c, 0xdfb9}, replaced + keyboard},
    };

    for (const bool bigEndian : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The mark comes first and is written in the chosen byte order, so the scanner must
            // read it to learn the order.
            std::vector<uint16_t> units{0xfeff};
            for (const char ascii : std::string ("{\"plugin\": \"Vantorel\", \"name\": \""))
                units.push_back ((uint16_t)ascii);
            units.insert (units.end(), c.nameUnits.begin(), c.nameUnits.end());
            units.insert (units.end(), {'"', '}'});

            std::string bytes;
            for (const auto unit : units)
            {
                // Example: 0xfeff becomes FF FE little-endian and FE FF big-endian.
                const char high = (char)(unit >> 8), low = (char)(unit & 0xff);
                bytes += bigEndian ? std::string{high, low} : std::string{low, high};
            }
            // Each case overwrites the same file, so every scan sees exactly one preset.
            write ("wide.krmpreset", bytes);

            const auto entries = scan();
            ASSERT_EQ (entries.size(), 1u) << bigEndian;
            EXPECT_EQ (entries[0].name, juce::String::fromUTF8 (c.shown.data(), (int)c.shown.size())) << bigEndian;
        }
    }
}

TEST_F (UserPresetScan, SizeLimitIsInclusive)
{
    for (const auto extra : {0, 1})
    {
        auto text = presetText ("Vantorel", "Padded");
        // Trailing spaces keep the JSON valid. With extra 0 the file is exactly
        // maxUserPresetFileSize bytes and is listed; one byte more and it is rejected.
        text.resize ((size_t)maxUserPresetFileSize + (size_t)extra, ' ');
        write ("padded.krmpreset", text);
        EXPECT_EQ (scan().size(), extra == 0 ? 1u : 0u) << extra;
    }
}

TEST_F (UserPresetScan, ScansThroughACacheListWhatAFreshScanLists)
{
    // Unchanged files come from the cache at once; each change below marks
    // its file with a modification time of its own, as any later write gets.
    UserPresetScanCache cache;
    cache.trustAfterChange = 0;
    // Each stampFile call sets both access and modification time to the next second from this
    // base, so no two stamped files share a time.
    int stamp = 1'000'000;
    const auto stampFile = [&] (const char* name)
    {
        const timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ++stamp;
        ASSERT_EQ (::utimensat (AT_FDCWD, folder.getChildFile (name).getFullPathName().toRawUTF8(), times, 0), 0);
    };
    // The same number of bytes, in the file's own inode.
    const auto rewriteInPlace = [&] (const char* name, const std::string& text)
    {
        // Opening an existing file this way positions it at the end, so setPosition(0) is needed
        // to overwrite in place instead of appending.
        juce::FileOutputStream stream (folder.getChildFile (name));
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (stream.setPosition (0));
        stream << text.c_str();
        stream.flush();
        // The new text has the same length as the old: "A1" to "A2", and "Other Synth" plus "D1"
        // to "Vantorel" plus "D1xyz", 13 characters each. Only the stamp tells the cache the file
        // changed.
        stampFile (name);
    };

    // Files written with write keep the current time as their modification time, far from the
    // stamped values, so each later write also shows as a change.
    write ("a.krmpreset", presetText ("Vantorel", "A1"));
    write ("b.krmpreset", presetText ("Vantorel", "B1"));
    write ("c.krmpreset", "{ \"plugin\": \"Vantorel\", \"name\": ");
    write ("d.krmpreset", presetText ("Other Synth", "D1"));
    for (const char* name : {"a.krmpreset", "b.krmpreset", "c.krmpreset", "d.krmpreset"})
        stampFile (name);

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"the first scan", [] {}},
        {"nothing changed", [] {}},
        {"a preset rewritten in place to the same size",
         [&] { rewriteInPlace ("a.krmpreset", presetText ("Vantorel", "A2")); }},
        {"a preset replaced by a new file", [&] { write ("b.krmpreset", presetText ("Vantorel", "B2 longer")); }},
        {"a broken file mended", [&] { write ("c.krmpreset", presetText ("Vantorel", "C1")); }},
        {"a foreign preset made ours in place",
         [&] { rewriteInPlace ("d.krmpreset", presetText ("Vantorel", "D1xyz")); }},
        {"a preset made foreign", [&] { write ("a.krmpreset", presetText ("Someone Else", "A3")); }},
        {"a file deleted and one added",
         [&]
         {
             ASSERT_TRUE (folder.getChildFile ("b.krmpreset").deleteFile());
             write ("e.krmpreset", presetText ("Vantorel", "E1"));
         }},
    };
    for (const auto& [what, change] : steps)
    {
        SCOPED_TRACE (what);
        change();
        juce::StringArray cachedLog;
        // The cached scan runs first and a fresh scan after it. The fresh scan refills log, so the
        // cache must reproduce the skip lines too, such as those for the broken c and the foreign
        // d.
        const auto cached = scanUserPresets (
            folder, "Vantorel", [&] (const juce::String& line) { cachedLog.add (line); }, &cache);
        const auto fresh = scan();
        ASSERT_EQ (cached.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i)
        {
            EXPECT_EQ (cached[i].name, fresh[i].name) << i;
            EXPECT_EQ (cached[i].author, fresh[i].author) << i;
            EXPECT_EQ (cached[i].path, fresh[i].path) << i;
        }
        EXPECT_EQ (cachedLog, log);
    }
}

TEST_F (UserPresetScan, MissingOrInvalidFolderGivesNothing)
{
    // A default File and a folder that does not exist both give an empty list.
    EXPECT_TRUE (scanUserPresets (juce::File(), "Vantorel", [] (const juce::String&) {}).empty());
    EXPECT_TRUE (scanUserPresets (folder.getChildFile ("missing"), "Vantorel", [] (const juce::String&) {}).empty());
}

//==============================================================================
TEST (PresetIndexSync, FirstExactNameWins)
{
    std::vector<PresetEntry> presets (4);
    presets[0].name = "Init";
    presets[0].isFactory = true;
    presets[1].name = "Deep Bass";
    presets[1].isFactory = true;
    presets[2].name = "Deep Bass"; // a user preset named like a factory one
    presets[3].name = "deep bass";

    // Matching is exact and case-sensitive, and the first match wins. "Deep Bass" gives 1, not the
    // user entry at 2. "deep bass" reaches only 3. "DEEP BASS" and the empty name match nothing.
    const std::pair<const char*, int> cases[] = {
        {"Init", 0}, {"Deep Bass", 1}, {"deep bass", 3}, {"DEEP BASS", -1}, {"Untitled", -1}, {"", -1},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ (findPresetIndexByName (presets, name), index) << name;
}

//==============================================================================
TEST (PresetLibraryOnTheEditor, ScanListsTheBankThenTheUserFolderAndSyncFollowsTheIdentity)
{
    ScopedTempFolder temp;
    // The user folder is derived from this variable, so it lands inside the temporary folder.
    ScopedEnvironment xdg ("XDG_CONFIG_HOME", temp.folder.getFullPathName().toRawUTF8());
    FakeWebViewBackend::Installed fakeEngine;

    VantorelAudioProcessor processor;
    VantorelAudioProcessorEditor editor (processor);
    // The list stays empty until rescanPresets runs, while the index already starts at 0.
    EXPECT_TRUE (editor.getPresets().empty());
    EXPECT_EQ (editor.getCurrentPresetIndex(), 0);

    const auto folder = editor.getUserPresetFolder();
    EXPECT_EQ (folder, temp.folder.getChildFile ("Korrimath/Vantorel/Presets"));
    ASSERT_TRUE (folder.isDirectory());

    editor.rescanPresets();
    // A separate factory scan gives the reference. With the user folder still empty, the editor's
    // list must match its size exactly.
    const auto factory = scanFactoryPresets (getEmbeddedResourceTable(), [] (const juce::String&) {});
    ASSERT_EQ (editor.getPresets().size(), factory.size());
    ASSERT_FALSE (factory.empty());
    EXPECT_EQ (factory[0].name, "Init");
    EXPECT_EQ (factory[0].author, "Korrimath");
    EXPECT_EQ (factory[0].tags, "init");
    EXPECT_TRUE (factory[0].isFactory);
    EXPECT_STREQ (factory[0].resourceName, "_00_Init_krmpreset");

    folder.getChildFile ("mine.krmpreset").replaceWithText (presetText ("Vantorel", "Init"));
    folder.getChildFile ("other.krmpreset").replaceWithText (presetText ("Vantorel", "Only Mine"));
    editor.rescanPresets();
    // User entries come after the factory ones in file-name order: mine.krmpreset at
    // factory.size() and other.krmpreset at factory.size() + 1.
    ASSERT_EQ (editor.getPresets().size(), factory.size() + 2);
    EXPECT_EQ (editor.getPresets().back().name, "Only Mine");

    const std::pair<const char*, int> cases[] = {
        {"Init", 0}, // the factory entry wins over the user one of that name
        {"Only Mine", (int)factory.size() + 1},
        {"only mine", -1},
        {"Untitled", -1},
    };
    for (const auto& [name, index] : cases)
    {
        // Only the name matters for the sync: it looks up the first entry with exactly that name
        // and gives -1 when none matches.
        processor.setCurrentPresetInfo ({name, "Korrimath", "", false});
        editor.syncCurrentPresetIndex();
        EXPECT_EQ (editor.getCurrentPresetIndex(), index) << name;
    }

    // A scan leaves the index where it was.
    editor.rescanPresets();
    // The last case set -1 and the scan keeps it.
    EXPECT_EQ (editor.getCurrentPresetIndex(), -1);

    // A file name with a line break cannot forge a second log line.
    const auto forged = folder.getChildFile ("x\n[PRESETS] forged.krmpreset");
    // The plugin "Other" makes the file foreign, so the scan logs its path.
    forged.replaceWithText (presetText ("Other", "Forged"));
    editor.rescanPresets();
    const auto log = temp.logFolder().getChildFile ("ui_trace.log").loadFileAsString();
    // The line break in the path is written as a backslash and n, keeping the whole entry on one
    // log line.
    EXPECT_TRUE (log.contains ("[PRESETS] skipping invalid/foreign user preset " + folder.getFullPathName() +
                               "/x\\n[PRESETS] forged.krmpreset"))
        << log;
    EXPECT_FALSE (log.contains ("\n[PRESETS] forged"));
}
