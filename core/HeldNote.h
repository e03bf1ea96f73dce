#pragma once

// A held key of the UNISON and SOLO note stack.
struct HeldNote
{
    int channel = 0;
    int note = 0;
    float velocity = 0.0f;
};
