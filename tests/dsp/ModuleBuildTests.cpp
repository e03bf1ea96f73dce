// Which compilation of the voice modules runs: the x86-64-v3 one where the
// processor has every feature of that level, the plain one when the
// environment asks for it.
// The plain-build test entries rely on this to test what they claim to.

#include "dsp/VantoModules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

using vanto::ModuleBuild;

TEST (ModuleBuild, FollowsTheProcessorUnlessThePlainOneIsForced)
{
    const char* forced = std::getenv ("VANTOREL_CPU");
    const bool plainForced = forced != nullptr && std::string (forced) == "baseline";
#if VANTOREL_MODULES_X86_64_V3
    const auto expected = vanto::chooseModuleBuild (vanto::detectCpuFeatures(), plainForced);
#else
    const auto expected = ModuleBuild::plain;
#endif
    ASSERT_EQ (vanto::activeModuleBuild(), expected) << vanto::moduleBuildName (expected) << " expected";

    // The voice modules made are of that build, and so are their clones; the
    // other modules exist in the plain build only.
    const auto voice = vanto::makeModule<VantoVoiceBDSP>();
    const std::unique_ptr<dsp> copy (voice->clone());
    const bool plainVoice = dynamic_cast<VantoVoiceBDSP*> (voice.get()) != nullptr;
    EXPECT_EQ (plainVoice, expected == ModuleBuild::plain);
    EXPECT_EQ (dynamic_cast<VantoVoiceBDSP*> (copy.get()) != nullptr, plainVoice);
    EXPECT_EQ (dynamic_cast<VantoVoiceADSP*> (vanto::makeModule<VantoVoiceADSP>().get()) != nullptr, plainVoice);
    EXPECT_NE (dynamic_cast<VantoMasterDSP*> (vanto::makeModule<VantoMasterDSP>().get()), nullptr);
}

// The same choice seen from outside our own detection: the compiler's
// reading of the processor. A detection that found nothing would pass the
// test above (it works out the same choice from the same detection) while the
// faster build never ran. Where the compiler reads single features but not
// the level as a whole (clang, GCC before 12), the features are checked and
// the rest is reported as skipped.
TEST (ModuleBuild, AgreesWithTheCompilersReadingOfTheProcessor)
{
#if ! VANTOREL_MODULES_X86_64_V3 || ! defined(__x86_64__)
    GTEST_SKIP() << "this build has no x86-64-v3 compilation of the voice modules";
#elif ! defined(__GNUC__)
    GTEST_SKIP() << "this compiler has no reading of the processor's features";
#else
    __builtin_cpu_init();

    // A feature the compiler finds, the detection finds too.
    struct Reading
    {
        vanto::CpuFeature feature;
        const char* name;
        bool compilerFinds;
    };
    const Reading readings[] = {
        {vanto::cpuSse3, "sse3", __builtin_cpu_supports ("sse3") != 0},
        {vanto::cpuSsse3, "ssse3", __builtin_cpu_supports ("ssse3") != 0},
        {vanto::cpuSse4_1, "sse4.1", __builtin_cpu_supports ("sse4.1") != 0},
        {vanto::cpuSse4_2, "sse4.2", __builtin_cpu_supports ("sse4.2") != 0},
        {vanto::cpuPopcnt, "popcnt", __builtin_cpu_supports ("popcnt") != 0},
        {vanto::cpuAvx, "avx", __builtin_cpu_supports ("avx") != 0},
        {vanto::cpuAvx2, "avx2", __builtin_cpu_supports ("avx2") != 0},
        {vanto::cpuBmi1, "bmi", __builtin_cpu_supports ("bmi") != 0},
        {vanto::cpuBmi2, "bmi2", __builtin_cpu_supports ("bmi2") != 0},
        {vanto::cpuFma, "fma", __builtin_cpu_supports ("fma") != 0},
    };
    const auto detected = vanto::detectCpuFeatures();
    for (const auto& reading : readings)
        if (reading.compilerFinds)
            EXPECT_NE (detected & reading.feature, 0u) << reading.name << " not detected";

#if defined(__clang__) || __GNUC__ < 12
    GTEST_SKIP() << "the features this compiler reads were checked; it cannot read the x86-64-v3 level as a "
                    "whole (GCC 12 can), so the build chosen is not compared with its reading";
#else
    // VANTOREL_CPU=baseline (the PlainBuild run) forces the plain build
    // whatever the processor; any other value is not a choice.
    const char* forced = std::getenv ("VANTOREL_CPU");
    const bool plainForced = forced != nullptr && std::strcmp (forced, "baseline") == 0;
    const bool level3 = __builtin_cpu_supports ("x86-64-v3") != 0 && ! plainForced;

    const auto expected = level3 ? ModuleBuild::x86_64_v3 : ModuleBuild::plain;
    EXPECT_EQ (vanto::activeModuleBuild(), expected)
        << vanto::moduleBuildName (expected) << " expected: the compiler reads x86-64-v3 as "
        << (__builtin_cpu_supports ("x86-64-v3") != 0 ? "supported" : "not supported")
        << (plainForced ? ", and VANTOREL_CPU=baseline forces the plain build" : "");
    const bool plainVoice = dynamic_cast<VantoVoiceADSP*> (vanto::makeModule<VantoVoiceADSP>().get()) != nullptr;
    EXPECT_EQ (plainVoice, ! level3);
#endif
#endif
}

// -march=x86-64-v3 lets the compiler use any of these anywhere in the build,
// so a processor (or a virtual machine's view of one) lacking a single one
// must get the plain build.
TEST (ModuleBuild, X86_64_v3OnlyWithEveryFeatureOfTheLevel)
{
    using namespace vanto;
    const std::pair<CpuFeature, const char*> level[] = {
        {cpuSse3, "SSE3"},
        {cpuSsse3, "SSSE3"},
        {cpuSse4_1, "SSE4.1"},
        {cpuSse4_2, "SSE4.2"},
        {cpuPopcnt, "POPCNT"},
        {cpuCmpxchg16b, "CX16"},
        {cpuLahfSahf, "LAHF/SAHF"},
        {cpuAvx, "AVX"},
        {cpuAvx2, "AVX2"},
        {cpuBmi1, "BMI1"},
        {cpuBmi2, "BMI2"},
        {cpuF16c, "F16C"},
        {cpuFma, "FMA"},
        {cpuLzcnt, "LZCNT"},
        {cpuMovbe, "MOVBE"},
        {cpuXsave, "XSAVE"},
        {cpuOsxsave, "OSXSAVE"},
        {cpuAvxState, "AVX register state saved by the system"},
    };

    CpuFeatures all = 0;
    for (const auto& [feature, name] : level)
        all |= feature;

    EXPECT_EQ (chooseModuleBuild (all, false), ModuleBuild::x86_64_v3);
    EXPECT_EQ (chooseModuleBuild (all, true), ModuleBuild::plain);
    EXPECT_EQ (chooseModuleBuild (0, false), ModuleBuild::plain);

    for (const auto& [feature, name] : level)
        EXPECT_EQ (chooseModuleBuild (all & ~feature, false), ModuleBuild::plain) << "without " << name;
}
