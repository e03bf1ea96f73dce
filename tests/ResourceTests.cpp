// The embedded resource table: order, names, the lookup by name and the
// published library builds.

#include <BinaryData.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The generated table names each resource by a symbol made from its file name, with dots turned
// into underscores and dashes dropped; for example, react-dom.production.min.js becomes
// reactdom_production_min_js. Both arrays are checked in order for the first eight entries.
TEST (EmbeddedResources, TableHoldsTheFixedEntriesInOrder)
{
    const char* names[] = {
        "Vantorel_dc_html",           "support_js",  "bg_jpg", "knob_png", "slider02_png", "react_production_min_js",
        "reactdom_production_min_js", "babel_min_js"};
    const char* files[] = {"Vantorel.dc.html",
                           "support.js",
                           "bg.jpg",
                           "knob.png",
                           "slider02.png",
                           "react.production.min.js",
                           "react-dom.production.min.js",
                           "babel.min.js"};

    // The factory presets follow these eight.
    ASSERT_GE (BinaryData::namedResourceListSize, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], names[i]);
        EXPECT_STREQ (BinaryData::originalFilenames[i], files[i]);
    }
}

// For a known symbol name, getNamedResource returns the data and writes its size. For other names
// it returns null and sets the size to 0, including the original file name, an empty string, a
// change of case and a prefix.
TEST (EmbeddedResources, LookupByNameMatchesOnTheHashAlone)
{
    int size = -1;
    const char* page = BinaryData::getNamedResource ("Vantorel_dc_html", size);
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (size, BinaryData::Vantorel_dc_htmlSize);
    // Only the first 64 bytes are decoded, which is enough to see that the page starts with a
    // doctype.
    EXPECT_TRUE (juce::String::fromUTF8 (page, 64).startsWithIgnoreCase ("<!doctype html>"));

    for (const char* missing : {"support.js", "", "Support_js", "knob"})
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (missing, size), nullptr) << missing;
        EXPECT_EQ (size, 0) << missing;
    }
    size = -1;
    // A null name is answered like an unknown one.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    // "tV" and "su" hash alike (31 x 116 + 86 = 31 x 115 + 117): the name is
    // not compared again.
    EXPECT_EQ (BinaryData::getNamedResource ("tVpport_js", size), BinaryData::support_js);
}

// Each embedded library must have its published byte size and must match, byte for byte, the file
// installed under the folder given by VANTOREL_NODE_MODULES. A changed copy in the table therefore
// fails here.
TEST (EmbeddedResources, LibrariesAreThePublishedBuilds)
{
    struct Case
    {
        const char* file;
        const char* data;
        int size;
        int publishedSize;
    };
    const Case cases[] = {
        {"react/umd/react.production.min.js", BinaryData::react_production_min_js,
         BinaryData::react_production_min_jsSize, 10751},
        {"react-dom/umd/react-dom.production.min.js", BinaryData::reactdom_production_min_js,
         BinaryData::reactdom_production_min_jsSize, 131835},
        {"@babel/standalone/babel.min.js", BinaryData::babel_min_js, BinaryData::babel_min_jsSize, 3137752},
    };

    // node_modules comes from the lock file, whose integrity hashes npm checks.
    const juce::File modules (VANTOREL_NODE_MODULES);
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.size, c.publishedSize) << c.file;
        juce::MemoryBlock installed;
        ASSERT_TRUE (modules.getChildFile (c.file).loadFileAsData (installed)) << c.file;
        EXPECT_EQ (installed, juce::MemoryBlock (c.data, static_cast<size_t> (c.size))) << c.file;
    }
}
