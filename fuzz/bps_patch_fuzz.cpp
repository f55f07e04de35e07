// fuzz-libs: mavlen
// Input: a 16-bit little-endian source length, the source bytes, then the
// patch. A successful patch never produces more than its declared target.
#include "mavlen/mods/bps_patch.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t source_size = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const std::span<const std::uint8_t> source(data + 2, source_size);
    const std::span<const std::uint8_t> patch(data + 2 + source_size, size - 2 - source_size);
    std::vector<std::uint8_t> output{0x5A};
    const auto result = mavlen::mods::apply_bps_patch(source, patch, output);
    if (result != mavlen::mods::BpsPatchResult::Success && (output.size() != 1 || output[0] != 0x5A)) std::abort();
    if (result == mavlen::mods::BpsPatchResult::Success && output.size() > mavlen::mods::max_bps_target_size)
        std::abort();
    return 0;
}
