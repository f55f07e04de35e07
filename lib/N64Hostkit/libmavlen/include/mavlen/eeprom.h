#pragma once
// Natives standing for the console library's EEPROM functions, on the save
// data (mavlen/save.h): block n is save bytes 8n to 8n + 7.
#include "mavlen.h"

#include <cstdint>

namespace mavlen {
// The EEPROM kinds osEepromProbe reports.
constexpr std::int32_t eeprom_none = 0;
constexpr std::int32_t eeprom_4k = 1;
constexpr std::int32_t eeprom_16k = 2;
constexpr std::uint32_t eeprom_block_size = 8;
} // namespace mavlen

// (queue) -> the EEPROM kind of the save type.
MAVLEN_FUNC void osEepromProbe_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
// (queue, block, buffer) -> 0; one block.
MAVLEN_FUNC void osEepromRead_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osEepromWrite_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
// (queue, block, buffer, byte count) -> 0; whole blocks from the first one.
MAVLEN_FUNC void osEepromLongRead_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osEepromLongWrite_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
