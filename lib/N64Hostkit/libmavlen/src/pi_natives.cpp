// Natives of the console library's PI functions. Transfers complete at once;
// their completion message goes to the game's queue as an external message.
#include "mavlen_core/error_path.h"
#include "mavlen_core/helpers.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"

#include <string>

using mavlen::get_arg;

namespace {

// Fills in a handle at a fixed guest address and returns that address. The base written here is
// what handle_base reads back for later transfers; a repeated init call writes the same values
// again.
std::uint32_t write_pi_handle(std::uint8_t* rdram, std::uint32_t handle, std::uint8_t type, std::uint32_t base) {
    mavlen::write_u8(rdram, handle + mavlen::pi_handle_field::type, type);
    mavlen::write_u8(rdram, handle + mavlen::pi_handle_field::domain, 0);
    mavlen::write_u32(rdram, handle + mavlen::pi_handle_field::base_address, base);
    return handle;
}

std::uint32_t handle_base(std::uint8_t* rdram, std::uint32_t handle) {
    return mavlen::read_u32(rdram, handle + mavlen::pi_handle_field::base_address);
}

// Reports which library function was probably missed and does not return, so the callers need no
// result or reply message.
[[noreturn]] void raw_dma_stub(const char* name, const char* library_function) {
    mavlen::detail::fatal_error(std::string("Stub `") + name + "` function called!\n" +
                                    "Most likely, a function of the game's console library that uses " +
                                    library_function + " was not identified.\n" + "The application will now close.",
                                name, __FILE__, __LINE__);
}

} // namespace

// Loaded means non-empty, so installing an empty image counts as having no ROM.
bool mavlen::is_rom_loaded() { return !get_rom().empty(); }

MAVLEN_FUNC void osCartRomInit_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // The base is an uncached-segment address; the 0x1FFFFFFF mask in the handle-based calls turns
    // 0xB0000000 into physical 0x10000000.
    const std::uint32_t handle = write_pi_handle(rdram, mavlen::cart_handle_address, 0, 0xB0000000u);
    // Signed, because a MIPS register holds a 32-bit address sign-extended.
    mavlen::set_return(ctx, static_cast<std::int32_t>(handle));
}

MAVLEN_FUNC void osDriveRomInit_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Type 1 and another base set this handle apart: 0xA6000000 masks to physical 0x06000000,
    // below the cartridge handle's 0x10000000.
    const std::uint32_t handle = write_pi_handle(rdram, mavlen::drive_handle_address, 1, 0xA6000000u);
    mavlen::set_return(ctx, static_cast<std::int32_t>(handle));
}

// (request, priority, direction, device address, RAM address, size, reply queue)
MAVLEN_FUNC void osPiStartDma_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t direction = get_arg<2>(rdram, ctx);
    // Only the low 28 bits are kept before the ROM base is ORed in, so 0x1000 and 0xB0001000 name
    // the same ROM byte.
    const std::uint32_t device_address = get_arg<3>(rdram, ctx);
    // The first four arguments travel in registers but still own 16 bytes of stack, so the fifth,
    // sixth and seventh sit at offsets 16, 20 and 24.
    const std::uint32_t ram_address = mavlen::get_stack_arg(rdram, ctx, 16);
    const std::uint32_t size = mavlen::get_stack_arg(rdram, ctx, 20);
    const std::uint32_t reply_queue = mavlen::get_stack_arg(rdram, ctx, 24);
    // This entry only ever reaches the cartridge ROM.
    do_dma(rdram, reply_queue, ram_address, (device_address & 0x0FFFFFFFu) | mavlen::rom_physical_base, size,
           direction);
    // By now do_dma has returned, so the result 0 comes after the copy rather than after mere
    // queueing.
    mavlen::set_return(ctx, 0);
}

// (handle, request, direction)
MAVLEN_FUNC void osEPiStartDma_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t handle = get_arg<0>(rdram, ctx);
    const std::uint32_t request = get_arg<1>(rdram, ctx);
    const std::uint32_t direction = get_arg<2>(rdram, ctx);
    // The transfer's details come from the request block in guest RAM, not from arguments. They
    // are read once here, before the copy can overwrite that memory.
    const std::uint32_t reply_queue = mavlen::read_u32(rdram, request + mavlen::io_mesg_field::reply_queue);
    const std::uint32_t ram_address = mavlen::read_u32(rdram, request + mavlen::io_mesg_field::ram_address);
    // Combined with the handle's base by OR, not by addition: with the cartridge handle, both
    // 0x1000 and 0xB0001000 end up as physical 0x10001000.
    const std::uint32_t device_address = mavlen::read_u32(rdram, request + mavlen::io_mesg_field::device_address);
    const std::uint32_t size = mavlen::read_u32(rdram, request + mavlen::io_mesg_field::size);
    do_dma(rdram, reply_queue, ram_address, (device_address | handle_base(rdram, handle)) & 0x1FFFFFFFu, size,
           direction);
    mavlen::set_return(ctx, 0);
}

// (handle, device address, word out)
MAVLEN_FUNC void osEPiReadIo_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    // Same address rule as osEPiStartDma_mavlen. A word read is synchronous and posts no message;
    // below the ROM base the output word is left as it was.
    const std::uint32_t physical = (handle_base(rdram, get_arg<0>(rdram, ctx)) | get_arg<1>(rdram, ctx)) & 0x1FFFFFFFu;
    if (physical >= mavlen::rom_physical_base) mavlen::do_rom_pio(rdram, get_arg<2>(rdram, ctx), physical);
    mavlen::set_return(ctx, 0);
}

// A console with its memory expansion.
MAVLEN_FUNC void osGetMemSize_mavlen(std::uint8_t*, mavlen_context* ctx) { mavlen::set_return(ctx, 0x800000); }

// Leaves the context untouched, so the return register keeps its earlier value.
MAVLEN_FUNC void pi_noop_mavlen(std::uint8_t*, mavlen_context*) {}

MAVLEN_FUNC void osPiRawStartDma_mavlen(std::uint8_t*, mavlen_context*) {
    raw_dma_stub("osPiRawStartDma_mavlen", "osPiRawStartDma");
}

MAVLEN_FUNC void osEPiRawStartDma_mavlen(std::uint8_t*, mavlen_context*) {
    raw_dma_stub("osEPiRawStartDma_mavlen", "osEPiRawStartDma");
}
