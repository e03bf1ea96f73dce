#pragma once

// The eleven DSP module classes of Vantorel.
//
// Each is the class that FAUST generates from dsp/Vantorel.dsp for one
// process, completed with a `clone` that really copies: the generated one
// returns a fresh, uninitialised object, while a clone must continue exactly
// where its source stands (zones, constants and signal state).

#include "dsp/FaustDsp.h"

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

#define VANTO_DSP_MODULE(ClassName)                                                                                    \
    class ClassName final : public vanto::generated::ClassName                                                         \
    {                                                                                                                  \
    public:                                                                                                            \
        ClassName* clone() override { return new ClassName (*this); }                                                  \
    };

VANTO_DSP_MODULE (VantoVoiceADSP)
VANTO_DSP_MODULE (VantoVoiceBDSP)
VANTO_DSP_MODULE (VantoGlobalsDSP)
VANTO_DSP_MODULE (VantoEnsPreDSP)
VANTO_DSP_MODULE (VantoEnsPostDSP)
VANTO_DSP_MODULE (VantoChorusVibDSP)
VANTO_DSP_MODULE (VantoNebulaTapeDSP)
VANTO_DSP_MODULE (VantoNebulaTape96DSP)
VANTO_DSP_MODULE (VantoNebulaSpringDSP)
VANTO_DSP_MODULE (VantoNebulaMixDSP)
VANTO_DSP_MODULE (VantoMasterDSP)

#undef VANTO_DSP_MODULE
