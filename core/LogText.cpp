/*
 * Escapes one piece of text for a single log line and cuts it after 400 input characters.
 */
#include "core/LogText.h"

namespace
{
constexpr int logTextLimit = 400;
} // namespace

juce::String logSafeText (const juce::String& text)
{
    juce::String safe;
    int count = 0;

    for (auto c : text)
    {
        // The count is of input characters, not of escaped output: 405 characters give the first
        // 400, escaped, then "...[5 more]".
        if (++count > logTextLimit)
            return safe + "...[" + juce::String (text.length() - logTextLimit) + " more]";

        if (c == '\\')
            safe << "\\\\";
        else if (c == '\n')
            safe << "\\n";
        else if (c == '\r')
            safe << "\\r";
        else if (c == '\t')
            safe << "\\t";
        else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            safe << "\\u" << juce::String::toHexString ((int)c).paddedLeft ('0', 4);
        else
            safe += juce::String::charToString (c);
    }

    return safe;
}
