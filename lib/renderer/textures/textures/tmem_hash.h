#pragma once
// The 64-bit hash that names a texture by what sits in TMEM, in every version
// of its rules, so packs made with old rules still match. XXH3-64 (seed 0)
// over ranges of TMEM followed by the texture's parameters.
#include "textures/core_records.h"

#include <cstdint>

namespace Lumra {

inline constexpr uint32_t kTMEMSize = 4096;
inline constexpr uint32_t kCurrentTMEMHashVersion = 5;

// `tmem` points at the 4096-byte TMEM image. Only the low 16 bits of width and
// height count. The tile's `siz` and `palette` are the RDP's 2-bit and 4-bit
// fields: higher bits are ignored where they would address past TMEM.
uint64_t hashTMEMTexture(const uint8_t* tmem, const LoadTile& loadTile, uint32_t width, uint32_t height, uint32_t tlut,
                         uint32_t version);

} // namespace Lumra
