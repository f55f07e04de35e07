/*
 * Holds the test RAM as host-order words and fills it from byte arrays or a cross-compiled ELF
 * file, whose symbols then give tests the addresses of their lists and records.
 */
#include "guest_ram.h"

#include "mips_elf/elf_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace renderer_test {

GuestRam::GuestRam() : words_(size / 4, 0) {}

void GuestRam::writeConsoleBytes(std::uint32_t physical, const std::uint8_t* bytes, std::size_t count) {
    // Console byte 0x100 lands at index 0x103, so a big-endian word reads correctly as a
    // little-endian host word.
    for (std::size_t i = 0; i < count; ++i) data()[(physical + i) ^ 3] = bytes[i];
}

void GuestRam::writeRamBytes(std::uint32_t physical, const std::vector<std::uint8_t>& bytes) {
    // These bytes are already in RAM order, so they are copied without the XOR.
    std::memcpy(data() + physical, bytes.data(), bytes.size());
}

void GuestRam::loadElf(const std::string& path) {
    std::string error;
    auto elf = mips_elf::ElfFile::load(path, &error);
    if (!elf) throw std::runtime_error("cannot load " + path + ": " + error);
    for (const auto& segment : elf->load_segments()) {
        // Drops the top three address bits: 0x80001000 becomes 0x1000.
        const std::uint32_t physical = segment.address & 0x1FFFFFFF;
        if (physical + segment.memory_size > size) throw std::runtime_error("section beyond the test RAM");
        writeConsoleBytes(physical, segment.bytes.data(), segment.bytes.size());
    }
    for (const auto& s : elf->symbols()) symbols_.emplace_back(s.name, s.value & 0x1FFFFFFF);
}

std::uint32_t GuestRam::symbol(const std::string& name) const {
    // The first match wins if a name occurs twice.
    for (const auto& [n, address] : symbols_)
        if (n == name) return address;
    throw std::runtime_error("no symbol " + name);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace renderer_test
