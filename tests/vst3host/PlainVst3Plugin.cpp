/*
 * Loads the plug-in of a VST3 bundle folder the way a host does. setUp opens the bundle's library
 * and calls its entry function, then takes the factory. From the factory it makes the first audio
 * module and the controller that module names, initialises both and connects them. Each step
 * stores what it made in a member before the next step can fail, so the destructor, run through
 * load's reset on any failure, undoes only what was made, in reverse order.
 */
#include "PlainVst3Plugin.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

using namespace Steinberg;

std::unique_ptr<PlainVst3Plugin> PlainVst3Plugin::load (const std::string& bundlePath, std::string& failure)
{
    // The constructor is private, so std::make_unique cannot reach it and new is used.
    std::unique_ptr<PlainVst3Plugin> plugin (new PlainVst3Plugin());
    failure = plugin->setUp (bundlePath);
    if (! failure.empty())
        plugin.reset(); // releases what was made
    return plugin;
}

std::string PlainVst3Plugin::setUp (const std::string& bundlePath)
{
    // realpath allocates the result with malloc, hence the free below; it also drops a trailing
    // slash, so "/b/Vantorel.vst3/" still gives the folder name "Vantorel.vst3".
    char* resolved = realpath (bundlePath.c_str(), nullptr);
    if (resolved == nullptr)
        return "no bundle at " + bundlePath;
    const std::string bundle = resolved;
    std::free (resolved);
    const auto folderName = bundle.substr (bundle.find_last_of ('/') + 1);
    // For "/b/Vantorel.vst3" this gives "/b/Vantorel.vst3/Contents/x86_64-linux/Vantorel.so"; a
    // name without ".vst3" is kept whole, since rfind then returns npos.
    const auto library = bundle + "/Contents/x86_64-linux/" + folderName.substr (0, folderName.rfind (".vst3")) + ".so";

    // As hosts do: the plug-in's names stay out of the global namespace. The
    // library stays loaded to the end of the program.
    void* module = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return "cannot load " + library + ": " + dlerror();
    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto moduleEntry = reinterpret_cast<EntryFunction> (dlsym (module, "ModuleEntry"));
    auto exitFunction = reinterpret_cast<ExitFunction> (dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (module, "GetPluginFactory"));
    if (moduleEntry == nullptr || exitFunction == nullptr || getFactory == nullptr)
        return library + " lacks the entry points of a VST3 module";
    if (! moduleEntry (module))
        return "the module's entry function failed";
    // Stored only once the entry function has succeeded, so the destructor calls ModuleExit only
    // for a module that was entered.
    moduleExit = exitFunction;

    factory = getFactory();
    if (factory == nullptr)
        return "the module has no factory";
    // A createInstance that fails leaves componentPart null, so the search goes on to the next
    // audio effect class.
    for (int32 i = 0; i < factory->countClasses() && componentPart == nullptr; ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&componentPart));
    }
    if (componentPart == nullptr)
        return "the factory makes no audio module";
    // These flags tell the destructor whether terminate is due before release.
    componentInitialised = componentPart->initialize (nullptr) == kResultOk;
    if (! componentInitialised)
        return "the audio module does not initialise";

    TUID controllerClass{};
    if (componentPart->getControllerClassId (controllerClass) != kResultOk ||
        factory->createInstance (controllerClass, Vst::IEditController::iid,
                                 reinterpret_cast<void**> (&controllerPart)) != kResultOk ||
        controllerPart == nullptr)
        return "the audio module's controller cannot be made";
    controllerInitialised = controllerPart->initialize (nullptr) == kResultOk;
    if (! controllerInitialised)
        return "the controller does not initialise";

    componentPoint = queryInterfaceOf<Vst::IConnectionPoint> (componentPart);
    controllerPoint = queryInterfaceOf<Vst::IConnectionPoint> (controllerPart);
    if (componentPoint == nullptr || controllerPoint == nullptr)
        return "the audio module and its controller cannot be connected";
    // Each point is connected to the other, and the destructor disconnects both ways again.
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);
    return {};
}

PlainVst3Plugin::~PlainVst3Plugin()
{
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    // queryInterface handed out a reference for each point, and these releases return it.
    for (auto* point : {componentPoint, controllerPoint})
        if (point != nullptr)
            point->release();

    if (controllerPart != nullptr)
    {
        if (controllerInitialised)
            controllerPart->terminate();
        controllerPart->release();
    }
    if (componentPart != nullptr)
    {
        if (componentInitialised)
            componentPart->terminate();
        componentPart->release();
    }
    if (factory != nullptr)
        factory->release();
    // Called last, after every object made from the module has been released.
    if (moduleExit != nullptr)
        moduleExit();
}
