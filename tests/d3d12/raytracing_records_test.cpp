// Ray-tracing records shared by both back ends: instance bytes, record
// strides and the shader-binding-table layout.
#include "raytracing_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tavel;

namespace {

// Copies the four bytes instead of casting the pointer, so p needs no alignment. The value comes
// out in host byte order.
uint32_t u32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(RaytracingRecords, InstanceRecordPacksFieldsAndMasksTheirBits) {
    RenderTopLevelASInstance instance;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            // Each cell gets its own value, so swapped rows and columns would show: row 1, column
            // 2 holds 6.5 while row 2, column 1 holds 9.5.
            instance.transform.matrix[r][c] = float(r * 4 + c) + 0.5f;
        }
    }
    instance.instanceID = 0x12345678;                          // only the low 24 bits survive
    instance.instanceMask = 0x1AB;                             // only the low 8 bits
    instance.instanceContributionToHitGroupIndex = 0xFF000007; // low 24 bits
    uint8_t record[64];
    // A non-zero fill, so bytes the writer leaves alone would read back as 0xEE rather than pass
    // for a written zero.
    std::memset(record, 0xEE, sizeof(record));
    writeRaytracingInstanceRecord(record, instance, 1, 0x1122334455667788ull);
    float row1col2;
    std::memcpy(&row1col2, record + (1 * 4 + 2) * 4, 4);
    EXPECT_EQ(row1col2, 6.5f);
    // The mask shares this word with the ID: 0x1AB keeps 0xAB for the top byte, and 0x12345678
    // keeps 0x345678 below it.
    EXPECT_EQ(u32At(record + 48), 0xAB345678u);
    // The 0xFF of the contribution is cut off, and the 1 passed to the writer takes that top byte.
    EXPECT_EQ(u32At(record + 52), 0x01000007u);
    uint64_t address;
    std::memcpy(&address, record + 56, 8);
    EXPECT_EQ(address, 0x1122334455667788ull);
}

TEST(RaytracingRecords, RecordStrides) {
    // Identifier 32 + 8 per root parameter, in steps of 64.
    const std::pair<uint32_t, uint32_t> d3d12[] = {{0, 64}, {4, 64}, {5, 128}, {12, 128}, {13, 192}};
    // Four parameters need 32 + 32 = 64 bytes and just fit; a fifth makes 72, which moves up to
    // 128. Twelve and thirteen test the next step the same way.
    for (const auto& [params, stride] : d3d12) {
        EXPECT_EQ(d3d12ShaderRecordStride(params), stride) << params;
    }
    // In these four cases the result is the first argument rounded up to a multiple of the third:
    // 20 becomes 64 and 72 becomes 128.
    EXPECT_EQ(vulkanShaderRecordStride(32, 32, 64), 64u);
    EXPECT_EQ(vulkanShaderRecordStride(32, 32, 32), 32u);
    EXPECT_EQ(vulkanShaderRecordStride(20, 16, 64), 64u);
    EXPECT_EQ(vulkanShaderRecordStride(72, 32, 64), 128u);
}

TEST(RaytracingRecords, TableLayoutSkipsEmptyGroups) {
    const RenderPipelineProgram programs[3] = {{0}, {1}, {2}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {programs, 1};
    groups.miss = {programs + 1, 2};
    uint64_t total = 0;
    RenderShaderBindingGroupsInfo info = layoutShaderBindingGroups(groups, 64, total);
    EXPECT_EQ(info.rayGen.offset, 0u);
    EXPECT_EQ(info.rayGen.size, 64u);
    EXPECT_EQ(info.miss.offset, 64u);
    EXPECT_EQ(info.miss.size, 128u);
    EXPECT_EQ(info.miss.stride, 64u);
    // An empty group gets a zero offset too, not the 192 that the groups before it have reached.
    EXPECT_EQ(info.hitGroup.size, 0u);
    EXPECT_EQ(info.hitGroup.stride, 0u);
    EXPECT_EQ(info.hitGroup.offset, 0u);
    EXPECT_EQ(info.callable.size, 0u);
    EXPECT_EQ(total, 256u); // 192 rounded up

    // An empty miss group: the hit groups follow ray generation directly and
    // traceRays passes a null miss table.
    groups.miss = {};
    groups.hitGroup = {programs, 3};
    groups.callable = {programs, 1};
    // One ray generation record ends at 128, three hit records at 512 and one callable record at
    // 640, which rounds up to 768. The 256 left in total by the first call is replaced, not added
    // to.
    info = layoutShaderBindingGroups(groups, 128, total);
    EXPECT_EQ(info.miss.offset, 0u);
    EXPECT_EQ(info.miss.size, 0u);
    EXPECT_EQ(info.hitGroup.offset, 128u);
    EXPECT_EQ(info.callable.offset, 512u);
    EXPECT_EQ(total, 768u);
    const uint64_t base = 0x10000;
    // An empty region must give address 0: its offset is 0 as well, so adding the base would point
    // at the ray generation records.
    EXPECT_EQ(shaderBindingRegionAddress(base, info.miss), 0u);
    EXPECT_EQ(shaderBindingRegionAddress(base, info.hitGroup), base + 128);
    RenderShaderBindingGroupInfo started = info.hitGroup;
    started.startIndex = 2;
    // The start index moves the address by whole records, here 2 * 128 = 256 bytes.
    EXPECT_EQ(shaderBindingRegionAddress(base, started), base + 128 + 256);
}

TEST(RaytracingRecords, InstanceDataPerBackend) {
    RenderTopLevelASInstance instances[3];
    instances[1].cullDisable = 5; // any non-zero value is the one flag bit
    instances[2].instanceID = 9;
    const uint64_t addresses[3] = {0x100, 0x200, 0x300};
    const std::vector<uint8_t> d3d12 = raytracingInstancesData(instances, 3, addresses, RaytracingBackend::D3D12);
    const std::vector<uint8_t> vulkan = raytracingInstancesData(instances, 3, addresses, RaytracingBackend::VULKAN);
    // Asserted rather than expected, because the checks below read both vectors at fixed offsets
    // and would run past a shorter one.
    ASSERT_EQ(d3d12.size(), 256u); // 192 rounded up
    ASSERT_EQ(vulkan.size(), 192u);
    EXPECT_TRUE(std::equal(vulkan.begin(), vulkan.end(), d3d12.begin()));
    EXPECT_TRUE(std::all_of(d3d12.begin() + 192, d3d12.end(), [](uint8_t b) { return b == 0; }));
    // Instance 1 starts at byte 64. Its cullDisable of 5 arrives as 1 in the top byte, above a
    // contribution of 0.
    EXPECT_EQ(u32At(vulkan.data() + 64 + 52), 0x01000000u);
    EXPECT_EQ(u32At(vulkan.data() + 52), 0u);
    EXPECT_EQ(u32At(vulkan.data() + 128 + 48), 9u);
    uint64_t address;
    std::memcpy(&address, vulkan.data() + 128 + 56, 8);
    EXPECT_EQ(address, 0x300u);
    // No instances give no bytes at all, not one padded block, and the null pointers are accepted
    // with a count of 0.
    EXPECT_TRUE(raytracingInstancesData(nullptr, 0, nullptr, RaytracingBackend::D3D12).empty());
}

TEST(RaytracingRecords, SizesRoundTo256) {
    // Three instances: 192 bytes of records in a 256-byte buffer.
    EXPECT_EQ(alignUp(3 * raytracingInstanceRecordSize, raytracingSizeAlignment), 256u);
    // Zero and exact multiples stay as they are; one byte more moves to the next multiple.
    EXPECT_EQ(alignUp(0, 256), 0u);
    EXPECT_EQ(alignUp(256, 256), 256u);
    EXPECT_EQ(alignUp(257, 256), 512u);
}

} // namespace
