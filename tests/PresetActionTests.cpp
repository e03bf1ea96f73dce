// The page's preset actions, the preset state it receives, and import and
// export through a stand-in file dialog, on a temporary home and user folder.

#include "EditorTestFixture.h"

#include "presets/PresetFile.h"
#include "presets/PresetSchema.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>

namespace
{
// The file's bytes read as text, for comparison with expected JSON or plain strings. rawBytes is
// the one to use when every byte must match.
juce::String readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString();
}

// A file's bytes exactly, whether or not they are text.
std::string rawBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string ((const char*)block.getData(), block.getSize());
}

juce::String fromUtf8 (const std::string& text)
{
    // The length is passed explicitly, so bytes that form replacement characters decode the same
    // way as the text under test does.
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

// Files this process writes stop at a size limit: a write past it fails with
// "File too large" as one on a full disk fails, for root and any other user.
struct ScopedFileSizeLimit
{
    // Only the soft limit is lowered, and it is capped at the hard limit because a process cannot
    // raise it past rlim_max. applied records whether setrlimit took effect, so a test can assert
    // that the limit really holds before relying on it.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        // The signal the limit raises would end the process.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        auto limited = previous;
        limited.rlim_cur = std::min (bytes, previous.rlim_max);
        applied = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    // The old limit is restored before the old handler, which is the reverse of setup. No write in
    // between can meet the limit while the signal is back at its default action.
    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    // The limits that were in force before the scope; the destructor puts them back.
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
    bool applied = false;
};

// A folder in which this thread can create, replace and delete nothing, as
// in a folder without write permission. Root passes every permission check,
// so for root the thread's file-system user becomes an unprivileged one for
// the scope (the process's other threads keep theirs), who is given the
// test's temporary tree, its logs included, to read and write as before.
struct ScopedReadOnlyFolder
{
    // When running as root, the whole temporary tree is handed to the unprivileged user first. If
    // any lchown fails, the constructor returns with applied still false, so the test stops
    // instead of running with root's rights.
    ScopedReadOnlyFolder (const juce::File& folderToLock, const juce::File& tree)
        : folder (folderToLock)
    {
        if (::geteuid() == 0)
        {
            auto all = tree.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
            all.add (tree);
            for (const auto& file : all)
                if (::lchown (file.getFullPathName().toRawUTF8(), unprivileged, unprivileged) != 0)
                    return;
            ::setfsuid (unprivileged);
            // setfsuid returns the previous value. Calling it with -1 changes nothing and reports
            // the current one, so asUser is true only when the switch really took effect.
            asUser = (int)::setfsuid ((uid_t)-1) == (int)unprivileged;
        }
        // applied needs the chmod to succeed and, for root, the user switch as well, because root
        // would pass the permission check on a 0555 folder anyway.
        applied = ::chmod (folder.getFullPathName().toRawUTF8(), 0555) == 0 && (::geteuid() != 0 || asUser);
    }
    // The file-system user goes back to root first so that the chmod to 0755 runs with root's
    // rights. Ownership of the tree is not changed back.
    ~ScopedReadOnlyFolder()
    {
        if (asUser)
            ::setfsuid (0);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    // The user and group id the thread acts as inside the scope when the test runs as root.
    static constexpr uid_t unprivileged = 65534;
    juce::File folder;
    bool asUser = false;
    bool applied = false;
};

// Points HOME at a temporary home that holds a Documents folder. Replaces the editor's dialog
// launcher with one that opens nothing and records each request with its callback; tests answer a
// dialog by calling the stored callback with a file. TearDown restores both.
class PresetActionTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        home = tempFolder.getChildFile ("home");
        home.getChildFile ("Documents").createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        previousLauncher = VantorelAudioProcessorEditor::fileDialogLauncher();
        // Each request and its callback are kept in order. This lets a test answer late, answer an
        // older dialog after a newer one opened, or never answer at all.
        VantorelAudioProcessorEditor::fileDialogLauncher() =
            [this] (juce::FileChooser&, const VantorelAudioProcessorEditor::FileDialogRequest& request,
                    std::function<void (const juce::File&)> onChosen)
        {
            dialogs.push_back (request);
            answers.push_back (std::move (onChosen));
        };
    }

    void TearDown() override
    {
        VantorelAudioProcessorEditor::fileDialogLauncher() = previousLauncher;
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        EditorTest::TearDown();
    }

    // The folder in the test's temporary tree where the tests write and inspect user presets.
    juce::File userFolder() const { return tempFolder.getChildFile ("Korrimath/Vantorel/Presets"); }

    void becomeReady()
    {
        // The page's ready event pushes the full state. The scripts and trace lines it produced
        // are dropped so that later checks see only what follows.
        fake->emit ("uiReady", object ({}));
        fake->scripts.clear();
        skipLines();
    }

    void action (const juce::String& name, const juce::var& payload = {})
    {
        // The payload defaults to a void var, which is how an action without a payload arrives.
        fake->emit ("uiPresetAction", object ({{"action", name}, {"payload", payload}}));
    }

    // A preset file of ours holding the current values.
    juce::File writeUserPreset (const juce::String& fileName, const std::string& name,
                                const std::string& version = "1.0.0", const std::string& plugin = "Vantorel")
    {
        // The record is built from the current values with author "tester" and tier "user". Its
        // version and plug-in field can be overridden to write old or foreign presets. A failed
        // write marks the test failed but still returns the file.
        auto record = processor->getPresetSchema().makePresetRecord (processor->getCurrentParameterValues(), name,
                                                                     "tester", "user");
        record.pluginVersion = version;
        record.plugin = plugin;
        userFolder().createDirectory();
        const auto file = userFolder().getChildFile (fileName);
        EXPECT_TRUE (writePresetFile (file, presetToJson (record)));
        return file;
    }

    // A preset of ours holding the current values and the notes.
    juce::File writePresetWithNotes (const juce::File& file, const std::string& name, const juce::String& notes)
    {
        // makePresetRecord takes no notes, so they are set afterwards. The parent folder is
        // created so that this also works for files outside the user folder.
        auto record =
            processor->getPresetSchema().makePresetRecord (processor->getCurrentParameterValues(), name, "me", "");
        record.notes = notes.toStdString();
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writePresetFile (file, presetToJson (record)));
        return file;
    }

    int statesPushed() const
    {
        // Counts only scripts that begin exactly with the guarded setPresetState call; each pushed
        // state produces one.
        int count = 0;
        for (const auto& script : fake->scripts)
            count +=
                script.startsWith ("if (typeof window.setPresetState === 'function') window.setPresetState(") ? 1 : 0;
        return count;
    }

    // The last preset state sent to the page: the JSON text in the script's
    // single-quoted string, its escapes undone.
    juce::var lastState() const
    {
        for (int i = fake->scripts.size(); --i >= 0;)
        {
            if (! fake->scripts[i].contains ("window.setPresetState("))
                continue;
            const auto quoted = fake->scripts[i]
                                    .fromFirstOccurrenceOf ("window.setPresetState(JSON.parse('", false, false)
                                    .upToLastOccurrenceOf ("'));", false, false);
            juce::String json;
            for (auto at = quoted.getCharPointer(); ! at.isEmpty(); ++at)
                json += *(*at == '\\' ? ++at : at);
            return juce::JSON::parse (json);
        }
        // A void var is returned when no state script is present.
        return {};
    }

    // What the page was last told about a failed action, or nothing.
    std::optional<juce::String> lastMessage() const
    {
        // The argument text is wrapped in brackets and parsed as a JSON array, so a quoted string
        // comes back as its plain text with escapes undone. For example,
        // window.setPresetMessage("Not saved: x"); gives Not saved: x. Returns nullopt when no
        // message script is among the current scripts.
        const juce::String call = "window.setPresetMessage(";
        for (int i = fake->scripts.size(); --i >= 0;)
            if (fake->scripts[i].contains (call))
                return juce::JSON::parse ("[" +
                                          fake->scripts[i]
                                              .fromFirstOccurrenceOf (call, false, false)
                                              .upToLastOccurrenceOf (");", false, false) +
                                          "]")[0]
                    .toString();
        return std::nullopt;
    }

    // A control moved on the page.
    void pageChange (float value = 0.5f)
    {
        // Always moves Cutoff, to the given value. This is enough to mark the loaded preset as
        // modified.
        fake->emit ("uiParamChange", object ({{"path", "/Vantorel/VCF/Cutoff"}, {"value", value}}));
    }

    int indexOfFile (const juce::File& file) const
    {
        // Returns the list index of the entry whose path is the given file, or -1 when no entry
        // matches.
        const auto& list = editor->getPresets();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].path == file)
                return (int)i;
        return -1;
    }

    int presetCount() const { return (int)editor->getPresets().size(); }
    juce::String currentName() const { return processor->getCurrentPresetInfo().name; }

    juce::File home;
    juce::String previousHome;
    VantorelAudioProcessorEditor::FileDialogLauncher previousLauncher;
    std::vector<VantorelAudioProcessorEditor::FileDialogRequest> dialogs;
    std::vector<std::function<void (const juce::File&)>> answers;
};

juce::var entryOf (const juce::var& state, int index)
{
    // The entry at the given index of the state's list array.
    return state["list"][index];
}
} // namespace

TEST_F (PresetActionTest, ReadySendsTheStateOfTheWholeList)
{
    // Sent directly instead of through becomeReady, so the scripts it produces stay available for
    // inspection.
    fake->emit ("uiReady", object ({}));
    ASSERT_EQ (statesPushed(), 1);
    const auto state = lastState();
    EXPECT_EQ (state["name"].toString(), "Init");
    EXPECT_EQ (state["author"].toString(), "Korrimath");
    EXPECT_EQ (state["tags"].toString(), "init");
    EXPECT_FALSE ((bool)state["modified"]);
    // 77 entries with no user presets, so index 76 is the last one and is a factory entry.
    ASSERT_EQ (state["list"].size(), 77);
    EXPECT_EQ (entryOf (state, 0)["name"].toString(), "Init");
    EXPECT_EQ (entryOf (state, 76)["index"], juce::var (76));
    EXPECT_EQ (entryOf (state, 76)["tier"].toString(), "factory");

    // Members in the order the page reads them; the build info comes last.
    const auto& script = fake->scripts[fake->scripts.size() - 2];
    // The state script is the second to last because the build info follows it. The order of JSON
    // members is checked through their text positions in the script.
    EXPECT_LT (script.indexOf ("\"name\""), script.indexOf ("\"author\""));
    EXPECT_LT (script.indexOf ("\"modified\""), script.indexOf ("\"list\""));
    EXPECT_TRUE (fake->scripts[fake->scripts.size() - 1].contains ("window.setBuildInfo("));

    const auto lines = traceLines();
    EXPECT_TRUE (lines.contains ("[PRESETS] state pushed: current=Init (77 total)"));
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("77 presets listed, build info v1.0.0")) << lines[lines.size() - 1];
}

TEST_F (PresetActionTest, OnlyExactActionNamesAct)
{
    // The single user preset lists after the factory entries, so the index 77 in the payloads
    // below names it.
    writeUserPreset ("Mine.krmpreset", "Mine");
    becomeReady();
    editor->loadPresetAt (3);
    fake->scripts.clear();
    skipLines();

    // Near misses differ only in case, or are empty or unknown. Each must log just its action
    // line: no script, no dialog, no change of the loaded preset, and the one user file left in
    // place.
    const char* twins[] = {"Refresh", "LOAD", "Prev", "NEXT", "Save", "saveas", "Delete", "IMPORT", "Export", "", "rm"};
    for (const auto* twin : twins)
    {
        action (twin, object ({{"index", 77}, {"name", "x"}}));
        EXPECT_EQ (newLines(), juce::StringArray ("[PRESETS] action=" + juce::String (twin)));
    }
    EXPECT_TRUE (fake->scripts.isEmpty());
    EXPECT_TRUE (dialogs.empty());
    EXPECT_EQ (editor->getCurrentPresetIndex(), 3);
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles), 1);

    // Every exact name does its work.
    struct Case
    {
        const char* action;
        juce::var payload;
        const char* lastLine;
    };
    // The cases run in order and depend on one another. The plain save follows the saveAs and
    // writes "Copy" again. The delete names index 78, which exists only once "Copy" has joined the
    // 77 factory entries and "Mine".
    const Case cases[] = {
        {"refresh", {}, "[PRESETS] state pushed: current="},
        {"load", object ({{"index", 5}}), "[PRESETS] loaded "},
        {"prev", {}, "[PRESETS] loaded "},
        {"next", {}, "[PRESETS] loaded "},
        {"saveAs", object ({{"name", "Copy"}}), "[PRESETS] saved \"Copy\""},
        {"save", {}, "[PRESETS] saved \"Copy\""},
        {"delete", object ({{"index", 78}}), "[PRESETS] deleted index 78"},
    };
    for (const auto& c : cases)
    {
        action (c.action, c.payload);
        const auto lines = newLines();
        ASSERT_FALSE (lines.isEmpty()) << c.action;
        EXPECT_EQ (lines[0], "[PRESETS] action=" + juce::String (c.action));
        EXPECT_TRUE (lines[lines.size() - 1].startsWith (c.lastLine)) << lines[lines.size() - 1];
    }

    // Import and export only open their dialogs here; both requests are recorded.
    action ("import");
    action ("export", object ({{"index", 4}}));
    ASSERT_EQ (dialogs.size(), 2u);
}

TEST_F (PresetActionTest, PrevAndNextStopAtTheEnds)
{
    // Before the page is ready the list is empty: nothing to step through.
    skipLines();
    // With an empty list, each step logs only its action line and loads nothing.
    action ("next");
    action ("prev");
    EXPECT_EQ (newLines(), expectLines ({"[PRESETS] action=next", "[PRESETS] action=prev"}));

    becomeReady();
    // The index of the last entry, where next must stop.
    const int last = presetCount() - 1;
    struct Case
    {
        int from; // -1: no current preset
        const char* action;
        int loaded;
    };
    // Without a current preset, prev loads 0 and next loads 1. At the ends a step stays in range:
    // next from the last entry reloads it, and prev from 0 reloads 0.
    const Case cases[] = {
        {-1, "prev", 0},  {-1, "next", 1},  {0, "prev", 0},       {0, "next", 1},
        {40, "prev", 39}, {40, "next", 41}, {last, "next", last}, {last, "prev", last - 1},
    };
    for (const auto& c : cases)
    {
        if (c.from < 0)
        {
            // Setting an untitled preset and running one tick makes the editor drop its index to
            // -1 before the step.
            processor->setCurrentPresetInfo ({"Untitled", {}, {}, false});
            editor->timerCallback();
            ASSERT_EQ (editor->getCurrentPresetIndex(), -1);
        }
        else
        {
            editor->loadPresetAt (c.from);
        }
        skipLines();

        action (c.action);
        EXPECT_EQ (editor->getCurrentPresetIndex(), c.loaded) << c.from << " " << c.action;
        const auto& entry = editor->getPresets()[(size_t)c.loaded];
        EXPECT_EQ (currentName(), entry.name);
        const auto lines = newLines();
        // Each factory entry applies all 94 parameters, with none defaulted and none ignored.
        EXPECT_EQ (lines[lines.size() - 1], "[PRESETS] loaded \"" + entry.name + "\" (index " +
                                                juce::String (c.loaded) + ", applied=94 defaulted=0 ignored=0)");
    }
}

TEST_F (PresetActionTest, LoadAppliesTheEntryAndSendsEverything)
{
    becomeReady();
    action ("load", object ({{"index", 12}}));
    const auto& entry = editor->getPresets()[12];
    EXPECT_EQ (editor->getCurrentPresetIndex(), 12);
    EXPECT_EQ (currentName(), entry.name);
    EXPECT_EQ (processor->getCurrentPresetInfo().author, entry.author);

    // Every parameter, then the state naming the entry, not modified.
    const int numParams = (int)editor->getParamsByPath().size();
    // A load sends one setParam script per parameter, with BPM last, and then a single state
    // script: numParams + 1 scripts in all.
    ASSERT_EQ (fake->scripts.size(), numParams + 1);
    EXPECT_TRUE (fake->scripts[numParams - 1].startsWith ("window.setParam(\"/Vantorel/Master/BPM\""));
    EXPECT_EQ (lastState()["name"].toString(), entry.name);
    EXPECT_FALSE ((bool)lastState()["modified"]);

    // Nothing is sent twice: the timer has seen the revision already.
    fake->scripts.clear();
    // The tick compares revisions. Since the load already sent everything, nothing goes out again.
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());

    // Indices that name no entry change nothing.
    skipLines();
    // A void payload, a payload with no index, -1, 77 (one past the last factory entry) and a
    // string index. Each logs only its action line, so the total is five.
    for (const auto& payload :
         {juce::var(), object ({}), object ({{"index", -1}}), object ({{"index", 77}}), object ({{"index", "-3"}})})
        action ("load", payload);
    EXPECT_EQ (newLines().size(), 5);
    EXPECT_EQ (editor->getCurrentPresetIndex(), 12);
    EXPECT_TRUE (fake->scripts.isEmpty());
}

TEST_F (PresetActionTest, FailedLoadsChangeNothingAndTellThePage)
{
    const auto gone = writeUserPreset ("Gone.krmpreset", "Gone");
    const auto swapped = writeUserPreset ("Swapped.krmpreset", "Swapped");
    becomeReady();
    editor->loadPresetAt (5);
    const auto before = processor->getCurrentParameterValues();
    fake->scripts.clear();
    skipLines();

    // The file is removed after the scan, so the list still shows "Gone".
    ASSERT_TRUE (gone.deleteFile());
    // Replaced by another plug-in's preset after the scan listed it.
    auto foreign = processor->getPresetSchema().makePresetRecord ({}, "Swapped", "", "");
    foreign.plugin = "Other";
    ASSERT_TRUE (writePresetFile (swapped, presetToJson (foreign)));

    // Entries 77 and 78 are "Gone" and "Swapped". The missing file fails with "expected {", and
    // the foreign one fails the plug-in check. Each failure still pushes a state naming the preset
    // loaded before, and the values stay unchanged.
    action ("load", object ({{"index", 77}}));
    action ("load", object ({{"index", 78}}));
    EXPECT_EQ (newLines(),
               expectLines ({"[PRESETS] action=load", "[PRESETS] FAILED to load \"Gone\": expected {",
                             "[PRESETS] state pushed: current=" + editor->getPresets()[5].name + " (79 total)",
                             "[PRESETS] action=load", "[PRESETS] FAILED to load \"Swapped\": not a Vantorel preset",
                             "[PRESETS] state pushed: current=" + editor->getPresets()[5].name + " (79 total)"}));
    EXPECT_EQ (statesPushed(), 2);
    EXPECT_EQ (processor->getCurrentParameterValues(), before);
    EXPECT_EQ (editor->getCurrentPresetIndex(), 5);
}

TEST_F (PresetActionTest, TextThatIsNotUtf8IsListedAndLoadedWithReplacementCharacters)
{
    // Every byte that starts no valid character reads as U+FFFD.
    const std::string replaced = "\xef\xbf\xbd";
    // Each case gives the raw bytes and how they must be shown. Every rejected byte becomes its
    // own replacement, so a four-byte sequence above the allowed range shows as four.
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"lone Latin-1 byte", "Caf\xe9", "Caf" + replaced},
        {"sequence cut at the end", "Caf\xc3", "Caf" + replaced},
        {"overlong form", "a\xc0\xaf", "a" + replaced + replaced},
        {"surrogate half", "\xed\xa0\x80z", replaced + replaced + replaced + "z"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", replaced + replaced + replaced + replaced},
        {"valid text", "J\xc3\xb6rg \xe2\x80\x94", "J\xc3\xb6rg \xe2\x80\x94"},
    };
    userFolder().createDirectory();
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& b = cases[i].bytes;
        // The same bytes go into name, author, tags, notes and one value key. The key matches no
        // parameter and is ignored, while Cutoff applies: applied=1, defaulted=93, ignored=1, with
        // 1 + 93 covering all 94 parameters.
        const auto text = "{\"plugin\": \"Vantorel\", \"pluginVersion\": \"1.0.0\", \"name\": \"" + b +
                          "\", \"author\": \"" + b + "\", \"tags\": \"" + b + "\", \"notes\": \"" + b +
                          "\", \"values\": {\"/Vantorel/VCF/Cutoff\": 0.5, \"" + b + "\": 0.25}}";
        // Files u0 to u5 must be listed after the 77 factory entries in case order, as the index
        // 77 + i below expects.
        ASSERT_TRUE (userFolder()
                         .getChildFile ("u" + juce::String (i) + ".krmpreset")
                         .replaceWithData (text.data(), text.size()));
    }
    becomeReady();
    ASSERT_EQ (presetCount(), 77 + (int)std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        const int index = 77 + (int)i;
        const auto shown = fromUtf8 (c.shown);
        const auto& entry = editor->getPresets()[(size_t)index];
        EXPECT_EQ (entry.name, shown);
        EXPECT_EQ (entry.author, shown);
        EXPECT_EQ (entry.tags, shown);

        // Loading reads the file again, so the replaced text must match in the log line and in the
        // pushed state as well as in the list.
        action ("load", object ({{"index", index}}));
        EXPECT_EQ (editor->getCurrentPresetIndex(), index);
        const auto lines = newLines();
        EXPECT_EQ (lines[lines.size() - 1], "[PRESETS] loaded \"" + shown + "\" (index " + juce::String (index) +
                                                ", applied=1 defaulted=93 ignored=1)");
        const auto state = lastState();
        EXPECT_EQ (state["name"].toString(), shown);
        EXPECT_EQ (state["author"].toString(), shown);
        EXPECT_EQ (entryOf (state, index)["tags"].toString(), shown);
    }
}

TEST_F (PresetActionTest, MessagesQuotingAFileKeepToValidText)
{
    // The version text reaches the migration line, a value key the parse
    // failure of a load and of an import.
    userFolder().createDirectory();
    const auto old = userFolder().getChildFile ("Old.krmpreset");
    // The version text holds a Latin-1 byte and an escaped newline followed by text shaped like a
    // trace line. The expected line keeps the backslash and n as two characters, so that text
    // stays on the same trace line.
    const std::string oldText = "{\"plugin\": \"Vantorel\", \"pluginVersion\": \"0.9.\xe9\\n[PRESETS] forged\", "
                                "\"name\": \"Old\", \"values\": {\"/Vantorel/VCF/Env_Depth\": 0.3}}";
    ASSERT_TRUE (old.replaceWithData (oldText.data(), oldText.size()));
    const auto listed = writeUserPreset ("Later.krmpreset", "Later");
    becomeReady();

    // The value x is not a number. The failure quotes the key, whose invalid byte becomes a
    // replacement and whose newline stays escaped.
    const std::string badKey = "{\"plugin\": \"Vantorel\", \"values\": {\"k\xe9\\n\": x}}";
    const auto outside = tempFolder.getChildFile ("bad key.krmpreset");
    ASSERT_TRUE (outside.replaceWithData (badKey.data(), badKey.size()));
    // Both files are replaced after the scan, so the load of 77 ("Later") reads the broken text.
    ASSERT_TRUE (listed.replaceWithData (badKey.data(), badKey.size()));

    action ("load", object ({{"index", 77}}));
    action ("load", object ({{"index", 78}}));
    action ("import");
    // The import dialog is answered with the broken file that lies outside the user folder.
    answers.back() (outside);

    juce::StringArray lines;
    // Only lines starting with [PRESETS] are compared; other trace lines are skipped.
    for (const auto& line : newLines())
        if (line.startsWith ("[PRESETS]"))
            lines.add (line);
    const auto replaced = fromUtf8 ("\xef\xbf\xbd");
    EXPECT_EQ (lines,
               expectLines (
                   {"[PRESETS] action=load", "[PRESETS] FAILED to load \"Later\": bad number for k" + replaced + "\\n",
                    "[PRESETS] state pushed: current=Init (79 total)", "[PRESETS] action=load",
                    "[PRESETS] \"Old\" was saved by v0.9." + replaced +
                        "\\n[PRESETS] forged (pre-1.0.0 Env Depth law): Env_Depth x 0.454404",
                    "[PRESETS] state pushed: current=Old (79 total)",
                    "[PRESETS] loaded \"Old\" (index 78, applied=1 defaulted=93 ignored=0)", "[PRESETS] action=import",
                    "[PRESETS] import REJECTED (not a valid Vantorel preset): " + outside.getFullPathName() +
                        " (bad number for k" + replaced + "\\n)"}));
}

TEST_F (PresetActionTest, OldPresetsAreMigratedOnLoad)
{
    struct Case
    {
        std::string version;
        juce::StringArray migrationLines;
        int defaulted;
        double envDepth; // the parameter's value afterwards, from a stored 0.3
    };
    // The oldest version gets both migrations and has 6 envelope times reset. The middle version
    // gets only the Env Depth scale, and the newest gets none.
    const Case cases[] = {
        {"0.9.20",
         expectLines ({"[PRESETS] \"Old\" was saved by v0.9.20 (pre-0.9.27 envelope scale): 6 envelope times reset to "
                       "defaults",
                       "[PRESETS] \"Old\" was saved by v0.9.20 (pre-1.0.0 Env Depth law): Env_Depth x 0.454404"}),
         6, 0.3 * 0.454404},
        {"0.9.27",
         expectLines ({"[PRESETS] \"Old\" was saved by v0.9.27 (pre-1.0.0 Env Depth law): Env_Depth x 0.454404"}), 0,
         0.3 * 0.454404},
        {"1.0.0", {}, 0, 0.3},
    };
    becomeReady();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        auto values = processor->getCurrentParameterValues();
        // Env_Depth is set to 0.3 and Attack to 9.0, so each migration shows: the depth comes back
        // scaled, and Attack returns to 0.83 when envelope times are reset.
        values["/Vantorel/VCF/Env_Depth"] = 0.3;
        values["/Vantorel/Env1/Attack"] = 9.0;
        auto record = processor->getPresetSchema().makePresetRecord (values, "Old", "", "");
        record.pluginVersion = c.version;
        ASSERT_TRUE (writePresetFile (userFolder().getChildFile ("Old.krmpreset"), presetToJson (record)));
        // The rescan lists the rewritten file at 77 in every round.
        action ("refresh");
        skipLines();

        action ("load", object ({{"index", 77}}));
        juce::StringArray lines;
        for (const auto& line : newLines())
            if (line.startsWith ("[PRESETS] \"") || line.startsWith ("[PRESETS] loaded"))
                lines.add (line);
        auto expected = c.migrationLines;
        // applied is 94 minus defaulted. For the oldest version that is 88 applied and 6
        // defaulted.
        expected.add ("[PRESETS] loaded \"Old\" (index 77, applied=" + juce::String (94 - c.defaulted) +
                      " defaulted=" + juce::String (c.defaulted) + " ignored=0)");
        EXPECT_EQ (lines, expected);
        const auto now = processor->getCurrentParameterValues();
        EXPECT_NEAR (now.at ("/Vantorel/VCF/Env_Depth"), c.envDepth, 1e-6);
        EXPECT_NEAR (now.at ("/Vantorel/Env1/Attack"), c.defaulted > 0 ? 0.83 : 9.0, 1e-6);
    }
}

TEST_F (PresetActionTest, SavesWriteTheCurrentValuesUnderTheirName)
{
    becomeReady();
    processor->getParameterState().getParameter ("/Vantorel/VCF/Cutoff")->setValueNotifyingHost (0.25f);

    // "save" right after start-up: a user "Init" beside the factory one.
    action ("save");
    // The saved bytes equal presetToJson of the same record with each \n turned into \r\n, so
    // saved files use CRLF line ends.
    const auto init = userFolder().getChildFile ("Init.krmpreset");
    const auto record = processor->getPresetSchema().makePresetRecord (processor->getCurrentParameterValues(), "Init",
                                                                       "Korrimath", "init");
    EXPECT_EQ (readBytes (init), juce::String (presetToJson (record)).replace ("\n", "\r\n"));
    // The user "Init" is added after the 77 factory entries and becomes current at index 77.
    EXPECT_EQ (presetCount(), 78);
    EXPECT_EQ (editor->getCurrentPresetIndex(), 77);
    EXPECT_EQ (lastState()["name"].toString(), "Init");
    EXPECT_EQ (newLines(), expectLines ({"[PRESETS] action=save", "[PRESETS] state pushed: current=Init (78 total)",
                                         "[PRESETS] saved \"Init\" to " + init.getFullPathName()}));

    struct Case
    {
        juce::var payload;
        const char* fileName;
        juce::String identity;
        std::string notes;
    };
    // The cases run in order. A name of spaces is kept as the identity but goes to
    // Untitled.krmpreset. "a/b", "a:b" and "a?b" share the file name a_b, so the later two get "
    // 2" and " 3". The repeated "a:b" finds its own a_b 2 and replaces it instead of taking a new
    // number.
    const Case cases[] = {
        // Without a name: the current preset's name, its own file replaced.
        {object ({{"author", "me"}}), "Init.krmpreset", "Init", ""},
        {object ({{"name", "   "}}), "Untitled.krmpreset", "   ", ""},
        {object ({{"name", "  Pad  "}, {"tags", "soft"}, {"notes", "Line one\nline two"}}), "Pad.krmpreset", "  Pad  ",
         "Line one\nline two"},
        // Two names that map to one file name: the other preset is kept.
        {object ({{"name", "a/b"}}), "a_b.krmpreset", "a/b", ""},
        {object ({{"name", "a:b"}}), "a_b 2.krmpreset", "a:b", ""},
        {object ({{"name", "a?b"}}), "a_b 3.krmpreset", "a?b", ""},
        {object ({{"name", "a:b"}, {"notes", "again"}}), "a_b 2.krmpreset", "a:b", "again"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        action ("saveAs", c.payload);
        const auto file = userFolder().getChildFile (c.fileName);
        PresetData saved;
        ASSERT_TRUE (parsePresetJson (readBytes (file).toStdString(), saved));
        EXPECT_EQ (saved.name, c.identity.toStdString());
        EXPECT_EQ (saved.notes, c.notes);
        EXPECT_EQ (currentName(), c.identity);
        EXPECT_EQ (editor->getPresets()[(size_t)editor->getCurrentPresetIndex()].path, file);
    }
    PresetData first;
    ASSERT_TRUE (parsePresetJson (readBytes (userFolder().getChildFile ("a_b.krmpreset")).toStdString(), first));
    EXPECT_EQ (first.name, "a/b");

    // A plain save keeps the notes of the file it replaces.
    action ("save");
    // The plain save follows the last saveAs, so it writes a_b 2 again and keeps its notes
    // "again".
    PresetData resaved;
    ASSERT_TRUE (parsePresetJson (readBytes (userFolder().getChildFile ("a_b 2.krmpreset")).toStdString(), resaved));
    EXPECT_EQ (resaved.notes, "again");

    // A file that is not a preset of ours is never replaced.
    const auto stranger = userFolder().getChildFile ("Odd.krmpreset");
    // A file under the name that cannot be parsed as a preset is left alone, and the save goes to
    // the next free number.
    ASSERT_TRUE (stranger.replaceWithText ("not a preset"));
    action ("saveAs", object ({{"name", "Odd"}}));
    EXPECT_EQ (readBytes (stranger), "not a preset");
    EXPECT_TRUE (userFolder().getChildFile ("Odd 2.krmpreset").existsAsFile());

    // A name longer than an identity holds is cut before anything else sees
    // it, so saving it again replaces its own file instead of adding another.
    const auto longName = juce::String::repeatedString ("n", 300);
    // 300 characters are cut to 256. Both saves then see the same name, so only one n* file
    // exists.
    action ("saveAs", object ({{"name", longName}}));
    action ("saveAs", object ({{"name", longName}}));
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles, "n*.krmpreset"), 1);
    EXPECT_EQ (currentName(), longName.substring (0, 256));
}

TEST_F (PresetActionTest, AnOversizedSaveFailsAndKeepsThePresetItWouldReplace)
{
    // A user preset whose notes must survive a failed save over it.
    auto record =
        processor->getPresetSchema().makePresetRecord (processor->getCurrentParameterValues(), "Keep", "me", "mine");
    record.notes = "my precious notes";
    userFolder().createDirectory();
    const auto keep = userFolder().getChildFile ("Keep.krmpreset");
    ASSERT_TRUE (writePresetFile (keep, presetToJson (record)));
    const auto original = rawBytes (keep);
    becomeReady();
    editor->loadPresetAt (77);
    skipLines();

    // Notes that alone fill a preset file: the scan would refuse the result.
    const auto notes = juce::String::repeatedString ("x", (int)maxUserPresetFileSize);
    action ("saveAs", object ({{"name", "Keep"}, {"author", "me"}, {"notes", notes}}));
    EXPECT_EQ (newLines(), expectLines ({"[PRESETS] action=saveAs",
                                         "[PRESETS] FAILED to write " + keep.getFullPathName() + " (larger than 1 MiB)",
                                         "[PRESETS] state pushed: current=Keep (78 total)"}));
    // The bytes are unchanged, no temporary file is left behind, and the list still holds 78
    // entries with Keep current.
    EXPECT_EQ (rawBytes (keep), original);
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    EXPECT_EQ (presetCount(), 78);
    EXPECT_EQ (editor->getCurrentPresetIndex(), 77);

    // The preset is still its own: a plain save replaces it and keeps its notes.
    action ("save");
    // The plain save writes Keep again with the notes read from its file, not from the failed
    // saveAs.
    PresetData saved;
    ASSERT_TRUE (parsePresetJson (rawBytes (keep), saved));
    EXPECT_EQ (saved.notes, "my precious notes");
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST_F (PresetActionTest, DeleteRemovesUserFilesAndKeepsTheIndexRight)
{
    writeUserPreset ("A.krmpreset", "A");
    writeUserPreset ("B.krmpreset", "B");
    writeUserPreset ("C.krmpreset", "C");
    becomeReady();

    // Factory entries and indices outside the list: only the action line.
    for (const int index : {0, 76, -1, 80})
        action ("delete", object ({{"index", index}}));
    // Factory indices 0 and 76, -1, and 80 (one past the 80 entries) each log only their action
    // line.
    EXPECT_EQ (newLines().size(), 4);
    EXPECT_EQ (presetCount(), 80);

    // An entry before the current one: the index follows its entry.
    editor->loadPresetAt (78);
    // "B" is loaded at 78 and "A" at 77 is deleted. The current index moves down to 77 along with
    // "B", so next then loads "C".
    action ("delete", object ({{"index", 77}}));
    EXPECT_FALSE (userFolder().getChildFile ("A.krmpreset").exists());
    EXPECT_EQ (editor->getCurrentPresetIndex(), 77);
    EXPECT_EQ (editor->getPresets()[77].name, "B");
    action ("next");
    EXPECT_EQ (currentName(), "C");

    // The current entry: "Untitled", no index, and the state once more on
    // the next tick.
    fake->scripts.clear();
    // "C" is now current at 78, so this delete removes the current entry.
    skipLines();
    action ("delete", object ({{"index", 78}}));
    EXPECT_EQ (currentName(), "Untitled");
    EXPECT_EQ (editor->getCurrentPresetIndex(), -1);
    EXPECT_EQ (presetCount(), 78);
    EXPECT_EQ (newLines(),
               expectLines ({"[PRESETS] action=delete", "[PRESETS] state pushed: current=Untitled (78 total)",
                             "[PRESETS] deleted index 78"}));
    // The tick pushes the state once more, giving 2: one from the delete and one from the tick.
    editor->timerCallback();
    EXPECT_EQ (statesPushed(), 2);
    EXPECT_EQ (lastState()["name"].toString(), "Untitled");
}

TEST_F (PresetActionTest, ScriptsCarryAnyNameUnchanged)
{
    // A name mixing quoting, escape, markup, control and non-ASCII characters, for checking the
    // script's escaping.
    const juce::String name = juce::String::fromUTF8 ("q\"b\\s\nn</script>\xe2\x80\xa8"
                                                      "e\xe2\x80\xa9'\t\x01\x07\x1f\xc3\xa9");
    becomeReady();
    action ("saveAs", object ({{"name", name}, {"author", name}, {"tags", "</script>"}}));
    const auto script = fake->scripts[fake->scripts.size() - 1];
    ASSERT_TRUE (script.contains ("setPresetState("));

    // The script as the page would run it, against a stub page.
    const auto runner = tempFolder.getChildFile ("run.js");
    ASSERT_TRUE (runner.replaceWithText ("var window = { setPresetState: function (s) { window.got = s; } };\n" +
                                         script +
                                         "\nvar e = window.got.list[window.got.list.length - 1];\n"
                                         "process.stdout.write(JSON.stringify([window.got.name, window.got.author, "
                                         "e.name, e.author, e.tags, e.tier]));\n"));
    juce::ChildProcess node;
    ASSERT_TRUE (node.start (juce::StringArray{"node", runner.getFullPathName()}));
    const auto output = node.readAllProcessOutput();
    const auto values = juce::JSON::parse (output);
    ASSERT_EQ (values.size(), 6) << output;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (values[i].toString(), name) << i;
    EXPECT_EQ (values[4].toString(), "</script>");
    // The last list entry is the new save, so its tier is user.
    EXPECT_EQ (values[5].toString(), "user");
}

TEST_F (PresetActionTest, FailedWritesAndDeletesKeepEveryFile)
{
    // Presets larger than the file size limit below, which every write of
    // them then meets halfway, as a full disk would.
    const auto notes = juce::String::repeatedString ("n", 300 * 1024);
    // Both presets carry 300 KiB of notes, so any write of them passes the 256 KiB limit set
    // below.
    const auto mine = writePresetWithNotes (userFolder().getChildFile ("Mine.krmpreset"), "Mine", notes);
    const auto outside = writePresetWithNotes (tempFolder.getChildFile ("Mine.krmpreset"), "Other", notes);
    const auto original = rawBytes (mine);
    becomeReady();
    editor->loadPresetAt (77);
    skipLines();

    // An export goes nowhere: the path passes through a file.
    const auto exported = mine.getChildFile ("Out.krmpreset");
    {
        ScopedFileSizeLimit limit (256 * 1024);
        ASSERT_TRUE (limit.applied);
        // The trace log must start well under the limit, so the test's own trace writes inside the
        // scope do not meet it.
        ASSERT_LT (tempFolder.getChildFile ("Korrimath_Vantorel/ui_trace.log").getSize(), 128 * 1024);

        // The save, the export, a SAVE AS over the same preset and an import
        // (under the next free name) fail, say why and lose nothing.
        fake->scripts.clear();
        action ("save");
        action ("export");
        answers.back() (exported);
        action ("saveAs", object ({{"name", "Mine"}, {"author", "me"}, {"notes", notes}}));
        action ("import");
        // Mine already exists, so the import goes to "Mine 2". That write also meets the limit.
        answers.back() (outside);
        EXPECT_EQ (newLines(),
                   expectLines ({"[PRESETS] action=save",
                                 "[PRESETS] FAILED to write " + mine.getFullPathName() + " (File too large)",
                                 "[PRESETS] state pushed: current=Mine (78 total)", "[PRESETS] action=export",
                                 "[PRESETS] FAILED to write " + exported.getFullPathName() + " (Not a directory)",
                                 "[PRESETS] action=saveAs",
                                 "[PRESETS] FAILED to write " + mine.getFullPathName() + " (File too large)",
                                 "[PRESETS] state pushed: current=Mine (78 total)", "[PRESETS] action=import",
                                 "[PRESETS] import FAILED to write " + userFolder().getFullPathName() +
                                     "/Mine 2.krmpreset (File too large)"}));
        // Only the save and the saveAs failures push a state. The export and import failures push
        // none.
        EXPECT_EQ (statesPushed(), 2);
    }
    // After the scope nothing was lost or half written: Mine keeps its bytes, no export exists,
    // and the user folder holds one entry with no leftover temporary or "Mine 2" file.
    EXPECT_EQ (rawBytes (mine), original);
    EXPECT_FALSE (exported.exists());
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (currentName(), "Mine");
    EXPECT_EQ (editor->getCurrentPresetIndex(), 77);

    // A delete that fails (another program put a folder in the file's place
    // since the list was made) says why and keeps what is there.
    const auto moved = tempFolder.getChildFile ("moved.krmpreset");
    // Mine.krmpreset becomes a folder that holds the original file. The delete must refuse it and
    // leave it in place.
    ASSERT_TRUE (mine.moveFileTo (moved));
    ASSERT_TRUE (mine.createDirectory());
    ASSERT_TRUE (moved.moveFileTo (mine.getChildFile ("Mine.krmpreset")));
    action ("delete", object ({{"index", 77}}));
    // After the refusal the list is rescanned, and the folder is no longer listed: 77 entries.
    EXPECT_EQ (newLines(), expectLines ({"[PRESETS] action=delete", "[PRESETS] state pushed: current=Mine (77 total)",
                                         "[PRESETS] FAILED to delete " + mine.getFullPathName() +
                                             " (it no longer holds a preset)"}));
    EXPECT_EQ (rawBytes (mine.getChildFile ("Mine.krmpreset")), original);
    EXPECT_EQ (currentName(), "Mine");
}

TEST_F (PresetActionTest, ImportChecksAndStoresTheChosenFile)
{
    becomeReady();
    const auto outside = tempFolder.getChildFile ("elsewhere");
    outside.createDirectory();
    // Writes text into the outside folder, replacing any earlier file of that name.
    const auto write = [&] (const juce::String& fileName, const juce::String& text)
    {
        const auto file = outside.getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        return file;
    };
    const juce::String valid = "{\"plugin\": \"Vantorel\", \"name\": \"Brought\", \"values\": {}}\n";
    const auto fifo = outside.getChildFile ("pipe.krmpreset");
    // A named pipe, which the import must reject as not a regular file.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Valid text followed by 1 MiB of spaces, which passes the size limit.
    const auto big = write ("big.krmpreset", valid + juce::String::repeatedString (" ", 1 << 20));
    const auto inFolder = writeUserPreset ("Here.krmpreset", "Here");
    // The rescan lists "Here", whose import below must report it without copying.
    action ("refresh");
    const std::string latin1Name = "caf\xe9-latin1.krmpreset";
    const auto latin1Path = outside.getFullPathName().toStdString() + "/" + latin1Name;
    // Written through open() with the raw bytes, because juce paths are UTF-8. The juce string
    // made from those bytes names a different path, one where no file exists.
    const int latin1File = ::open (latin1Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE (latin1File, 0);
    ASSERT_EQ (::write (latin1File, valid.toRawUTF8(), valid.getNumBytesAsUTF8()), (ssize_t)valid.getNumBytesAsUTF8());
    ::close (latin1File);
    const auto latin1 =
        outside.getChildFile (juce::String::createStringFromData (latin1Name.data(), (int)latin1Name.size()));

    struct Case
    {
        juce::File chosen;
        juce::String lastLine; // empty: nothing at all
        const char* storedAs;  // in the user folder, or null
    };
    // An empty choice (a cancel) does nothing. A folder, a missing file, a name that is not UTF-8,
    // a foreign preset, a non-object, a pipe and an oversized file are rejected. Valid files are
    // stored under their stem with the .krmpreset extension, so other.json becomes
    // other.krmpreset. A file already in the user folder is reported as imported and not copied.
    const Case cases[] = {
        {{}, {}, nullptr},
        {outside,
         "[PRESETS] import REJECTED (not a valid Vantorel preset): " + outside.getFullPathName() + " (a folder)",
         nullptr},
        {outside.getChildFile ("missing.krmpreset"),
         "[PRESETS] import REJECTED (not a valid Vantorel preset): " + outside.getFullPathName() +
             "/missing.krmpreset (no such file)",
         nullptr},
        // The dialog gives a name that is not UTF-8 as the framework reads it,
        // and no file has that name.
        {latin1,
         "[PRESETS] import REJECTED (not a valid Vantorel preset): " + latin1.getFullPathName() +
             " (its file name is not UTF-8)",
         nullptr},
        {write ("Brought.krmpreset", valid),
         "[PRESETS] imported " + outside.getFullPathName() + "/Brought.krmpreset as " + userFolder().getFullPathName() +
             "/Brought.krmpreset",
         "Brought.krmpreset"},
        {write ("other.json", valid),
         "[PRESETS] imported " + outside.getFullPathName() + "/other.json as " + userFolder().getFullPathName() +
             "/other.krmpreset",
         "other.krmpreset"},
        {write ("foreign.krmpreset", "{\"plugin\": \"Else\"}"),
         "[PRESETS] import REJECTED (not a valid Vantorel preset): " + outside.getFullPathName() +
             "/foreign.krmpreset (not a Vantorel preset)",
         nullptr},
        {write ("broken.krmpreset", "[1, 2]"),
         "[PRESETS] import REJECTED (not a valid Vantorel preset): " + outside.getFullPathName() +
             "/broken.krmpreset (expected {)",
         nullptr},
        {fifo,
         "[PRESETS] import REJECTED (not a valid Vantorel preset): " + fifo.getFullPathName() + " (not a regular file)",
         nullptr},
        {big,
         "[PRESETS] import REJECTED (not a valid Vantorel preset): " + big.getFullPathName() + " (larger than 1 MiB)",
         nullptr},
        {inFolder, "[PRESETS] imported " + inFolder.getFullPathName(), nullptr},
    };

    const auto valuesBefore = processor->getCurrentParameterValues();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        skipLines();
        fake->scripts.clear();
        action ("import");
        ASSERT_FALSE (answers.empty());
        // The dialog counts as open until its callback is answered.
        EXPECT_TRUE (editor->isFileDialogOpen());
        answers.back() (c.chosen);
        EXPECT_FALSE (editor->isFileDialogOpen());

        auto lines = newLines();
        // With the action line removed, the cancel case compares an empty string.
        lines.removeString ("[PRESETS] action=import");
        EXPECT_EQ (lines.isEmpty() ? juce::String() : lines[lines.size() - 1], c.lastLine);
        // Only a successful import pushes a state.
        EXPECT_EQ (statesPushed(), c.lastLine.startsWith ("[PRESETS] imported") ? 1 : 0);
        // The page message is "Not imported: " followed by the reason in the last parentheses. For
        // example, "(a folder)" gives "Not imported: a folder".
        if (c.lastLine.contains ("REJECTED"))
            EXPECT_EQ (lastMessage().value_or ("(none)"),
                       "Not imported: " + c.lastLine.fromLastOccurrenceOf (" (", false, false).dropLastCharacters (1));
        if (c.storedAs != nullptr)
        {
            EXPECT_EQ (readBytes (userFolder().getChildFile (c.storedAs)), valid);
            const auto& list = editor->getPresets();
            EXPECT_TRUE (std::any_of (list.begin(), list.end(),
                                      [&] (const PresetEntry& entry)
                                      { return entry.path == userFolder().getChildFile (c.storedAs); }));
        }
    }

    // Importing never changes the current preset.
    EXPECT_EQ (processor->getCurrentParameterValues(), valuesBefore);
    // Three files: Here, Brought and other.
    EXPECT_EQ (currentName(), "Init");
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles), 3);

    // A file name the user folder already holds: the import goes in under
    // the next free number and the user's preset keeps every byte.
    const auto mine = rawBytes (inFolder);
    // This file has no values member, yet it is accepted.
    const auto newer = write ("Here.krmpreset", "{\"plugin\": \"Vantorel\", \"name\": \"Here v2\"}");
    // Two imports of one file go to "Here 2" and then "Here 3"; neither replaces an existing file.
    for (const char* storedAs : {"Here 2.krmpreset", "Here 3.krmpreset"})
    {
        skipLines();
        action ("import");
        answers.back() (newer);
        const auto stored = userFolder().getChildFile (storedAs);
        EXPECT_EQ (newLines(),
                   expectLines ({"[PRESETS] action=import",
                                 "[PRESETS] state pushed: current=Init (" + juce::String (presetCount()) + " total)",
                                 "[PRESETS] imported " + newer.getFullPathName() + " as " + stored.getFullPathName()}));
        EXPECT_EQ (rawBytes (stored), rawBytes (newer));
    }
    EXPECT_EQ (rawBytes (inFolder), mine);
    // 77 factory entries plus Here, Brought, other, Here 2 and Here 3 make 82.
    EXPECT_EQ (presetCount(), 77 + 5);
}

TEST_F (PresetActionTest, ExportWritesTheCurrentPresetWhereTheUserChooses)
{
    becomeReady();
    processor->getParameterState().getParameter ("/Vantorel/VCF/Cutoff")->setValueNotifyingHost (0.4f);

    // The dialogs as the user sees them.
    action ("import");
    action ("export");
    ASSERT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (dialogs[0].title, "Import Vantorel preset...");
    // Import proposes no file. Export proposes the current preset's name in Documents under HOME.
    EXPECT_EQ (dialogs[0].initialFile, juce::File());
    EXPECT_EQ (dialogs[0].pattern, "*.krmpreset");
    EXPECT_EQ (dialogs[0].flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ (dialogs[1].title, "Export current Vantorel preset...");
    EXPECT_EQ (dialogs[1].initialFile, home.getChildFile ("Documents/Init.krmpreset"));
    EXPECT_EQ (dialogs[1].pattern, "*.krmpreset");
    EXPECT_EQ (dialogs[1].flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                     juce::FileBrowserComponent::warnAboutOverwriting);

    // The export replaced the import dialog: the import's late answer is ignored.
    skipLines();
    // The late answer to the replaced import logs nothing, and the export dialog stays open.
    answers[0](tempFolder.getChildFile ("ignored.krmpreset"));
    EXPECT_TRUE (newLines().isEmpty());
    EXPECT_TRUE (editor->isFileDialogOpen());

    const auto target = dialogs[1].initialFile;
    // The chosen target already holds other text, which the export replaces.
    ASSERT_TRUE (target.replaceWithText ("older file"));
    fake->scripts.clear();
    answers[1](target);
    EXPECT_FALSE (editor->isFileDialogOpen());
    EXPECT_EQ (newLines(), juce::StringArray ("[PRESETS] exported to " + target.getFullPathName()));
    PresetData written;
    ASSERT_TRUE (parsePresetJson (readBytes (target).toStdString(), written));
    EXPECT_EQ (written.name, "Init");
    EXPECT_EQ (written.author, "Korrimath");
    EXPECT_EQ (written.tags, "init");
    EXPECT_EQ (written.notes, "");
    EXPECT_NEAR (written.values.at ("/Vantorel/VCF/Cutoff"), 0.4, 1e-6);
    // An export pushes no state and adds nothing to the list.
    EXPECT_TRUE (fake->scripts.isEmpty());
    EXPECT_EQ (presetCount(), 77);

    // Cancelled, or a place that cannot be written.
    action ("export");
    // An empty file is a cancel and logs only the action line.
    answers.back() (juce::File());
    action ("export");
    const auto nowhere = tempFolder.getChildFile ("no/such/folder/x.krmpreset");
    answers.back() (nowhere);
    EXPECT_EQ (newLines(), expectLines ({"[PRESETS] action=export", "[PRESETS] action=export",
                                         "[PRESETS] FAILED to write " + nowhere.getFullPathName() +
                                             " (No such file or directory)"}));

    // Without a documents folder the home folder is proposed.
    home.getChildFile ("Documents").deleteRecursively();
    // A '/' in the name becomes '_', and the proposal falls back to the home folder.
    EXPECT_EQ (VantorelAudioProcessorEditor::makeExportRequest ("a/b").initialFile,
               home.getChildFile ("a_b.krmpreset"));
}

TEST_F (PresetActionTest, SaveWritesOnlyTheFileThePresetCameFrom)
{
    // The user's own "Here", and a friend's preset of the same name imported
    // beside it (as "Here 2.krmpreset").
    const auto presetFile = [&] (const juce::File& file, const char* author, float cutoff, const char* notes)
    {
        // Cutoff is set before each record, so the two files store different values.
        processor->getParameterState().getParameter ("/Vantorel/VCF/Cutoff")->setValueNotifyingHost (cutoff);
        auto record =
            processor->getPresetSchema().makePresetRecord (processor->getCurrentParameterValues(), "Here", author, "");
        record.notes = notes;
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writePresetFile (file, presetToJson (record)));
        return file;
    };
    const auto mine = presetFile (userFolder().getChildFile ("Here.krmpreset"), "Me", 0.25f, "my original");
    const auto friends =
        presetFile (tempFolder.getChildFile ("shared/Here.krmpreset"), "Friend", 0.75f, "from a friend");
    const auto original = rawBytes (mine);
    becomeReady();
    action ("import");
    answers.back() (friends);
    // "Here" already exists in the user folder, so the import is stored as "Here 2".
    const auto imported = userFolder().getChildFile ("Here 2.krmpreset");
    ASSERT_EQ (rawBytes (imported), rawBytes (friends));
    // Returns the list size when no entry has this path.
    const auto indexOf = [&] (const juce::File& file)
    {
        const auto& list = editor->getPresets();
        return (int)(std::find_if (list.begin(), list.end(), [&] (const PresetEntry& e) { return e.path == file; }) -
                     list.begin());
    };
    const auto importedIndex = indexOf (imported), mineIndex = indexOf (mine);
    // 77 factory entries plus the two "Here" entries.
    ASSERT_EQ (presetCount(), 79);

    // Loaded, changed and saved: its own file changes, the user's stays.
    action ("load", object ({{"index", importedIndex}}));
    processor->getParameterState().getParameter ("/Vantorel/VCF/Cutoff")->setValueNotifyingHost (0.5f);
    skipLines();
    action ("save");
    EXPECT_EQ (rawBytes (mine), original);
    EXPECT_EQ (newLines(), expectLines ({"[PRESETS] action=save", "[PRESETS] state pushed: current=Here (79 total)",
                                         "[PRESETS] saved \"Here\" to " + imported.getFullPathName()}));
    // The save writes the imported file and keeps its author and notes, taking only the new
    // values.
    PresetData saved;
    ASSERT_TRUE (parsePresetJson (rawBytes (imported), saved));
    EXPECT_EQ (saved.author, "Friend");
    EXPECT_EQ (saved.notes, "from a friend");
    EXPECT_NEAR (saved.values.at ("/Vantorel/VCF/Cutoff"), 0.5, 1e-6);

    // The list, the page and every later step agree on which "Here" is current:
    // a SAVE AS under the same name, a reloaded page, a reopened editor.
    const auto checkCurrentIsTheImport = [&]
    {
        EXPECT_EQ (editor->getCurrentPresetIndex(), importedIndex);
        EXPECT_EQ (lastState()["index"], juce::var (importedIndex));
        EXPECT_EQ (rawBytes (mine), original);
    };
    // This check runs after the save, after a saveAs with the same name and author, after a fresh
    // ready, and after the editor is rebuilt.
    checkCurrentIsTheImport();
    action ("saveAs", object ({{"name", "Here"}, {"author", "Friend"}}));
    EXPECT_EQ (traceLines()[traceLines().size() - 1], "[PRESETS] saved \"Here\" to " + imported.getFullPathName());
    checkCurrentIsTheImport();
    fake->emit ("uiReady", object ({}));
    checkCurrentIsTheImport();
    editor.reset();
    // A new editor makes a new page backend, so the fixture's page and line position are pointed
    // at it before it is made ready.
    editor = std::make_unique<VantorelAudioProcessorEditor> (*processor);
    fake = FakeWebViewBackend::latest();
    seen = 0;
    becomeReady();
    action ("save");
    checkCurrentIsTheImport();
    EXPECT_EQ (traceLines()[traceLines().size() - 1], "[PRESETS] saved \"Here\" to " + imported.getFullPathName());

    // The user's own preset, loaded, is again the one SAVE writes.
    action ("load", object ({{"index", mineIndex}}));
    // Loading the user's own "Here" makes its file the save target again.
    action ("save");
    EXPECT_EQ (traceLines()[traceLines().size() - 1], "[PRESETS] saved \"Here\" to " + mine.getFullPathName());
    PresetData own;
    ASSERT_TRUE (parsePresetJson (rawBytes (mine), own));
    EXPECT_EQ (own.author, "Me");
    EXPECT_EQ (own.notes, "my original");
    EXPECT_EQ (lastState()["index"], juce::var (mineIndex));

    // A factory preset has no file of its own: SAVE goes by the name.
    action ("load", object ({{"index", 0}}));
    // Saving a factory entry goes to the user file named after it, Init.krmpreset.
    action ("save");
    EXPECT_EQ (traceLines()[traceLines().size() - 1],
               "[PRESETS] saved \"Init\" to " + userFolder().getChildFile ("Init.krmpreset").getFullPathName());
}

TEST_F (PresetActionTest, StoredPresetsAreAlwaysListed)
{
    becomeReady();
    const auto outside = tempFolder.getChildFile ("shared");
    outside.createDirectory();
    const juce::String valid = "{\"plugin\": \"Vantorel\", \"name\": \"Brought\"}\n";
    // 236 characters plus ".krmpreset" (10 bytes) make 246 bytes, under 255.
    const auto longStem = juce::String::repeatedString ("L", 236);

    struct Case
    {
        const char* what;
        juce::String importFileName; // else a SAVE AS under saveAsName
        juce::String saveAsName;
    };
    const Case cases[] = {
        // Names shaped like the store's own temporary files, which the scan hides.
        {"import of a temporary-looking name", ".Keep_temp0a1b2c3d.krmpreset", {}},
        {"SAVE AS a temporary-looking name", {}, ".Keep_temp0a1b2c3e"},
        {"import of a temporary-looking name again", ".Keep_temp0a1b2c3d.krmpreset", {}},
        {"import of an 8-digit temporary-looking name", ".x_temp12345678.krmpreset", {}},
        // Its temporary sibling's name would pass 255 bytes.
        {"import of a 236-character stem", longStem + ".krmpreset", {}},
        {"import of the same again", longStem + ".krmpreset", {}},
        {"import of 120 two-byte characters",
         juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 120) + ".krmpreset",
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        skipLines();
        if (c.importFileName.isNotEmpty())
        {
            // Written in place: a temporary sibling's name would be too long.
            const auto chosen = outside.getChildFile (c.importFileName);
            {
                // A juce output stream opens at the end of an existing file, so the position is
                // reset and the file truncated before writing.
                juce::FileOutputStream out (chosen);
                ASSERT_TRUE (out.openedOk());
                out.setPosition (0);
                out.truncate();
                out.writeText (valid, false, false, nullptr);
            }
            action ("import");
            answers.back() (chosen);
        }
        else
        {
            action ("saveAs", object ({{"name", c.saveAsName}}));
        }

        // The line names the stored file, and the list shows it: every file
        // in the user folder is listed.
        const auto last = newLines().joinIntoString ("\n").fromLastOccurrenceOf ("\n", false, false);
        // The newest line names the stored file after " as " for an import or after " to " for a
        // save.
        const auto stored =
            juce::File (last.fromLastOccurrenceOf (c.importFileName.isNotEmpty() ? " as " : " to ", false, false));
        EXPECT_TRUE (last.startsWith ("[PRESETS] imported ") || last.startsWith ("[PRESETS] saved ")) << last;
        EXPECT_TRUE (stored.existsAsFile()) << last;
        // For example, 120 two-byte characters plus the extension make 250 bytes.
        EXPECT_LE (stored.getFileName().getNumBytesAsUTF8(), 255u);
        // Every file in the user folder, including ones shaped like temporary names, must appear
        // in the list.
        for (const auto& file : userFolder().findChildFiles (juce::File::findFiles, false))
        {
            const auto& list = editor->getPresets();
            EXPECT_TRUE (std::any_of (list.begin(), list.end(), [&] (const PresetEntry& e) { return e.path == file; }))
                << file.getFileName();
        }
    }
    // Seven cases yield seven stored files. The repeated imports each went under a new name.
    EXPECT_EQ (presetCount(), 77 + 7);
}

TEST_F (PresetActionTest, ThePageLearnsWhetherThePresetWasChanged)
{
    writeUserPreset ("Mine.krmpreset", "Mine");
    becomeReady();
    const auto modified = [&] { return (bool)lastState()["modified"]; };

    // A control moved on the page marks the preset; the next state says so
    // whatever sends it (a refresh, an import, a delete of another entry).
    action ("load", object ({{"index", 77}}));
    // Directly after a load the preset is unmarked. A page change marks it, and the refresh
    // carries the mark to the page.
    EXPECT_FALSE (modified());
    pageChange();
    EXPECT_TRUE (processor->getCurrentPresetInfo().modified);
    action ("refresh");
    EXPECT_TRUE (modified());

    // A load, a step and a written file take the mark away.
    struct Case
    {
        const char* action;
        juce::var payload;
    };
    // Load, next, save and saveAs each clear the mark. Before each one a page change sets it again
    // and a refresh confirms the page saw it.
    const Case cases[] = {
        {"load", object ({{"index", 77}})},
        {"next", {}},
        {"save", {}},
        {"saveAs", object ({{"name", "Other"}})},
    };
    for (const auto& c : cases)
    {
        pageChange();
        action ("refresh");
        ASSERT_TRUE (modified()) << c.action;
        action (c.action, c.payload);
        EXPECT_FALSE (modified()) << c.action;
        EXPECT_FALSE (processor->getCurrentPresetInfo().modified) << c.action;
    }
}

TEST_F (PresetActionTest, AFailedActionKeepsTheMarkAndTellsThePageWhy)
{
    // "Mine" with notes larger than the file size limit below, which its
    // save then meets halfway, as a full disk would.
    const auto notes = juce::String::repeatedString ("n", 300 * 1024);
    // The notes pass the 256 KiB limit set in the full-disk cases, so saving Mine meets that
    // limit.
    const auto mine = writePresetWithNotes (userFolder().getChildFile ("Mine.krmpreset"), "Mine", notes);
    const auto original = rawBytes (mine);
    const auto outside = tempFolder.getChildFile ("Brought.krmpreset");
    ASSERT_TRUE (outside.replaceWithText ("{\"plugin\": \"Vantorel\", \"name\": \"Brought\"}"));
    becomeReady();

    enum class Blocked
    {
        readOnlyFolder,
        fullDisk
    };
    struct Case
    {
        const char* what;
        Blocked blocked;
        std::function<void()> run;
        juce::String message;
    };
    // The export target lies inside the user folder, so the read-only case blocks it too.
    const auto exported = userFolder().getChildFile ("Out.krmpreset");
    const Case cases[] = {
        {"SAVE into a read-only folder", Blocked::readOnlyFolder, [&] { action ("save"); },
         "Not saved: Permission denied"},
        {"SAVE AS into a read-only folder", Blocked::readOnlyFolder,
         [&] {
             action ("saveAs", object ({{"name", "New"}, {"author", "me"}}));
         },
         "Not saved: Permission denied"},
        {"IMPORT into a read-only folder", Blocked::readOnlyFolder,
         [&]
         {
             action ("import");
             answers.back() (outside);
         },
         "Not imported: Permission denied"},
        {"EXPORT into a read-only folder", Blocked::readOnlyFolder,
         [&]
         {
             action ("export");
             answers.back() (exported);
         },
         "Not exported: Permission denied"},
        {"delete in a read-only folder", Blocked::readOnlyFolder,
         [&] {
             action ("delete", object ({{"index", 77}}));
         },
         "Not deleted: Permission denied"},
        {"SAVE onto a full disk", Blocked::fullDisk, [&] { action ("save"); }, "Not saved: File too large"},
        {"SAVE AS onto a full disk", Blocked::fullDisk,
         [&] {
             action ("saveAs", object ({{"name", "Mine"}, {"author", "me"}, {"notes", notes}}));
         },
         "Not saved: File too large"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case reloads Mine at 77 and moves a control, so it starts out modified.
        action ("load", object ({{"index", 77}}));
        pageChange();
        fake->scripts.clear();
        {
            // The blocks last only for the inner scope and are released before the checks, so
            // files and logs are read under the usual permissions.
            std::optional<ScopedReadOnlyFolder> readOnly;
            std::optional<ScopedFileSizeLimit> sizeLimit;
            if (c.blocked == Blocked::readOnlyFolder)
                ASSERT_TRUE (readOnly.emplace (userFolder(), tempFolder).applied);
            else
                ASSERT_TRUE (sizeLimit.emplace (256 * 1024).applied);
            c.run();
        }

        // The strip keeps the name and the mark, and says why.
        EXPECT_EQ (lastMessage().value_or ("(none)"), c.message);
        // Some failures push no state. When one is pushed, it keeps the name and the mark.
        if (statesPushed() > 0)
        {
            EXPECT_EQ (lastState()["name"].toString(), "Mine");
            EXPECT_TRUE ((bool)lastState()["modified"]);
        }
        EXPECT_EQ (currentName(), "Mine");
        EXPECT_TRUE (processor->getCurrentPresetInfo().modified);
        EXPECT_TRUE (rawBytes (mine) == original) << "the preset was changed";
        // Still one file: no new preset and no leftover temporary file.
        EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    }
}

TEST_F (PresetActionTest, SaveKeepsAPresetThatTookItsFile)
{
    // Each preset is loaded, its file then taken by another preset from
    // outside the editor, and the loaded one saved.
    struct Case
    {
        // The loaded preset, its file, the preset that takes that file, and the file the save must
        // go to instead.
        std::string loaded;
        const char* fileName;
        std::string intruder;
        const char* savedTo;
    };
    const Case cases[] = {
        {"Mine", "Mine.krmpreset", "Outside", "Mine 2.krmpreset"},
        {"a/b", "a_b.krmpreset", "a:b", "a_b 2.krmpreset"},
        {"Lead", "Lead.krmpreset", "Lead.", "Lead 2.krmpreset"},
    };
    becomeReady();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loaded);
        const auto file = writeUserPreset (c.fileName, c.loaded);
        action ("refresh");
        action ("load", object ({{"index", indexOfFile (file)}}));
        pageChange();

        // The intruder is written over the loaded file without the editor knowing.
        auto intruder = processor->getPresetSchema().makePresetRecord ({}, c.intruder, "someone", "");
        intruder.notes = "not yours";
        ASSERT_TRUE (writePresetFile (file, presetToJson (intruder)));
        const auto theirs = rawBytes (file);

        action ("save");
        EXPECT_TRUE (rawBytes (file) == theirs) << "their preset was replaced";
        PresetData saved;
        ASSERT_TRUE (parsePresetJson (rawBytes (userFolder().getChildFile (c.savedTo)), saved));
        EXPECT_EQ (saved.name, c.loaded);
        // The saved copy gets none of the intruder's notes, and the current preset now points at
        // the new file.
        EXPECT_EQ (saved.notes, "");
        EXPECT_EQ (processor->getCurrentPresetInfo().file, userFolder().getChildFile (c.savedTo));
        EXPECT_FALSE ((bool)lastState()["modified"]);
    }

    // A file still holding the preset of that name is its own and replaced.
    const auto own = userFolder().getChildFile ("Mine 2.krmpreset");
    // "Mine 2" still holds "Mine", so the save replaces it in place.
    action ("load", object ({{"index", indexOfFile (own)}}));
    pageChange (0.25f);
    action ("save");
    EXPECT_EQ (traceLines()[traceLines().size() - 1], "[PRESETS] saved \"Mine\" to " + own.getFullPathName());
}

TEST_F (PresetActionTest, TwoEditorsOnOneFolderKeepEachOthersPresets)
{
    const auto mine = writeUserPreset ("Mine.krmpreset", "Mine");
    becomeReady();
    // The first page's backend is kept before the second editor becomes the latest one.
    auto& first = *fake;

    // A second instance of the plug-in, its editor on the same folder.
    auto otherProcessor = std::make_unique<VantorelAudioProcessor>();
    // A second processor and editor with a separate page, working on the same user folder.
    auto otherEditor = std::make_unique<VantorelAudioProcessorEditor> (*otherProcessor);
    auto& second = *FakeWebViewBackend::latest();
    const auto act = [] (FakeWebViewBackend& page, const juce::String& name, const juce::var& payload = {}) {
        page.emit ("uiPresetAction", object ({{"action", name}, {"payload", payload}}));
    };
    second.emit ("uiReady", object ({}));

    // The first loads "Mine"; the second deletes it and saves "Mine." into
    // the same file name.
    act (first, "load", object ({{"index", 77}}));
    // After the second page deletes Mine, its saveAs of "Mine." lands in Mine.krmpreset, as the
    // check below confirms.
    act (second, "delete", object ({{"index", 77}}));
    act (second, "saveAs", object ({{"name", "Mine."}, {"author", "second"}}));
    const auto theirs = rawBytes (mine);
    ASSERT_TRUE (juce::String (theirs).contains ("\"Mine.\""));

    // The first's stale list still shows "Mine": × refuses, SAVE goes aside.
    act (first, "delete", object ({{"index", 77}}));
    // The first list still shows "Mine" at 77. Its delete and its save must both leave the second
    // page's file as it is, and the save goes to "Mine 2".
    EXPECT_TRUE (rawBytes (mine) == theirs) << "their preset was replaced";
    act (first, "save");
    EXPECT_TRUE (rawBytes (mine) == theirs) << "their preset was replaced";
    PresetData saved;
    ASSERT_TRUE (parsePresetJson (rawBytes (userFolder().getChildFile ("Mine 2.krmpreset")), saved));
    EXPECT_EQ (saved.name, "Mine");

    // Each editor is destroyed before its processor.
    otherEditor.reset();
    otherProcessor.reset();
}

TEST_F (PresetActionTest, DeleteRemovesOnlyThePresetTheListShowed)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> meanwhile; // done to the listed file after the scan
        juce::String reason;                               // empty: deleted
    };
    // Builds a step that writes a preset of the given name and author, with no values, into the
    // listed file.
    const auto holding = [this] (const std::string& name, const std::string& author)
    {
        return [this, name, author] (const juce::File& file)
        {
            const auto record = processor->getPresetSchema().makePresetRecord ({}, name, author, "user");
            ASSERT_TRUE (writePresetFile (file, presetToJson (record)));
        };
    };
    const Case cases[] = {
        {"replaced by another preset", holding ("Outside", "tester"), "it now holds \"Outside\" by tester"},
        {"replaced by one of the name by someone else", holding ("Mine", "someone"),
         "it now holds \"Mine\" by someone"},
        {"replaced by what is no preset", [] (const juce::File& file) { ASSERT_TRUE (file.replaceWithText ("x")); },
         "it no longer holds a preset"},
        {"gone", [] (const juce::File& file) { ASSERT_TRUE (file.deleteFile()); }, "it is no longer there"},
        {"saved again with other values", holding ("Mine", "tester"), {}},
    };
    becomeReady();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeUserPreset ("Mine.krmpreset", "Mine");
        action ("refresh");
        // This runs after the rescan, so the list entry is out of date.
        c.meanwhile (file);
        const auto before = rawBytes (file);
        fake->scripts.clear();
        skipLines();

        action ("delete", object ({{"index", 77}}));
        const auto lines = newLines();
        if (c.reason.isEmpty())
        {
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (lines[lines.size() - 1], "[PRESETS] deleted index 77");
            EXPECT_FALSE (lastMessage().has_value());
        }
        else
        {
            EXPECT_TRUE (rawBytes (file) == before) << "what the file held was changed";
            EXPECT_EQ (lines[lines.size() - 1],
                       "[PRESETS] FAILED to delete " + file.getFullPathName() + " (" + c.reason + ")");
            EXPECT_EQ (lastMessage().value_or ("(none)"), "Not deleted: " + c.reason);
            // The list now shows what is there.
            EXPECT_EQ (statesPushed(), 1);
            // After the failure the list is rescanned. A file that still holds some preset stays
            // listed (78 entries); otherwise 77 remain.
            EXPECT_EQ (presetCount(), file.existsAsFile() && c.reason.contains ("holds \"") ? 78 : 77);
        }
        // Clears the file for the next case; it may already be gone.
        file.deleteFile();
    }
}

TEST_F (PresetActionTest, ReplacedFilesKeepTheirMode)
{
    // The umask can only be read by setting it, so 0 is set and the old value put back.
    const auto umask = ::umask (0);
    ::umask (umask);
    becomeReady();
    struct Case
    {
        const char* what;
        mode_t before; // 0: no file yet
        mode_t after;
    };
    // Existing files keep their mode across a save, even when read-only. A new file gets 0666 &
    // ~umask & 0644, so a umask of 022 gives 0644 and a umask of 077 gives 0600.
    const Case cases[] = {
        {"private", 0600, 0600},
        {"read-only", 0444, 0444},
        {"shared with the group", 0660, 0660},
        {"new", 0, 0666 & ~umask & 0644},
    };
    const auto modeOf = [] (const juce::File& file)
    {
        struct stat info = {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        // The permission bits along with the setuid, setgid and sticky bits.
        return info.st_mode & 07777;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = userFolder().getChildFile ("Mine.krmpreset");
        // Each case starts with no file.
        file.deleteFile();
        if (c.before != 0)
        {
            writeUserPreset ("Mine.krmpreset", "Mine");
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.before), 0);
            action ("refresh");
            action ("load", object ({{"index", indexOfFile (file)}}));
            action ("save");
        }
        else
        {
            action ("saveAs", object ({{"name", "Mine"}}));
        }
        EXPECT_EQ (traceLines()[traceLines().size() - 1], "[PRESETS] saved \"Mine\" to " + file.getFullPathName());
        EXPECT_EQ (modeOf (file), c.after);

        // An export over an existing file keeps its mode too.
        const auto exported = tempFolder.getChildFile ("out.krmpreset");
        ASSERT_TRUE (exported.replaceWithText ("older"));
        // The export target is given the same mode, which must survive the export's replacement.
        ASSERT_EQ (::chmod (exported.getFullPathName().toRawUTF8(), c.after), 0);
        action ("export");
        answers.back() (exported);
        EXPECT_EQ (modeOf (exported), c.after);
    }
}

TEST_F (PresetActionTest, SaveAsRefusesFieldsThatAreNotText)
{
    becomeReady();
    juce::Array<juce::var> array;
    array.add (1);
    struct Case
    {
        juce::var payload;
        const char* field;
    };
    // Name as an object, an array or a number, then author, tags and notes as non-text. Each is
    // refused before any write, and the message names the field.
    const Case cases[] = {
        {object ({{"name", object ({{"a", 1}})}}), "name"},
        {object ({{"name", array}}), "name"},
        {object ({{"name", 42}}), "name"},
        {object ({{"name", "Fine"}, {"author", array}}), "author"},
        {object ({{"name", "Fine"}, {"tags", true}}), "tags"},
        {object ({{"name", "Fine"}, {"notes", object ({})}}), "notes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.field);
        fake->scripts.clear();
        skipLines();
        action ("saveAs", c.payload);
        EXPECT_EQ (newLines(),
                   expectLines ({"[PRESETS] action=saveAs",
                                 "[PRESETS] saveAs REFUSED (the " + juce::String (c.field) + " is not text)",
                                 "[PRESETS] state pushed: current=Init (77 total)"}));
        EXPECT_EQ (lastMessage().value_or ("(none)"), "Not saved: the " + juce::String (c.field) + " is not text");
        EXPECT_FALSE (userFolder().getChildFile ("Fine.krmpreset").exists());
    }
    // None of the refused saves wrote a file.
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}
