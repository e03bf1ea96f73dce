// Frames between the plug-in and its web view helper: whatever way the pipe
// splits the bytes, the reader hands out the same whole frames; whatever the
// frames hold, the editor takes them without harm.

#include "EditorTestFixture.h"

#include "editor/HelperMessages.h"

#include <gtest/gtest.h>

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
