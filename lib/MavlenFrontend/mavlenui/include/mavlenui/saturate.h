#pragma once
// Float-to-integer conversions for values that come from mods: truncated
// toward zero and held to the target's range, so NaN, infinities and huge
// values convert without undefined behaviour. NaN gives 0; callers that must
// leave a value alone test for it first.
#include <cmath>
#include <cstdint>
#include <limits>

namespace mavlenui {

template <typename Int>
Int saturate_cast(double value) {
    if (std::isnan(value))
        return 0;
    // Both limits are exact in a double for 32-bit targets.
    constexpr double lo = double(std::numeric_limits<Int>::min());
    constexpr double hi = double(std::numeric_limits<Int>::max());
    if (value <= lo)
        return std::numeric_limits<Int>::min();
    if (value >= hi)
        return std::numeric_limits<Int>::max();
    return Int(value);
}

inline uint32_t saturate_to_u32(double value) { return saturate_cast<uint32_t>(value); }
inline int32_t saturate_to_i32(double value) { return saturate_cast<int32_t>(value); }

} // namespace mavlenui
