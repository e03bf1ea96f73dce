#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points the temporary folder at a fresh folder for one test, so the logs it
// reads hold only that test's lines.
struct ScopedTempFolder
{
    juce::File folder = juce::File::createTempFile ("vantorel-test");
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    bool hadPrevious = std::getenv ("TMPDIR") != nullptr;

    ScopedTempFolder()
    {
        folder.createDirectory();
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempFolder()
    {
        if (hadPrevious)
            ::setenv ("TMPDIR", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("TMPDIR");
        folder.deleteRecursively();
    }

    juce::File logFolder() const { return folder.getChildFile ("Korrimath_Vantorel"); }
};
