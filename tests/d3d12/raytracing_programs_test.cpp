// Ray-tracing programs of both back ends: Vulkan stages, groups and program
// indices; Direct3D 12 program names; shader-binding-table bytes.
#include "raytracing_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace tavel;

namespace {

using Type = RenderRaytracingPipelineLibrarySymbolType;

// The description points at the fixture's own members, so a copy would still refer to the
// original's arrays. Tests build it in place and may change a member afterwards; the description
// sees the change.
struct Fixture {
    RenderRaytracingPipelineLibrarySymbol symbols[5];
    RenderRaytracingPipelineLibrary library;
    RenderRaytracingPipelineHitGroup hitGroup;
    RenderRaytracingPipelineDesc desc;

    // rg, ms, ch (exported as "closest"), a callable, an any-hit; one hit group naming ch.
    Fixture() {
        symbols[0] = {"rg", Type::RAYGEN, nullptr, nullptr, 0};
        symbols[1] = {"ms", Type::MISS, nullptr, nullptr, 0};
        // The import name and the export name differ here, so the tests can tell which of the two
        // a lookup uses.
        symbols[2] = {"ch_impl", Type::CLOSEST_HIT, "closest", nullptr, 0};
        symbols[3] = {"call", Type::CALLABLE, nullptr, nullptr, 0};
        symbols[4] = {"ah", Type::ANY_HIT, nullptr, nullptr, 0};
        library.symbols = symbols;
        library.symbolsCount = 5;
        hitGroup = {"hg", "closest", nullptr, nullptr};
        desc.libraries = &library;
        desc.librariesCount = 1;
        desc.hitGroups = &hitGroup;
        desc.hitGroupsCount = 1;
    }
};

// Vulkan stages and groups are numbered separately: each symbol gives one stage, while only ray
// generation, miss and callable symbols get a general group. Hit groups follow after those.
TEST(VulkanRaytracingLayout, StagesGroupsAndProgramIndices) {
    Fixture f;
    const VulkanRaytracingLayout layout = vulkanRaytracingLayout(f.desc);
    ASSERT_EQ(layout.stages.size(), 5u);
    EXPECT_STREQ(layout.stages[2].entryPoint, "ch_impl"); // the stage keeps the import name
    EXPECT_EQ(layout.stages[2].type, Type::CLOSEST_HIT);
    ASSERT_EQ(layout.groups.size(), 4u);
    EXPECT_TRUE(layout.groups[0].general);
    EXPECT_EQ(layout.groups[0].generalShader, 0u);
    EXPECT_EQ(layout.groups[1].generalShader, 1u);
    // The callable gets its own general group in symbol order.
    EXPECT_TRUE(layout.groups[2].general);
    // Group 2 refers to stage 3, because the closest-hit symbol at stage 2 took no group of its
    // own.
    EXPECT_EQ(layout.groups[2].generalShader, 3u);
    EXPECT_EQ(layout.groups[2].closestHitShader, vulkanShaderUnused);
    const VulkanRaytracingGroup& hit = layout.groups[3];
    EXPECT_FALSE(hit.general);
    EXPECT_EQ(hit.generalShader, vulkanShaderUnused);
    EXPECT_EQ(hit.closestHitShader, 2u); // looked up by the export name
    EXPECT_EQ(hit.anyHitShader, vulkanShaderUnused);
    EXPECT_EQ(hit.intersectionShader, vulkanShaderUnused);
    // Program indices are group indices, not stage indices. Hit shaders have no entry, since they
    // can be reached only through their hit group.
    const std::map<std::string, uint32_t> want = {{"rg", 0}, {"ms", 1}, {"call", 2}, {"hg", 3}};
    EXPECT_EQ(layout.nameProgramMap, want);
}

TEST(VulkanRaytracingLayout, UnknownHitGroupMemberIsUnused) {
    Fixture f;
    // The members are, in order, the closest-hit, any-hit and intersection names. Names that match
    // no symbol must give the unused marker, not an index that happens to be valid.
    f.hitGroup = {"hg", "nothing", "ah", "missing"};
    const VulkanRaytracingLayout layout = vulkanRaytracingLayout(f.desc);
    EXPECT_EQ(layout.groups.back().closestHitShader, vulkanShaderUnused);
    EXPECT_EQ(layout.groups.back().anyHitShader, 4u);
    EXPECT_EQ(layout.groups.back().intersectionShader, vulkanShaderUnused);
}

TEST(D3D12RaytracingPrograms, HitGroupMembersAreNoProgramsOfTheirOwn) {
    Fixture f;
    // Programs are what a shader table can name: exported symbols that belong to no hit group,
    // plus the hit groups. "closest" drops out because "hg" uses it, but symbolNames below still
    // lists it, in declaration order.
    const D3D12RaytracingPrograms programs = d3d12RaytracingPrograms(f.desc);
    // The any-hit symbol is in no hit group, so it stays a program.
    const std::set<std::string> want = {"ah", "call", "hg", "ms", "rg"};
    EXPECT_EQ(programs.programNames, want);
    EXPECT_EQ(programs.symbolNames, (std::vector<std::string>{"rg", "ms", "closest", "call", "ah"}));
}

TEST(ShaderBindingTables, D3D12RecordsCarryIdentifiersAndRootArguments) {
    // Identifiers: 32 bytes per program, every byte the program's index + 1.
    uint8_t identifiers[4 * 32];
    for (uint32_t p = 0; p < 4; p++) {
        std::memset(identifiers + p * 32, int(p + 1), 32);
    }
    // The program numbers are out of order, so a writer that used the record's position instead of
    // the program index would fail.
    const RenderPipelineProgram rayGen[] = {{2}}, hits[] = {{0}, {3}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.hitGroup = {hits, 2};
    // Two local root parameters: the second set's table only was bound.
    const std::vector<uint64_t> arguments = {0, 0xABCDEF0012345678ull};
    // A 32-byte identifier and two 8-byte arguments make 48 bytes, rounded up to 64 because
    // Direct3D 12 needs record strides in multiples of 32.
    const uint32_t stride = d3d12ShaderRecordStride(2);
    ASSERT_EQ(stride, 64u);
    uint64_t total = 0;
    const RenderShaderBindingGroupsInfo layout = layoutShaderBindingGroups(groups, stride, total);
    // The stale bytes must not survive: the writer has to resize the table and zero it, or padding
    // would keep 0xEE.
    std::vector<uint8_t> table(7, 0xEE); // cleared first
    writeD3D12ShaderBindingTable(table, total, groups, layout, identifiers, arguments);
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(layout.miss.size, 0u);
    // Checks a whole record: the identifier in bytes 0 to 31, the arguments at 32 and 40, and
    // zeros from 48 to 63. Every record carries the same arguments.
    const auto recordAt = [&](uint64_t offset, uint8_t id) {
        for (uint32_t i = 0; i < 32; i++) {
            if (table[offset + i] != id) return false;
        }
        uint64_t first, second;
        std::memcpy(&first, &table[offset + 32], 8);
        std::memcpy(&second, &table[offset + 40], 8);
        return first == 0 && second == 0xABCDEF0012345678ull &&
               std::all_of(&table[offset + 48], &table[offset + 64], [](uint8_t b) { return b == 0; });
    };
    // Ray generation uses program 2, whose identifier bytes are 3. The hit records follow in list
    // order: program 0 gives 1 and program 3 gives 4.
    EXPECT_TRUE(recordAt(0, 3));
    EXPECT_TRUE(recordAt(64, 1));
    EXPECT_TRUE(recordAt(128, 4));
    EXPECT_TRUE(std::all_of(table.begin() + 192, table.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ShaderBindingTables, VulkanRecordsCarryGroupHandles) {
    uint8_t handles[3 * 32];
    for (uint32_t g = 0; g < 3; g++) {
        std::memset(handles + g * 32, int(0x10 + g), 32);
    }
    const RenderPipelineProgram rayGen[] = {{0}}, misses[] = {{2}, {1}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {misses, 2};
    // The 32-byte handles are spread out to records of 64 bytes, with no arguments behind them.
    const uint32_t stride = vulkanShaderRecordStride(32, 32, 64);
    uint64_t total = 0;
    const RenderShaderBindingGroupsInfo layout = layoutShaderBindingGroups(groups, stride, total);
    std::vector<uint8_t> table;
    writeVulkanShaderBindingTable(table, total, groups, layout, handles, 32);
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[0], 0x10);
    EXPECT_EQ(table[31], 0x10);
    EXPECT_EQ(table[32], 0); // the rest of the 64-byte record is padding
    // The miss records keep the order of the list, so handle 2 (0x12) comes before handle 1
    // (0x11).
    EXPECT_EQ(table[64], 0x12);
    EXPECT_EQ(table[128], 0x11);
    EXPECT_EQ(table[191], 0);
}

// The record must match D3D12_RAYTRACING_GEOMETRY_DESC byte for byte, which is 56 bytes for
// triangles, so the test reads it back by offset.
TEST(D3D12RaytracingRecords, TriangleGeometryBytes) {
    RenderBottomLevelASMesh mesh;
    mesh.indexCount = 36;
    mesh.vertexCount = 24;
    mesh.vertexStride = 28;
    mesh.isOpaque = true;
    uint8_t record[56];
    // The fill pattern exposes any field that the writer leaves untouched, including those that
    // should be zero.
    std::memset(record, 0xCC, sizeof(record));
    writeD3D12TriangleGeometry(record, mesh, 57, 6, 0x1000, 0x2000);
    const auto u32 = [&](int at) {
        uint32_t v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    const auto u64 = [&](int at) {
        uint64_t v;
        std::memcpy(&v, record + at, 8);
        return v;
    };
    EXPECT_EQ(u32(0), 0u);
    // The flags combine opaque (1) with no duplicate any-hit calls (2). Without opacity, 2
    // remains, as checked at the end.
    EXPECT_EQ(u32(4), 3u);
    EXPECT_EQ(u64(8), 0u); // no transform
    EXPECT_EQ(u32(16), 57u);
    EXPECT_EQ(u32(20), 6u);
    EXPECT_EQ(u32(24), 36u);
    EXPECT_EQ(u32(28), 24u);
    EXPECT_EQ(u64(32), 0x1000u);
    EXPECT_EQ(u64(40), 0x2000u);
    EXPECT_EQ(u64(48), 28u);
    mesh.isOpaque = false;
    // The same record is written again without indices: format 0 and a null address must replace
    // the earlier values.
    writeD3D12TriangleGeometry(record, mesh, 0, 6, 0, 0x2000);
    EXPECT_EQ(u32(4), 2u);
    EXPECT_EQ(u64(32), 0u);
}

} // namespace
