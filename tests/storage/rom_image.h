#pragma once
// Synthetic cartridge images and the three byte orders users' dumps come in.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace storage_test {

// A big-endian image with the console's first word and `name` at 0x20.
inline std::vector<std::uint8_t> make_rom(std::size_t size, const std::string& name, std::uint32_t seed) {
    std::vector<std::uint8_t> rom(size);
    std::mt19937 random(seed);
    for (auto& byte : rom) byte = static_cast<std::uint8_t>(random());
    const std::uint8_t first[] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(rom.data(), first, std::min<std::size_t>(4, size));
    if (size >= 0x20 + name.size()) std::memcpy(rom.data() + 0x20, name.data(), name.size());
    return rom;
}

// ".v64": the bytes of each 16-bit halfword swapped.
inline std::vector<std::uint8_t> to_v64(std::vector<std::uint8_t> rom) {
    for (std::size_t i = 0; i + 1 < rom.size(); i += 2) std::swap(rom[i], rom[i + 1]);
    return rom;
}

// ".n64": each 32-bit word stored little-endian.
inline std::vector<std::uint8_t> to_n64(std::vector<std::uint8_t> rom) {
    for (std::size_t i = 0; i + 3 < rom.size(); i += 4) {
        std::swap(rom[i], rom[i + 3]);
        std::swap(rom[i + 1], rom[i + 2]);
    }
    return rom;
}

// The XXH3-64 digest that the xxhsum tool reports for a file.
inline std::uint64_t xxhsum_h3(const std::filesystem::path& path) {
    const std::string command = "xxhsum -H3 '" + path.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    std::istringstream words(output);
    for (std::string word; words >> word;) {
        if (word.rfind("XXH3_", 0) == 0) word = word.substr(5);
        if (word.size() == 16 && word.find_first_not_of("0123456789abcdef") == std::string::npos) {
            return std::stoull(word, nullptr, 16);
        }
    }
    return 0;
}

} // namespace storage_test
