// The host parameters that the control walk derives from every module.

#include "ExpectedParameters.h"
#include "core/VantorelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
// Each test gets a freshly built processor and its own copy of the expected table. The index order
// of that table is the host order that the checks below require.
class Parameters : public ::testing::Test
{
protected:
    VantorelAudioProcessor processor;
    const std::vector<ExpectedParameter> expected = readExpectedParameters();
};
} // namespace

TEST_F (Parameters, MatchTheControlTablesInHostOrder)
{
    const auto& hostParameters = processor.getParameters();
    const auto& bindings = processor.getBindings();
    const auto& specs = processor.getParamSpecs();

    // The table size is fixed first so that a short table cannot let the index loop pass with
    // nothing checked. The host list, the bindings and the specs must then line up with the table
    // index for index.
    ASSERT_EQ (expected.size(), 94u);
    ASSERT_EQ ((size_t)hostParameters.size(), expected.size());
    ASSERT_EQ (bindings.size(), expected.size());
    ASSERT_EQ (specs.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.path);
        // A host parameter that is not a ranged one ends the test here, because every range check
        // below dereferences it.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[(int)i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), juce::String (e.path));
        EXPECT_EQ (parameter->getName (1024), juce::String (e.path));
        EXPECT_EQ (bindings[i].path, juce::String (e.path));
        EXPECT_EQ (bindings[i].zones.size(), e.zones);

        const auto& range = parameter->getNormalisableRange();
        // The range bounds must match the table's min and max. Only float parameters are compared
        // on step size, so a bool's interval is never checked.
        EXPECT_FLOAT_EQ (range.start, e.min);
        EXPECT_FLOAT_EQ (range.end, e.max);
        if (e.kind == "float")
            EXPECT_FLOAT_EQ (range.interval, e.interval);
        // The default is held in normalised form, so it is mapped back through the range before it
        // is compared with the table's plain value.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), e.defaultValue);

        if (e.kind == "bool")
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);

        EXPECT_EQ (specs[i].path, e.path);
        // For bool parameters the spec always stores 0 as its default, whatever the table says.
        // Float parameters carry the table's default unchanged.
        EXPECT_FLOAT_EQ ((float)specs[i].defaultValue, e.kind == "bool" ? 0.0f : e.defaultValue);
        EXPECT_FLOAT_EQ ((float)specs[i].minValue, e.min);
        EXPECT_FLOAT_EQ ((float)specs[i].maxValue, e.max);

        // Every zone of the binding starts at the parameter's default.
        for (auto* zone : bindings[i].zones)
            EXPECT_FLOAT_EQ (*zone, e.defaultValue);
    }
}

TEST_F (Parameters, HaveDistinctZonesAcrossBindings)
{
    // Every zone pointer goes into a set. If one pointer appears in two bindings, or twice in a
    // single binding, the set ends up smaller than the summed count.
    std::set<float*> zones;
    size_t count = 0;
    for (const auto& binding : processor.getBindings())
    {
        zones.insert (binding.zones.begin(), binding.zones.end());
        count += binding.zones.size();
    }
    EXPECT_EQ (zones.size(), count) << "a zone is driven by one parameter only";
}

TEST_F (Parameters, HiddenAndVoiceZonesAreKeptOutsideTheParameters)
{
    ASSERT_NE (processor.getMetaVersionZone(), nullptr);
    // The meta version zone is not among the host parameters, yet it must exist and start at 1000.
    EXPECT_EQ (*processor.getMetaVersionZone(), 1000.0f);

    for (int i = 0; i < VantorelAudioProcessor::numVoices; ++i)
    {
        // Each voice has its own zones: two for frequency, one for gain and two for gate. They
        // start at 440 and 0.8.
        auto* voice = processor.getVantoVoice (i);
        EXPECT_EQ (voice->freqZones.size(), 2u);
        EXPECT_EQ (voice->gainZones.size(), 1u);
        EXPECT_EQ (voice->gateZones.size(), 2u);
        EXPECT_EQ (*voice->freqZones[0], 440.0f);
        EXPECT_EQ (*voice->gainZones[0], 0.8f);
    }
}

TEST_F (Parameters, ZeroWidthRangeStaysFinite)
{
    // The range of this parameter has equal bounds. Every normalised write must read back as 0,
    // and no conversion may divide by the zero width.
    auto* model = processor.getParameterState().getParameter ("/Vantorel/Settings/Filter_Model");
    ASSERT_NE (model, nullptr);

    for (float normalised : {0.0f, 0.5f, 1.0f})
    {
        model->setValueNotifyingHost (normalised);
        EXPECT_EQ (model->getValue(), 0.0f);
        EXPECT_EQ (model->convertFrom0to1 (model->getValue()), 0.0f);
    }
    EXPECT_EQ (model->getDefaultValue(), 0.0f);
    EXPECT_EQ (model->convertTo0to1 (5.0f), 0.0f);
    EXPECT_EQ (model->getValueForText ("0"), 0.0f);

    // The saved state is parsed back to XML and every child's value is checked to be finite. A NaN
    // coming from the zero-width range would show up here.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildIterator())
        EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");
}
