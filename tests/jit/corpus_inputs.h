/*
 * Draws the arguments and memory fills for the differential tests from one seeded generator. Each
 * draw advances the Rng passed by reference, so adding, removing or reordering draws changes every
 * later input of that run. Floating-point values travel as raw bits in integers, which keeps NaN
 * patterns and signed zeros exact on their way to the code under test.
 */
#pragma once
// Random inputs for translated code: words biased towards the values that
// find faults (limits, small numbers, shift counts), floats and doubles that
// stay finite or take any value (NaNs, infinities, denormals).
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace jit_test {

using Words = std::vector<std::uint32_t>;

// Random words; a bit generator for the standard distributions too.
struct Rng {
    using result_type = std::uint32_t;
    // The same seed gives the same words again, so a failing case can be repeated.
    explicit Rng(std::uint32_t seed) : engine(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    result_type operator()() { return result_type(engine()); }
    std::mt19937 engine;
};

inline std::uint32_t word(Rng& rng) {
    static const std::uint32_t special[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x8000, 0xFFFF,
                                            0x10000, 31, 32, 33, 63, 64};
    switch (rng() % 4) {
    case 0: return special[rng() % std::size(special)];
    case 1: return rng() % 256;
    // Small negative numbers: 5 becomes 0xFFFFFFFB, and 0 stays 0.
    case 2: return std::uint32_t(-std::int32_t(rng() % 256));
    default: return rng();
    }
}

inline std::uint32_t finite_float(Rng& rng) {
    // 2147483520 is the largest float below 2^31 and -2147483648 is exactly -2^31, so both still
    // fit a signed 32-bit integer.
    static const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -2.5f, 3.5f, 1e-40f, -1e-42f, 16777217.0f,
                                    2147483520.0f, -2147483648.0f};
    if (rng() % 4 == 0) return std::bit_cast<std::uint32_t>(special[rng() % std::size(special)]);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    return std::bit_cast<std::uint32_t>(value(rng));
}

// Anything: NaNs, infinities, denormals, values no integer holds.
inline std::uint32_t any_float(Rng& rng) {
    static const std::uint32_t special[] = {0x7FC00000, 0x7F800001, 0xFFC00000, 0x7F800000, 0xFF800000,
                                            0x4F000000, 0xCF000001, 0x5F000000, 0x00000001, 0x80000000};
    if (rng() % 3 == 0) return special[rng() % std::size(special)];
    // After the special third, the rest splits evenly between ordinary values and raw bits, which
    // may form any pattern.
    return rng() % 2 ? finite_float(rng) : rng();
}

inline std::uint64_t finite_double(Rng& rng) {
    // 2147483647.5 fits a 32-bit integer when truncated but not when rounded to nearest, so the
    // two conversions part here.
    static const double special[] = {0.0, -0.0, 1.0, -1.5, 0.5, 2.5, 1e-310, 2147483647.5, -2147483648.75, 1e300};
    if (rng() % 4 == 0) return std::bit_cast<std::uint64_t>(special[rng() % std::size(special)]);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    return std::bit_cast<std::uint64_t>(value(rng));
}

inline std::uint64_t any_double(Rng& rng) {
    static const std::uint64_t special[] = {0x7FF8000000000000ull, 0x7FF0000000000001ull, 0xFFF0000000000000ull,
                                            0x7FF0000000000000ull, 0x41E0000000000000ull, 0xC3E0000000000001ull};
    if (rng() % 3 == 0) return special[rng() % std::size(special)];
    return rng() % 2 ? finite_double(rng) : (std::uint64_t(rng()) << 32 | rng());
}

// The low word goes first: 1.0 is pushed as 0, then 0x3FF00000. The compare_double case rebuilds a
// double from w[1] and w[0] and relies on this order.
inline void push_double(Words& w, std::uint64_t bits) {
    w.push_back(std::uint32_t(bits));
    w.push_back(std::uint32_t(bits >> 32));
}

inline Words words(Rng& rng, int n) {
    Words w;
    for (int i = 0; i < n; ++i) w.push_back(word(rng));
    return w;
}

} // namespace jit_test
