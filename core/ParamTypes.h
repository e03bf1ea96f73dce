#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// One host parameter's path and every module zone that it drives: the first
// from the first module that declared the path, then one per later
// declaration in walk order.
struct ParamBinding
{
    juce::String path;
    std::vector<float*> zones;
};

// Path, default and range of one host parameter, in creation order; the
// source of the preset schema.
struct ParamSpec
{
    std::string path;
    double defaultValue = 0.0;
    double minValue = 0.0;
    double maxValue = 0.0;
};
