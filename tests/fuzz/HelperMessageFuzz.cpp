// Fuzz target: a message text from the web view helper as the plug-in reads
// it: the bounds check, then the strict JSON reader. Every refusal carries its
// reason; every accepted text becomes values whose strings are UTF-8 without
// a NUL, nested no deeper than the check allows.

#include "core/Utf8Check.h"
#include "editor/HelperMessages.h"
#include "editor/PageJson.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void requireValidText (const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    if (! isValidUtf8 (bytes, std::strlen (bytes)) || (int)std::strlen (bytes) != text.getNumBytesAsUTF8())
        std::abort();
}

// Recursion is safe here: the reader refuses anything deeper than the bound.
void requireValidValue (const juce::var& value, int depth)
{
    if (depth > maxHelperMessageNesting + 1)
        std::abort();

    if (value.isString())
        requireValidText (value.toString());
    else if (value.isDouble() && ! std::isfinite ((double)value))
        std::abort();
    else if (const auto* array = value.getArray())
        for (const auto& item : *array)
            requireValidValue (item, depth + 1);
    else if (auto* object = value.getDynamicObject())
        for (const auto& member : object->getProperties())
        {
            requireValidText (member.name.toString());
            requireValidValue (member.value, depth + 1);
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    if (findHelperMessageFault (text).isNotEmpty())
        return 0;

    juce::var value;
    const auto fault = parsePageJson (text, value, maxHelperMessageNesting);
    if (fault.isNotEmpty())
    {
        requireValidText (fault);
        if (! value.isVoid())
            std::abort();
        return 0;
    }

    requireValidValue (value, 0);
    return 0;
}
