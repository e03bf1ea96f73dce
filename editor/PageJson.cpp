/*
 * Reads page messages as strict JSON without recursion. StrictJsonReader walks the text with the
 * cursor it inherits and keeps a stack of the containers open around the current position. Each
 * complete value (a scalar or an empty container) goes into the innermost container, and every
 * container it closes then goes into the one around it in turn. parsePageJson checks the text is
 * UTF-8 first, then runs a fresh reader, and hands out the value only when no fault came back.
 */
#include "editor/PageJson.h"

#include "core/JsonTextCursor.h"
#include "core/Utf8Check.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
class StrictJsonReader : private JsonTextCursor
{
public:
    // maxDepth counts open containers: with 0, any array or object is refused.
    StrictJsonReader (const std::string& textToRead, int maxDepthToAllow)
        : JsonTextCursor (textToRead)
        , maxDepth (maxDepthToAllow)
    {
    }

    juce::String read (juce::var& result)
    {
        // The containers open around the current position, innermost last;
        // an explicit stack, so no nesting can exhaust the call stack.
        struct Open
        {
            juce::var container;
            bool isObject = false;
            // Left empty for a member with an empty name, whose value is then dropped when it is
            // stored.
            juce::String key; // the member the next value belongs to
        };
        std::vector<Open> open;

        skipWhitespace();
        for (;;)
        {
            juce::var value;
            if (! atEnd() && (text[pos] == '{' || text[pos] == '['))
            {
                const bool isObject = text[pos++] == '{';
                // Checked before the container is made: with maxDepth 64, the 65th nested opener
                // is refused.
                if ((int)open.size() >= maxDepth)
                    return "nested deeper than " + juce::String (maxDepth) + " levels";

                Open container;
                container.isObject = isObject;
                container.container =
                    isObject ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>());
                skipWhitespace();
                // "{}" or "[]" is a complete value at once and is never pushed onto the stack.
                if (! consume (isObject ? '}' : ']'))
                {
                    // Reads the first name and its ':', so the next pass starts at that member's
                    // value.
                    if (isObject)
                        if (auto fault = readMemberName (container.key); fault.isNotEmpty())
                            return fault;
                    open.push_back (std::move (container));
                    continue;
                }
                value = container.container;
            }
            else if (auto fault = readScalar (value); fault.isNotEmpty())
            {
                return fault;
            }

            // A complete value: into its container, closing every container
            // that ends with it.
            for (;;)
            {
                // An empty stack means this is the top-level value, so only whitespace may follow
                // it.
                if (open.empty())
                {
                    skipWhitespace();
                    if (! atEnd())
                        return fault ("text after the value");
                    result = value;
                    return {};
                }

                auto& top = open.back();
                if (! top.isObject)
                    top.container.getArray()->add (value);
                else if (top.key.isNotEmpty())
                    top.container.getDynamicObject()->setProperty (top.key, value);

                skipWhitespace();
                if (consume (','))
                {
                    skipWhitespace();
                    if (top.isObject)
                        if (auto fault = readMemberName (top.key); fault.isNotEmpty())
                            return fault;
                    // Back to the outer loop for the next value. For "[1,]" that finds ']', which
                    // readScalar refuses as "expected a value".
                    break;
                }
                if (! consume (top.isObject ? '}' : ']'))
                    return fault (top.isObject ? "expected ',' or '}'" : "expected ',' or ']'");

                // Taken before pop_back, since top refers to the element being removed; the closed
                // container is then placed in its parent.
                value = top.container;
                open.pop_back();
            }
        }
    }

private:
    juce::String fault (const char* what) const
    {
        // pos is the byte offset where reading stopped.
        return "not JSON: " + juce::String (what) + " at byte " + juce::String ((juce::int64)pos);
    }

    juce::String readMemberName (juce::String& name)
    {
        if (atEnd() || text[pos] != '"')
            return fault ("expected a member name");
        if (auto failure = readString (name); failure.isNotEmpty())
            return failure;
        skipWhitespace();
        if (! consume (':'))
            return fault ("expected ':'");
        skipWhitespace();
        return {};
    }

    bool consumeWord (const char* word)
    {
        const auto length = std::strlen (word);
        // Matches a prefix only. What follows, as in "truex", is refused afterwards as text where
        // a ',' or the end was expected.
        if (text.compare (pos, length, word) != 0)
            return false;
        pos += length;
        return true;
    }

    juce::String readScalar (juce::var& value)
    {
        if (atEnd())
            return fault ("expected a value");

        const char c = text[pos];
        if (c == '"')
        {
            juce::String string;
            auto failure = readString (string);
            value = string;
            return failure;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return readNumber (value);
        if (consumeWord ("true"))
            value = true;
        else if (consumeWord ("false"))
            value = false;
        else if (! consumeWord ("null"))
            return fault ("expected a value");
        return {};
    }

    juce::String readString (juce::String& result)
    {
        // Callers have checked that text[pos] is the opening quote.
        ++pos; // the opening quotation mark
        std::string bytes;

        for (;;)
        {
            if (atEnd())
                return fault ("string not closed");

            const auto c = (unsigned char)text[pos];
            if (c == '"')
            {
                ++pos;
                break;
            }
            // Bytes from 0x80 up are copied as they are; parsePageJson has already checked the
            // whole text is UTF-8.
            if (c < 0x20)
                return fault ("control character in a string");
            if (c != '\\')
            {
                bytes += (char)c;
                ++pos;
                continue;
            }

            ++pos;
            if (atEnd())
                return fault ("string not closed");
            const char escaped = text[pos++];
            if (const int byte = escapedByte (escaped); byte >= 0)
            {
                bytes += (char)byte;
                continue;
            }
            if (escaped != 'u')
            {
                // Steps back so the reported offset points at the unknown escape letter.
                --pos;
                return fault ("bad escape");
            }

            const int unit = readHexUnit();
            if (unit < 0)
                return fault ("bad \\u escape");

            // No NUL inside a framework string.
            const auto character = readEscapedCharacter (unit);
            appendUtf8 (bytes, character == 0 ? U'\xfffd' : character);
        }

        result = juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
        return {};
    }

    juce::String readNumber (juce::var& value)
    {
        const auto start = pos;
        const auto digits = [this]
        {
            const auto from = pos;
            while (! atEnd() && text[pos] >= '0' && text[pos] <= '9')
                ++pos;
            return pos - from;
        };

        // A leading '+' never reaches this point, because readScalar dispatches only on '-' or a
        // digit. A lone "-" fails on zero integer digits.
        consume ('-');
        const auto integerStart = pos;
        const auto integerDigits = digits();
        // "01" is refused, while "0" and "10" pass.
        if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0'))
            return fault ("bad number");

        bool isInteger = true;
        if (consume ('.'))
        {
            isInteger = false;
            if (digits() == 0)
                return fault ("bad number");
        }
        if (consume ('e') || consume ('E'))
        {
            isInteger = false;
            if (! consume ('+'))
                consume ('-');
            // "1e" and "1e+" are refused; "1e+5" passes.
            if (digits() == 0)
                return fault ("bad number");
        }

        const auto number = text.substr (start, pos - start);

        if (isInteger)
        {
            // The digits as a magnitude, up to the largest the sign allows:
            // the most negative integer has no positive counterpart.
            const bool negative = text[start] == '-';
            // 9223372036854775807 for a positive number, 9223372036854775808 for a negative one.
            const auto largest =
                static_cast<std::uint64_t> (std::numeric_limits<juce::int64>::max()) + (negative ? 1 : 0);
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (size_t i = integerStart; i < pos && fits; ++i)
            {
                const auto digit = static_cast<std::uint64_t> (text[i] - '0');
                // Checks before multiplying that magnitude*10+digit stays within largest. For
                // 9223372036854775808, the last step has magnitude 922337203685477580 and digit 8.
                // Positive, the bound is 922337203685477579, so it fails and the number is read as
                // a double. Negative, the bound is 922337203685477580, so it fits.
                fits = magnitude <= (largest - digit) / 10;
                magnitude = magnitude * 10 + digit;
            }
            if (fits)
            {
                // Subtracting 1 before negating avoids overflow at -2^63, and "-0" becomes plain
                // 0.
                const auto integer = ! negative       ? static_cast<juce::int64> (magnitude)
                                     : magnitude == 0 ? juce::int64 (0)
                                                      : -static_cast<juce::int64> (magnitude - 1) - 1;
                value = integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max()
                            ? juce::var ((int)integer)
                            : juce::var (integer);
                return {};
            }
        }

        // The grammar above is a subset of what strtod reads, and the C
        // locale keeps '.' the decimal point whatever the host set.
        static const locale_t classicLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
        // An integer too large for 64 bits also arrives here: 1e19 written out becomes the double
        // 1e19.
        auto real = strtod_l (number.c_str(), nullptr, classicLocale);
        if (std::isinf (real))
            real = std::copysign (std::numeric_limits<double>::max(), real);
        value = real;
        return {};
    }

    const int maxDepth;
};
} // namespace

juce::String parsePageJson (const std::string& text, juce::var& result, int maxDepth)
{
    // Cleared first, so every refusal leaves result void.
    result = juce::var();
    if (! isValidUtf8 (text.data(), text.size()))
        return "not UTF-8";

    juce::var value;
    // A new reader for each call, so no position or state carries over between messages.
    auto fault = StrictJsonReader (text, maxDepth).read (value);
    if (fault.isEmpty())
        result = value;
    return fault;
}
