#pragma once

namespace dorla
{

/** The faceplate's clamp: below 0 gives 0, otherwise the smaller of v and
    the maximum. A NaN lands on the maximum, so a clamped value is always
    within 0..maximum. */
inline float clampFromZero (float v, float maximum) noexcept { return v < 0.0f ? 0.0f : (v < maximum ? v : maximum); }

} // namespace dorla
