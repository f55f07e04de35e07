#pragma once
// The cartridge as the parallel interface sees it: the ROM image in host
// memory, and DMA between it (or the SRAM save data) and the emulated RAM.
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
// Bytes past the end of the image read as zero.
void do_rom_read(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical_address, std::size_t count);
// The 4 bytes of one ROM word.
void do_rom_pio(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical_address);

// Delivers a DMA completion message to the game's reply queue: (queue, message,
// jam, retry when the queue is full). Until one is installed, no message is sent.
using DmaCompletionPoster = void (*)(std::uint32_t queue, std::uint32_t message, bool jam, bool retry);
void set_dma_completion_poster(DmaCompletionPoster poster);

// Maps guest addresses outside 0x80000000-0x8FFFFFFF (the TLB lookup). Until one
// is installed, such addresses are skipped by transfers.
using RdramAddressTranslator = std::uint64_t (*)(std::uint64_t address);
void set_rdram_address_translator(RdramAddressTranslator translator);

} // namespace mavlen

// One PI DMA; direction 0 reads from the device into RAM, anything else writes
// RAM to the device. Completes at once and then posts the completion message.
void do_dma(std::uint8_t* rdram, std::uint32_t reply_queue, std::uint32_t ram_address, std::uint32_t physical_address,
            std::uint32_t size, std::uint32_t direction);
