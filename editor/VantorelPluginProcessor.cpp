#include "editor/VantorelPluginProcessor.h"

#include "editor/VantorelAudioProcessorEditor.h"

juce::AudioProcessorEditor* VantorelPluginProcessor::createEditor()
{
    return new VantorelAudioProcessorEditor (*this);
}

// The plug-in's entry point, called by the format wrapper.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorelPluginProcessor();
}
