#pragma once

// The voice modules (voiceA, voiceB) are compiled twice: once for plain
// x86-64, which every processor of the platform runs, and once for x86-64-v3
// (AVX2, FMA), which computes them about a tenth faster. The choice is made
// once per process from what the processor supports; VANTOREL_CPU=baseline
// in the environment forces the plain build (the tests run both that way).
// The two builds differ only in rounding: the second fuses multiply-adds.
// voiceA's x86-64-v3 copy is compiled by clang where it is at hand (see
// dsp/CMakeLists.txt), the rest by the project's compiler.
//
// The other modules exist in the plain build only. They are a small part of
// a held chord's cost, and in their slow glides (the ensemble's engagement,
// the master fade) fused rounding moves where the glide settles by more than
// a few units in the last place.

#include "dsp/FaustDsp.h"

namespace vanto
{
// One value per module class of dsp/VantoModules.h.
enum class ModuleKind
{
    voiceA,
    voiceB,
    globals,
    ensPre,
    ensPost,
    chorusVib,
    nebulaTape,
    nebulaTape96,
    nebulaSpring,
    nebulaMix,
    master
};

enum class ModuleBuild
{
    plain,
    x86_64_v3
};

// The build this process uses, decided at the first call.
ModuleBuild activeModuleBuild();

// "x86-64" or "x86-64-v3 (AVX2, FMA)", for reports.
const char* moduleBuildName (ModuleBuild build);

// A new module of the x86-64-v3 build when that build is active and holds the
// module, else nullptr (the caller then creates the plain class itself).
dsp* createModuleOfActiveBuild (ModuleKind kind);
} // namespace vanto

// A module class: the class that FAUST generates from dsp/Vantorel.dsp for one
// process, completed with a `clone` that really copies (the generated one
// returns a fresh, uninitialised object, while a clone must continue exactly
// where its source stands: zones, constants and signal state). Expanded at
// global scope for the plain build and inside a namespace of its own for the
// x86-64-v3 one: `vanto::generated` is looked up from there, so each build
// derives from its own copy of the generated class.
#define VANTO_DSP_MODULE(ClassName, moduleKind)                                                                        \
    class ClassName final : public vanto::generated::ClassName                                                         \
    {                                                                                                                  \
    public:                                                                                                            \
        static constexpr ::vanto::ModuleKind kind = ::vanto::ModuleKind::moduleKind;                                   \
        ClassName* clone() override { return new ClassName (*this); }                                                  \
    };
