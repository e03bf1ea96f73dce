#pragma once

// The pipe protocol between the plug-in and its web view helper program.
//
// Every message is a frame: a 12-byte header (type, text length, data length,
// each a 32-bit unsigned integer in host byte order: both ends run on the same
// machine), then the text (UTF-8, often JSON), then the binary data.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace helperprotocol
{
// The helper reads its frames on this descriptor and writes on the next one.
constexpr int helperReadFd = 3;
constexpr int helperWriteFd = 4;

constexpr uint32_t maxTextLength = 64u * 1024u * 1024u;
constexpr uint32_t maxDataLength = 256u * 1024u * 1024u;

enum Type : uint32_t
{
    // plug-in to helper
    setup = 1,    // text: JSON {userScript, userDataFolder, scheme, host}
    navigate = 2, // text: URL
    evaluate = 3, // text: script
    resource = 4, // text: JSON {id, found, mimeType}; data: the bytes
    decision = 5, // text: JSON {id, allow}

    // helper to plug-in
    window = 10,     // text: the X window id of the page's plug window, decimal
    request = 11,    // text: JSON {id, path}
    navigation = 12, // text: JSON {id, url}
    newWindow = 13,  // text: URL
    event = 14,      // text: JSON {name, payload}
    pageEnded = 15,  // text: why the page's web process ended ("crashed", ...); the view is empty
};

struct Frame
{
    uint32_t type = 0;
    std::string text;
    std::vector<char> data;
};

inline std::vector<char> encode (uint32_t type, const std::string& text, const char* data = nullptr, size_t size = 0)
{
    std::vector<char> bytes (12 + text.size() + size);
    const uint32_t header[3] = {type, static_cast<uint32_t> (text.size()), static_cast<uint32_t> (size)};
    std::memcpy (bytes.data(), header, 12);
    if (! text.empty())
        std::memcpy (bytes.data() + 12, text.data(), text.size());
    if (size > 0)
        std::memcpy (bytes.data() + 12 + text.size(), data, size);
    return bytes;
}

// Collects bytes as they arrive and hands out whole frames.
class FrameReader
{
public:
    void append (const char* bytes, size_t size)
    {
        if (consumed > 0)
        {
            buffer.erase (buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t> (consumed));
            consumed = 0;
        }
        buffer.insert (buffer.end(), bytes, bytes + size);
    }

    // False when no whole frame is buffered yet; broken is set for a header
    // with impossible lengths (the stream cannot be trusted after that).
    bool next (Frame& frame)
    {
        if (buffer.size() - consumed < 12)
            return false;

        uint32_t header[3];
        std::memcpy (header, buffer.data() + consumed, 12);
        if (header[1] > maxTextLength || header[2] > maxDataLength)
        {
            broken = true;
            return false;
        }

        const size_t total = 12 + static_cast<size_t> (header[1]) + header[2];
        if (buffer.size() - consumed < total)
            return false;

        const char* start = buffer.data() + consumed + 12;
        frame.type = header[0];
        frame.text.assign (start, header[1]);
        frame.data.assign (start + header[1], start + header[1] + header[2]);
        consumed += total;

        if (consumed == buffer.size())
        {
            buffer.clear();
            consumed = 0;
        }
        return true;
    }

    bool broken = false;

private:
    std::vector<char> buffer;
    size_t consumed = 0;
};
} // namespace helperprotocol
