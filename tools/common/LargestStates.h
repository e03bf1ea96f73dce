#pragma once

// Host states of the largest size the restore takes, each filled with one of
// the things the state's parser and the restore spend most time on: the
// slowest states a host can hand over. The benchmark times them; the tests
// hold them to a bound.

#include "core/StateTextCheck.h"

#include <cstdint>
#include <string>
#include <vector>

namespace largest_states
{
struct State
{
    const char* what;
    std::string blob;
};

// The framework's blob around an XML text: magic, length, text, zero byte.
inline std::string wrap (const std::string& xml)
{
    const auto length = (uint32_t)xml.size() + 1;
    std::string blob = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        blob += (char)((length >> shift) & 0xff);
    return blob + xml + '\0';
}

// Repeats a piece inside the root until the blob is as large as the restore
// takes, then closes the root.
inline std::string filled (const std::string& open, const std::string& piece, const std::string& close)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string root = "<Vantorel vantoPresetName=\"P\" vantoDspBuild=\"1000\" vantoEnvDepthLaw=\"2\" "
                             "vantoStateVersion=\"2\">";
    const std::string end = "</Vantorel>";
    std::string xml = header + root + open;
    const auto room = maxStateSize - 9 - end.size() - close.size();
    while (xml.size() + piece.size() <= room)
        xml += piece;
    return wrap (xml + close + end);
}

inline std::string repeat (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

inline std::vector<State> all()
{
    // As many parameters as the name limit lets through beside the root's
    // five names (three names each), each value as long as the size leaves
    // room for.
    const int parameters = (maxStateNames - 5) / 3;
    const auto valueLength = (maxStateSize - 400) / parameters - 48;
    std::string parameterList;
    for (int i = 0; i < parameters; ++i)
        parameterList += "<PARAM id=\"/Vantorel/VCF/Cutoff\" value=\"0." + std::string (valueLength, '5') + "\"/>";

    // Every reference the check lets through, in text and in the longest
    // values.
    const auto valueOfReferences = repeat ("&#233;", maxStateReferencesPerValue);
    const int valuesOfReferences = maxStateReferences / maxStateReferencesPerValue;
    std::string attributes;
    for (int i = 0; i < maxStateAttributesPerElement; ++i)
        attributes += " a" + std::to_string (i) + "=\"1\"";

    return {
        {"own parameters with the longest values", filled (parameterList, " ", "")},
        {"text", filled ("", "text and more text ", "")},
        {"references in text", filled (repeat ("&amp;&#233;&lt;&#x20AC;", maxStateReferences / 4), "text ", "")},
        {"comments", filled ("", "<!-- a comment -->", "")},
        {"comments between text", filled ("", "x<!---->", "")},
        {"CDATA sections", filled ("", "<![CDATA[<x> & ]]>", "")},
        {"whitespace", filled ("", " \r\n\t", "")},
        {"values of references",
         filled (repeat ("<a v=\"" + valueOfReferences + "\"/>", valuesOfReferences), "text ", "")},
        {"elements with the most attributes",
         filled (repeat ("<PARAM" + attributes + "/>", maxStateNames / (maxStateAttributesPerElement + 1) - 1), " ",
                 "")},
        {"text at the deepest nesting",
         filled (repeat ("<a>", maxStateNesting - 1), "text ", repeat ("</a>", maxStateNesting - 1))},
    };
}
} // namespace largest_states
