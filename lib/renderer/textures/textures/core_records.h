#pragma once
// Records of the renderer core that texture code reads: the RDP's tile
// description and the kinds of loads, with the texture image and vectors of the
// renderer's foundations. Only the fields texture hashing, dumps and their JSON
// forms need. The workload keeps its loads packed (`LoadOperation`); the
// texture side reads them as `TextureLoadOperation`.
#include "lumra/common/math.h"
#include "lumra/common/shared_records.h"

#include <cstdint>

namespace Lumra {

struct LoadTile {
    uint8_t fmt = 0;     // RDP format: 0 RGBA, 2 colour-indexed, ...
    uint8_t siz = 0;     // pixel size: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t line = 0;   // TMEM row length in 64-bit words
    uint16_t tmem = 0;   // TMEM address in 64-bit words
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;    // 10.2 fixed point
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

enum class LoadType : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

struct TextureLoadOperation {
    LoadType type = LoadType::Tile;
    LoadTile tile;
    TextureImage texture;
};

enum class TLUTType : uint32_t { None = 0, RGBA16 = 1, IA16 = 2 };

} // namespace Lumra
