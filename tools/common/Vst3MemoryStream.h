/*
 * Serves as an in-memory IBStream for handing state bytes to a VST3 component and capturing what
 * it writes. One byte vector and one position are shared by read, write and seek. Reads copy from
 * the position, writes overwrite or extend the vector, and seeks may move past the end. A
 * read-piece limit caps every read, so callers can check that a component keeps reading until it
 * has all its bytes.
 */
#pragma once

// A VST3 byte stream over memory, as a host hands it to IComponent::setState
// and getState: it reads from and writes to one growing byte array, reports
// its size (ISizeableStream) and can deliver reads in pieces of at most a
// given size, as some hosts' streams do.

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

class Vst3MemoryStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    // A largestReadPiece of 0 means reads are not capped.
    explicit Vst3MemoryStream (std::vector<char> initialBytes = {}, int largestReadPiece = 0)
        : bytes (std::move (initialBytes))
        , largestPiece (largestReadPiece)
    {
    }

    virtual ~Vst3MemoryStream() = default;

    const std::vector<char>& getBytes() const { return bytes; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        // Both IBStream and FUnknown are answered with the IBStream base, so the pointer handed
        // out has the layout of the interface asked for. Each successful query adds a reference.
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IBStream::iid) ||
            Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            addRef();
            *object = static_cast<Steinberg::IBStream*> (this);
            return Steinberg::kResultOk;
        }

        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::ISizeableStream::iid))
        {
            addRef();
            *object = static_cast<Steinberg::ISizeableStream*> (this);
            return Steinberg::kResultOk;
        }

        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    // The stream lives on the caller's stack: counting references only keeps
    // the interface honest for plug-ins that add and release them.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;

        // The count is the bytes left after the position, capped by the request and by the piece
        // size. Past the end this is negative and is clamped to 0, so a read there succeeds with 0
        // bytes. For example, 10 bytes at position 8 with a request of 4 and piece 0 reads 2
        // bytes.
        auto count = std::min<Steinberg::int64> (numBytes, (Steinberg::int64)bytes.size() - position);
        if (largestPiece > 0)
            count = std::min<Steinberg::int64> (count, largestPiece);
        count = std::max<Steinberg::int64> (count, 0);

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t)count);
        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = (Steinberg::int32)count;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;

        // Writing past the end grows the vector, and resize zero-fills any gap left by an earlier
        // seek beyond the end.
        const auto end = (size_t)position + (size_t)numBytes;
        if (end > bytes.size())
            bytes.resize (end);
        if (numBytes > 0)
            std::memcpy (bytes.data() + position, buffer, (size_t)numBytes);
        position = (Steinberg::int64)end;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode,
                                        Steinberg::int64* result) override
    {
        // Any mode other than set or current counts from the end of the bytes.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64)bytes.size();
        const auto target = base + offset;

        if (target < 0)
            return Steinberg::kInvalidArgument;

        position = target;
        if (result != nullptr)
            *result = position;
        // A seek beyond the end is accepted. The next read there returns 0 bytes, and the next
        // write extends the vector.
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override
    {
        if (result == nullptr)
            return Steinberg::kInvalidArgument;
        *result = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64)bytes.size();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        if (size < 0)
            return Steinberg::kInvalidArgument;
        // Shrinking below the position leaves the position unchanged, so later reads return 0
        // bytes.
        bytes.resize ((size_t)size);
        return Steinberg::kResultOk;
    }

private:
    std::vector<char> bytes;
    Steinberg::int64 position = 0;
    int largestPiece = 0;
    std::atomic<Steinberg::uint32> references{1};
};
