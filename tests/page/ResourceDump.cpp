// Writes every file the editor serves, exactly as served, into a folder with
// a manifest, so the page tests load the real embedded bytes.
//
//   vantorel-resource-dump <folder>

#include "editor/PageBridgeScript.h"
#include "editor/ServedResources.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vantorel-resource-dump <folder>\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    juce::Array<juce::var> manifest;
    int index = 0;
    for (const auto& path : getServedPaths())
    {
        const auto resource = findServedResource (path);
        if (! resource.has_value())
            return 1;

        const auto name = juce::String (index++) + ".bin";
        if (! folder.getChildFile (name).replaceWithData (resource->data.data(), resource->data.size()))
            return 1;

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("path", path);
        entry->setProperty ("mimeType", resource->mimeType);
        entry->setProperty ("file", name);
        manifest.add (juce::var (entry));
    }

    if (! folder.getChildFile ("manifest.json").replaceWithText (juce::JSON::toString (juce::var (manifest))))
        return 1;
    if (! folder.getChildFile ("bridge.js").replaceWithText (pageBridgeScript))
        return 1;
    return 0;
}
