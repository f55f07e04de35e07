#pragma once
// What the mod UI natives share: their arguments, read from the register
// context and from guest memory, and their one error path. Every guest address
// is checked against emulated RAM before it is read, so that a bad pointer from
// a mod ends through the error path, never as a host fault.
#include "mavlenui/style.h"

#include <mavlen.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mavlenui {
class Element;
}

namespace mavlenui::api {

// Shows the text, then ends the process with status 1 (function = native).
[[noreturn]] void mod_error(const char* text, const char* native, const char* file, int line);
// "Fatal error in mod - <native> : address is invalid".
[[noreturn]] void bad_address(const char* native, const char* file, int line);

// Where a native stands, for its messages.
struct Site {
    const char* native;
    const char* file;
    int line;
};
#define MODUI_SITE(native) (::mavlenui::api::Site{native, __FILE__, __LINE__})

inline std::uint32_t arg(mavlen_context* ctx, int index) {
    switch (index) {
    case 0: return std::uint32_t(ctx->r4);
    case 1: return std::uint32_t(ctx->r5);
    case 2: return std::uint32_t(ctx->r6);
    default: return std::uint32_t(ctx->r7);
    }
}
// A float handed over in an integer register: its bits, not its value.
float arg_float(mavlen_context* ctx, int index);
float bits_to_float(std::uint32_t bits);

inline void set_return(mavlen_context* ctx, std::uint32_t value) {
    ctx->r2 = gpr(std::int64_t(std::int32_t(value)));
}
inline void set_return_float(mavlen_context* ctx, float value) { ctx->f0.fl = value; }

// Guest memory, checked: `size` bytes from `address` (64-bit sums, so nothing
// wraps). Addresses outside the direct segment are translated byte by byte.
// Ends through bad_address when any byte lies outside emulated RAM.
void read_guest_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint64_t size, std::uint8_t* out,
                      const Site& site);
std::uint32_t read_guest_word(std::uint8_t* rdram, std::uint64_t address, const Site& site);
// The NUL-terminated text at the address; one that reaches the end of RAM
// without a NUL is a bad address.
std::string read_guest_string(std::uint8_t* rdram, std::uint32_t address, const Site& site);
Color read_guest_color(std::uint8_t* rdram, std::uint32_t address, const Site& site);

// Handles: -1 is no resource, -2 the root element of the open context.
constexpr std::uint32_t no_resource = 0xFFFFFFFFu;
constexpr std::uint32_t root_resource = 0xFFFFFFFEu;
Style* resource_from_arg(std::uint32_t handle);
// The parent of a new element: -2 is the root of `context`, not of the open one.
Element* parent_from_arg(std::uint32_t context, std::uint32_t handle, const Site& site);
// The resource as an element, or the error path with `text`.
Element* element_from_arg(std::uint32_t handle, const char* text, const Site& site);

} // namespace mavlenui::api
