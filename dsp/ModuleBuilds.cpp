#include "dsp/ModuleBuilds.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#if VANTOREL_MODULES_X86_64_V3
// The only symbol of the x86-64-v3 object that the rest of the program sees.
extern "C" dsp* vantoCreateModuleX86_64_v3 (int kind);
#endif
#if VANTOREL_MODULES_X86_64_V3_CLANG
// The same for the x86-64-v3 object compiled by clang (voiceA alone).
extern "C" dsp* vantoCreateModuleX86_64_v3Clang (int kind);
#endif

namespace vanto
{
CpuFeatures detectCpuFeatures()
{
    CpuFeatures features = 0;
#if defined(__x86_64__)
    const auto add = [&features] (unsigned reg, unsigned bit, CpuFeature feature)
    {
        if ((reg >> bit) & 1u)
            features |= feature;
    };

    // Each query answers false for a leaf the processor does not have.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx))
    {
        add (ecx, 0, cpuSse3);
        add (ecx, 9, cpuSsse3);
        add (ecx, 12, cpuFma);
        add (ecx, 13, cpuCmpxchg16b);
        add (ecx, 19, cpuSse4_1);
        add (ecx, 20, cpuSse4_2);
        add (ecx, 22, cpuMovbe);
        add (ecx, 23, cpuPopcnt);
        add (ecx, 26, cpuXsave);
        add (ecx, 27, cpuOsxsave);
        add (ecx, 28, cpuAvx);
        add (ecx, 29, cpuF16c);
    }

    if (__get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx))
    {
        add (ebx, 3, cpuBmi1);
        add (ebx, 5, cpuAvx2);
        add (ebx, 8, cpuBmi2);
    }

    if (__get_cpuid (0x80000001u, &eax, &ebx, &ecx, &edx))
    {
        add (ecx, 0, cpuLahfSahf);
        add (ecx, 5, cpuLzcnt);
    }

    // The system must save the vector registers' upper halves across task
    // switches (XCR0 bits 1 and 2), or AVX code would lose them.
    if ((features & cpuOsxsave) != 0)
    {
        unsigned xcr0 = 0, xcr0High = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        if ((xcr0 & 0x6u) == 0x6u)
            features |= cpuAvxState;
    }

#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
    // The compiler's own reading of the level as well (clang 14 has none):
    // should the two ever disagree, the plain build is the safe side.
    __builtin_cpu_init();
    if (! __builtin_cpu_supports ("x86-64-v3"))
        features &= ~x86_64_v3Features;
#endif
#endif
    return features;
}

ModuleBuild chooseModuleBuild (CpuFeatures features, bool plainForced)
{
    return ! plainForced && (features & x86_64_v3Features) == x86_64_v3Features ? ModuleBuild::x86_64_v3
                                                                                : ModuleBuild::plain;
}

ModuleBuild activeModuleBuild()
{
    static const ModuleBuild build = []
    {
#if VANTOREL_MODULES_X86_64_V3
        const char* forced = std::getenv ("VANTOREL_CPU");
        return chooseModuleBuild (detectCpuFeatures(), forced != nullptr && std::strcmp (forced, "baseline") == 0);
#else
        return ModuleBuild::plain;
#endif
    }();
    return build;
}

const char* moduleBuildName (ModuleBuild build)
{
#if VANTOREL_MODULES_X86_64_V3_CLANG
    return build == ModuleBuild::x86_64_v3 ? "x86-64-v3 (AVX2, FMA; voiceA compiled by clang)" : "x86-64";
#else
    return build == ModuleBuild::x86_64_v3 ? "x86-64-v3 (AVX2, FMA)" : "x86-64";
#endif
}

dsp* createModuleOfActiveBuild (ModuleKind kind)
{
#if VANTOREL_MODULES_X86_64_V3
    if (activeModuleBuild() == ModuleBuild::x86_64_v3)
    {
#if VANTOREL_MODULES_X86_64_V3_CLANG
        if (dsp* module = vantoCreateModuleX86_64_v3Clang ((int)kind))
            return module;
#endif
        return vantoCreateModuleX86_64_v3 ((int)kind);
    }
#endif
    (void)kind;
    return nullptr;
}
} // namespace vanto
