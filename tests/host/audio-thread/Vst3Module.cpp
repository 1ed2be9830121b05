/*
 * Loads a VST3 bundle's Linux shared object and hands out its plugin factory. The constructor
 * derives the .so path, opens it, resolves ModuleEntry and GetPluginFactory, runs the entry with
 * the library handle and then takes the factory. The first failing step writes a message to
 * failure and returns, leaving the factory null. The destructor releases the factory before
 * calling ModuleExit, and the library is never unloaded.
 */
#include "Vst3Module.h"

#include <cstring>
#include <dlfcn.h>

using namespace Steinberg;

namespace dorla::host
{
namespace
{
std::string sharedObjectIn (const std::string& bundlePath)
{
    // For "/x/Foo.vst3" the name is "Foo.vst3", the stem "Foo", and the result
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
    const auto name = bundlePath.substr (bundlePath.find_last_of ('/') + 1);
    const auto stem = name.substr (0, name.rfind (".vst3"));
    return bundlePath + "/Contents/x86_64-linux/" + stem + ".so";
}
} // namespace

Vst3Module::Vst3Module (const std::string& bundlePath)
{
    const auto path = sharedObjectIn (bundlePath);
    // RTLD_NOW resolves every symbol here, so an unresolved one fails the open rather than a later
    // call.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        failure = "dlopen " + path + ": " + dlerror();
        return;
    }

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*)();
    const auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr)
    {
        failure = path + " lacks ModuleEntry or GetPluginFactory";
        return;
    }
    if (!entry (handle))
    {
        failure = "ModuleEntry failed";
        return;
    }
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        failure = "GetPluginFactory returned null";
}

Vst3Module::~Vst3Module()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (handle != nullptr)
        if (const auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exit();
}

bool Vst3Module::findAudioModuleClass (TUID classId) const
{
    if (pluginFactory == nullptr)
        return false;
    for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info;
        if (pluginFactory->getClassInfo (i, &info) == kResultOk &&
            std::strcmp (info.category, "Audio Module Class") == 0)
        {
            std::memcpy (classId, info.cid, sizeof (TUID));
            return true;
        }
    }
    return false;
}

} // namespace dorla::host
