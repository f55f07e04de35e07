#pragma once
// Unwind tables (.eh_frame) for live-generated code: a native called from a
// produced function may throw (a game thread ends by an exception), and the
// exception has to pass the produced frames on its way out.
#include <cstdint>
#include <utility>
#include <vector>

namespace N64Mavlen::live {

// Stack slots below the six saved registers of a produced function, where
// out-of-line paths keep register copies across their calls (five general,
// fifteen floating), then hi and lo when they have no register of their own;
// the size keeps calls 16-byte aligned.
constexpr std::int32_t kSpillArea = 184;

struct CodeRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// `functions`: produced functions, each starting with the six register
// pushes of its entry and the spill area below them. `frame_regions`: code entered from a function body with
// the function's frame in place (the out-of-range stubs). Returns the image
// that platform::register_unwind_frames takes.
std::vector<std::uint8_t> build_unwind_frames(const std::vector<CodeRange>& functions,
                                              const std::vector<CodeRange>& frame_regions);

} // namespace N64Mavlen::live
