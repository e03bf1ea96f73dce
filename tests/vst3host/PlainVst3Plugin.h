#pragma once

// The plug-in of a VST3 bundle as the test programs that play a host load it:
// through the SDK's plain interfaces, with no framework between, as hosts
// written against the SDK do. The bundle's library is opened with its names
// kept to itself, and its first audio module and that module's controller are
// made, initialised without a host context and connected to each other.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <memory>
#include <string>

// The interface an object answers for Interface, or null.
template <typename Interface> Interface* queryInterfaceOf (Steinberg::FUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &found) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}

class PlainVst3Plugin
{
public:
    // The plug-in of the bundle folder at bundlePath, or null with the reason
    // in failure.
    static std::unique_ptr<PlainVst3Plugin> load (const std::string& bundlePath, std::string& failure);

    // Disconnects, terminates and releases both parts, then leaves the module.
    ~PlainVst3Plugin();

    PlainVst3Plugin (const PlainVst3Plugin&) = delete;
    PlainVst3Plugin& operator= (const PlainVst3Plugin&) = delete;

    Steinberg::Vst::IComponent& component() const { return *componentPart; }
    Steinberg::Vst::IEditController& controller() const { return *controllerPart; }

private:
    PlainVst3Plugin() = default;
    std::string setUp (const std::string& bundlePath);

    using ExitFunction = bool (*)();
    ExitFunction moduleExit = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* componentPart = nullptr;
    Steinberg::Vst::IEditController* controllerPart = nullptr;
    bool componentInitialised = false, controllerInitialised = false;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
};
