#pragma once
// The mod load fuzz target's input: the files of one mod package, each as a
// 16-bit little-endian length and its bytes, in the order of `files`; the
// length 0xFFFF (or the end of the input) leaves a file out.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mod_load_fuzz {

inline constexpr const char* files[] = {"mod.json", "mod_syms.bin", "mod_binary.bin", "patch.bps"};
inline constexpr std::uint16_t absent = 0xFFFF;

// The stand-in game: one code section at ROM 0x1000, linked at 0x80000400,
// with functions every 0x20 bytes.
inline constexpr std::uint32_t game_rom = 0x1000;
inline constexpr std::uint32_t game_vram = 0x80000400;
inline constexpr std::uint32_t game_functions = 8;
inline constexpr std::uint32_t rom_size = 0x4000;

inline std::map<std::string, std::vector<std::uint8_t>> split(const std::uint8_t* data, std::size_t size) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    std::size_t at = 0;
    for (const char* name : files) {
        if (at + 2 > size) break;
        const std::size_t length = data[at] | std::size_t(data[at + 1]) << 8;
        at += 2;
        if (length == absent) continue;
        const std::size_t taken = length < size - at ? length : size - at;
        out[name].assign(data + at, data + at + taken);
        at += taken;
    }
    return out;
}

inline std::vector<std::uint8_t> join(const std::map<std::string, std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> out;
    for (const char* name : files) {
        const auto it = parts.find(name);
        const std::size_t length = it == parts.end() ? absent : it->second.size();
        out.push_back(std::uint8_t(length));
        out.push_back(std::uint8_t(length >> 8));
        if (it != parts.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

} // namespace mod_load_fuzz
