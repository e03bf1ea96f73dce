#pragma once

// The eleven DSP module classes of Vantorel (plain build) and `makeModule`,
// which creates a module of whichever build this process runs
// (dsp/ModuleBuilds.h). Create modules through `makeModule`; the classes are
// named directly only as the key of which module to make.

#include "dsp/FaustDsp.h"
#include "dsp/ModuleBuilds.h"

#include <VantoChorusVibDSP.h>
#include <VantoEnsPostDSP.h>
#include <VantoEnsPreDSP.h>
#include <VantoGlobalsDSP.h>
#include <VantoMasterDSP.h>
#include <VantoNebulaMixDSP.h>
#include <VantoNebulaSpringDSP.h>
#include <VantoNebulaTape96DSP.h>
#include <VantoNebulaTapeDSP.h>
#include <VantoVoiceADSP.h>
#include <VantoVoiceBDSP.h>

#include <memory>

VANTO_DSP_MODULE (VantoVoiceADSP, voiceA)
VANTO_DSP_MODULE (VantoVoiceBDSP, voiceB)
VANTO_DSP_MODULE (VantoGlobalsDSP, globals)
VANTO_DSP_MODULE (VantoEnsPreDSP, ensPre)
VANTO_DSP_MODULE (VantoEnsPostDSP, ensPost)
VANTO_DSP_MODULE (VantoChorusVibDSP, chorusVib)
VANTO_DSP_MODULE (VantoNebulaTapeDSP, nebulaTape)
VANTO_DSP_MODULE (VantoNebulaTape96DSP, nebulaTape96)
VANTO_DSP_MODULE (VantoNebulaSpringDSP, nebulaSpring)
VANTO_DSP_MODULE (VantoNebulaMixDSP, nebulaMix)
VANTO_DSP_MODULE (VantoMasterDSP, master)

namespace vanto
{
template <typename Module> std::unique_ptr<dsp> makeModule()
{
    if (auto* module = createModuleOfActiveBuild (Module::kind))
        return std::unique_ptr<dsp> (module);
    return std::make_unique<Module>();
}
} // namespace vanto
