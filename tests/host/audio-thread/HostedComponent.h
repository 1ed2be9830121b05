#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace dorla::host
{

/** What the edit controller says of one parameter. */
struct ParameterInfo
{
    Steinberg::Vst::ParamID id;
    std::string title;
    Steinberg::int32 stepCount;
    bool isBypass;
};

/** One plug-in instance as a host sets it up: the audio component (IComponent
    with IAudioProcessor) and its edit controller, created through the
    factory, initialised and connected to each other. The host's component
    handler counts latency notices. Torn down in the reverse order. */
class HostedComponent
{
public:
    HostedComponent (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentClass);
    ~HostedComponent();

    HostedComponent (const HostedComponent&) = delete;
    HostedComponent& operator= (const HostedComponent&) = delete;

    /** Empty when the instance was made and connected; else what failed. */
    const std::string& error() const noexcept { return failure; }

    /** Bus arrangements (mono or stereo in and out), buses activated,
        setupProcessing, setActive and setProcessing; the first step that the
        plug-in refuses is reported, or an empty string. */
    std::string startProcessing (Steinberg::int32 symbolicSampleSize, int channels, int maxBlockSize,
                                 double sampleRate);

    Steinberg::Vst::IAudioProcessor& processor() const noexcept { return *audioProcessor; }
    const std::vector<ParameterInfo>& parameters() const noexcept { return parameterInfos; }

    /** The first parameter whose title is the given one, or nullptr. */
    const ParameterInfo* parameter (const std::string& title) const;

    /** Latency changes the plug-in has announced through restartComponent. */
    int latencyNotices() const noexcept;

private:
    class ComponentHandler;

    std::unique_ptr<ComponentHandler> handler;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    std::vector<ParameterInfo> parameterInfos;
    bool processing = false;
    std::string failure;
};

} // namespace dorla::host
