#pragma once

#include <string_view>

namespace dorla
{

/** The XML text inside a state blob laid out as the framework's
    copyXmlToBinary lays it out: the magic 0x21324356, a 32-bit length L
    (both little-endian), the text and a zero byte. The text is
    min(sizeInBytes - 8, L) bytes from offset 8, ending early at a zero byte,
    exactly what the framework's getXmlFromBinary would parse; so a trailer
    that a wrapper appends behind the blob stays outside it. Empty when the
    blob is 8 bytes or fewer, has another magic, or L is 0 or has its top bit
    set. The view points into data. */
std::string_view findStateBlobText (const void* data, int sizeInBytes) noexcept;

} // namespace dorla
