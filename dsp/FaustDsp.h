#pragma once

// The module interface that every generated DSP class implements.
//
// FAUST's own UI and Meta interfaces are used as installed. The module
// interface is ours: the installed one lacks the per-block `control` and the
// one-frame `frame` operations, and its slots must stay in this order, since
// the plug-in and the tests call the modules only through it.

#ifndef FAUSTFLOAT
#define FAUSTFLOAT float
#endif

#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

class dsp
{
public:
    dsp() = default;
    virtual ~dsp() = default;

    virtual int getNumInputs() = 0;
    virtual int getNumOutputs() = 0;
    virtual void buildUserInterface (UI* ui) = 0;
    virtual int getSampleRate() = 0;
    virtual void init (int sampleRate) = 0;
    virtual void instanceInit (int sampleRate) = 0;
    virtual void instanceConstants (int sampleRate) = 0;
    virtual void instanceResetUserInterface() = 0;
    virtual void instanceClear() = 0;
    virtual dsp* clone() = 0;
    virtual void metadata (Meta* m) = 0;

    // Vantorel modules compute their control-rate values inside compute; both
    // stay empty.
    virtual void control() {}
    virtual void frame (FAUSTFLOAT* /*inputs*/, FAUSTFLOAT* /*outputs*/) {}

    virtual void compute (double /*dateUsec*/, int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs)
    {
        compute (count, inputs, outputs);
    }

    virtual void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) = 0;
};
