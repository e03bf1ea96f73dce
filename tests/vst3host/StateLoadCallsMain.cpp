// vantorel-state-load-calls: loads the built bundle the way a VST3 host does
// (its own component handler, no framework between), changes every parameter
// from the host, loads the state saved before the change as a host loads one
// of its presets (IComponent::setState, then IEditController::
// setComponentState), and records every call the plug-in makes into the host
// after the load has returned, until a round trip through the plug-in's
// message queue shows that everything it queued about the load has come.
//
//   vantorel-state-load-calls <bundle.vst3>
//
// The host keeps its own copy of the values, as Ardour 7.3 does: it reads the
// controller's values inside its load when the controller says it took the
// state (kResultOk), else when the values-changed notice comes, and from then
// on it takes any value that changes as the user's edit. So do edit gestures
// and performEdit. A host marks a preset it has just loaded as modified on
// either. After a state load the plug-in may only tell the host that its
// values changed, and the values it then reports must be the loaded ones.
// Prints one "result:" line per check; exits 0 when all hold.

#include "vst3host/PlainVst3Plugin.h"

#include "tools/common/Vst3MemoryStream.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
// Every call of the plug-in into the host, in order.
class RecordingHandler final : public Vst::IComponentHandler, public Vst::IComponentHandler2
{
public:
    struct Call
    {
        std::string kind;
        Vst::ParamID id = 0;
        double value = 0;
    };

    std::vector<Call> calls()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.clear();
        valuesAtNotices.clear();
    }

    std::vector<std::map<Vst::ParamID, double>> noticedValues()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return valuesAtNotices;
    }

    // Values-changed notices since the last clear.
    int notices()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int count = 0;
        for (const auto& call : recorded)
            count +=
                call.kind == "restartComponent" && (static_cast<int32> (call.value) & Vst::kParamValuesChanged) != 0;
        return count;
    }

    std::function<std::map<Vst::ParamID, double>()> readValues;

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid))
        {
            *object = static_cast<Vst::IComponentHandler2*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    // Lives for the whole run.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return add ("beginEdit", id); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        return add ("performEdit", id, value);
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return add ("endEdit", id); }
    // The host reads every value again on the values-changed notice.
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0 && readValues)
        {
            auto values = readValues();
            const std::lock_guard<std::mutex> lock (mutex);
            valuesAtNotices.push_back (std::move (values));
        }
        return add ("restartComponent", 0, flags);
    }

    tresult PLUGIN_API setDirty (TBool state) override { return add ("setDirty", 0, state); }
    tresult PLUGIN_API requestOpenEditor (FIDString) override { return add ("requestOpenEditor"); }
    tresult PLUGIN_API startGroupEdit() override { return add ("startGroupEdit"); }
    tresult PLUGIN_API finishGroupEdit() override { return add ("finishGroupEdit"); }

private:
    tresult add (const char* kind, Vst::ParamID id = 0, double value = 0)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back ({kind, id, value});
        return kResultOk;
    }

    std::mutex mutex;
    std::vector<Call> recorded;
    std::vector<std::map<Vst::ParamID, double>> valuesAtNotices;
};

std::vector<char> componentState (Vst::IComponent& component)
{
    Vst3MemoryStream stream;
    if (component.getState (&stream) != kResultOk)
        return {};
    return stream.getBytes();
}

int failures = 0;

void result (bool passed, const std::string& text)
{
    std::cout << "result: " << (passed ? "PASS " : "FAIL ") << text << std::endl;
    if (! passed)
        ++failures;
}

// Polls until the condition holds; false when it still does not after a
// deadline far beyond what a loaded machine needs.
bool waitFor (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vantorel-state-load-calls <bundle.vst3>\n";
        return 2;
    }

    std::string failure;
    const auto plugin = PlainVst3Plugin::load (argv[1], failure);
    if (plugin == nullptr)
    {
        std::cerr << failure << "\n";
        return 1;
    }
    auto* component = &plugin->component();
    auto* controller = &plugin->controller();

    RecordingHandler handler;
    controller->setComponentHandler (&handler);

    // The host brings the controller in step with the component's current
    // state, as it does first. The controller hands the values-changed notice
    // for a component state to the host through the plug-in's message queue,
    // so this is also a round trip through that queue: once its notice has
    // come, everything the plug-in queued before it has reached the host. It
    // is made only once every earlier notice has come, since the plug-in
    // merges a notice still queued with the next.
    const auto roundTrip = [&] (const char* when)
    {
        const auto before = handler.notices();
        Vst3MemoryStream stream (componentState (*component));
        controller->setComponentState (&stream);
        if (! waitFor ([&] { return handler.notices() > before; }))
            result (false, std::string ("no values-changed notice came for the host's component state ") + when);
    };
    roundTrip ("at the start");

    // The plug-in's own parameters (not the MIDI controller stand-ins).
    std::vector<Vst::ParameterInfo> parameters;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        if (controller->getParameterInfo (i, info) != kResultOk)
            continue;
        std::string title;
        for (const auto* c = info.title; *c != 0; ++c)
            title += static_cast<char> (*c);
        if (title.rfind ("/Vantorel/", 0) == 0)
            parameters.push_back (info);
    }
    result (! parameters.empty(), std::to_string (parameters.size()) + " parameters of the plug-in");

    const auto controllerValues = [&]
    {
        std::map<Vst::ParamID, double> values;
        for (const auto& info : parameters)
            values[info.id] = controller->getParamNormalized (info.id);
        return values;
    };
    handler.readValues = controllerValues;

    // The state to load, and its values as the controller reports them.
    const auto saved = componentState (*component);
    const auto savedValues = controllerValues();

    // Every parameter moved by the host to another legal value.
    for (const auto& info : parameters)
    {
        const auto value = savedValues.at (info.id);
        const auto other =
            info.stepCount > 0
                ? std::fmod (std::round (value * info.stepCount) + 1, info.stepCount + 1) / info.stepCount
                : std::fmod (value + 0.37, 1.0);
        controller->setParamNormalized (info.id, other);
    }
    result (componentState (*component) != saved, "the host's changes reach the component's state");

    // Whatever the plug-in tells the host about those changes has arrived;
    // the host's copy holds the changed values.
    roundTrip ("after the changes");
    handler.clear();
    auto hostValues = controllerValues();

    // The host loads the saved state as it loads a preset of its own.
    {
        Vst3MemoryStream forComponent (saved);
        Vst3MemoryStream forController (saved);
        // The controller may leave the stream unread (the framework's does).
        const auto componentAnswer = component->setState (&forComponent);
        const auto controllerAnswer = controller->setComponentState (&forController);
        result (componentAnswer == kResultOk && (controllerAnswer == kResultOk || controllerAnswer == kNotImplemented),
                "the host's state load is accepted");
        if (controllerAnswer == kResultOk)
            hostValues = controllerValues();
        else
            std::cout << "the controller answers setComponentState with " << controllerAnswer
                      << ", not kResultOk: the host waits for the notice to read the values" << std::endl;
    }
    // The load has returned: from here on a value that changes in the host's
    // copy counts as an edit of the loaded preset.

    // The values-changed notice may come after the load returned, from the
    // plug-in's message thread: wait for it, then make sure that anything the
    // plug-in queued about the load has come too. The round trip's own notice
    // reads the values once more, so a value the plug-in changed meanwhile
    // shows there.
    const bool noticed = waitFor ([&] { return handler.notices() > 0; });
    if (noticed)
        roundTrip ("after the load");

    std::map<std::string, int> counts;
    for (const auto& call : handler.calls())
        ++counts[call.kind];
    std::cout << "calls into the host after the load, with the round trip's notice:";
    for (const auto& [kind, count] : counts)
        std::cout << " " << kind << " x" << count;
    std::cout << std::endl;

    result (noticed, "the host is told that the values changed (restartComponent with kParamValuesChanged)");
    const auto edits = counts["beginEdit"] + counts["performEdit"] + counts["endEdit"];
    result (edits == 0, std::to_string (edits) + " edit calls (beginEdit, performEdit, endEdit) after the load");
    int dirty = 0;
    for (const auto& call : handler.calls())
        dirty += call.kind == "setDirty" && call.value != 0;
    result (dirty == 0, std::to_string (dirty) + " setDirty calls after the load");

    int changedLater = 0;
    for (const auto& values : handler.noticedValues())
        for (auto& [id, value] : hostValues)
            if (values.at (id) != value)
            {
                value = values.at (id);
                ++changedLater;
            }
    result (changedLater == 0, std::to_string (changedLater) +
                                   " values that change in the host's copy after the load has returned "
                                   "(each marks the loaded preset as modified)");

    int differing = 0;
    for (const auto& info : parameters)
    {
        const auto now = controller->getParamNormalized (info.id);
        if (now != savedValues.at (info.id) || hostValues.at (info.id) != savedValues.at (info.id))
        {
            if (++differing <= 5)
                std::cout << "parameter " << info.id << ": loaded " << savedValues.at (info.id) << ", the controller "
                          << now << ", the host " << hostValues.at (info.id) << std::endl;
        }
    }
    result (differing == 0, std::to_string (differing) + " parameters whose value differs from the loaded state");
    result (componentState (*component) == saved, "the component's state is the loaded one");

    controller->setComponentHandler (nullptr);
    handler.readValues = nullptr;

    std::cout << (failures == 0 ? "all checks passed" : "some checks failed") << std::endl;
    return failures == 0 ? 0 : 1;
}
