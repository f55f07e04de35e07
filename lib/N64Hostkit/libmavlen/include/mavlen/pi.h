#pragma once
// The cartridge as the parallel interface sees it: the ROM image in host
// memory, and DMA between it (or the SRAM save data) and the emulated RAM.
#include "mavlen.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mavlen {

// Physical address windows of a PI transfer.
constexpr std::uint32_t rom_physical_base = 0x10000000u;
constexpr std::uint32_t sram_physical_base = 0x08000000u;

// Moves `bytes` in as the ROM image, in the image's own big-endian order.
void set_rom_contents(std::vector<std::uint8_t>&& bytes);
std::span<std::uint8_t> get_rom();

// Copies `count` ROM bytes from `physical_address` to guest `ram_address`.
// Bytes past the end of the image read as zero; a guest range outside the
// RAM ends the program.
void do_rom_read(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical_address, std::size_t count);
// The 4 bytes of one ROM word.
void do_rom_pio(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical_address);

// Delivers a DMA completion message to the game's reply queue: (queue, message,
// jam, retry when the queue is full). The external message queue of the
// operating-system layer unless another is installed; null sends nothing.
using DmaCompletionPoster = void (*)(std::uint32_t queue, std::uint32_t message, bool jam, bool retry);
void set_dma_completion_poster(DmaCompletionPoster poster);

// Maps guest addresses outside the emulated RAM's direct segment: the TLB
// lookup unless another is installed (null maps nothing). A transfer with any
// byte whose address maps nowhere ends the program before moving a byte.
using RdramAddressTranslator = std::uint64_t (*)(std::uint64_t address);
void set_rdram_address_translator(RdramAddressTranslator translator);

} // namespace mavlen

// One PI DMA; direction 0 reads from the device into RAM, anything else writes
// RAM to the device. Completes at once and then posts the completion message.
void do_dma(std::uint8_t* rdram, std::uint32_t reply_queue, std::uint32_t ram_address, std::uint32_t physical_address,
            std::uint32_t size, std::uint32_t direction);

namespace mavlen {

// Where the cartridge handles live in emulated RAM.
constexpr std::uint32_t cart_handle_address = 0x80800000u;
constexpr std::uint32_t drive_handle_address = 0x8080005Cu;

// Offsets of the OSPiHandle and OSIoMesg fields the natives use.
namespace pi_handle_field {
constexpr std::uint32_t type = 0x04;  // 8 bits
constexpr std::uint32_t domain = 0x09;  // 8 bits
constexpr std::uint32_t base_address = 0x0C;
} // namespace pi_handle_field
namespace io_mesg_field {
constexpr std::uint32_t reply_queue = 0x04;
constexpr std::uint32_t ram_address = 0x08;
constexpr std::uint32_t device_address = 0x0C;
constexpr std::uint32_t size = 0x10;
} // namespace io_mesg_field

// Whether boot has loaded a ROM image.
bool is_rom_loaded();

} // namespace mavlen

// Natives standing for the console library's PI functions.
MAVLEN_FUNC void osCartRomInit_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osDriveRomInit_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osPiStartDma_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osEPiStartDma_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osEPiReadIo_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osGetMemSize_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void pi_noop_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
// The game's library never uses raw DMA; reaching one means a library function
// that wraps it was not identified, so these end the program.
MAVLEN_FUNC void osPiRawStartDma_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
MAVLEN_FUNC void osEPiRawStartDma_mavlen(std::uint8_t* rdram, mavlen_context* ctx);
