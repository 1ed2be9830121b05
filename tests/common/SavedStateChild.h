#pragma once

#include <juce_core/juce_core.h>

namespace dorla::test
{

/** The child of a saved state that the parameter state reads for a
    parameter: the last direct child, of any tag, whose id names it. Null
    when none does. */
inline const juce::XmlElement* childReadFor (const juce::XmlElement& root, const juce::String& id)
{
    const juce::XmlElement* found = nullptr;
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute ("id") == id)
            found = child;
    return found;
}

} // namespace dorla::test
