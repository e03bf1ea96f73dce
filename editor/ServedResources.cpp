/*
 * Serves the page's files from the embedded binary resources. A fixed table maps each exact
 * request path to its bytes, size and MIME type. findServedResource copies the bytes of the first
 * matching row into a VantoWebResource, and getServedPaths lists the table's paths in table order.
 */
#include "editor/ServedResources.h"

#include <BinaryData.h>

namespace
{
// One table row: data and size name the embedded bytes served under path.
struct ServedFile
{
    const char* path;
    const char* data;
    int size;
    const char* mimeType;
};

// The empty path is the root itself ("scheme://host" without a slash).
const ServedFile servedFiles[] = {
    {"", BinaryData::Vantorel_dc_html, BinaryData::Vantorel_dc_htmlSize, "text/html"},
    {"/", BinaryData::Vantorel_dc_html, BinaryData::Vantorel_dc_htmlSize, "text/html"},
    {"/support.js", BinaryData::support_js, BinaryData::support_jsSize, "application/javascript"},
    {"/assets/bg.jpg", BinaryData::bg_jpg, BinaryData::bg_jpgSize, "image/jpeg"},
    {"/assets/knob.png", BinaryData::knob_png, BinaryData::knob_pngSize, "image/png"},
    {"/assets/slider02.png", BinaryData::slider02_png, BinaryData::slider02_pngSize, "image/png"},
    {"/vendor/react.production.min.js", BinaryData::react_production_min_js, BinaryData::react_production_min_jsSize,
     "application/javascript"},
    {"/vendor/react-dom.production.min.js", BinaryData::reactdom_production_min_js,
     BinaryData::reactdom_production_min_jsSize, "application/javascript"},
    {"/vendor/babel.min.js", BinaryData::babel_min_js, BinaryData::babel_min_jsSize, "application/javascript"},
};
} // namespace

std::optional<VantoWebResource> findServedResource (const juce::String& path)
{
    for (const auto& file : servedFiles)
    {
        // The match is exact and case-sensitive, so "/support.js?x" or "/Support.js" finds
        // nothing, and if a path appeared twice the earlier row would win.
        if (path != file.path)
            continue;

        VantoWebResource resource;
        const auto* bytes = reinterpret_cast<const std::byte*> (file.data);
        // The bytes are copied into the result, so the caller owns what it gets apart from the
        // table.
        resource.data.assign (bytes, bytes + file.size);
        resource.mimeType = file.mimeType;
        return resource;
    }

    return std::nullopt;
}

juce::StringArray getServedPaths()
{
    juce::StringArray paths;
    for (const auto& file : servedFiles)
        paths.add (file.path);
    return paths;
}
