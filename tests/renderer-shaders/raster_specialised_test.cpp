// 200 random shader descriptions, each drawn three ways on lavapipe: with the
// specialised raster shader (the sources specialised by our specialiser),
// with the same sources specialised by spirv-opt (--set-spec-const-default-value,
// then -O) and with the ubershader. The three must give the same pixels, every
// output of our specialiser must pass spirv-val, and the pixels must match the
// CPU model: exactly without forced blending, within one level with it (the
// blender mixes in floating point). Blends whose weights can sum above one are
// compared between the programs only: the fixed dual-source blend cannot add
// the pixel to a full framebuffer share (see the raster program's notes).
#include "raster_modes.h"
#include "spirv_optimizer.h"
#include "shader_programs.h"
#include "spirv_tools_support.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using namespace shaders_test;

namespace {

// A random description of the modes the model covers: one or two cycles (now
// and then copy mode), any combiner selectors but noise, any blender
// selectors, force blend, alpha compare, coverage bits and depth switches.
ShaderDescription randomDescription(std::mt19937& random) {
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    auto rgbA = [&] { uint32_t s = pick(16); return s == cc::Noise ? cc::Shade : s; };
    CombinerSelectors cycles[2];
    for (CombinerSelectors& c : cycles) {
        c = {rgbA(), pick(16), pick(32), pick(8), pick(8), pick(8), pick(8), pick(8)};
    }
    ShaderDescription d;
    combineWords(cycles[0], cycles[1], d.ccL, d.ccH);
    const uint32_t cycleType = pick(10) == 0 ? 2 : pick(2);
    d.omH = (cycleType << 20) | (pick(4) << 6); // cycle type, RGB dither
    d.omL = blenderWord(pick(4), pick(4), pick(4), pick(4), pick(4), pick(4), pick(4), pick(4));
    if (pick(4) != 0) d.omL |= om::ForceBlend;
    if (pick(4) == 0) d.omL |= om::AlphaCompare;
    if (pick(2) != 0) d.omL |= om::ImageRead;
    d.omL |= pick(4) << 8;           // coverage destination
    d.omL |= pick(3) << 10;          // depth mode, not decal
    d.omL |= pick(4) << 4;           // depth compare and update
    if (pick(4) == 0) d.omL |= 1u << 12; // coverage times alpha
    if (pick(4) == 0) d.omL |= 1u << 13; // alpha selects coverage
    d.flags = pick(2) != 0 ? ShaderDescriptionBits::FlagSmoothColorOnly : 0u;
    return d;
}

// Whether blender cycle `cycle` weighs its inputs: every cycle under force
// blend, and the first of two cycles always.
bool cycleBlends(const ShaderDescription& d, uint32_t cycle) {
    const uint32_t cycleType = (d.omH >> 20) & 3;
    if (cycleType > 1) return false;
    return (d.omL & om::ForceBlend) != 0 || (cycleType == 1 && cycle == 0);
}

// Whether a blending cycle in use can weigh its inputs above one in sum.
bool weightsMaySumAboveOne(const ShaderDescription& d) {
    const uint32_t cycleType = (d.omH >> 20) & 3;
    for (uint32_t cycle = 0; cycle <= cycleType && cycle < 2; cycle++) {
        if (!cycleBlends(d, cycle)) continue;
        const RdpModel::BlenderCycle c = RdpModel::blenderCycle(d.omL, cycle);
        if ((c.b == 1 || c.b == 2) && c.a != 3) return true;
    }
    return false;
}

// Whether a blending cycle weighs the framebuffer's colour, which the target's
// blend unit does with 8-bit factors on lavapipe where the RDP's are 5-bit.
bool blendsMemory(const ShaderDescription& d) {
    const uint32_t cycleType = (d.omH >> 20) & 3;
    for (uint32_t cycle = 0; cycle <= cycleType && cycle < 2; cycle++) {
        if (!cycleBlends(d, cycle)) continue;
        const RdpModel::BlenderCycle c = RdpModel::blenderCycle(d.omL, cycle);
        if (c.p == 1 || c.m == 1) return true;
    }
    return false;
}

std::string specValues(const std::vector<SpirvSpecConstant>& constants) {
    std::string values;
    for (const SpirvSpecConstant& c : constants) {
        values += (values.empty() ? "" : " ") + std::to_string(c.specId) + ":" + std::to_string(c.values[0]);
    }
    return "\"" + values + "\"";
}

RasterScene randomScene(std::mt19937& random) {
    auto channel = [&] { return int32_t(random() % 256); };
    auto color = [&] { return RdpModel::Color{channel(), channel(), channel(), channel()}; };
    RasterScene scene;
    setColor(scene.rdp.primColor, color());
    setColor(scene.rdp.envColor, color());
    setColor(scene.rdp.fogColor, color());
    setColor(scene.rdp.blendColor, color());
    scene.rdp.primLOD[0] = float(channel()) / 256.0f;
    for (int c = 0; c < 3; c++) {
        scene.rdp.keyCenter[c] = float(channel()) / 255.0f;
        scene.rdp.keyScale[c] = float(channel()) / 255.0f;
    }
    scene.rdp.convertK[4] = channel();
    scene.rdp.convertK[5] = channel();
    scene.shade = color();
    scene.memory = color();
    scene.memory.a = 255;
    for (uint32_t t = 0; t < 2; t++) {
        scene.texels[t].resize(RasterScene::W * RasterScene::H);
        for (uint32_t& texel : scene.texels[t]) texel = uint32_t(random());
    }
    return scene;
}

} // namespace

class RasterSpecialisedTest : public RasterTest, public testing::WithParamInterface<int> {
protected:
    static void SetUpTestSuite() {
        RasterTest::SetUpTestSuite();
        ASSERT_TRUE(RasterShader::loadSpecializationShaders(sources));
    }
    static inline RasterShader::SpecializationShaders sources;

    static std::vector<uint32_t> sourceWords(const ShaderProgram& program) {
        const uint32_t* words = static_cast<const uint32_t*>(program.spirv);
        return std::vector<uint32_t>(words, words + program.spirvSize / 4);
    }

    // The pipeline of the description from spirv-opt's specialisation.
    std::unique_ptr<RenderPipeline> referencePipeline(const ShaderDescription& d,
                                                      const std::vector<SpirvSpecConstant>& constants) {
        const ShaderProgram* vertex = (d.flags & ShaderDescriptionBits::FlagSmoothColorOnly) != 0
                                          ? &ShaderPrograms::rasterVSSmooth
                                          : &ShaderPrograms::rasterVSFlat;
        const ShaderProgram* pixel = (d.flags & ShaderDescriptionBits::FlagSmoothColorOnly) != 0
                                         ? &ShaderPrograms::rasterPSSmooth
                                         : &ShaderPrograms::rasterPSFlat;
        const std::string set = "--set-spec-const-default-value " + specValues(constants);
        const std::vector<uint32_t> vs = spirv_tools::optimize(spirv_tools::optimize(sourceWords(*vertex), set), "-O");
        const std::vector<uint32_t> ps = spirv_tools::optimize(spirv_tools::optimize(sourceWords(*pixel), set), "-O");
        if (vs.empty() || ps.empty()) return nullptr;
        vertexShader = device->createShader(vs.data(), vs.size() * 4, "VSMain", RenderShaderFormat::SPIRV);
        pixelShader = device->createShader(ps.data(), ps.size() * 4, "PSMain", RenderShaderFormat::SPIRV);
        RasterPipelineCreation creation;
        creation.device = device.get();
        creation.pipelineLayout = uber->pipelineLayout.get();
        creation.vertexShader = vertexShader.get();
        creation.pixelShader = pixelShader.get();
        setRasterSwitches(creation, d);
        creation.multisampling = Multisampling(1, false).multisampling;
        return createRasterPipeline(creation);
    }
    std::unique_ptr<RenderShader> vertexShader, pixelShader;
};

TEST_P(RasterSpecialisedTest, SpecialisedUberAndSpirvOptDrawTheModelsPixels) {
    std::mt19937 random(uint32_t(4000 + GetParam()));
    const RenderMultisampling single = Multisampling(1, false).multisampling;
    size_t modelChecked = 0;
    for (int round = 0; round < 50; round++) {
        const ShaderDescription d = randomDescription(random);
        const RasterScene scene = randomScene(random);
        SCOPED_TRACE(testing::Message() << std::hex << "ccL " << d.ccL << " ccH " << d.ccH << " omL " << d.omL
                                        << " omH " << d.omH << " flags " << d.flags);
        // Our specialiser's outputs pass spirv-val.
        std::vector<SpirvSpecConstant> constants;
        RasterShader::specializationConstants(d, device.get(), constants);
        for (uint32_t index : {RasterShader::vertexSourceIndex(d), RasterShader::pixelSourceIndex(d, false)}) {
            std::vector<uint32_t> words;
            ASSERT_TRUE(SpirvOptimizer::run(sources[index], constants.data(), uint32_t(constants.size()), words,
                                            SpirvOptimizer::OptionOptimize));
            std::string log;
            ASSERT_TRUE(spirv_tools::validate(words, &log)) << "source " << index << ": " << log;
        }
        RasterShader specialised(device.get(), d, uber->pipelineLayout.get(), RenderShaderFormat::SPIRV, single,
                                 nullptr, &sources);
        ASSERT_NE(specialised.pipeline(), nullptr);
        std::unique_ptr<RenderPipeline> reference = referencePipeline(d, constants);
        ASSERT_NE(reference, nullptr);
        const std::vector<uint8_t> ours = draw(scene, d, specialised.pipeline());
        const std::vector<uint8_t> fromSpirvOpt = draw(scene, d, reference.get());
        const std::vector<uint8_t> fromUber = draw(scene, d, uberPipeline(d));
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        ASSERT_EQ(ours, fromSpirvOpt) << "our specialisation and spirv-opt's differ";
        ASSERT_EQ(ours, fromUber) << "the specialised shader and the ubershader differ";

        if (weightsMaySumAboveOne(d)) continue;
        modelChecked++;
        const int tolerance = blendsMemory(d) ? 1 : 0;
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                RdpModel::Color want;
                if (!expectedPixel(scene, d, x, y, want)) want = scene.memory;
                const size_t i = (size_t(y) * W + x) * 4;
                ASSERT_NEAR(ours[i + 0], want.r, tolerance) << "pixel " << x << "," << y;
                ASSERT_NEAR(ours[i + 1], want.g, tolerance) << "pixel " << x << "," << y;
                ASSERT_NEAR(ours[i + 2], want.b, tolerance) << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GE(modelChecked, 25u) << "too few descriptions were compared with the model";
}

// Four blocks of 50 descriptions, so that ctest can run them side by side.
INSTANTIATE_TEST_SUITE_P(Blocks, RasterSpecialisedTest, testing::Range(0, 4));
