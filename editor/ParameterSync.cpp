// Keeps the page's controls and the host parameters in step: page changes go
// in as gestures, every other change reaches the page on the next timer pass.

#include "core/VantorelAudioProcessor.h"
#include "editor/ChoiceLabels.h"
#include "editor/PagePayload.h"
#include "editor/VantorelAudioProcessorEditor.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
const juce::String bpmPath{"/Vantorel/Master/BPM"};
constexpr float valueEchoThreshold = 1.0e-6f;
constexpr float bpmEchoThreshold = 0.001f;

// Ends the gesture it began even when setting the value throws, so the host
// never sees a gesture left open.
struct ScopedChangeGesture
{
    explicit ScopedChangeGesture (juce::AudioProcessorParameter& parameterToUse)
        : parameter (parameterToUse)
    {
        parameter.beginChangeGesture();
    }
    ~ScopedChangeGesture() { parameter.endChangeGesture(); }

    juce::AudioProcessorParameter& parameter;
    JUCE_DECLARE_NON_COPYABLE (ScopedChangeGesture)
};

// The number a page value stands for: a number or a boolean as it is (beyond
// the float range it saturates, converting it unclamped is undefined; the
// range then clamps it), one of the control's option labels as its index.
// Anything else stands for no number: null, text that is no label, objects,
// arrays, infinities.
std::optional<float> pageValueToNumber (const juce::String& path, const juce::var& value)
{
    if (value.isString())
    {
        const auto index = choiceLabelToIndex (path, value.toString());
        return index.has_value() ? std::optional<float> (static_cast<float> (*index)) : std::nullopt;
    }

    const auto number = finiteNumber (value);
    if (! number.has_value())
        return std::nullopt;

    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (juce::jlimit (-largest, largest, *number));
}

// The value a parameter holds, in its own range. A range without width (a
// setting with a single option) is its start: normalising it gives no number.
float currentValueOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    if (! (range.end > range.start))
        return range.start;

    const auto normalised = juce::jlimit (0.0f, 1.0f, parameter.getValue());
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}
} // namespace

void VantorelAudioProcessorEditor::handleUiParamChange (const juce::var& payload)
{
    const auto path = payloadText (payload, "path");
    const auto found = paramsByPath.find (path);
    if (found == paramsByPath.end())
        return;

    auto& parameter = *found->second;
    const auto value = payloadField (payload, "value");
    const auto number = pageValueToNumber (path, value);
    if (! number.has_value())
    {
        // The page's JSON turns NaN into null; taking such a value as 0 would
        // throw the control to its minimum.
        const bool hasNoTextForm = value.isObject() || value.isArray() || isMissing (value);
        logUnprefixed ("[UI->DSP] path=" + path +
                       " rawValue=" + logSafe (hasNoTextForm ? juce::JSON::toString (value, true) : value.toString()) +
                       " ignored: not a finite number or option label");
        return;
    }

    const auto& range = parameter.getNormalisableRange();
    auto normalised = range.end > range.start ? range.convertTo0to1 (range.snapToLegalValue (*number)) : 0.0f;
    if (! std::isfinite (normalised))
        normalised = 0.0f;

    {
        const ScopedChangeGesture gesture (parameter);
        parameter.setValueNotifyingHost (normalised);
    }
    processorRef.markPresetModified();

    // The number as received, so a value the range clamps is echoed back.
    lastSentToUi[path] = *number;

    logUnprefixed ("[UI->DSP] path=" + path + " rawValue=" + logSafe (value.toString()) +
                   " realValue=" + juce::String (*number, 4));
}

void VantorelAudioProcessorEditor::sendParamToUi (const juce::String& path, float value)
{
    if (webView == nullptr || ! std::isfinite (value))
        return;

    if (path == nebulaModePath)
        value =
            static_cast<float> (dspToUiNebulaMode (static_cast<int> (std::round (juce::jlimit (0.0f, 11.0f, value)))));

    webView->evaluateJavascript ("window.setParam(" + toScriptString (path) + ", " + toScriptNumber (value, 6) + ");");
    logUnprefixed ("[DSP->UI] path=" + path + " value=" + juce::String (value, 4));
}

void VantorelAudioProcessorEditor::sendFullParamSync()
{
    for (const auto& [path, parameter] : paramsByPath)
    {
        if (path == bpmPath)
            continue;

        const auto value = currentValueOf (*parameter);
        sendParamToUi (path, value);
        lastSentToUi[path] = value;
    }

    const auto bpm = processorRef.getHostBpm();
    sendParamToUi (bpmPath, bpm);
    lastSentBpm = bpm;
}

void VantorelAudioProcessorEditor::timerCallback()
{
    watchForShowAgain();

    if (! uiReadyReceived)
        return;

    for (const auto& [path, parameter] : paramsByPath)
    {
        if (path == bpmPath)
            continue;

        const auto value = currentValueOf (*parameter);
        const auto sent = lastSentToUi.find (path);
        if (sent == lastSentToUi.end() || std::abs (sent->second - value) > valueEchoThreshold)
        {
            sendParamToUi (path, value);
            lastSentToUi[path] = value;
        }
    }

    if (const auto bpm = processorRef.getHostBpm(); std::abs (bpm - lastSentBpm) > bpmEchoThreshold)
    {
        sendParamToUi (bpmPath, bpm);
        lastSentBpm = bpm;
    }

    if (const auto revision = processorRef.getPresetRevision(); revision != lastPresetRevision)
    {
        lastPresetRevision = revision;
        syncCurrentPresetIndex();
        pushPresetStateToUi();
    }
}

void VantorelAudioProcessorEditor::handleUiReady (const juce::var&)
{
    ++uiReadyCount;

    if (! uiReadies.take (juce::Time::getMillisecondCounter()))
    {
        if (! uiReadyCapLogged)
        {
            uiReadyCapLogged = true;
            trace ("[LOOP GUARD] uiReady #" + juce::String (uiReadyCount) + " ignored (cap " +
                   juce::String (uiReadyCap) + " a minute); the panel keeps what it has");
        }
        return;
    }

    uiReadyCapLogged = false;
    trace ("[READY] uiReady #" + juce::String (uiReadyCount));
    uiReadyReceived = true;

    sendFullParamSync();
    rescanPresets();
    lastPresetRevision = processorRef.getPresetRevision();
    syncCurrentPresetIndex();
    pushPresetStateToUi();

    const auto* versionZone = processorRef.getMetaVersionZone();
    const int buildNumber =
        versionZone != nullptr && std::abs (*versionZone) < 1.0e9f ? static_cast<int> (std::round (*versionZone)) : -1;
    const auto buildInfo = formatDspVersion (buildNumber);

    if (webView != nullptr)
        webView->evaluateJavascript ("if (typeof window.setBuildInfo === 'function') window.setBuildInfo(" +
                                     toScriptString (buildInfo) + ");");

    logUnprefixed ("[UI READY] full state sync sent (" + juce::String ((int)paramsByPath.size()) + " params + BPM), " +
                   juce::String ((int)presets.size()) + " presets listed, build info " + buildInfo);
}
