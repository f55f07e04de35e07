/*
 * Loads a linked MIPS ELF file, has the translation tool build its context, and adds what is
 * needed to run it: a flat memory image, address bounds and a map from names to functions. The ELF
 * file and the context are moved into the result early, so later steps must read them from there.
 * Failures are thrown with the path in the message.
 */
#include "guest_program.h"

// The build-time translation tool's context builder.
#include "program.h"

#include <algorithm>
#include <stdexcept>

namespace jit_test {

std::size_t Program::index(const std::string& name) const {
    auto it = functions.find(name);
    if (it == functions.end()) throw std::runtime_error("no function " + name);
    return it->second;
}

std::uint32_t Program::address(const std::string& name) const {
    auto a = elf.symbol_address(name);
    if (!a) throw std::runtime_error("no symbol " + name);
    return *a;
}

Program load_program(const std::string& path, const std::vector<std::string>& relocatable_sections) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(path, &error);
    if (!elf) throw std::runtime_error("cannot read " + path + ": " + error);
    N64Mavlen::tool::Options options;
    options.elf_path = path;
    options.relocatable.insert(relocatable_sections.begin(), relocatable_sections.end());
    N64Mavlen::tool::Program tool_program;
    if (!N64Mavlen::tool::build_context(*elf, options, tool_program, error))
        throw std::runtime_error("cannot prepare " + path + ": " + error);

    Program p{std::move(*elf), std::move(tool_program.context), {}, 0, 0, 0, 0, {}, {}};
    const auto* text = p.elf.section(".text");
    if (text == nullptr) throw std::runtime_error("no .text in " + path);
    p.text_begin = text->address;
    p.text_end = text->address + text->size;
    // Starts at the highest address so that the first segment's minimum replaces it.
    p.begin = 0xFFFFFFFF;
    for (const auto& seg : p.elf.load_segments()) {
        p.begin = std::min(p.begin, seg.address);
        p.end = std::max(p.end, seg.address + seg.memory_size);
    }
    // A segment can take more memory than it has bytes in the file; filling with zeros first
    // leaves that remainder cleared.
    p.memory.assign(p.end - p.begin, 0);
    for (const auto& seg : p.elf.load_segments())
        std::copy(seg.bytes.begin(), seg.bytes.end(), p.memory.begin() + std::ptrdiff_t(seg.address - p.begin));
    // Follows the order of the context's sections, so a section index also selects its address
    // here. Addresses from 0x80000000 up become negative.
    for (const auto& s : p.context.sections) p.section_addresses.push_back(std::int32_t(s.ram_addr));
    for (const auto& sym : p.elf.symbols()) {
        if (sym.type != 2) continue;  // STT_FUNC
        auto it = p.context.functions_by_vram.find(sym.value);
        // Symbols with no function in the context are skipped, and a repeated name keeps its first
        // entry.
        if (it != p.context.functions_by_vram.end()) p.functions.emplace(sym.name, it->second.front());
    }
    return p;
}

} // namespace jit_test
