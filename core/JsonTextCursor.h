#pragma once

#include <string>

// A position in a JSON text and the small steps both JSON readers take: the
// lenient one of preset files and the strict one of the page's messages.
class JsonTextCursor
{
protected:
    explicit JsonTextCursor (const std::string& textToRead)
        : text (textToRead)
    {
    }

    bool atEnd() const { return pos >= text.size(); }

    bool consume (char c)
    {
        if (atEnd() || text[pos] != c)
            return false;
        ++pos;
        return true;
    }

    // JSON's four whitespace bytes.
    void skipWhitespace()
    {
        while (! atEnd() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t'))
            ++pos;
    }

    // The byte one of JSON's one-letter escapes stands for ("\n" a line
    // feed, "\/" a slash, ...); -1 for any other letter.
    static int escapedByte (char escaped)
    {
        switch (escaped)
        {
            case '"':
            case '\\':
            case '/':
                return escaped;
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            default:
                return -1;
        }
    }

    // Four hexadecimal digits at the position as a number, consumed; -1, and
    // nothing consumed, when they are not there.
    int readHexUnit()
    {
        if (text.size() - pos < 4)
            return -1;

        int unit = 0;
        for (size_t i = pos; i < pos + 4; ++i)
        {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }

        pos += 4;
        return unit;
    }

    // The character a \u escape spells, its four digits read as unit: the
    // first half of a surrogate pair takes the \u escape of its second half
    // that follows; half a pair alone, which UTF-8 cannot hold, is U+FFFD.
    char32_t readEscapedCharacter (int unit)
    {
        const auto isFirstHalf = [] (int u) { return u >= 0xd800 && u <= 0xdbff; };
        const auto isSecondHalf = [] (int u) { return u >= 0xdc00 && u <= 0xdfff; };

        if (isFirstHalf (unit) && text.compare (pos, 2, "\\u") == 0)
        {
            const auto mark = pos;
            pos += 2;
            if (const int second = readHexUnit(); isSecondHalf (second))
                return (char32_t)(0x10000 + ((unit - 0xd800) << 10) + (second - 0xdc00));
            pos = mark; // the next escape stands on its own
        }

        return isFirstHalf (unit) || isSecondHalf (unit) ? U'\xfffd' : (char32_t)unit;
    }

    static void appendUtf8 (std::string& out, char32_t c)
    {
        if (c < 0x80)
        {
            out += (char)c;
            return;
        }

        const int continuations = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        static const unsigned char leads[] = {0, 0xc0, 0xe0, 0xf0};
        out += (char)(leads[continuations] | (c >> (6 * continuations)));
        for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6)
            out += (char)(0x80 | ((c >> shift) & 0x3f));
    }

    const std::string& text;
    size_t pos = 0;
};
