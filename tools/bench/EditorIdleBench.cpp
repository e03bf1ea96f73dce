// vantorel-editor-bench: what an open, idle editor costs the plug-in.
//
// The editor's timer runs every 33 ms once the page is ready and looks for
// parameters, tempo and preset identity that moved. This measures one pass
// with nothing moving (the idle case) and one with a single parameter moved
// by the host, with a browser engine that only counts scripts, and states the
// idle pass as a share of one core.
//
// vantorel-editor-bench [passes]

#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelAudioProcessorEditor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double timerPeriodSeconds = 0.033;

// Stands in for the browser: the bench measures the plug-in side only.
class CountingBackend : public VantoWebViewBackend
{
public:
    explicit CountingBackend (Client& clientToUse)
        : client (clientToUse)
    {
        latest = this;
    }
    juce::Component& getComponent() override { return component; }
    void goToURL (const juce::String&) override {}
    void evaluateJavascript (const juce::String&) override { ++scripts; }
    void startAgain() override {}
    bool isOnScreen() override { return true; }

    static inline CountingBackend* latest = nullptr;
    Client& client;
    juce::Component component;
    long scripts = 0;
};

double secondsPerPass (VantorelAudioProcessorEditor& editor, int passes, const std::function<void (int)>& beforePass)
{
    double total = 0.0;
    for (int i = 0; i < passes; ++i)
    {
        beforePass (i);
        const auto start = Clock::now();
        editor.timerCallback();
        total += std::chrono::duration<double> (Clock::now() - start).count();
    }
    return total / passes;
}
} // namespace

int main (int argc, char* argv[])
{
    const int passes = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20000;
    juce::ScopedJuceInitialiser_GUI framework;

    VantoWebView::backendFactory() = [] (const VantoWebViewOptions&, VantoWebViewBackend::Client& client)
    { return std::unique_ptr<VantoWebViewBackend> (new CountingBackend (client)); };

    VantorelAudioProcessor processor;
    VantorelAudioProcessorEditor editor (processor);
    auto* backend = CountingBackend::latest;
    auto* object = new juce::DynamicObject();
    backend->client.eventEmitted ("uiReady", juce::var (object));

    // Warm-up, then the idle passes.
    secondsPerPass (editor, passes / 10 + 1, [] (int) {});
    const long scriptsBefore = backend->scripts;
    const double idle = secondsPerPass (editor, passes, [] (int) {});
    const long idleScripts = backend->scripts - scriptsBefore;

    auto* cutoff = processor.getParameterState().getParameter ("/Vantorel/VCF/Cutoff");
    const double oneChange =
        secondsPerPass (editor, passes, [cutoff] (int i) { cutoff->setValueNotifyingHost ((i % 100) / 100.0f); });

    std::printf ("editor timer pass, idle:               %8.2f us (%ld scripts in %d passes)\n", idle * 1e6,
                 idleScripts, passes);
    std::printf ("editor timer pass, one host change:    %8.2f us\n", oneChange * 1e6);
    std::printf ("idle editor share of one core:         %8.4f %%\n", 100.0 * idle / timerPeriodSeconds);
    return 0;
}
