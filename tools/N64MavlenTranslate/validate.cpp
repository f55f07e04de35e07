/*
 * Checks an ELF file and the tool's options for faults that would break translation, and reports
 * the first one as a message that can be shown to the user. validate_elf goes from the file as a
 * whole to its section headers, then symbols, relocations and the sections named in the options;
 * the order matters, because later steps index the section table with numbers and use a flag that
 * earlier steps have settled. The small predicates at the top fix what counts as loaded and as
 * executable for all of these steps. Two separate helpers judge plain strings: whether a name is
 * already taken in C, and whether an output prefix is acceptable.
 */
#include "validate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace N64Mavlen::tool {

namespace {

using namespace mips_elf;

// Bss (nobits) counts as loaded although it has no bytes in the file. An empty section does not,
// nor does an allocated section of another type, such as a note or an array of constructors.
bool loaded(const ElfSection& s) {
    return (s.flags & shf_alloc) && s.size != 0 && (s.type == sht_progbits || s.type == sht_nobits);
}

// Nobits is ruled out even with the execute flag set, since there would be no instruction words in
// the file to read.
bool executable(const ElfSection& s) { return loaded(s) && s.type == sht_progbits && (s.flags & shf_execinstr); }

// An unnamed section is shown by its index, so index 5 gives "[5]" and the message still points at
// one header.
std::string section_name(const ElfSection& s, std::size_t index) {
    return s.name.empty() ? fmt::format("[{}]", index) : s.name;
}

} // namespace

bool is_reserved_c_name(std::string_view name) {
    // What the runtime header brings in (string.h, math.h, fenv.h, stddef.h,
    // stdint.h, with the C library's extensions) and the C keywords.
    static const std::unordered_set<std::string_view> reserved = {
        "memcpy", "memmove", "memset", "memcmp", "memchr", "memrchr", "mempcpy", "memmem", "memccpy", "rawmemchr",
        "strcpy", "strncpy", "strcat", "strncat", "strcmp", "strncmp", "strcoll", "strxfrm", "strchr", "strrchr",
        "strspn", "strcspn", "strpbrk", "strstr", "strtok", "strtok_r", "strlen", "strnlen", "strerror",
        "strerror_r", "strdup", "strndup", "stpcpy", "stpncpy", "strsep", "strsignal", "strcasecmp",
        "strncasecmp", "strcasestr", "strchrnul", "strverscmp", "strfry", "memfrob", "basename", "explicit_bzero",
        "strcoll_l", "strxfrm_l", "strerror_l", "bzero", "bcopy", "bcmp", "index", "rindex", "ffs", "ffsl", "ffsll",
        "strlcpy", "strlcat", "sigabbrev_np", "sigdescr_np", "strerrordesc_np", "strerrorname_np",
        "feclearexcept", "fegetexceptflag", "feraiseexcept", "fesetexceptflag", "fetestexcept", "fegetround",
        "fesetround", "fegetenv", "feholdexcept", "fesetenv", "feupdateenv", "feenableexcept", "fedisableexcept",
        "fegetexcept",
        "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "cosh", "sinh", "tanh", "acosh", "asinh", "atanh",
        "exp", "exp2", "expm1", "frexp", "ldexp", "log", "log10", "log1p", "log2", "logb", "modf", "scalbn",
        "scalbln", "ilogb", "cbrt", "fabs", "hypot", "pow", "sqrt", "erf", "erfc", "lgamma", "tgamma", "gamma",
        "ceil", "floor", "nearbyint", "rint", "lrint", "llrint", "round", "lround", "llround", "trunc", "fmod",
        "remainder", "remquo", "copysign", "nan", "nextafter", "nexttoward", "fdim", "fmax", "fmin", "fma",
        "j0", "j1", "jn", "y0", "y1", "yn", "drem", "significand", "finite", "isinf", "isnan", "sincos", "exp10",
        "pow10", "scalb", "signgam", "fpclassify", "signbit", "isfinite", "isnormal", "isgreater",
        "isgreaterequal", "isless", "islessequal", "islessgreater", "isunordered", "issignaling", "iszero",
        "issubnormal", "iscanonical", "offsetof", "NULL",
        "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
        "extern", "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return",
        "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void",
        "volatile", "while", "asm", "typeof", "main",
    };
    // Whole names go first: "ceil" and "modf" end in a suffix letter themselves and must match
    // before anything is cut off.
    if (reserved.contains(name)) return true;
    // The float and long double forms of the math functions: sinf, sinl, ...
    if (name.size() > 1 && (name.back() == 'f' || name.back() == 'l')) {
        // "sinf" and "sinl" both become "sin" and match below, while "self" becomes "sel" and does
        // not. The size test above keeps the base from being empty.
        const std::string_view base = name.substr(0, name.size() - 1);
        // Holds only functions that have f and l forms; string functions, keywords and macros such
        // as "isless" stay out, so "memcpyf" remains free.
        static const std::unordered_set<std::string_view> math = {
            "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "cosh", "sinh", "tanh", "acosh", "asinh",
            "atanh", "exp", "exp2", "expm1", "frexp", "ldexp", "log", "log10", "log1p", "log2", "logb", "modf",
            "scalbn", "scalbln", "ilogb", "cbrt", "fabs", "hypot", "pow", "sqrt", "erf", "erfc", "lgamma",
            "tgamma", "ceil", "floor", "nearbyint", "rint", "lrint", "llrint", "round", "lround", "llround",
            "trunc", "fmod", "remainder", "remquo", "copysign", "nan", "nextafter", "nexttoward", "fdim", "fmax",
            "fmin", "fma", "sincos", "exp10", "significand", "drem", "finite", "isinf", "isnan", "gamma", "j0",
            "j1", "jn", "y0", "y1", "yn", "pow10", "scalb"};
        if (math.contains(base)) return true;
    }
    // C reserves names with two leading underscores for the implementation, so they are refused as
    // a group and need no listing.
    return name.starts_with("__");
}

bool is_valid_prefix(const std::string& prefix) {
    // A leading dash is refused because a name that starts with one reads as an option on a
    // command line.
    if (prefix.empty() || prefix.size() > 100 || prefix.front() == '-') return false;
    // Path separators, dots and spaces all fail here, so a prefix cannot name another directory.
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 0x7F can be.
    return std::all_of(prefix.begin(), prefix.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// Returns false at the first fault, with error set. Entries in warnings leave the result true.
bool validate_elf(const ElfFile& elf, const Options& options, std::string& error, std::vector<std::string>& warnings) {
    const std::string& path = options.elf_path;
    const auto& sections = elf.sections();
    // In an unlinked object symbol values are offsets into their sections, not addresses, so the
    // range checks below would mean nothing.
    if (elf.file_type() == et_rel) {
        error = path + " is an unlinked object file: link it into an executable first "
                       "(with --emit-relocs, to keep its relocations)";
        return false;
    }
    if (std::none_of(sections.begin(), sections.end(), [](const ElfSection& s) { return s.type == sht_symtab; })) {
        error = path + " has no symbol table (was it stripped?): functions are found through their symbols";
        return false;
    }

    // Index 0 means "no section" to every symbol: it must hold nothing.
    if (sections.empty() || sections[0].type != 0 || sections[0].size != 0) {
        error = path + ": section header 0 is not the null section";
        return false;
    }

    // Kept for the last loop, which needs to know whether the file has any relocation section at
    // all.
    bool has_relocations = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ElfSection& s = sections[i];
        if (s.type != sht_rel && s.type != sht_rela) continue;
        has_relocations = true;
        // Must come before sections[s.info] is read. Index 0 is the null section, so it is no
        // valid target either.
        if (s.info >= sections.size() || s.info == 0) {
            error = fmt::format("relocation section {} applies to section index {}, which does not exist",
                                section_name(s, i), s.info);
            return false;
        }
        // Relocations of what is loaded but not as program data or bss (an
        // empty section, an array of pointers) would be dropped; those of
        // sections outside memory (debugging information) change nothing.
        const ElfSection& target = sections[s.info];
        if ((target.flags & shf_alloc) && !loaded(target)) {
            error = fmt::format("relocation section {} applies to section {}, which is not loaded as program data "
                                "(type {}, {} bytes)",
                                section_name(s, i), section_name(target, s.info), target.type, target.size);
            return false;
        }
    }

    std::size_t functions = 0;
    for (const ElfSymbol& sym : elf.symbols()) {
        // Reserved values such as 0xFFF1 (absolute) are markers, not indices, and must not reach
        // the bounds test or the lookup below.
        const bool special = sym.section == shn_undef || sym.section >= shn_loreserve;
        if (!special && sym.section >= sections.size()) {
            error = fmt::format("symbol {} names section index {}, which does not exist", sym.name, sym.section);
            return false;
        }
        // Fewer than 4 bytes cannot hold one MIPS instruction.
        if (sym.type != stt_func || sym.size < 4 || special) continue;
        const ElfSection& s = sections[sym.section];
        if (!executable(s)) continue;
        // The function's words are read from its section: it must lie wholly inside.
        const std::uint64_t begin = sym.value, end = begin + sym.size, s_end = std::uint64_t(s.address) + s.size;
        // The end is exclusive: in a section from 0x80000400 to 0x80000500, a function at
        // 0x800004F0 may have 0x10 bytes but not 0x14.
        if (begin < s.address || end > s_end) {
            error = fmt::format("function {} (0x{:08X}, {} bytes) does not lie within its section {} (0x{:08X} to 0x{:08X})",
                                sym.name, sym.value, sym.size, section_name(s, sym.section), s.address, s_end);
            return false;
        }
        ++functions;
    }
    if (functions == 0)
        warnings.push_back(path + " has no function symbols in executable sections: nothing is translated");

    for (const ElfRelocation& r : elf.relocations()) {
        if (r.symbol >= elf.symbols().size()) {
            error = fmt::format("relocation at 0x{:08X} names symbol {}, which does not exist", r.offset, r.symbol);
            return false;
        }
        const ElfSection& target = sections[r.target_section];
        if (!loaded(target) || target.type != sht_progbits) continue;
        // A relocation patches a 4-byte word, so in a section of 0x20 bytes at 0x80001000 the last
        // offset accepted is 0x8000101C. The sum is made in 64 bits because near the top of the
        // address space it would wrap in 32 and pass.
        if (r.offset < target.address || std::uint64_t(r.offset) + 4 > std::uint64_t(target.address) + target.size) {
            error = fmt::format("relocation at 0x{:08X} lies outside the section it applies to, {} (0x{:08X}, {} bytes)",
                                r.offset, section_name(target, r.target_section), target.address, target.size);
            return false;
        }
    }

    for (const std::string& name : options.relocatable) {
        const auto it = std::find_if(sections.begin(), sections.end(), [&](const ElfSection& s) { return s.name == name; });
        if (it == sections.end()) {
            error = "no section named " + name;
            return false;
        }
        // Tested ahead of loaded(), which is also false for an empty section and would give a less
        // exact message.
        if (it->size == 0) {
            error = "--relocatable " + name + ": the section is empty";
            return false;
        }
        if (!loaded(*it)) {
            error = "--relocatable " + name + ": the section is not loaded (not allocated program data)";
            return false;
        }
        // Tested per requested section, so a file without relocations is still accepted when
        // nothing is to be relocatable.
        if (!has_relocations) {
            error = "--relocatable " + name + ": " + path +
                    " has no relocations, so the section could not be placed elsewhere; link it with --emit-relocs";
            return false;
        }
    }
    return true;
}

} // namespace N64Mavlen::tool
