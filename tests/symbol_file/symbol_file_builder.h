#pragma once
// Lays out symbol files record by record, independently of the writer, so the
// tests can make files the writer never would: bad counts, names past the
// string data, truncated tables, stray bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace symbol_file_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct FunctionRecord {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct RelocRecord {
    std::uint32_t offset = 0;
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    std::uint32_t target = 0;
};

struct SectionRecord {
    std::uint32_t flags = 0;
    std::uint32_t rom = 0;
    std::uint32_t vram = 0;
    std::uint32_t size = 0;
    std::uint32_t bss = 0;
    std::vector<FunctionRecord> functions{};
    std::vector<RelocRecord> relocs{};
};

// Names are given as (start, size) into `strings`; name() appends one.
struct FileLayout {
    std::string strings{};
    std::vector<SectionRecord> sections{};
    std::vector<std::array<std::uint32_t, 3>> dependencies{};      // reserved, start, size
    std::vector<std::array<std::uint32_t, 3>> imports{};           // start, size, dependency
    std::vector<std::array<std::uint32_t, 3>> dependency_events{}; // start, size, dependency
    std::vector<std::array<std::uint32_t, 4>> replacements{};      // function, section rom, vram, flags
    std::vector<std::array<std::uint32_t, 3>> exports{};           // function, start, size
    std::vector<std::array<std::uint32_t, 2>> callbacks{};         // dependency event, function
    std::vector<std::array<std::uint32_t, 2>> events{};            // start, size
    std::vector<std::array<std::uint32_t, 4>> hooks{};             // function, section rom, vram, flags
    std::optional<std::uint32_t> string_size{};                    // in the count header, instead of the padded size

    std::array<std::uint32_t, 2> name(const std::string& text) {
        const std::array<std::uint32_t, 2> span{static_cast<std::uint32_t>(strings.size()),
                                                static_cast<std::uint32_t>(text.size())};
        strings += text;
        return span;
    }

    Bytes bytes() const {
        Bytes out = {'N', '6', '4', 'M', 'S', 'Y', 'M', 'S'};
        put_u32(out, 1);
        std::string data = strings;
        data.resize((data.size() + 3) / 4 * 4, '\0');
        for (std::size_t n : {sections.size(), dependencies.size(), imports.size(), dependency_events.size(),
                              replacements.size(), exports.size(), callbacks.size(), events.size(), hooks.size()}) {
            put_u32(out, static_cast<std::uint32_t>(n));
        }
        put_u32(out, string_size.value_or(static_cast<std::uint32_t>(data.size())));
        out.insert(out.end(), data.begin(), data.end());
        for (const SectionRecord& s : sections) {
            for (std::uint32_t v : {s.flags, s.rom, s.vram, s.size, s.bss}) put_u32(out, v);
            put_u32(out, static_cast<std::uint32_t>(s.functions.size()));
            put_u32(out, static_cast<std::uint32_t>(s.relocs.size()));
            for (const FunctionRecord& f : s.functions) {
                put_u32(out, f.offset);
                put_u32(out, f.size);
            }
            for (const RelocRecord& r : s.relocs) {
                for (std::uint32_t v : {r.offset, r.type, r.value, r.target}) put_u32(out, v);
            }
        }
        auto table = [&](const auto& records) {
            for (const auto& record : records)
                for (std::uint32_t v : record) put_u32(out, v);
        };
        table(dependencies);
        table(imports);
        table(dependency_events);
        table(replacements);
        table(exports);
        table(callbacks);
        table(events);
        table(hooks);
        return out;
    }
};

// Count header fields, by position.
enum CountField : std::size_t {
    SectionCount,
    DependencyCount,
    ImportCount,
    DependencyEventCount,
    ReplacementCount,
    ExportCount,
    CallbackCount,
    EventCount,
    HookCount,
    StringDataSize,
};

inline void set_count(Bytes& file, CountField field, std::uint32_t value) {
    const std::size_t at = 12 + 4 * field;
    for (int b = 0; b < 4; b++) file[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

} // namespace symbol_file_test
