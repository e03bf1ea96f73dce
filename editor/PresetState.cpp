// The preset state the page's preset strip and browser show: the current
// identity and the whole list, as one JSON object.

#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelAudioProcessorEditor.h"

void VantorelAudioProcessorEditor::pushPresetStateToUi()
{
    if (webView == nullptr)
        return;

    juce::Array<juce::var> list;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& entry = presets[i];
        auto* item = new juce::DynamicObject();
        item->setProperty ("index", (int)i);
        item->setProperty ("tier", entry.isFactory ? "factory" : "user");
        item->setProperty ("name", entry.name);
        item->setProperty ("author", entry.author);
        item->setProperty ("tags", entry.tags);
        list.add (juce::var (item));
    }

    const auto current = processorRef.getCurrentPresetInfo();
    auto* state = new juce::DynamicObject();
    state->setProperty ("name", current.name);
    state->setProperty ("author", current.author);
    state->setProperty ("tags", current.tags);
    state->setProperty ("modified", current.modified);
    // Which entry is current, -1 for none: by its name alone the page cannot
    // tell two user presets of one name apart.
    state->setProperty ("index", currentPresetIndex);
    state->setProperty ("list", list);

    webView->evaluateJavascript ("if (typeof window.setPresetState === 'function') window.setPresetState(" +
                                 toScriptJson (juce::var (state)) + ");");
    logUnprefixed ("[PRESETS] state pushed: current=" + logSafe (current.name) + " (" +
                   juce::String ((int)presets.size()) + " total)");
}
