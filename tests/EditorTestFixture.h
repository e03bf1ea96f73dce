#pragma once

// A processor and its editor on the fake browser engine, with the trace log
// read back line by line.

#include "FakeWebViewBackend.h"

#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>

namespace juce
{
// Readable failure messages for the framework's text types.
inline void PrintTo (const String& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo (const StringArray& lines, std::ostream* out)
{
    *out << "{";
    for (const auto& line : lines)
        *out << "\n  \"" << line.toStdString() << "\"";
    *out << " }";
}
} // namespace juce

// Every test gets its own temporary folder, so the shared trace log holds only
// its own lines even when tests run in parallel.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vantorel-editor-XXXXXX";
        ASSERT_NE (::mkdtemp (pattern), nullptr);
        tempFolder = juce::File (pattern);
        if (const char* old = std::getenv ("TMPDIR"))
            previousTmp = old;
        ::setenv ("TMPDIR", pattern, 1);
        // The preset scan makes the user folder: keep it out of the real home.
        ::setenv ("XDG_CONFIG_HOME", pattern, 1);

        VantoWebView::externalOpener() = [this] (const juce::String& url)
        {
            opened.add (url);
            return true;
        };

        processor = std::make_unique<VantorelAudioProcessor>();
        editor = std::make_unique<VantorelAudioProcessorEditor> (*processor);
        fake = FakeWebViewBackend::latest();
        ASSERT_NE (fake, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        VantoWebView::externalOpener() = VantoWebView::openInSystemBrowser;
        if (previousTmp.isNotEmpty())
            ::setenv ("TMPDIR", previousTmp.toRawUTF8(), 1);
        else
            ::unsetenv ("TMPDIR");
        ::unsetenv ("XDG_CONFIG_HOME");
        tempFolder.deleteRecursively();
    }

    // The trace log's lines, without the logger's opening block.
    juce::StringArray traceLines() const
    {
        const auto text = tempFolder.getChildFile ("Korrimath_Vantorel/ui_trace.log").loadFileAsString();
        juce::StringArray lines;
        lines.addTokens (text, "\n", "");
        juce::StringArray result;
        for (const auto& line : lines)
            if (line.startsWith ("["))
                result.add (line.trimCharactersAtEnd ("\r"));
        return result;
    }

    // Lines written since the test started counting.
    juce::StringArray newLines()
    {
        auto lines = traceLines();
        lines.removeRange (0, seen);
        seen += lines.size();
        return lines;
    }

    void skipLines() { seen = traceLines().size(); }

    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();
        for (auto& [name, value] : fields)
            o->setProperty (name, value);
        return juce::var (o);
    }

    FakeWebViewBackend::Installed fakeEngine;
    juce::File tempFolder;
    juce::String previousTmp;
    juce::StringArray opened;
    std::unique_ptr<VantorelAudioProcessor> processor;
    std::unique_ptr<VantorelAudioProcessorEditor> editor;
    FakeWebViewBackend* fake = nullptr;
    int seen = 0;
};

inline juce::StringArray expectLines (std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (const auto& item : items)
        result.add (item);
    return result;
}
