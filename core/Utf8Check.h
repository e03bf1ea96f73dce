#pragma once

#include <cstddef>

// True when the bytes are UTF-8 as the standard defines it: every sequence
// complete, in its shortest form, and naming a Unicode scalar value (no
// surrogate halves, nothing above U+10FFFF). The framework's string classes
// trust a lead byte and step over as many bytes as it announces, so text from
// files, hosts or the page passes this check before it becomes a string.
bool isValidUtf8 (const char* text, size_t length);
