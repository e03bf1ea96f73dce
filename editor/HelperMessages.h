#pragma once

#include "editor/HelperProtocol.h"
#include "editor/VantoWebView.h"

#include <functional>
#include <string>

// What the plug-in does with a message from its web view helper, apart from
// handing it to the view: the helper backend gives every received frame to
// handleHelperMessage, and tests drive it the same way.
struct HelperMessageActions
{
    // An answer to the helper: a resource (with its bytes, or null when there
    // is none) or a navigation decision.
    std::function<void (uint32_t type, const std::string& text, const VantoWebResource* resource)> reply;
    // The page's window is ready to be embedded.
    std::function<void (unsigned long windowId)> embedWindow;
};

// The page's largest message is a SAVE AS with its notes, some tens of
// kilobytes at most; none nests deeper than three levels or holds more than a
// handful of object members. A message far beyond these bounds, or one that
// is not UTF-8, is refused before it is parsed: the parsed value is a tree of
// the framework's objects, which look each new member's name up among those
// before it (quadratic time) and are written out and released by
// recursion, once per level.
constexpr size_t maxHelperMessageLength = 1 << 20;
constexpr int maxHelperMessageNesting = 64;
constexpr int maxHelperMessageMembers = 1024;

// Why a message text is refused, found in one pass without recursion; empty
// when it may be parsed.
juce::String findHelperMessageFault (const std::string& text);

// Refused messages go to the client's messageRefused and nowhere else.
void handleHelperMessage (const helperprotocol::Frame& frame, VantoWebViewBackend::Client& client,
                          const HelperMessageActions& actions);
