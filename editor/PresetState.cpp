// The preset state the page's preset strip and browser show: the current
// identity and the whole list, as one JSON object.

#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelAudioProcessorEditor.h"

#include <string>

namespace
{
// Writes JSON text straight into the body of a script's single-quoted string,
// for JSON.parse: page engines read a long JSON text many times faster that
// way than the same object written as script, and a user folder of thousands
// of presets makes a long one. Strings are strict JSON, control characters
// and line separators as \u escapes; each backslash is doubled and each
// apostrophe escaped for the script.
class ScriptJsonWriter
{
public:
    explicit ScriptJsonWriter (size_t expectedSize) { body.reserve (expectedSize); }

    // JSON punctuation and names: neither backslashes nor apostrophes.
    ScriptJsonWriter& raw (const char* text)
    {
        body += text;
        return *this;
    }

    ScriptJsonWriter& number (int value)
    {
        body += std::to_string (value);
        return *this;
    }

    ScriptJsonWriter& text (const juce::String& value)
    {
        body += '"';
        for (const char* at = value.toRawUTF8(); *at != 0; ++at)
        {
            const auto byte = (unsigned char)*at;
            if (byte == '"')
                body += "\\\\\"";
            else if (byte == '\\')
                body += "\\\\\\\\";
            else if (byte == '\'')
                body += "\\'";
            else if (byte < 0x20)
                escaped (byte);
            else if (const unsigned separator = lineSeparatorAt (at); separator != 0)
            {
                escaped (separator);
                at += 2;
            }
            else
                body += (char)byte;
        }
        body += '"';
        return *this;
    }

    juce::String toString() const { return juce::String::fromUTF8 (body.data(), (int)body.size()); }

private:
    // U+2028 or U+2029 when its UTF-8 bytes start here, else 0: older
    // engines take neither inside a string written in a script.
    static unsigned lineSeparatorAt (const char* at)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (at);
        if (bytes[0] != 0xe2 || bytes[1] != 0x80 || (bytes[2] != 0xa8 && bytes[2] != 0xa9))
            return 0;
        return bytes[2] == 0xa8 ? 0x2028u : 0x2029u;
    }

    void escaped (unsigned code)
    {
        const char* const digits = "0123456789abcdef";
        body += "\\\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            body += digits[(code >> shift) & 0xf];
    }

    std::string body;
};
} // namespace

void VantorelAudioProcessorEditor::pushPresetStateToUi()
{
    if (webView == nullptr)
        return;

    const auto current = processorRef.getCurrentPresetInfo();
    ScriptJsonWriter json (256 + presets.size() * 96);
    json.raw ("{\"name\":").text (current.name);
    json.raw (",\"author\":").text (current.author);
    json.raw (",\"tags\":").text (current.tags);
    json.raw (",\"modified\":").raw (current.modified ? "true" : "false");
    // Which entry is current, -1 for none: by its name alone the page cannot
    // tell two user presets of one name apart.
    json.raw (",\"index\":").number (currentPresetIndex);
    json.raw (",\"list\":[");
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& entry = presets[i];
        json.raw (i == 0 ? "{\"index\":" : ",{\"index\":").number ((int)i);
        json.raw (entry.isFactory ? ",\"tier\":\"factory\"" : ",\"tier\":\"user\"");
        json.raw (",\"name\":").text (entry.name);
        json.raw (",\"author\":").text (entry.author);
        json.raw (",\"tags\":").text (entry.tags).raw ("}");
    }
    json.raw ("]}");

    webView->evaluateJavascript ("if (typeof window.setPresetState === 'function') window.setPresetState(JSON.parse('" +
                                 json.toString() + "'));");
    logUnprefixed ("[PRESETS] state pushed: current=" + logSafe (current.name) + " (" +
                   juce::String ((int)presets.size()) + " total)");
}
