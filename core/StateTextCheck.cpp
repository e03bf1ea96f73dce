/*
 * Decides whether a saved state blob's XML text may be handed to the framework's parser, and
 * parses it only when it passes. The checker walks the text once, front to back, with a single
 * cursor `pos` and an open-element count. It moves between character data, comments, instructions,
 * CDATA, end tags and start tags, and keeps running totals of names and references. Any construct
 * it does not recognise ends the walk with a refusal. `parseStateBlob` reads the blob's header
 * first, then runs the walk over only the text part.
 */
#include "core/StateTextCheck.h"

#include "core/Utf8Check.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstring>

namespace
{
class StateTextCheck
{
public:
    // `end` is the given length cut at the first zero byte, so a zero byte ends the text and
    // nothing after it is checked.
    StateTextCheck (const char* textToCheck, size_t length)
        : text (textToCheck)
        , end (strnlen (textToCheck, length))
    {
    }

    bool isAcceptable()
    {
        // The whole text is checked as UTF-8 before the walk, so the byte tests below only ever
        // meet complete sequences.
        if (! isValidUtf8 (text, end))
            return false;

        // The number of open elements; zero means the walk is outside the root element.
        int depth = 0;

        for (;;)
        {
            if (! skipCharacterData (depth))
                return false;

            if (pos >= end)
                return true; // the parser reports what is left unclosed

            if (startsWith ("<!--"))
            {
                // Comments are allowed at any depth, and the search for the end starts after the
                // opening four bytes. For "<!---->" the search begins at offset 4, finds "-->"
                // there, and leaves `pos` at 7.
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                // Inside an element the parser skips an instruction while it
                // looks for the next child, then steps back before it to read
                // any text that follows and stops at its '<' again: it never
                // returns. Before the root it only skips them.
                if (depth > 0 || ! skipPast (2, "?>"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                // CDATA is only allowed inside the root element.
                if (depth == 0 || ! skipPast (9, "]]>"))
                    return false;
            }
            else if (startsWith ("<!"))
            {
                return false; // a document type or another declaration
            }
            else if (startsWith ("</"))
            {
                // An end tag's name is not compared with the open element; everything up to its
                // first '>' is skipped.
                if (depth == 0 || ! skipPast (2, ">"))
                    return false;
                if (--depth == 0)
                    return true; // the parser ignores what follows the root
            }
            else
            {
                bool closed = false;
                if (! readStartTag (closed))
                    return false;
                // A root element that closes itself is the whole document.
                if (closed && depth == 0)
                    return true;
                // Only elements left open count toward the limit: with a limit of 8, a ninth
                // nested open element is refused.
                if (! closed && ++depth > maxStateNesting)
                    return false;
            }
        }
    }

private:
    bool startsWith (const char* prefix) const
    {
        const auto length = std::strlen (prefix);
        // Checking the remaining length first keeps `memcmp` inside the text; `pos` never passes
        // `end`.
        return end - pos >= length && std::memcmp (text + pos, prefix, length) == 0;
    }

    bool skipPast (size_t skip, const char* terminator)
    {
        const auto length = std::strlen (terminator);
        // The search starts after the opening bytes, so an opener cannot also count as its own
        // terminator. On failure `pos` is left unchanged, and every caller then refuses.
        for (auto at = pos + skip; at + length <= end; ++at)
        {
            if (std::memcmp (text + at, terminator, length) == 0)
            {
                pos = at + length;
                return true;
            }
        }
        return false;
    }

    // Matches the space and the control bytes 0x09 to 0x0D (tab, line feed, vertical tab, form
    // feed, carriage return).
    static bool isWhitespace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // ASCII only, so a name that contains any byte of 0x80 or above is refused.
    static bool isNameByte (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || c == ':';
    }

    void skipWhitespace()
    {
        while (pos < end && isWhitespace (text[pos]))
            ++pos;
    }

    // Element and attribute names alike, counted against maxStateNames.
    bool readName()
    {
        // The count goes up before the name is read, so even an empty name uses up one from the
        // allowance.
        if (++names > maxStateNames)
            return false;

        const auto start = pos;
        while (pos < end && isNameByte (text[pos]))
            ++pos;
        return pos > start;
    }

    static bool isHexDigit (char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Only the references that the parser reads in place: the five named
    // ones and numeric ones of a length it accepts.
    bool skipReference()
    {
        // This running total covers the whole text; the per-value total is kept in `readStartTag`.
        if (++references > maxStateReferences)
            return false;

        ++pos;
        for (const char* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        {
            const auto length = std::strlen (name);
            // Names are matched ignoring case, so "&AMP;" passes just as "&amp;" does.
            if (end - pos >= length && juce::String (text + pos, length).equalsIgnoreCase (name))
            {
                pos += length;
                return true;
            }
        }

        if (pos >= end || text[pos] != '#')
            return false;
        ++pos;

        const bool hex = pos < end && (text[pos] == 'x' || text[pos] == 'X');
        if (hex)
            ++pos;

        const auto start = pos;
        while (pos < end && (hex ? isHexDigit (text[pos]) : (text[pos] >= '0' && text[pos] <= '9')))
            ++pos;

        const auto digits = pos - start;
        // At least one digit is required, at most 8 in hex or 12 in decimal, and a ';' must
        // follow. "&#x41;" passes; "&#;" and a reference with no ';' are refused. The value itself
        // is not range-checked here.
        if (digits == 0 || digits > (hex ? 8u : 12u) || pos >= end || text[pos] != ';')
            return false;
        ++pos;
        return true;
    }

    // Text up to the next '<': only whitespace before the root element.
    bool skipCharacterData (int depth)
    {
        // Stops with `pos` on the '<', so the caller's prefix tests start from it.
        while (pos < end && text[pos] != '<')
        {
            if (text[pos] == '&')
            {
                // A reference outside the root is refused, just as any other non-whitespace text
                // there is.
                if (depth == 0 || ! skipReference())
                    return false;
            }
            else if (depth == 0 && ! isWhitespace (text[pos]))
            {
                return false;
            }
            else
            {
                ++pos;
            }
        }
        return true;
    }

    // '<', a name, then attributes of the form name="value" or name='value'.
    bool readStartTag (bool& closed)
    {
        // This is reached for a '<' that matched no other form; a '<' followed by whitespace or a
        // non-name byte then fails in `readName`.
        ++pos;
        if (! readName())
            return false;

        for (int attributes = 0;; ++attributes)
        {
            skipWhitespace();

            // "/>" is tested before ">" so a self-closing tag is not read as an open one.
            if (startsWith ("/>"))
            {
                pos += 2;
                closed = true;
                return true;
            }

            if (pos < end && text[pos] == '>')
            {
                ++pos;
                closed = false;
                return true;
            }

            // `attributes` counts those already read, so with a limit of 256 the 257th attribute
            // is refused.
            if (attributes == maxStateAttributesPerElement || ! readName())
                return false;

            skipWhitespace();
            if (pos >= end || text[pos] != '=')
                return false;
            ++pos;
            skipWhitespace();

            if (pos >= end || (text[pos] != '"' && text[pos] != '\''))
                return false;

            // The value runs to the next copy of its own quote, so the other quote may appear
            // inside it.
            const char quote = text[pos++];
            // Reset for each attribute; the global `references` total keeps growing across all of
            // them.
            int valueReferences = 0;
            while (pos < end && text[pos] != quote)
            {
                if (text[pos] == '&')
                {
                    if (++valueReferences > maxStateReferencesPerValue || ! skipReference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }

            // A value that runs to the end of the text without its closing quote is refused.
            if (pos >= end)
                return false;
            ++pos;
        }
    }

    const char* text;
    size_t end;
    size_t pos = 0;
    int names = 0;
    int references = 0;
};
} // namespace

bool isAcceptableStateText (const char* text, size_t length)
{
    // A fresh checker for each call, so the position and both totals start at zero.
    return StateTextCheck (text, length).isAcceptable();
}

// The framework's blob, checked before its XML reaches the parser.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    // A blob must be longer than its 8 header bytes (4 for the tag, 4 for the length), so a blob
    // holding only a header is refused.
    if (data == nullptr || sizeInBytes <= 8 || (size_t)sizeInBytes > maxStateSize || std::memcmp (data, "VC2!", 4) != 0)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    // The length is read little-endian from bytes 4 to 7: bytes 10 00 00 00 give 16. Casting to a
    // signed type turns a set top bit into a negative length, which the next test refuses.
    const auto length =
        (int32_t)((uint32_t)bytes[4] | (uint32_t)bytes[5] << 8 | (uint32_t)bytes[6] << 16 | (uint32_t)bytes[7] << 24);
    if (length <= 0)
        return {};

    // Uses the smaller of the declared length and the bytes actually present. A 108-byte blob
    // declaring 200 has only 100 text bytes checked.
    const auto textLength = (size_t)juce::jmin (sizeInBytes - 8, length);
    if (! isAcceptableStateText (reinterpret_cast<const char*> (bytes + 8), textLength))
        return {};

    // The framework receives the whole blob, header included, and reads the header itself.
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
