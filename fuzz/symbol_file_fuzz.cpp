// fuzz-libs: N64Mavlen
// The mod symbol file reader on arbitrary input. A file it accepts must hold
// only indices that point into the context, with every function's words taken
// from the code file; written back and read again it must give the same file.
#include "symbol_file_samples.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace N64Mavlen;

// Splits the input into a code size and a symbol file, and parses the symbols against a generated
// code pattern of that size. A refused file must leave the context empty. An accepted one has its
// indices and function words checked, is written, parsed into a second context and written again,
// and the two written files must match. A broken expectation ends in an abort, so later checks can
// rely on the earlier ones.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "symbol file fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The entry point adds a dependency before the read, so a reader that refuses a file without
// clearing the context fails here too.
bool is_empty(const TranslationContext& c) {
    return c.sections.empty() && c.functions.empty() && c.functions_by_vram.empty() && c.dependencies.empty() &&
           c.dependencies_by_name.empty() && c.import_symbols.empty() && c.dependency_events.empty() &&
           c.dependency_events_by_name.empty() && c.dependency_imports_by_name.empty() && c.replacements.empty() &&
           c.exported_functions.empty() && c.callbacks.empty() && c.event_symbols.empty() &&
           c.ref_symbols_by_name.empty() && c.hooks.empty();
}

void check_indices(const TranslationContext& c, std::span<const std::uint8_t> code) {
    for (const TranslatedSection& s : c.sections) {
        // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
        check(std::uint64_t(s.rom_addr) + s.size <= code.size(), "section outside the code file");
        for (const SectionReloc& r : s.relocs) {
            // The two special section values come first because they decide which table
            // symbol_index points into. Other reference relocations name a base section, which is
            // not in this context, so their index is not checked.
            if (r.target_section == SectionImport)
                check(r.symbol_index < c.import_symbols.size(), "import reloc");
            else if (r.target_section == SectionEvent)
                check(r.symbol_index < c.event_symbols.size(), "event reloc");
            else if (!r.reference_symbol)
                check(r.target_section < c.sections.size(), "local reloc");
        }
    }
    for (const TranslatedFunction& f : c.functions) {
        check(f.section_index < c.sections.size(), "function section");
        const std::size_t bytes = f.words.size() * 4;
        check(std::uint64_t(f.rom) + bytes <= code.size(), "function outside the code file");
        // The range check above must come first, since memcmp reads that far into the code. Raw
        // bytes are compared, so words must be stored in the code file's byte order.
        check(bytes == 0 || std::memcmp(f.words.data(), code.data() + f.rom, bytes) == 0, "function words");
    }
    for (const auto& [vram, indices] : c.functions_by_vram) {
        // Functions in different sections can share a vram, so one key may hold several indices.
        for (std::size_t i : indices) check(i < c.functions.size() && c.functions[i].vram == vram, "vram map");
    }
    check(c.dependency_events_by_name.size() == c.dependencies.size(), "dependency event maps");
    check(c.dependency_imports_by_name.size() == c.dependencies.size(), "dependency import maps");
    for (const ImportedSymbol& s : c.import_symbols) check(s.dependency_index < c.dependencies.size(), "import");
    for (const ImportedEvent& e : c.dependency_events) check(e.dependency_index < c.dependencies.size(), "event");
    for (const EventCallback& cb : c.callbacks) {
        check(cb.dependency_event_index < c.dependency_events.size(), "callback event");
        check(cb.function_index < c.functions.size(), "callback function");
    }
    for (std::size_t f : c.exported_functions) check(f < c.functions.size(), "export");
    for (const ReplacementEntry& r : c.replacements) check(r.function_index < c.functions.size(), "replacement");
    for (const HookEntry& h : c.hooks) check(h.function_index < c.functions.size(), "hook");
}

// Takes a copy, because prepare_for_writing fills in fields that the caller's context should not
// gain.
std::vector<std::uint8_t> write_back(TranslationContext context) {
    symbol_file_samples::prepare_for_writing(context);
    std::vector<std::uint8_t> file = write_mod_symbols_v1(context);
    check(!file.empty(), "an accepted file could not be written back");
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const std::vector<std::uint8_t> pattern =
        symbol_file_samples::code_pattern(symbol_file_samples::max_code_size);
    const std::uint32_t code_size = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                    std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
    // Bytes 40 02 01 00 give 0x00010240, which the modulo cuts to 0x240; the span therefore stays
    // inside the pattern.
    const std::span<const std::uint8_t> code(pattern.data(), code_size % symbol_file_samples::max_code_size);
    const std::span<const std::uint8_t> symbols(data + 4, size - 4);

    TranslationContext context;
    context.add_dependency("left over"); // a read must start from an empty context
    const ModSymbolsError result = parse_mod_symbols(symbols, code, symbol_file_samples::base_sections(), context);
    if (result != ModSymbolsError::Good) {
        check(is_empty(context), "a failed read left a context behind");
        return 0;
    }
    // Runs before writing, as prepare_for_writing silently skips a function whose section index is
    // out of range.
    check_indices(context, code);

    const std::vector<std::uint8_t> first = write_back(context);
    TranslationContext again;
    check(parse_mod_symbols(first, code, symbol_file_samples::base_sections(), again) == ModSymbolsError::Good,
          "a written file was refused");
    // Compares the two written files, not the input, so an accepted input need not match the
    // writer's output byte for byte.
    check(first == write_back(std::move(again)), "reading and writing changed the file");
    return 0;
}
