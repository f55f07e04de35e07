// Usages of the Vulkan back end that the validation layer rejects on real
// drivers, a submission that fails, and SDL video on a driver the layer cannot
// present to. Every test runs under the validation layer: a message fails it.
#include "draw_test_support.h"
#include "support/child_process.h"
#include "vulkan/vulkan_interface.h"

#include <SDL2/SDL.h>
#include <volk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tavel;
using gfx_test::DrawTest;
using gfx_test::PipelineOptions;

namespace {

class GfxFaults : public DrawTest {};

TEST_F(GfxFaults, APipelineWithoutTargetsIsValid) {
    // No colour target, no depth target: rasterizing still needs a viewport.
    PipelineOptions options;
    options.depthOnly = true;
    options.depthFormat = RenderFormat::UNKNOWN;
    auto noTargets = pipeline(options);
    ASSERT_NE(noTargets, nullptr);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

TEST_F(GfxFaults, DepthStencilFootprintsCopyEachAspect) {
    constexpr uint32_t W = 8, H = 4, Row = 64;  // texels a footprint row
    auto texture = device->createTexture(RenderTextureDesc::DepthTarget(W, H, RenderFormat::D32_FLOAT_S8_UINT));
    // The depth plane (4 bytes a texel), then the stencil plane (1 byte a texel).
    const size_t depthBytes = size_t(Row) * H * 4, bytes = depthBytes + size_t(Row) * H;
    std::vector<uint8_t> staging(bytes, 0);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const float depth = 0.125f * float(x) + 0.03125f * float(y);
            std::memcpy(&staging[(y * Row + x) * 4], &depth, 4);
            staging[depthBytes + y * Row + x] = uint8_t(16 * y + x + 1);
        }
    }
    auto upload = uploadBuffer(staging.data(), staging.size());
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(bytes));
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_DEST});
        cl.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                             RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::D32_FLOAT_S8_UINT,
                                                                        W, H, 1, Row),
                             0, 0, 0);
        cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_SOURCE});
        cl.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::D32_FLOAT_S8_UINT,
                                                                        W, H, 1, Row),
                             RenderTextureCopyLocation::Subresource(texture.get()));
    });
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
    const std::vector<uint8_t> back = readBuffer<uint8_t>(readback.get(), bytes);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const size_t at = (y * Row + x) * 4;
            EXPECT_EQ(std::memcmp(&back[at], &staging[at], 4), 0) << "depth (" << x << ", " << y << ")";
            EXPECT_EQ(back[depthBytes + y * Row + x], staging[depthBytes + y * Row + x]) << "stencil (" << x << ", " << y << ")";
        }
    }
}

VkResult VKAPI_PTR failingSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) { return VK_ERROR_DEVICE_LOST; }

TEST_F(GfxFaults, AFailedSubmissionMakesTheFenceWaitFailInsteadOfHanging) {
    list->begin();
    list->end();
    // The driver's answer to a submission, replaced for one call.
    const PFN_vkQueueSubmit real = vkQueueSubmit;
    vkQueueSubmit = failingSubmit;
    ::testing::internal::CaptureStderr();
    queue->executeCommandLists(list.get(), fence.get());
    vkQueueSubmit = real;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue->waitForCommandFence(fence.get()));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(printed.find("vkQueueSubmit"), std::string::npos) << printed;
    // The fence is usable again: the next submission signals it.
    queue->executeCommandLists(list.get(), fence.get());
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

TEST_F(GfxFaults, RayTracingIsNotOfferedUntilItIsBuilt) {
    EXPECT_FALSE(device->getCapabilities().raytracing);
}

TEST(GfxSdl, VideoOnAnotherDriverThanX11IsNamedAtInstanceCreation) {
    // In a child: SDL's video drivers keep what they load until the process ends.
    const runtime_test::ChildResult r = runtime_test::run_in_child([] {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::printf("SDL_Init failed: %s\n", SDL_GetError());
            return;
        }
        std::printf("driver %s\n", SDL_GetCurrentVideoDriver());
        std::fflush(stdout);
        auto renderInterface = createVulkanInterface();
        std::fflush(stderr);
        std::_Exit(0);
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.out, "driver dummy\n");
    EXPECT_NE(r.err.find("SDL video runs on the \"dummy\" driver, but windows are presented only through X11"),
              std::string::npos)
        << r.err;
}

} // namespace
