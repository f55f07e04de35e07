#pragma once
// Graphics-microcode families, their per-family handler records and the database that
// identifies a task's microcode from hashes of its text and data segments.
#include "lumra/core/display_list.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Lumra {

enum class GBIFamily : std::uint32_t {
    None = 0,
    RDP = 1,
    F3D = 2,
    F3DGE007 = 3,
    F3DPD = 4,
    F3DWaveRace = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};
constexpr std::uint32_t GBIFamilyCount = 12;

struct GBIFlags {
    std::uint8_t lxOrLp = 0;
    std::uint8_t noN = 0;
    std::uint8_t rej = 0;
    std::uint8_t hVariant = 0;
};

struct GBIDescriptor {
    const char* name;
    GBIFamily family;
    GBIFlags flags;
    std::uint8_t pointLighting;
};

struct GBISegmentHash {
    std::uint32_t size;
    std::uint64_t hash;
    std::vector<const GBIDescriptor*> descriptors;
};

// Keys of the per-family constants the RSP reads when a microcode becomes current.
enum GBIConstant : std::uint32_t {
    MtxProjection = 1,
    MtxLoad = 3,
    MtxPush = 5,
    ShadingSmooth = 7,
    CullFront = 8,
    CullBoth = 10,
};

struct GBI {
    GBIFamily family = GBIFamily::None;
    GBIResetHook taskResetHook = nullptr;
    GBIResetHook loadResetHook = nullptr;
    GBIHandler handlers[256] = {};
    std::unordered_map<std::uint32_t, std::uint32_t> constants;
    GBIFlags flags;
    std::uint8_t pointLighting = 0;

    // The RDP commands: at 0xC0 | id with GBI numbering, else at the bare id with the
    // raw triangle handler at 0x08-0x0F (the record for raw RDP command lists).
    static void setupCommon(GBI& gbi, bool gbiNumbering);
    static void setupF3D(GBI& gbi);
    static void setupF3DGE007(GBI& gbi);
    static void setupF3DPD(GBI& gbi);
    static void setupF3DWaveRace(GBI& gbi);
    static void setupF3DEX(GBI& gbi);
    static void setupF3DEX2(GBI& gbi);
    static void setupF3DZEX2(GBI& gbi);
    static void setupL3DEX2(GBI& gbi);
    static void setupS2DEX(GBI& gbi);
    static void setupS2DEX2(GBI& gbi);
};

// The descriptor table and the two hash tables of the database.
struct GBIDatabase {
    const std::vector<GBIDescriptor>* descriptors;
    std::vector<GBISegmentHash>* textTable;
    std::vector<GBISegmentHash>* dataTable;
};
const std::vector<GBIDescriptor>& gbiDescriptors();
const GBIDescriptor* findGBIDescriptor(const char* name);
// The process-wide database with the rows known here.
GBIDatabase builtinGBIDatabase();

class GBIManager {
public:
    GBIManager();
    // Tests hand in tables of their own; they are sorted by this constructor.
    explicit GBIManager(GBIDatabase database);
    ~GBIManager();
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // Reads 0x18D0 bytes at the text address and 0xFC0 at the data address (2048 for
    // the name report); both ranges must lie within rdramSize bytes of rdram.
    GBI* detectGBI(const std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t textAddress,
                   std::uint32_t dataAddress);
    GBI* getRDPGBI();
    GBIHandler getExtendedHandler() const;
    GBI& record(GBIFamily family) { return records_[static_cast<std::uint32_t>(family)]; }

    static constexpr std::uint32_t textReadSize = 0x18D0;
    static constexpr std::uint32_t dataReadSize = 0xFC0;

private:
    static void sortTable(std::vector<GBISegmentHash>& table);
    static int matchTable(const std::vector<GBISegmentHash>& table, const std::uint8_t* segment,
                          std::uint32_t available);
    static void reportName(const std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t dataAddress);

    GBI records_[GBIFamilyCount];
    GBIDatabase database_;
};

} // namespace Lumra
