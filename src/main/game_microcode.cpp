/*
 * Adds the game's graphics microcode to the renderer's built-in text and data tables, so that a
 * lookup by size and hash finds it.
 */
#include "port/game_microcode.h"

#include "game_rom_facts.h"
#include "lumra/core/gbi.h"

#include <algorithm>

namespace port {
namespace {

void add_row(std::vector<Lumra::GBISegmentHash>& table, const game_rom_facts::MicrocodeRow& row) {
    for (const Lumra::GBISegmentHash& r : table)
        if (r.size == row.size && r.hash == row.hash) return;
    // The first renderer sorts the tables; rows added after it must keep the order.
    const auto at = std::upper_bound(table.begin(), table.end(), row.size,
                                     [](std::uint32_t size, const Lumra::GBISegmentHash& r) { return size < r.size; });
    // upper_bound puts the row behind those of equal size: with sizes 10, 20, 20, 30, a new 20
    // goes in at index 3.
    table.insert(at, {row.size, row.hash, {Lumra::findGBIDescriptor(row.microcode)}});
}

} // namespace

void register_game_microcode() {
    const Lumra::GBIDatabase db = Lumra::builtinGBIDatabase();
    add_row(*db.textTable, game_rom_facts::graphics_microcode_text);
    add_row(*db.dataTable, game_rom_facts::graphics_microcode_data);
}

} // namespace port
