#pragma once

#include <juce_core/juce_core.h>

// Text from files, hosts or the page made safe to quote in one log line:
// line breaks and other control characters escaped (a backslash is doubled,
// so no escape can be forged) and the length cut to what a person reads,
// with a count of what was left out.
juce::String logSafeText (const juce::String& text);
