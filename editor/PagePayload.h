#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

// Fields of a page event's payload. A missing field, or a payload that is not
// an object, reads as the field's default.

inline juce::var payloadField (const juce::var& payload, const char* name)
{
    if (auto* object = payload.getDynamicObject())
        return object->getProperty (name);

    return {};
}

inline bool isMissing (const juce::var& value)
{
    return value.isVoid() || value.isUndefined();
}

inline juce::String payloadText (const juce::var& payload, const char* name, const juce::String& fallback = {})
{
    const auto value = payloadField (payload, name);
    return isMissing (value) ? fallback : value.toString();
}

// A number or a boolean that is finite; nothing for anything else (text,
// null, objects, arrays).
inline std::optional<double> finiteNumber (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return std::nullopt;

    const auto number = static_cast<double> (value);
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

// A number, or 0 for anything else (a line number from the page).
inline int payloadInt (const juce::var& payload, const char* name)
{
    const auto number = finiteNumber (payloadField (payload, name));
    if (! number.has_value())
        return 0;

    return static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, *number));
}

// An index: a number truncated toward zero, a text's leading integer, the
// fallback when missing. Numbers beyond the 32-bit range saturate.
inline int payloadIndex (const juce::var& payload, const char* name, int fallback)
{
    const auto value = payloadField (payload, name);
    if (isMissing (value))
        return fallback;

    if (value.isString())
        return value.toString().getIntValue();

    const auto number = static_cast<double> (value);
    if (std::isnan (number))
        return fallback;

    return static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, number));
}
