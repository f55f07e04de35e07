/*
 * Parses the section table printed by objdump -h and uses its load addresses to place a flat
 * binary in an image.
 */
#include "mips_harness/section_listing.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mips_harness {

std::vector<ListedSection> parse_section_listing(const std::string& listing) {
    // "  1 .ovl_a        00000020  80100000  00004000  00010000  2**4"
    std::vector<ListedSection> out;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        unsigned index = 0;
        ListedSection s;
        // The index is read before std::hex takes effect, so it is decimal and the other numbers
        // hexadecimal. Headings fail here, and a flags line falls through to the section before
        // it.
        if (fields >> index >> s.name >> std::hex >> s.size >> s.vma >> s.lma >> s.file_offset) {
            out.push_back(std::move(s));
        } else if (!out.empty() && line.find("ALLOC") != std::string::npos) {
            // "                  CONTENTS, ALLOC, LOAD, READONLY, CODE"
            out.back().loaded = line.find(" LOAD") != std::string::npos;
        }
    }
    return out;
}

const ListedSection* find_listed(const std::vector<ListedSection>& sections, const std::string& name) {
    for (const ListedSection& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::uint8_t> load_image(const std::vector<ListedSection>& sections, const std::string& objcopy_file) {
    // This value doubles as the mark for no loaded section.
    std::uint32_t first = 0xFFFFFFFFu;
    for (const ListedSection& s : sections)
        if (s.loaded) first = std::min(first, s.lma);
    std::ifstream in(objcopy_file, std::ios::binary);
    if (!in || first == 0xFFFFFFFFu) return {};
    // Zeros up to the lowest load address make an index equal an address: with 0x4000, the file's
    // first byte is image[0x4000].
    std::vector<std::uint8_t> image(first, 0);
    image.insert(image.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return image;
}

} // namespace mips_harness
