// What every generated module shares: interface, metadata, chunked compute,
// clamping, copying and the sample-rate guard.

#include "tools/common/ModuleRunner.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace vanto::test;

namespace
{
template <typename Module> struct ModuleTraits;

// Builds the specialization for one module: the class name as text, its process name, and the
// input and output counts that the fixture feeds it and that the metadata test checks.
#define VANTO_TRAITS(ClassName, process, ins, outs)                                                                    \
    template <> struct ModuleTraits<ClassName>                                                                         \
    {                                                                                                                  \
        static constexpr const char* className = #ClassName;                                                           \
        static constexpr const char* processName = process;                                                            \
        static constexpr int inputs = ins;                                                                             \
        static constexpr int outputs = outs;                                                                           \
    };

VANTO_TRAITS (VantoVoiceADSP, "voiceA", 2, 4)
VANTO_TRAITS (VantoVoiceBDSP, "voiceB", 5, 1)
VANTO_TRAITS (VantoGlobalsDSP, "globals", 0, 2)
VANTO_TRAITS (VantoEnsPreDSP, "ensPre", 1, 2)
VANTO_TRAITS (VantoEnsPostDSP, "ensPost", 2, 3)
VANTO_TRAITS (VantoChorusVibDSP, "chorusVib", 2, 3)
VANTO_TRAITS (VantoNebulaTapeDSP, "nebulaTape", 2, 3)
VANTO_TRAITS (VantoNebulaTape96DSP, "nebulaTape96", 2, 3)
VANTO_TRAITS (VantoNebulaSpringDSP, "nebulaSpring", 4, 3)
VANTO_TRAITS (VantoNebulaMixDSP, "nebulaMix", 6, 2)
VANTO_TRAITS (VantoMasterDSP, "master", 2, 2)
#undef VANTO_TRAITS

struct MetaRecorder : Meta
{
    // Kept in declaration order, so the metadata test can check how the keys were ordered.
    std::vector<std::pair<std::string, std::string>> pairs;
    void declare (const char* key, const char* value) override { pairs.emplace_back (key, value); }

    // Returns the first value declared for the key, or "<missing>" when the module never declared
    // it, so a missing key fails an EXPECT_EQ and shows a readable value.
    std::string operator[] (const std::string& key) const
    {
        for (auto& [k, v] : pairs)
            if (k == key)
                return v;
        return "<missing>";
    }
};

// Every switch on (gates, effect on-controls, sync), the ensemble placed
// before the filter, a note that is not the default: the module does real work.
void engage (ModuleRunner& runner)
{
    // Buttons are set straight through their zone pointers to 1.
    for (auto& [path, info] : runner.controls().zones)
        if (info.isButton)
            *info.zone = 1.0f;

    // These controls exist only on some modules, so each is set only where the module has it.
    if (runner.has ("/Ensemble/Position"))
        runner.set ("/Ensemble/Position", 1.0f);
    if (runner.has ("/Vantorel/freq"))
        runner.set ("/Vantorel/freq", 220.0f);
}

// Channel c is seeded with c + 7, so the channels differ from one another, and two runners given
// these inputs see the same samples.
ModuleRunner::Signals testInputs (int channels, int count)
{
    ModuleRunner::Signals inputs;
    for (int c = 0; c < channels; ++c)
        inputs.push_back (testNoise (count, (unsigned)c + 7));
    return inputs;
}

// Renders with compute calls of the given sizes, cycling through them.
ModuleRunner::Signals renderInCalls (dsp& module, const ModuleRunner::Signals& inputs, int total,
                                     const std::vector<int>& sizes)
{
    // The pointer arrays get one slot more than there are channels, so each holds at least one
    // slot even for a module with no inputs, such as globals.
    ModuleRunner::Signals outputs ((size_t)module.getNumOutputs(), std::vector<float> ((size_t)total));
    std::vector<float*> in (inputs.size() + 1), out (outputs.size() + 1);

    // Sizes are used in turn, and each call is cut to what is left. With {1, 31, 32, 33, 100} and
    // 4096 frames, 20 full cycles cover 3940 frames; then come 1, 31, 32 and 33, and the last call
    // gets 59 frames.
    for (int start = 0, call = 0; start < total; ++call)
    {
        const int n = std::min (sizes[(size_t)call % sizes.size()], total - start);
        // Each call's pointers start `start` frames into the buffers, so every call picks up where
        // the previous one stopped.
        for (size_t c = 0; c < inputs.size(); ++c)
            in[c] = const_cast<float*> (inputs[c].data()) + start;
        for (size_t c = 0; c < outputs.size(); ++c)
            out[c] = outputs[c].data() + start;
        module.compute (n, in.data(), out.data());
        start += n;
    }
    return outputs;
}
} // namespace

template <typename Module> class ModuleFrame : public ::testing::Test
{
protected:
    using Traits = ModuleTraits<Module>;
    static constexpr int total = 4096;

    ModuleRunner makeEngaged (int rate = 48000)
    {
        auto runner = ModuleRunner::make<Module> (rate);
        engage (runner);
        return runner;
    }

    // Built from Traits::inputs for each test, and shared by both runners a test compares.
    ModuleRunner::Signals inputs = testInputs (Traits::inputs, total);
};

using AllModules = ::testing::Types<VantoVoiceADSP, VantoVoiceBDSP, VantoGlobalsDSP, VantoEnsPreDSP, VantoEnsPostDSP,
                                    VantoChorusVibDSP, VantoNebulaTapeDSP, VantoNebulaTape96DSP, VantoNebulaSpringDSP,
                                    VantoNebulaMixDSP, VantoMasterDSP>;
TYPED_TEST_SUITE (ModuleFrame, AllModules);

TYPED_TEST (ModuleFrame, DeclaresItsChannelsAndMetadata)
{
    using Traits = typename TestFixture::Traits;
    // On the heap: the tape echo's lines alone are 8 MB, a whole stack.
    auto owner = vanto::makeModule<TypeParam>();
    auto& module = *owner;
    EXPECT_EQ (module.getNumInputs(), Traits::inputs);
    EXPECT_EQ (module.getNumOutputs(), Traits::outputs);

    MetaRecorder meta;
    module.metadata (&meta);
    EXPECT_EQ (meta["name"], "Vantorel");
    EXPECT_EQ (meta["author"], "Korrimath");
    EXPECT_EQ (meta["version"], "1.0.0");
    EXPECT_EQ (meta["options"], "[midi:on][nvoices:8]");
    EXPECT_EQ (meta["filename"], "Vantorel.dsp");
    const auto options = meta["compile_options"];
    // The trailing space keeps a prefix from matching. For example, "-pn nebulaTape " does not
    // match inside "-pn nebulaTape96 ".
    EXPECT_NE (options.find (std::string ("-cn ") + Traits::className + " "), std::string::npos) << options;
    EXPECT_NE (options.find (std::string ("-pn ") + Traits::processName + " "), std::string::npos) << options;

    // A strict less-than also fails on a repeated key.
    for (size_t i = 1; i < meta.pairs.size(); ++i)
        EXPECT_LT (meta.pairs[i - 1].first, meta.pairs[i].first) << "metadata keys in ascending order";
}

TYPED_TEST (ModuleFrame, ChunkSizesGiveTheSameSamplesAsOneCall)
{
    auto chunked = this->makeEngaged();
    auto whole = this->makeEngaged();

    // The single call of all 4096 frames is the reference for the chunked render.
    const auto expected = renderInCalls (whole.get(), this->inputs, this->total, {this->total});
    const auto actual = renderInCalls (chunked.get(), this->inputs, this->total, {1, 31, 32, 33, 100});

    for (size_t c = 0; c < expected.size(); ++c)
        ASSERT_EQ (actual[c], expected[c]) << "output " << c + 1;
}

TYPED_TEST (ModuleFrame, ZeroCountChangesNothing)
{
    auto withEmptyCall = this->makeEngaged();
    auto reference = this->makeEngaged();

    auto first = renderInCalls (withEmptyCall.get(), this->inputs, 1000, {1000});
    // All eight pointers aim at one scratch buffer of eight sentinels. Eight covers the most
    // channels of any module: six inputs on nebulaMix.
    std::vector<float> scratch (8, 123.0f);
    std::vector<float*> pointers (8, scratch.data());
    withEmptyCall.get().compute (0, pointers.data(), pointers.data());
    EXPECT_EQ (scratch, std::vector<float> (8, 123.0f)) << "a count of 0 writes nothing";

    auto afterEmpty = renderInCalls (withEmptyCall.get(), this->inputs, 1000, {1000});
    // The reference renders the first 1000 frames without the empty call, so its second render
    // starts from the state the other runner should have.
    renderInCalls (reference.get(), this->inputs, 1000, {1000});
    auto expected = renderInCalls (reference.get(), this->inputs, 1000, {1000});
    EXPECT_EQ (afterEmpty, expected);
}

TYPED_TEST (ModuleFrame, OutOfRangeZonesActAsTheirBounds)
{
    for (bool above : {true, false})
    {
        auto outside = this->makeEngaged();
        auto atBound = this->makeEngaged();

        for (auto& [path, info] : outside.controls().zones)
        {
            // Buttons are left at the 1 that engage gave them.
            if (info.isButton)
                continue;
            // The value is pushed past the bound by the range plus 10. For example, a zone from 0
            // to 1 gets span 11, so it is set to 12 above or -11 below.
            const auto span = info.max - info.min + 10.0f;
            *info.zone = above ? info.max + span : info.min - span;
            // The comparison runner gets the bound itself, through set().
            atBound.set (path, above ? info.max : info.min);
        }

        EXPECT_EQ (outside.render (this->total, this->inputs), atBound.render (this->total, this->inputs))
            << (above ? "above the maximum" : "below the minimum");
    }
}

TYPED_TEST (ModuleFrame, CloneContinuesExactlyWhereItsSourceStands)
{
    auto source = this->makeEngaged();
    // The source runs 1500 frames first, so the clone must carry its running state as well as its
    // settings.
    renderInCalls (source.get(), this->inputs, 1500, {1500});

    std::unique_ptr<dsp> copy (source.get().clone());
    // Of the same class as its source, whichever build made it (not the bare
    // generated class, whose clone copies nothing).
    ASSERT_TRUE (typeid (*copy) == typeid (source.get())) << typeid (*copy).name();
    EXPECT_EQ (copy->getSampleRate(), source.get().getSampleRate());

    // Both render the same next 2000 frames from where they stand, and must give identical
    // samples.
    EXPECT_EQ (renderInCalls (*copy, this->inputs, 2000, {2000}),
               renderInCalls (source.get(), this->inputs, 2000, {2000}));
}

TYPED_TEST (ModuleFrame, ExtremeSampleRatesAreReportedAsGivenAndStayFinite)
{
    // The rates include 0, a negative rate and 1 Hz. Each must be reported as given, and every
    // output sample must stay finite.
    for (int rate : {0, -48000, 1, 8000, 192000, 384000})
    {
        auto runner = this->makeEngaged (rate);
        EXPECT_EQ (runner.get().getSampleRate(), rate);

        for (const auto& output : runner.render (this->total, this->inputs))
            EXPECT_TRUE (allFinite (output)) << "rate " << rate;
    }
}

TYPED_TEST (ModuleFrame, InitResetsZonesToTheirInitialValues)
{
    auto runner = ModuleRunner::make<TypeParam>();
    // Every zone, buttons included, is set above its maximum, so init(44100) has to restore each
    // one to its init value.
    for (auto& [path, info] : runner.controls().zones)
        *info.zone = info.max + 1.0f;

    runner.get().init (44100);

    for (auto& [path, info] : runner.controls().zones)
        EXPECT_EQ (*info.zone, info.init) << path;
}
