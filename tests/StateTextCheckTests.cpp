// The walk over a state's XML text before the framework's parser sees it.

#include "core/StateTextCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Returns depth opening a tags followed by as many closing ones; nested (2) is <a><a></a></a>,
// which is two levels deep.
std::string nested (int depth)
{
    return (juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth)).toStdString();
}

// Puts count numeric references into the one attribute value of an empty root, so this reaches the
// per-value limit alone.
std::string withReferences (int count)
{
    return "<V a=\"" + juce::String::repeatedString ("&#233;", count).toStdString() + "\"/>";
}

// References in text and in values, counted together.
std::string withReferencesInAll (int count)
{
    // Keeps the value at or under the per-value limit so that only the total limit can be passed;
    // the remaining count - inValue references go into the root's text. With count =
    // maxStateReferences + 1, the value holds maxStateReferencesPerValue of them and the text
    // holds the rest.
    const auto inValue = juce::jmin (count, maxStateReferencesPerValue);
    return "<V a=\"" + juce::String::repeatedString ("&lt;", inValue).toStdString() + "\">" +
           juce::String::repeatedString ("&amp;", count - inValue).toStdString() + "</V>";
}

// The root and count - 1 empty children: count names.
std::string withNames (int count)
{
    // withNames (3) is <V><a/><a/></V>, so a repeated name counts each time it appears and the
    // closing tag adds none.
    return "<V>" + juce::String::repeatedString ("<a/>", count - 1).toStdString() + "</V>";
}

// withAttributes (2) is <V a0="" a1=""/>: no attribute name repeats, and the empty values hold no
// references.
std::string withAttributes (int count)
{
    std::string text = "<V";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/>";
}
} // namespace

// Each case pairs a text with whether isAcceptableStateText should accept it. The accepted cases
// cover the markup a saved state uses, comments, CDATA, processing instructions before the root,
// each of the five limits reached exactly, and valid UTF-8. The refused cases pass each limit by
// one, or use a declaration, an unknown or malformed reference, text or references or CDATA before
// the root, a processing instruction inside it, a malformed tag or attribute, or bad UTF-8. Text
// after the root closes, and a root left open, are left for the framework's parser to judge.
TEST (StateTextCheck, AcceptsPlainMarkupAndRefusesWhatItDoesNotUnderstand)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool acceptable;
    };

    const Case cases[] = {
        // What a state of ours looks like, and the markup around it that passes.
        {"own state", "<?xml version=\"1.0\"?>\n<V a=\"1\" b='x'><P id=\"/V/A\" value=\"0.5\"/></V>", true},
        {"empty root", "<V/>", true},
        {"processing instructions before the root", "<?xml version=\"1.0\"?> <?x y?><V/>", true},
        {"comment and text", "<!-- c --><V>text &amp; &LT; &#65; &#x41;<!-- <x> --></V>", true},
        {"CDATA inside the root", "<V><![CDATA[<a> & ]]></V>", true},
        {"attribute references", "<V a=\"&quot;&apos;&#10;\"/>", true},
        {"whitespace around names and equals", "<V  a = \"1\"\t/>", true},
        {"anything after the root", "<V/>garbage <!DOCTYPE x>", true},
        {"unclosed root, left to the parser", "<V><P/>", true},
        {"empty text", "", true},
        {"nesting at the limit", nested (maxStateNesting), true},
        {"two-, three- and four-byte UTF-8", "<V a=\"\xc3\xb6\xe2\x82\xac\xf0\x9f\x8e\xb9\"/>", true},
        {"references in one value at the limit", withReferences (maxStateReferencesPerValue), true},
        {"references in all at the limit", withReferencesInAll (maxStateReferences), true},
        {"attributes on one element at the limit", withAttributes (maxStateAttributesPerElement), true},
        {"element and attribute names at the limit", withNames (maxStateNames), true},

        // Refused.
        {"nesting past the limit", nested (maxStateNesting + 1), false},
        {"references in one value past the limit", withReferences (maxStateReferencesPerValue + 1), false},
        {"references in all past the limit", withReferencesInAll (maxStateReferences + 1), false},
        {"attributes on one element past the limit", withAttributes (maxStateAttributesPerElement + 1), false},
        {"element and attribute names past the limit", withNames (maxStateNames + 1), false},
        {"document type", "<!DOCTYPE V [<!ENTITY e \"x\">]><V>&e;</V>", false},
        {"other declaration", "<!ELEMENT V ANY><V/>", false},
        {"unknown entity", "<V>&e;</V>", false},
        {"reference before the root", "&amp;<V/>", false},
        {"text before the root", "x<V/>", false},
        {"CDATA before the root", "<![CDATA[x]]><V/>", false},
        {"close before any open", "</V>", false},
        {"unterminated comment", "<V><!-- x", false},
        {"unterminated processing instruction", "<?xml", false},
        {"processing instruction inside the root", "<V><P/><?x?></V>", false},
        {"processing instruction inside a child", "<V><P><?x?>text</P></V>", false},
        {"unquoted attribute", "<V a=1/>", false},
        {"attribute without value", "<V a/>", false},
        {"unterminated attribute", "<V a=\"1/>", false},
        {"tag without name", "<>", false},
        {"reference without semicolon", "<V>&amp</V>", false},
        {"decimal reference too long", "<V>&#1234567890123;</V>", false},
        {"hex reference too long", "<V>&#x123456789;</V>", false},
        {"reference without digits", "<V>&#;</V>", false},
        {"stray continuation byte", "<V a=\"\x80\"/>", false},
        {"lead byte without continuation", "<V a=\"\xc3\"/>", false},
        {"lead byte at the end", "<V/>\xe2\x82", false},
        {"five-byte lead", "<V a=\"\xf8\x80\x80\x80\x80\"/>", false},
        {"overlong slash", "<V a=\"\xc0\xaf\"/>", false},
        {"overlong three-byte slash", "<V a=\"\xe0\x80\xaf\"/>", false},
        {"overlong four-byte form", "<V a=\"\xf0\x8f\xbf\xbf\"/>", false},
        {"surrogate half", "<V a=\"\xed\xa0\x80\"/>", false},
        {"above U+10FFFF", "<V a=\"\xf4\x90\x80\x80\"/>", false},
        {"last values below the surrogates and of Unicode", "<V a=\"\xed\x9f\xbf\xf4\x8f\xbf\xbf\"/>", true},
    };

    // The length is always passed explicitly, so the walk does not depend on a terminating zero.
    for (const auto& c : cases)
        EXPECT_EQ (isAcceptableStateText (c.text.data(), c.text.size()), c.acceptable) << c.what;
}

// A zero byte ends the walk even inside the given length, so the invalid 0xff byte after it is
// never judged.
TEST (StateTextCheck, StopsAtTheGivenLengthOrTheFirstZeroByte)
{
    const std::string text = std::string ("<V/>\0\xff", 6);
    EXPECT_TRUE (isAcceptableStateText (text.data(), text.size()));

    // The length cuts the text inside a tag: never read past it.
    const std::string cut = "<V a=\"1\"/>";
    // Five bytes keep only <V a=, an attribute still waiting for its value, and that text is
    // refused.
    EXPECT_FALSE (isAcceptableStateText (cut.data(), 5));
}
