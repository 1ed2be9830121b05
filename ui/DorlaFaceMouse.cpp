#include "ui/DorlaFace.h"

#include "processor/DorlaProcessor.h"
#include "ui/FaceClamp.h"

namespace dorla
{

namespace
{
// The cap's 190.4 units of travel (DorlaFace::faderTravel) span the 20 dB
// range, so the cap follows the pointer: the float nearest to 20 / 190.4.
constexpr float faderDbPerUnit = 0.10504202f;
constexpr float faderMaximumDb = 20.0f;
// Units of vertical travel over a knob's whole range.
constexpr float knobTravel = 260.0f;
constexpr float fineFactor = 0.2f;
constexpr float wheelStep = 0.08f;
constexpr float fineWheelStep = 0.02f;

bool isDragControl (HitKind kind) noexcept
{
    return kind == HitKind::reductionSlider || kind == HitKind::frequencyKnob || kind == HitKind::dryWetKnob;
}

/** A drag works on the fader in dB, so the cap follows the pointer, and on a
    knob in the parameter's normalised value. */
float dragValueOf (HitKind kind, const juce::RangedAudioParameter& parameter)
{
    return kind == HitKind::reductionSlider ? parameter.convertFrom0to1 (parameter.getValue()) : parameter.getValue();
}

/** A single change the host records as one complete gesture. */
void setInOneGesture (juce::RangedAudioParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}
} // namespace

juce::RangedAudioParameter* DorlaFace::parameterFor (const char* id) const
{
    return processor.parameters.getParameter (id);
}

void DorlaFace::mouseMove (const juce::MouseEvent& event)
{
    switch (findControlAt (event.position.x, event.position.y).kind)
    {
        case HitKind::none:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            break;
        case HitKind::button:
        case HitKind::bypassButton:
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            break;
        case HitKind::reductionSlider:
        case HitKind::frequencyKnob:
        case HitKind::dryWetKnob:
            setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
            break;
    }
}

void DorlaFace::mouseDown (const juce::MouseEvent& event)
{
    // A release that never arrived left a gesture open: the host must see it end.
    if (dragParameter != nullptr)
    {
        dragParameter->endChangeGesture();
        dragParameter = nullptr;
    }

    dragHit = findControlAt (event.position.x, event.position.y);

    if (isDragControl (dragHit.kind))
    {
        auto* parameter = parameterFor (dragHit.parameterId);

        if (event.mods.isAltDown())
        {
            resetToDefault (parameter);
            return;
        }

        dragParameter = parameter;
        parameter->beginChangeGesture();
        lastDragY = event.position.y;
        dragValue = dragValueOf (dragHit.kind, *parameter);

        // Holding the Frequency knob lets the "auto" listen mode sound the band.
        if (dragHit.kind == HitKind::frequencyKnob)
            processor.autoListen.exchange (true);
    }
    else if (dragHit.kind == HitKind::button || dragHit.kind == HitKind::bypassButton)
    {
        auto* parameter = parameterFor (dragHit.parameterId);
        float value;

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            value = parameter->getValue() > 0.5f ? 0.0f : 1.0f;
        else
            value = parameter->convertTo0to1 ((float)dragHit.index);

        setInOneGesture (*parameter, value);
    }
}

void DorlaFace::mouseDrag (const juce::MouseEvent& event)
{
    if (dragParameter == nullptr)
        return;

    const float y = event.position.y;
    const float dy = y - lastDragY;
    lastDragY = y;

    const float fine = event.mods.isShiftDown() ? fineFactor : 1.0f;

    // The clamp applies to the stored value on every event, so pushing past
    // an end and coming back responds at once.
    if (dragHit.kind == HitKind::reductionSlider)
    {
        dragValue = clampFromZero (dragValue - dy * faderDbPerUnit * fine, faderMaximumDb);

        const auto& range = dragParameter->getNormalisableRange();
        dragParameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (dragValue)));
    }
    else
    {
        dragValue = clampFromZero (dragValue - (dy / knobTravel) * fine, 1.0f);
        dragParameter->setValueNotifyingHost (dragValue);
    }
}

void DorlaFace::mouseUp (const juce::MouseEvent&)
{
    if (dragParameter != nullptr)
        dragParameter->endChangeGesture();

    dragParameter = nullptr;
    processor.autoListen.exchange (false);
}

void DorlaFace::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto hit = findControlAt (event.position.x, event.position.y);

    if (isDragControl (hit.kind))
        resetToDefault (parameterFor (hit.parameterId));
}

void DorlaFace::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Not passed on to the parent: the wheel over the face never scrolls a host view.
    const auto hit = findControlAt (event.position.x, event.position.y);

    if (!isDragControl (hit.kind))
        return;

    auto* parameter = parameterFor (hit.parameterId);
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const float step = event.mods.isShiftDown() ? fineWheelStep : wheelStep;

    setInOneGesture (*parameter, clampFromZero (parameter->getValue() + step * delta, 1.0f));
}

void DorlaFace::resetToDefault (juce::RangedAudioParameter* parameter)
{
    if (parameter == nullptr)
        return;

    if (parameter != dragParameter)
    {
        setInOneGesture (*parameter, parameter->getDefaultValue());
        return;
    }

    // Inside the open drag gesture: a drag that goes on starts from the default.
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    dragValue = dragValueOf (dragHit.kind, *parameter);
}

} // namespace dorla
