#pragma once
// A translation context of one ".text" section, with functions placed in it
// from their words: the fixture of tests that translate hand-assembled code.
#include "N64Mavlen/context.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace translator_test {

struct OneSection {
    OneSection(std::uint32_t base, std::uint32_t size) : base(base) {
        N64Mavlen::TranslatedSection section;
        section.ram_addr = base;
        section.size = size;
        section.name = ".text";
        context.sections.push_back(section);
        context.section_functions.emplace_back();
        context.image.resize(size);
    }

    // Places a function at `vram`; returns its index.
    std::size_t add_words(std::string name, std::uint32_t vram, const std::vector<std::uint32_t>& words) {
        N64Mavlen::TranslatedFunction f;
        f.vram = vram;
        f.rom = vram - base;
        f.name = std::move(name);
        for (std::size_t i = 0; i < words.size(); ++i) {
            f.words.push_back(__builtin_bswap32(words[i]));
            place_word(vram + 4 * std::uint32_t(i), words[i]);
        }
        const std::size_t index = context.functions.size();
        context.functions.push_back(std::move(f));
        context.functions_by_vram[vram].push_back(index);
        context.section_functions[0].push_back(index);
        return index;
    }
    // The image holds words big-endian, as the ROM does.
    void place_word(std::uint32_t address, std::uint32_t word) {
        const std::size_t at = address - base;
        for (int b = 0; b < 4; ++b) context.image[at + std::size_t(b)] = std::uint8_t(word >> (24 - 8 * b));
    }

    N64Mavlen::TranslationContext context;
    std::uint32_t base;
};

} // namespace translator_test
