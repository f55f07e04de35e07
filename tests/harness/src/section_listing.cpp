#include "mips_harness/section_listing.h"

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
        if (!(fields >> index >> s.name >> std::hex >> s.size >> s.vma >> s.lma >> s.file_offset)) continue;
        out.push_back(std::move(s));
    }
    return out;
}

const ListedSection* find_listed(const std::vector<ListedSection>& sections, const std::string& name) {
    for (const ListedSection& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

} // namespace mips_harness
