// The RSP vertex pass on lavapipe: a workload's draw data goes up through the
// buffer uploaders, the pass writes screen positions, texture coordinates and
// colours that agree with the documented transform (row vectors through the
// world and view-projection matrices, then the viewport), and the vertex
// modifications replace screen positions afterwards.
#include "gpu/rsp_processor.h"
#include "gpu_test_support.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using gpu_test::RendererGpuTest;

class RSPProcessorTest : public RendererGpuTest {};

TEST_F(RSPProcessorTest, ScreenVerticesFollowTheTransformsAndModifications) {
    constexpr uint32_t N = 65;  // one more than a group
    Workload workload;
    DrawData& d = workload.drawData;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    Matrix4 world = Matrix4::identity();
    world.data()[12] = 5.0f;  // translation in row 3
    world.data()[13] = -3.0f;
    world.data()[0] = 1.5f;
    Matrix4 viewProj = Matrix4::identity();
    float* vp = viewProj.data();
    vp[10] = -1.02f, vp[11] = -1.0f, vp[14] = -2.02f, vp[15] = 0.0f;  // a perspective projection
    vp[14] -= 300.0f * vp[10];
    vp[15] -= 300.0f * vp[11];
    d.worldTransforms.push_back(world);
    d.viewProjTransforms.push_back(viewProj);
    d.viewports.push_back({{160.0f, 120.0f, 511.0f}, {160.0f, 120.0f, 511.0f}});
    for (uint32_t i = 0; i < N; i++) {
        for (int k = 0; k < 3; k++) {
            d.pos.push_back(coord(rng));
            d.vel.push_back(0.0f);
        }
        d.tc.push_back(float(i * 32));
        d.tc.push_back(float(i * 16));
        d.tcVel.push_back(0.0f);
        d.tcVel.push_back(0.0f);
        for (int k = 0; k < 4; k++) d.colNorm.push_back(uint8_t(rng()));
        d.viewProjIndices.push_back(1);
        d.worldIndices.push_back(1);
        d.fogIndices.push_back(0);
        d.lightIndices.push_back(0);
        d.lightCounts.push_back(0);
        d.lookAtIndices.push_back(0);
    }
    // Vertex 3 gets a new x/y (10.2 fixed point), vertex 7 a new z.
    d.modifyPos = {3u << 1, (uint32_t(-40 * 4) << 16) | uint32_t(22 * 4 & 0xFFFF), (7u << 1) | 1, 0x8000};

    RenderWorker& w = *worker;
    BufferUploader drawUploader(device.get()), transformUploader(device.get());
    WorkloadGPU gpu;
    gpu.uploadDrawData(workload, drawUploader, false);
    gpu.uploadTransforms(workload, transformUploader);
    gpu.resizeGPUBuffers(device.get(), workload, false);
    RSPProcessor processor(device.get());
    processor.setup(workload, gpu, 0.0f, 1.0f);
    EXPECT_EQ(processor.vertexStart, 0u);
    EXPECT_EQ(processor.vertexCount, N);
    EXPECT_EQ(processor.modifyCount, 2u);

    OutputBuffer positions = output(16 * N), texcoords = output(8 * N), colours = output(16 * N);
    onWorker([&] {
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListBeforeBarriers(&w);
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListCopyResources(&w);
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListAfterBarriers(&w);
        processor.recordCommandList(&w, library.get(), gpu);
        int i = 0;
        for (OutputBuffer* out : {&positions, &texcoords, &colours}) {
            w.commandList->barriers(RenderBarrierStage::COPY,
                                    RenderBufferBarrier{gpu.outputBuffers[i].get(), RenderBufferAccess::READ});
            w.commandList->copyBufferRegion({out->readback.get(), 0}, {gpu.outputBuffers[i].get(), 0}, out->size);
            i++;
        }
        drawUploader.waitForCopies();
        transformUploader.waitForCopies();
    });
    const std::vector<float> pos = readBuffer<float>(positions.readback.get(), 4 * N);
    const std::vector<float> tc = readBuffer<float>(texcoords.readback.get(), 2 * N);
    const std::vector<float> col = readBuffer<float>(colours.readback.get(), 4 * N);
    for (uint32_t i = 0; i < N; i++) {
        // Row vector (x, y, z, 1) times W times VP; element (r, c) is float 4r + c.
        float p[4] = {d.pos[3 * i], d.pos[3 * i + 1], d.pos[3 * i + 2], 1.0f}, q[4], c[4];
        for (int j = 0; j < 4; j++) q[j] = p[0] * world.data()[j] + p[1] * world.data()[4 + j] +
                                            p[2] * world.data()[8 + j] + p[3] * world.data()[12 + j];
        for (int j = 0; j < 4; j++) c[j] = q[0] * vp[j] + q[1] * vp[4 + j] + q[2] * vp[8 + j] + q[3] * vp[12 + j];
        float want[4] = {c[0] / c[3] * 160.0f + 160.0f, c[1] / -c[3] * 120.0f + 120.0f, c[2] / c[3] * 511.0f + 511.0f,
                         c[3]};
        if (i == 3) want[0] = -40.0f, want[1] = 22.0f;
        if (i == 7) want[2] = 0.5f;
        for (int j = 0; j < 4; j++)
            ASSERT_NEAR(pos[4 * i + j], want[j], 1e-3f * std::max(1.0f, std::fabs(want[j]))) << "vertex " << i << " " << j;
        EXPECT_EQ(tc[2 * i], d.tc[2 * i]);
        EXPECT_EQ(tc[2 * i + 1], d.tc[2 * i + 1]);
        for (int j = 0; j < 4; j++) ASSERT_NEAR(col[4 * i + j], d.colNorm[4 * i + j] / 255.0f, 1e-6f) << i;
    }

    // Set up again without resetting the screen-buffer use: nothing left to process.
    processor.setup(workload, gpu, 0.0f, 1.0f);
    EXPECT_EQ(processor.vertexStart, N);
    EXPECT_EQ(processor.vertexCount, 0u);
    workload.resetScreenBufferUse();
    processor.setup(workload, gpu, 0.0f, 1.0f);
    EXPECT_EQ(processor.vertexCount, N);
}
