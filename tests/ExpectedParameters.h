#pragma once

// The host parameters as tests/data/parameters.tsv states them: the reference
// the parameter and preset tests compare the processor's own lists against.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ExpectedParameter
{
    std::string path, kind;
    float defaultValue, min, max, interval;
    size_t zones;
};

inline std::vector<ExpectedParameter> readExpectedParameters()
{
    std::ifstream file (std::string (VANTOREL_TEST_DATA) + "/parameters.tsv");
    std::vector<ExpectedParameter> expected;
    for (std::string line; std::getline (file, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        ExpectedParameter p;
        fields >> p.path >> p.kind >> p.defaultValue >> p.min >> p.max >> p.interval >> p.zones;
        expected.push_back (p);
    }
    return expected;
}
