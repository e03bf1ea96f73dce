// The voice modules compiled for x86-64-v3 (AVX2, FMA; see dsp/ModuleBuilds.h).
//
// The file makes one object per compiler: VANTO_V3_VOICE_A and
// VANTO_V3_VOICE_B say which modules it holds, VANTO_V3_FACTORY names its
// factory (by default both modules and vantoCreateModuleX86_64_v3).
//
// This file is compiled with -march=x86-64-v3 -ffp-contract=fast and without
// link-time optimisation. Its object is then made self-contained: every
// symbol but the factory below turns local. Without that, an inline function
// or template instance from a header (std::max<float>, the generated
// helpers) compiled here with AVX would be one weak symbol with its plain
// copy, and the linker could keep the AVX copy for the plain build too: an
// illegal instruction on a processor without AVX. The module classes live in
// a namespace of their own for the same reason.

#include "dsp/FaustDsp.h"
#include "dsp/ModuleBuilds.h"

// Every header the generated code includes, first and at global scope: inside
// the namespace below their include guards make them no-ops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <math.h>

#ifndef VANTO_V3_VOICE_A
#define VANTO_V3_VOICE_A 1
#endif
#ifndef VANTO_V3_VOICE_B
#define VANTO_V3_VOICE_B 1
#endif
#ifndef VANTO_V3_FACTORY
#define VANTO_V3_FACTORY vantoCreateModuleX86_64_v3
#endif

namespace vanto_x86_64_v3
{
#if VANTO_V3_VOICE_A
#include <VantoVoiceADSP.h>
VANTO_DSP_MODULE (VantoVoiceADSP, voiceA)
#endif
#if VANTO_V3_VOICE_B
#include <VantoVoiceBDSP.h>
VANTO_DSP_MODULE (VantoVoiceBDSP, voiceB)
#endif
} // namespace vanto_x86_64_v3

extern "C" dsp* VANTO_V3_FACTORY (int kind)
{
    switch ((vanto::ModuleKind)kind)
    {
#if VANTO_V3_VOICE_A
        case vanto::ModuleKind::voiceA:
            return new vanto_x86_64_v3::VantoVoiceADSP();
#endif
#if VANTO_V3_VOICE_B
        case vanto::ModuleKind::voiceB:
            return new vanto_x86_64_v3::VantoVoiceBDSP();
#endif
        default:
            return nullptr;
    }
}
