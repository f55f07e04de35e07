#pragma once
// The cross toolchain as an oracle: assemble sources, disassemble objects.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace translator_test {

// A fresh folder under the test build folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a shell command and returns its standard output; throws when it fails.
std::string run_command(const std::string& command);

// Assembles VR4300 source (64-bit registers, so ld/sd stay single words) into
// an object file in dir; returns its path. Throws on assembler errors.
std::filesystem::path assemble(const std::filesystem::path& dir, const std::string& name, const std::string& source);

// The .text words of an object or ELF file, in order.
std::vector<std::uint32_t> text_words(const std::filesystem::path& object);

struct ObjdumpLine {
    std::uint32_t address;
    std::uint32_t word;
    std::string text;  // mnemonic and operands, as objdump prints them
};

// Every word of the object's .text, disassembled by objdump (zeros included).
std::vector<ObjdumpLine> objdump(const std::filesystem::path& object, bool no_aliases);

// Assembles one instruction per line (noreorder, noat, nomacro) and returns
// the words, without the assembler's alignment padding.
std::vector<std::uint32_t> assemble_lines(const std::vector<std::string>& lines);

// Writes the words as .word directives, assembles them and disassembles them.
std::vector<ObjdumpLine> objdump_words(const std::filesystem::path& dir, const std::vector<std::uint32_t>& words,
                                       bool no_aliases);

} // namespace translator_test
