// Frames between the plug-in and its web view helper: whatever way the pipe
// splits the bytes, the reader hands out the same whole frames.

#include "editor/HelperProtocol.h"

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
