#pragma once

// The voice modules (voiceA, voiceB) are compiled twice: once for plain
// x86-64, which every processor of the platform runs, and once for x86-64-v3
// (AVX2, FMA), which computes them about a tenth faster. The choice is made
// once per process from what the processor supports (every feature of that
// level, not only the two that make it faster); VANTOREL_CPU=baseline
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

// Processor features, one bit each, as CPUID (and XGETBV for the register
// state that the system saves) reports them.
enum CpuFeature : unsigned
{
    cpuSse3 = 1u << 0,
    cpuSsse3 = 1u << 1,
    cpuSse4_1 = 1u << 2,
    cpuSse4_2 = 1u << 3,
    cpuPopcnt = 1u << 4,
    cpuCmpxchg16b = 1u << 5,
    cpuLahfSahf = 1u << 6,
    cpuAvx = 1u << 7,
    cpuAvx2 = 1u << 8,
    cpuBmi1 = 1u << 9,
    cpuBmi2 = 1u << 10,
    cpuF16c = 1u << 11,
    cpuFma = 1u << 12,
    cpuLzcnt = 1u << 13,
    cpuMovbe = 1u << 14,
    cpuXsave = 1u << 15,
    cpuOsxsave = 1u << 16, // the system enabled XSAVE, so XGETBV may be asked
    cpuAvxState = 1u << 17 // the system saves the 256-bit registers
};
using CpuFeatures = unsigned;

// Everything -march=x86-64-v3 lets the compiler use anywhere in the build (the
// x86-64-v2 set below AVX included), and the system's saving of the 256-bit
// registers that AVX code needs.
constexpr CpuFeatures x86_64_v3Features = cpuSse3 | cpuSsse3 | cpuSse4_1 | cpuSse4_2 | cpuPopcnt | cpuCmpxchg16b |
                                          cpuLahfSahf | cpuAvx | cpuAvx2 | cpuBmi1 | cpuBmi2 | cpuF16c | cpuFma |
                                          cpuLzcnt | cpuMovbe | cpuXsave | cpuOsxsave | cpuAvxState;

// What this processor reports.
CpuFeatures detectCpuFeatures();

// The build for a processor with these features: x86-64-v3 only with every
// one of x86_64_v3Features, unless plainForced (VANTOREL_CPU=baseline).
ModuleBuild chooseModuleBuild (CpuFeatures features, bool plainForced);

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
