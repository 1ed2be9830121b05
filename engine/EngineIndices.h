#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace dorla
{

/** The Response choice as an index into the three profiles, clamped where used. */
inline std::size_t profileIndex (std::int32_t response) noexcept
{
    return static_cast<std::size_t> (std::clamp (response, std::int32_t { 0 }, std::int32_t { 2 }));
}

/** The Speed choice as an index into the five speed factors, clamped where used. */
inline std::size_t speedIndex (std::int32_t speed) noexcept
{
    return static_cast<std::size_t> (std::clamp (speed, std::int32_t { 0 }, std::int32_t { 4 }));
}

} // namespace dorla
