// Host state save and restore, and the value maps of the preset manager.

#include "core/LogText.h"
#include "core/StateTextCheck.h"
#include "core/VantorelAudioProcessor.h"
#include "presets/PresetIdentity.h"
#include "presets/PresetLibrary.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
const char* const presetNameAttribute = "vantoPresetName";
const char* const presetAuthorAttribute = "vantoPresetAuthor";
const char* const presetTagsAttribute = "vantoPresetTags";
const char* const dspBuildAttribute = dspBuildStateAttribute;
const char* const envDepthLawAttribute = envDepthLawStateAttribute;
const char* const stateVersionAttribute = "vantoStateVersion";

// States carrying a version below this count as older formats.
constexpr int currentStateVersion = 2;

int integerAttribute (const juce::XmlElement& xml, const char* name, int missing)
{
    // An absent attribute gives the caller's missing value; a present one is read by its leading
    // integer.
    return xml.hasAttribute (name) ? readLeadingInteger (xml.getStringAttribute (name).toStdString()) : missing;
}

void logLine (juce::FileLogger* logger, const juce::String& line)
{
    if (logger != nullptr)
        logger->logMessage (line);
}
} // namespace

//==============================================================================
int VantorelAudioProcessor::getDspBuildNumber() const
{
    // -1 when the module declares no version zone or that zone holds NaN.
    if (metaVersionZone == nullptr || std::isnan (*metaVersionZone))
        return -1;

    // Halves away from zero, saturated to the integer range.
    const auto rounded = std::round ((double)*metaVersionZone);
    // For example 3.5 becomes 4 and -2.5 becomes -3; a value too large, infinity included,
    // saturates to the largest int.
    return (int)juce::jlimit ((double)std::numeric_limits<int>::min(), (double)std::numeric_limits<int>::max(),
                              rounded);
}

void VantorelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        auto xml = parameters.copyState().createXml();
        // If no XML can be made, destData is left untouched.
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
        // Every exception is caught and logged, so none ever reaches the host.
        logLine (dspLogger.get(), "[STATE] getStateInformation threw; nothing written");
    }
}

void VantorelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        const auto xml = parseStateBlob (data, sizeInBytes);

        // Only XML whose root tag matches the parameter tree's type, ignoring case, is taken as a
        // state.
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        {
            logLine (dspLogger.get(), "[STATE] setStateInformation ignored: not a Vantorel state (" +
                                          juce::String (sizeInBytes) + " bytes)");
            return;
        }

        // A state that has no version attribute reads as 0 and is treated as legacy.
        const auto stateVersion = integerAttribute (*xml, stateVersionAttribute, 0);
        // The format changes this state predates, by its own dating attributes.
        std::vector<const FormatChange*> olderForms;
        for (const auto& change : formatHistory)
            if (integerAttribute (*xml, change.stateAttribute, std::numeric_limits<int>::min()) <
                change.firstStateValue)
                olderForms.push_back (&change);
        const bool isCurrentVersion = stateVersion >= currentStateVersion;

        const auto current = getCurrentPresetInfo();
        PresetInfo restored;
        restored.name = xml->getStringAttribute (presetNameAttribute, current.name);
        // Author and tags come only from current-version states; older states leave them at
        // PresetInfo's defaults and not the current values.
        if (isCurrentVersion)
        {
            restored.author = xml->getStringAttribute (presetAuthorAttribute, current.author);
            restored.tags = xml->getStringAttribute (presetTagsAttribute, current.tags);
        }

        // dropped collects everything that is not applied, for the single log line: unknown root
        // attributes, foreign children, unknown or malformed parameters.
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

        // No state of ours holds longer strings, or characters outside Unicode.
        for (auto [text, name] :
             {std::pair (&restored.name, presetNameAttribute), std::pair (&restored.author, presetAuthorAttribute),
              std::pair (&restored.tags, presetTagsAttribute)})
        {
            auto limited = limitPresetIdentityText (*text);
            if (limited == *text)
                continue;
            // Cut and replaced are told apart by comparing the length with
            // maxPresetIdentityLength.
            dropped.add ("@" + juce::String (name) +
                         (text->length() > maxPresetIdentityLength
                              ? " (cut to " + juce::String (maxPresetIdentityLength) + " characters)"
                              : juce::String (" (characters outside Unicode replaced)")));
            *text = std::move (limited);
        }

        // The edits go into a copy of the current tree, which replaces the state in one step, so a
        // parameter absent from the blob keeps its current value.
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

            // A PARAM needs the id of a known parameter and a value attribute.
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

            // Every older change that covers the id applies in formatHistory order, so several of
            // them compound: a reset sets the parameter's default, and a scale such as 0.4 with
            // factor 2.5 gives 1.0.
            for (const auto* change : olderForms)
                if (change->covers (id.toStdString()))
                    value = change->migration == FormatMigration::resetToDefault
                                ? param->convertFrom0to1 (param->getDefaultValue())
                                : value * change->factor;

            const auto& range = param->getNormalisableRange();
            // The result is clamped to the parameter's range: with a range of 0 to 1, a value of
            // 1.2 becomes 1.0.
            value = juce::jlimit ((double)range.start, (double)range.end, value);

            auto target = copy.getChildWithProperty ("id", id);
            // Only ids with a child in the tree are written, and only those are counted as
            // applied.
            if (target.isValid())
            {
                target.setProperty ("value", value, nullptr);
                ++applied;
            }
        }

        parameters.replaceState (copy);
        // The name is copied before restored is moved away.
        const auto restoredName = restored.name;
        setCurrentPresetInfo (std::move (restored));

        // Names and ids come from the blob: escaped, so none can start a line of its own.
        juce::String line = "[STATE] restored " +
                            (stateVersion > 1 ? "v" + juce::String (stateVersion) : juce::String ("LEGACY")) +
                            " state (" + juce::String (sizeInBytes) + " bytes): " + juce::String (applied) +
                            " params by ID, preset \"" + logSafeText (restoredName) + "\"";
        if (! dropped.isEmpty())
            line << "; dropped: " << logSafeText (dropped.joinIntoString (", "));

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
    // Every ranged parameter whose ID is in the map is set and notified to the host; parameters
    // not in the map keep their value, and map entries without a parameter are ignored.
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
