// The raster programs: building one specialised raster shader (both stages
// specialised on the host, then the pipeline created) against creating one
// ubershader pipeline variant, side by side on lavapipe.
#include "raster_shader.h"
#include "raster_shader_uber.h"
#include "shader_library.h"
#include "shader_programs.h"
#include "vulkan/vulkan_interface.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Reverse destruction frees the ubershader and the library before the device they were created
// with.
struct Gpu {
    std::unique_ptr<tavel::RenderInterface> renderInterface;
    std::unique_ptr<tavel::RenderDevice> device;
    std::unique_ptr<Lumra::ShaderLibrary> library;
    std::unique_ptr<Lumra::RasterShaderUber> uber;
    Lumra::RasterShader::SpecializationShaders sources;
    tavel::RenderMultisampling single;
};

// Built on the first call, which both benchmarks make ahead of their loops, so none of this setup
// is timed. No window or swap chain is needed, as nothing is presented.
Gpu& gpu() {
    static Gpu g = [] {
        Gpu r;
        r.renderInterface = tavel::createVulkanInterface();
        r.device = r.renderInterface->createDevice("");
        r.library = std::make_unique<Lumra::ShaderLibrary>(false, false);
        r.library->setupCommonShaders(r.renderInterface.get(), r.device.get());
        r.single = Lumra::Multisampling(1, false).multisampling;
        r.uber = std::make_unique<Lumra::RasterShaderUber>(r.device.get(), tavel::RenderShaderFormat::SPIRV, r.single,
                                                           r.library.get(), 1);
        // Waiting here keeps the ubershader's own pipeline creation from running alongside the
        // measurements.
        r.uber->waitForPipelineCreation();
        // Loaded once and passed by pointer to each specialised shader, so loading is not part of
        // its cost.
        Lumra::RasterShader::loadSpecializationShaders(r.sources);
        return r;
    }();
    return g;
}

void SpecialisedRasterShader(benchmark::State& state) {
    Gpu& g = gpu();
    uint32_t round = 0;
    for (auto _ : state) {
        // A different description each time, as the cache meets them: modulate
        // texel 0 by shade, translucent over the framebuffer.
        Lumra::ShaderDescription d;
        d.ccH = 0x121824;
        // The low three bits change with the round: round 0 gives 0xFF33FFFF, round 5 gives
        // 0xFF33FFFA. Neighbouring iterations differ, and the eight values then repeat.
        d.ccL = 0xFF33FFFF ^ (round++ & 7);
        d.omL = 0x00504000 | 0x40;
        d.flags = Lumra::ShaderDescriptionBits::FlagSmoothColorOnly;
        // The layout is borrowed from the ubershader, so both benchmarks build against the same
        // one. The shader is local to the iteration, which puts its destruction inside the timing
        // as well.
        Lumra::RasterShader shader(g.device.get(), d, g.uber->pipelineLayout.get(), tavel::RenderShaderFormat::SPIRV,
                                   g.single, nullptr, &g.sources);
        benchmark::DoNotOptimize(shader.pipeline());
    }
}

void UbershaderPipeline(benchmark::State& state) {
    Gpu& g = gpu();
    // The program bytes are looked up before the loop; the timed part starts at creating the
    // shader objects from them.
    const Lumra::ShaderProgramBytes vs =
        Lumra::shaderProgramBytes(Lumra::ShaderPrograms::rasterUberVS, tavel::RenderShaderFormat::SPIRV);
    const Lumra::ShaderProgramBytes ps =
        Lumra::shaderProgramBytes(Lumra::ShaderPrograms::rasterUberPS, tavel::RenderShaderFormat::SPIRV);
    for (auto _ : state) {
        // Both shader objects are made anew in each iteration and stay alive until the pipeline
        // has been created from their raw pointers.
        auto vertex = g.device->createShader(vs.data, vs.size, "VSMain", tavel::RenderShaderFormat::SPIRV);
        auto pixel = g.device->createShader(ps.data, ps.size, "PSMain", tavel::RenderShaderFormat::SPIRV);
        Lumra::RasterPipelineCreation c;
        c.device = g.device.get();
        c.pipelineLayout = g.uber->pipelineLayout.get();
        c.vertexShader = vertex.get();
        c.pixelShader = pixel.get();
        c.dualSourceBlend = true;
        c.disableDepthClip = true;
        c.specConstants = Lumra::RasterShaderUber::textureCountConstants(g.device.get());
        // The same multisampling as the specialised shader uses, so the sample count does not set
        // the two apart.
        c.multisampling = g.single;
        benchmark::DoNotOptimize(Lumra::createRasterPipeline(c));
    }
}

} // namespace

// Real time also counts work that creation hands to other threads, which the CPU time of the
// calling thread would miss.
BENCHMARK(SpecialisedRasterShader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UbershaderPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
