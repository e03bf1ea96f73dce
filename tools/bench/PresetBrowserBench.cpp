// vantorel-preset-bench: what the preset browser's work costs the message
// thread with a large user folder.
//
// Fills a temporary configuration folder with user presets (10,000 by
// default, each a whole preset of about 3.6 KB with its own name, author and
// tags), opens editors whose browser engine only keeps the size of the preset
// state, and times what the page's events and actions run on the message
// thread: the page becoming ready (every parameter, the scan and the preset
// state) in the process's first editor and in one opened later, a refresh,
// SAVE AS under a new name, SAVE, and the delete of the preset just saved;
// then the scan and the state push alone. The fastest of a few rounds each,
// with the size of the preset state sent.
//
// vantorel-preset-bench [user presets] [rounds]

#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelAudioProcessorEditor.h"
#include "presets/PresetFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

// Stands in for the browser: the bench measures the plug-in side only.
class MeasuringBackend : public VantoWebViewBackend
{
public:
    explicit MeasuringBackend (Client& clientToUse)
        : client (clientToUse)
    {
        latest = this;
    }
    juce::Component& getComponent() override { return component; }
    void goToURL (const juce::String&) override {}
    void evaluateJavascript (const juce::String& script) override
    {
        if (script.contains ("window.setPresetState("))
            stateBytes = script.getNumBytesAsUTF8();
    }
    void startAgain() override {}
    bool isOnScreen() override { return true; }

    static inline MeasuringBackend* latest = nullptr;
    Client& client;
    juce::Component component;
    size_t stateBytes = 0;
};

juce::var action (const juce::String& name, juce::DynamicObject* payload = new juce::DynamicObject())
{
    auto* event = new juce::DynamicObject();
    event->setProperty ("action", name);
    event->setProperty ("payload", juce::var (payload));
    return juce::var (event);
}

// The fastest of the rounds, in milliseconds; prepare runs untimed first.
double fastest (int rounds, const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e9;
    for (int round = 0; round < rounds; ++round)
    {
        prepare();
        const auto start = Clock::now();
        work();
        best = std::min (best, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    return best;
}

// User presets as the editor writes them: a bank preset's values under
// names, authors and tags of their own.
void fillUserFolder (const juce::File& folder, int count)
{
    PresetData preset;
    const auto table = getEmbeddedResourceTable();
    for (int i = 0; i < table.count; ++i)
    {
        int size = 0;
        const char* data = table.lookup (table.resourceNames[i], size);
        if (juce::String (table.fileNames[i]).endsWith (".krmpreset") && data != nullptr &&
            parsePresetJson (std::string (data, (size_t)size), preset))
            break;
    }

    const char* const authors[] = {"Me", "A Friend", "Studio B", "Night Shift"};
    const char* const tags[] = {"pad, warm", "bass, mono", "lead, bright", "fx, noise", "keys, soft"};
    for (int i = 0; i < count; ++i)
    {
        preset.plugin = "Vantorel";
        preset.name = "User Sound " + std::to_string (i);
        preset.author = authors[i % 4];
        preset.tags = tags[i % 5];
        preset.notes = "A sound of the user's own, kept for the benchmark: number " + std::to_string (i) + ".";
        writePresetFile (folder.getChildFile (juce::String (makePresetFileName (preset.name))), presetToJson (preset));
    }
}
} // namespace

int main (int argc, char* argv[])
{
    const int userPresets = argc > 1 ? std::max (0, std::atoi (argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    juce::ScopedJuceInitialiser_GUI framework;

    const auto config = juce::File::createTempFile ("vantorel-preset-bench");
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    const auto folder = getUserPresetFolderPath();
    fillUserFolder (folder, userPresets);
    const auto fileSize =
        userPresets > 0 ? folder.findChildFiles (juce::File::findFiles, false, "*.krmpreset").getFirst().getSize() : 0;

    // A user's folder is older than the scan's trust in unchanged files.
    juce::Thread::sleep (2500);

    VantoWebView::backendFactory() = [] (const VantoWebViewOptions&, VantoWebViewBackend::Client& client)
    { return std::unique_ptr<VantoWebViewBackend> (new MeasuringBackend (client)); };

    VantorelAudioProcessor processor;
    std::unique_ptr<VantorelAudioProcessorEditor> editor;
    const auto emit = [] (const juce::String& name, const juce::var& payload)
    { MeasuringBackend::latest->client.eventEmitted (name, payload); };
    const auto openEditor = [&]
    {
        editor.reset();
        editor = std::make_unique<VantorelAudioProcessorEditor> (processor);
    };
    const auto pageReady = [&] { emit ("uiReady", juce::var (new juce::DynamicObject())); };
    const auto nothing = [] {};

    // Every editor reads the folder when its page is ready; the first in the
    // process finds nothing known about it yet.
    const double firstReady = fastest (1, openEditor, pageReady);
    const double ready = fastest (rounds, openEditor, pageReady);
    const double refresh = fastest (rounds, nothing, [&] { emit ("uiPresetAction", action ("refresh")); });

    int saved = 0;
    const auto deleteSaved = [&]
    {
        if (const int index = editor->getCurrentPresetIndex();
            index >= 0 && ! editor->getPresets()[(size_t)index].isFactory)
        {
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("index", index);
            emit ("uiPresetAction", action ("delete", payload));
        }
    };
    const auto saveAs = [&]
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("name", "Bench Save " + juce::String (++saved));
        payload->setProperty ("author", "Bench");
        payload->setProperty ("tags", "bench");
        payload->setProperty ("notes", "");
        emit ("uiPresetAction", action ("saveAs", payload));
    };
    const double saveAsTime = fastest (rounds, deleteSaved, saveAs);
    const double save = fastest (rounds, nothing, [&] { emit ("uiPresetAction", action ("save")); });
    const double remove = fastest (rounds, saveAs, deleteSaved);

    const double scan = fastest (rounds, nothing, [&] { editor->rescanPresets(); });
    const double push = fastest (rounds, nothing, [&] { editor->pushPresetStateToUi(); });

    std::printf ("%d user presets of %lld bytes, %zu entries listed; preset state sent: %zu bytes\n", userPresets,
                 (long long)fileSize, editor->getPresets().size(), MeasuringBackend::latest->stateBytes);
    std::printf ("page ready, first editor:  %8.1f ms\n", firstReady);
    std::printf ("page ready, editor again:  %8.1f ms\n", ready);
    std::printf ("refresh:                   %8.1f ms\n", refresh);
    std::printf ("SAVE AS:                   %8.1f ms\n", saveAsTime);
    std::printf ("SAVE:                      %8.1f ms\n", save);
    std::printf ("delete:                    %8.1f ms\n", remove);
    std::printf ("  of which the scan:       %8.1f ms\n", scan);
    std::printf ("  of which the state push: %8.1f ms\n", push);
    std::printf ("(fastest of %d rounds each)\n", rounds);
    editor.reset();

    config.deleteRecursively();
    return 0;
}
