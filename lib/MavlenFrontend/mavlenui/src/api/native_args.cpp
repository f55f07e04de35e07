/*
 * Turns the raw arguments of mod natives into host values: floats, byte ranges, words, strings,
 * colours and UI resources. Guest reads take a direct path when the address lies in the direct
 * segment and otherwise go through translation by checked_range. Bad input does not come back to
 * the caller as a result: it ends in mod_error, with the Site naming the native and source
 * position to report.
 */
#include "native_args.h"

#include "mavlenui/document.h"
#include "mavlenui/element.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"

#include <game/guest_memory.h>
#include <mavlen_core/rdram.h>
#include <mavlen_core/error_handling.h>

#include <cstring>
#include <optional>

namespace mavlenui::api {

namespace {
constexpr std::uint64_t ram_begin = MAVLEN_DIRECT_BASE;
// Exclusive end, summed in 64 bits so that it cannot wrap.
constexpr std::uint64_t ram_end = std::uint64_t(MAVLEN_DIRECT_BASE) + MAVLEN_DIRECT_SIZE;

bool in_direct_ram(std::uint64_t address) { return address >= ram_begin && address < ram_end; }

// Widens a 32-bit guest address the way a 64-bit register holds it: 0x80000000 becomes
// 0xFFFFFFFF80000000.
gpr sign_extend(std::uint32_t v) { return gpr(std::int64_t(std::int32_t(v))); }

// The direct-segment address of one guest byte, after translation.
std::optional<std::uint32_t> byte_address(std::uint64_t address) {
    // Callers add offsets in 64 bits, so running past the 4 GiB space shows up here instead of
    // wrapping to address 0.
    if (address > 0xFFFFFFFFull)
        return std::nullopt;
    if (in_direct_ram(address))
        return std::uint32_t(address);
    return mavlen::game::checked_range(sign_extend(std::uint32_t(address)), 1, true);
}
} // namespace

// Must not return: callers dereference an optional or pointer right after the failed check. The
// box comes first because it blocks until the user has closed it.
void mod_error(const char* text, const char* native, const char* file, int line) {
    message_box(text);
    osmantle::error_handling::fatal_exit(file, line, native, 1);
}

void bad_address(const char* native, const char* file, int line) {
    const std::string text = std::string("Fatal error in mod - ") + native + " : address is invalid";
    mod_error(text.c_str(), native, file, line);
}

// Copies the bit pattern rather than converting the number: 0x3F800000 gives 1.0f.
float bits_to_float(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float arg_float(mavlen_context* ctx, int index) { return bits_to_float(arg(ctx, index)); }

void read_guest_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint64_t size, std::uint8_t* out,
                      const Site& site) {
    // An empty range succeeds whatever the address is, even an invalid one.
    if (size == 0)
        return;
    if (in_direct_ram(address)) {
        // One check for the whole range, then words at a time: a host word holds
        // four guest bytes in reverse.
        if (size > ram_end - address)
            bad_address(site.native, site.file, site.line);
        std::uint64_t i = 0;
        // Single bytes up to the first word boundary. For an address ending in 2 and size 9, this
        // copies 2 bytes, the word loop 4 and the tail 3.
        for (; i < size && ((address + i) & 3) != 0; ++i)
            out[i] = mavlen::read_u8(rdram, std::uint32_t(address + i));
        for (; i + 4 <= size; i += 4) {
            std::uint32_t w = mavlen::read_u32(rdram, std::uint32_t(address + i));
            // Guest bytes 11 22 33 44 read as 0x11223344; swapping makes the little-endian copy
            // below lay them out in guest order.
            w = __builtin_bswap32(w);
            std::memcpy(out + i, &w, 4);
        }
        for (; i < size; ++i)
            out[i] = mavlen::read_u8(rdram, std::uint32_t(address + i));
        return;
    }
    // Each byte is translated on its own, as neighbouring addresses need not map to adjacent
    // memory. A failure midway leaves the earlier bytes already written to out.
    for (std::uint64_t i = 0; i < size; ++i) {
        std::optional<std::uint32_t> at = byte_address(std::uint64_t(address) + i);
        if (!at)
            bad_address(site.native, site.file, site.line);
        out[i] = mavlen::read_u8(rdram, *at);
    }
}

// Takes 64 bits so that a sum past 32 bits is rejected, not truncated.
std::uint32_t read_guest_word(std::uint8_t* rdram, std::uint64_t address, const Site& site) {
    if (address > 0xFFFFFFFFull)
        bad_address(site.native, site.file, site.line);
    std::optional<std::uint32_t> at = mavlen::game::checked_range(sign_extend(std::uint32_t(address)), 4, true);
    if (!at)
        bad_address(site.native, site.file, site.line);
    return mavlen::read_u32(rdram, *at);
}

// The terminating zero is not included, and there is no length limit; a string with no zero before
// the readable memory ends is fatal.
std::string read_guest_string(std::uint8_t* rdram, std::uint32_t address, const Site& site) {
    std::string out;
    if (in_direct_ram(address)) {
        for (std::uint64_t a = address; a < ram_end; ++a) {
            const char c = char(mavlen::read_u8(rdram, std::uint32_t(a)));
            if (c == 0)
                return out;
            out.push_back(c);
        }
        bad_address(site.native, site.file, site.line);
    }
    // Needs no end condition, since byte_address gives none once the address passes 32 bits.
    for (std::uint64_t a = address;; ++a) {
        std::optional<std::uint32_t> at = byte_address(a);
        if (!at)
            bad_address(site.native, site.file, site.line);
        const char c = char(mavlen::read_u8(rdram, *at));
        if (c == 0)
            return out;
        out.push_back(c);
    }
}

Color read_guest_color(std::uint8_t* rdram, std::uint32_t address, const Site& site) {
    std::uint8_t b[4];
    read_guest_bytes(rdram, address, 4, b, site);
    return Color{b[0], b[1], b[2], b[3]};
}

// Null stands for no_resource; the root handle means the root of the context this thread has open.
Style* resource_from_arg(std::uint32_t handle) {
    if (handle == no_resource)
        return nullptr;
    if (handle == root_resource)
        return get_current_context().get_root_element();
    return ResourceId(handle).get();
}

// Unlike resource_from_arg, resolves the root handle in the context passed in, not the current
// one.
Element* parent_from_arg(std::uint32_t context, std::uint32_t handle, const Site& site) {
    if (handle == no_resource)
        return nullptr;
    if (handle == root_resource)
        return ContextId{context}.get_root_element();
    Style* s = ResourceId(handle).get();
    // A style is no place for children: treating it as an element would
    // corrupt memory.
    if (!s->is_element())
        mod_error("Fatal error in mod - attempted to create element under non-element parent", site.native, site.file,
                  site.line);
    return static_cast<Element*>(s);
}

Element* element_from_arg(std::uint32_t handle, const char* text, const Site& site) {
    Style* s = resource_from_arg(handle);
    // The null from no_resource and a plain style both end in the caller's message, so the cast
    // below only sees elements.
    if (!s || !s->is_element())
        mod_error(text, site.native, site.file, site.line);
    return static_cast<Element*>(s);
}

} // namespace mavlenui::api
