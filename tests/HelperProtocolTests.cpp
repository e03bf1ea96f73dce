// Frames between the plug-in and its web view helper: whatever way the pipe
// splits the bytes, the reader hands out the same whole frames; whatever the
// frames hold, the editor takes them without harm.

#include "EditorTestFixture.h"

#include "core/Utf8Check.h"
#include "editor/HelperMessages.h"
#include "editor/PageJson.h"
#include "presets/PresetFile.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace hp = helperprotocol;

TEST (HelperProtocol, FramesSurviveAnySplitOfTheStream)
{
    const std::string binary ("\0\1\2\xff", 4);
    std::vector<char> stream;
    for (const auto& frame : {hp::encode (hp::navigate, "vantorel://editor/"),
                              hp::encode (hp::resource, "{\"id\":1}", binary.data(), binary.size()),
                              hp::encode (hp::evaluate, ""), hp::encode (hp::event, std::string (70000, 'x'))})
        stream.insert (stream.end(), frame.begin(), frame.end());

    for (size_t chunk : {size_t (1), size_t (5), size_t (12), size_t (13), size_t (4096), stream.size()})
    {
        hp::FrameReader reader;
        std::vector<hp::Frame> frames;
        for (size_t offset = 0; offset < stream.size(); offset += chunk)
        {
            reader.append (stream.data() + offset, std::min (chunk, stream.size() - offset));
            hp::Frame frame;
            while (reader.next (frame))
                frames.push_back (frame);
        }

        ASSERT_EQ (frames.size(), 4u) << "chunk " << chunk;
        EXPECT_EQ (frames[0].type, hp::navigate);
        EXPECT_EQ (frames[0].text, "vantorel://editor/");
        EXPECT_EQ (frames[1].text, "{\"id\":1}");
        EXPECT_EQ (std::string (frames[1].data.begin(), frames[1].data.end()), binary);
        EXPECT_TRUE (frames[2].text.empty());
        EXPECT_EQ (frames[3].text.size(), 70000u);
        EXPECT_FALSE (reader.broken);
    }
}

TEST (HelperProtocol, ImpossibleLengthsMarkTheStreamBroken)
{
    const uint32_t header[3] = {hp::event, 0xffffffffu, 0};
    hp::FrameReader reader;
    reader.append (reinterpret_cast<const char*> (header), sizeof (header));
    hp::Frame frame;
    EXPECT_FALSE (reader.next (frame));
    EXPECT_TRUE (reader.broken);
}

namespace
{
class HelperMessages : public EditorTest
{
protected:
    // One frame from the helper, through the handler the plug-in's backend uses.
    void receive (uint32_t type, const std::string& text)
    {
        hp::Frame frame;
        frame.type = type;
        frame.text = text;
        HelperMessageActions actions;
        actions.reply = [this] (uint32_t replyType, const std::string& replyText, const VantoWebResource*) {
            replies.push_back ({replyType, replyText});
        };
        actions.embedWindow = [] (unsigned long) {};
        handleHelperMessage (frame, fake->client, actions);
    }

    std::vector<std::pair<uint32_t, std::string>> replies;
};

std::string repeat (const std::string& text, size_t times)
{
    std::string result;
    result.reserve (text.size() * times);
    for (size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

std::string jsError (const std::string& message)
{
    return R"({"name":"uiJsError","payload":{"message":)" + message + "}}";
}

// The page moving the cutoff knob, with the value's JSON text as given.
std::string paramChange (const std::string& value, const std::string& path = "/Vantorel/VCF/Cutoff")
{
    return R"({"name":"uiParamChange","payload":{"path":")" + path + R"(","value":)" + value + "}}";
}
} // namespace

TEST_F (HelperMessages, TooLargeTooDeepOrMalformedMessagesAreRefusedUnread)
{
    const std::string refused = "[BRIDGE] message from the web view refused unread: ";
    std::string members = "{";
    for (int i = 0; i < 2000; ++i)
        members += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":0";
    members += "}";

    struct Case
    {
        const char* what;
        uint32_t type;
        std::string text;
        std::string line; // the one line logged
    };
    const Case cases[] = {
        // The framework's parser recurses once per level: 50,000 overflow the stack.
        {"arrays nested 50,000 deep", hp::event, jsError (repeat ("[", 50000) + repeat ("]", 50000)),
         refused + "nested deeper than 64 levels"},
        {"objects nested 65 deep", hp::request, repeat ("{\"a\":", 65) + "0" + repeat ("}", 65),
         refused + "nested deeper than 64 levels"},
        // A double quote inside a single-quoted string opens no string.
        {"nesting after a quote in single quotes", hp::event,
         jsError ("['\"'," + repeat ("[", 100) + repeat ("]", 100) + "]"), refused + "nested deeper than 64 levels"},
        {"two megabytes", hp::event, jsError ("\"" + std::string (2 << 20, 'x') + "\""),
         refused + "larger than 1048576 bytes (" + std::to_string (jsError ("").size() + (2 << 20) + 2) + " bytes)"},
        // The parser finds each new member's name among those before it.
        {"2,000 members", hp::event, jsError (members), refused + "more than 1024 object members"},
        {"not UTF-8", hp::newWindow, "https://example.com/\xc0\xaf", refused + "not UTF-8"},
        // A NUL cut the text short and a byte-order mark made it unreadable:
        // both were dropped without a word.
        {"a raw NUL", hp::event, jsError (std::string ("\"a\0b\"", 5)), refused + "holds a NUL byte at byte 43"},
        {"a leading byte-order mark", hp::event, "\xef\xbb\xbf" + jsError ("\"x\""),
         refused + "starts with a byte-order mark"},
        // Not JSON: the framework's reader took "-x" as -72 and moved the knob.
        {"-x for a value", hp::event, paramChange ("-x"), refused + "not JSON: bad number at byte 74"},
        {"single quotes", hp::event, paramChange ("'0.1'"), refused + "not JSON: expected a value at byte 73"},
        {"a sign alone", hp::event, paramChange ("- 1"), refused + "not JSON: bad number at byte 74"},
        {"a leading zero", hp::event, paramChange ("01"), refused + "not JSON: bad number at byte 75"},
        {"text after the message", hp::event, paramChange ("1") + "x",
         refused + "not JSON: text after the value at byte 76"},
        {"a bad escape", hp::event, jsError ("\"\\a\""), refused + "not JSON: bad escape at byte 43"},

        // Brackets inside strings are text; a long message within the bounds passes.
        {"brackets in a string", hp::event, jsError ("\"" + repeat ("[{", 1000) + "\""),
         "[UI JS ERROR] " + repeat ("[{", 200) + "...[1600 more]"},
        {"64 kilobytes", hp::event, jsError ("\"" + std::string (65536, 'y') + "\""),
         "[UI JS ERROR] " + std::string (400, 'y') + "...[65136 more]"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        skipLines();
        receive (c.type, c.text);
        EXPECT_EQ (newLines(), juce::StringArray (juce::String (c.line)));
        EXPECT_TRUE (replies.empty());
        EXPECT_TRUE (opened.isEmpty());

        // The editor carries on.
        receive (hp::event, R"({"name":"uiParamChange","payload":{"path":"/Vantorel/VCF/Cutoff","value":0.25}})");
        EXPECT_EQ (newLines(),
                   juce::StringArray ("[UI->DSP] path=/Vantorel/VCF/Cutoff rawValue=0.25 realValue=0.2500"));
        receive (hp::event, R"({"name":"uiParamChange","payload":{"path":"/Vantorel/VCF/Cutoff","value":0.5}})");
        EXPECT_EQ (newLines(), juce::StringArray ("[UI->DSP] path=/Vantorel/VCF/Cutoff rawValue=0.5 realValue=0.5000"));
    }
}

TEST_F (HelperMessages, ThePageProcessEndingReachesTheEditor)
{
    skipLines();
    const auto visits = fake->visited.size();
    // The reason is the helper's text: it reaches the log escaped.
    receive (hp::pageEnded, "crashed\n[EDITOR] forged");
    EXPECT_EQ (newLines(), juce::StringArray (editor->getTracePrefix() +
                                              "[PAGE] web process ended #1 (crashed\\n[EDITOR] forged); loading "
                                              "the page again"));
    EXPECT_EQ (fake->visited.size(), visits + 1);
    EXPECT_TRUE (replies.empty());
}

TEST_F (HelperMessages, PageNumbersAreReadAsTheNumbersTheySay)
{
    // The framework's reader added the digits of a long integer into a
    // wrapping 64-bit integer: 1e19 written out landed at the minimum.
    auto& cutoff = *processor->getParameterState().getParameter ("/Vantorel/VCF/Cutoff");
    struct Case
    {
        const char* json;
        float normalised; // where the knob lands
    };
    const Case cases[] = {
        {"10000000000000000000", 1.0f},  // 1e19 as the page's JSON writes it
        {"-10000000000000000000", 0.0f}, // -1e19
        {"18446744073709551616", 1.0f},  // 2^64
        {"9223372036854775808", 1.0f},   // 2^63
        {"-9223372036854775809", 0.0f},
        {"1e19", 1.0f},
        {"-1E+19", 0.0f},
        {"1e400", 1.0f}, // beyond the double range: still the top
        {"-1e400", 0.0f},
        {"1e-400", 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        cutoff.setValueNotifyingHost (0.5f);
        receive (hp::event, paramChange (c.json));
        EXPECT_EQ (cutoff.getValue(), c.normalised);
    }

    // Indices are numbers too: 2^64 wrapped to 0 and loaded the first preset.
    receive (hp::event, R"({"name":"uiReady","payload":{}})");
    cutoff.setValueNotifyingHost (0.5f);
    skipLines();
    for (const char* index : {"18446744073709551616", "18446744073709551617", "-18446744073709551616", "4294967296"})
    {
        SCOPED_TRACE (index);
        receive (hp::event, std::string (R"({"name":"uiPresetAction","payload":{"action":"load","payload":{"index":)") +
                                index + "}}}");
        EXPECT_EQ (newLines(), juce::StringArray ("[PRESETS] action=load"));
        EXPECT_EQ (cutoff.getValue(), 0.5f);
    }
}

TEST (PageJson, IntegersKeepEveryDigitWithinSixtyFourBits)
{
    // Integers of 19 digits went through a double and lost their last digits.
    using Int64 = juce::int64;
    const std::pair<const char*, juce::var> cases[] = {
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", Int64 (2147483648LL)},
        {"999999999999999999", Int64 (999999999999999999LL)},
        {"1000000000000000001", Int64 (1000000000000000001LL)},
        {"-1000000000000000001", Int64 (-1000000000000000001LL)},
        {"9223372036854775807", std::numeric_limits<Int64>::max()},
        {"-9223372036854775808", std::numeric_limits<Int64>::min()},
        // Beyond 64 bits: the nearest double, as before.
        {"9223372036854775808", 9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775808.0},
        {"99999999999999999999", 1e20},
    };
    for (const auto& [json, expected] : cases)
    {
        juce::var value;
        ASSERT_EQ (parsePageJson (json, value, 4), juce::String()) << json;
        EXPECT_TRUE (value.equalsWithSameType (expected)) << json << " read as " << value.toString()
                                                          << (value.isInt()     ? " (int)"
                                                              : value.isInt64() ? " (int64)"
                                                                                : "");
    }
}

TEST_F (HelperMessages, EveryTextFromThePageReachesAPresetFileAsUtf8)
{
    // Half surrogate pairs, as the page's JSON escapes them, in every field of
    // a SAVE AS; a whole pair is one character.
    receive (hp::event, R"({"name":"uiPresetAction","payload":{"action":"saveAs","payload":)"
                        R"({"name":"N\ud800","author":"A\udc00","tags":"T\ud83d\ude00",)"
                        R"("notes":"a\ud800b\udc00c\udbff\ud800d"}}})");
    const auto file = tempFolder.getChildFile ("Korrimath/Vantorel/Presets/N___.krmpreset");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_TRUE (isValidUtf8 (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    PresetData saved;
    ASSERT_TRUE (parsePresetJson (bytes.toString().toStdString(), saved));
    EXPECT_EQ (saved.name, "N\xef\xbf\xbd");
    EXPECT_EQ (saved.author, "A\xef\xbf\xbd");
    EXPECT_EQ (saved.tags, "T\xf0\x9f\x98\x80");
    EXPECT_EQ (saved.notes, "a\xef\xbf\xbd"
                            "b\xef\xbf\xbd"
                            "c\xef\xbf\xbd\xef\xbf\xbd"
                            "d");

    // An escaped NUL, which the framework's reader took for the end of the
    // text (dropping the whole message), is a replacement character too.
    receive (hp::event, R"({"name":"uiPresetAction","payload":{"action":"saveAs","payload":)"
                        R"({"name":"Z","notes":"a\u0000b"}}})");
    PresetData withNul;
    ASSERT_TRUE (parsePresetJson (
        tempFolder.getChildFile ("Korrimath/Vantorel/Presets/Z.krmpreset").loadFileAsString().toStdString(), withNul));
    EXPECT_EQ (withNul.notes, "a\xef\xbf\xbd"
                              "b");

    // Notes that hold half a pair however they arrive are repaired as the
    // name is.
    const auto half = juce::String::fromUTF8 ("x\xed\xa0\x80y");
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("name", half);
    payload->setProperty ("notes", half);
    fake->emit ("uiPresetAction", object ({{"action", "saveAs"}, {"payload", juce::var (payload)}}));
    PresetData direct;
    ASSERT_TRUE (parsePresetJson (
        tempFolder.getChildFile ("Korrimath/Vantorel/Presets/x___y.krmpreset").loadFileAsString().toStdString(),
        direct));
    EXPECT_EQ (direct.name, "x\xef\xbf\xbdy");
    EXPECT_EQ (direct.notes, "x\xef\xbf\xbdy");
}
