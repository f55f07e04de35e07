#pragma once
// ROM patches in the BPS format, version 1, applied to the ROM image in memory.
#include <cstdint>
#include <span>
#include <vector>

namespace mavlen::mods {

enum class BpsPatchResult : std::uint8_t {
    Success = 0,
    InvalidPatch = 1,
    SourceSizeMismatch = 2,
};

// Patches are untrusted: the output may not grow past the header's target size,
// and no target may be larger than a cartridge holds (64 MiB).
constexpr std::uint64_t max_bps_target_size = 64u << 20;

// Writes `output` only on Success. The footer's checksums are not verified.
BpsPatchResult apply_bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                               std::vector<std::uint8_t>& output);

} // namespace mavlen::mods
