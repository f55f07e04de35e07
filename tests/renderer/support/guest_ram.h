#pragma once
// An emulated RAM for the renderer tests, laid out as the runtime lays it out (32-bit
// words in host order, byte k of the console's image at k XOR 3), with the loadable
// sections of a cross-compiled MIPS program placed at their physical addresses.
#include <cstdint>
#include <string>
#include <vector>

namespace renderer_test {

class GuestRam {
public:
    static constexpr std::uint32_t size = 8u << 20;

    GuestRam();
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
    // Loads the program's sections; symbol addresses are then available.
    void loadElf(const std::string& path);
    // Physical address of a symbol of the loaded program.
    std::uint32_t symbol(const std::string& name) const;
    std::uint8_t* host(std::uint32_t physical) { return data() + physical; }
    std::uint32_t word(std::uint32_t physical) const { return words_[physical / 4]; }
    void setWord(std::uint32_t physical, std::uint32_t value) { words_[physical / 4] = value; }
    void writeConsoleBytes(std::uint32_t physical, const std::uint8_t* bytes, std::size_t count);
    void writeRamBytes(std::uint32_t physical, const std::vector<std::uint8_t>& bytes);

private:
    std::vector<std::uint32_t> words_;
    std::vector<std::pair<std::string, std::uint32_t>> symbols_;
};

std::vector<std::uint8_t> readFile(const std::string& path);

} // namespace renderer_test
