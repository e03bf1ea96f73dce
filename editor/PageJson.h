#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Reads a message from the page as strict JSON (RFC 8259): one value, double
// quotes only, the escapes JSON has, numbers in JSON's own form, nothing after
// the value but whitespace. The framework's JSON reader is lenient where a
// hostile or broken message must not be ("-x" reads as -72) and adds the
// digits of a long integer into a wrapping 64-bit integer (1e19 written out
// becomes a negative number), so the page's messages are read here instead.
//
// - A number is the double nearest to what it says, whatever its size or
//   exponent; one beyond the double range is the largest double of its sign,
//   so it still lands at an end of a control's range. An integer that fits
//   in 64 bits (-9223372036854775808 to 9223372036854775807) stays an
//   integer, of 32 bits where it fits them.
// - A \u escape of half a surrogate pair without its other half, and \u0000,
//   read as U+FFFD: every string is valid UTF-8 and holds no NUL.
// - A member with an empty name is dropped (the framework's objects cannot
//   hold one); of repeated names the last counts.
// - Nesting deeper than maxDepth is refused.
//
// Works in one pass without recursion. Returns the value in result and empty
// text, or the reason the text is refused (result is then left void).
juce::String parsePageJson (const std::string& text, juce::var& result, int maxDepth);
