// Parameters between the page and the host: labels, gestures, echoes, the
// timer's change detection and the full synchronisation after "uiReady".

#include "EditorTestFixture.h"
#include "ProcessorTestAccess.h"

#include "editor/ChoiceLabels.h"

#include <cfloat>
#include <limits>
#include <optional>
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
    const auto keeps = std::optional<float>();
    const juce::String ignored = " ignored: not a finite number or option label";
    juce::Array<juce::var> list;
    list.add (0.3);

    struct Case
    {
        const char* path;
        juce::var value;
        std::optional<float> expected; // nothing: the parameter keeps its value
        juce::String line;
    };
    const Case cases[] = {
        {"/Vantorel/LFO/Wave", "Sqr", 2.0f, "rawValue=Sqr realValue=2.0000"},
        {"/Vantorel/VCF/Env_Polarity", minusSign, 1.0f, "rawValue=" + minusSign + " realValue=1.0000"},
        {"/Vantorel/VCO2/Range", "LOW", 4.0f, "rawValue=LOW realValue=4.0000"},
        {"/Vantorel/Nebula/Mode", "H12", 7.0f, "rawValue=H12 realValue=7.0000"},
        {"/Vantorel/Nebula/Mode", "R", 11.0f, "rawValue=R realValue=11.0000"},
        {"/Vantorel/VCF/Cutoff", 0.25, 0.25f, "rawValue=0.25 realValue=0.2500"},
        {"/Vantorel/VCF/Cutoff", 7.5, 1.0f, "rawValue=7.5 realValue=7.5000"},
        {"/Vantorel/VCF/Cutoff", -1.0e300, 0.0f, "rawValue=-1.0e300 realValue=" + juce::String (-FLT_MAX, 4)},
        {"/Vantorel/LFO/Wave", 2.6, 3.0f, "rawValue=2.6 realValue=2.6000"},
        {"/Vantorel/Chorus/On", true, 1.0f, "rawValue=1 realValue=1.0000"},
        {"/Vantorel/Chorus/On", false, 0.0f, "rawValue=0 realValue=0.0000"},
        // A setting with a single option: normalising its empty range gives no number.
        {"/Vantorel/Settings/Filter_Model", 3.0, 0.0f, "rawValue=3.0 realValue=3.0000"},

        // What is neither a number nor one of the control's labels sets nothing:
        // null (the page's JSON for NaN), a missing value, text, objects, arrays.
        {"/Vantorel/VCF/Cutoff", juce::var(), keeps, "rawValue=null" + ignored},
        {"/Vantorel/Chorus/On", juce::var(), keeps, "rawValue=null" + ignored},
        {"/Vantorel/VCF/Cutoff", "abc", keeps, "rawValue=abc" + ignored},
        {"/Vantorel/VCF/Cutoff", "0.5", keeps, "rawValue=0.5" + ignored},
        {"/Vantorel/VCF/Cutoff", object ({}), keeps, "rawValue={}" + ignored},
        {"/Vantorel/VCF/Cutoff", list, keeps, "rawValue=[0.3]" + ignored},
        {"/Vantorel/VCF/Cutoff", std::numeric_limits<double>::infinity(), keeps, "rawValue=inf" + ignored},
        // The hyphen is not the page's label for the minus sign.
        {"/Vantorel/VCF/Env_Polarity", "-", keeps, "rawValue=-" + ignored},
        {"/Vantorel/Nebula/Mode", "nonsense", keeps, "rawValue=nonsense" + ignored},
        // Page text is escaped in the log.
        {"/Vantorel/VCO1/Wave", "Tri\n[FAKE] line", keeps, "rawValue=Tri\\n[FAKE] line" + ignored},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + (" " + juce::JSON::toString (c.value, true)));
        if (const auto& range = parameter (c.path).getNormalisableRange(); range.end > range.start)
            setFromHost (c.path, range.start + 0.5f);
        const auto before = valueOf (c.path);
        skipLines();
        pageSends (c.path, c.value);
        EXPECT_FLOAT_EQ (valueOf (c.path), c.expected.value_or (before));
        EXPECT_TRUE (std::isfinite (parameter (c.path).getValue()));
        EXPECT_EQ (newLines(), juce::StringArray ("[UI->DSP] path=" + juce::String (c.path) + " " + c.line));
    }

    // A missing value is ignored the same way, and a path that is no
    // parameter, or no path at all, changes nothing and logs nothing.
    const auto before = processor->getCurrentParameterValues();
    fake->emit ("uiParamChange", object ({{"path", "/Vantorel/VCF/Cutoff"}}));
    EXPECT_EQ (newLines(), juce::StringArray ("[UI->DSP] path=/Vantorel/VCF/Cutoff rawValue=null" + ignored));
    pageSends ("/Vantorel/VCF/cutoff", 0.1);
    pageSends ("/Vantorel/Nope", 0.1);
    fake->emit ("uiParamChange", juce::var ("not an object"));
    EXPECT_EQ (processor->getCurrentParameterValues(), before);
    EXPECT_TRUE (newLines().isEmpty());
}

TEST_F (ParameterSyncTest, EveryPageChangeIsOneClosedGesture)
{
    auto& cutoff = parameter ("/Vantorel/VCF/Cutoff");
    GestureCounter counter;
    cutoff.addListener (&counter);

    pageSends ("/Vantorel/VCF/Cutoff", 0.3);
    pageSends ("/Vantorel/VCF/Cutoff", 0.4);
    pageSends ("/Vantorel/VCF/Cutoff", "text"); // ignored: no gesture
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
        {"H123", 10, 8}, {"ALL", 10, 8}, {"H1+R", 4, 9}, {"R", 11, 11},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (choiceLabelToIndex ("/Vantorel/Nebula/Mode", c.label), std::optional<int> (c.engineMode)) << c.label;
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
    // No value for a label the list lacks, or a control without labels.
    EXPECT_EQ (choiceLabelToIndex ("/Vantorel/Nebula/Mode", "nonsense"), std::nullopt);
    EXPECT_EQ (choiceLabelToIndex ("/Vantorel/VCF/Cutoff", "LP"), std::nullopt);
}
