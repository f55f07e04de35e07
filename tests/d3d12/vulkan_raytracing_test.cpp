// The Vulkan ray-tracing records built without a ray-tracing device: geometry
// records read back through Vulkan's own structure, and a device that lacks
// ray tracing offers none of it.
#include "vulkan/vulkan_raytracing.h"

#include "render_interface_builders.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavel;

namespace {

// Stand-in buffers; addresses come from fakeAddress below.
struct FakeBuffer : RenderBuffer {
    // There is no memory behind this buffer, so it only suits code that takes addresses and never
    // writes through a mapping.
    void* map(uint32_t, const RenderRange*) override { return nullptr; }
    void unmap(uint32_t, const RenderRange*) override {}
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat) override { return nullptr; }
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override { return 0x100000; }
};

// A reference without a buffer becomes address 0, which is how a mesh without indices is
// recognised in the checks below. Both fake buffers share one base, so only the offsets tell them
// apart: 64 gives 0x100040 and 16 gives 0x100010.
uint64_t fakeAddress(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? 0x100000 + reference.offset : 0;
}

TEST(VulkanRaytracingRecords, BottomLevelGeometriesAndPrimitiveCounts) {
    FakeBuffer vertices, indices;
    RenderBottomLevelASMesh meshes[2];
    meshes[0].vertexBuffer = {&vertices, 64};
    meshes[0].indexBuffer = {&indices, 16};
    meshes[0].indexFormat = RenderFormat::R16_UINT;
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].indexCount = 12;
    meshes[0].vertexCount = 8;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    // The second mesh sets no index buffer, index format or index count, so its triangles have to
    // be counted from its vertices.
    meshes[1].vertexBuffer = {&vertices, 0};
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexCount = 9;
    meshes[1].vertexStride = 16;
    std::vector<uint32_t> counts;
    const std::vector<VkAccelerationStructureGeometryKHR> g =
        vulkanBottomLevelGeometries(meshes, 2, fakeAddress, counts);
    ASSERT_EQ(g.size(), 2u);
    // Primitives are triangles: 12 indices make 4 for the first mesh, and 9 vertices make 3 for
    // the second.
    EXPECT_EQ(counts, (std::vector<uint32_t>{4, 3}));
    const VkAccelerationStructureGeometryTrianglesDataKHR& t0 = g[0].geometry.triangles;
    EXPECT_EQ(g[0].geometryType, VK_GEOMETRY_TYPE_TRIANGLES_KHR);
    // Bit 0x1 marks opaque geometry and bit 0x2 forbids repeated any-hit calls for one primitive.
    // The second mesh is not opaque and keeps only 0x2.
    EXPECT_EQ(g[0].flags, VkGeometryFlagsKHR(0x3));
    EXPECT_EQ(t0.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
    EXPECT_EQ(t0.vertexData.deviceAddress, 0x100040u);
    EXPECT_EQ(t0.indexType, VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(t0.indexData.deviceAddress, 0x100010u);
    // Vulkan wants the highest vertex index here, not the count, so 8 vertices give 7.
    EXPECT_EQ(t0.maxVertex, 7u);
    EXPECT_EQ(t0.vertexStride, 12u);
    EXPECT_EQ(t0.transformData.deviceAddress, 0u);
    const VkAccelerationStructureGeometryTrianglesDataKHR& t1 = g[1].geometry.triangles;
    EXPECT_EQ(g[1].flags, VkGeometryFlagsKHR(0x2));
    EXPECT_EQ(t1.indexType, VkIndexType(1000165000)); // no indices
    EXPECT_EQ(t1.indexData.deviceAddress, 0u);
    EXPECT_EQ(t1.maxVertex, 8u);
    // The first argument selects the prefer-fast-build bit, 0x8, and the second the
    // prefer-fast-trace bit, 0x4.
    EXPECT_EQ(vulkanBuildFlags(true, false), VkBuildAccelerationStructureFlagsKHR(0x8));
    EXPECT_EQ(vulkanBuildFlags(false, true), VkBuildAccelerationStructureFlagsKHR(0x4));
    EXPECT_EQ(vulkanIndexType(RenderFormat::R8_UINT), VK_INDEX_TYPE_UINT8_EXT);
}

} // namespace

namespace {

class VulkanRaytracingOnLavapipe : public gfx_test::VulkanTest {};

// lavapipe has no ray tracing: the device does not offer it, and what the
// renderer might still call degrades without touching missing entry points.
TEST_F(VulkanRaytracingOnLavapipe, DeviceWithoutRayTracingNeverOffersIt) {
    // Asserted, because the expectations that follow only hold on a device without ray tracing.
    ASSERT_FALSE(device->getCapabilities().raytracing);
    EXPECT_FALSE(device->getCapabilities().raytracingStateUpdate);
    // The caller still gets a pipeline object, so it need not handle a null pointer; only the
    // Vulkan handle inside is null.
    auto pipeline = device->createRaytracingPipeline(RenderRaytracingPipelineDesc(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(static_cast<const VulkanPipeline*>(pipeline.get())->handle(), VK_NULL_HANDLE);

    RenderBottomLevelASMesh mesh;
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.vertexCount = 6;
    mesh.vertexStride = 12;
    RenderBottomLevelASBuildInfo bottom;
    device->setBottomLevelASBuildInfo(bottom, &mesh, 1, true, false);
    // One VkAccelerationStructureGeometryKHR takes 96 bytes in a 64-bit build, so the geometry
    // record is filled in even here. The 6 vertices make 2 triangles.
    EXPECT_EQ(bottom.buildData.size(), 96u);
    EXPECT_EQ(bottom.primitiveCounts, std::vector<uint32_t>{2});
    // The record and the counts need no driver, but Vulkan reports these sizes through a
    // ray-tracing entry point that this device lacks, so they stay 0.
    EXPECT_EQ(bottom.scratchSize, 0u);
    EXPECT_EQ(bottom.accelerationStructureSize, 0u);

    RenderTopLevelASInstance instances[3];
    RenderTopLevelASBuildInfo top;
    device->setTopLevelASBuildInfo(top, instances, 3, false, true);
    EXPECT_EQ(top.instancesBufferData.size(), 192u); // Vulkan does not round the instance bytes
    EXPECT_EQ(top.instanceCount, 3u);

    RenderShaderBindingTableInfo table;
    // Recognisable bytes put in beforehand, so that clearing or rewriting the table would show.
    table.tableBufferData = {1, 2, 3};
    device->setShaderBindingTableInfo(table, RenderShaderBindingGroups(), pipeline.get(), nullptr);
    EXPECT_EQ(table.tableBufferData, (std::vector<uint8_t>{1, 2, 3})); // left unchanged
    // The collected messages are taken here but not compared with anything.
    gfx_test::takeValidationMessages();
}

} // namespace
