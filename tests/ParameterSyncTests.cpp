// Parameters between the page and the host: labels, gestures, echoes, the
// timer's change detection and the full synchronisation after "uiReady".

#include "EditorTestFixture.h"
#include "ProcessorTestAccess.h"

#include "editor/ChoiceLabels.h"

#include <cfloat>
#include <set>
#include <stdexcept>

namespace
{
const juce::String minusSign = juce::String::fromUTF8 ("\xe2\x88\x92");

class ParameterSyncTest : public EditorTest
{
protected:
    juce::RangedAudioParameter& parameter (const juce::String& path)
    {
        auto* found = editor->getParamsByPath().at (path);
        return *found;
    }

    float valueOf (const juce::String& path)
    {
        auto& p = parameter (path);
        return p.convertFrom0to1 (p.getValue());
    }

    void setFromHost (const juce::String& path, float value)
    {
        auto& p = parameter (path);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    void pageSends (const juce::String& path, const juce::var& value)
    {
        fake->emit ("uiParamChange", object ({{"path", path}, {"value", value}}));
    }

    void becomeReady()
    {
        fake->emit ("uiReady", object ({}));
        fake->scripts.clear();
        skipLines();
    }

    static juce::String setParamScript (const juce::String& path, const juce::String& value)
    {
        return "window.setParam(\"" + path + "\", " + value + ");";
    }
};

// Counts gestures and can make the value change throw, as a host listener might.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override
    {
        if (throwOnChange)
            throw std::runtime_error ("listener failed");
    }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    int begun = 0, ended = 0;
    bool throwOnChange = false;
};
} // namespace

TEST_F (ParameterSyncTest, PageValuesBecomeParameterValues)
{
    struct Case
    {
        const char* path;
        juce::var value;
        float expected;
        juce::String line; // empty: nothing is logged
    };
    const Case cases[] = {
        {"/Vantorel/LFO/Wave", "Sqr", 2.0f, "rawValue=Sqr realValue=2.0000"},
        {"/Vantorel/VCF/Env_Polarity", minusSign, 1.0f, "rawValue=" + minusSign + " realValue=1.0000"},
        // The hyphen is not the page's label: unknown labels give the first option.
        {"/Vantorel/VCF/Env_Polarity", "-", 0.0f, "rawValue=- realValue=0.0000"},
        {"/Vantorel/VCO2/Range", "LOW", 4.0f, "rawValue=LOW realValue=4.0000"},
        // Text for a knob has no labels to look up.
        {"/Vantorel/VCF/Cutoff", "0.5", 0.0f, "rawValue=0.5 realValue=0.0000"},
        {"/Vantorel/Nebula/Mode", "H12", 7.0f, "rawValue=H12 realValue=7.0000"},
        {"/Vantorel/Nebula/Mode", "R", 11.0f, "rawValue=R realValue=11.0000"},
        {"/Vantorel/VCF/Cutoff", 0.25, 0.25f, "rawValue=0.25 realValue=0.2500"},
        {"/Vantorel/VCF/Cutoff", 7.5, 1.0f, "rawValue=7.5 realValue=7.5000"},
        {"/Vantorel/VCF/Cutoff", -1.0e300, 0.0f, "rawValue=-1.0e300 realValue=" + juce::String (-FLT_MAX, 4)},
        {"/Vantorel/LFO/Wave", 2.6, 3.0f, "rawValue=2.6 realValue=2.6000"},
        {"/Vantorel/Chorus/On", true, 1.0f, "rawValue=1 realValue=1.0000"},
        {"/Vantorel/Chorus/On", false, 0.0f, "rawValue=0 realValue=0.0000"},
        {"/Vantorel/Chorus/On", juce::var(), 0.0f, "rawValue= realValue=0.0000"},
        // A setting with a single option: normalising its empty range gives no number.
        {"/Vantorel/Settings/Filter_Model", 3.0, 0.0f, "rawValue=3.0 realValue=3.0000"},
        // Page text is escaped in the log.
        {"/Vantorel/VCO1/Wave", "Tri\n[FAKE] line", 0.0f, "rawValue=Tri\\n[FAKE] line realValue=0.0000"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + (" " + c.value.toString()));
        if (const auto& range = parameter (c.path).getNormalisableRange(); range.end > range.start)
            setFromHost (c.path, range.start + 0.5f);
        skipLines();
        pageSends (c.path, c.value);
        EXPECT_FLOAT_EQ (valueOf (c.path), c.expected);
        EXPECT_TRUE (std::isfinite (parameter (c.path).getValue()));
        EXPECT_EQ (newLines(), juce::StringArray ("[UI->DSP] path=" + juce::String (c.path) + " " + c.line));
    }

    // A path that is no parameter, or no path at all: nothing changes, nothing is logged.
    const auto before = processor->getCurrentParameterValues();
    pageSends ("/Vantorel/VCF/cutoff", 0.1);
    pageSends ("/Vantorel/Nope", 0.1);
    fake->emit ("uiParamChange", juce::var ("not an object"));
    pageSends ("/Vantorel/VCF/Cutoff", std::nan (""));
    EXPECT_EQ (processor->getCurrentParameterValues(), before);
    EXPECT_TRUE (newLines().isEmpty());
}

TEST_F (ParameterSyncTest, EveryPageChangeIsOneClosedGesture)
{
    auto& cutoff = parameter ("/Vantorel/VCF/Cutoff");
    GestureCounter counter;
    cutoff.addListener (&counter);

    pageSends ("/Vantorel/VCF/Cutoff", 0.3);
    pageSends ("/Vantorel/VCF/Cutoff", "text");
    EXPECT_EQ (counter.begun, 2);
    EXPECT_EQ (counter.ended, 2);

    // A listener that throws while the value is set: the gesture still ends,
    // and the bridge logs the failure.
    counter.throwOnChange = true;
    skipLines();
    pageSends ("/Vantorel/VCF/Cutoff", 0.6);
    EXPECT_EQ (counter.begun, 3);
    EXPECT_EQ (counter.ended, 3);
    EXPECT_EQ (newLines(), juce::StringArray ("[BRIDGE] exception in uiParamChange (ignored; state kept)"));
    cutoff.removeListener (&counter);
}

TEST_F (ParameterSyncTest, ChangesReachThePageOnceAndAreNotEchoed)
{
    // Nothing goes to the page before it has reported ready.
    setFromHost ("/Vantorel/VCF/Cutoff", 0.25f);
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());

    becomeReady();
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());

    // One host-side change: one script on the next tick, none on the tick after.
    setFromHost ("/Vantorel/VCF/Cutoff", 0.5f);
    editor->timerCallback();
    EXPECT_EQ (fake->scripts, juce::StringArray (setParamScript ("/Vantorel/VCF/Cutoff", "0.500000")));
    EXPECT_EQ (newLines(), juce::StringArray ("[DSP->UI] path=/Vantorel/VCF/Cutoff value=0.5000"));
    fake->scripts.clear();
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());

    // A page value that the range keeps is not echoed; the Nebula label maps
    // to engine mode 7, which is what was recorded.
    pageSends ("/Vantorel/VCF/Cutoff", 0.75);
    pageSends ("/Vantorel/Nebula/Mode", "H12");
    pageSends ("/Vantorel/LFO/Wave", "Rnd");
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());

    // A value out of range is clamped and the clamped value is sent back once.
    pageSends ("/Vantorel/VCF/Cutoff", -3.0);
    editor->timerCallback();
    EXPECT_EQ (fake->scripts, juce::StringArray (setParamScript ("/Vantorel/VCF/Cutoff", "0.000000")));
    fake->scripts.clear();
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());

    // A number that is not finite never reaches a script.
    editor->sendParamToUi ("/Vantorel/VCF/Cutoff", std::nanf (""));
    editor->sendParamToUi ("/Vantorel/VCF/Cutoff", HUGE_VALF);
    EXPECT_TRUE (fake->scripts.isEmpty());

    // The engine's mode 7 shows as the page's "H12+R" (index 10).
    editor->sendFullParamSync();
    EXPECT_TRUE (fake->scripts.contains (setParamScript ("/Vantorel/Nebula/Mode", "10.000000")));
}

TEST_F (ParameterSyncTest, TempoGoesOnlyAsTheTempoAndOnlyWhenItMoves)
{
    auto& bpm = ProcessorTestAccess::hostBpm (*processor);
    bpm = 120.0f;
    becomeReady();

    struct Step
    {
        float tempo;
        juce::StringArray scripts;
    };
    const Step steps[] = {
        {120.0f, {}},
        {120.0009f, {}},
        {121.5f, juce::StringArray (setParamScript ("/Vantorel/Master/BPM", "121.500000"))},
        {121.5f, {}},
        {90.0f, juce::StringArray (setParamScript ("/Vantorel/Master/BPM", "90.000000"))},
    };
    for (const auto& step : steps)
    {
        bpm = step.tempo;
        editor->timerCallback();
        EXPECT_EQ (fake->scripts, step.scripts) << step.tempo;
        fake->scripts.clear();
    }

    // The host parameter of that path is never what the page gets.
    setFromHost ("/Vantorel/Master/BPM", 200.0f);
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());
}

TEST_F (ParameterSyncTest, ReadySendsEveryParameterThenTheTempoThenTheBuildInfo)
{
    ProcessorTestAccess::hostBpm (*processor) = 133.0f;
    fake->emit ("uiReady", object ({}));

    const auto& params = editor->getParamsByPath();
    const int numParams = (int)params.size();
    ASSERT_GE (fake->scripts.size(), numParams + 1);

    std::set<juce::String> sent;
    for (int i = 0; i < numParams - 1; ++i)
    {
        const auto& script = fake->scripts[i];
        ASSERT_TRUE (script.startsWith ("window.setParam(\"/Vantorel/")) << script;
        const auto path = script.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        EXPECT_NE (path, "/Vantorel/Master/BPM");
        EXPECT_TRUE (params.count (path) == 1) << path;
        sent.insert (path);
    }
    EXPECT_EQ ((int)sent.size(), numParams - 1);
    EXPECT_EQ (fake->scripts[numParams - 1], setParamScript ("/Vantorel/Master/BPM", "133.000000"));
    EXPECT_TRUE (fake->scripts[fake->scripts.size() - 1].startsWith ("if (typeof window.setBuildInfo === 'function') "
                                                                     "window.setBuildInfo(\"v"));

    const auto lines = traceLines();
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("[UI READY] full state sync sent (" + juce::String (numParams) +
                                                     " params + BPM), "))
        << lines[lines.size() - 1];

    // Nothing has moved since, so the timer has nothing to send.
    fake->scripts.clear();
    editor->timerCallback();
    EXPECT_TRUE (fake->scripts.isEmpty());
}

TEST (ChoiceLabels, EveryListCoversItsParameterRange)
{
    VantorelAudioProcessor processor;
    const auto& table = getChoiceLabelTable();
    EXPECT_EQ (table.size(), 21u);

    for (const auto& [path, labels] : table)
    {
        const auto* parameter =
            dynamic_cast<juce::RangedAudioParameter*> (processor.getParameterState().getParameter (path));
        ASSERT_NE (parameter, nullptr) << path;
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f) << path;
        EXPECT_EQ (range.end, (float)(labels.size() - 1)) << path;
        EXPECT_EQ (range.interval, 1.0f) << path;
    }
}

TEST (ChoiceLabels, NebulaModesMapToTheNearestOfTheOtherSet)
{
    struct Case
    {
        const char* label;
        int engineMode;
        int shownAgain; // the page label the engine mode comes back as
    };
    const Case cases[] = {
        {"H1", 0, 0},    {"H3", 2, 2},   {"H12", 7, 10}, {"H13", 9, 10}, {"H23", 3, 5},
        {"H123", 10, 8}, {"ALL", 10, 8}, {"H1+R", 4, 9}, {"R", 11, 11},  {"nonsense", 0, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (choiceLabelToIndex ("/Vantorel/Nebula/Mode", c.label), c.engineMode) << c.label;
        EXPECT_EQ (dspToUiNebulaMode (c.engineMode), c.shownAgain) << c.label;
    }

    // Engine modes without a page label of their own.
    EXPECT_EQ (dspToUiNebulaMode (5), 9);
    EXPECT_EQ (dspToUiNebulaMode (6), 9);
    EXPECT_EQ (dspToUiNebulaMode (8), 10);
    // Both lookups clamp.
    EXPECT_EQ (dspToUiNebulaMode (-4), 0);
    EXPECT_EQ (dspToUiNebulaMode (40), 11);
    EXPECT_EQ (uiToDspNebulaMode (12), 11);
    EXPECT_EQ (choiceLabelToIndex ("/Vantorel/VCF/Cutoff", "LP"), 0);
}
