/*
 * Moves bytes between the emulated RAM and the cartridge's ROM image or SRAM save, then tells the
 * game that the transfer is done. do_dma picks the region from the physical address and the way
 * from the direction, and do_rom_read serves ROM bytes from the image that set_rom_contents
 * installed. Guest ranges are checked in full before a byte is copied. The copy runs inside the
 * call, and the reply message follows it.
 */
#include "mavlen/pi.h"

#include "mavlen_core/error_path.h"
#include "mavlen.h"
#include "mavlen/save.h"
#include "osmantle/message_queues.h"
#include "rdram_layout.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace mavlen {

namespace detail {
// Starts as the TLB lookup; with a null translator, rdram_byte refuses addresses outside the
// direct segment.
AddressTranslator address_translator = _tlb_lookup;
} // namespace detail

namespace {

// Empty until set_rom_contents runs; until then every ROM read yields zeros.
std::vector<std::uint8_t> rom_image;
// Completions reach the game's queues as external messages: the caller holds
// the turn, but the reply queue is updated by whichever game thread drains next.
std::atomic<DmaCompletionPoster> completion_poster{osmantle::post_external_message};

void post_completion(std::uint32_t reply_queue) {
    // One load serves both the test and the call, so a concurrent change of poster cannot slip a
    // null in between. A null poster drops the message.
    if (DmaCompletionPoster poster = completion_poster.load()) poster(reply_queue, 0, false, true);
}

} // namespace

namespace detail {
void require_rdram_range(std::uint8_t* rdram, std::uint32_t address, std::uint64_t size, const char* what) {
    if (rdram_range_reachable(rdram, address, size)) return;
    char text[160];
    std::snprintf(text, sizeof text, "%s of 0x%llX bytes at guest address 0x%08X reaches outside the emulated RAM", what,
                  static_cast<unsigned long long>(size), address);
    MAVLEN_FATAL(text);
}
} // namespace detail

void set_rom_contents(std::vector<std::uint8_t>&& bytes) { rom_image = std::move(bytes); }

// The span points into rom_image, so a later set_rom_contents invalidates it.
std::span<std::uint8_t> get_rom() { return rom_image; }

void do_rom_read(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical_address, std::size_t count) {
    detail::require_rdram_range(rdram, ram_address, count, "ROM read");
    for (std::size_t i = 0; i < count; ++i) {
        // Computed in 64 bits: an address below the ROM base wraps to a huge offset, fails the
        // size test and reads as 0, just like one past the image's end.
        const std::uint64_t rom_offset = std::uint64_t{physical_address} + i - rom_physical_base;
        const std::uint8_t value = rom_offset < rom_image.size() ? rom_image[rom_offset] : 0;
        // ROM bytes 80 37 12 40 sent to a 4-aligned address land at host offsets 3, 2, 1, 0, which
        // a little-endian host loads as the word 0x80371240.
        if (std::uint8_t* target = detail::rdram_byte(rdram, ram_address + static_cast<std::uint32_t>(i))) {
            *target = value;
        }
    }
}

void do_rom_pio(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t physical_address) {
    do_rom_read(rdram, ram_address, physical_address, 4);
}

void set_dma_completion_poster(DmaCompletionPoster poster) { completion_poster.store(poster); }

void set_rdram_address_translator(RdramAddressTranslator translator) { detail::address_translator = translator; }

} // namespace mavlen

void do_dma(std::uint8_t* rdram, std::uint32_t reply_queue, std::uint32_t ram_address, std::uint32_t physical_address,
            std::uint32_t size, std::uint32_t direction) {
    using namespace mavlen;
    // The ROM test comes first: SRAM is whatever lies from its base up to the ROM base.
    const bool is_rom = physical_address >= rom_physical_base;
    const bool is_sram = !is_rom && physical_address >= sram_physical_base;
    if (direction != 0) {
        if (is_rom) throw std::runtime_error("ROM DMA write unimplemented");
        if (!is_sram) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", physical_address);
            return;
        }
        if (!sram_allowed()) MAVLEN_FATAL("Attempted to use SRAM saving with other save type");
        detail::require_rdram_range(rdram, ram_address, size, "SRAM write");
        save_write_from_rdram(rdram, ram_address, physical_address - sram_physical_base, size);
    } else {
        if (is_rom) {
            do_rom_read(rdram, ram_address, physical_address, size);
        } else if (is_sram) {
            if (!sram_allowed()) MAVLEN_FATAL("Attempted to use SRAM saving with other save type");
            detail::require_rdram_range(rdram, ram_address, size, "SRAM read");
            save_read_into_rdram(rdram, ram_address, physical_address - sram_physical_base, size);
        } else {
            std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", physical_address);
            return;
        }
    }
    // Posted last, so a thread woken by the message finds the transfer done.
    post_completion(reply_queue);
}
