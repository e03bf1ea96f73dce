// Which compilation of the voice modules runs: the x86-64-v3 one where the
// processor has AVX2 and FMA, the plain one when the environment asks for it.
// The plain-build test entries rely on this to test what they claim to.

#include "dsp/VantoModules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using vanto::ModuleBuild;

TEST (ModuleBuild, FollowsTheProcessorUnlessThePlainOneIsForced)
{
    const char* forced = std::getenv ("VANTOREL_CPU");
    const bool plainForced = forced != nullptr && std::string (forced) == "baseline";
    bool processorRunsV3 = false;
#if VANTOREL_MODULES_X86_64_V3
    __builtin_cpu_init();
    processorRunsV3 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
    const auto expected = processorRunsV3 && ! plainForced ? ModuleBuild::x86_64_v3 : ModuleBuild::plain;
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
