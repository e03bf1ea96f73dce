#include "core/Utf8Check.h"

bool isValidUtf8 (const char* text, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t at = 0; at < length;)
    {
        const unsigned lead = bytes[at++];
        if (lead < 0x80)
            continue;

        // The lead byte fixes the length and the smallest value that length
        // may carry; anything smaller is an overlong form of a shorter one.
        int continuations = 0;
        unsigned value = 0, smallest = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
            continuations = 1, value = lead & 0x1f, smallest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            continuations = 2, value = lead & 0x0f, smallest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            continuations = 3, value = lead & 0x07, smallest = 0x10000;
        else
            return false; // a continuation byte, C0/C1 (always overlong) or F5 and above

        if (length - at < (size_t)continuations)
            return false;

        for (int i = 0; i < continuations; ++i)
        {
            const unsigned next = bytes[at++];
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3f);
        }

        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }
    return true;
}
