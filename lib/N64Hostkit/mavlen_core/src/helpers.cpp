/*
 * Copies a guest string one byte at a time, since guest bytes 0 to 3 lie at host offsets 3 to 0.
 */
#include "mavlen_core/helpers.h"

#include "mavlen_core/rdram.h"

namespace mavlen {

void read_rdram_string(std::string& out, std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t start = get_arg<0>(rdram, ctx);
    out.clear();
    for (std::uint32_t i = 0;; ++i) {
        const std::uint8_t c = read_u8(rdram, start + i);
        if (c == 0) break;
        out.push_back(static_cast<char>(c));
    }
}

} // namespace mavlen
