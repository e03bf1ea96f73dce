/*
 * These tests cover the preset text format. presetToJson writes a fixed layout with ten
 * significant digits and escaped strings, and parsePresetJson reads it back leniently or returns
 * one of a fixed set of error messages. makePresetFileName turns a name into a file name, and
 * writePresetFile and replaceFileContent store text on disk under a size limit. Two helpers feed
 * the tests: one builds a preset full of quoting, control and multi-byte characters, the other
 * pulls one number's text out of the writer's output. Several tests write the parsed result again
 * and compare it with the first output, so reading and writing must agree byte for byte.
 */
#include "presets/PresetFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <set>

namespace
{
// Builds a preset whose strings hold quotes, backslashes, CR, LF, tab and two-, three- and
// four-byte UTF-8 sequences. Its values cover an integer, a negative, tiny, huge and zero numbers,
// a long fraction, and a key that itself needs escaping. The round-trip and locale tests compare
// their results against a fresh call.
PresetData awkwardPreset()
{
    PresetData preset;
    preset.plugin = "Vantorel";
    preset.pluginVersion = "1.0.0";
    preset.name = "Say \"hi\"\\ there\nsecond\tline\r end";
    preset.author = "J\xc3\xb6rg \xe2\x80\x94 \xf0\x9f\x8e\xb9";
    preset.tags = "pad,\"warm\"\\";
    preset.notes = "a\n\nb\r\n\tc";
    preset.values = {{"/Vantorel/A/Int", 3.0},    {"/Vantorel/B/Neg", -0.25}, {"/Vantorel/C/Tiny", 1e-05},
                     {"/Vantorel/D/Big", 2.5e10}, {"/Vantorel/E/Zero", 0.0},  {"/Vantorel/F/Ten", 0.1234567891},
                     {"/Vantorel/G\"q\\", 120.0}};
    return preset;
}

// Writes a preset with one value and returns the text between `"/p": ` and the end of that line. A
// single entry has no trailing comma, so the slice is exactly the number as the writer formats it.
std::string valueText (double value)
{
    PresetData preset;
    preset.values["/p"] = value;
    const auto json = presetToJson (preset);
    // The offset 6 is the length of `"/p": `, which is quote, slash, p, quote, colon and space.
    const auto start = json.find ("\"/p\": ") + 6;
    return json.substr (start, json.find ('\n', start) - start);
}
} // namespace

TEST (PresetFile, WriterLayoutIsExact)
{
    PresetData preset;
    preset.plugin = "Vantorel";
    preset.pluginVersion = "1.0.0";
    preset.name = "Bell \"A\"";
    preset.author = "Me\\You";
    preset.tags = "a\nb";
    // The float 0.83f widened to double is 0.82999998331..., which prints as 0.8299999833 at ten
    // significant digits. This shows the writer formats the double value, not the float's short
    // form.
    preset.values = {{"/Vantorel/VCF/Cutoff", 0.5}, {"/Vantorel/Env1/Attack", (double)0.83f}};

    // The keys come in a fixed order with format first, and empty notes are still written as "".
    // Values appear sorted by key, so Env1 precedes VCF whatever order they were inserted in.
    EXPECT_EQ (presetToJson (preset), "{\n"
                                      "  \"format\": 1,\n"
                                      "  \"plugin\": \"Vantorel\",\n"
                                      "  \"pluginVersion\": \"1.0.0\",\n"
                                      "  \"name\": \"Bell \\\"A\\\"\",\n"
                                      "  \"author\": \"Me\\\\You\",\n"
                                      "  \"tags\": \"a\\nb\",\n"
                                      "  \"notes\": \"\",\n"
                                      "  \"values\": {\n"
                                      "    \"/Vantorel/Env1/Attack\": 0.8299999833,\n"
                                      "    \"/Vantorel/VCF/Cutoff\": 0.5\n"
                                      "  }\n"
                                      "}\n");

    // With no values the object is still opened and closed, on two separate lines.
    preset.values.clear();
    const auto empty = presetToJson (preset);
    EXPECT_NE (empty.find ("  \"values\": {\n  }\n}\n"), std::string::npos);
}

TEST (PresetFile, NumbersHaveTenSignificantDigits)
{
    // Ten significant digits decide between plain and exponent form. 1e9 has ten digits and prints
    // in full, while 1e10 needs eleven and switches to an exponent. 123456789012 rounds to
    // 1.234567890e+11, and its trailing zero is dropped to give 1.23456789e+11.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},       {120.0, "120"},
        {1e-05, "1e-05"},   {2.5e10, "2.5e+10"},
        {0.0001, "0.0001"}, {1e9, "1000000000"},
        {1e10, "1e+10"},    {-0.25, "-0.25"},
        {1e100, "1e+100"},  {123456789012.0, "1.23456789e+11"},
        {0.0, "0"},         {1.0 / 3.0, "0.3333333333"},
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (valueText (value), text) << value;
}

TEST (PresetFile, RoundTripKeepsEveryField)
{
    const auto preset = awkwardPreset();
    const auto json = presetToJson (preset);

    // Both line-end styles read back the same.
    std::string crlf;
    // Turning every LF into CR LF gives a second input. CR and LF inside strings are written
    // escaped, so this changes only the whitespace between tokens and never string content.
    for (const char c : json)
        crlf += c == '\n' ? std::string ("\r\n") : std::string (1, c);

    for (const auto& text : {json, crlf})
    {
        PresetData read;
        std::string error;
        // ASSERT leaves the whole test on failure, so later iterations don't run against a
        // half-filled result.
        ASSERT_TRUE (parsePresetJson (text, read, &error)) << error;
        EXPECT_EQ (read.plugin, preset.plugin);
        EXPECT_EQ (read.pluginVersion, preset.pluginVersion);
        EXPECT_EQ (read.format, 1);
        EXPECT_EQ (read.name, preset.name);
        EXPECT_EQ (read.author, preset.author);
        EXPECT_EQ (read.tags, preset.tags);
        EXPECT_EQ (read.notes, preset.notes);
        EXPECT_EQ (read.values, preset.values);
        // Even the CR LF input must rewrite to the LF text exactly, so the parser keeps no trace
        // of the line-end style.
        EXPECT_EQ (presetToJson (read), json);
    }
}

TEST (PresetFile, WrittenTextIsStrictJsonWhateverTheStringsHold)
{
    // Every control character, and the neighbours of the escaped ones.
    std::string controls;
    // All 32 bytes from 0 through 0x1f go in, and each must come out escaped.
    for (int c = 0; c < 0x20; ++c)
        controls += (char)c;
    PresetData preset = awkwardPreset();
    // DEL (0x7f) and é sit just outside the escaped range and must pass through unescaped yet
    // still parse.
    preset.name = "a" + controls + "\x7f\xc3\xa9z";
    preset.notes = "line\r\nnext\ttab\x01\x1f" + controls;
    // A value key with a tab and 0x01 checks that keys are escaped as well as string fields.
    preset.values["/Vantorel/X\t\x01"] = 0.5;

    // createTempFile yields a fresh path that does not yet exist, and it is made into a folder
    // here.
    const auto folder = juce::File::createTempFile ("strict");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("p.krmpreset");
    ASSERT_TRUE (writePresetFile (file, presetToJson (preset)));

    // A parser that refuses a raw control character inside a string.
    const auto script = folder.getChildFile ("parse.js");
    // The script prints the UTF-8 hex of name, notes and the X key so the comparison is
    // byte-exact. JSON.parse throws on a raw control character inside a string, and then nothing
    // is printed.
    ASSERT_TRUE (script.replaceWithText ("const p = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
                                         "const hex = (s) => Buffer.from(s, 'utf8').toString('hex');\n"
                                         "process.stdout.write([p.name, p.notes, Object.keys(p.values).find((k) => "
                                         "k.startsWith('/Vantorel/X'))].map(hex).join(' '));\n"));
    juce::ChildProcess node;
    // The test needs node on the path; if the process cannot start, the test fails.
    ASSERT_TRUE (node.start (juce::StringArray{"node", script.getFullPathName(), file.getFullPathName()}));
    const auto output = node.readAllProcessOutput().toStdString();
    const auto toHex = [] (const std::string& bytes)
    { return juce::String::toHexString (bytes.data(), (int)bytes.size(), 0).toStdString(); };
    // Matching hex shows that every escape the writer produced decodes back to the original bytes.
    EXPECT_EQ (output, toHex (preset.name) + " " + toHex (preset.notes) + " " + toHex ("/Vantorel/X\t\x01")) << output;
    folder.deleteRecursively();

    // The file reads back exactly, and writes again the same.
    const auto json = presetToJson (preset);
    PresetData read;
    ASSERT_TRUE (parsePresetJson (json, read));
    EXPECT_EQ (read.name, preset.name);
    EXPECT_EQ (read.notes, preset.notes);
    EXPECT_EQ (read.values, preset.values);
    EXPECT_EQ (presetToJson (read), json);
}

TEST (PresetFile, NumbersIgnoreTheProcessLocale)
{
    // A locale with a decimal comma, built for this test alone.
    const auto folder = juce::File::createTempFile ("locales");
    ASSERT_TRUE (folder.createDirectory());
    // localedef compiles the locale into the temporary folder, and LOCPATH then points the C
    // library there.
    const auto command =
        "localedef -i de_DE -f UTF-8 '" + folder.getFullPathName().toStdString() + "/de_DE.UTF-8' >/dev/null 2>&1";
    // Without the data this test cannot run: a failure, never a silent skip.
    if (std::system (command.c_str()) != 0)
    {
        folder.deleteRecursively();
        FAIL() << "localedef could not build de_DE.UTF-8: Debian's locales package is missing "
                  "(scripts/install-deps.sh installs it)";
    }

    ::setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
    // The decimal point is checked to be a comma, so the test surely exercises a comma locale and
    // not a fallback.
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ (*std::localeconv()->decimal_point, ',');

    const auto json = presetToJson (awkwardPreset());
    PresetData read;
    // Writing and parsing both run under the comma locale. The results are checked only after the
    // locale is restored, so a failure cannot leave it set for later tests.
    const bool parsed = parsePresetJson (json, read);

    std::setlocale (LC_ALL, "C");
    ::unsetenv ("LOCPATH");
    folder.deleteRecursively();

    // The number keeps a decimal point despite the locale.
    EXPECT_NE (json.find ("\"/Vantorel/B/Neg\": -0.25,"), std::string::npos);
    ASSERT_TRUE (parsed);
    EXPECT_EQ (read.values, awkwardPreset().values);
}

TEST (PresetFile, MalformedTextsGiveTheirMessage)
{
    // A byte-order mark or any non-whitespace before { gives "expected {". An unquoted or
    // unterminated key gives "bad key". "missing plugin" is decided only after the whole object
    // has been read, so an earlier fault's message wins.
    const std::pair<const char*, const char*> cases[] = {
        {"", "expected {"},
        {" \r\n\t ", "expected {"},
        {"\xef\xbb\xbf{\"plugin\": \"V\"}", "expected {"},
        {"x{\"plugin\": \"V\"}", "expected {"},
        {"[]", "expected {"},
        {"{", "bad key"},
        {"{\"plugin\": \"V\",", "bad key"},
        {"{\"plugin\": \"V\",, \"name\": \"n\"}", "bad key"},
        {"{plugin: \"V\"}", "bad key"},
        {"{\"plugin", "bad key"},
        {"{\"plugin\" \"V\"}", "expected :"},
        {"{\"plugin\": \"V\", \"values\": []}", "values not object"},
        {"{\"plugin\": \"V\", \"values\": 1}", "values not object"},
        {"{\"plugin\": \"V\", \"values\": {\"/a\": 1,, \"/b\": 2}}", "bad value key"},
        {"{\"plugin\": \"V\", \"values\": {/a: 1}}", "bad value key"},
        {"{\"plugin\": \"V\", \"values\": {\"/a\" 1}}", "expected : in values"},
        {"{\"plugin\": \"V\", \"values\": {\"/a\": \"1\"}}", "bad number for /a"},
        {"{\"plugin\": \"V\", \"values\": {\"/a\": true}}", "bad number for /a"},
        {"{\"plugin\": \"V\", \"values\": {\"/a\": null}}", "bad number for /a"},
        {"{\"plugin\": \"V\", \"values\": {\"/a\": [1]}}", "bad number for /a"},
        {"{\"plugin\": \"V\", \"values\": {\"/a\": {\"b\": 1}}}", "bad number for /a"},
        {"{\"plugin\": \"V\", \"format\": \"1\"}", "bad format"},
        {"{\"plugin\": \"V\", \"name\": 1}", "bad string for name"},
        {"{\"plugin\": \"V\", \"other\": true}", "bad string for other"},
        {"{\"plugin\": \"V\", \"other\": null}", "bad string for other"},
        {"{\"plugin\": \"V\", \"other\": [\"x\"]}", "bad string for other"},
        {"{\"plugin\": \"V\", \"other\": {\"x\": \"y\"}}", "bad string for other"},
        {"{\"plugin\": \"V\", \"name\": \"unterminated}", "bad string for name"},
        {"{\"name\": \"n\"}", "missing plugin"},
        {"{\"plugin\": \"\"}", "missing plugin"},
        {"{}", "missing plugin"},
        {"{\"name\": 1}", "bad string for name"}, // an earlier fault wins over the missing plugin
    };

    for (const auto& [text, message] : cases)
    {
        PresetData preset;
        // The error starts as "untouched" so that a failure which sets no message is caught.
        std::string error = "untouched";
        EXPECT_FALSE (parsePresetJson (text, preset, &error)) << text;
        EXPECT_EQ (error, message) << text;
    }
}

TEST (PresetFile, EveryTruncationFailsCleanly)
{
    const auto json = presetToJson (awkwardPreset());
    // Lengths run up to lastBrace, which excludes the brace itself. Even the text missing only its
    // final } must therefore fail.
    const auto lastBrace = json.rfind ('}');
    const std::set<std::string> knownPrefixes{
        "expected {",           "bad key",         "expected :", "values not object", "bad value key",
        "expected : in values", "bad number for ", "bad format", "bad string for ",   "missing plugin"};

    for (size_t length = 0; length <= lastBrace; ++length)
    {
        PresetData preset;
        std::string error;
        ASSERT_FALSE (parsePresetJson (json.substr (0, length), preset, &error)) << length;

        // Some messages carry a key or field name after their fixed prefix. rfind with position 0
        // can match only at the start, so it serves as a starts-with test.
        const bool known = std::any_of (knownPrefixes.begin(), knownPrefixes.end(),
                                        [&] (const std::string& prefix) { return error.rfind (prefix, 0) == 0; });
        EXPECT_TRUE (known) << length << ": " << error;
    }
}

TEST (PresetFile, LenientReading)
{
    struct Case
    {
        const char* text;
        // When the text has no "format", the parser leaves 1.
        int format;
        std::string name;
        ParamValueMap values;
    };

    const Case cases[] = {
        {"{\"plugin\": \"V\"}", 1, "", {}},
        // Commas are optional, a trailing one is accepted, whitespace is free.
        {"{ \"plugin\":\"V\" \"name\" : \"n\" \"values\":{\"/a\":1 \"/b\":2,} ,}", 1, "n", {{"/a", 1}, {"/b", 2}}},
        // A second "values" adds to the first; repeats keep the last value.
        {"{\"plugin\": \"V\", \"name\": \"x\", \"name\": \"y\", \"values\": {\"/a\": 1, \"/a\": 5}, "
         "\"values\": {\"/b\": 2}}",
         1,
         "y",
         {{"/a", 5}, {"/b", 2}}},
        // Numbers outside JSON's grammar.
        {"{\"plugin\": \"V\", \"values\": {\"/a\": +1, \"/b\": .5, \"/c\": 1., \"/d\": 007, \"/e\": e, "
         "\"/f\": 1.5.2, \"/g\": 1-2, \"/h\": -}}",
         1,
         "",
         {{"/a", 1}, {"/b", 0.5}, {"/c", 1}, {"/d", 7}, {"/e", 0}, {"/f", 1.5}, {"/g", 1}, {"/h", 0}}},
        {"{\"plugin\": \"V\", \"values\": {\"/a\": 1e999, \"/b\": -1e999, \"/c\": 1e-999}}",
         1,
         "",
         {{"/a", HUGE_VAL}, {"/b", -HUGE_VAL}, {"/c", 0}}},
        // "format" truncates toward zero and saturates.
        {"{\"plugin\": \"V\", \"format\": 2.9}", 2, "", {}},
        {"{\"plugin\": \"V\", \"format\": -1.5}", -1, "", {}},
        {"{\"plugin\": \"V\", \"format\": 1e20}", std::numeric_limits<int>::max(), "", {}},
        {"{\"plugin\": \"V\", \"format\": -1e999}", std::numeric_limits<int>::min(), "", {}},
        // JSON's escapes; any other escaped byte stands for itself.
        {"{\"plugin\": \"V\", \"name\": \"a\\tb\\rc\\/d\\u0041\\\"\\\\\\b\\f\\q\"}", 1, "a\tb\rc/dA\"\\\b\fq", {}},
        {"{\"plugin\": \"V\", \"name\": \"\\u00e9\\u20AC\\ud83c\\udfb9\\u0000.\\u001f\"}",
         1,
         std::string ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9\0.\x1f", 12),
         {}},
        // Half a surrogate pair has no UTF-8 form; a \u without four hex digits is plain text.
        {"{\"plugin\": \"V\", \"name\": \"\\ud800x\\udc00\\ud83c\\u0041\\u12g\\u\"}",
         1,
         "\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd"
         "Au12gu",
         {}},
        // Raw control and non-ASCII bytes pass through; the text after the object is not read.
        {"{\"plugin\": \"V\", \"name\": \"\t\xc3\xa9\"} trailing { garbage", 1, "\t\xc3\xa9", {}},
        // Keys compare after escapes.
        {"{\"plug\\in\": \"V\", \"na\\me\": \"x\"}", 1, "x", {}},
    };

    for (const auto& c : cases)
    {
        PresetData preset;
        std::string error;
        ASSERT_TRUE (parsePresetJson (c.text, preset, &error)) << c.text << ": " << error;
        // Every case sets plugin to "V", so this is checked unconditionally.
        EXPECT_EQ (preset.plugin, "V");
        EXPECT_EQ (preset.format, c.format) << c.text;
        EXPECT_EQ (preset.name, c.name) << c.text;
        EXPECT_EQ (preset.values, c.values) << c.text;
    }
}

TEST (PresetFile, FileNames)
{
    // Each non-ASCII byte becomes "_", so the two bytes of ö give "J__rg". The name is cut to 200
    // characters first and trailing spaces and dots are trimmed after. So 199 a's plus "  . tail"
    // cuts to 199 a's and a space, then trims to 199 a's. A name left empty becomes Untitled.
    const std::pair<std::string, std::string> cases[] = {
        {"Warm Pad", "Warm Pad.krmpreset"},
        {"a/b:c", "a_b_c.krmpreset"},
        {"J\xc3\xb6rg", "J__rg.krmpreset"},
        {"  lead . ", "  lead.krmpreset"},
        {" . . ", "Untitled.krmpreset"},
        {"", "Untitled.krmpreset"},
        {"v1.2_x-y", "v1.2_x-y.krmpreset"},
        {std::string (250, 'a') + "b", std::string (200, 'a') + ".krmpreset"},
        {std::string (199, 'a') + "  . tail", std::string (199, 'a') + ".krmpreset"},
    };

    for (const auto& [name, file] : cases)
        EXPECT_EQ (makePresetFileName (name), file) << name;
}

TEST (PresetFile, StoreReplacesOnlyWithTheWholeText)
{
    const auto folder = juce::File::createTempFile ("store");
    ASSERT_TRUE (folder.createDirectory());
    // Counts files matching the pattern ".*". The target and blocked names don't match it, so any
    // file that does is a stray left behind.
    const auto leftovers = [&] { return folder.findChildFiles (juce::File::findFiles, false, ".*").size(); };

    // A new file, then a replacement, with CR LF line ends and no byte-order mark.
    const auto target = folder.getChildFile (makePresetFileName (std::string (400, 'n')));
    // Bare LF becomes CR LF while an existing CR LF is not doubled. The second write then replaces
    // the first completely.
    ASSERT_TRUE (writePresetFile (target, "{\n  \"a\": 1\r\n}\n"));
    ASSERT_TRUE (writePresetFile (target, "{\n}\n"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString().toStdString(), "{\r\n}\r\n");
    EXPECT_EQ (leftovers(), 0);

    // A target that cannot be replaced stays as it is and no temporary file is left.
    const auto blocked = folder.getChildFile ("blocked.krmpreset");
    // Creating a file inside makes "blocked" a non-empty directory, which the store cannot
    // replace.
    ASSERT_TRUE (blocked.getChildFile ("inside").create());
    EXPECT_FALSE (writePresetFile (blocked, "{}\n"));
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (leftovers(), 0);

    // A missing folder fails without creating anything.
    EXPECT_FALSE (writePresetFile (folder.getChildFile ("missing/x.krmpreset"), "{}\n"));
    // The failed write must not create the missing parent folder.
    EXPECT_FALSE (folder.getChildFile ("missing").exists());

    folder.deleteRecursively();
}

TEST (PresetFile, StoreRefusesATextTheScanWouldRefuse)
{
    const auto folder = juce::File::createTempFile ("store");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Keep.krmpreset");
    const auto stored = [&]
    {
        juce::MemoryBlock bytes;
        target.loadFileAsData (bytes);
        return std::string ((const char*)bytes.getData(), bytes.getSize());
    };

    // The limit counts the bytes on disk, after the line ends became CR LF.
    const auto limit = (size_t)maxUserPresetFileSize;
    struct Case
    {
        const char* what;
        std::string text;
        bool fits;
    };
    // Trace: limit−2 x's plus "\n" is stored as limit bytes and fits. limit−1 x's plus "\n"
    // becomes limit+1 bytes and is refused.
    const Case cases[] = {
        {"the limit exactly", std::string (limit, 'x'), true},
        {"one byte over", std::string (limit + 1, 'x'), false},
        {"the limit with a CR LF", std::string (limit - 2, 'x') + "\n", true},
        {"over once its line end is CR LF", std::string (limit - 1, 'x') + "\n", false},
    };
    for (const auto& c : cases)
    {
        // "{}\n" is stored as the 4 bytes "{}\r\n", so a refused write must leave exactly 4 bytes.
        ASSERT_TRUE (writePresetFile (target, "{}\n"));
        EXPECT_EQ (writePresetFile (target, c.text), c.fits) << c.what;
        EXPECT_EQ (stored().size(), c.fits ? limit : 4u) << c.what;
    }

    // Bytes stored as they are meet the same limit.
    EXPECT_FALSE (replaceFileContent (target, std::string (limit + 1, 'x')));
    EXPECT_EQ (stored(), "{}\r\n");
    // Only Keep.krmpreset remains, so no temporary file outlives a refused write.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    folder.deleteRecursively();
}
