/*
 * Checks how VantorelAudioProcessor writes and reads host state blobs: its own blob must
 * round-trip, and foreign, damaged, legacy, oversized and hostile blobs must be refused or only
 * partly restored, each within a time bound. Blobs are built as XML text from param, header and
 * currentRoot and passed through largest_states::wrap, whose first four bytes the tests treat as
 * the magic and the next four as the length. After each restore a test reads the "[STATE]" lines
 * the processor appended to the fixture's log and compares the last one, together with the
 * parameter values, the preset identity and the preset revision. HangGuard wraps the restores that
 * could loop forever.
 */
#include "LargestStates.h"
#include "ScopedTempFolder.h"
#include "core/VantorelAudioProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
using largest_states::repeat;
using largest_states::wrap;

// Inserts id and value without escaping, so a caller can put entity references such as "&#10;"
// into either and have the parser decode them.
std::string param (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Opening tag of a current-format root carrying all six attributes; it is left open so each case
// appends children and closes it, or deliberately does not.
const std::string currentRoot = "<Vantorel vantoPresetName=\"P\" vantoPresetAuthor=\"A\" vantoPresetTags=\"T\" "
                                "vantoDspBuild=\"1000\" vantoEnvDepthLaw=\"2\" vantoStateVersion=\"2\">";

// Ends the test program when the code in its scope does not return in time:
// a restore that loops forever fails the run at once instead of holding it
// until the runner's own limit, and nothing after it could run safely anyway.
class HangGuard
{
public:
    // The watcher thread starts in the initialiser list, which runs in declaration order; watcher
    // is declared last, so what, mutex, changed and returned already exist when watch begins using
    // them.
    HangGuard (std::string whatToGuard, std::chrono::seconds limit)
        : what (std::move (whatToGuard))
        , watcher ([this, limit] { watch (limit); })
    {
    }

    // Setting returned under the lock means watch either sees it before it waits or is woken by
    // the notify. join then waits for watch to return, so the guard never outlives its thread.
    ~HangGuard()
    {
        {
            const std::lock_guard lock (mutex);
            returned = true;
        }
        changed.notify_one();
        watcher.join();
    }

private:
    // wait_for with a predicate tests returned before sleeping, so an early notify is not lost,
    // and it returns false only when the limit passes first. std::_Exit then ends the process
    // without running destructors or exit handlers, which would otherwise wait on the restore that
    // never returned.
    void watch (std::chrono::seconds limit)
    {
        std::unique_lock lock (mutex);
        if (changed.wait_for (lock, limit, [this] { return returned; }))
            return;
        std::fprintf (stderr, "HANG: %s did not return within %lld s\n", what.c_str(), (long long)limit.count());
        std::fflush (stderr);
        std::_Exit (1);
    }

    std::string what;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex; read only through the wait predicate.
    bool returned = false;
    // Must stay the last member; see the constructor.
    std::thread watcher;
};

// Reads a file below VANTOREL_TEST_DATA whole. When it cannot be loaded the result is an empty
// string, which the caller's size check then fails.
std::string loadTestData (const std::string& relativePath)
{
    juce::MemoryBlock bytes;
    if (! juce::File (VANTOREL_TEST_DATA).getChildFile (relativePath).loadFileAsData (bytes))
        return {};
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

// Each test gets its own temporary folder, so its log holds only its own lines.
class HostState : public ::testing::Test
{
protected:
    // Keeps the "[STATE]" lines of the whole log in file order, so back() is the line of the
    // latest restore.
    std::vector<std::string> stateLines() const
    {
        juce::StringArray lines;
        lines.addLines (temp.logFolder().getChildFile ("dsp_version.log").loadFileAsString());
        std::vector<std::string> result;
        for (const auto& line : lines)
            if (line.startsWith ("[STATE]"))
                result.push_back (line.toStdString());
        return result;
    }

    static double value (const VantorelAudioProcessor& processor, const std::string& path)
    {
        // at throws when the path is no parameter, and gtest reports that as a failure of the
        // test.
        return processor.getCurrentParameterValues().at (path);
    }

    ScopedTempFolder temp;
};
} // namespace

TEST_F (HostState, OwnBlobRoundTrips)
{
    VantorelAudioProcessor saved;

    // Every parameter away from its default where its range allows.
    ParamValueMap changed;
    // Moves each parameter to the range end farther from its default: a default of 0.8 in [0, 1]
    // is above 0.5 and goes to 0, while 0.1 goes to 1. A default exactly at the midpoint goes to
    // the maximum.
    for (const auto& spec : saved.getParamSpecs())
        changed[spec.path] = spec.defaultValue > (spec.minValue + spec.maxValue) / 2 ? spec.minValue : spec.maxValue;
    saved.applyParameterValues (changed);
    // Quotes, angle brackets, an ampersand, a non-ASCII letter and a tab exercise the escaping of
    // every attribute; the modified flag is set here but must come back false.
    saved.setCurrentPresetInfo (
        {"Glass \"Bell\" <1>", juce::String::fromUTF8 ("Ann & B\xc3\xb6"), "keys,\tbright", true});

    juce::MemoryBlock blob;
    saved.getStateInformation (blob);

    // The framework's blob: magic, length of the rest minus the zero byte, one line of XML.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The stored length excludes the eight header bytes and the zero byte: a 100-byte blob must
    // hold 91.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], '\0');
    // Builds the string up to the first zero byte, which the previous check found at the end.
    const std::string xml (bytes + 8);
    EXPECT_EQ (xml.find ('\n'), std::string::npos);
    // The six attributes in their order, after the framework's own content.
    size_t at = 0;
    for (const auto& attribute :
         {"<Vantorel vantoPresetName=\"Glass &quot;Bell&quot; &lt;1&gt;\"", " vantoPresetAuthor=\"Ann &amp; B",
          " vantoPresetTags=\"keys,", " vantoDspBuild=\"1000\" vantoEnvDepthLaw=\"2\" vantoStateVersion=\"2\"><PARAM "})
    {
        // Each search starts where the previous fragment was found, so the fragments must appear
        // in this order.
        at = xml.find (attribute, at);
        ASSERT_NE (at, std::string::npos) << attribute << " in " << xml;
    }
    EXPECT_EQ (saved.getDspBuildNumber(), 1000);

    VantorelAudioProcessor restored;
    // A fresh processor is at revision 0, and each accepted restore adds one.
    ASSERT_EQ (restored.getPresetRevision(), 0);
    restored.setStateInformation (blob.getData(), (int)blob.getSize());

    EXPECT_EQ (restored.getCurrentParameterValues(), saved.getCurrentParameterValues());
    const auto info = restored.getCurrentPresetInfo();
    EXPECT_EQ (info.name, "Glass \"Bell\" <1>");
    EXPECT_EQ (info.author, juce::String::fromUTF8 ("Ann & B\xc3\xb6"));
    EXPECT_EQ (info.tags, "keys,\tbright");
    EXPECT_FALSE (info.modified);
    EXPECT_EQ (restored.getPresetRevision(), 1);

    const auto lines = stateLines();
    ASSERT_FALSE (lines.empty());
    // All 94 parameters must be matched by their IDs.
    EXPECT_EQ (lines.back(), "[STATE] restored v2 state (" + std::to_string (blob.getSize()) +
                                 " bytes): 94 params by ID, preset \"Glass \"Bell\" <1>\"");
}

TEST_F (HostState, ForeignDamagedLegacyAndHostileBlobs)
{
    const std::string cutoff = "/Vantorel/VCF/Cutoff";
    const std::string attack = "/Vantorel/Env1/Attack";
    const std::string release = "/Vantorel/Env2/Release";
    const std::string depth = "/Vantorel/VCF/Env_Depth";
    const std::string mode = "/Vantorel/Play/Mode";
    // Prefix of the line logged for a refused blob; the byte count and ")" follow it.
    const std::string ignored = "[STATE] setStateInformation ignored: not a Vantorel state (";

    struct Case
    {
        const char* what;
        std::string blob;
        std::string line; // "(N bytes)" is filled in from the blob's size
        std::map<std::string, double> values;
        PresetInfo identity;
    };

    // Before each restore: cutoff 0.1 and mode 2 (not the defaults), identity Init.
    const PresetInfo init{"Init", "Korrimath", "init", false};
    const auto bytes = [] (const std::string& blob) { return " (" + std::to_string (blob.size()) + " bytes): "; };
    // A root with no version attributes. The expected values below show that this path converts
    // attack and depth rather than copying them, while cutoff stays as stored.
    const auto legacyBlob = wrap (header + "<Vantorel>" + param (attack, "5") + param (depth, "0.9") +
                                  param (cutoff, "0.2") + "</Vantorel>");
    const auto buildMinusOne =
        wrap (header + "<Vantorel vantoDspBuild=\"-1\" vantoEnvDepthLaw=\"2\" vantoStateVersion=\"2\">" +
              param (release, "0") + param (depth, "0.9") + "</Vantorel>");
    // The root name is in lower case and there is no state version, so this too is restored as
    // legacy, and its author and tags are dropped.
    const auto legacyIdentity = wrap ("<vantorel vantoPresetName=\"Old\" vantoPresetAuthor=\"X\" "
                                      "vantoPresetTags=\"y\" vantoDspBuild=\"1000\" vantoEnvDepthLaw=\"2\">" +
                                      param (cutoff, "0.3") + "</vantorel>");
    // Per the expected line: the unknown attribute, both non-finite values, the unknown path, the
    // PARAM without a value and the one without an id, and the nested element are all dropped.
    // Both cutoffs count, so the last one, 0.6, is what remains; four values are counted in total.
    // Attack 50 comes back as 10, and the leading number of "0.5 and text" is used.
    const auto damaged =
        wrap (header +
              "<Vantorel extra=\"1\" vantoPresetName=\"P\" vantoDspBuild=\"927\" "
              "vantoEnvDepthLaw=\"2\" vantoStateVersion=\"2\">" +
              param (mode, "nan") + param ("/Vantorel/Env1/Decay", "-inf") + param ("/No/Such", "1") + "<PARAM id=\"" +
              attack + "\"/><PARAM value=\"1\"/><Other><Inner/></Other>" + param (cutoff, "0.2") +
              param (cutoff, "0.6") + param (attack, "50") + param (depth, "0.5 and text") + "</Vantorel>");
    // Each number overflows a 32-bit int; the expected line shows the version saturated to
    // 2147483647 rather than wrapped, and depth is converted the same way as in the legacy case.
    const auto saturated = wrap (header +
                                 "<Vantorel vantoDspBuild=\"99999999999\" vantoEnvDepthLaw=\"-99999999999\" "
                                 "vantoStateVersion=\"99999999999\">" +
                                 param (attack, "5") + param (depth, "0.5") + "</Vantorel>");
    // Seven nested levels are accepted, and the empty element is dropped; one more, as in tooDeep,
    // makes the whole blob refused.
    const auto deepest =
        wrap (currentRoot + repeat ("<x>", 7) + repeat ("</x>", 7) + param (cutoff, "0.4") + "</Vantorel>");
    const auto tooDeep =
        wrap (currentRoot + repeat ("<x>", 8) + repeat ("</x>", 8) + param (cutoff, "0.4") + "</Vantorel>");
    // 200,000 unclosed elements and no closing root tag; each case varies only the text in front
    // of them.
    const auto hostile = [&] (const std::string& opening)
    { return wrap (currentRoot + opening + repeat ("<a>", 200000) + param (cutoff, "0.4")); };
    // Refused even though its entity is harmless, so a document type declaration alone rejects the
    // blob.
    const auto doctype =
        wrap (header + "<!DOCTYPE Vantorel [<!ENTITY e \"x\">]>" + currentRoot + param (cutoff, "0.4") + "</Vantorel>");
    // Each "&b;" expands to 100 copies of "&a;", and each of those to 100 characters: 10,000
    // characters from one reference.
    const auto laughs =
        wrap ("<!DOCTYPE Vantorel [<!ENTITY a \"" + repeat ("x", 100) + "\"><!ENTITY b \"" + repeat ("&a;", 100) +
              "\">]>" + currentRoot + "<PARAM id=\"&b;\" value=\"1\"/></Vantorel>");
    auto shortLength = wrap (currentRoot + param (cutoff, "0.4") + "</Vantorel>");
    // Bytes 4 to 7 hold the little-endian length, so this sets it to 10.
    shortLength.replace (4, 4, std::string ("\x0a\0\0\0", 4)); // the length cuts the text inside the root tag
    auto negativeLength = wrap (currentRoot + param (cutoff, "0.4") + "</Vantorel>");
    // Byte 7 is the high byte of the little-endian length; 0x80 sets its sign bit, making the
    // length negative as a signed 32-bit value.
    negativeLength[7] = (char)0x80;

    // An empty line means the blob must be refused. values lists only the parameters that are
    // checked, and an empty map checks none.
    const Case cases[] = {
        {"empty", "", ignored + "0 bytes)", {{cutoff, 0.1}}, init},
        {"eight bytes", std::string ("VC2!\x01\0\0\0", 8), ignored + "8 bytes)", {{cutoff, 0.1}}, init},
        {"foreign magic",
         "XC2!" + wrap (currentRoot + param (cutoff, "0.4") + "</Vantorel>").substr (4),
         "",
         {{cutoff, 0.1}},
         init},
        {"foreign root",
         wrap (header + "<OtherSynth>" + param (cutoff, "0.4") + "</OtherSynth>"),
         "",
         {{cutoff, 0.1}},
         init},
        {"not XML", wrap ("plain text"), "", {}, init},
        {"unclosed", wrap (currentRoot + param (cutoff, "0.4")), "", {{cutoff, 0.1}}, init},
        {"length cut", shortLength, "", {{cutoff, 0.1}}, init},
        {"negative length", negativeLength, "", {{cutoff, 0.1}}, init},
        {"document type", doctype, "", {{cutoff, 0.1}}, init},
        {"entity expansion", laughs, "", {}, init},
        {"deep nesting", hostile (""), "", {{cutoff, 0.1}}, init},
        {"quoted close marks", hostile ("<q a=\"/>\" b='/>'>"), "", {}, init},
        {"unquoted attribute", hostile ("<q a=b\""), "", {}, init},
        {"unknown entity", hostile ("&y<q b=\";"), "", {}, init},
        {"comment in tag", hostile ("<q <!-- \" --> >"), "", {}, init},
        {"too deep", tooDeep, "", {{cutoff, 0.1}}, init},
        {"deepest allowed",
         deepest,
         "[STATE] restored v2 state" + bytes (deepest) + "1 params by ID, preset \"P\"; dropped: <x>",
         {{cutoff, 0.4}},
         {"P", "A", "T", false}},
        {"legacy",
         legacyBlob,
         "[STATE] restored LEGACY state" + bytes (legacyBlob) + "3 params by ID, preset \"Init\"",
         {{attack, 0.83}, {depth, 0.9 * 0.454404}, {cutoff, 0.2}, {mode, 2}},
         {"Init", "", "", false}},
        {"build -1",
         buildMinusOne,
         "[STATE] restored v2 state" + bytes (buildMinusOne) + "2 params by ID, preset \"Init\"",
         {{release, 3.89}, {depth, 0.9}},
         {"Init", "Korrimath", "init", false}},
        {"legacy identity",
         legacyIdentity,
         "[STATE] restored LEGACY state" + bytes (legacyIdentity) +
             "1 params by ID, preset \"Old\"; dropped: @vantoPresetAuthor (legacy), @vantoPresetTags (legacy)",
         {{cutoff, 0.3}},
         {"Old", "", "", false}},
        {"damaged",
         damaged,
         "[STATE] restored v2 state" + bytes (damaged) +
             "4 params by ID, preset \"P\"; dropped: @extra, PARAM /Vantorel/Play/Mode (non-finite), "
             "PARAM /Vantorel/Env1/Decay (non-finite), PARAM /No/Such, PARAM /Vantorel/Env1/Attack, PARAM , <Other>",
         {{mode, 2}, {"/Vantorel/Env1/Decay", 4.285}, {cutoff, 0.6}, {attack, 10}, {depth, 0.5}},
         {"P", "Korrimath", "init", false}},
        {"saturated numbers",
         saturated,
         "[STATE] restored v2147483647 state" + bytes (saturated) + "2 params by ID, preset \"Init\"",
         {{attack, 5}, {depth, 0.5 * 0.454404}},
         {"Init", "Korrimath", "init", false}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VantorelAudioProcessor processor;
        // Values away from their defaults, so a refused blob can be seen to leave them unchanged.
        processor.applyParameterValues ({{cutoff, 0.1}, {mode, 2}});

        processor.setStateInformation (c.blob.data(), (int)c.blob.size());

        const auto expectedLine = c.line.empty() ? ignored + std::to_string (c.blob.size()) + " bytes)" : c.line;
        const auto lines = stateLines();
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.back(), expectedLine);

        // True when the expected line does not begin with the refusal prefix.
        const bool wasRestored = expectedLine.rfind (ignored, 0) != 0;
        EXPECT_EQ (processor.getPresetRevision(), wasRestored ? 1 : 0);
        if (! wasRestored)
            EXPECT_EQ (value (processor, mode), 2.0);

        for (const auto& [path, expected] : c.values)
            EXPECT_NEAR (value (processor, path), expected, 1e-6) << path;

        const auto info = processor.getCurrentPresetInfo();
        // Joined into one string so a single failure shows all three fields; the modified flag is
        // not compared here.
        EXPECT_EQ (info.name + "|" + info.author + "|" + info.tags,
                   c.identity.name + "|" + c.identity.author + "|" + c.identity.tags);
    }
}

TEST_F (HostState, RevisionCountsEveryRestore)
{
    VantorelAudioProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    // Restoring the same blob three times must add one each time: revisions 1, 2 and 3.
    for (int i = 1; i <= 3; ++i)
    {
        processor.setStateInformation (blob.getData(), (int)blob.getSize());
        EXPECT_EQ (processor.getPresetRevision(), i);
    }

    // A negative size is refused, leaves the revision at 3, and is logged as the signed number it
    // was given.
    processor.setStateInformation (blob.getData(), -1);
    EXPECT_EQ (processor.getPresetRevision(), 3);
    EXPECT_EQ (stateLines().back(), "[STATE] setStateInformation ignored: not a Vantorel state (-1 bytes)");
}

TEST_F (HostState, LogLinesQuoteNamesEscapedAndCut)
{
    // A line feed in a name or an id must not start a line of its own.
    std::string manyUnknown;
    // Two hundred unknown IDs produce a dropped list far longer than the line may grow.
    for (int i = 0; i < 200; ++i)
        manyUnknown += param ("/No/" + std::to_string (i), "1");
    // The parser decodes "&#10;" and "&#13;" into a line feed and a carriage return in both the
    // name and the id.
    const auto blob = wrap (header +
                            "<Vantorel vantoPresetName=\"a&#10;[STATE] forged&#13;\" vantoDspBuild=\"1000\" "
                            "vantoEnvDepthLaw=\"2\" vantoStateVersion=\"2\">" +
                            param ("/No&#10;[STATE] forged", "1") + manyUnknown + "</Vantorel>");

    VantorelAudioProcessor processor;
    processor.setStateInformation (blob.data(), (int)blob.size());

    // The identity keeps the name as it is; only the log escapes it.
    EXPECT_EQ (processor.getCurrentPresetInfo().name, "a\n[STATE] forged\r");
    const auto lines = stateLines();
    // Exactly one line, so neither decoded line feed started a forged "[STATE]" line.
    ASSERT_EQ (lines.size(), 1u);
    const auto start = "[STATE] restored v2 state (" + std::to_string (blob.size()) +
                       " bytes): 0 params by ID, preset \"a\\n[STATE] forged\\r\"; dropped: PARAM /No\\n[STATE] "
                       "forged, PARAM /No/0, PARAM /No/1,";
    EXPECT_EQ (lines[0].substr (0, start.size()), start);
    // 200 dropped items are cut to a readable length.
    EXPECT_LT (lines[0].size(), 1000u);
    // The cut list ends in a marker whose last characters are "more]".
    EXPECT_EQ (lines[0].substr (lines[0].size() - 5), "more]");
}

TEST_F (HostState, HostileSizesAreRefusedInLinearTime)
{
    // Root tag builder: nameValue and more are inserted unescaped before the three numeric
    // attributes.
    const auto root = [] (const std::string& nameValue, const std::string& more = {})
    {
        return "<Vantorel vantoPresetName=\"" + nameValue + "\"" + more +
               " vantoDspBuild=\"1000\" vantoEnvDepthLaw=\"2\" vantoStateVersion=\"2\">";
    };
    std::string manyAttributes, manyNames;
    // 100,000 distinct names for the attribute case and for the element case.
    for (int i = 0; i < 100000; ++i)
    {
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
        manyNames += "<a" + std::to_string (i) + "/>";
    }

    struct Case
    {
        const char* what;
        std::string blob;
    };
    // The framework's parser appends a reference's character to the value
    // built so far, copying it whole each time, and inserts each new name
    // into a sorted pool: quadratic time.
    const Case cases[] = {
        {"1 MB of references in one name", wrap (header + root (repeat ("&#233;", 170000)) + "</Vantorel>")},
        {"3.4 MB of ampersands in one name", wrap (header + root (repeat ("&amp;", 680000)) + "</Vantorel>")},
        {"100,000 attributes on the root", wrap (header + root ("P", manyAttributes) + "</Vantorel>")},
        {"100,000 different element names", wrap (header + root ("P") + manyNames + "</Vantorel>")},
        {"a state of 2 MiB",
         wrap (header + root ("P") + repeat (param ("/Vantorel/VCF/Cutoff", "0.4"), 50000) + "</Vantorel>")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VantorelAudioProcessor processor;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.setStateInformation (c.blob.data(), (int)c.blob.size());
        // A hang guard, far above the time the refusal takes.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 500.0);
        // Every case is refused outright, which is why its time stays short.
        EXPECT_EQ (stateLines().back(), "[STATE] setStateInformation ignored: not a Vantorel state (" +
                                            std::to_string (c.blob.size()) + " bytes)");
        // The identity stays Init, the preset a new processor starts with.
        EXPECT_EQ (processor.getCurrentPresetInfo().name, "Init");
    }
}

TEST_F (HostState, TextAfterAnInstructionInsideTheRootIsRefusedAtOnce)
{
    // The framework's parser skips an instruction while it looks for the next
    // element, finds text, steps back before the instruction to read that
    // text, stops at its '<' and starts again, for ever.
    struct Case
    {
        const char* what;
        std::string blob;
    };
    // The first two blobs come from files; a missing file yields an empty blob and fails the size
    // check below.
    const Case cases[] = {
        {"two instructions of a damaged state", loadTestData ("fuzz/state/regression-instruction-then-text.bin")},
        {"a fuzzed state", loadTestData ("fuzz/state/regression-instruction-then-text-fuzzed.bin")},
        {"well-formed: an instruction, then text",
         wrap (header + currentRoot + param ("/Vantorel/VCF/Cutoff", "0.5") + "<?x?>text</Vantorel>")},
        {"an instruction, a comment, then text", wrap (header + currentRoot + "<?x?><!-- c -->text</Vantorel>")},
        {"an instruction, then a reference", wrap (header + currentRoot + " <?x?>&amp;</Vantorel>")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_GT (c.blob.size(), 8u);
        VantorelAudioProcessor processor;
        // Cutoff is moved off its default, so an unchanged value map shows nothing was applied.
        processor.applyParameterValues ({{"/Vantorel/VCF/Cutoff", 0.25}});
        const auto before = processor.getCurrentParameterValues();
        {
            // The guard's scope ends right after the restore, so its destructor joins the watcher
            // before the checks run.
            const HangGuard guard (c.what, std::chrono::seconds (10));
            processor.setStateInformation (c.blob.data(), (int)c.blob.size());
        }
        EXPECT_EQ (processor.getCurrentParameterValues(), before);
        EXPECT_EQ (stateLines().back(), "[STATE] setStateInformation ignored: not a Vantorel state (" +
                                            std::to_string (c.blob.size()) + " bytes)");
    }
}

TEST_F (HostState, TheLargestStatesRestoreWithinABound)
{
    // The slowest states a host can hand over: each as large as the restore
    // takes and filled with what the parser spends most on. The benchmark
    // measures them (tens of milliseconds in a release build); the guard is
    // far above that and fails any restore whose time grows faster than its
    // size.
    VantorelAudioProcessor processor;
    for (const auto& state : largest_states::all())
    {
        SCOPED_TRACE (state.what);
        // One processor serves every state, so the revision is read again before each restore.
        const auto revision = processor.getPresetRevision();
        {
            const HangGuard guard (state.what, std::chrono::seconds (10));
            const auto started = juce::Time::getMillisecondCounterHiRes();
            processor.setStateInformation (state.blob.data(), (int)state.blob.size());
            // Timed inside the guard's scope; a hang ends the program at 10 s, while a slow
            // restore fails here at 2 s.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
        }
        // Each passes the check before the parser, so the bound covers the
        // parser and the restore too.
        EXPECT_EQ (processor.getPresetRevision(), revision + 1);
    }
}

TEST_F (HostState, OversizedMalformedNameIsCutAndWhatIsSavedLoadsAgain)
{
    // An overlong '/', a surrogate half and a code point beyond Unicode: what
    // the framework's string makes of such bytes without complaint.
    std::string bytes;
    // 70,000 groups of nine bytes, 630,000 bytes in all, far beyond the 256-character limit.
    for (int i = 0; i < 70000; ++i)
        bytes += "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80";
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300);

    VantorelAudioProcessor saved;
    saved.setCurrentPresetInfo ({juce::String::fromUTF8 (bytes.data(), (int)bytes.size()), accented, "t", false});

    // Cut to 256 characters; what is no Unicode character becomes U+FFFD.
    juce::String expectedName;
    // Each group comes out as '/' followed by two U+FFFD, so positions 0, 3, 6 and so on hold '/'.
    for (int i = 0; i < 256; ++i)
        expectedName += juce::String::charToString (i % 3 == 0 ? (juce::juce_wchar)'/' : (juce::juce_wchar)0xfffd);
    auto info = saved.getCurrentPresetInfo();
    EXPECT_EQ (info.name, expectedName);
    EXPECT_EQ (info.author, accented.substring (0, 256));

    juce::MemoryBlock blob;
    saved.getStateInformation (blob);
    // With both strings cut, the saved blob stays under 16 KiB.
    EXPECT_LT (blob.getSize(), 16384u);

    VantorelAudioProcessor restored;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    restored.setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 500.0);
    info = restored.getCurrentPresetInfo();
    EXPECT_EQ (info.name, expectedName);
    EXPECT_EQ (info.author, accented.substring (0, 256));
    EXPECT_EQ (stateLines().back(), "[STATE] restored v2 state (" + std::to_string (blob.getSize()) +
                                        " bytes): 94 params by ID, preset \"" + expectedName.toStdString() + "\"");

    // A state from elsewhere with longer strings or a surrogate half: cut or
    // replaced, and the line says so.
    const auto foreign = wrap (header + "<Vantorel vantoPresetName=\"" + repeat ("n", 300) + "\" vantoPresetAuthor=\"" +
                               repeat ("&#233;", 257) +
                               "\" vantoPresetTags=\"a&#55296;b\" vantoDspBuild=\"1000\" vantoEnvDepthLaw=\"2\" "
                               "vantoStateVersion=\"2\"></Vantorel>");
    restored.setStateInformation (foreign.data(), (int)foreign.size());
    info = restored.getCurrentPresetInfo();
    EXPECT_EQ (info.name, juce::String (repeat ("n", 256)));
    EXPECT_EQ (info.author, accented.substring (0, 256));
    // The lone surrogate becomes U+FFFD, while the letters around it are kept.
    EXPECT_EQ (info.tags, "a" + juce::String::charToString (0xfffd) + "b");
    EXPECT_EQ (stateLines().back(), "[STATE] restored v2 state (" + std::to_string (foreign.size()) +
                                        " bytes): 0 params by ID, preset \"" + repeat ("n", 256) +
                                        "\"; dropped: @vantoPresetName (cut to 256 characters), "
                                        "@vantoPresetAuthor (cut to 256 characters), "
                                        "@vantoPresetTags (characters outside Unicode replaced)");
}
