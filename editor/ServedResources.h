#pragma once

#include "editor/VantoWebView.h"

// The files the page may request, by exact request path, from the embedded
// resource table.

// A copy of the file served under the path with its MIME type, or nothing.
std::optional<VantoWebResource> findServedResource (const juce::String& path);

// Every request path that serves a file, in the order they are matched.
juce::StringArray getServedPaths();
