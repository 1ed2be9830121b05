#pragma once

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>

namespace dorla::host
{

/** The parameter changes of one block, as a host hands them to (or takes
    them from) IAudioProcessor::process: a queue of points per parameter.
    Fixed capacity, so that filling, reading and clearing never allocate;
    beyond it, adding fails as the interface allows. Lives on the stack or as
    a member: reference counting is a no-op. */
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr int maxParameters = 16;
    static constexpr int maxPoints = 8;

    /** Empties every queue. */
    void clear() noexcept;

    /** Adds one point for the parameter; false when full. */
    bool add (Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value) noexcept;

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        void reset (Steinberg::Vst::ParamID newId) noexcept;

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                                Steinberg::int32& index) override;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        struct Point
        {
            Steinberg::int32 offset;
            Steinberg::Vst::ParamValue value;
        };
        Steinberg::Vst::ParamID id = 0;
        Steinberg::int32 count = 0;
        std::array<Point, maxPoints> points {};
    };

    std::array<Queue, maxParameters> queues;
    Steinberg::int32 used = 0;
};

} // namespace dorla::host
