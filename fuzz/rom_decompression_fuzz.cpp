// fuzz-libs: mavlen_port
// The ROM's file decoder and file-table expansion on arbitrary bytes: every
// token is checked against the stream's and the image's bounds, so nothing may
// read or write outside them (the image is sized exactly, for the sanitizer).
// Input: a mode byte, two bytes of output position, then the stream or table.
#include "port/rom_decompression.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    const std::size_t pos = (std::size_t{data[1]} << 8 | data[2]) % 4096;
    std::vector<std::uint8_t> input(data + 3, data + size);
    std::vector<std::uint8_t> image((mode & 0x7E) * 256u + pos);
    std::string error;
    if ((mode & 1) == 0) {
        std::optional<std::uint32_t> n = port::decompress_file(input, image, pos, &error);
        if (n && *n > image.size() - pos) __builtin_trap();
        if (!n && error.empty()) __builtin_trap();
    } else {
        // A table at offset 0 of a small ROM, expanded into the image.
        std::optional<std::uint32_t> end = port::expand_file_table(input, image, 0, &error);
        if (!end && error.empty()) __builtin_trap();
    }
    return 0;
}
