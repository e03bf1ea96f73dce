/*
 * Each voice slot owns its own instances of three modules. `bindZones` lets the walkers see each
 * module's controls, in the order A, ensemble, B. It then collects the "freq", "gain" and "gate"
 * zones that each walker found. The lists are cleared first, so binding again replaces the zones
 * instead of adding duplicates.
 */
#include "core/VantoVoice.h"

#include "dsp/VantoModules.h"

VantoVoice::VantoVoice()
    : voiceA (vanto::makeModule<VantoVoiceADSP>())
    , ensPre (vanto::makeModule<VantoEnsPreDSP>())
    , voiceB (vanto::makeModule<VantoVoiceBDSP>())
{
}

VantoVoice::~VantoVoice() = default;

void VantoVoice::bindZones (FaustPathWalker& walkerA, FaustPathWalker& walkerE, FaustPathWalker& walkerB)
{
    voiceA->buildUserInterface (&walkerA);
    ensPre->buildUserInterface (&walkerE);
    voiceB->buildUserInterface (&walkerB);

    freqZones.clear();
    gainZones.clear();
    gateZones.clear();

    for (auto* walker : {&walkerA, &walkerE, &walkerB})
    {
        const auto& found = walker->voiceControls;

        if (auto it = found.find ("freq"); it != found.end())
            freqZones.push_back (it->second);
        if (auto it = found.find ("gain"); it != found.end())
            gainZones.push_back (it->second);
        if (auto it = found.find ("gate"); it != found.end())
            gateZones.push_back (it->second);
    }
}
