#include "dsp/ModuleBuilds.h"

#include <cstdlib>
#include <cstring>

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
namespace
{
ModuleBuild chooseModuleBuild()
{
#if VANTOREL_MODULES_X86_64_V3
    if (const char* forced = std::getenv ("VANTOREL_CPU"); forced != nullptr && std::strcmp (forced, "baseline") == 0)
        return ModuleBuild::plain;

    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return ModuleBuild::x86_64_v3;
#endif
    return ModuleBuild::plain;
}
} // namespace

ModuleBuild activeModuleBuild()
{
    static const ModuleBuild build = chooseModuleBuild();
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
