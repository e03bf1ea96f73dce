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

    const std::string& text;
    size_t pos = 0;
};
