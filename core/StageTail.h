#pragma once

// Whether an optional stage (the ensemble before the filter in each voice,
// the post-chain stages) runs in a block, and what that decision remembers
// from the last block it ran. A stage runs while it is engaged, while its
// engagement output is above silence or it changed or sounded its signal, and
// for holdBlocks blocks after that, so a fading tail is never cut off.
struct StageTail
{
    // Below this level a signal counts as silent.
    static constexpr float silenceThreshold = 1e-5f;
    // Blocks a stage still runs after its last activity.
    static constexpr int holdBlocks = 3;

    int hold = 0;           // blocks the stage still runs after its last activity
    float tailLevel = 0.0f; // last sample of the stage's engagement output
    bool nonSilent = false; // the stage changed or sounded its signal in that block

    // Decides one block; counts the hold down when nothing keeps the stage on.
    bool runsThisBlock (bool engaged)
    {
        if (engaged || tailLevel > silenceThreshold || nonSilent)
        {
            hold = holdBlocks;
            return true;
        }

        if (hold > 0)
        {
            --hold;
            return true;
        }

        return false;
    }
};
