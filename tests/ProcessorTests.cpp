// The processor's fixed answers, bus layout, activation and DSP version log.

#include "ScopedTempFolder.h"
#include "core/LogFolder.h"
#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelPluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using Layout = juce::AudioProcessor::BusesLayout;

// A fresh plugin-facing processor reports fixed values that need no preparation: one stereo output
// bus enabled by default and no input bus, MIDI in but not out, a single unnamed program, no tail,
// an editor, single precision only, and a host tempo of 120 before any tempo has been reported.
TEST (Processor, AnswersTheHostsFixedQuestions)
{
    VantorelPluginProcessor processor;
    EXPECT_EQ (processor.getName(), "Vantorel");
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getHostBpm(), 120.0f);
}

// Each refused case changes one side of the accepted layout of a disabled input with a stereo
// output: a stereo input, a mono output or a surround output.
TEST (Processor, SupportsOnlyAStereoOutputWithoutInput)
{
    VantorelAudioProcessor processor;
    // Builds a layout with exactly one input bus and one output bus of the given channel sets.
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        Layout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (
        processor.isBusesLayoutSupported (layout (juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (
        processor.isBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (
        processor.isBusesLayoutSupported (layout (juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (
        layout (juce::AudioChannelSet::disabled(), juce::AudioChannelSet::create5point1())));
}

// Each prepare derives the tape variant, the gain ramp and the modules' integer rate from the new
// rate. The ramp holds rate × 240 / 48000 samples as a whole number: 44100 gives 220.5, expected
// as 221, and 88199.9 gives 440.9995, expected as 441. The module rate drops the fraction, so
// 88199.9 runs at 88199 and stays under the 88200 threshold for the high-rate tape.
TEST (Processor, ActivationFollowsTheSampleRate)
{
    struct Case
    {
        double rate;
        bool tape96;
        int rampLength;
        int moduleRate;
    };
    const Case cases[] = {
        {48000.0, false, 240, 48000}, {44100.0, false, 221, 44100}, {96000.0, true, 480, 96000},
        {88200.0, true, 441, 88200},  {88199.9, false, 441, 88199}, {44100.9, false, 221, 44100},
    };

    VantorelAudioProcessor processor;
    // Before any prepare, the ramp already has the 240-sample length that 48 kHz gives.
    EXPECT_EQ (processor.getGainRampLength(), 240);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // The same instance is prepared again for every case, so each expectation also checks that
        // a later prepare replaces what the earlier one set.
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.isUsingTape96(), c.tape96);
        EXPECT_EQ (processor.getGainRampLength(), c.rampLength);
        EXPECT_EQ ((int)processor.getGainRampTable().size(), c.rampLength);
        // The last ramp entry is exactly 1.0 at every rate listed.
        EXPECT_EQ (processor.getGainRampTable().back(), 1.0f);
        EXPECT_EQ (processor.getVantoVoice (7)->voiceB->getSampleRate(), c.moduleRate);
    }
}

// Each voice gets a raised gate, a note and a channel before the prepares. Afterwards each one
// must be gated off, with note and channel at -1, and not idle; the held-note list and the key
// count must be empty.
TEST (Processor, RepeatedActivationLeavesEveryVoiceReleased)
{
    VantorelAudioProcessor processor;
    for (int i = 0; i < VantorelAudioProcessor::numVoices; ++i)
    {
        auto* voice = processor.getVantoVoice (i);
        for (auto* zone : voice->gateZones)
            *zone = 1.0f;
        voice->note = 60 + i;
        voice->channel = 1;
    }

    // Preparing twice at the same rate and block size checks that the reset also happens on a
    // second activation, not only on the first.
    processor.prepareToPlay (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    for (int i = 0; i < VantorelAudioProcessor::numVoices; ++i)
    {
        auto* voice = processor.getVantoVoice (i);
        for (auto* zone : voice->gateZones)
            EXPECT_EQ (*zone, 0.0f);
        EXPECT_EQ (voice->note, -1);
        EXPECT_EQ (voice->channel, -1);
        EXPECT_FALSE (voice->idle);
    }
    EXPECT_TRUE (processor.getHeldNotes().empty());
    EXPECT_EQ (processor.getKeysHeld(), 0);
}

// Constructing a processor is enough to write the version log; the inner scope destroys it before
// the file is read. ScopedTempFolder points TMPDIR at a fresh folder, so the log holds only this
// processor's lines.
TEST (DspVersionLog, RecordsTheBuildNumberAndTheParameterCount)
{
    ScopedTempFolder temp;
    {
        VantorelAudioProcessor processor;
    }

    const auto log = temp.logFolder().getChildFile ("dsp_version.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("Vantorel DSP version proof")) << log;

    juce::StringArray lines;
    lines.addLines (log);
    lines.removeEmptyStrings();
    // The version line must appear whole, and the next non-empty line must list the module set and
    // the parameter count.
    const auto first = lines.indexOf ("[DSP VERSION] Meta/Version = 1000 (v1.0.0)");
    ASSERT_GE (first, 0) << log;
    ASSERT_LT (first + 1, lines.size());
    EXPECT_EQ (lines[first + 1],
               "[DSP VERSION] process set: globals + 8 x (voiceA, ensPre, voiceB) + ensPost, chorusVib, "
               "nebulaTape/nebulaTape96, nebulaSpring, nebulaMix, master; 94 APVTS params");

    struct stat info
    {
    };
    ASSERT_EQ (::stat (temp.logFolder().getFullPathName().toRawUTF8(), &info), 0);
    // The log folder is created with owner-only rights.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

// Each case puts something different at the log folder's path and checks what openPrivateLogFolder
// returns: either the folder itself, after narrowing its mode to 0700, or an empty File when it
// refuses.
TEST (LogFolder, RefusesFoldersThatAreNotPrivatelyOurs)
{
    ScopedTempFolder temp;
    const auto parent = temp.folder;
    const auto folder = temp.logFolder();
    const auto path = folder.getFullPathName().toRawUTF8();

    // A folder we made with wider rights is tightened.
    ASSERT_EQ (::mkdir (path, 0755), 0);
    EXPECT_EQ (openPrivateLogFolder (parent), folder);
    struct stat info
    {
    };
    ::stat (path, &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A symbolic link at the folder's name is never followed.
    ::rmdir (path);
    const auto elsewhere = parent.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), path), 0);
    // The link's target exists and is a directory, but the call still refuses the path.
    EXPECT_EQ (openPrivateLogFolder (parent), juce::File());
    ::unlink (path);

    // A plain file at the folder's name.
    folder.replaceWithText ("x");
    EXPECT_EQ (openPrivateLogFolder (parent), juce::File());
    folder.deleteFile();

    // A folder that belongs to another user (only root can arrange this).
    if (::geteuid() == 0)
    {
        ASSERT_EQ (::mkdir (path, 0700), 0);
        ASSERT_EQ (::chown (path, 4242, 4242), 0);
        // A folder with the right mode but a different owner is refused as well.
        EXPECT_EQ (openPrivateLogFolder (parent), juce::File());
    }
}

// With a symbolic link at the log folder's path, the processor is still constructed, and nothing
// is written through the link into its target.
TEST (DspVersionLog, IsSkippedSilentlyWhenTheFolderIsRefused)
{
    ScopedTempFolder temp;
    const auto elsewhere = temp.folder.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), temp.logFolder().getFullPathName().toRawUTF8()), 0);

    VantorelAudioProcessor processor;
    EXPECT_FALSE (elsewhere.getChildFile ("dsp_version.log").exists());
}
