/*
 * Sets up one plug-in instance the way a host does and keeps the interface pointers it needs. The
 * constructor goes factory → component → initialize → IAudioProcessor → controller class id → edit
 * controller → initialize → connection points joined both ways → component handler → cached
 * parameter list. It stops at the first failure and leaves a message in failure. startProcessing
 * then takes the component through bus setup, activation and processing. The destructor undoes
 * whatever was obtained, skipping every pointer that is still null, so a half-built instance tears
 * down safely.
 */
#include "HostedComponent.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <cstring>

using namespace Steinberg;

namespace dorla::host
{
namespace
{
// Null when the object is null or lacks the interface; a pointer it returns holds its own
// reference, which releaseAndClear gives back.
template <typename Interface> Interface* query (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// Clearing the pointer keeps a second call from releasing it again.
template <typename Interface> void releaseAndClear (Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

// Copies at most 128 UTF-16 units, up to the first zero; any unit of 128 or above becomes '?', so
// "Über" comes out as "?ber".
std::string toAscii (const Vst::String128 text)
{
    std::string result;
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        result += text[i] < 128 ? static_cast<char> (text[i]) : '?';
    return result;
}
} // namespace

/** The host's side of the controller: edits are ignored, latency notices
    counted. Called from the plug-in's message thread. */
class HostedComponent::ComponentHandler final : public Vst::IComponentHandler
{
public:
    // Edits from the controller are accepted and dropped.
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    // Only the kLatencyChanged bit is counted, once per call even when other flags come with it;
    // all other restarts are accepted and ignored.
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kLatencyChanged) != 0)
            ++latencyNotices;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (std::memcmp (iid, Vst::IComponentHandler_iid, sizeof (TUID)) == 0 ||
            std::memcmp (iid, FUnknown_iid, sizeof (TUID)) == 0)
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The reference count is fixed at 1 because HostedComponent's unique_ptr owns the handler, so
    // nothing the plug-in does can delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Atomic because restartComponent may run on another thread than the test that reads the
    // count.
    std::atomic<int> latencyNotices { 0 };
};

// The handler is made before anything else so that it already exists when it is handed to the
// controller.
HostedComponent::HostedComponent (IPluginFactory& factory, const TUID componentClass)
    : handler (std::make_unique<ComponentHandler>())
{
    void* made = nullptr;
    if (factory.createInstance (componentClass, Vst::IComponent_iid, &made) != kResultOk || made == nullptr)
    {
        failure = "the factory made no component";
        return;
    }
    component = static_cast<Vst::IComponent*> (made);
    if (component->initialize (nullptr) != kResultOk)
    {
        failure = "the component refused initialize";
        return;
    }
    // May be null here; it is checked further down together with the connection points, once the
    // controller exists.
    audioProcessor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

    TUID controllerClass;
    // Reset so that a stale pointer from the component's creation can't pass the null check below.
    made = nullptr;
    if (component->getControllerClassId (controllerClass) != kResultOk ||
        factory.createInstance (controllerClass, Vst::IEditController_iid, &made) != kResultOk || made == nullptr)
    {
        failure = "the factory made no edit controller";
        return;
    }
    controller = static_cast<Vst::IEditController*> (made);
    controller->initialize (nullptr);
    componentConnection = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    controllerConnection = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    if (audioProcessor == nullptr || componentConnection == nullptr || controllerConnection == nullptr)
    {
        failure = "IAudioProcessor or IConnectionPoint missing";
        return;
    }
    // Joined in both directions so that messages can travel from component to controller and back.
    componentConnection->connect (controllerConnection);
    controllerConnection->connect (componentConnection);
    controller->setComponentHandler (handler.get());

    // A parameter whose info the controller refuses is skipped, so positions in parameterInfos
    // need not match the controller's indexes.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk)
            parameterInfos.push_back (
                { info.id, toAscii (info.title), info.stepCount, (info.flags & Vst::ParameterInfo::kIsBypass) != 0 });
    }
}

// Processing is stopped before anything is disconnected. The handler is detached before the
// controller terminates and before the unique_ptr destroys it. The component, which made the
// controller's class id, is terminated last.
HostedComponent::~HostedComponent()
{
    if (processing)
    {
        audioProcessor->setProcessing (false);
        component->setActive (false);
    }
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }
    releaseAndClear (componentConnection);
    releaseAndClear (controllerConnection);
    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }
    releaseAndClear (controller);
    releaseAndClear (audioProcessor);
    if (component != nullptr)
        component->terminate();
    releaseAndClear (component);
}

std::string HostedComponent::startProcessing (int32 symbolicSampleSize, int channels, int maxBlockSize,
                                              double sampleRate)
{
    // One input and one output bus with the same layout: 1 channel gives mono, and any other count
    // gives stereo.
    Vst::SpeakerArrangement arrangement = channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    if (audioProcessor->setBusArrangements (&arrangement, 1, &arrangement, 1) != kResultTrue)
        return "setBusArrangements";
    if (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk ||
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk)
        return "activateBus";
    if (audioProcessor->canProcessSampleSize (symbolicSampleSize) != kResultTrue)
        return "canProcessSampleSize";

    // The maximum block size given here is the limit that every later process call's numSamples
    // must stay within.
    Vst::ProcessSetup setup { Vst::kRealtime, symbolicSampleSize, maxBlockSize, sampleRate };
    if (audioProcessor->setupProcessing (setup) != kResultOk)
        return "setupProcessing";
    if (component->setActive (true) != kResultOk)
        return "setActive";
    // Set before setProcessing, so once setActive has succeeded the destructor deactivates even if
    // setProcessing fails.
    processing = true;
    if (audioProcessor->setProcessing (true) != kResultOk)
        return "setProcessing";
    return {};
}

// The returned pointer points into parameterInfos, which is only filled in the constructor, so it
// stays valid while the instance lives.
const ParameterInfo* HostedComponent::parameter (const std::string& title) const
{
    for (const auto& info : parameterInfos)
        if (info.title == title)
            return &info;
    return nullptr;
}

int HostedComponent::latencyNotices() const noexcept { return handler->latencyNotices.load(); }

} // namespace dorla::host
