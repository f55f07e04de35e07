// The EEPROM natives: transfers between guest memory and the save data,
// complete at once. A transfer that does not lie wholly inside the EEPROM, or
// a save type without one, changes nothing and returns -1.
#include "mavlen/eeprom.h"

#include "mavlen_core/helpers.h"
#include "mavlen_core/rdram.h"
#include "mavlen/save.h"

#include <vector>

using mavlen::get_arg;

namespace {

// Gives the kind that osEepromProbe reports and from which eeprom_size derives its limit. save_any
// counts as the larger EEPROM.
std::int32_t eeprom_kind() {
    switch (mavlen::get_save_type()) {
    case mavlen::SaveType::save_eeprom_4k: return mavlen::eeprom_4k;
    case mavlen::SaveType::save_eeprom_16k:
    case mavlen::SaveType::save_any: return mavlen::eeprom_16k;
    default: return mavlen::eeprom_none;
    }
}

std::size_t eeprom_size() { return eeprom_kind() == mavlen::eeprom_4k ? 512 : eeprom_kind() == mavlen::eeprom_16k ? 2048 : 0; }

// The end is computed in 64 bits, so a large count can't wrap round and pass. With 8-byte blocks,
// block 63 and count 8 end at 512 and just fit the 4k kind; block 64 ends at 520 and fails. The
// range must also fit the save data itself.
bool inside(std::uint32_t block, std::uint32_t count) {
    const std::uint64_t end = std::uint64_t(block) * mavlen::eeprom_block_size + count;
    return end <= eeprom_size() && end <= mavlen::get_save_size(mavlen::get_save_type());
}

std::int32_t transfer(std::uint8_t* rdram, std::uint32_t block, std::uint32_t buffer, std::uint32_t count, bool write) {
    // Checked before the buffer is allocated, as the guest's count may be close to 2 GiB.
    if (!inside(block, count)) return -1;
    // The save functions need plain contiguous host bytes, while guest memory is reached byte by
    // byte, so both directions pass through this buffer.
    std::vector<std::uint8_t> bytes(count);
    const std::size_t offset = std::size_t(block) * mavlen::eeprom_block_size;
    if (write) {
        for (std::uint32_t i = 0; i < count; ++i) bytes[i] = mavlen::read_u8(rdram, buffer + i);
        mavlen::save_write_bytes(bytes.data(), offset, count);
    } else {
        mavlen::save_read_bytes(bytes.data(), offset, count);
        for (std::uint32_t i = 0; i < count; ++i) mavlen::write_u8(rdram, buffer + i, bytes[i]);
    }
    return 0;
}

// Byte counts are whole blocks; a count that is not is cut to the blocks it fills.
std::uint32_t whole_blocks(std::int32_t count) {
    // Zero and negative counts become 0. With 8-byte blocks, a count of 20 becomes 16.
    return count <= 0 ? 0 : std::uint32_t(count) / mavlen::eeprom_block_size * mavlen::eeprom_block_size;
}

} // namespace

MAVLEN_FUNC void osEepromProbe_mavlen(std::uint8_t*, mavlen_context* ctx) { mavlen::set_return(ctx, eeprom_kind()); }

MAVLEN_FUNC void osEepromRead_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Only the low byte of the block number is used, so 0x101 addresses block 1. The single-block
    // natives take no count.
    mavlen::set_return(ctx, transfer(rdram, get_arg<1>(rdram, ctx) & 0xFFu, get_arg<2>(rdram, ctx),
                                     mavlen::eeprom_block_size, false));
}

MAVLEN_FUNC void osEepromWrite_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return(ctx, transfer(rdram, get_arg<1>(rdram, ctx) & 0xFFu, get_arg<2>(rdram, ctx),
                                     mavlen::eeprom_block_size, true));
}

MAVLEN_FUNC void osEepromLongRead_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // The count is read as signed so that a negative one becomes 0 and not a huge length.
    const std::uint32_t count = whole_blocks(static_cast<std::int32_t>(get_arg<3>(rdram, ctx)));
    mavlen::set_return(ctx, transfer(rdram, get_arg<1>(rdram, ctx) & 0xFFu, get_arg<2>(rdram, ctx), count, false));
}

MAVLEN_FUNC void osEepromLongWrite_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t count = whole_blocks(static_cast<std::int32_t>(get_arg<3>(rdram, ctx)));
    mavlen::set_return(ctx, transfer(rdram, get_arg<1>(rdram, ctx) & 0xFFu, get_arg<2>(rdram, ctx), count, true));
}
