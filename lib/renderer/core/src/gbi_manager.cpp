/*
 * Picks the command table for a task by hashing its text and data segments in emulated RAM and
 * looking both digests up in size-sorted tables. The constructor has to sort those tables first,
 * because the lookup hashes forward once and stops at the first row that is too long. A descriptor
 * listed by both matched rows names the family, whose record is filled on first use and handed out
 * again later. Detecting another descriptor of the same family rewrites the flags in that same
 * record, so a pointer returned earlier sees the new values.
 */
#include "lumra/core/gbi.h"

#include "lumra/core/gbi_extended.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <xxhash.h>

namespace Lumra {

namespace {

// Set once the built-in tables are in order. Managers built on them share the tables, so later
// ones skip the sort.
bool builtinSorted = false;

// Runs after setupCommon so that a family can replace common entries, as S2DEX does with 0xE4. A
// family without a case keeps the common handlers alone.
void setupFamily(GBI& gbi, GBIFamily family) {
    switch (family) {
    case GBIFamily::F3D: GBI::setupF3D(gbi); break;
    case GBIFamily::F3DGE007: GBI::setupF3DGE007(gbi); break;
    case GBIFamily::F3DPD: GBI::setupF3DPD(gbi); break;
    case GBIFamily::F3DWaveRace: GBI::setupF3DWaveRace(gbi); break;
    case GBIFamily::F3DEX: GBI::setupF3DEX(gbi); break;
    case GBIFamily::F3DEX2: GBI::setupF3DEX2(gbi); break;
    case GBIFamily::F3DZEX2: GBI::setupF3DZEX2(gbi); break;
    case GBIFamily::L3DEX2: GBI::setupL3DEX2(gbi); break;
    case GBIFamily::S2DEX: GBI::setupS2DEX(gbi); break;
    case GBIFamily::S2DEX2: GBI::setupS2DEX2(gbi); break;
    default:
        break;
    }
}

} // namespace

GBIManager::GBIManager() : GBIManager(builtinGBIDatabase()) {}

GBIManager::GBIManager(GBIDatabase database) : database_(database) {
    GBIExtended::setupTable();
    const GBIDatabase builtin = builtinGBIDatabase();
    // Both pointers must match. A database that mixes a built-in table with a custom one counts as
    // custom and is sorted in place on each construction.
    const bool isBuiltin = database.textTable == builtin.textTable && database.dataTable == builtin.dataTable;
    if (!isBuiltin || !builtinSorted) {
        sortTable(*database_.textTable);
        sortTable(*database_.dataTable);
        if (isBuiltin) builtinSorted = true;
    }
}

GBIManager::~GBIManager() = default;

void GBIManager::sortTable(std::vector<GBISegmentHash>& table) {
    // Stability matters: matchTable returns the last matching row, so rows of equal size must keep
    // their database order.
    std::stable_sort(table.begin(), table.end(),
                     [](const GBISegmentHash& a, const GBISegmentHash& b) { return a.size < b.size; });
}

// Returns the index of the last row whose hash matches, or -1. Rows must ascend in size: for sizes
// 0x800, 0x800 and 0x1000 the first hashes 0x800 bytes, the second reuses that digest and the
// third adds only the 0x800 bytes after them. Bytes are hashed as they lie in RAM, without the XOR
// 3 reordering.
int GBIManager::matchTable(const std::vector<GBISegmentHash>& table, const std::uint8_t* segment,
                           std::uint32_t available) {
    XXH3_state_t* hashState = XXH3_createState();
    XXH3_64bits_reset(hashState);
    std::uint32_t hashed = 0;
    std::uint64_t digest = 0;
    int index = -1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const GBISegmentHash& row = table[i];
        // Rows longer than the mapped RAM behind the segment cannot match.
        if (row.size > available) break;
        if (row.size > hashed) {
            XXH3_64bits_update(hashState, segment + hashed, row.size - hashed);
            hashed = row.size;
            digest = XXH3_64bits_digest(hashState);
        }
        if (row.hash == digest) index = static_cast<int>(i);
        // A row with an all-ones hash acts as a probe that prints the digest of the segment at
        // that row's size.
        if (row.hash == 0xFFFFFFFFFFFFFFFFull)
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), hashed);
    }
    XXH3_freeState(hashState);
    return index;
}

void GBIManager::reportName(const std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t dataAddress) {
    std::uint8_t buffer[2048];
    std::uint32_t size = 0;
    // Console byte order: byte k of the segment lies at (address + k) XOR 3.
    for (std::uint32_t k = 0; k < sizeof buffer; ++k) {
        // The sum is 64 bits wide, so an address near the top of the 32-bit range ends the loop
        // instead of wrapping to low RAM.
        const std::uint64_t at = (static_cast<std::uint64_t>(dataAddress) + k) ^ 3;
        if (at >= rdramSize) break;
        buffer[k] = rdram[at];
        size = k + 1;
    }
    const std::uint8_t* found = nullptr;
    for (std::uint32_t i = 0; i + 3 <= size; ++i) {
        if (std::memcmp(buffer + i, "RSP", 3) == 0) {
            found = buffer + i;
            break;
        }
    }
    if (found == nullptr) return;
    // The name ends at the first byte of 10 or less, which covers a newline and a terminating
    // zero, or at the end of the buffer.
    const std::uint8_t* stop = found;
    while (stop < buffer + size && *stop > 10) ++stop;
    const std::string name(reinterpret_cast<const char*>(found), static_cast<std::size_t>(stop - found));
    std::fprintf(stderr, "Detected name in data: %.*s\n", static_cast<int>(name.size()), name.data());
    if (name.size() <= 4) return;
    // Offsets beyond the copied bytes read as 0, which keeps the estimates below inside the buffer
    // when the segment is cut short.
    auto byteAt = [&](std::uint32_t o) -> std::uint32_t { return o < size ? buffer[o] : 0; };
    auto word = [&](std::uint32_t o) {
        return byteAt(o) << 24 | byteAt(o + 1) << 16 | byteAt(o + 2) << 8 | byteAt(o + 3);
    };
    auto half = [&](std::uint32_t o) { return byteAt(o) << 8 | byteAt(o + 1); };
    const bool two = name.find("2.") != std::string::npos;
    if (name.find("F3DEX") != std::string::npos && two) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", word(0x410) + half(0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", half(0x380));
    } else if (name.find("S2DEX") != std::string::npos && two) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", word(0x31C) + half(0x320) + 1);
    }
}

GBI* GBIManager::detectGBI(const std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t textAddress,
                           std::uint32_t dataAddress) {
    const std::uint32_t textAvailable = textAddress < rdramSize ? rdramSize - textAddress : 0;
    const std::uint32_t dataAvailable = dataAddress < rdramSize ? rdramSize - dataAddress : 0;
    // The pointer is clamped to the end of RAM. An address outside leaves 0 bytes available, so
    // the first row with a size above 0 ends the search.
    const int textIndex = matchTable(*database_.textTable, rdram + std::min(textAddress, rdramSize), textAvailable);
    const int dataIndex = matchTable(*database_.dataTable, rdram + std::min(dataAddress, rdramSize), dataAvailable);
    if (textIndex < 0 || dataIndex < 0) {
        std::fprintf(stderr,
                     "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        reportName(rdram, rdramSize, dataAddress);
        return nullptr;
    }
    const GBISegmentHash& textRow = (*database_.textTable)[textIndex];
    const GBISegmentHash& dataRow = (*database_.dataTable)[dataIndex];
    const GBIDescriptor* result = nullptr;
    // Descriptors are compared by pointer, and if several are shared the last one in the text
    // row's order wins.
    for (const GBIDescriptor* candidate : textRow.descriptors)
        if (std::find(dataRow.descriptors.begin(), dataRow.descriptors.end(), candidate) != dataRow.descriptors.end())
            result = candidate;
    if (result == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                             "database configured incorrectly?\n");
        return nullptr;
    }
    GBI& gbi = records_[static_cast<std::uint32_t>(result->family)];
    if (gbi.family == GBIFamily::None) {
        gbi.family = result->family;
        GBI::setupCommon(gbi, true);
        setupFamily(gbi, result->family);
    }
    // Written on each detection, not just the first, since descriptors of one family share the
    // record but can differ here.
    gbi.flags = result->flags;
    gbi.pointLighting = result->pointLighting;
    return &gbi;
}

GBI* GBIManager::getRDPGBI() {
    GBI& gbi = records_[static_cast<std::uint32_t>(GBIFamily::RDP)];
    if (gbi.family == GBIFamily::None) {
        gbi.family = GBIFamily::RDP;
        GBI::setupCommon(gbi, false);
    }
    return &gbi;
}

GBIHandler GBIManager::getExtendedHandler() const { return &GBIExtended::dispatch; }

} // namespace Lumra
