/*
 * Holds one block's parameter changes in fixed storage: an array of queues whose first used
 * entries are live, each with room for maxPoints points. add routes through addParameterData, so
 * all points for one id land in one queue in the order they are added. clear only resets the count
 * of live queues; a queue's old points are dropped when addParameterData hands out its slot again.
 * Nothing here touches the heap, and reference counting does nothing.
 */
#include "ParameterChanges.h"

#include <cstring>

using namespace Steinberg;

namespace dorla::host
{
namespace
{
// The interface ids as the headers define them, compared by value: this host
// links no part of the SDK's sources.
template <typename Interface> tresult answerQuery (Interface* self, const TUID requested, const TUID own, void** object)
{
    // The interface is handed out without an addRef, since addRef and release are no-ops.
    if (std::memcmp (requested, own, sizeof (TUID)) == 0 || std::memcmp (requested, FUnknown_iid, sizeof (TUID)) == 0)
    {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
} // namespace

// Old queue contents stay in memory until their slot is reused.
void ParameterChanges::clear() noexcept { used = 0; }

// Fails when 16 distinct ids already have queues, or when this id's queue already holds 8 points;
// for example, a ninth add for one id returns false.
bool ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value) noexcept
{
    int32 queueIndex = 0;
    auto* queue = addParameterData (id, queueIndex);
    int32 pointIndex = 0;
    return queue != nullptr && queue->addPoint (sampleOffset, value, pointIndex) == kResultOk;
}

int32 PLUGIN_API ParameterChanges::getParameterCount() { return used; }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    // Any index outside 0 to used − 1, including negative ones, gives nullptr.
    return index >= 0 && index < used ? &queues[static_cast<size_t> (index)] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // An id that already has a queue gets that queue and its index back, so one id never takes two
    // slots.
    for (int32 i = 0; i < used; ++i)
        if (queues[static_cast<size_t> (i)].getParameterId() == id)
        {
            index = i;
            return &queues[static_cast<size_t> (i)];
        }
    // When full, nullptr is returned and index is left untouched.
    if (used == maxParameters)
        return nullptr;
    index = used++;
    auto& queue = queues[static_cast<size_t> (index)];
    // Empties the slot's points from an earlier block before the new id uses it.
    queue.reset (id);
    return &queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** object)
{
    return answerQuery<Vst::IParameterChanges> (this, iid, Vst::IParameterChanges_iid, object);
}

void ParameterChanges::Queue::reset (Vst::ParamID newId) noexcept
{
    id = newId;
    count = 0;
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // Out of range, sampleOffset and value are left unchanged.
    if (index < 0 || index >= count)
        return kInvalidArgument;
    sampleOffset = points[static_cast<size_t> (index)].offset;
    value = points[static_cast<size_t> (index)].value;
    return kResultOk;
}

// Points are kept in call order, not sorted by offset; when full, index is left untouched.
tresult PLUGIN_API ParameterChanges::Queue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    if (count == maxPoints)
        return kResultFalse;
    index = count++;
    points[static_cast<size_t> (index)] = { sampleOffset, value };
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID iid, void** object)
{
    return answerQuery<Vst::IParamValueQueue> (this, iid, Vst::IParamValueQueue_iid, object);
}

} // namespace dorla::host
