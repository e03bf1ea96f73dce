// vantorel-webview: shows the editor's page with WebKitGTK in a process of its
// own, inside a GtkPlug that the plug-in embeds through XEmbed.
//
// It talks to the plug-in over two pipes (descriptors 3 and 4): it asks for
// every file under the resource root and for every navigation decision, passes
// the page's events on, says when the page's web process has died, and runs
// the scripts it is sent. It ends when the plug-in closes the pipe.

#include "editor/HelperProtocol.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <json-glib/json-glib.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
// The page-side bridge: window.__JUCE__.backend.emitEvent (name, payload).
const char* const bridgePrelude = R"js(
(function () {
  var juce = window.__JUCE__ || {};
  window.__JUCE__ = juce;
  juce.backend = juce.backend || {};
  juce.backend.emitEvent = function (name, payload) {
    window.webkit.messageHandlers.vantorel.postMessage(
      JSON.stringify({ name: String(name), payload: payload === undefined ? null : payload }));
  };
})();
)js";

struct Helper
{
    WebKitWebView* view = nullptr;
    std::string scheme, host;
    helperprotocol::FrameReader reader;
    guint64 nextId = 1;
    std::map<guint64, WebKitURISchemeRequest*> requests;
    std::map<guint64, WebKitPolicyDecision*> decisions;
    bool pipeOpen = true;
};

Helper helper;

void writeAll (const std::vector<char>& bytes)
{
    size_t done = 0;
    while (done < bytes.size() && helper.pipeOpen)
    {
        const auto written = ::write (helperprotocol::helperWriteFd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            helper.pipeOpen = false;
            gtk_main_quit();
            return;
        }
        done += static_cast<size_t> (written);
    }
}

void send (uint32_t type, const std::string& text)
{
    writeAll (helperprotocol::encode (type, text));
}

std::string jsonObject (std::initializer_list<std::pair<const char*, JsonNode*>> members)
{
    auto* builder = json_builder_new();
    json_builder_begin_object (builder);
    for (auto& [name, node] : members)
    {
        json_builder_set_member_name (builder, name);
        json_builder_add_value (builder, node);
    }
    json_builder_end_object (builder);
    auto* root = json_builder_get_root (builder);
    auto* text = json_to_string (root, FALSE);
    std::string result (text);
    g_free (text);
    json_node_unref (root);
    g_object_unref (builder);
    return result;
}

JsonNode* intNode (gint64 value)
{
    auto* node = json_node_new (JSON_NODE_VALUE);
    json_node_set_int (node, value);
    return node;
}

JsonNode* textNode (const char* value)
{
    auto* node = json_node_new (JSON_NODE_VALUE);
    json_node_set_string (node, value != nullptr ? value : "");
    return node;
}

//==============================================================================
void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    const char* uri = webkit_uri_scheme_request_get_uri (request);
    const std::string expected = helper.scheme + "://" + helper.host;
    const std::string address = uri != nullptr ? uri : "";

    // Only our one host under the scheme is served.
    if (address.compare (0, expected.size(), expected) != 0 ||
        (address.size() > expected.size() && address[expected.size()] != '/'))
    {
        auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not served");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
        return;
    }

    const char* path = webkit_uri_scheme_request_get_path (request);
    const auto id = helper.nextId++;
    helper.requests[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));
    send (helperprotocol::request,
          jsonObject ({{"id", intNode (static_cast<gint64> (id))}, {"path", textNode (path)}}));
}

gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION (decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action (navigation);
    auto* request = webkit_navigation_action_get_request (action);
    const char* uri = webkit_uri_request_get_uri (request);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        send (helperprotocol::newWindow, uri != nullptr ? uri : "");
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    // Sub-frames load nothing but our own files: ask like for the main frame.
    const auto id = helper.nextId++;
    helper.decisions[id] = WEBKIT_POLICY_DECISION (g_object_ref (decision));
    send (helperprotocol::navigation,
          jsonObject ({{"id", intNode (static_cast<gint64> (id))}, {"url", textNode (uri)}}));
    return TRUE;
}

GtkWidget* onCreate (WebKitWebView*, WebKitNavigationAction* action, gpointer)
{
    auto* request = webkit_navigation_action_get_request (action);
    const char* uri = webkit_uri_request_get_uri (request);
    send (helperprotocol::newWindow, uri != nullptr ? uri : "");
    return nullptr;
}

// The page's web process has died (a crash in the engine, the memory limit, a
// kill) and left the view empty. The plug-in decides whether the page is
// loaded again, as it decides every navigation: it asks for the load that
// brings the page back. Nothing is said while the helper itself is ending.
void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    if (! helper.pipeOpen)
        return;

    switch (reason)
    {
        case WEBKIT_WEB_PROCESS_CRASHED:
            send (helperprotocol::pageEnded, "crashed");
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            send (helperprotocol::pageEnded, "exceeded its memory limit");
            break;
        default:
            send (helperprotocol::pageEnded, "ended");
            break;
    }
}

void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    auto* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;

    auto* text = jsc_value_to_string (value);
    send (helperprotocol::event, text);
    g_free (text);
}

//==============================================================================
// A JSON object from the plug-in; null when the text is not one.
struct ParsedObject
{
    explicit ParsedObject (const std::string& json)
        : parser (json_parser_new())
    {
        if (json_parser_load_from_data (parser, json.c_str(), static_cast<gssize> (json.size()), nullptr) &&
            JSON_NODE_HOLDS_OBJECT (json_parser_get_root (parser)))
            object = json_node_get_object (json_parser_get_root (parser));
    }
    ~ParsedObject() { g_object_unref (parser); }

    JsonParser* parser;
    JsonObject* object = nullptr;
};

// With accelerated compositing WebKit draws the page into our window through
// GL, and a repaint of only part of the window comes out right only where
// that part overlaps its mirror image about the window's horizontal middle;
// GTK's window background shows in the rest (WebKit takes its scissor from
// the repaint's clip rectangle, whose rows count down from the top, while
// GL's count up from the bottom). WebKit's own frames repaint the whole
// window, which is its own mirror image; partial repaints are those X asks
// for when another window or a tooltip uncovers part of ours on a desktop
// without a compositing manager (with one, windows keep their pixels and X
// asks for none). So every invalidation of the window is widened to all of
// it: the repaint still happens at once, in the next frame, and nothing is
// drawn while nothing changes or is uncovered.
void invalidateWholeWindow (GdkWindow* window, cairo_region_t* region)
{
    const cairo_rectangle_int_t whole{0, 0, gdk_window_get_width (window), gdk_window_get_height (window)};
    cairo_region_union_rectangle (region, &whole);
}

void setUp (const std::string& json)
{
    ParsedObject parsed (json);
    auto* setup = parsed.object;
    if (setup == nullptr)
        return;
    const std::string root = json_object_get_string_member_with_default (setup, "root", "vantorel://editor/");
    const std::string userScript = json_object_get_string_member_with_default (setup, "userScript", "");
    const std::string dataFolder = json_object_get_string_member_with_default (setup, "userDataFolder", "");
    const bool nativeIntegration = json_object_get_boolean_member_with_default (setup, "nativeIntegration", TRUE);

    const auto schemeEnd = root.find ("://");
    helper.scheme = root.substr (0, schemeEnd);
    helper.host = root.substr (schemeEnd + 3);
    if (! helper.host.empty() && helper.host.back() == '/')
        helper.host.pop_back();

    WebKitWebsiteDataManager* dataManager = nullptr;
    if (! dataFolder.empty())
    {
        const auto cache = dataFolder + "/cache";
        dataManager = webkit_website_data_manager_new ("base-data-directory", dataFolder.c_str(),
                                                       "base-cache-directory", cache.c_str(), nullptr);
    }
    auto* context = dataManager != nullptr ? webkit_web_context_new_with_website_data_manager (dataManager)
                                           : webkit_web_context_new();

    webkit_web_context_register_uri_scheme (context, helper.scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, helper.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, helper.scheme.c_str());

    auto* content = webkit_user_content_manager_new();
    if (nativeIntegration)
    {
        g_signal_connect (content, "script-message-received::vantorel", G_CALLBACK (onScriptMessage), nullptr);
        webkit_user_content_manager_register_script_message_handler (content, "vantorel");
        webkit_user_content_manager_add_script (
            content, webkit_user_script_new (bridgePrelude, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    }
    if (! userScript.empty())
        webkit_user_content_manager_add_script (
            content, webkit_user_script_new (userScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));

    helper.view = WEBKIT_WEB_VIEW (
        g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    auto* settings = webkit_web_view_get_settings (helper.view);
    webkit_settings_set_enable_developer_extras (settings, FALSE);

    g_signal_connect (helper.view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (helper.view, "create", G_CALLBACK (onCreate), nullptr);
    g_signal_connect (helper.view, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), nullptr);

    auto* plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (helper.view));
    gtk_widget_show_all (plug);
    gtk_widget_realize (plug);
    gdk_window_set_invalidate_handler (gtk_widget_get_window (plug), invalidateWholeWindow);

    send (helperprotocol::window, std::to_string (static_cast<unsigned long> (gtk_plug_get_id (GTK_PLUG (plug)))));
}

void finishResource (const helperprotocol::Frame& frame)
{
    ParsedObject parsed (frame.text);
    auto* reply = parsed.object;
    if (reply == nullptr)
        return;
    const auto id = static_cast<guint64> (json_object_get_int_member_with_default (reply, "id", 0));
    const bool found = json_object_get_boolean_member_with_default (reply, "found", FALSE);
    const std::string mimeType = json_object_get_string_member_with_default (reply, "mimeType", "");

    const auto entry = helper.requests.find (id);
    if (entry == helper.requests.end())
        return;
    auto* request = entry->second;
    helper.requests.erase (entry);

    if (found)
    {
        auto* bytes = g_bytes_new (frame.data.data(), frame.data.size());
        auto* stream = g_memory_input_stream_new_from_bytes (bytes);
        auto* response = webkit_uri_scheme_response_new (stream, static_cast<gint64> (frame.data.size()));
        webkit_uri_scheme_response_set_content_type (response, mimeType.c_str());
        webkit_uri_scheme_request_finish_with_response (request, response);
        g_object_unref (response);
        g_object_unref (stream);
        g_bytes_unref (bytes);
    }
    else
    {
        auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not served");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    g_object_unref (request);
}

void applyDecision (const std::string& json)
{
    ParsedObject parsed (json);
    auto* reply = parsed.object;
    if (reply == nullptr)
        return;
    const auto id = static_cast<guint64> (json_object_get_int_member_with_default (reply, "id", 0));
    const bool allow = json_object_get_boolean_member_with_default (reply, "allow", FALSE);

    const auto entry = helper.decisions.find (id);
    if (entry == helper.decisions.end())
        return;
    if (allow)
        webkit_policy_decision_use (entry->second);
    else
        webkit_policy_decision_ignore (entry->second);
    g_object_unref (entry->second);
    helper.decisions.erase (entry);
}

void handle (const helperprotocol::Frame& frame)
{
    switch (frame.type)
    {
        case helperprotocol::setup:
            if (helper.view == nullptr)
                setUp (frame.text);
            break;
        case helperprotocol::navigate:
            if (helper.view != nullptr)
                webkit_web_view_load_uri (helper.view, frame.text.c_str());
            break;
        case helperprotocol::evaluate:
            if (helper.view != nullptr)
                webkit_web_view_evaluate_javascript (helper.view, frame.text.c_str(),
                                                     static_cast<gssize> (frame.text.size()), nullptr, nullptr, nullptr,
                                                     nullptr, nullptr);
            break;
        case helperprotocol::resource:
            finishResource (frame);
            break;
        case helperprotocol::decision:
            applyDecision (frame.text);
            break;
        default:
            break;
    }
}

gboolean onPipeReadable (gint fd, GIOCondition, gpointer)
{
    char chunk[65536];
    const auto got = ::read (fd, chunk, sizeof (chunk));
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;

    if (got <= 0)
    {
        // The plug-in closed its end: the editor is gone.
        helper.pipeOpen = false;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }

    helper.reader.append (chunk, static_cast<size_t> (got));
    helperprotocol::Frame frame;
    while (helper.reader.next (frame))
        handle (frame);

    if (helper.reader.broken)
    {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}
} // namespace

int main (int argc, char** argv)
{
    // The pipes are ours alone. The engine starts its web and network
    // processes with whatever descriptors we leave open, and one that
    // outlives us (they do not all end with us) would hold the pipes open:
    // the plug-in would then never see them close, and what it writes would
    // go nowhere instead of failing.
    for (int fd : {helperprotocol::helperReadFd, helperprotocol::helperWriteFd})
        ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);

    // XEmbed is an X11 protocol: under a Wayland session the plug-in's
    // windows are X11 ones too, and so must ours be.
    gdk_set_allowed_backends ("x11");
    if (! gtk_init_check (&argc, &argv))
        return 1;

    g_unix_fd_add (helperprotocol::helperReadFd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR),
                   onPipeReadable, nullptr);
    gtk_main();
    return 0;
}
