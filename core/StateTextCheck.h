#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The framework's XML parser recurses once per nested element, expands
// entities declared in a document type and steps over malformed UTF-8 past the
// end of its text: a crafted blob could exhaust the stack or memory, or make
// it read beyond the buffer, and it loops for ever on a processing
// instruction inside an element that text follows. Before parsing, the text is walked without
// recursion; only well-formed UTF-8 in plainly formed markup that nests no
// deeper than maxStateNesting passes, and anything this walk does not
// understand is refused rather than guessed at. Our own blob nests one open
// element (PARAM elements close themselves); the headroom leaves foreign
// children to the restore's own reporting.
constexpr int maxStateNesting = 8;

// The parser builds an attribute value by copying it whole for every
// character reference in it, puts every element and attribute name into the
// framework's sorted string pool, moving the names after it, and the restore
// reads an element's attributes by position, each read walking the list from
// its start: all three take time that grows with the square of what they
// read. A reference also costs the parser a string of its own, many times
// what a plain character costs. Our own blob is about 5 KB; its longest
// value is a 256-character name that may be all references, three such
// values make at most 768 references, its root carries six attributes, and it
// holds 95 elements with 194 attributes. Far larger blobs, more references in
// a value or in all, elements with more attributes or texts with more names
// are refused, which keeps the restore's time linear in the blob's size and
// small for the largest.
constexpr size_t maxStateSize = 1 << 20;
constexpr int maxStateReferencesPerValue = 1024;
constexpr int maxStateReferences = 4096;
constexpr int maxStateAttributesPerElement = 256;
constexpr int maxStateNames = 4096;

// True when the text (up to length bytes or its first zero byte) passes the
// walk above.
bool isAcceptableStateText (const char* text, size_t length);

// The framework's state blob ("VC2!", the text's length, the XML text) as XML,
// or null when it is not such a blob, is larger than maxStateSize or its text
// does not pass the walk.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
