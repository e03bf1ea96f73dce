// vantorel-host: a headless VST3 host for tests and the command line.
//
// It loads a VST3 bundle the way a host does (the framework's VST3 hosting),
// prints the plug-in's identity, buses and own parameters, renders a MIDI
// file or a built-in phrase to a WAV file, and saves and restores state.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <pluginterfaces/vst/ivstcomponent.h>

#include "tools/common/Vst3MemoryStream.h"

#include <iostream>
#include <optional>

namespace
{
// Printed with the missing-argument error and the unknown option and command errors. compare is
// handled in main before any bundle argument is parsed.
const char* usage =
    "usage: vantorel-host <bundle.vst3> <command> [options]\n"
    "commands:\n"
    "  info                      identity, buses and the plug-in's parameters in host order\n"
    "  render --out FILE.wav     render a built-in phrase (or --midi FILE.mid)\n"
    "  compare A.wav B.wav       largest sample difference of two renders (no bundle argument)\n"
    "options:\n"
    "  --rate HZ                 sample rate (48000)\n"
    "  --block N                 block size (512)\n"
    "  --midi FILE.mid           MIDI file to render instead of the built-in phrase\n"
    "  --tail SECONDS            rendered after the last event (2)\n"
    "  --phrase NAME             built-in phrase: default, steal (more notes than voices), held (eight\n"
    "                            notes held to the end), note (one A held two seconds)\n"
    "  --mode N                  play mode: 0 POLY-1, 1 POLY-2, 2 UNISON, 3 SOLO\n"
    "  --bits N                  WAV sample format: 16, 24 or 32 (float) (24)\n"
    "  --set PATH=VALUE          set a parameter's normalised value before rendering (repeatable)\n"
    "  --load-state FILE         restore this state before anything else\n"
    "  --save-state FILE         save the state at the end\n"
    "  --load-component-state FILE  hand these bytes to the component's setState, as a host does\n"
    "                            with the state in its project (after --load-state)\n"
    "  --save-component-state FILE  save the bytes of the component's getState at the end\n"
    "  --read-piece N            the component state stream delivers at most N bytes per read\n";

// Holds each option's default. An empty juce::File means that file option was not given, which the
// code tests by comparing against juce::File().
struct Options
{
    juce::File bundle;
    juce::String command;
    double rate = 48000.0;
    int block = 512;
    double tail = 2.0;
    juce::String phrase = "default";
    // -1 leaves the play mode as any loaded state and --set options left it.
    int mode = -1;
    int bits = 24;
    // 0 lets component state reads deliver as much as is asked for.
    int readPiece = 0;
    juce::File midiFile, outFile, loadState, saveState, loadComponentState, saveComponentState;
    // Maps parameter paths to their normalised value text; a path given twice keeps the later
    // value.
    juce::StringPairArray sets;
};

// Exits with status 2 after one line on standard error. This is used for every usage, file and
// loading error, so nothing after a fail call runs.
[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "vantorel-host: " << message << std::endl;
    std::exit (2);
}

Options parseArguments (const juce::StringArray& args)
{
    // The bundle and the command are positional and must come first; everything after them is an
    // option.
    if (args.size() < 2)
        fail (juce::String ("missing arguments\n") + usage);

    Options options;
    // Relative paths resolve against the current working directory.
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    options.command = args[1];

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument as this option's value and advances i past it, so the loop
        // resumes after the value. An option given as the last argument fails.
        auto value = [&]
        {
            if (i + 1 >= args.size())
                fail (arg + " needs a value");
            return args[++i];
        };
        auto file = [&] { return juce::File::getCurrentWorkingDirectory().getChildFile (value()); };

        if (arg == "--rate")
            options.rate = value().getDoubleValue();
        else if (arg == "--block")
            options.block = value().getIntValue();
        else if (arg == "--tail")
            options.tail = value().getDoubleValue();
        else if (arg == "--phrase")
            options.phrase = value();
        else if (arg == "--mode")
            options.mode = value().getIntValue();
        else if (arg == "--bits")
            options.bits = value().getIntValue();
        else if (arg == "--midi")
            options.midiFile = file();
        else if (arg == "--out")
            options.outFile = file();
        else if (arg == "--load-state")
            options.loadState = file();
        else if (arg == "--save-state")
            options.saveState = file();
        else if (arg == "--load-component-state")
            options.loadComponentState = file();
        else if (arg == "--save-component-state")
            options.saveComponentState = file();
        else if (arg == "--read-piece")
            options.readPiece = value().getIntValue();
        else if (arg == "--set")
        {
            // Only the first = splits the pair, so the value may itself contain =.
            const auto pair = value();
            if (! pair.contains ("="))
                fail ("--set takes PATH=VALUE");
            options.sets.set (pair.upToFirstOccurrenceOf ("=", false, false),
                              pair.fromFirstOccurrenceOf ("=", false, false));
        }
        else
            fail ("unknown option " + arg + "\n" + usage);
    }

    // Values are checked only after the loop, so option order does not matter. The checks apply to
    // every command, even where a value goes unused.
    if (options.rate <= 0.0 || options.block <= 0)
        fail ("rate and block size must be positive");
    if (! juce::StringArray{"default", "steal", "held", "note"}.contains (options.phrase))
        fail ("unknown phrase " + options.phrase);
    // -1 is the unset default, and 0 to 3 are the four play modes listed in the usage text.
    if (options.mode > 3 || options.mode < -1)
        fail ("--mode takes 0 to 3");
    if (options.bits != 16 && options.bits != 24 && options.bits != 32)
        fail ("--bits takes 16, 24 or 32");
    if (options.readPiece < 0)
        fail ("--read-piece takes a size of 0 (whole reads) or more");

    return options;
}

// The plug-in's own parameters: the framework's VST3 hosting adds a bypass
// parameter and MIDI controller stand-ins, whose names are not paths.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    // Keeps only the parameters whose names start with the plug-in's path prefix, in the host's
    // order.
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (1024).startsWith ("/Vantorel/"))
            own.add (parameter);
    return own;
}

juce::String busText (juce::AudioPluginInstance& plugin, bool isInput)
{
    juce::StringArray buses;
    for (int i = 0; i < plugin.getBusCount (isInput); ++i)
    {
        auto* bus = plugin.getBus (isInput, i);
        // Builds one entry per bus, such as "Output (2 channels, enabled)", with the channel count
        // taken from the bus's default layout.
        buses.add (bus->getName() + " (" + juce::String (bus->getDefaultLayout().size()) + " channels, " +
                   (bus->isEnabledByDefault() ? "enabled" : "disabled") + ")");
    }
    return buses.isEmpty() ? "none" : buses.joinIntoString (", ");
}

void printInfo (juce::AudioPluginInstance& plugin, const juce::PluginDescription& description)
{
    std::cout << "name: " << description.name << "\n"
              << "vendor: " << description.manufacturerName << "\n"
              << "version: " << description.version << "\n"
              << "category: " << description.category << "\n"
              << "instrument: " << (description.isInstrument ? "yes" : "no") << "\n"
              << "midi input: " << (plugin.acceptsMidi() ? "yes" : "no") << "\n"
              << "midi output: " << (plugin.producesMidi() ? "yes" : "no") << "\n"
              << "input buses: " << busText (plugin, true) << "\n"
              << "output buses: " << busText (plugin, false) << "\n"
              << "input channels: " << plugin.getTotalNumInputChannels() << "\n"
              << "output channels: " << plugin.getTotalNumOutputChannels() << "\n";

    const auto parameters = ownParameters (plugin);
    std::cout << "parameters: " << parameters.size() << "\n";

    for (auto* parameter : parameters)
    {
        // The id appears only where the hosting wrapper exposes one; otherwise the field is left
        // empty.
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        std::cout << "param " << parameter->getParameterIndex() << " | " << parameter->getName (1024) << " | id "
                  << (withId != nullptr ? withId->getParameterID() : juce::String()) << " | steps "
                  << parameter->getNumSteps() << " | default " << parameter->getDefaultValue() << " | value "
                  << parameter->getValue() << " | text " << parameter->getCurrentValueAsText() << "\n";
    }
}

// The built-in phrases. "default": a rising arpeggio and a held chord.
// "steal": twelve overlapping notes, more than there are voices, so every
// play mode steals, reassigns or glides. "held": eight notes that never end.
// "note": one A (220 Hz) held for two seconds.
juce::MidiMessageSequence builtInPhrase (const juce::String& name)
{
    juce::MidiMessageSequence sequence;

    if (name == "steal")
    {
        for (int i = 0; i < 12; ++i)
        {
            // Steps seven semitones at a time, wrapped within two octaves above 48. The twelve
            // notes are 48, 55, 62, 69, 52, 59, 66, 49, 56, 63, 70 and 53, all different.
            const int note = 48 + (i * 7) % 24;
            // A note starts every 80 ms and lasts 900 ms, so at 0.88 s all twelve sound together.
            // Channels alternate between 1 and 2, and velocity rises from 60 by 5 to 115.
            const double start = 0.08 * i;
            sequence.addEvent (juce::MidiMessage::noteOn (1 + i % 2, note, (juce::uint8) (60 + 5 * i)), start);
            sequence.addEvent (juce::MidiMessage::noteOff (1 + i % 2, note), start + 0.9);
        }
        // updateMatchedPairs links each note-off to its note-on within the sequence.
        sequence.updateMatchedPairs();
        return sequence;
    }

    if (name == "note")
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8)100), 0.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 57), 2.0);
        sequence.updateMatchedPairs();
        return sequence;
    }

    if (name == "held")
    {
        // There are no note-offs and no pairing. Because every event sits at 0, the end time is 0
        // and the render lasts only the tail, with all notes still sounding.
        for (int note : {48, 52, 55, 59, 60, 64, 67, 71})
            sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), 0.0);
        return sequence;
    }

    // The default phrase plays six notes 250 ms apart, each 200 ms long, then a four-note chord at
    // 1.5 s held for one second.
    const int notes[] = {48, 55, 60, 64, 67, 72};
    double time = 0.0;

    for (auto note : notes)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)100), time);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note), time + 0.2);
        time += 0.25;
    }

    for (auto note : {60, 64, 67, 71})
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)90), time);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note), time + 1.0);
    }

    sequence.updateMatchedPairs();
    return sequence;
}

juce::MidiMessageSequence readMidiFile (const juce::File& file)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;

    if (! stream.openedOk() || ! midi.readFrom (stream))
        fail ("cannot read MIDI file " + file.getFullPathName());

    // Timestamps are converted to seconds before the tracks are merged, so events from all tracks
    // share one time base.
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence sequence;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    sequence.updateMatchedPairs();
    return sequence;
}

// The middle half of the left channel, where a held phrase sounds steadily.
std::vector<float> steadyPart (const juce::AudioBuffer<float>& buffer)
{
    // For example, 96000 samples give the 48000 samples starting at sample 24000.
    const int start = buffer.getNumSamples() / 4;
    const int length = buffer.getNumSamples() / 2;
    const auto* samples = buffer.getReadPointer (0);
    return {samples + start, samples + start + length};
}

// The fundamental by autocorrelation: the lag between 1/2000 s and 1/40 s
// whose normalised autocorrelation is highest. 0 for silence.
double estimatePitch (const std::vector<float>& x, double rate)
{
    // At 48000 Hz, lags run from 24 to 1200 samples, which covers pitches from 2000 Hz down to 40
    // Hz. The sums cover the first span samples, so every lagged index stays inside x.
    const int minLag = (int)(rate / 2000.0);
    const int maxLag = (int)(rate / 40.0);
    const int span = (int)x.size() - maxLag;
    if (span <= 0)
        return 0.0;

    double energy = 0.0;
    for (int i = 0; i < span; ++i)
        energy += (double)x[(size_t)i] * x[(size_t)i];
    // Near-silence returns 0 instead of dividing by a vanishing energy.
    if (energy <= 1e-12)
        return 0.0;

    int bestLag = 0;
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < span; ++i)
            sum += (double)x[(size_t)i] * x[(size_t)(i + lag)];
        if (sum / energy > best * 1.02) // the first clear peak wins over its octave multiples
        {
            best = sum / energy;
            bestLag = lag;
        }
    }
    // For example, a best lag of 218 at 48000 Hz gives about 220.2 Hz.
    return bestLag > 0 ? rate / bestLag : 0.0;
}

// The spectral centroid in Hz of the averaged magnitude spectrum.
double spectralCentroid (const std::vector<float>& x, double rate)
{
    // Uses 4096-point Hann-windowed frames without overlap. A trailing part shorter than a frame
    // is dropped, and input shorter than one frame gives 0.
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<double> magnitude (size / 2, 0.0);
    // The buffer is twice the frame size because the frequency-only transform works in place on 2
    // × size floats.
    std::vector<float> frame (2 * size);

    for (size_t start = 0; start + size <= x.size(); start += size)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            frame[(size_t)i] =
                x[start + (size_t)i] * (0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * i / size));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int bin = 0; bin < size / 2; ++bin)
            magnitude[(size_t)bin] += frame[(size_t)bin];
    }

    double weighted = 0.0, total = 0.0;
    // Bin 0 (DC) is left out. Bin k stands for k × rate / 4096 Hz, so bin 100 at 48000 Hz is about
    // 1172 Hz.
    for (int bin = 1; bin < size / 2; ++bin)
    {
        weighted += magnitude[(size_t)bin] * bin * rate / size;
        total += magnitude[(size_t)bin];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

int countNonFinite (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::isfinite (buffer.getSample (channel, i)) ? 0 : 1;
    return count;
}

// The largest jump between neighbouring samples of a channel: a click shows
// as a jump far above what the signal's own slope gives.
float largestStep (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (buffer.getSample (channel, i) - buffer.getSample (channel, i - 1)));
    return largest;
}

void render (juce::AudioPluginInstance& plugin, const Options& options)
{
    // An empty File means --out was not given.
    if (options.outFile == juce::File())
        fail ("render needs --out FILE.wav");

    const auto sequence =
        options.midiFile != juce::File() ? readMidiFile (options.midiFile) : builtInPhrase (options.phrase);
    // An empty sequence renders only the tail. Otherwise the length is the last event's time plus
    // the tail, rounded up to whole samples; for example, 2.5 s plus 2 s at 48000 Hz gives 216000
    // samples.
    const auto lastEvent = sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
    const auto totalSamples = (juce::int64)std::ceil ((lastEvent + options.tail) * options.rate);

    // Sets no inputs and two outputs, and prepares the plug-in with the same rate and block size
    // it was created with.
    plugin.setPlayConfigDetails (0, 2, options.rate, options.block);
    plugin.prepareToPlay (options.rate, options.block);

    juce::AudioBuffer<float> output (2, (int)totalSamples);
    juce::AudioBuffer<float> block (2, options.block);
    juce::MidiBuffer midi;
    int nextEvent = 0;

    for (juce::int64 start = 0; start < totalSamples; start += options.block)
    {
        // The final block may be shorter than the block size.
        const auto length = (int)juce::jmin ((juce::int64)options.block, totalSamples - start);
        midi.clear();

        // Events are consumed in time order across blocks. Each event whose rounded sample
        // position falls before this block's end goes in at its offset within the block. An event
        // that rounds to an earlier position is placed at offset 0.
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto position = (juce::int64)std::llround (message.getTimeStamp() * options.rate);
            if (position >= start + length)
                break;
            midi.addEvent (message, (int)juce::jmax ((juce::int64)0, position - start));
            ++nextEvent;
        }

        // With avoidReallocating set, the buffer keeps its memory while shrinking for the last
        // partial block. Clearing it hands the plug-in silent input.
        block.setSize (2, length, false, false, true);
        block.clear();
        plugin.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, (int)start, block, channel, 0, length);
    }

    plugin.releaseResources();

    // An existing file is deleted first because FileOutputStream would append to it.
    options.outFile.deleteFile();
    options.outFile.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (options.outFile));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), options.rate, 2, options.bits, {}, 0));

    if (writer == nullptr)
        fail ("cannot write " + options.outFile.getFullPathName());

    // Once the writer exists it owns the stream, so the unique_ptr lets go of it. If creation
    // fails, the unique_ptr still deletes the stream.
    stream.release();
    writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples());
    // Resetting the writer finishes and closes the file before the summary is printed.
    writer.reset();

    std::cout << "wrote: " << options.outFile.getFullPathName() << "\n"
              << "samples: " << totalSamples << "\n"
              << "seconds: " << juce::String (totalSamples / options.rate, 3) << "\n"
              << "peak: " << juce::String (output.getMagnitude (0, output.getNumSamples()), 6) << "\n"
              << "nonfinite: " << countNonFinite (output) << "\n"
              << "max step: " << juce::String (largestStep (output), 6) << "\n";

    const auto steady = steadyPart (output);
    std::cout << "pitch: " << juce::String (estimatePitch (steady, options.rate), 2) << "\n"
              << "centroid: " << juce::String (spectralCentroid (steady, options.rate), 1) << "\n";
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream. A missing or non-WAV file gives a null reader.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        fail ("cannot read " + file.getFullPathName());

    juce::AudioBuffer<float> buffer ((int)reader->numChannels, (int)reader->lengthInSamples);
    // Both channel flags set reads the left and right channels into the buffer from sample 0.
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Compares two renders sample by sample.
int compareRenders (const juce::StringArray& args)
{
    // args still holds the word compare in args[0], so exactly two file names must follow it.
    if (args.size() != 3)
        fail ("compare takes two WAV files");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto a = readWav (cwd.getChildFile (args[1]));
    const auto b = readWav (cwd.getChildFile (args[2]));

    // Both renders must match in channels and length. The result is the largest absolute
    // difference over all samples, 0 for identical files.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        fail ("the renders differ in length or channels");

    float largest = 0.0f;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    std::cout << "frames: " << a.getNumSamples() << "\n"
              << "max difference: " << juce::String (largest, 9) << "\n";
    return 0;
}

juce::AudioProcessorParameter* findParameter (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                              const juce::String& path)
{
    // Matches on the full name, which for the plug-in's own parameters is its path.
    for (auto* parameter : parameters)
        if (parameter->getName (1024) == path)
            return parameter;
    return nullptr;
}

// The hosted plug-in's VST3 component, reached past the framework's hosting,
// which would wrap a state in its own format.
Steinberg::Vst::IComponent& componentOf (juce::AudioPluginInstance& plugin)
{
    // For a VST3 instance, the framework's platform data is taken as the IComponent pointer; a
    // null pointer stops the run.
    auto* component = static_cast<Steinberg::Vst::IComponent*> (plugin.getPlatformSpecificData());
    if (component == nullptr)
        fail ("the plug-in has no VST3 component");
    return *component;
}

juce::String resultText (Steinberg::tresult result)
{
    switch (result)
    {
        // kResultOk has the same value as kResultTrue, so a successful call prints as kResultTrue.
        case Steinberg::kResultTrue:
            return "kResultTrue";
        case Steinberg::kResultFalse:
            return "kResultFalse";
        case Steinberg::kInvalidArgument:
            return "kInvalidArgument";
        case Steinberg::kNotImplemented:
            return "kNotImplemented";
        default:
            return juce::String ((int)result);
    }
}

void loadComponentState (juce::AudioPluginInstance& plugin, const Options& options)
{
    juce::MemoryBlock bytes;
    if (! options.loadComponentState.loadFileAsData (bytes))
        fail ("cannot read component state " + options.loadComponentState.getFullPathName());

    const auto* first = static_cast<const char*> (bytes.getData());
    // The file's bytes are copied into the stream, with reads capped at the --read-piece size.
    Vst3MemoryStream stream ({first, first + bytes.getSize()}, options.readPiece);
    // The result is printed, not checked, so a refused state does not stop the run.
    const auto result = componentOf (plugin).setState (&stream);
    std::cout << "component state: " << resultText (result) << " (" << bytes.getSize() << " bytes)\n";
}

void saveComponentState (juce::AudioPluginInstance& plugin, const Options& options)
{
    Vst3MemoryStream stream;
    const auto result = componentOf (plugin).getState (&stream);
    const auto& bytes = stream.getBytes();

    // A failed getState and a failed file write both stop with an error, so bytes written before a
    // refusal are never saved.
    if (result != Steinberg::kResultOk || ! options.saveComponentState.replaceWithData (bytes.data(), bytes.size()))
        fail ("cannot save the component state to " + options.saveComponentState.getFullPathName());
    std::cout << "component state saved: " << bytes.size() << " bytes\n";
}

void applySettings (juce::AudioPluginInstance& plugin, const Options& options)
{
    // Settings are applied in this order: the framework state, then the component state, then the
    // --set values, then the mode. Each later setting overrides what an earlier one restored.
    if (options.loadState != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.loadState.loadFileAsData (state))
            fail ("cannot read state " + options.loadState.getFullPathName());
        plugin.setStateInformation (state.getData(), (int)state.getSize());
    }

    if (options.loadComponentState != juce::File())
        loadComponentState (plugin, options);

    const auto parameters = ownParameters (plugin);
    for (const auto& path : options.sets.getAllKeys())
    {
        auto* found = findParameter (parameters, path);

        if (found == nullptr)
            fail ("no parameter " + path);

        // The text is read as a float and handed over as the normalised value, so 0.5 means the
        // middle of the parameter's range.
        found->setValueNotifyingHost (options.sets[path].getFloatValue());
    }

    if (options.mode >= 0)
    {
        auto* mode = findParameter (parameters, "/Vantorel/Play/Mode");

        if (mode == nullptr)
            fail ("the plug-in has no play mode parameter");

        // The plug-in turns the mode number into its normalised value.
        const juce::String wanted (options.mode);
        // getValueForText has the parameter turn a mode number such as "2" into its normalised
        // value. Reading the text back confirms the plug-in landed on that mode.
        mode->setValueNotifyingHost (mode->getValueForText (wanted));
        if (mode->getCurrentValueAsText() != wanted)
            fail ("the play mode reads " + mode->getCurrentValueAsText() + ", not " + wanted);
    }
}

int run (const Options& options)
{
    if (! options.bundle.exists())
        fail ("no such bundle " + options.bundle.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, options.bundle.getFullPathName());

    if (descriptions.isEmpty())
        fail ("no VST3 plug-in found in " + options.bundle.getFullPathName());

    juce::String error;
    // Only the first type found in the bundle is instantiated, at the requested rate and block
    // size.
    auto plugin = format.createInstanceFromDescription (*descriptions[0], options.rate, options.block, error);

    if (plugin == nullptr)
        fail ("cannot load the plug-in: " + error);

    // Settings are applied before the command runs, for info as well as render, so info shows
    // values after any loaded state and --set options.
    applySettings (*plugin, options);

    if (options.command == "info")
        printInfo (*plugin, *descriptions[0]);
    else if (options.command == "render")
        render (*plugin, options);
    else
        fail ("unknown command " + options.command + "\n" + usage);

    // States are saved after the command has run, with the framework state written before the
    // component state.
    if (options.saveState != juce::File())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        if (! options.saveState.replaceWithData (state.getData(), state.getSize()))
            fail ("cannot write state " + options.saveState.getFullPathName());
        std::cout << "state: " << state.getSize() << " bytes\n";
    }

    if (options.saveComponentState != juce::File())
        saveComponentState (*plugin, options);

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Keeps the framework initialised for the whole run, including plug-in loading.
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // compare needs no bundle, so it is dispatched before the positional bundle argument is
    // parsed.
    if (args.size() > 0 && args[0] == "compare")
        return compareRenders (args);

    return run (parseArguments (args));
}
