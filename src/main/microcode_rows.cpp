/*
 * Inserts one text and one data segment row into Lumra's built-in tables, each row carrying the
 * descriptor looked up for its microcode.
 */
#include "port/microcode_rows.h"

#include "game_rom_facts.h"
#include "lumra/core/gbi.h"

#include <algorithm>
#include <cstdint>

namespace port {
namespace {

void add_row(std::vector<Lumra::GBISegmentHash>& table, const game_rom_facts::MicrocodeRow& row) {
    // The table must already be sorted by size; a row of equal size goes after those present.
    const auto at = std::upper_bound(table.begin(), table.end(), row.size,
                                     [](std::uint32_t size, const Lumra::GBISegmentHash& r) { return size < r.size; });
    table.insert(at, {row.size, row.hash, {Lumra::findGBIDescriptor(row.microcode)}});
}

} // namespace

void register_game_microcode() {
    const Lumra::GBIDatabase db = Lumra::builtinGBIDatabase();
    add_row(*db.textTable, game_rom_facts::graphics_microcode_text);
    add_row(*db.dataTable, game_rom_facts::graphics_microcode_data);
}

} // namespace port
