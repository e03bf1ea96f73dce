// The editor with a fake browser engine: trace log, resource provider,
// navigation rules, page events and size handling.

#include "EditorTestFixture.h"

#include "core/VantorelAudioProcessor.h"
#include "editor/RateBound.h"
#include "editor/VantorelAudioProcessorEditor.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace juce
{
// The framework's own step of its Linux message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void deliverPostedMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

juce::String expectedPrefix (const void* processor)
{
    const auto hex =
        juce::String::toHexString (static_cast<juce::pointer_sized_int> (reinterpret_cast<uintptr_t> (processor)));
    return "[ed " + hex.getLastCharacters (6) + "] ";
}
} // namespace

TEST_F (EditorTest, ConstructionWritesThePrefixedFirstLineAndLoadsTheRoot)
{
    const auto lines = traceLines();
    ASSERT_FALSE (lines.isEmpty());
    const auto prefix = expectedPrefix (processor.get());
    EXPECT_EQ (editor->getTracePrefix(), prefix);
    EXPECT_TRUE (lines[0].startsWith (prefix + "[EDITOR] constructed; WebView2 runtime not installed / unavailable"
                                               "; primary display scale "))
        << lines[0];
    EXPECT_TRUE (lines[0].endsWith ("; build 1.0.0-20261008051754")) << lines[0];

    EXPECT_EQ (fake->visited, juce::StringArray ("vantorel://editor/"));
    EXPECT_EQ (editor->getWidth(), 1651);
    EXPECT_EQ (editor->getHeight(), 922);
    EXPECT_EQ (editor->getWebView()->getBounds(), juce::Rectangle<int> (0, 0, 1651, 922));
    EXPECT_FALSE (editor->isAspectCorrectionDone());

    // The options the page relies on.
    EXPECT_TRUE (fake->options.userScript.contains ("uiReady"));
    ASSERT_EQ (fake->options.eventListeners.size(), 4u);
    const char* events[] = {"uiParamChange", "uiPresetAction", "uiJsError", "uiReady"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (fake->options.eventListeners[i].first, events[i]);
    EXPECT_TRUE (
        fake->options.userDataFolder.getFullPathName().endsWith ("Korrimath/Vantorel/WebView2/1.0.0-20261008051754"));

    // Every ranged parameter is reachable by its path.
    EXPECT_EQ (editor->getParamsByPath().count ("/Vantorel/VCF/Cutoff"), 1u);

    // A second instance in the same process writes a different prefix.
    VantorelAudioProcessor other;
    EXPECT_NE (expectedPrefix (&other), prefix);
}

TEST_F (EditorTest, ResourceProviderServesTheTableAndLogsEveryRequest)
{
    struct Case
    {
        const char* path;
        const char* mimeType;
        const char* data;
        int size;
    };
    const Case cases[] = {
        {"", "text/html", BinaryData::Vantorel_dc_html, BinaryData::Vantorel_dc_htmlSize},
        {"/", "text/html", BinaryData::Vantorel_dc_html, BinaryData::Vantorel_dc_htmlSize},
        {"/support.js", "application/javascript", BinaryData::support_js, BinaryData::support_jsSize},
        {"/assets/bg.jpg", "image/jpeg", BinaryData::bg_jpg, BinaryData::bg_jpgSize},
        {"/assets/knob.png", "image/png", BinaryData::knob_png, BinaryData::knob_pngSize},
        {"/assets/slider02.png", "image/png", BinaryData::slider02_png, BinaryData::slider02_pngSize},
        {"/vendor/react.production.min.js", "application/javascript", BinaryData::react_production_min_js,
         BinaryData::react_production_min_jsSize},
        {"/vendor/react-dom.production.min.js", "application/javascript", BinaryData::reactdom_production_min_js,
         BinaryData::reactdom_production_min_jsSize},
        {"/vendor/babel.min.js", "application/javascript", BinaryData::babel_min_js, BinaryData::babel_min_jsSize},
    };

    skipLines();
    for (const auto& c : cases)
    {
        const auto served = fake->request (c.path);
        ASSERT_TRUE (served.has_value()) << c.path;
        EXPECT_EQ (served->mimeType, c.mimeType) << c.path;
        ASSERT_EQ (served->data.size(), static_cast<size_t> (c.size)) << c.path;
        EXPECT_EQ (std::memcmp (served->data.data(), c.data, served->data.size()), 0) << c.path;
        const auto lines = newLines();
        EXPECT_EQ (lines, juce::StringArray ("[ResourceRequest] " + juce::String (*c.path ? c.path : "/")));
    }

    // Matching is exact: another case, another file, a query, a parent step.
    for (const char* path :
         {"/Support.js", "/assets/other.png", "/support.js?x=1", "/vendor/../support.js", "support.js"})
    {
        EXPECT_FALSE (fake->request (path).has_value()) << path;
        EXPECT_EQ (newLines(), juce::StringArray ("[ResourceRequest] " + juce::String (path),
                                                  "[ResourceRequest] UNRECOGNISED path (not served locally): " +
                                                      juce::String (path)));
    }

    // A path with a line break cannot forge a line of its own.
    EXPECT_FALSE (fake->request ("/x\r\n[ed 000000] [EDITOR] forged").has_value());
    const auto lines = newLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "[ResourceRequest] /x\\r\\n[ed 000000] [EDITOR] forged");
}

TEST_F (EditorTest, NavigationKeepsThePageInsideAndSendsLinksOut)
{
    struct Case
    {
        const char* url;
        bool allowed;
        bool openedOutside;
        bool linkLogged;
    };
    const Case cases[] = {
        {"vantorel://editor/", true, false, false},
        {"vantorel://editor/anything/at/all", true, false, false},
        {"https://example.org/manual", false, true, true},
        {"HTTP://example.org/", false, true, true},
        {"https://example.org/a b", false, false, false}, // unsafe: never handed over, not logged
        {"https://example.org/\n[LINK] x", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"data:text/html,<b>x</b>", false, false, false},
        {"javascript:alert(1)", false, false, false},
        {"about:blank", false, false, false},
        {"vantorel://other/", false, false, false},
    };

    for (const auto& c : cases)
    {
        opened.clear();
        skipLines();
        const int loadsBefore = editor->getPageLoadCount();
        EXPECT_EQ (fake->navigate (c.url), c.allowed) << c.url;
        EXPECT_EQ (opened.size(), c.openedOutside ? 1 : 0) << c.url;
        const auto lines = newLines();
        if (c.linkLogged)
            EXPECT_EQ (lines, juce::StringArray ("[LINK] opened in system browser: " + juce::String (c.url)));
        else if (c.allowed)
            EXPECT_EQ (lines, juce::StringArray (editor->getTracePrefix() + "[PAGE] load #" +
                                                 juce::String (editor->getPageLoadCount()) + " " + c.url));
        else
            EXPECT_TRUE (lines.isEmpty()) << c.url << ": " << lines.joinIntoString ("|");
        if (! c.allowed)
            EXPECT_EQ (editor->getPageLoadCount(), loadsBefore) << c.url;

        // A new window never opens; an external one goes out.
        opened.clear();
        fake->openWindow (c.url);
        EXPECT_EQ (opened.size(), c.openedOutside ? 1 : 0) << c.url;
    }

    // Only safe addresses pass the opener's own check.
    EXPECT_TRUE (VantoWebView::isSafeExternalUrl ("https://example.org/?q=a&b=%22"));
    EXPECT_FALSE (VantoWebView::isSafeExternalUrl ("https://example.org/\x7f"));
    EXPECT_FALSE (VantoWebView::isSafeExternalUrl ("ftp://example.org/"));
    EXPECT_FALSE (VantoWebView::isSafeExternalUrl ("https://example.org/\"; rm -rf ~"));
    // The real opener refuses them too, before anything is started.
    EXPECT_FALSE (VantoWebView::openInSystemBrowser ("file:///etc/passwd"));
    EXPECT_FALSE (VantoWebView::openInSystemBrowser ("https://example.org/$(id) x"));
}

TEST_F (EditorTest, PageLoadGuardAllowsThreeLoadsAndLogsTheCapOnce)
{
    const auto prefix = editor->getTracePrefix();
    skipLines();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE (fake->navigate ("vantorel://editor/"));
    EXPECT_FALSE (fake->navigate ("vantorel://editor/"));
    EXPECT_FALSE (fake->navigate ("vantorel://editor/"));

    EXPECT_EQ (newLines(),
               expectLines ({prefix + "[PAGE] load #1 vantorel://editor/", prefix + "[PAGE] load #2 vantorel://editor/",
                             prefix + "[PAGE] load #3 vantorel://editor/",
                             prefix + "[LOOP GUARD] page load #4 refused (cap 3 a minute); the panel stays as it is"}));
}

// The page's process can die under it (a crash in the engine, the memory
// limit): the editor loads the page again while it would still accept the new
// load and its "uiReady", sends nothing to the empty view meanwhile, and gives
// the new page the same full state sync as the first, with what changed while
// it was gone. Past the caps it says so and leaves the panel alone.
TEST_F (EditorTest, APageWhoseProcessEndedIsLoadedAgainWithinTheCaps)
{
    const auto prefix = editor->getTracePrefix();
    const juce::String root = VantoWebView::getResourceProviderRoot();
    auto& cutoff = *editor->getParamsByPath().at ("/Vantorel/VCF/Cutoff");
    juce::StringArray firstSync;

    for (int load = 1; load <= 3; ++load)
    {
        SCOPED_TRACE (load);
        ASSERT_TRUE (fake->navigate (root));
        fake->emit ("uiReady", object ({}));
        ASSERT_TRUE (editor->isUiReadyReceived());
        if (load == 1)
        {
            firstSync = fake->scripts;
        }
        else
        {
            ASSERT_EQ (fake->scripts.size(), firstSync.size());
            // The cutoff set while the page was gone.
            const juce::String cutoffScript = load == 2 ? "window.setParam(\"/Vantorel/VCF/Cutoff\", 0.200000);"
                                                        : "window.setParam(\"/Vantorel/VCF/Cutoff\", 0.400000);";
            EXPECT_TRUE (fake->scripts.contains (cutoffScript)) << fake->scripts.joinIntoString ("\n");
        }

        fake->scripts.clear();
        skipLines();
        const auto visits = fake->visited.size();
        fake->endPageProcess ("crashed");
        cutoff.setValueNotifyingHost (0.2f * static_cast<float> (load));
        editor->timerCallback();
        EXPECT_TRUE (fake->scripts.isEmpty()) << fake->scripts.joinIntoString ("\n");
        EXPECT_FALSE (editor->isUiReadyReceived());

        const auto ended = prefix + "[PAGE] web process ended #" + juce::String (load) + " (crashed); ";
        if (load < 3)
        {
            EXPECT_EQ (newLines(), juce::StringArray (ended + "loading the page again"));
            EXPECT_EQ (fake->visited.size(), visits + 1);
            EXPECT_EQ (fake->visited[fake->visited.size() - 1], root);
        }
        else
        {
            EXPECT_EQ (newLines(), juce::StringArray (prefix + "[LOOP GUARD] web process ended #3 (crashed); the page "
                                                               "is not loaded again (cap 3 loads a minute); the panel "
                                                               "stays empty until the editor is shown again"));
            EXPECT_EQ (fake->visited.size(), visits);
        }
    }

    // A page that used up its loads by itself is not loaded again either.
    auto processor2 = std::make_unique<VantorelAudioProcessor>();
    auto editor2 = std::make_unique<VantorelAudioProcessorEditor> (*processor2);
    auto* fake2 = FakeWebViewBackend::latest();
    for (int i = 0; i < 3; ++i)
        fake2->navigate (root);
    skipLines();
    fake2->endPageProcess ("exceeded its memory limit");
    EXPECT_EQ (newLines(), juce::StringArray (editor2->getTracePrefix() +
                                              "[LOOP GUARD] web process ended #1 (exceeded its memory limit); the "
                                              "page is not loaded again (cap 3 loads a minute); the panel stays "
                                              "empty until the editor is shown again"));
    EXPECT_EQ (fake2->visited, juce::StringArray (root));
}

// A host may hide the editor's window instead of closing it, and later show
// the same editor again. A page that died more often than the reload bound
// lets it come back by itself leaves the panel empty while the window stays
// up; the next time the host shows the editor the page comes back, with a
// full state sync, and the bound starts anew. A helper process that ended is
// started again under the same bound, and nothing is sent while it is gone.
TEST_F (EditorTest, ThePageComesBackWhenTheHostShowsTheEditorAgain)
{
    struct Case
    {
        bool helper;
        juce::String ended, comesBack, stays, shownAgain;
    };
    const Case cases[] = {
        {false, "web process ended #N (crashed); ", "loading the page again",
         "the page is not loaded again (cap 3 loads a minute)", "loading the page again"},
        {true, "helper process ended #N (killed by signal 9); ", "starting it again",
         "it is not started again (cap 3 starts and 3 loads a minute)", "starting the helper process again"},
    };
    const juce::String root = VantoWebView::getResourceProviderRoot();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ended);
        auto processor2 = std::make_unique<VantorelAudioProcessor>();
        auto editor2 = std::make_unique<VantorelAudioProcessorEditor> (*processor2);
        auto* page = FakeWebViewBackend::latest();
        const auto prefix = editor2->getTracePrefix();
        int ends = 0;
        const auto end = [&]
        {
            ++ends;
            page->scripts.clear();
            skipLines();
            if (c.helper)
                page->endEngine ("killed by signal 9");
            else
                page->endPageProcess ("crashed");
            editor2->timerCallback();
            EXPECT_TRUE (page->scripts.isEmpty()) << page->scripts.joinIntoString ("\n");
            return c.ended.replace ("#N", "#" + juce::String (ends));
        };
        const auto loadAndSync = [&]
        {
            ASSERT_TRUE (page->navigate (root));
            page->scripts.clear();
            page->emit ("uiReady", object ({}));
            ASSERT_TRUE (editor2->isUiReadyReceived());
            EXPECT_TRUE (page->scripts.joinIntoString ("\n").contains ("window.setPresetState("));
        };

        for (int load = 1; load <= 2; ++load)
        {
            loadAndSync();
            const auto ended = end();
            EXPECT_EQ (newLines(), juce::StringArray (prefix + "[PAGE] " + ended + c.comesBack));
        }
        loadAndSync();
        auto ended = end();
        EXPECT_EQ (newLines(), juce::StringArray (prefix + "[LOOP GUARD] " + ended + c.stays +
                                                  "; the panel stays empty until the editor is shown again"));
        EXPECT_EQ (page->visited.size(), 3);
        EXPECT_EQ (page->startedAgain, c.helper ? 2 : 0);

        // Nothing comes back while the window stays up, nor while it is hidden.
        for (bool onScreen : {true, true, false, false})
        {
            page->onScreen = onScreen;
            editor2->timerCallback();
        }
        EXPECT_TRUE (newLines().isEmpty());
        EXPECT_EQ (page->visited.size(), 3);

        page->onScreen = true;
        editor2->timerCallback();
        EXPECT_EQ (newLines(), juce::StringArray (prefix + "[PAGE] the editor is shown again: " + c.shownAgain));
        EXPECT_EQ (page->startedAgain, c.helper ? 3 : 0);
        ASSERT_EQ (page->visited.size(), 4);
        EXPECT_EQ (page->visited[3], root);
        loadAndSync();
        EXPECT_EQ (newLines()[0], prefix + "[PAGE] load #4 " + root);

        // Shown again while the page lives: nothing is loaded.
        for (bool onScreen : {false, true})
        {
            page->onScreen = onScreen;
            editor2->timerCallback();
        }
        EXPECT_EQ (page->visited.size(), 4);

        // The bound started anew: the next end comes back by itself.
        ended = end();
        EXPECT_EQ (newLines(), juce::StringArray (prefix + "[PAGE] " + ended + c.comesBack));
        EXPECT_EQ (page->visited.size(), 5);
    }
}

// At most a number of events in any span, on a millisecond counter that wraps.
TEST (RateBound, LetsThroughAtMostItsCapInAnySpan)
{
    struct Case
    {
        uint32_t start;
        const char* name;
    };
    for (const auto& c : {Case{0, "from zero"}, Case{0xffffffffu - 30000u, "across the counter's wrap"}})
    {
        SCOPED_TRACE (c.name);
        RateBound bound (3, 60000);
        const auto at = [&] (uint32_t ms) { return static_cast<uint32_t> (c.start + ms); };
        EXPECT_TRUE (bound.take (at (0)));
        EXPECT_TRUE (bound.take (at (10)));
        EXPECT_TRUE (bound.take (at (20)));
        // Refused events do not count.
        for (uint32_t ms : {30u, 40000u, 59999u})
            EXPECT_FALSE (bound.take (at (ms))) << ms;
        EXPECT_TRUE (bound.take (at (60000)));
        EXPECT_FALSE (bound.hasRoom (at (60009)));
        EXPECT_TRUE (bound.take (at (60010)));
        bound.reset();
        EXPECT_TRUE (bound.take (at (60011)));
    }
}

TEST_F (EditorTest, PageEventsAreLoggedAndContained)
{
    skipLines();
    const auto prefix = editor->getTracePrefix();

    // "uiJsError": source and line only when present; page text escaped.
    fake->emit ("uiJsError", object ({{"message", "boom"}, {"source", ""}, {"line", 7}}));
    fake->emit ("uiJsError", object ({{"message", "boom"}, {"source", "page.js"}, {"line", 0}}));
    fake->emit ("uiJsError", object ({{"message", "boom"}, {"source", "page.js"}, {"line", 12}}));
    fake->emit ("uiJsError", juce::var ("not an object"));
    fake->emit ("uiJsError", object ({{"message", "a\nb\x1b[2Jc"}}));
    fake->emit ("uiJsError", object ({{"message", juce::String::repeatedString ("x", 5000)}}));
    auto lines = newLines();
    ASSERT_EQ (lines.size(), 6);
    EXPECT_EQ (lines[0], "[UI JS ERROR] boom");
    EXPECT_EQ (lines[1], "[UI JS ERROR] boom (page.js)");
    EXPECT_EQ (lines[2], "[UI JS ERROR] boom (page.js:12)");
    EXPECT_EQ (lines[3], "[UI JS ERROR] ");
    EXPECT_EQ (lines[4], "[UI JS ERROR] a\\nb\\u001b[2Jc");
    EXPECT_LT (lines[5].length(), 500);
    EXPECT_TRUE (lines[5].endsWith ("more]"));

    // An event the editor does not know writes nothing.
    fake->emit ("uiUnknown", object ({}));
    EXPECT_TRUE (newLines().isEmpty());

    // "uiReady": three honoured, the fourth logged once, then silence; the
    // build text travels as JSON.
    for (int i = 0; i < 5; ++i)
        fake->emit ("uiReady", object ({}));
    juce::StringArray readyLines;
    for (const auto& line : newLines())
        if (line.contains ("uiReady"))
            readyLines.add (line);
    EXPECT_EQ (
        readyLines,
        expectLines ({prefix + "[READY] uiReady #1", prefix + "[READY] uiReady #2", prefix + "[READY] uiReady #3",
                      prefix + "[LOOP GUARD] uiReady #4 ignored (cap 3 a minute); the panel keeps what it has"}));
    EXPECT_TRUE (editor->isUiReadyReceived());
    ASSERT_FALSE (fake->scripts.isEmpty());
    const auto& buildInfo = fake->scripts[fake->scripts.size() - 1];
    EXPECT_TRUE (buildInfo.startsWith ("if (typeof window.setBuildInfo === 'function') window.setBuildInfo(\""))
        << buildInfo;
    EXPECT_TRUE (buildInfo.endsWith ("\");"));

    // A handler that throws leaves one line and the state it reached.
    auto processor2 = std::make_unique<VantorelAudioProcessor>();
    auto editor2 = std::make_unique<VantorelAudioProcessorEditor> (*processor2);
    auto* fake2 = FakeWebViewBackend::latest();
    skipLines();
    fake2->failScripts = true;
    fake2->emit ("uiReady", object ({}));
    EXPECT_EQ (newLines(), expectLines ({editor2->getTracePrefix() + "[READY] uiReady #1",
                                         "[BRIDGE] exception in uiReady (ignored; state kept)"}));
    EXPECT_EQ (editor2->getUiReadyCount(), 1);
    fake2->failScripts = false;
    fake2->emit ("uiJsError", object ({{"message", "after"}}));
    EXPECT_EQ (newLines(), juce::StringArray ("[UI JS ERROR] after"));
}

TEST (ScriptValues, TextAndNumbersTravelAsJson)
{
    struct Case
    {
        juce::String text;
        juce::String script;
    };
    const Case cases[] = {
        {"v1.0.0", "\"v1.0.0\""},
        {"\");alert(1);(\"", "\"\\\");alert(1);(\\\"\""},
        {"</script><b>", "\"</script><b>\""},
        {"a\nb", "\"a\\nb\""},
        {juce::String::charToString (0x2028), "\"\\u2028\""},
        // Every control character, which a name or a file name may hold.
        {"a\tb\rc", "\"a\\tb\\rc\""},
        {juce::String::charToString (0x01) + juce::String::charToString (0x07) + juce::String::charToString (0x1f),
         "\"\\u0001\\u0007\\u001f\""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (VantorelAudioProcessorEditor::toScriptString (c.text), c.script);
        EXPECT_EQ (juce::JSON::fromString (VantorelAudioProcessorEditor::toScriptString (c.text)).toString(), c.text);
    }

    EXPECT_EQ (VantorelAudioProcessorEditor::toScriptNumber (3.0, 6), "3.000000");
    EXPECT_EQ (VantorelAudioProcessorEditor::toScriptNumber (std::nan (""), 6), "0.000000");
    EXPECT_EQ (VantorelAudioProcessorEditor::toScriptNumber (HUGE_VAL, 6), "0.000000");
}

TEST_F (EditorTest, OffAspectHostSizesAreCorrectedOnce)
{
    struct Case
    {
        int w, h;
        int correctedW, correctedH; // 0: no correction
    };
    const Case cases[] = {
        {1651, 1000, 1651, 922},  {1651, 930, 0, 0},    {400, 400, 413, 230},
        {4000, 1000, 1791, 1000}, {800, 800, 800, 447},
    };

    for (const auto& c : cases)
    {
        // A fresh editor per case: the correction is armed once per editor.
        editor.reset();
        editor = std::make_unique<VantorelAudioProcessorEditor> (*processor);
        skipLines();
        editor->setSize (c.w, c.h);
        const auto lines = newLines();
        if (c.correctedW == 0)
        {
            EXPECT_TRUE (lines.isEmpty()) << c.w << "x" << c.h;
            continue;
        }
        EXPECT_EQ (lines, juce::StringArray (editor->getTracePrefix() + "[SIZE] host size " + juce::String (c.w) + "x" +
                                             juce::String (c.h) + " is off-aspect: one correction to " +
                                             juce::String (c.correctedW) + "x" + juce::String (c.correctedH)));
        deliverPostedMessages();
        EXPECT_EQ (editor->getWidth(), c.correctedW);
        EXPECT_EQ (editor->getHeight(), c.correctedH);

        // A second off-aspect size stays until a drag ends.
        editor->setSize (1000, 1000);
        deliverPostedMessages();
        EXPECT_EQ (editor->getHeight(), 1000);
        EXPECT_TRUE (newLines().isEmpty());
    }

    // The end of a drag re-arms the correction; sizes during a drag are not corrected.
    auto& constrainer = editor->getSizeConstrainer();
    constrainer.resizeStart();
    editor->setSize (1200, 500);
    EXPECT_TRUE (newLines().isEmpty());
    constrainer.resizeEnd();
    EXPECT_FALSE (editor->isAspectCorrectionDone());
    editor->setSize (1651, 1000);
    EXPECT_EQ (newLines().size(), 1);
}

TEST_F (EditorTest, OpeningSizeFitsTheScreensWorkArea)
{
    struct Case
    {
        juce::Rectangle<int> workArea;
        int w, h;
    };
    const Case cases[] = {
        {{}, 1651, 922},                   // no screen known
        {{0, 0, 1920, 1080}, 1651, 922},   // fits: the design size
        {{0, 0, 1651, 922}, 1651, 922},    // fits exactly
        {{0, 0, 1366, 768}, 1161, 648},    // 85 % of the width bounds it
        {{1920, 0, 1366, 768}, 1161, 648}, // a second screen
        {{0, 27, 1366, 741}, 1126, 629},   // below a panel: 85 % of the height bounds it
        {{0, 0, 1650, 1200}, 1402, 782},   // a pixel too narrow
        {{0, 0, 2560, 900}, 1369, 765},    // too short
        {{0, 0, 400, 300}, 412, 230},      // the size limits stay
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor->getSizeConstrainer().getOpeningSize ({1651, 922}, c.workArea),
                   juce::Rectangle<int> (c.w, c.h))
            << c.workArea.toString();
}

TEST_F (EditorTest, DragKeepsTheAspectAndTheLimits)
{
    auto& constrainer = editor->getSizeConstrainer();
    const juce::Rectangle<int> previous (0, 0, 1651, 922);

    juce::Rectangle<int> outside (0, 0, 1651, 1200);
    constrainer.checkBounds (outside, previous, {}, false, false, true, false);
    EXPECT_EQ (outside, juce::Rectangle<int> (0, 0, 1651, 1200)); // host sizes meet only the limits

    juce::Rectangle<int> tooSmall (0, 0, 100, 50);
    constrainer.checkBounds (tooSmall, previous, {}, false, false, true, true);
    EXPECT_EQ (tooSmall.getWidth(), 412);
    EXPECT_EQ (tooSmall.getHeight(), 230);

    constrainer.resizeStart();
    juce::Rectangle<int> dragged (0, 0, 1651, 1200);
    constrainer.checkBounds (dragged, previous, {}, false, false, true, false);
    EXPECT_NEAR (dragged.getWidth() / (double)dragged.getHeight(), 1651.0 / 922.0, 0.01);
    constrainer.resizeEnd();
    EXPECT_EQ (constrainer.getFixedAspectRatio(), 0.0);
}

TEST_F (EditorTest, ResizeStormStopsCorrectionsAndDragsAreNotCounted)
{
    auto& constrainer = editor->getSizeConstrainer();
    skipLines();

    // Drag resizes are not counted (the constructor's own size was the first).
    constrainer.resizeStart();
    for (int i = 0; i < 60; ++i)
        editor->setSize (1000 + (i % 2) * 10, 560);
    constrainer.resizeEnd();
    EXPECT_FALSE (editor->isResizeStormTripped());

    // Non-drag host resizes: the first is off-aspect and corrected once; the
    // 49th here is the window's 50th (the constructor's size was the first)
    // and trips the guard, and the queued correction is dropped.
    for (int i = 0; i < 60; ++i)
        editor->setSize (1651, 1000 + (i % 2) * 10);
    EXPECT_TRUE (editor->isResizeStormTripped());
    const auto lines = newLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].contains ("[SIZE] host size 1651x1000 is off-aspect: one correction to 1651x922"));
    EXPECT_TRUE (lines[1].contains ("[LOOP GUARD] resize storm: 50 resizes within 2 s (now 1651x1000)"));
    deliverPostedMessages();
    EXPECT_EQ (editor->getHeight(), 1010);
}

TEST_F (EditorTest, WebViewBoundsFollowOnlyChangesAboveOnePixel)
{
    auto& constrainer = editor->getSizeConstrainer();
    constrainer.resizeStart(); // a drag: no correction gets in the way
    const juce::Rectangle<int> start (0, 0, 1651, 922);

    editor->setSize (1652, 923);
    EXPECT_EQ (editor->getLastWebViewBounds(), start);
    EXPECT_EQ (editor->getWebView()->getBounds(), start);

    editor->setSize (1653, 922);
    EXPECT_EQ (editor->getWebView()->getBounds(), juce::Rectangle<int> (0, 0, 1653, 922));
    editor->setSize (1653, 924);
    EXPECT_EQ (editor->getWebView()->getBounds(), juce::Rectangle<int> (0, 0, 1653, 924));
    constrainer.resizeEnd();
}
