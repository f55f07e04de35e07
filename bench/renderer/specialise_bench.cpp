// Specialising one program (constants patched and folded) and creating its
// compute pipeline, against creating the pipeline of the same program left
// unspecialised, as the ubershader's is: both on lavapipe, side by side.
#include "descriptor_sets.h"
#include "render_interface.h"
#include "vulkan/vulkan_interface.h"
#include "spirv_optimizer.h"
#include "spirv_shader.h"
#include "specialise_cs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Destroyed in reverse order, so the set and layout are released while the device still exists,
// and the device before its interface. Moving the struct out of the lambda keeps the raw pointers
// good, as the objects themselves stay on the heap.
struct Gpu {
    std::unique_ptr<tavel::RenderInterface> renderInterface;
    std::unique_ptr<tavel::RenderDevice> device;
    std::unique_ptr<tavel::RenderPipelineLayout> layout;
    std::unique_ptr<Lumra::HistogramClearDescriptorSet> set;
};

Gpu& gpu() {
    static Gpu g = [] {
        Gpu r;
        r.renderInterface = tavel::createVulkanInterface();
        r.device = r.renderInterface->createDevice("");
        r.set = std::make_unique<Lumra::HistogramClearDescriptorSet>(r.device.get());
        tavel::RenderPipelineLayoutBuilder builder;
        builder.begin(false, false);
        builder.addDescriptorSet(*r.set);
        builder.end();
        r.layout = builder.create(r.device.get());
        return r;
    }();
    return g;
}

// Both kinds of module go through here with the same layout and group size, so a difference in
// time comes from the words alone. The size is passed in bytes, four per word. The shader object
// is needed only during creation and is released on return.
std::unique_ptr<tavel::RenderPipeline> pipeline(const std::vector<uint32_t>& words) {
    Gpu& g = gpu();
    auto shader = g.device->createShader(words.data(), words.size() * 4, "CSMain", tavel::RenderShaderFormat::SPIRV);
    tavel::RenderComputePipelineDesc desc;
    desc.pipelineLayout = g.layout.get();
    desc.computeShader = shader.get();
    desc.threadGroupSizeX = 8;
    desc.threadGroupSizeY = 8;
    desc.threadGroupSizeZ = 1;
    return g.device->createComputePipeline(desc);
}

// Copied once before main, so no benchmark times the copy.
const std::vector<uint32_t> Module(std::begin(specialiseSPIRV), std::end(specialiseSPIRV));

void SpecialiseAndCreatePipeline(benchmark::State& state) {
    Lumra::SpirvShader shader;
    // Parsed once outside the loop: the timings cover specialising an already parsed module.
    if (!shader.parse(Module.data(), Module.size() * 4)) {
        state.SkipWithError("parse failed");
        return;
    }
    std::vector<uint32_t> out;
    uint32_t round = 0;
    for (auto _ : state) {
        // A different description each time, as the cache meets them.
        const std::vector<Lumra::SpirvSpecConstant> constants = {
            {0, {round % 5}}, {1, {(round * 7) % 64}}, {2, {round % 13}}, {3, {1 + round % 4}}};
        round++;
        Lumra::SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), out,
                                   Lumra::SpirvOptimizer::OptionOptimize);
        // The pipeline is a temporary, so its destruction is timed along with its creation, here
        // and in the unspecialised case.
        benchmark::DoNotOptimize(pipeline(out));
    }
}

// The same work without the pipeline, so the gap to SpecialiseAndCreatePipeline is roughly the
// cost of the pipeline. The constants must follow the same sequence there for that to hold.
void SpecialiseOnly(benchmark::State& state) {
    Lumra::SpirvShader shader;
    shader.parse(Module.data(), Module.size() * 4);
    std::vector<uint32_t> out;
    uint32_t round = 0;
    for (auto _ : state) {
        // Round 9 gives 4, 63, 9 and 2. The combination repeats only after 4160 rounds, the least
        // common multiple of 5, 64, 13 and 4.
        const std::vector<Lumra::SpirvSpecConstant> constants = {
            {0, {round % 5}}, {1, {(round * 7) % 64}}, {2, {round % 13}}, {3, {1 + round % 4}}};
        round++;
        Lumra::SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), out,
                                   Lumra::SpirvOptimizer::OptionOptimize);
        benchmark::DoNotOptimize(out.data());
    }
}

void UnspecialisedPipeline(benchmark::State& state) {
    for (auto _ : state) {
        // No constants are supplied, so the module's own defaults apply.
        benchmark::DoNotOptimize(pipeline(Module));
    }
}

} // namespace

BENCHMARK(SpecialiseAndCreatePipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(UnspecialisedPipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpecialiseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
