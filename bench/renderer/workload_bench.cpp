// Drawing a synthetic workload with the framebuffer renderer on lavapipe: 64
// draw calls of 48 small textured, blended RDP triangles (3072 in all) into one
// framebuffer pair at 1x and at 4x internal resolution. Each frame is timed in
// two parts, the CPU preparation (draw commands, per-draw records, recording)
// and the GPU submission (execute and wait); beside it the same triangles from
// the same vertex buffers with one raster pipeline, one draw and no per-call
// N64 state (the bare pipeline of the graphics-API layer). The RDP's bilinear
// mode is timed both ways side by side: the tiles through a native sampler's
// four taps (which is not the RDP's filter) and through the program's own
// three-point loads (which is). Depth compare and update are timed against no
// depth: the single-sample programs write their depth (with the delta bits),
// which costs the early depth test.
#include "gpu/framebuffer_renderer.h"
#include "gpu/render_target.h"
#include "gpu/workload_gpu.h"
#include "raster_pipeline.h"
#include "raster_shader_uber.h"
#include "shader_library.h"
#include "vulkan/vulkan_interface.h"
#include "workers/render_worker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

namespace {

using namespace tavel;
using namespace Lumra;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t Calls = 64, TrianglesPerCall = 48, Width = 320, Height = 240;

struct Gpu {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderUber> uber;
    RasterUberPipelines pipelines;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderTexture> texture;
    Workload workload;
    WorkloadGPU buffers;
};

// A translucent surface: texel 0 times shade, blended over the framebuffer by shade alpha.
ShaderDescription blendedTexture() {
    ShaderDescription d;
    d.ccH = (1u << 20) | (4u << 15) | (1u << 12) | (4u << 9) | (1u << 5) | 4u;
    d.ccL = (15u << 28) | (15u << 24) | (7u << 21) | (7u << 18) | (7u << 15) | (7u << 12) | (7u << 9) | (7u << 6) |
            (7u << 3) | 7u;
    d.omL = (0u << 30) | (0u << 28) | (2u << 26) | (2u << 24) | (1u << 22) | (1u << 20) | (0u << 18) | (0u << 16) |
            (1u << 14) | (1u << 6);
    d.omH = 0;
    d.flags = ShaderDescriptionBits::FlagSmoothColorOnly | (1u << 17);
    return d;
}

Gpu& gpu() {
    static std::unique_ptr<Gpu> g = [] {
        auto owned = std::make_unique<Gpu>();
        Gpu& r = *owned;
        r.renderInterface = createVulkanInterface();
        r.device = r.renderInterface->createDevice("");
        r.library = std::make_unique<ShaderLibrary>(false, false);
        r.library->setupCommonShaders(r.renderInterface.get(), r.device.get());
        r.uber = std::make_unique<RasterShaderUber>(r.device.get(), RenderShaderFormat::SPIRV,
                                                    Multisampling(1, false).multisampling, r.library.get(), 2);
        r.uber->waitForPipelineCreation();
        r.pipelines = uberPipelinesOf(*r.uber);
        r.worker = std::make_unique<RenderWorker>(r.device.get(), "Bench Workload", RenderCommandListType::DIRECT);

        // The workload: one pair, one triangle projection of Calls textured calls.
        Workload& w = r.workload;
        w.addFramebufferPair(0x100000, 0, 2, Width, 0);
        FramebufferPair& pair = w.framebufferPairs[0];
        pair.drawColorRect = FixedRect(0, 0, Width * 4, Height * 4);
        pair.scissorArea = pair.drawColorRect;
        pair.addProjection(0, 4);
        Projection& p = pair.lastProjection();
        p.scissorRect = pair.drawColorRect;
        DrawData& d = w.drawData;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> x(0.0f, float(Width)), y(0.0f, float(Height)), c(0.0f, 1.0f);
        std::uniform_real_distribution<float> spread(-12.0f, 12.0f);
        for (std::uint32_t i = 0; i < Calls; i++) {
            DrawCall call;
            call.index = i;
            call.triangleCount = TrianglesPerCall;
            call.triangleStart = i * TrianglesPerCall * 3;
            call.scissor = pair.drawColorRect;
            call.scissorLeftOrigin = call.scissorRightOrigin = 2048;
            call.shaderDescription = blendedTexture();
            call.otherMode = (std::uint64_t(call.shaderDescription.omH) << 32) | call.shaderDescription.omL;
            call.tileIndex = i;
            call.tileCount = 1;
            p.addDrawCall(call);
            w.drawCallCount++;
            d.shaderDescriptions.push_back(call.shaderDescription);
            d.rdpParams.push_back(RDPParams{});
            RDPTile tile{};
            tile.masks = tile.maskt = 32;
            tile.shifts = tile.shiftt = 1.0f;
            tile.lrs = tile.lrt = 124.0f;
            d.rdpTiles.push_back(tile);
            d.gpuTiles.push_back(GPUTile{{1, 1}, {1, 1}, {0, 0}, {~0u, ~0u}, 0, {32, 32, 1}, 0});
            d.callTiles.push_back(DrawCallTile{});
            // Small triangles, as a game's are: corners within 12 pixels of a random centre.
            float cx = 0, cy = 0;
            for (std::uint32_t v = 0; v < 3 * TrianglesPerCall; v++) {
                if (v % 3 == 0) cx = x(rng), cy = y(rng);
                const float px = std::clamp(cx + spread(rng), 0.0f, float(Width));
                const float py = std::clamp(cy + spread(rng), 0.0f, float(Height));
                // Each triangle at its own depth, for the depth-tested frames.
                d.triPos.insert(d.triPos.end(), {px, py, 0.1f + 0.8f * float(v / 3) / float(3 * TrianglesPerCall), 1.0f});
                d.triTc.insert(d.triTc.end(), {px / 4.0f, py / 4.0f});
                d.triCol.insert(d.triCol.end(), {c(rng), c(rng), c(rng), 0.5f});
            }
        }
        BufferUploader uploader(r.device.get());
        r.buffers.uploadDrawData(w, uploader, false);
        r.buffers.resizeGPUBuffers(r.device.get(), w, false);
        std::vector<std::uint32_t> texels(32 * 32);
        for (std::uint32_t i = 0; i < texels.size(); i++) texels[i] = rng() | 0xFF000000u;
        r.texture = r.device->createTexture(RenderTextureDesc::Texture2D(32, 32, 1, RenderFormat::R8G8B8A8_UNORM));
        auto staging = r.device->createBuffer(RenderBufferDesc::UploadBuffer(32 * 256));
        auto* bytes = static_cast<std::uint8_t*>(staging->map());
        for (std::uint32_t row = 0; row < 32; row++) std::memcpy(bytes + row * 256, &texels[row * 32], 128);
        staging->unmap();
        RenderCommandList* list = r.worker->commandList.get();
        list->begin();
        uploader.commandListBeforeBarriers(r.worker.get());
        uploader.commandListCopyResources(r.worker.get());
        uploader.commandListAfterBarriers(r.worker.get());
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{r.texture.get(), RenderTextureLayout::COPY_DEST});
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(r.texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                           32, 32, 1, 64));
        list->barriers(RenderBarrierStage::GRAPHICS,
                       RenderTextureBarrier{r.texture.get(), RenderTextureLayout::SHADER_READ});
        list->end();
        uploader.waitForCopies();
        r.worker->execute();
        r.worker->wait();
        return owned;
    }();
    return *g;
}

// The workload's calls in the RDP's bilinear mode (or back to point sampling),
// their tiles through a native sampler or through the program's own loads; the
// draw records are uploaded again.
void setFiltering(Gpu& g, bool bilinear, bool native, bool depth = false) {
    Workload& w = g.workload;
    DrawData& d = w.drawData;
    Projection& p = w.framebufferPairs[0].lastProjection();
    for (std::uint32_t i = 0; i < p.drawCallCount; i++) {
        ShaderDescription s = blendedTexture();
        if (bilinear) s.omH |= 0x2000;
        // Sampler 1: wrap in both axes, as the tiles' masks match their size.
        if (native) s.flags |= 1u << 19;
        if (depth) s.omL |= 0x30u;
        DrawCall& call = p.drawCalls[i];
        call.shaderDescription = s;
        call.otherMode = (std::uint64_t(s.omH) << 32) | s.omL;
        d.shaderDescriptions[call.index] = s;
    }
    for (UploadRange& r : w.drawBufferRanges) r.begin = 0;
    BufferUploader uploader(g.device.get());
    g.buffers.uploadDrawData(w, uploader, false);
    RenderCommandList* list = g.worker->commandList.get();
    list->begin();
    uploader.commandListBeforeBarriers(g.worker.get());
    uploader.commandListCopyResources(g.worker.get());
    uploader.commandListAfterBarriers(g.worker.get());
    list->end();
    uploader.waitForCopies();
    g.worker->execute();
    g.worker->wait();
}

struct Targets {
    RenderTargetManager manager;
    RenderFramebufferManager framebuffers;
    RenderTarget* color = nullptr;
    RenderTarget* depth = nullptr;
    RenderFramebufferStorage* objects = nullptr;
    Targets(Gpu& g, std::uint32_t scale) : manager(g.device.get()), framebuffers(g.device.get()) {
        color = manager.get({0x100000, Width, 2, RenderTarget::UsageColor});
        depth = manager.get({0x200000, Width, 2, RenderTarget::UsageDepth});
        RenderWorkerExecution execution(g.worker.get());
        color->resize(g.worker.get(), Width * scale, Height * scale);
        depth->resize(g.worker.get(), Width * scale, Height * scale);
        objects = &framebuffers.get({{0x100000, Width, 2, RenderTarget::UsageColor},
                                     {0x200000, Width, 2, RenderTarget::UsageDepth}, 0},
                                    color, depth);
    }
};

// The workload as the renderer's one framebuffer pair, its buffers uploaded:
// what a frame does before recording.
void prepareFrame(FramebufferRenderer& renderer, Gpu& g, const Targets& t, std::uint32_t scale,
                  const std::vector<const RenderTexture*>& textures) {
    FramebufferPairInputs in;
    in.worker = g.worker.get();
    in.colorTarget = t.color;
    in.depthTarget = t.depth;
    in.framebuffer = t.objects->framebuffer.get();
    in.workload = &g.workload;
    in.nativeWidth = Width;
    in.targetWidth = t.color->width;
    in.targetHeight = t.color->height;
    in.scale[0] = in.scale[1] = float(scale);
    in.uber = &g.pipelines;
    in.ubershadersOnly = true;
    renderer.resetFramebuffers();
    renderer.addFramebuffer(in);
    renderer.uploadRendererBuffers(g.worker.get(), g.library.get(), &g.pipelines, g.workload, g.buffers, textures);
}

void report(benchmark::State& state, double prep, double gpu, std::uint64_t frames) {
    const double total = prep + gpu;
    state.counters["fps"] = total > 0 ? double(frames) / total : 0.0;
    state.counters["cpu_prep_ms"] = frames ? prep * 1000.0 / double(frames) : 0.0;
    state.counters["gpu_submit_ms"] = frames ? gpu * 1000.0 / double(frames) : 0.0;
    state.counters["cpu_share_%"] = total > 0 ? prep * 100.0 / total : 0.0;
}

// Prepares, records and runs the renderer's frame, timing preparation with
// recording apart from the GPU's run.
void timeFrames(benchmark::State& state, Gpu& g, Targets& t, std::uint32_t scale, FramebufferRenderer& renderer,
                bool clearDepth = false) {
    const std::vector<const RenderTexture*> textures{g.texture.get()};
    double prep = 0, submit = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        prepareFrame(renderer, g, t, scale, textures);
        g.worker->commandList->begin();
        if (clearDepth) t.depth->clearDepth(g.worker.get());
        renderer.recordFramebuffer(g.worker.get(), 0);
        g.worker->commandList->end();
        const auto t1 = Clock::now();
        g.worker->execute();
        g.worker->wait();
        const auto t2 = Clock::now();
        renderer.advanceFrame();
        prep += std::chrono::duration<double>(t1 - t0).count();
        submit += std::chrono::duration<double>(t2 - t1).count();
        frames++;
    }
    report(state, prep, submit, frames);
}

void FramebufferRendererWorkload(benchmark::State& state) {
    Gpu& g = gpu();
    const std::uint32_t scale = std::uint32_t(state.range(0));
    Targets t(g, scale);
    FramebufferRenderer renderer;
    timeFrames(state, g, t, scale, renderer);
}

// The RDP's bilinear mode at 1x: argument 0 filters with the program's
// three-point loads, 1 through the native sampler.
void BilinearTileWorkload(benchmark::State& state) {
    Gpu& g = gpu();
    setFiltering(g, true, state.range(0) != 0);
    Targets t(g, 1);
    FramebufferRenderer renderer;
    timeFrames(state, g, t, 1, renderer);
    state.SetLabel(state.range(0) != 0 ? "native sampler" : "three-point");
    setFiltering(g, false, false);
}

// Depth compare and update at 1x (argument 1) against no depth (0), the depth
// cleared before each frame.
void DepthTestedWorkload(benchmark::State& state) {
    Gpu& g = gpu();
    const bool depth = state.range(0) != 0;
    setFiltering(g, false, false, depth);
    Targets t(g, 1);
    FramebufferRenderer renderer;
    timeFrames(state, g, t, 1, renderer, true);
    state.SetLabel(depth ? "depth compare and update" : "no depth");
    setFiltering(g, false, false);
}

// The same vertices and texture through one raster pipeline and one draw: the
// sets of the renderer above, bound once, and no per-call commands.
void BarePipelineWorkload(benchmark::State& state) {
    Gpu& g = gpu();
    const std::uint32_t scale = std::uint32_t(state.range(0));
    Targets t(g, scale);
    FramebufferRenderer renderer;
    const std::vector<const RenderTexture*> textures{g.texture.get()};
    // Prepared once for its sets only.
    prepareFrame(renderer, g, t, scale, textures);
    // One recording of the renderer makes its dummies ready.
    {
        RenderWorkerExecution execution(g.worker.get());
        renderer.recordFramebuffer(g.worker.get(), 0);
    }
    RenderPipeline* pipeline = g.pipelines.getPipeline(false, false, false);
    const DrawCommand& first = renderer.drawCommands.front();
    double prep = 0, submit = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        RenderCommandList* list = g.worker->commandList.get();
        list->begin();
        const RenderTextureBarrier barriers[2] = {{t.color->texture.get(), RenderTextureLayout::COLOR_WRITE},
                                                  {t.depth->texture.get(), RenderTextureLayout::DEPTH_WRITE}};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        list->setFramebuffer(t.objects->framebuffer.get());
        renderer.bindRasterState(list, 0);
        list->setScissors(RenderRect{0, 0, std::int32_t(t.color->width), std::int32_t(t.color->height)});
        list->setPipeline(pipeline);
        struct {
            std::uint32_t renderIndex, padding[3];
            float screenScale[2], screenOffset[2];
        } constants{0, {0, 0, 0}, {first.screenScale[0], first.screenScale[1]},
                    {first.screenOffset[0], first.screenOffset[1]}};
        list->setGraphicsPushConstants(0, &constants);
        list->drawInstanced(3 * Calls * TrianglesPerCall, 1, 0, 0);
        list->end();
        const auto t1 = Clock::now();
        g.worker->execute();
        g.worker->wait();
        const auto t2 = Clock::now();
        prep += std::chrono::duration<double>(t1 - t0).count();
        submit += std::chrono::duration<double>(t2 - t1).count();
        frames++;
    }
    report(state, prep, submit, frames);
}

} // namespace

BENCHMARK(FramebufferRendererWorkload)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BarePipelineWorkload)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BilinearTileWorkload)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DepthTestedWorkload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
