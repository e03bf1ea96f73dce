// Host state save and restore, and the value maps of the preset manager.

#include "core/VantorelAudioProcessor.h"
#include "presets/PresetLibrary.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const char* const presetNameAttribute = "vantoPresetName";
const char* const presetAuthorAttribute = "vantoPresetAuthor";
const char* const presetTagsAttribute = "vantoPresetTags";
const char* const dspBuildAttribute = "vantoDspBuild";
const char* const envDepthLawAttribute = "vantoEnvDepthLaw";
const char* const stateVersionAttribute = "vantoStateVersion";

// Envelope times written by builds before this one used another scale.
constexpr int firstBuildWithCurrentEnvelopeTimes = 927;
constexpr int currentEnvDepthLaw = 2;
constexpr int currentStateVersion = 2;

//==============================================================================
// The framework's XML parser recurses once per nested element, expands
// entities declared in a document type and steps over malformed UTF-8 past the
// end of its text: a crafted blob could exhaust the stack or memory, or make
// it read beyond the buffer. Before parsing, the text is walked without
// recursion; only well-formed UTF-8 in plainly formed markup that nests no
// deeper than maxStateNesting passes, and anything this walk does not
// understand is refused rather than guessed at. Our own blob nests one open
// element (PARAM elements close themselves); the headroom leaves foreign
// children to the restore's own reporting.
constexpr int maxStateNesting = 8;

class StateTextCheck
{
public:
    StateTextCheck (const char* textToCheck, size_t length)
        : text (textToCheck)
        , end (strnlen (textToCheck, length))
    {
    }

    bool isAcceptable()
    {
        if (! isWellFormedUtf8())
            return false;

        int depth = 0;

        for (;;)
        {
            if (! skipCharacterData (depth))
                return false;

            if (pos >= end)
                return true; // the parser reports what is left unclosed

            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (depth == 0 || ! skipPast (9, "]]>"))
                    return false;
            }
            else if (startsWith ("<!"))
            {
                return false; // a document type or another declaration
            }
            else if (startsWith ("</"))
            {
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
                if (closed && depth == 0)
                    return true;
                if (! closed && ++depth > maxStateNesting)
                    return false;
            }
        }
    }

private:
    // The framework's character pointer steps over as many bytes as a lead
    // byte announces, even past the end of the text: a lead byte without its
    // continuation bytes would make the parser read beyond the buffer.
    bool isWellFormedUtf8() const
    {
        for (size_t at = 0; at < end;)
        {
            const auto lead = (unsigned char)text[at++];
            const int continuations = lead < 0x80   ? 0
                                      : lead < 0xc0 ? -1
                                      : lead < 0xe0 ? 1
                                      : lead < 0xf0 ? 2
                                      : lead < 0xf8 ? 3
                                                    : -1;

            if (continuations < 0 || end - at < (size_t)continuations)
                return false;

            for (int i = 0; i < continuations; ++i)
                if (((unsigned char)text[at++] & 0xc0) != 0x80)
                    return false;
        }
        return true;
    }

    bool startsWith (const char* prefix) const
    {
        const auto length = std::strlen (prefix);
        return end - pos >= length && std::memcmp (text + pos, prefix, length) == 0;
    }

    bool skipPast (size_t skip, const char* terminator)
    {
        const auto length = std::strlen (terminator);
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

    static bool isWhitespace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

    bool readName()
    {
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
        ++pos;
        for (const char* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        {
            const auto length = std::strlen (name);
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
        if (digits == 0 || digits > (hex ? 8u : 12u) || pos >= end || text[pos] != ';')
            return false;
        ++pos;
        return true;
    }

    // Text up to the next '<': only whitespace before the root element.
    bool skipCharacterData (int depth)
    {
        while (pos < end && text[pos] != '<')
        {
            if (text[pos] == '&')
            {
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
        ++pos;
        if (! readName())
            return false;

        for (;;)
        {
            skipWhitespace();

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

            if (! readName())
                return false;

            skipWhitespace();
            if (pos >= end || text[pos] != '=')
                return false;
            ++pos;
            skipWhitespace();

            if (pos >= end || (text[pos] != '"' && text[pos] != '\''))
                return false;

            const char quote = text[pos++];
            while (pos < end && text[pos] != quote)
            {
                if (text[pos] == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }

            if (pos >= end)
                return false;
            ++pos;
        }
    }

    const char* text;
    size_t end;
    size_t pos = 0;
};

// The framework's blob, checked before its XML reaches the parser.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto length =
        (int32_t)((uint32_t)bytes[4] | (uint32_t)bytes[5] << 8 | (uint32_t)bytes[6] << 16 | (uint32_t)bytes[7] << 24);
    if (length <= 0)
        return {};

    const auto textLength = (size_t)juce::jmin (sizeInBytes - 8, length);
    if (! StateTextCheck (reinterpret_cast<const char*> (bytes + 8), textLength).isAcceptable())
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

int integerAttribute (const juce::XmlElement& xml, const char* name, int missing)
{
    return xml.hasAttribute (name) ? readLeadingInteger (xml.getStringAttribute (name).toStdString()) : missing;
}

void logLine (juce::FileLogger* logger, const juce::String& line)
{
    if (logger != nullptr)
        logger->logMessage (line);
}

bool isLegacyEnvelopeTime (const juce::String& id)
{
    for (const auto& path : legacyEnvelopeTimePaths)
        if (id == juce::StringRef (path.c_str()))
            return true;
    return false;
}
} // namespace

//==============================================================================
int VantorelAudioProcessor::getDspBuildNumber() const
{
    if (metaVersionZone == nullptr || std::isnan (*metaVersionZone))
        return -1;

    // Halves away from zero, saturated to the integer range.
    const auto rounded = std::round ((double)*metaVersionZone);
    return (int)juce::jlimit ((double)std::numeric_limits<int>::min(), (double)std::numeric_limits<int>::max(),
                              rounded);
}

void VantorelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        auto xml = parameters.copyState().createXml();
        if (xml == nullptr)
            return;

        const auto info = getCurrentPresetInfo();
        xml->setAttribute (presetNameAttribute, info.name);
        xml->setAttribute (presetAuthorAttribute, info.author);
        xml->setAttribute (presetTagsAttribute, info.tags);
        xml->setAttribute (dspBuildAttribute, getDspBuildNumber());
        xml->setAttribute (envDepthLawAttribute, currentEnvDepthLaw);
        xml->setAttribute (stateVersionAttribute, currentStateVersion);

        // Built aside, so a failure leaves the destination as it was.
        juce::MemoryBlock blob;
        copyXmlToBinary (*xml, blob);
        destData.swapWith (blob);
    }
    catch (...)
    {
        logLine (dspLogger.get(), "[STATE] getStateInformation threw; nothing written");
    }
}

void VantorelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        const auto xml = parseStateBlob (data, sizeInBytes);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        {
            logLine (dspLogger.get(), "[STATE] setStateInformation ignored: not a Vantorel state (" +
                                          juce::String (sizeInBytes) + " bytes)");
            return;
        }

        const auto stateVersion = integerAttribute (*xml, stateVersionAttribute, 0);
        const auto dspBuild = integerAttribute (*xml, dspBuildAttribute, 0);
        const auto envDepthLaw = integerAttribute (*xml, envDepthLawAttribute, 1);
        const bool isCurrentVersion = stateVersion >= currentStateVersion;

        const auto current = getCurrentPresetInfo();
        PresetInfo restored;
        restored.name = xml->getStringAttribute (presetNameAttribute, current.name);
        if (isCurrentVersion)
        {
            restored.author = xml->getStringAttribute (presetAuthorAttribute, current.author);
            restored.tags = xml->getStringAttribute (presetTagsAttribute, current.tags);
        }

        juce::StringArray dropped;
        for (int i = 0; i < xml->getNumAttributes(); ++i)
        {
            const auto name = xml->getAttributeName (i);
            if (! juce::StringArray{presetNameAttribute, presetAuthorAttribute, presetTagsAttribute, dspBuildAttribute,
                                    envDepthLawAttribute, stateVersionAttribute}
                      .contains (name, false))
                dropped.add ("@" + name);
        }

        if (! isCurrentVersion)
            for (const char* name : {presetAuthorAttribute, presetTagsAttribute})
                if (xml->hasAttribute (name))
                    dropped.add ("@" + juce::String (name) + " (legacy)");

        auto copy = parameters.copyState();
        int applied = 0;

        for (const auto* child : xml->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            {
                dropped.add ("<" + child->getTagName() + ">");
                continue;
            }

            const auto id = child->getStringAttribute ("id");
            auto* param = parameters.getParameter (id);

            if (param == nullptr || ! child->hasAttribute ("value"))
            {
                dropped.add ("PARAM " + id);
                continue;
            }

            auto value = child->getStringAttribute ("value").getDoubleValue();

            if (! std::isfinite (value))
            {
                dropped.add ("PARAM " + id + " (non-finite)");
                continue;
            }

            if (dspBuild < firstBuildWithCurrentEnvelopeTimes && isLegacyEnvelopeTime (id))
                value = param->convertFrom0to1 (param->getDefaultValue());

            if (envDepthLaw < currentEnvDepthLaw && id == juce::StringRef (envDepthPath.c_str()))
                value *= legacyEnvDepthFactor;

            const auto& range = param->getNormalisableRange();
            value = juce::jlimit ((double)range.start, (double)range.end, value);

            auto target = copy.getChildWithProperty ("id", id);
            if (target.isValid())
            {
                target.setProperty ("value", value, nullptr);
                ++applied;
            }
        }

        parameters.replaceState (copy);
        const auto restoredName = restored.name;
        setCurrentPresetInfo (std::move (restored));

        juce::String line = "[STATE] restored " +
                            (stateVersion > 1 ? "v" + juce::String (stateVersion) : juce::String ("LEGACY")) +
                            " state (" + juce::String (sizeInBytes) + " bytes): " + juce::String (applied) +
                            " params by ID, preset \"" + restoredName + "\"";
        if (! dropped.isEmpty())
            line << "; dropped: " << dropped.joinIntoString (", ");

        logLine (dspLogger.get(), line);
    }
    catch (...)
    {
        logLine (dspLogger.get(), "[STATE] setStateInformation threw; current state kept");
    }
}

//==============================================================================
void VantorelAudioProcessor::applyParameterValues (const ParamValueMap& values)
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto found = values.find (ranged->getParameterID().toStdString());
        if (found != values.end())
        {
            // Narrowed inside the float range: the parameter clamps further.
            const auto value = juce::jlimit ((double)-std::numeric_limits<float>::max(),
                                             (double)std::numeric_limits<float>::max(), found->second);
            ranged->setValueNotifyingHost (ranged->convertTo0to1 ((float)value));
        }
    }
}

void VantorelAudioProcessor::loadFactoryInitPreset()
{
    loadFactoryInitPreset (getEmbeddedResourceTable());
}

void VantorelAudioProcessor::loadFactoryInitPreset (const EmbeddedResourceTable& resources)
{
    // No migration: the bank is written for this version.
    if (const auto preset = readFactoryInitPreset (resources))
        applyParameterValues (presetSchema->resolve (*preset));
}

ParamValueMap VantorelAudioProcessor::getCurrentParameterValues() const
{
    ParamValueMap values;

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID().toStdString()] =
                (double)ranged->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ranged->getValue()));

    return values;
}
