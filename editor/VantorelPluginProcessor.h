#pragma once

#include "core/VantorelAudioProcessor.h"

// The processor as the plug-in ships it: the engine with the web-page editor.
// The engine stays free of the editor so that the tools and tests that need
// only sound do not link a browser backend.
class VantorelPluginProcessor final : public VantorelAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
};
