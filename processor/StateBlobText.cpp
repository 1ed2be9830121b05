/*
 * Checks the 8-byte header (magic, then length L) and returns a view of the bytes after it, cut at
 * the data's end, at L or at the first zero byte, whichever comes first.
 */
#include "processor/StateBlobText.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace dorla
{

std::string_view findStateBlobText (const void* data, int sizeInBytes) noexcept
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    // Catches an L of 0 and, through the cast to int, an L with its top bit set.
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto size = static_cast<size_t> (std::min (sizeInBytes - 8, length));
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, size));
    return { text, zero != nullptr ? static_cast<size_t> (zero - text) : size };
}

} // namespace dorla
