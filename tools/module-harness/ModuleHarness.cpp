// vantorel-module: drives one generated DSP module offline, for tests and
// listening. Choose the module by its process name, set zones by path, feed
// its inputs, render at a rate in calls of a chosen size, and write the
// outputs to a WAV (32-bit float) or CSV file.
//
//   vantorel-module voiceA --rate 48000 --frames 96000 --block 256 \
//       /Vantorel/gate=1 /Vantorel/freq=220 --input 1=sine:5 --out voice.wav
//
// Options:
//   --rate R          sample rate given to init (default 48000)
//   --frames N        frames to render (default: one second)
//   --block B         frames per compute call (default 512)
//   --input K=SOURCE  input channel K (from 1): silence, sine:HZ[:AMP],
//                     noise[:AMP], impulse[:AMP[:AT]] (one sample of AMP,
//                     default 1, at frame AT, default 0) or wav:FILE (its
//                     first channel)
//   --out FILE        .wav or .csv (default: CSV on standard output)
//   --list            print every control path with its range and stop
//   PATH=VALUE        set a zone before rendering (also --set PATH=VALUE)
//
// Besides the plug-in's modules it drives the test process springTanks.

#include "tools/common/ModuleRunner.h"

#include <VantoSpringTanksDSP.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

using vanto::test::ModuleRunner;

namespace
{
std::unique_ptr<dsp> makeModule (const std::string& process)
{
    static const std::map<std::string, std::function<std::unique_ptr<dsp>()>> factories = {
        {"voiceA", [] { return vanto::makeModule<VantoVoiceADSP>(); }},
        {"voiceB", [] { return vanto::makeModule<VantoVoiceBDSP>(); }},
        {"globals", [] { return vanto::makeModule<VantoGlobalsDSP>(); }},
        {"ensPre", [] { return vanto::makeModule<VantoEnsPreDSP>(); }},
        {"ensPost", [] { return vanto::makeModule<VantoEnsPostDSP>(); }},
        {"chorusVib", [] { return vanto::makeModule<VantoChorusVibDSP>(); }},
        {"nebulaTape", [] { return vanto::makeModule<VantoNebulaTapeDSP>(); }},
        {"nebulaTape96", [] { return vanto::makeModule<VantoNebulaTape96DSP>(); }},
        {"nebulaSpring", [] { return vanto::makeModule<VantoNebulaSpringDSP>(); }},
        {"nebulaMix", [] { return vanto::makeModule<VantoNebulaMixDSP>(); }},
        {"master", [] { return vanto::makeModule<VantoMasterDSP>(); }},
        {"springTanks", [] { return std::make_unique<vanto::generated::VantoSpringTanksDSP>(); }},
    };
    auto it = factories.find (process);
    if (it == factories.end())
        throw std::runtime_error ("unknown module \"" + process + "\"");
    return it->second();
}

// Reads sizeof(T) bytes and assembles them least significant first, so bytes 0x34 0x12 give 0x1234
// as a uint16. The buffer starts zeroed, so bytes a short read never fills count as zero.
template <typename T> T readLittle (std::istream& in)
{
    unsigned char bytes[sizeof (T)] = {};
    in.read (reinterpret_cast<char*> (bytes), sizeof (T));
    std::uint64_t value = 0;
    for (size_t i = 0; i < sizeof (T); ++i)
        value |= (std::uint64_t)bytes[i] << (8 * i);
    T result;
    std::memcpy (&result, &value, sizeof (T));
    return result;
}

// Copies the value's bits into a 64-bit word and emits its low byte first. Floats go through the
// same path, so their bit pattern is written unchanged.
template <typename T> void writeLittle (std::ostream& out, T value)
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (T));
    for (size_t i = 0; i < sizeof (T); ++i)
        out.put ((char)((bits >> (8 * i)) & 0xff));
}

// The first channel of a PCM (16 or 24 bit) or float (32 bit) WAV file.
std::vector<float> readWav (const std::string& file)
{
    std::ifstream in (file, std::ios::binary);
    char tag[4];
    if (! in.read (tag, 4) || std::strncmp (tag, "RIFF", 4) != 0)
        throw std::runtime_error (file + ": not a RIFF file");
    readLittle<std::uint32_t> (in);
    if (! in.read (tag, 4) || std::strncmp (tag, "WAVE", 4) != 0)
        throw std::runtime_error (file + ": not a WAVE file");

    std::uint16_t format = 0, channels = 0, bits = 0;
    // Walks the chunks one by one. Each chunk is a four-byte tag followed by a little-endian size.
    while (in.read (tag, 4))
    {
        const auto size = readLittle<std::uint32_t> (in);
        if (std::strncmp (tag, "fmt ", 4) == 0)
        {
            // The fmt chunk starts with the format tag and the channel count. The 10 skipped bytes
            // are the sample rate (4), byte rate (4) and block align (2), and the bits per sample
            // come after them.
            format = readLittle<std::uint16_t> (in);
            channels = readLittle<std::uint16_t> (in);
            in.ignore (10);
            bits = readLittle<std::uint16_t> (in);
            // Skips whatever the chunk holds past the 16 bytes just read, plus a pad byte when the
            // size is odd.
            in.ignore ((std::streamsize)size - 16 + (size & 1));
        }
        else if (std::strncmp (tag, "data", 4) == 0)
        {
            // Format 3 is IEEE float. The extensible tag 0xfffe is treated as float only at 32
            // bits, so 16- and 24-bit extensible data is still decoded as integers.
            const bool isFloat = format == 3 || (format == 0xfffe && bits == 32);
            if (channels == 0 || ! (bits == 16 || bits == 24 || (bits == 32 && isFloat)))
                throw std::runtime_error (file + ": unsupported sample format");
            // One frame holds every channel. Stereo 24-bit gives 2 * 24 / 8 = 6 bytes.
            const size_t frameBytes = (size_t)channels * bits / 8;
            // Integer division drops any trailing partial frame.
            std::vector<float> samples (size / frameBytes);
            std::vector<unsigned char> frame (frameBytes);
            for (auto& sample : samples)
            {
                // The whole frame is read so the stream stays aligned, but only the first
                // channel's leading bytes are decoded.
                in.read (reinterpret_cast<char*> (frame.data()), (std::streamsize)frameBytes);
                if (bits == 16)
                    sample = (float)(std::int16_t) (frame[0] | frame[1] << 8) / 32768.0f;
                else if (bits == 24)
                    sample = (float)((std::int32_t) ((std::uint32_t)frame[0] << 8 | (std::uint32_t)frame[1] << 16 |
                                                     (std::uint32_t)frame[2] << 24) >>
                                     8) /
                             8388608.0f;
                else
                    std::memcpy (&sample, frame.data(), 4);
            }
            return samples;
        }
        else
            in.ignore ((std::streamsize)size + (size & 1));
    }
    // Reached when the stream ends before any data chunk has been found.
    throw std::runtime_error (file + ": no data chunk");
}

// Writes a 44-byte header for 32-bit float data with the channels interleaved. The frame count
// comes from the first channel, so every channel must hold at least that many samples.
void writeWav (const std::string& file, const ModuleRunner::Signals& outputs, int rate)
{
    std::ofstream out (file, std::ios::binary);
    const auto channels = (std::uint16_t)outputs.size();
    const auto frames = outputs.empty() ? (std::uint32_t)0 : (std::uint32_t)outputs[0].size();
    const std::uint32_t dataBytes = frames * channels * 4;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after its own 8-byte preamble: 36 header bytes plus the
    // data.
    writeLittle<std::uint32_t> (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    writeLittle<std::uint32_t> (out, 16);
    writeLittle<std::uint16_t> (out, 3); // IEEE float
    writeLittle<std::uint16_t> (out, channels);
    writeLittle<std::uint32_t> (out, (std::uint32_t)std::max (1, rate));
    // Byte rate and block align both follow from 4 bytes per sample. At 48000 Hz stereo they are
    // 384000 and 8.
    writeLittle<std::uint32_t> (out, (std::uint32_t)std::max (1, rate) * channels * 4);
    writeLittle<std::uint16_t> (out, (std::uint16_t) (channels * 4));
    writeLittle<std::uint16_t> (out, 32);
    out.write ("data", 4);
    writeLittle<std::uint32_t> (out, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const auto& channel : outputs)
            writeLittle<float> (out, channel[i]);
    // Stream state is checked only once at the end, so a file that failed to open is reported here
    // too.
    if (! out)
        throw std::runtime_error ("cannot write " + file);
}

// Writes a header row such as "frame,out1,out2" and then one row per frame. When there are no
// outputs, only "frame" and a newline are written.
void writeCsv (std::ostream& out, const ModuleRunner::Signals& outputs)
{
    out << "frame";
    for (size_t c = 0; c < outputs.size(); ++c)
        out << ",out" << c + 1;
    out << '\n';
    char number[32];
    for (size_t i = 0; outputs.size() > 0 && i < outputs[0].size(); ++i)
    {
        out << i;
        for (const auto& channel : outputs)
        {
            // %.9g gives nine significant digits, which is enough to recover each float exactly.
            std::snprintf (number, sizeof (number), ",%.9g", (double)channel[i]);
            out << number;
        }
        out << '\n';
    }
}

// Splits the source at every ':', so "sine:5" becomes {"sine", "5"}. An empty source gives
// silence, and an unmatched kind, or a sine without a frequency, throws.
std::vector<float> makeInput (const std::string& source, int frames, int rate)
{
    std::vector<std::string> parts;
    std::stringstream stream (source);
    for (std::string part; std::getline (stream, part, ':');)
        parts.push_back (part);
    if (parts.empty() || parts[0] == "silence")
        return std::vector<float> ((size_t)frames, 0.0f);
    if (parts[0] == "sine" && parts.size() >= 2)
        return vanto::test::testSine (frames, std::stod (parts[1]), std::max (1, rate),
                                      parts.size() > 2 ? std::stof (parts[2]) : 0.5f);
    if (parts[0] == "noise")
        return vanto::test::testNoise (frames, 1, parts.size() > 1 ? std::stof (parts[1]) : 0.5f);
    if (parts[0] == "impulse")
    {
        std::vector<float> samples ((size_t)frames, 0.0f);
        // An impulse position outside 0..frames-1 leaves the whole signal at zero.
        const auto at = parts.size() > 2 ? std::stoi (parts[2]) : 0;
        if (at >= 0 && at < frames)
            samples[(size_t)at] = parts.size() > 1 ? std::stof (parts[1]) : 1.0f;
        return samples;
    }
    if (parts[0] == "wav" && parts.size() >= 2)
    {
        // Takes everything after "wav:" rather than parts[1], so a file name that contains ':'
        // stays whole.
        auto samples = readWav (source.substr (4));
        // Pads with zeros, or truncates, to exactly the number of frames rendered.
        samples.resize ((size_t)frames, 0.0f);
        return samples;
    }
    throw std::runtime_error ("unknown input \"" + source + "\"");
}

// Parses every argument first, then builds the module. It either lists its controls or applies the
// zones, builds the inputs, renders and writes the outputs.
int run (int argc, char** argv)
{
    std::string process, outFile;
    // A frames value of -1 means "not given". It is resolved to one second once the rate is known.
    int rate = 48000, frames = -1, block = 512;
    bool list = false;
    std::vector<std::pair<std::string, float>> zones;
    std::map<int, std::string> inputSources;

    // Consumes the argument after an option and advances i past it. It throws if the option is the
    // last argument.
    auto next = [&] (int& i) -> std::string
    {
        if (i + 1 >= argc)
            throw std::runtime_error (std::string ("missing value after ") + argv[i]);
        return argv[++i];
    };
    auto addZone = [&] (const std::string& assignment)
    {
        // Splits at the first '='. A non-numeric value makes stof throw, and main reports that
        // error.
        const auto equals = assignment.find ('=');
        if (equals == std::string::npos)
            throw std::runtime_error ("expected PATH=VALUE, got \"" + assignment + "\"");
        zones.emplace_back (assignment.substr (0, equals), std::stof (assignment.substr (equals + 1)));
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--rate")
            rate = std::stoi (next (i));
        else if (arg == "--frames")
            frames = std::stoi (next (i));
        else if (arg == "--block")
            block = std::max (1, std::stoi (next (i)));
        else if (arg == "--out")
            outFile = next (i);
        else if (arg == "--list")
            list = true;
        else if (arg == "--set")
            addZone (next (i));
        else if (arg == "--input")
        {
            const auto value = next (i);
            const auto equals = value.find ('=');
            if (equals == std::string::npos)
                throw std::runtime_error ("expected K=SOURCE after --input");
            // A repeated channel number replaces the earlier source. Numbers outside 1..numInputs
            // are stored but never looked up.
            inputSources[std::stoi (value.substr (0, equals))] = value.substr (equals + 1);
        }
        else if (arg.rfind ("--", 0) == 0)
            throw std::runtime_error ("unknown option " + arg);
        else if (process.empty() && arg.find ('=') == std::string::npos)
            process = arg;
        else
            addZone (arg);
    }
    if (process.empty())
        throw std::runtime_error ("usage: vantorel-module MODULE [options] [PATH=VALUE ...]");

    // The module is built and the runner set up at the given rate before --list is checked, so
    // listing needs a valid process name too.
    ModuleRunner runner (makeModule (process), rate);
    if (list)
    {
        for (const auto& path : runner.controls().order)
        {
            const auto& info = runner.info (path);
            std::cout << path << "\tinit " << info.init << "\tmin " << info.min << "\tmax " << info.max
                      << (info.isButton ? "\tbutton" : "") << '\n';
        }
        return 0;
    }

    // Zones are applied in command-line order, after setup and before any rendering.
    for (const auto& [path, value] : zones)
        runner.set (path, value);

    if (frames < 0)
        frames = std::max (1, rate);
    ModuleRunner::Signals inputs;
    // Every input the runner reports gets a signal of exactly the frame count. Channels not given
    // with --input are silent.
    for (int c = 1; c <= runner.numInputs(); ++c)
        inputs.push_back (makeInput (inputSources.count (c) ? inputSources[c] : "silence", frames, rate));

    const auto outputs = runner.render (frames, inputs, block);
    if (outFile.empty())
        writeCsv (std::cout, outputs);
    else if (outFile.size() > 4 && outFile.compare (outFile.size() - 4, 4, ".csv") == 0)
    {
        std::ofstream out (outFile);
        writeCsv (out, outputs);
    }
    else
        writeWav (outFile, outputs, rate);
    return 0;
}
} // namespace

// Exceptions from parsing, unknown modules, file reading and writing all end up here. They print
// with the tool's prefix and give exit status 1.
int main (int argc, char** argv)
{
    try
    {
        return run (argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "vantorel-module: " << e.what() << '\n';
        return 1;
    }
}
