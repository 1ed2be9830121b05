#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

namespace dorla::host
{

/** A VST3 module loaded as a Linux host loads it: dlopen of the bundle's
    shared object, ModuleEntry, GetPluginFactory. The module stays mapped for
    the life of the process (ModuleExit runs on destruction), as many hosts
    keep it. */
class Vst3Module
{
public:
    explicit Vst3Module (const std::string& bundlePath);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    /** Null when loading failed; error() then says why. */
    Steinberg::IPluginFactory* factory() const noexcept { return pluginFactory; }
    const std::string& error() const noexcept { return failure; }

    /** The class id of the module's first audio effect class
        ("Audio Module Class"); false when there is none. */
    bool findAudioModuleClass (Steinberg::TUID classId) const;

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    std::string failure;
};

} // namespace dorla::host
