// 200 random sets of specialisation constants: the program specialised by our
// specialiser and by spirv-opt (--set-spec-const-default-value, then -O) must
// compute the same values on lavapipe, and every output must pass spirv-val.
#include "shader_gpu_support.h"
#include "spirv_optimizer.h"
#include "spirv_shader.h"
#include "spirv_tools_support.h"
#include "specialise_cs.h"
#include "descriptor_sets.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

namespace {

// Conditional branches and switches with more than a default.
size_t decisions(const std::vector<uint32_t>& words) {
    // Scanning starts at word 5, past the module header, and steps by the word count in the top
    // half of each first word; a zero count ends it, since the position would never advance.
    // Opcode 250 is OpBranchConditional and 251 is OpSwitch, whose opcode, selector and default
    // make three words, so more than 3 means at least one case.
    size_t n = 0;
    for (size_t pos = 5; pos < words.size() && (words[pos] >> 16) != 0; pos += words[pos] >> 16) {
        const uint32_t op = words[pos] & 0xFFFF;
        n += op == 250 || (op == 251 && (words[pos] >> 16) > 3);
    }
    return n;
}

} // namespace

class SpirvSpecialisedGpuTest : public ShaderGpuTest {
protected:
    // The 64 values the program writes, run with the histogram-clear layout
    // (one storage buffer at binding 0).
    std::vector<uint32_t> compute(const std::vector<uint32_t>& words) {
        auto shader = device->createShader(words.data(), words.size() * 4, "CSMain", RenderShaderFormat::SPIRV);
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = library->histogramClear.pipelineLayout.get();
        desc.computeShader = shader.get();
        // One group of 8 x 8 x 1 threads makes 64 invocations, and 64 values of 4 bytes fill the
        // 256-byte buffer below.
        desc.threadGroupSizeX = 8;
        desc.threadGroupSizeY = 8;
        desc.threadGroupSizeZ = 1;
        auto pipeline = device->createComputePipeline(desc);
        OutputBuffer out = output(256);
        // Clearing first means that a value left unwritten by one program shows up as fixed
        // content, not as leftovers.
        clear(out);
        HistogramClearDescriptorSet set(device.get());
        set.descriptorSet->setBuffer(set.LuminanceHistogram, out.buffer.get());
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{out.buffer.get(), RenderBufferAccess::WRITE});
            cl.setPipeline(pipeline.get());
            cl.setComputePipelineLayout(desc.pipelineLayout);
            cl.setComputeDescriptorSet(set.descriptorSet.get(), 0);
            cl.dispatch(1, 1, 1);
            copyOut(cl, out);
        });
        return readBuffer<uint32_t>(out.readback.get(), 64);
    }
};

TEST_F(SpirvSpecialisedGpuTest, SpecialisedProgramsMatchSpirvOpt) {
    const std::vector<uint32_t> module(std::begin(specialiseSPIRV), std::end(specialiseSPIRV));
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(module.data(), module.size() * 4));
    ASSERT_GE(decisions(module), 8u);
    // The fixed seed and plain modulo keep the sequence the same on each platform, which the
    // standard does not promise for its distributions.
    std::mt19937 random(22);
    size_t folded = 0;
    for (int round = 0; round < 200; round++) {
        const uint32_t mode = random() % 5;
        const uint32_t flags = random() % 64;
        // 0 to 20 shifted down by 10 gives a bias of -10 to 10. It travels as its bit pattern, so
        // -3 becomes 0xFFFFFFFD.
        const int32_t bias = int32_t(random() % 21) - 10;
        // The range is 1 to 4, so a zero divisor is never drawn.
        const uint32_t divisor = 1 + random() % 4;
        SCOPED_TRACE(testing::Message() << "mode " << mode << " flags " << flags << " bias " << bias << " divisor "
                                        << divisor);
        const std::vector<SpirvSpecConstant> constants = {
            {0, {mode}}, {1, {flags}}, {2, {uint32_t(bias)}}, {3, {divisor}}};
        std::vector<uint32_t> ours;
        ASSERT_TRUE(SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), ours,
                                        SpirvOptimizer::OptionOptimize));
        std::string log;
        ASSERT_TRUE(spirv_tools::validate(ours, &log)) << log;
        folded += decisions(ours) < decisions(module);
        const std::string values = "\"0:" + std::to_string(mode) + " 1:" + std::to_string(flags) + " 2:" +
                                   std::to_string(bias) + " 3:" + std::to_string(divisor) + "\"";
        // Setting the defaults is enough for the reference, because compute() hands no constant
        // values to the pipeline. The quoted list reads, for example, "0:2 1:17 2:-3 3:4".
        const auto set = spirv_tools::optimize(module, "--set-spec-const-default-value " + values);
        ASSERT_FALSE(set.empty());
        const auto reference = spirv_tools::optimize(set, "-O");
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(compute(ours), compute(reference));
        // Checked inside the loop, so a validation message stops the test at the constants that
        // caused it.
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    }
    // Every specialisation decided some branches on the host.
    EXPECT_EQ(folded, 200u);
}
