#pragma once
// A whole MIPS program prepared for translation: its translation context built
// from an ELF, every function translated to C, and the generated files.
#include "N64Mavlen/context.h"
#include "mips_elf/elf_file.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace N64Mavlen::tool {

struct Options {
    std::string elf_path;
    std::filesystem::path out_dir;
    std::string prefix = "translated";
    unsigned files = 1;                     // C files that the function bodies are spread over
    std::set<std::string> natives;          // functions the runtime implements as name + "_mavlen"
    std::set<std::string> relocatable;      // sections that are placed at run time (overlays)
    bool symbol_names = false;              // name functions after their symbols
    std::set<std::string> replaced;         // functions a patch of the same name stands in for
    bool trace = false;
};

struct Program {
    TranslationContext context;
    std::vector<bool> native;              // per function: served by the runtime, not translated
    std::vector<bool> replaced;            // per function: a patch's body under its name, its size kept
    std::vector<std::string> bodies;       // per function: its C text (empty for natives)
    std::size_t instructions = 0;          // words translated
};

// Sections, functions (from the symbol table) and relocations of the ELF. The
// image is the cartridge ROM: each section's contents lie at its load address
// (the ELF was linked for a ROM, AT() in its script). An ELF whose load
// addresses all equal their vram was not, and its file offsets stand in.
bool build_context(const mips_elf::ElfFile& elf, const Options& options, Program& program, std::string& error);

// Translates every function, adding the static functions that calls into the
// middle of code ask for. False after the driver has printed why.
bool translate_program(Program& program);

// The declaration header, the function files and the tables (see write_outputs).
struct OutputFiles {
    std::filesystem::path header;
    std::vector<std::filesystem::path> function_files;
    std::filesystem::path tables;
};
OutputFiles output_files(const Options& options);

// Writes the header, the function files and the tables.
bool write_outputs(const Program& program, const Options& options, std::string& error);

// The texts of the files, for tests.
std::string header_text(const Program& program, const Options& options);
std::string tables_text(const Program& program, const Options& options);
std::vector<std::string> function_file_texts(const Program& program, const Options& options);

} // namespace N64Mavlen::tool
