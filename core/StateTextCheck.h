#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The framework's XML parser recurses once per nested element, expands
// entities declared in a document type and steps over malformed UTF-8 past the
// end of its text: a crafted blob could exhaust the stack or memory, or make
// it read beyond the buffer. Before parsing, the text is walked without
// recursion; only well-formed UTF-8 in plainly formed markup that nests no
// deeper than maxStateNesting passes, and anything this walk does not
// understand is refused rather than guessed at. Our own blob nests one open
// element (PARAM elements close themselves); the headroom leaves foreign
// children to the restore's own reporting.
constexpr int maxStateNesting = 8;

// True when the text (up to length bytes or its first zero byte) passes the
// walk above.
bool isAcceptableStateText (const char* text, size_t length);

// The framework's state blob ("VC2!", the text's length, the XML text) as XML,
// or null when it is not such a blob or its text does not pass the walk.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
