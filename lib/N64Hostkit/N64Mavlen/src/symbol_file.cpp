/*
 * Reads and writes the binary symbol file of a mod, turning it into a TranslationContext and back.
 * The layout is a file header, ten counts, a block of name bytes, the sections with their
 * functions and relocations, and then one table after another in a fixed order. Parsing moves a
 * bounds-checked Cursor once through the file; BodyReader fills the context on the way and leaves
 * the checks against the code file to the end. Writing gathers all names first, because their
 * block precedes the records that point into it. Reader and writer must agree on every field
 * position, so a change to one needs the same change in the other.
 */
#include "N64Mavlen/symbol_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace N64Mavlen {

namespace {

// Sizes are in bytes, and everything after the file header is made of 32-bit words, so a 28-byte
// section record has 7 words. The field numbers used when reading and the value lists used when
// writing must match these sizes.
constexpr std::size_t file_header_size = 12;
constexpr std::size_t section_record_size = 28;
constexpr std::size_t function_record_size = 8;
constexpr std::size_t reloc_record_size = 16;
constexpr std::size_t dependency_record_size = 12;
constexpr std::size_t import_record_size = 12;
constexpr std::size_t dependency_event_record_size = 12;
constexpr std::size_t replacement_record_size = 16;
constexpr std::size_t export_record_size = 12;
constexpr std::size_t callback_record_size = 8;
constexpr std::size_t event_record_size = 8;
constexpr std::size_t hook_record_size = 16;

// Bits of a section's flags word. The reader accepts a section only with both set or both clear,
// and ignores the remaining bits.
constexpr std::uint32_t section_fixed_address = 1u << 0;
constexpr std::uint32_t section_globally_loaded = 1u << 1;

// Assembles the bytes little-endian whatever the host's order, and needs no alignment: 78 56 34 12
// gives 0x12345678. Each byte is widened to unsigned before its shift, since shifting a promoted
// int by 24 could run into the sign bit.
std::uint32_t load_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// One table of fixed-size records, already known to lie inside the file.
class Records {
public:
    // A default-constructed table has record size 0, which size() reports as no records instead of
    // dividing by zero.
    Records() = default;
    Records(std::span<const std::uint8_t> bytes, std::size_t record_size) : bytes_(bytes), record_size_(record_size) {}
    std::size_t size() const { return record_size_ == 0 ? 0 : bytes_.size() / record_size_; }
    // Does no bounds check: record must be below size() and word below the record size divided by
    // 4. With 12-byte records, record 2 and word 1 read at byte 2 * 12 + 4 = 28.
    std::uint32_t field(std::size_t record, std::size_t word) const {
        return load_u32(bytes_.data() + record * record_size_ + word * 4);
    }

private:
    std::span<const std::uint8_t> bytes_{};
    std::size_t record_size_ = 0;
};

// A forward-only position in the file, through which all body reads go. pos_ never exceeds the
// file size, so remaining() cannot wrap. The spans it hands out point into the caller's file
// bytes, which have to outlive them.
class Cursor {
public:
    // A start beyond the end is pulled back to it, so a file shorter than its header leaves
    // nothing to read and the first take fails.
    Cursor(std::span<const std::uint8_t> file, std::size_t start) : file_(file), pos_(std::min(start, file.size())) {}

    std::size_t remaining() const { return file_.size() - pos_; }
    bool at_end() const { return pos_ == file_.size(); }

    bool take_bytes(std::size_t count, std::span<const std::uint8_t>& out) {
        // Compares with what is left instead of adding to pos_, since that sum could wrap for a
        // huge count. On failure neither the position nor out changes.
        if (count > remaining()) return false;
        out = file_.subspan(pos_, count);
        pos_ += count;
        return true;
    }
    // count is at most 2^32 - 1 and record sizes are small, so the product fits.
    bool take_records(std::uint32_t count, std::size_t record_size, Records& out) {
        std::span<const std::uint8_t> bytes;
        if (!take_bytes(std::size_t(count) * record_size, bytes)) return false;
        out = Records(bytes, record_size);
        return true;
    }
    // Reads N words as one unit, so a file ending in the middle of the record fails without moving
    // the position.
    template <std::size_t N> bool take_words(std::array<std::uint32_t, N>& out) {
        std::span<const std::uint8_t> bytes;
        if (!take_bytes(N * 4, bytes)) return false;
        for (std::size_t i = 0; i < N; i++) out[i] = load_u32(bytes.data() + i * 4);
        return true;
    }

private:
    std::span<const std::uint8_t> file_;
    std::size_t pos_;
};

// The members stand in the order of the header words. read_structure fills them by position, so
// reordering them here would swap counts without a compile error.
struct Counts {
    std::uint32_t sections = 0;
    std::uint32_t dependencies = 0;
    std::uint32_t imports = 0;
    std::uint32_t dependency_events = 0;
    std::uint32_t replacements = 0;
    std::uint32_t exports = 0;
    std::uint32_t callbacks = 0;
    std::uint32_t events = 0;
    std::uint32_t hooks = 0;
    std::uint32_t string_data_size = 0;
};

// A count from the header only sizes a reservation as far as the rest of the
// file could hold its records; a short file fails when the records are read.
std::size_t plausible(std::uint32_t count, const Cursor& cursor, std::size_t record_size) {
    // With 280 bytes left and 28-byte records, a count of 1000000 reserves room for 10.
    return std::min<std::size_t>(count, cursor.remaining() / record_size);
}

// The block of name bytes that records point into by start and size. Names have no terminator, so
// the size alone ends them.
class StringData {
public:
    explicit StringData(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    // The sum is taken without wrapping: a start near 2^32 must not pass.
    bool holds(std::uint32_t start, std::uint32_t size) const { return std::uint64_t(start) + size <= bytes_.size(); }
    // Copies without checking the range; read_name calls holds() first, and any other caller has
    // to do the same.
    std::string name(std::uint32_t start, std::uint32_t size) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + start, size);
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Reads a (start, size) name of record `index`, or prints why it cannot.
bool read_name(const StringData& strings, const char* what, std::size_t index, std::uint32_t start, std::uint32_t size,
               std::string& out) {
    if (!strings.holds(start, size)) {
        std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the string data's total size "
                    "of %zu\n",
                    what, index, start, size, strings.size());
        return false;
    }
    out = strings.name(start, size);
    return true;
}

// Reads everything after the file header in a single pass; since the cursor only moves forward, an
// object serves for one read() call. It writes straight into the caller's context, which after a
// failure still holds whatever was read up to then. Indices in the file count from 0 while
// functions and sections are appended, so the context has to be empty at the start.
class BodyReader {
public:
    BodyReader(std::span<const std::uint8_t> file, const BaseSectionMap& base_sections, TranslationContext& context,
               std::optional<std::span<const std::uint8_t>> code_file)
        : cursor_(file, file_header_size), base_sections_(base_sections), context_(context), code_file_(code_file) {}

    // Several faults may be present at once, and the order of these checks decides which error is
    // reported: structure, then functions, sections, replacements and hooks.
    ModSymbolsError read() {
        if (!read_structure()) return ModSymbolsError::CorruptSymbolFile;
        // Checks beyond the file's own structure come last, so that a file with
        // a structural fault always gives CorruptSymbolFile.
        if (function_outside_code_) return ModSymbolsError::FunctionOutOfBounds;
        if (!sections_inside_code()) return ModSymbolsError::SectionOutOfBounds;
        if (!function_indices_valid("Replacement", context_.replacements))
            return ModSymbolsError::ReplacementOutOfBounds;
        if (!function_indices_valid("Hook", context_.hooks)) return ModSymbolsError::HookOutOfBounds;
        return ModSymbolsError::Good;
    }

private:
    bool read_structure() {
        std::array<std::uint32_t, 10> header{};
        if (!cursor_.take_words(header)) return false;
        counts_ = {header[0], header[1], header[2], header[3], header[4],
                   header[5], header[6], header[7], header[8], header[9]};
        // Together with records made of whole words, this keeps every later record at a multiple
        // of 4 from the start of the file.
        if (counts_.string_data_size % 4 != 0) {
            std::printf("String data size of %zu is not a multiple of 4\n", std::size_t(counts_.string_data_size));
            return false;
        }
        std::span<const std::uint8_t> string_bytes;
        if (!cursor_.take_bytes(counts_.string_data_size, string_bytes)) return false;
        strings_.emplace(string_bytes);

        // Checked before anything is reserved or any section is read.
        if (counts_.sections > mod_symbols_max_sections) {
            std::printf("Section count of %zu exceeds the limit of %zu sections\n", std::size_t(counts_.sections),
                        mod_symbols_max_sections);
            return false;
        }
        // These reservations only save reallocations. The vectors still grow by what is really
        // read, so an estimate that is too small does no harm.
        context_.sections.reserve(plausible(counts_.sections, cursor_, section_record_size));
        context_.dependencies_by_name.reserve(plausible(counts_.dependencies, cursor_, dependency_record_size));
        context_.import_symbols.reserve(plausible(counts_.imports, cursor_, import_record_size));
        context_.dependency_events.reserve(plausible(counts_.dependency_events, cursor_, dependency_event_record_size));
        context_.callbacks.reserve(plausible(counts_.callbacks, cursor_, callback_record_size));
        context_.event_symbols.reserve(plausible(counts_.events, cursor_, event_record_size));
        context_.replacements.reserve(plausible(counts_.replacements, cursor_, replacement_record_size));
        context_.exported_functions.reserve(plausible(counts_.exports, cursor_, export_record_size));

        for (std::size_t i = 0; i < counts_.sections; i++) {
            if (!read_section(i)) return false;
        }
        // The order of the calls is the order of the tables in the file, and && stops at the first
        // failure. It also meets their needs: imports and dependency events use the positions
        // recorded for dependencies, and callbacks those recorded for dependency events. The final
        // at_end() refuses a file with bytes left over after the last table.
        return read_dependencies() && read_imports() && read_dependency_events() && read_replacements() &&
               read_exports() && read_callbacks() && read_events() && read_hooks() && cursor_.at_end();
    }

    // Reads one section record and the two lists that follow it directly, first all functions and
    // then all relocations.
    bool read_section(std::size_t i) {
        std::array<std::uint32_t, 7> record{};
        if (!cursor_.take_words(record)) return false;
        const auto [flags, rom_offset, vram, size, bss_size, function_count, reloc_count] = record;

        // The reference stays valid for the whole method because the helpers called below append
        // functions and relocations but no further section.
        TranslatedSection& section = context_.sections.emplace_back();
        section.rom_addr = rom_offset;
        section.ram_addr = vram;
        section.size = size;
        section.bss_size = bss_size;
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        section.fixed_address = (flags & section_fixed_address) != 0;
        section.globally_loaded = (flags & section_globally_loaded) != 0;
        // Together with the next test this leaves two permitted kinds of section: fixed and
        // globally loaded, or neither.
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }

        Records functions;
        Records relocs;
        // Both lists are taken from the cursor before either is decoded, so the counts are known
        // to fit in the file before the loops start.
        if (!cursor_.take_records(function_count, function_record_size, functions)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(function_count));
            return false;
        }
        if (!cursor_.take_records(reloc_count, reloc_record_size, relocs)) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(reloc_count));
            return false;
        }

        for (std::size_t j = 0; j < functions.size(); j++) {
            if (!read_function(i, j, functions.field(j, 0), functions.field(j, 1))) return false;
        }
        section.relocs.reserve(relocs.size());
        for (std::size_t k = 0; k < relocs.size(); k++) {
            if (!read_reloc(i, k, relocs.field(k, 0), relocs.field(k, 1), relocs.field(k, 2), relocs.field(k, 3)))
                return false;
        }
        return true;
    }

    // Appends one function and, if there is a code file, its instruction words. Functions are
    // numbered across all sections in file order: with 3 functions in section 0, the first of
    // section 1 has index 3, and the exports, callbacks, replacements and hooks use that number.
    bool read_function(std::size_t i, std::size_t j, std::uint32_t offset, std::uint32_t size) {
        const TranslatedSection& section = context_.sections[i];
        // The alignment test below applies to this sum, not to the offset alone. A section at
        // 0x1000 and an offset of 0x24 give 0x1024.
        const std::uint32_t rom = section.rom_addr + offset;
        if (rom % 4 != 0) {
            std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", j, i);
            return false;
        }
        if (size % 4 != 0) {
            std::printf("Function %zu in section %zu size is not a multiple of 4\n", j, i);
            return false;
        }
        TranslatedFunction& function = context_.functions.emplace_back();
        function.vram = section.ram_addr + offset;
        function.rom = rom;
        function.section_index = static_cast<std::uint16_t>(i);
        // Without a code file the words are zeros, but their number still records the size: 0x20
        // bytes become 8 words.
        if (!code_file_) {
            function.words.assign(size / 4, 0);
        } else if (std::uint64_t(rom) + size > code_file_->size()) {
            // Refused once the rest has been read; its words are never allocated.
            function_outside_code_ = true;
        } else {
            function.words.resize(size / 4);
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for a length of 0.
            if (size != 0) std::memcpy(function.words.data(), code_file_->data() + rom, size); // as stored, no swap
        }
        // Stores the index of the function just appended. An address maps to a list because
        // functions in different sections may share one.
        context_.functions_by_vram[function.vram].push_back(context_.functions.size() - 1);
        return true;
    }

    // Decodes the target word into one of four cases: an event, an import, a section of the base
    // program found by its ROM address, or a section of this file.
    bool read_reloc(std::size_t i, std::size_t k, std::uint32_t offset, std::uint32_t type, std::uint32_t value,
                    std::uint32_t target) {
        TranslatedSection& section = context_.sections[i];
        SectionReloc reloc;
        // The file stores the position relative to the section, while the context holds a full
        // address: 0x10 in a section at 0x80400000 becomes 0x80400010. The writer subtracts it
        // again.
        reloc.address = offset + section.ram_addr;
        reloc.type = static_cast<std::uint8_t>(type & 0xFF);
        // These two are compared as whole values and have to come first, because the next test
        // looks at the local bit alone and would sort them into one of the other cases.
        if (target == mod_symbols_event_target || target == mod_symbols_import_target) {
            const bool event = target == mod_symbols_event_target;
            // The generators index the symbol tables with it.
            const std::uint32_t symbols = event ? counts_.events : counts_.imports;
            // Compared with the header's count because the event and import tables come later in
            // the file. If they turn out shorter than announced, reading them fails and so does
            // the whole file.
            if (value >= symbols) {
                std::printf("Reloc %zu in section %zu references %s %u, but only %zu %s were specified\n", k, i,
                            event ? "event" : "import", value, std::size_t(symbols), event ? "events" : "imports");
                return false;
            }
            reloc.target_section = event ? SectionEvent : SectionImport;
            reloc.symbol_index = value;
            reloc.target_section_offset = 0;
            reloc.reference_symbol = true;
        } else if ((target & mod_symbols_local_target) == 0) {
            // The target word is the ROM address of a base section, and the map turns it into that
            // section's index.
            auto it = base_sections_.find(target);
            if (it == base_sections_.end()) {
                std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any original "
                            "section\n",
                            k, i, target);
                return false;
            }
            reloc.target_section = it->second;
            reloc.target_section_offset = value;
            reloc.symbol_index = 0;
            reloc.reference_symbol = true;
        } else {
            // For a local target the section index sits in the low 16 bits, beside the marker bit
            // that led here.
            const std::uint16_t index = static_cast<std::uint16_t>(target & 0xFFFF);
            // Uses the announced count and not the number of sections read so far, since a
            // relocation may point to a section further on in the file.
            if (index >= counts_.sections) {
                std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", k, i,
                            unsigned(index), std::size_t(counts_.sections));
                return false;
            }
            reloc.target_section = index;
            reloc.target_section_offset = value;
            reloc.symbol_index = 0;
            reloc.reference_symbol = false;
        }
        section.relocs.push_back(reloc);
        return true;
    }

    // Takes a whole table at once and prints its name if the file is too short, so the callers
    // need no message of their own.
    bool take_table(const char* table, std::uint32_t count, std::size_t record_size, Records& out) {
        if (cursor_.take_records(count, record_size, out)) return true;
        std::printf("Failed to read %s (count: %zu)\n", table, std::size_t(count));
        return false;
    }

    bool read_dependencies() {
        Records records;
        if (!take_table("dependencies", counts_.dependencies, dependency_record_size, records)) return false;
        // Repeated names merge into one dependency; later records name it by
        // position in the file, so keep where each position went.
        dependency_of_record_.reserve(records.size());
        std::string name;
        for (std::size_t d = 0; d < records.size(); d++) {
            // Word 0 of a dependency record is not read; the writer sets it to 0. The name's start
            // and size are words 1 and 2.
            if (!read_name(*strings_, "Dependency", d, records.field(d, 1), records.field(d, 2), name)) return false;
            // In an empty context the names x, y, x would record the positions 0, 1, 0, so an
            // import that refers to record 2 reaches the first x.
            dependency_of_record_.push_back(context_.add_dependency(name));
        }
        return true;
    }

    bool read_imports() {
        Records records;
        if (!take_table("imports", counts_.imports, import_record_size, records)) return false;
        std::string name;
        for (std::size_t m = 0; m < records.size(); m++) {
            if (!read_name(*strings_, "Import", m, records.field(m, 0), records.field(m, 1), name)) return false;
            const std::uint32_t dependency = records.field(m, 2);
            // By now dependency_of_record_ has exactly one entry for each announced dependency, so
            // passing this test makes the lookup below valid.
            if (dependency >= counts_.dependencies) {
                std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", m,
                            dependency, std::size_t(counts_.dependencies));
                return false;
            }
            // The position in the file is translated to the merged dependency here; a refusal by
            // the context counts as a fault in the file's structure.
            if (!context_.add_import_symbol(name, dependency_of_record_[dependency])) return false;
        }
        return true;
    }

    bool read_dependency_events() {
        Records records;
        if (!take_table("dependency events", counts_.dependency_events, dependency_event_record_size, records))
            return false;
        event_of_record_.reserve(records.size());
        std::string name;
        for (std::size_t e = 0; e < records.size(); e++) {
            if (!read_name(*strings_, "Dependency event", e, records.field(e, 0), records.field(e, 1), name))
                return false;
            const std::uint32_t dependency = records.field(e, 2);
            if (dependency >= counts_.dependencies) {
                std::printf("Dependency event %zu belongs to dependency %u, but only %zu dependencies were specified\n",
                            e, dependency, std::size_t(counts_.dependencies));
                return false;
            }
            std::size_t event_index = 0;
            // add_dependency_event reports the event's index through its last argument. Keeping
            // that index per record lets callbacks, which name events by file position, find the
            // right one.
            if (!context_.add_dependency_event(name, dependency_of_record_[dependency], event_index)) return false;
            event_of_record_.push_back(event_index);
        }
        return true;
    }

    // Replacements and hooks share one record layout and are copied unchanged.
    template <typename Entry>
    bool read_function_targets(const char* table, std::uint32_t count, std::size_t record_size,
                               std::vector<Entry>& out) {
        Records records;
        if (!take_table(table, count, record_size, records)) return false;
        for (std::size_t r = 0; r < records.size(); r++) {
            // The four words go into the entry by position, in the order the writer emits them:
            // function index, target section ROM address, target address and flags. The function
            // index is not checked here, because read() gives a bad one its own error code after
            // the structure has passed.
            out.push_back({records.field(r, 0), records.field(r, 1), records.field(r, 2), records.field(r, 3)});
        }
        return true;
    }
    bool read_replacements() {
        return read_function_targets("replacements", counts_.replacements, replacement_record_size,
                                     context_.replacements);
    }
    bool read_hooks() { return read_function_targets("hooks", counts_.hooks, hook_record_size, context_.hooks); }

    // Gives exported functions their names. All sections have been read by now, so the number of
    // functions is final and each index can be checked at once.
    bool read_exports() {
        Records records;
        if (!take_table("exports", counts_.exports, export_record_size, records)) return false;
        // An empty first name must not let a second export through.
        std::vector<bool> exported(context_.functions.size(), false);
        std::string name;
        for (std::size_t x = 0; x < records.size(); x++) {
            const std::uint32_t index = records.field(x, 0);
            if (index >= context_.functions.size()) {
                std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", x,
                            index, context_.functions.size());
                return false;
            }
            if (!read_name(*strings_, "Export", x, records.field(x, 1), records.field(x, 2), name)) return false;
            TranslatedFunction& function = context_.functions[index];
            // Tested before the name is replaced, so the message can show both the earlier and the
            // new name.
            if (exported[index]) {
                std::printf("Function %u is exported twice (%s and %s)\n", index, function.name.c_str(), name.c_str());
                return false;
            }
            exported[index] = true;
            context_.exported_functions.push_back(index);
            // Moving leaves name in an unspecified state, which is fine because read_name assigns
            // it anew before its next use.
            function.name = std::move(name);
        }
        return true;
    }

    // Connects an event of another mod to a function of this one; both are given by their position
    // in the file.
    bool read_callbacks() {
        Records records;
        if (!take_table("callbacks", counts_.callbacks, callback_record_size, records)) return false;
        for (std::size_t c = 0; c < records.size(); c++) {
            const std::uint32_t event = records.field(c, 0);
            const std::uint32_t function = records.field(c, 1);
            if (event >= counts_.dependency_events) {
                std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                            "specified\n",
                            c, event, std::size_t(counts_.dependency_events));
                return false;
            }
            if (function >= context_.functions.size()) {
                std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", c, function,
                            context_.functions.size());
                return false;
            }
            // The function index is passed on as it is, while the event position first goes
            // through event_of_record_.
            context_.add_callback(event_of_record_[event], function);
        }
        return true;
    }

    bool read_events() {
        Records records;
        if (!take_table("events", counts_.events, event_record_size, records)) return false;
        std::string name;
        for (std::size_t e = 0; e < records.size(); e++) {
            if (!read_name(*strings_, "Event", e, records.field(e, 0), records.field(e, 1), name)) return false;
            // Added in file order, because event relocations refer to these symbols by position.
            context_.add_event_symbol(name);
        }
        return true;
    }

    // The loader copies each section's contents out of the code file.
    bool sections_inside_code() const {
        // With no code file there is nothing to compare with, so every section passes.
        if (!code_file_) return true;
        for (std::size_t i = 0; i < context_.sections.size(); i++) {
            const TranslatedSection& section = context_.sections[i];
            // Added in 64 bits: an offset of 0xFFFFFFF0 and a size of 0x20 give 0x100000010 and
            // are refused, where a 32-bit sum would wrap to 0x10. The bss size is not counted, as
            // bss has no bytes in the file.
            if (std::uint64_t(section.rom_addr) + section.size > code_file_->size()) {
                std::printf("Section %zu has a rom offset of 0x%08X and size of 0x%08X, which extend beyond the code "
                            "file's size of %zu\n",
                            i, section.rom_addr, section.size, code_file_->size());
                return false;
            }
        }
        return true;
    }

    // Serves replacements and hooks alike, since both entry types have a function_index. An empty
    // list is valid.
    template <typename Entry> bool function_indices_valid(const char* what, const std::vector<Entry>& entries) const {
        for (std::size_t r = 0; r < entries.size(); r++) {
            if (entries[r].function_index >= context_.functions.size()) {
                std::printf("%s %zu has a function index of %u, but the symbol file only has %zu functions\n", what, r,
                            entries[r].function_index, context_.functions.size());
                return false;
            }
        }
        return true;
    }

    Cursor cursor_;
    const BaseSectionMap& base_sections_;
    TranslationContext& context_;
    // When empty, function words are filled with zeros and the checks against the code are
    // skipped. That differs from an engaged but empty span, against which any function or section
    // with a size fails.
    std::optional<std::span<const std::uint8_t>> code_file_;
    Counts counts_{};
    // Set once the string block has been located, which happens before the first read_name call
    // dereferences it.
    std::optional<StringData> strings_{};
    // This list and the next are indexed by record position in the file and hold indices into the
    // context.
    std::vector<std::size_t> dependency_of_record_{};
    std::vector<std::size_t> event_of_record_{};
    // Remembers a function that reaches beyond the code file, so that reading can go on and a
    // later structural fault still takes precedence.
    bool function_outside_code_ = false;
};

} // namespace

// The context is cleared at the start and again after any error, so the caller ends up with either
// a completely read file or an empty context, never with part of one.
ModSymbolsError parse_mod_symbols(std::span<const std::uint8_t> symbol_file, std::span<const std::uint8_t> code_file,
                                  const BaseSectionMap& base_sections, TranslationContext& context) {
    context = TranslationContext();
    // The length is tested first, which keeps the magic comparison and the version read below
    // inside the file. The magic and the 4-byte version together have to fill the 12 header bytes,
    // since BodyReader starts right behind them.
    if (symbol_file.size() < file_header_size ||
        std::memcmp(symbol_file.data(), mod_symbols_magic, sizeof(mod_symbols_magic)) != 0) {
        return ModSymbolsError::NotASymbolFile;
    }
    if (load_u32(symbol_file.data() + sizeof(mod_symbols_magic)) != mod_symbols_version) {
        return ModSymbolsError::UnknownVersion;
    }
    const ModSymbolsError result = BodyReader(symbol_file, base_sections, context, code_file).read();
    if (result != ModSymbolsError::Good) context = TranslationContext();
    return result;
}

// Reads the body alone: the magic and version are not examined, and the context is neither cleared
// before nor after. Pass an empty context, and discard it if the result is false. With no code
// file given, functions get zero words and only the structure, replacement and hook checks can
// fail.
bool parse_mod_symbols_v1(std::span<const std::uint8_t> symbol_file, const BaseSectionMap& base_sections,
                          TranslationContext& context) {
    return BodyReader(symbol_file, base_sections, context, std::nullopt).read() == ModSymbolsError::Good;
}

namespace {

// Collects the output bytes, with integers little-endian to match load_u32.
class Writer {
public:
    Writer() { bytes_.reserve(1024); }

    void u32(std::uint32_t value) {
        // Emits the lowest byte first, so 28 becomes 1C 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void u32s(std::initializer_list<std::uint32_t> values) {
        for (std::uint32_t v : values) u32(v);
    }
    void raw(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void patch_u32(std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; b++) bytes_[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    std::size_t size() const { return bytes_.size(); }
    // Moves the buffer out, so it has to be the last call on a writer.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Where a name lies in the string block, in bytes counted from the start of that block.
struct NameSpan {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// Packs names end to end without terminators and without merging equal ones. Adding ab and then
// cde gives the spans (0, 2) and (2, 3).
class StringTable {
public:
    NameSpan add(const std::string& name) {
        const NameSpan span{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(name.size())};
        bytes_.insert(bytes_.end(), name.begin(), name.end());
        return span;
    }
    // Rounds up to the multiple of 4 that the reader demands: 5 bytes become 8, and 8 stay 8. It
    // runs after the last add, so the zero bytes belong to no span.
    void pad() { bytes_.resize((bytes_.size() + 3) / 4 * 4, '\0'); }
    // add() narrows its positions to 32 bits, so the spans can be relied on only once this has
    // returned true.
    bool fits() const { return bytes_.size() <= std::numeric_limits<std::uint32_t>::max(); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Returns one span per item in the same order, so the writer can later pair spans[i] with
// items[i]. The callback picks the name out of an item.
template <typename T, typename Name>
std::vector<NameSpan> add_names(StringTable& table, const std::vector<T>& items, Name name) {
    std::vector<NameSpan> spans;
    spans.reserve(items.size());
    for (const T& item : items) spans.push_back(table.add(name(item)));
    return spans;
}

// Writes each section followed by its functions and relocations, as read_section expects them. A
// false return can leave a partly written section in the writer, so the caller has to drop the
// whole output.
bool write_sections(Writer& out, const TranslationContext& context) {
    for (std::size_t i = 0; i < context.sections.size(); i++) {
        const TranslatedSection& section = context.sections[i];
        static const std::vector<std::size_t> no_functions;
        // section_functions may be shorter than the list of sections; those beyond its end are
        // written with no functions.
        const std::vector<std::size_t>& functions =
            i < context.section_functions.size() ? context.section_functions[i] : no_functions;
        out.u32s({(section.fixed_address ? section_fixed_address : 0u) |
                      (section.globally_loaded ? section_globally_loaded : 0u),
                  section.rom_addr, section.ram_addr, section.size, section.bss_size,
                  static_cast<std::uint32_t>(functions.size()), static_cast<std::uint32_t>(section.relocs.size())});
        for (std::size_t j = 0; j < functions.size(); j++) {
            if (functions[j] >= context.functions.size()) {
                std::printf("Internal error: function %zu in section %zu is function %zu, but only %zu exist. Please "
                            "report this issue.\n",
                            j, i, functions[j], context.functions.size());
                return false;
            }
            const TranslatedFunction& function = context.functions[functions[j]];
            // Only the offset from the section's address is stored, and the reader adds that same
            // offset to the section's ROM address. A function must therefore lie equally far into
            // its section in ROM and in memory. The size follows from the number of words, so 8
            // words give 32.
            out.u32s({function.vram - section.ram_addr, static_cast<std::uint32_t>(function.words.size() * 4)});
        }
        for (std::size_t k = 0; k < section.relocs.size(); k++) {
            const SectionReloc& reloc = section.relocs[k];
            std::uint32_t value = reloc.target_section_offset;
            std::uint32_t target = 0;
            // The special section values are tested before reference_symbol. The reader sets that
            // flag for events and imports too, so testing it first would use a special value as an
            // index into ref_sections.
            if (reloc.target_section == SectionEvent) {
                value = reloc.symbol_index;
                target = mod_symbols_event_target;
            } else if (reloc.target_section == SectionImport) {
                value = reloc.symbol_index;
                target = mod_symbols_import_target;
            } else if (reloc.target_section == SectionAbsolute) {
                std::printf("Internal error: reloc %zu in section %zu references an absolute symbol and should have "
                            "been relocated already. Please report this issue.\n",
                            k, i);
                return false;
            } else if (reloc.reference_symbol) {
                if (reloc.target_section >= context.ref_sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references reference section %u, but only "
                                "%zu exist. Please report this issue.\n",
                                k, i, unsigned(reloc.target_section), context.ref_sections.size());
                    return false;
                }
                // A base section is written as its ROM address and not its index, because the
                // reader finds it again through a map keyed by that address.
                target = context.ref_sections[reloc.target_section].rom_addr;
            } else {
                if (reloc.target_section >= context.sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                                "Please report this issue.\n",
                                k, i, unsigned(reloc.target_section), context.sections.size());
                    return false;
                }
                target = reloc.target_section | mod_symbols_local_target;
            }
            out.u32s({reloc.address - section.ram_addr, reloc.type, value, target});
        }
    }
    return true;
}

} // namespace

// Builds the whole file in memory and returns an empty vector on any error, which cannot be
// mistaken for success because even a file without contents has its header and counts.
std::vector<std::uint8_t> write_mod_symbols_v1(const TranslationContext& context) {
    if (context.sections.size() > mod_symbols_max_sections) {
        std::printf("Internal error: %zu sections exceed the limit of %zu. Please report this issue.\n",
                    context.sections.size(), mod_symbols_max_sections);
        return {};
    }
    // Has to run before the names are collected, as the lookup for export names indexes the
    // functions without a check.
    for (std::size_t x = 0; x < context.exported_functions.size(); x++) {
        if (context.exported_functions[x] >= context.functions.size()) {
            std::printf("Internal error: export %zu is function %zu, but only %zu exist. Please report this issue.\n",
                        x, context.exported_functions[x], context.functions.size());
            return {};
        }
    }

    StringTable strings;
    const auto dependency_names =
        add_names(strings, context.dependencies, [](const std::string& s) -> const std::string& { return s; });
    const auto import_names = add_names(strings, context.import_symbols,
                                        [](const ImportedSymbol& s) -> const std::string& { return s.name; });
    const auto dependency_event_names = add_names(
        strings, context.dependency_events, [](const ImportedEvent& e) -> const std::string& { return e.event_name; });
    const auto export_names =
        add_names(strings, context.exported_functions,
                  [&](std::size_t index) -> const std::string& { return context.functions[index].name; });
    const auto event_names =
        add_names(strings, context.event_symbols, [](const ProvidedEvent& e) -> const std::string& { return e.name; });
    strings.pad();
    // Stops before any truncated position could reach the output.
    if (!strings.fits()) {
        std::printf("Internal error: %zu bytes of names exceed the string data's limit. Please report this issue.\n",
                    strings.bytes().size());
        return {};
    }

    Writer out;
    out.raw(mod_symbols_magic, sizeof(mod_symbols_magic));
    out.u32(mod_symbols_version);
    auto count = [](std::size_t n) { return static_cast<std::uint32_t>(n); };
    // The counts follow the member order of Counts, and the last one is the padded size of the
    // string block.
    out.u32s({count(context.sections.size()), count(context.dependencies.size()), count(context.import_symbols.size()),
              count(context.dependency_events.size()), count(context.replacements.size()),
              count(context.exported_functions.size()), count(context.callbacks.size()),
              count(context.event_symbols.size()), count(context.hooks.size()), count(strings.bytes().size())});
    out.raw(strings.bytes().data(), strings.bytes().size());

    // The tables after the sections follow in the order in which read_structure calls its readers.
    if (!write_sections(out, context)) return {};

    for (const NameSpan& name : dependency_names) out.u32s({0, name.start, name.size});
    for (std::size_t m = 0; m < context.import_symbols.size(); m++) {
        // The dependency index can be written unchanged because the dependency records above were
        // emitted in the order of context.dependencies.
        out.u32s({import_names[m].start, import_names[m].size, count(context.import_symbols[m].dependency_index)});
    }
    for (std::size_t e = 0; e < context.dependency_events.size(); e++) {
        out.u32s({dependency_event_names[e].start, dependency_event_names[e].size,
                  count(context.dependency_events[e].dependency_index)});
    }
    for (const ReplacementEntry& r : context.replacements) {
        // Only the lowest flag bit is kept, here and for the hooks below.
        out.u32s({r.function_index, r.target_section_vrom, r.target_vram, r.flags & 1u});
    }
    for (std::size_t x = 0; x < context.exported_functions.size(); x++) {
        // Function indices are written as they stand, while the reader numbers functions by their
        // order in the file. They agree only if section_functions, taken section by section, lists
        // the functions in the order of context.functions.
        out.u32s({count(context.exported_functions[x]), export_names[x].start, export_names[x].size});
    }
    for (const EventCallback& c : context.callbacks) {
        out.u32s({count(c.dependency_event_index), count(c.function_index)});
    }
    for (const NameSpan& name : event_names) out.u32s({name.start, name.size});
    for (const HookEntry& h : context.hooks) {
        out.u32s({h.function_index, h.target_section_vrom, h.target_vram, h.flags & 1u});
    }
    return out.take();
}

} // namespace N64Mavlen
