// The processor runs the high-rate tape echo from 88.2 kHz up and the other
// one below.

#include "core/VantorelAudioProcessor.h"

#include <gtest/gtest.h>

TEST (TapeVariant, ChosenBySampleRateAtEveryPrepare)
{
    VantorelAudioProcessor processor;
    const std::vector<std::pair<double, bool>> cases { { 44100.0, false }, { 48000.0, false }, { 88199.0, false },
                                                       { 88200.0, true },  { 96000.0, true },  { 192000.0, true },
                                                       { 32000.0, false } };
    for (const auto& [rate, highRate] : cases)
    {
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.isUsingTape96(), highRate) << rate << " Hz";
    }
}
