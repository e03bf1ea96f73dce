// Runs a fuzz target once over given files and folders (options starting
// with '-' are ignored), so builds without libFuzzer replay the seeds and the
// regression inputs as a test.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    int inputs = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("-"))
            continue;

        const juce::File location (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
        auto files = location.isDirectory() ? location.findChildFiles (juce::File::findFiles, true)
                                            : juce::Array<juce::File>{location};
        files.sort();

        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
            {
                std::cerr << "cannot read " << file.getFullPathName() << "\n";
                return 1;
            }

            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            ++inputs;
        }
    }

    std::cout << "replayed " << inputs << " inputs\n";
    return inputs > 0 ? 0 : 1;
}
