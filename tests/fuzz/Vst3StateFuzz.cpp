// Fuzz target: the whole VST3 state path, as a host drives it. The bytes go to
// IComponent::setState of the plug-in's VST3 component (the framework's
// wrapper, compiled in here as in the bundle), which splits off its trailer
// and hands the rest to the processor. Whatever the bytes, the component must
// survive, and its own state must then come back unchanged through a save
// and a restore.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <juce_events/juce_events.h>

#include "tools/common/Vst3MemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
Steinberg::Vst::IComponent* createComponent()
{
    auto* factory = GetPluginFactory();

    for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info{};
        if (factory->getClassInfo (i, &info) != Steinberg::kResultOk ||
            std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;

        void* object = nullptr;
        if (factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, &object) == Steinberg::kResultOk)
        {
            auto* component = static_cast<Steinberg::Vst::IComponent*> (object);
            component->initialize (nullptr);
            return component;
        }
    }

    std::abort();
}

std::vector<char> savedState (Steinberg::Vst::IComponent& component)
{
    Vst3MemoryStream stream;
    if (component.getState (&stream) != Steinberg::kResultOk)
        std::abort();
    return stream.getBytes();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the whole run: tearing the framework down at exit races its own
    // shutdown objects, and nothing is gained by it.
    struct Instance
    {
        juce::ScopedJuceInitialiser_GUI framework;
        Steinberg::Vst::IComponent* component = createComponent();
    };
    static auto* instance = new Instance();
    auto& component = *instance->component;

    const auto* bytes = reinterpret_cast<const char*> (data);
    Vst3MemoryStream damaged ({bytes, bytes + size});
    component.setState (&damaged);

    const auto saved = savedState (component);
    Vst3MemoryStream own (saved);
    if (component.setState (&own) != Steinberg::kResultTrue || savedState (component) != saved)
        std::abort();

    return 0;
}
