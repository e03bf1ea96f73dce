// The voice modules compiled for x86-64-v3 (AVX2, FMA; see dsp/ModuleBuilds.h).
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

namespace vanto_x86_64_v3
{
#include <VantoVoiceADSP.h>
#include <VantoVoiceBDSP.h>

VANTO_DSP_MODULE (VantoVoiceADSP, voiceA)
VANTO_DSP_MODULE (VantoVoiceBDSP, voiceB)
} // namespace vanto_x86_64_v3

extern "C" dsp* vantoCreateModuleX86_64_v3 (int kind)
{
    switch ((vanto::ModuleKind)kind)
    {
        case vanto::ModuleKind::voiceA:
            return new vanto_x86_64_v3::VantoVoiceADSP();
        case vanto::ModuleKind::voiceB:
            return new vanto_x86_64_v3::VantoVoiceBDSP();
        default:
            return nullptr;
    }
}
