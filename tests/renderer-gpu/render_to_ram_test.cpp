// Pixels in RDRAM: cross-compiled display lists run through the interpreter and
// the RSP and RDP models; at the full sync the draw state's render-to-RAM path
// draws the workload on lavapipe (under the validation layer) and writes the
// colour image back. Fills are compared byte-exact with a CPU model of the
// RDP's fill mode; RDRAM the lists do not fill keeps its bytes.
#include "decode_fixture.h"
#include "gpu/framebuffer_operations.h"
#include "gpu/render_to_ram.h"
#include "gpu/workload_processing.h"
#include "raster_shader_cache.h"
#include "raster_shader_uber.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"
#include "lumra/common/conversions.h"
#include "lumra/presets/preset_libraries.h"
#include "raster_pipeline.h"
#include "raster_reference.h"
#include "rdp_model.h"
#include "rdp_pixel_cases.h"
#include "shader_library.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan_test_fixture.h"
#include "workers/render_worker.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

using namespace tavel;
using namespace Lumra;

namespace {

class RenderToRAMTest : public renderer_test::DecodeFixture {
protected:
    static void SetUpTestSuite() {
        gfx_test::enableValidationLayer();
        renderInterface = createVulkanInterface();
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisamplingShaders(renderInterface.get(), device.get(),
                                           Multisampling(1, device->getCapabilities().sampleLocations).multisampling);
    }
    static void TearDownTestSuite() {
        library.reset();
        device.reset();
        renderInterface.reset();
    }

    RenderToRAMTest() : DecodeFixture("F3DEX2.fifo 2.08", FILL_LISTS_ELF), model(state.get()), raster(state.get()) {
        model.setRasterLink(&raster);
        state->attach(&model, &raster);
        interpreter->loadMicrocode(textAddress, dataAddress, true);
        model.setGBI(*interpreter->currentGBI());
        worker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        services = std::make_unique<RenderToRAM>(worker.get(), library.get());
        state->setServices(services.get());
        state->setFramebufferTracker(&services->loadTracker);
        gfx_test::takeValidationMessages();
    }
    ~RenderToRAMTest() override {
        state->setServices(nullptr);
        state->setFramebufferTracker(nullptr);
        services.reset();
        worker.reset();
        EXPECT_EQ(gfx_test::takeValidationMessages(), "");
    }

    // Byte k of the image at address lies at (address + k) ^ 3.
    uint8_t imageByte(uint32_t address, uint32_t k) { return ram.data()[(address + k) ^ 3]; }
    void fillImage(uint32_t address, uint32_t bytes, uint32_t seed) {
        std::mt19937 rng(seed);
        for (uint32_t k = 0; k < bytes; k++) ram.data()[(address + k) ^ 3] = uint8_t(rng());
    }
    // A copy of `bytes` image bytes in memory order.
    std::vector<uint8_t> imageBytes(uint32_t address, uint32_t bytes) {
        std::vector<uint8_t> out(bytes);
        for (uint32_t k = 0; k < bytes; k++) out[k] = imageByte(address, k);
        return out;
    }
    // Every pixel of a depth image cleared to 0xFFFC, the far plane.
    void clearDepth(uint32_t address, uint32_t pixels) {
        for (uint32_t k = 0; k < pixels * 2; k += 2) {
            ram.data()[(address + k) ^ 3] = 0xFF;
            ram.data()[(address + k + 1) ^ 3] = 0xFC;
        }
    }

    Lumra::RSP model;
    Lumra::RDP raster;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderToRAM> services;
    static inline std::unique_ptr<RenderInterface> renderInterface;
    static inline std::unique_ptr<RenderDevice> device;
    static inline std::unique_ptr<ShaderLibrary> library;
};

struct Fill { int32_t ulx, uly, lrx, lry; uint32_t color; };

// The RDP's fill mode writes the fill colour into every pixel of the rectangle,
// lower-right edge included: a 16-bit image takes the high half for even x and
// the low half for odd x; a 32-bit image the whole word.
std::vector<uint8_t> modelImage(std::vector<uint8_t> image, uint32_t width, uint32_t height, uint32_t siz,
                                const std::vector<Fill>& fills) {
    const uint32_t bytes = siz == 3 ? 4 : 2;
    for (const Fill& f : fills) {
        for (int32_t y = f.uly; y <= f.lry && y < int32_t(height); y++) {
            for (int32_t x = f.ulx; x <= f.lrx && x < int32_t(width); x++) {
                const uint32_t word = siz == 3 ? f.color : ((x & 1) ? f.color & 0xFFFF : f.color >> 16);
                for (uint32_t b = 0; b < bytes; b++)
                    image[(uint32_t(y) * width + uint32_t(x)) * bytes + b] = uint8_t(word >> (8 * (bytes - 1 - b)));
            }
        }
    }
    return image;
}

} // namespace

TEST_F(RenderToRAMTest, FillsLandInRDRAMByteExact) {
    struct Case {
        const char* list;
        uint32_t address, width, height, siz;
        std::vector<Fill> fills;
    };
    const Case cases[] = {
        {"fill_16", 0x200000, 96, 40, 2, {{4, 2, 40, 20, 0xF83EF83E}, {30, 10, 90, 35, 0x07C107C1}}},
        {"fill_32", 0x240000, 64, 32, 3, {{0, 0, 63, 31, 0x12345678}, {10, 5, 20, 25, 0xFF0080FF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const uint32_t bytes = c.width * c.height * (c.siz == 3 ? 4 : 2);
        // What RDRAM held before: the GPU loads it, so pixels the fills miss keep it.
        fillImage(c.address, bytes + 64, c.address);
        const std::vector<uint8_t> before = imageBytes(c.address, bytes), after = imageBytes(c.address + bytes, 64);
        workload.reset();
        run(c.list);
        const std::vector<uint8_t> want = modelImage(before, c.width, c.height, c.siz, c.fills);
        // Rows below the last fill were not drawn and are not written back.
        const uint32_t pixelBytes = c.siz == 3 ? 4 : 2;
        int reported = 0;
        for (uint32_t k = 0; k < bytes && reported < 8; k++) {
            if (imageByte(c.address, k) == want[k]) continue;
            ADD_FAILURE() << "pixel " << (k / pixelBytes) % c.width << "," << (k / pixelBytes) / c.width << " byte "
                          << k % pixelBytes << ": " << int(imageByte(c.address, k)) << " instead of " << int(want[k]);
            reported++;
        }
        for (uint32_t k = 0; k < 64; k++) ASSERT_EQ(imageByte(c.address, bytes + k), after[k]) << "past the image";
    }
    EXPECT_EQ(miInterrupt & 0x20, 0x20u) << "the full sync raised the DP interrupt";
}

TEST_F(RenderToRAMTest, RenderToRAMOverrideSkipsThePath) {
    state->setRenderToRAMOverride(0);
    const uint32_t bytes = 96 * 40 * 2;
    fillImage(0x200000, bytes, 5);
    const std::vector<uint8_t> before = imageBytes(0x200000, bytes);
    run("fill_16");
    for (uint32_t k = 0; k < bytes; k++) ASSERT_EQ(imageByte(0x200000, k), before[k]) << "byte " << k;
}

namespace {

// Big-endian texel words into RDRAM, as the console's loads read them.
void putWords(std::vector<uint8_t>& bytes, uint32_t value, uint32_t size) {
    for (uint32_t b = 0; b < size; b++) bytes.push_back(uint8_t(value >> (8 * (size - 1 - b))));
}

} // namespace

// Texture rectangles: the RDP's rectangle rules (copy mode includes the
// lower-right edge and steps four texels per pixel step of a 16-bit image;
// one-cycle mode excludes it and steps dsdx per pixel) decide which texel every
// pixel takes; the model walks the pixels and the tile's wrap on the CPU. The
// texels pass unchanged (copy mode, and decal with point sampling), so colours
// are exact; the alpha byte of a 32-bit image holds coverage and is not compared.
TEST_F(RenderToRAMTest, TextureRectanglesLandInRDRAM) {
    const uint32_t tex16 = 0x280000, tex32 = 0x281000;
    std::vector<uint8_t> t16, t32;
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < 16 * 16; i++) putWords(t16, (rng() & 0xFFFE) | 1, 2);
    for (uint32_t i = 0; i < 8 * 8; i++) putWords(t32, rng() | 0xFF, 4);
    for (uint32_t k = 0; k < t16.size(); k++) ram.data()[(tex16 + k) ^ 3] = t16[k];
    for (uint32_t k = 0; k < t32.size(); k++) ram.data()[(tex32 + k) ^ 3] = t32[k];

    {
        SCOPED_TRACE("copy mode, 16-bit");
        const uint32_t image = 0x300000, width = 64, height = 32, bytes = width * height * 2;
        fillImage(image, bytes, 11);
        std::vector<uint8_t> want(bytes);
        for (uint32_t k = 0; k < bytes; k++) want[k] = imageByte(image, k);
        for (uint32_t y = 4; y <= 19; y++)
            for (uint32_t x = 8; x <= 23; x++)
                for (uint32_t b = 0; b < 2; b++)
                    want[(y * width + x) * 2 + b] = t16[(((y - 4) * 16) + (x - 8)) * 2 + b];
        run("texrect_copy");
        int reported = 0;
        for (uint32_t k = 0; k < bytes && reported < 8; k++) {
            if (imageByte(image, k) == want[k]) continue;
            ADD_FAILURE() << "pixel " << (k / 2) % width << "," << (k / 2) / width << " byte " << k % 2 << ": "
                          << int(imageByte(image, k)) << " instead of " << int(want[k]);
            reported++;
        }
    }
    {
        SCOPED_TRACE("one cycle, 32-bit, wrapped tile");
        const uint32_t image = 0x340000, width = 48, height = 24, bytes = width * height * 4;
        fillImage(image, bytes, 12);
        std::vector<uint8_t> want(bytes);
        for (uint32_t k = 0; k < bytes; k++) want[k] = imageByte(image, k);
        auto texel = [&](uint32_t x, uint32_t y, uint32_t s, uint32_t t) {
            for (uint32_t b = 0; b < 3; b++) want[(y * width + x) * 4 + b] = t32[((t & 7) * 8 + (s & 7)) * 4 + b];
        };
        for (uint32_t y = 2; y < 18; y++)
            for (uint32_t x = 4; x < 20; x++) texel(x, y, x - 4, y - 2);
        for (uint32_t y = 4; y < 12; y++)
            for (uint32_t x = 26; x < 42; x++) texel(x, y, (x - 26) * 2, y - 4);
        run("texrect_one_cycle");
        int reported = 0;
        for (uint32_t k = 0; k < bytes && reported < 8; k++) {
            if (k % 4 == 3) continue;
            if (imageByte(image, k) == want[k]) continue;
            ADD_FAILURE() << "pixel " << (k / 4) % width << "," << (k / 4) / width << " byte " << k % 4 << ": "
                          << int(imageByte(image, k)) << " instead of " << int(want[k]);
            reported++;
        }
    }
}

// The flush's material step sees the tiles' texture-memory hashes: a preset keyed on
// one textured call's hashes gives its material and lights to the calls that sample
// the same texture, and to no other.
TEST_F(RenderToRAMTest, PresetsMatchTexturedCallsByTheirHashesAtTheFlush) {
    const uint32_t tex32 = 0x281000;
    std::mt19937 rng(9);
    for (uint32_t k = 0; k < 8 * 8 * 4; k++) ram.data()[(tex32 + k) ^ 3] = uint8_t(rng());
    auto calls = [&] {
        std::vector<const DrawCall*> out;
        for (uint32_t p = 0; p < workload.framebufferPairCount; p++)
            for (uint32_t j = 0; j < workload.framebufferPairs[p].projectionCount; j++)
                for (uint32_t c = 0; c < workload.framebufferPairs[p].projections[j].drawCallCount; c++)
                    out.push_back(&workload.framebufferPairs[p].projections[j].drawCalls[c]);
        return out;
    };
    auto hashesOf = [&](const DrawCall& call) {
        std::vector<uint64_t> hashes;
        for (uint32_t t = 0; t < call.tileCount; t++) hashes.push_back(workload.drawData.callTiles[call.tileIndex + t].texture);
        return hashes;
    };
    workload.reset();
    run("texrect_one_cycle");
    const std::vector<const DrawCall*> first = calls();
    ASSERT_FALSE(first.empty());
    // Without libraries every call has the renderer's material.
    ASSERT_EQ(workload.drawData.materials.size(), workload.drawCallCount);
    const DrawCall* textured = nullptr;
    for (const DrawCall* call : first)
        if (call->tileCount > 0 && workload.drawData.callTiles[call->tileIndex].texture != 0) textured = call;
    ASSERT_NE(textured, nullptr);
    const std::vector<uint64_t> reference = hashesOf(*textured);

    PresetLibraries presets;
    PresetMaterial material;
    material.description.specularExponent = 123.0f;
    material.description.enabledAttributes = MaterialAttributes::SpecularExponent;
    material.lightPresetName = "lamps";
    presets.materials["shiny"] = material;
    presets.lights["lamps"].lights["point_01"] = {newLightDescription({1, 2, 3}), true};
    PresetDrawCall preset;
    preset.key = DrawCallKey(*textured, workload.drawData.callTiles);
    preset.mask.attribute = 1u << 8;  // the texture hashes only
    preset.materialPresetName = "shiny";
    presets.drawCalls.presets["quad"] = preset;
    state->presets = &presets;
    workload.reset();
    run("texrect_one_cycle");
    state->presets = nullptr;

    std::size_t matched = 0;
    for (const DrawCall* call : calls()) {
        float exponent;
        std::memcpy(&exponent, workload.drawData.materials.at(call->index).data() + 4 * 12, 4);  // specularExponent
        std::vector<uint64_t> hashes = hashesOf(*call), sortedReference = reference;
        std::sort(hashes.begin(), hashes.end());
        std::sort(sortedReference.begin(), sortedReference.end());
        const bool same = call->tileCount > 0 && hashes == sortedReference;
        EXPECT_EQ(exponent, same ? 123.0f : 5.0f) << "call " << call->index;
        matched += same;
    }
    EXPECT_GE(matched, 1u);
    EXPECT_EQ(workload.sceneLights.size(), matched);
}

// Two shaded triangles through the RSP, the nearer drawn first, with the depth
// test on: the CPU rasteriser walks both (the screen positions follow the
// documented viewport transform of the list's orthographic matrix), the CPU
// model of the combiner turns the shade into the pixel, and a CPU depth test
// keeps the nearer one. Tolerance: colours within 2 levels per channel (the
// GPU interpolates in floats, the RDP in fixed-point steps); pixels within a
// pixel of an edge are not compared. Depth comes back within 1/256.
TEST_F(RenderToRAMTest, DepthTestedShadedTrianglesLandInRDRAM) {
    using raster_reference::Vertex;
    const uint32_t image = 0x380000, zbuffer = 0x3A0000, width = 64, height = 48;
    fillImage(image, width * height * 4, 21);
    clearDepth(zbuffer, width * height);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 4);
    run("tri_depth");
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");

    // Model x, y, z over 32 into the viewport: x' = 32 + x, y' = 24 - 0.75 y, z' = (z / 32 + 1) * 511 / 1024.
    auto screen = [](float x, float y, float z, uint32_t rgba) {
        return Vertex{32.0f + x, 24.0f - 0.75f * y, (z / 32.0f + 1.0f) * 511.0f / 1024.0f,
                      {float(rgba >> 24), float((rgba >> 16) & 255), float((rgba >> 8) & 255), float(rgba & 255)}};
    };
    const Vertex near[3] = {screen(-24, 24, -16, 0xFF2010FF), screen(20, 20, -16, 0x10F040FF),
                            screen(-16, -28, -16, 0x3020E0FF)};
    const Vertex far[3] = {screen(-8, 28, 16, 0xF0E000FF), screen(28, -8, 16, 0xF0E000FF),
                           screen(-28, -20, 16, 0xF0E000FF)};
    const auto a = raster_reference::rasterise(near, int(width), int(height));
    const auto b = raster_reference::rasterise(far, int(width), int(height));
    // G_CC_SHADE in both cycles, one-cycle mode.
    const uint32_t ccH = 0xFFFFFF, ccL = 0xFFFE793C;
    uint32_t compared = 0, inNear = 0, inFar = 0;
    int reported = 0;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const std::size_t i = std::size_t(y) * width + x;
            if (a[i].nearEdge || b[i].nearEdge) continue;
            std::array<int, 3> want{before[i * 4], before[i * 4 + 1], before[i * 4 + 2]};
            float depth = depthToFloat(0xFFFC);
            for (const auto* s : {&a[i], &b[i]}) {
                if (!s->covered || s->z >= depth) continue;
                RdpModel::CombinerInputs inputs;
                inputs.shade = {int32_t(std::lround(s->color[0])), int32_t(std::lround(s->color[1])),
                                int32_t(std::lround(s->color[2])), int32_t(std::lround(s->color[3]))};
                const RdpModel::Color c = RdpModel::combine(ccL, ccH, 0, inputs);
                want = {c.r, c.g, c.b};
                depth = s->z;
            }
            compared++;
            if (a[i].covered) inNear++;
            else if (b[i].covered) inFar++;
            for (int c = 0; c < 3 && reported < 8; c++) {
                const int got = imageByte(image, uint32_t(i * 4 + c));
                if (std::abs(got - want[c]) <= 2) continue;
                ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " instead of "
                              << want[c];
                reported++;
            }
            const uint16_t word = uint16_t(imageByte(zbuffer, uint32_t(i * 2)) << 8 | imageByte(zbuffer, uint32_t(i * 2 + 1)));
            if (reported < 8 && std::fabs(depthToFloat(word) - depth) > 1.0f / 256.0f) {
                ADD_FAILURE() << "depth at " << x << "," << y << ": " << depthToFloat(word) << " instead of " << depth;
                reported++;
            }
        }
    }
    EXPECT_GT(inNear, 300u) << "the near triangle's interior";
    EXPECT_GT(inFar, 150u) << "the far triangle's visible interior";
    EXPECT_GT(compared, inNear + inFar) << "pixels outside both";
}

// A textured quad through the RSP, its texture loaded with a block load: the
// viewport puts it at pixels (16, 12) to (32, 24) and maps texel (s, t) to pixel
// (16 + s, 12 + t); decal with point sampling passes each RGBA16 texel expanded
// to eight bits, exactly. Pixels within a pixel of the quad's edges and its
// diagonal are not compared (coverage there is the rasteriser's tolerance).
TEST_F(RenderToRAMTest, TexturedRSPTrianglesLandInRDRAM) {
    const uint32_t tex16 = 0x280000, image = 0x3C0000, width = 64, height = 48;
    std::vector<uint8_t> t16;
    std::mt19937 rng(9);
    for (uint32_t i = 0; i < 16 * 16; i++) putWords(t16, rng() & 0xFFFF, 2);
    for (uint32_t k = 0; k < t16.size(); k++) ram.data()[(tex16 + k) ^ 3] = t16[k];
    fillImage(image, width * height * 4, 31);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 4);
    run("tri_textured");
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    auto expand5 = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
    int reported = 0;
    uint32_t textured = 0;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const bool inside = x >= 17 && x < 31 && y >= 13 && y < 23;
            const bool outside = x < 15 || x > 32 || y < 11 || y > 24;
            // The shared diagonal runs from (32, 12) to (16, 24).
            const float diagonal = (float(x) - 32.0f) * 12.0f + (float(y) - 12.0f) * 16.0f;
            if (!outside && (!inside || std::fabs(diagonal) < 20.0f)) continue;
            std::array<int, 3> want{before[(y * width + x) * 4], before[(y * width + x) * 4 + 1],
                                    before[(y * width + x) * 4 + 2]};
            if (inside) {
                const uint32_t i = (y - 12) * 16 + (x - 16);
                const uint32_t w = uint32_t(t16[i * 2]) << 8 | t16[i * 2 + 1];
                want = {expand5((w >> 11) & 31), expand5((w >> 6) & 31), expand5((w >> 1) & 31)};
                textured++;
            }
            for (int c = 0; c < 3 && reported < 8; c++) {
                const int got = imageByte(image, (y * width + x) * 4 + uint32_t(c));
                if (got == want[c]) continue;
                ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " instead of "
                              << want[c];
                reported++;
            }
        }
    }
    EXPECT_GT(textured, 100u);
    if (reported > 0) {
        // Which texels the first rows came from, for the failure message.
        for (uint32_t y = 13; y < 17; y++) {
            std::string row;
            for (uint32_t x = 17; x < 24; x++) {
                const int r = imageByte(image, (y * width + x) * 4), g = imageByte(image, (y * width + x) * 4 + 1);
                int found = -1;
                for (uint32_t i = 0; i < 256 && found < 0; i++) {
                    const uint32_t w = uint32_t(t16[i * 2]) << 8 | t16[i * 2 + 1];
                    if (expand5((w >> 11) & 31) == r && expand5((w >> 6) & 31) == g) found = int(i);
                }
                row += " " + (found < 0 ? std::string("?") : std::to_string(found % 16) + "/" + std::to_string(found / 16));
            }
            ADD_FAILURE() << "row " << y << ":" << row;
        }
    }
}

namespace {

// The RGBA8 texels of a colour target, copied out through a readback buffer; a
// multisampled target is resolved first (with `library`'s resolve).
std::vector<uint8_t> readTarget(RenderWorker& worker, RenderTarget& target, const ShaderLibrary* library = nullptr) {
    const uint32_t pitch = (target.width * 4 + 255) / 256 * 256;
    auto buffer = worker.device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t(pitch) * target.height));
    {
        RenderWorkerExecution execution(&worker);
        if (target.resolvedTexture != nullptr) target.resolveTarget(&worker, library);
        RenderTexture* source = target.getResolvedTexture();
        worker.commandList->barriers(RenderBarrierStage::COPY,
                                     RenderTextureBarrier{source, RenderTextureLayout::COPY_SOURCE});
        worker.commandList->copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(buffer.get(), RenderFormat::R8G8B8A8_UNORM, target.width,
                                                       target.height, 1, pitch / 4),
            RenderTextureCopyLocation::Subresource(source));
    }
    std::vector<uint8_t> texels(size_t(target.width) * target.height * 4);
    const auto* mapped = static_cast<const uint8_t*>(buffer->map());
    for (uint32_t y = 0; y < target.height; y++)
        std::memcpy(&texels[size_t(y) * target.width * 4], mapped + size_t(y) * pitch, target.width * 4);
    buffer->unmap();
    return texels;
}

// The ubershader pipelines of one sample count, ready, with the shader library
// they were made for.
struct Ubershaders {
    Ubershaders(RenderDevice* device, ShaderLibrary* library, const RenderMultisampling& multisampling)
        : library(library), multisampling(multisampling),
          uber(device, RenderShaderFormat::SPIRV, multisampling, library, 2), pipelines(ready(uber)) {}
    static RasterUberPipelines ready(RasterShaderUber& uber) {
        uber.waitForPipelineCreation();
        return uberPipelinesOf(uber);
    }
    ShaderLibrary* library;
    RenderMultisampling multisampling;
    RasterShaderUber uber;
    RasterUberPipelines pipelines;
};

// Shared targets at the pipelines' sample count and the processing that draws into them.
struct WorkloadOutput {
    WorkloadOutput(RenderDevice* device, RenderWorker& graphics, const Ubershaders& u)
        : WorkloadOutput(device, graphics, u.library, u.pipelines, u.multisampling) {}
    WorkloadOutput(RenderDevice* device, RenderWorker& graphics, ShaderLibrary* library,
                   const RasterUberPipelines& pipelines, const RenderMultisampling& multisampling)
        : shared(device, library->usesHDR), multisampled(setSamples(shared, multisampling)),
          processing(&graphics, library, &pipelines, shared) {}
    static bool setSamples(WorkloadTargets& targets, const RenderMultisampling& multisampling) {
        if (multisampling.sampleCount <= 1) return false;
        targets.targets.setMultisampling(multisampling);
        return true;
    }
    WorkloadTargets shared;
    bool multisampled;
    WorkloadProcessing processing;
};

// A shader library for four plain samples: lavapipe has no programmable positions.
struct FourSampleLibrary {
    FourSampleLibrary(RenderInterface* renderInterface, RenderDevice* device)
        : multisampling(four()), library(false, false) {
        library.setupCommonShaders(renderInterface, device);
        library.setupMultisamplingShaders(renderInterface, device, multisampling);
    }
    static RenderMultisampling four() {
        RenderMultisampling m;
        m.sampleCount = 4;
        return m;
    }
    RenderMultisampling multisampling;
    ShaderLibrary library;
};

RenderMultisampling oneSample() { return Multisampling(1, false).multisampling; }

} // namespace

// The workload thread's path: with render to RAM off the flush only prepares
// the workload; processing it draws the textured quad into the shared render
// targets, texel-exact at 1x, and at 2x every texel covers two by two pixels.
TEST_F(RenderToRAMTest, WorkloadProcessingDrawsIntoTheSharedTargetsAtScale) {
    state->setRenderToRAMOverride(0);
    const uint32_t tex16 = 0x280000, image = 0x3C0000;
    std::vector<uint8_t> t16;
    std::mt19937 rng(9);
    for (uint32_t i = 0; i < 16 * 16; i++) putWords(t16, rng() & 0xFFFF, 2);
    for (uint32_t k = 0; k < t16.size(); k++) ram.data()[(tex16 + k) ^ 3] = t16[k];
    fillImage(image, 64 * 48 * 4, 41);
    run("tri_textured");

    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders ubershaders(device.get(), library.get(), oneSample());
    WorkloadOutput output(device.get(), graphics, ubershaders);
    WorkloadTargets& shared = output.shared;
    WorkloadProcessing& processing = output.processing;
    auto expand5 = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
    for (const uint32_t scale : {1u, 2u}) {
        SCOPED_TRACE(scale == 1 ? "1x" : "2x");
        WorkloadFrameParameters frame;
        frame.resolutionScale[0] = frame.resolutionScale[1] = float(scale);
        if (scale == 1) frame.uploaders = {&services->drawUploader, &services->transformUploader};
        frame.textures = services->textures();
        frame.tmemTextures = services->tmemTextures();
        const WorkloadFrameTiming timing = processing.processWorkload(workload, services->gpu, frame);
        ASSERT_EQ(timing.preparedPairs, 1u);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        RenderTarget* target = shared.targets.get({image, 64, 3, RenderTarget::UsageColor});
        ASSERT_GE(target->width, 64 * scale);
        ASSERT_GE(target->height, 24 * scale);
        const std::vector<uint8_t> pixels = readTarget(graphics, *target);
        int reported = 0;
        for (uint32_t y = 13; y < 23; y++) {
            for (uint32_t x = 17; x < 31; x++) {
                const float diagonal = (float(x) - 32.0f) * 12.0f + (float(y) - 12.0f) * 16.0f;
                if (std::fabs(diagonal) < 20.0f) continue;
                const uint32_t i = (y - 12) * 16 + (x - 16);
                const uint32_t w = uint32_t(t16[i * 2]) << 8 | t16[i * 2 + 1];
                const int want[3] = {expand5((w >> 11) & 31), expand5((w >> 6) & 31), expand5((w >> 1) & 31)};
                for (uint32_t sy = 0; sy < scale; sy++) {
                    for (uint32_t sx = 0; sx < scale; sx++) {
                        const size_t at = (size_t(y * scale + sy) * target->width + (x * scale + sx)) * 4;
                        for (int c = 0; c < 3 && reported < 8; c++) {
                            if (pixels[at + size_t(c)] == want[c]) continue;
                            ADD_FAILURE() << "pixel " << x * scale + sx << "," << y * scale + sy << " channel " << c
                                          << ": " << int(pixels[at + size_t(c)]) << " instead of " << want[c];
                            reported++;
                        }
                    }
                }
            }
        }
    }
}

// CPU writes between two workloads with render to RAM on. The first fill list
// is drawn into RDRAM and, by the workload thread, into the shared target at 2x;
// then the CPU writes into the image and the list runs again. The RAM check
// finds the change before the second list: a few pixels become a WriteChanges
// operation of the first pair, which lands the CPU's pixels in the shared
// target and, drawn into the RAM path's own target (not loaded again), in the
// rows the pair writes back; a quarter of the drawn bytes or more rewritten discards the image,
// which the workload thread then loads again whole from RDRAM. Either way the
// target holds RGBA5551 expanded from what the CPU wrote, the fills over it,
// and RDRAM keeps the CPU's words.
TEST_F(RenderToRAMTest, CPUWritesReachTheNextTargetOrDiscardTheImage) {
    constexpr uint32_t Image = 0x200000, W = 96, Rows = 36;
    const std::vector<Fill> fills = {{4, 2, 40, 20, 0xF83EF83E}, {30, 10, 90, 35, 0x07C107C1}};
    struct Written { uint32_t x0, y0, x1, y1; };  // inclusive pixel boxes
    struct Case {
        const char* name;
        std::vector<Written> boxes;
        bool discarded;
    };
    // Bytes drawn: 96 x 36 x 2 = 6912; a quarter is 1728 bytes, 864 pixels. The
    // few pixels avoid the fills; the ten whole rows (960 pixels) do not.
    const Case cases[] = {
        {"few pixels", {{0, 0, 3, 0}, {50, 2, 52, 5}, {92, 30, 95, 33}}, false},
        {"a quarter", {{0, 0, 95, 9}}, true},
    };
    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders ubershaders(device.get(), library.get(), oneSample());
    auto expand5 = [](uint32_t v) { return int((v << 3) | (v >> 2)); };
    std::mt19937 rng(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkloadOutput output(device.get(), graphics, ubershaders);
        WorkloadTargets& shared = output.shared;
        WorkloadProcessing& processing = output.processing;
        WorkloadFrameParameters frame;
        frame.resolutionScale[0] = frame.resolutionScale[1] = 2.0f;
        fillImage(Image, W * 40 * 2, 300);
        std::vector<uint8_t> image = imageBytes(Image, W * 40 * 2);
        workload.reset();
        run("fill_16");
        ASSERT_EQ(workload.framebufferPairCount, 1u);
        frame.textures = services->textures();
        processing.processWorkload(workload, services->gpu, frame);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");

        // The CPU's words, big-endian RGBA5551, random but never what was there.
        for (const Written& b : c.boxes) {
            for (uint32_t y = b.y0; y <= b.y1; y++) {
                for (uint32_t x = b.x0; x <= b.x1; x++) {
                    const uint32_t k = (y * W + x) * 2;
                    const uint32_t old = uint32_t(imageByte(Image, k)) << 8 | imageByte(Image, k + 1);
                    uint32_t word = rng() & 0xFFFF;
                    if (word == old) word ^= 0x0842;
                    ram.data()[(Image + k) ^ 3] = uint8_t(word >> 8);
                    ram.data()[(Image + k + 1) ^ 3] = uint8_t(word);
                    image[k] = uint8_t(word >> 8);
                    image[k + 1] = uint8_t(word);
                }
            }
        }
        // What RDRAM held before the first list, the CPU's words, the fills over both.
        const std::vector<uint8_t> want = modelImage(image, W, 40, 2, fills);
        workload.reset();
        run("fill_16");
        ASSERT_GE(workload.framebufferPairCount, 1u);
        const FramebufferPair& pair = workload.framebufferPairs[0];
        std::vector<uint32_t> written;
        for (const FramebufferOperation& operation : pair.startOperations)
            if (const WriteChangesOperation* op = asWriteChanges(operation)) written.push_back(op->address);
        if (c.discarded) {
            EXPECT_TRUE(written.empty());
            EXPECT_EQ(pair.discardedAddresses, std::vector<uint32_t>{Image});
        } else {
            EXPECT_EQ(written, std::vector<uint32_t>{Image});
            EXPECT_TRUE(pair.discardedAddresses.empty());
        }
        for (uint32_t k = 0; k < W * Rows * 2; k++)
            ASSERT_EQ(imageByte(Image, k), want[k]) << "RDRAM pixel " << (k / 2) % W << "," << (k / 2) / W;

        processing.processWorkload(workload, services->gpu, frame);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        RenderTarget* target = shared.targets.get({Image, W, 2, RenderTarget::UsageColor});
        ASSERT_GE(target->width, W * 2);
        ASSERT_GE(target->height, Rows * 2);
        const std::vector<uint8_t> pixels = readTarget(graphics, *target);
        int reported = 0;
        for (uint32_t y = 0; y < Rows * 2; y++) {
            for (uint32_t x = 0; x < W * 2; x++) {
                const uint32_t k = ((y / 2) * W + x / 2) * 2;
                const uint32_t word = uint32_t(want[k]) << 8 | want[k + 1];
                const int rgb[3] = {expand5((word >> 11) & 31), expand5((word >> 6) & 31),
                                    expand5((word >> 1) & 31)};
                const size_t at = (size_t(y) * target->width + x) * 4;
                for (int ch = 0; ch < 3 && reported < 8; ch++) {
                    if (pixels[at + size_t(ch)] == rgb[ch]) continue;
                    ADD_FAILURE() << "target pixel " << x << "," << y << " channel " << ch << ": "
                                  << int(pixels[at + size_t(ch)]) << " instead of " << rgb[ch];
                    reported++;
                }
            }
        }
    }
}

// CPU writes into the shown image between screen updates: the screen update's
// check finds them in the RAM path's record of the image, uploads them into the
// present's pool and draws them into the RAM path's own target; the present
// thread performs the WriteChanges on the shared target at 2x. The stored hash
// then follows RDRAM, so neither the next screen update nor the next RAM check
// finds them again. Without render to RAM RDRAM never held the picture: the
// first check takes its image as the base, so only what the CPU writes after
// it reaches the target, over the fills the GPU drew.
TEST_F(RenderToRAMTest, CPUWritesIntoTheShownImageReachTheSharedTarget) {
    constexpr uint32_t Image = 0x200000, W = 96, Rows = 36;
    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders ubershaders(device.get(), library.get(), oneSample());
    GPUPooledTextureFactory factory(device.get());
    TexturePool presentPool(&factory);
    PooledTextureProvider presentTextures(presentPool, library->usesHDR);
    auto expand5 = [](uint32_t v) { return int((v << 3) | (v >> 2)); };
    for (const bool renderToRAM : {false, true}) {
        SCOPED_TRACE(renderToRAM ? "render to RAM" : "without render to RAM");
        state->setRenderToRAMOverride(renderToRAM ? 1 : 0);
        WorkloadOutput output(device.get(), graphics, ubershaders);
        WorkloadTargets& shared = output.shared;
        WorkloadProcessing& processing = output.processing;
        WorkloadFrameParameters frame;
        frame.resolutionScale[0] = frame.resolutionScale[1] = 2.0f;
        fillImage(Image, W * 40 * 2, 500);
        workload.reset();
        run("fill_16");
        if (!renderToRAM) frame.uploaders = {&services->drawUploader, &services->transformUploader};
        frame.textures = services->textures();
        processing.processWorkload(workload, services->gpu, frame);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        std::vector<FramebufferOperation> operations;
        EXPECT_FALSE(services->uploadShownChanges(ram.data(), renderer_test::GuestRam::size, Image, W, 2, presentTextures, operations))
            << "nothing written yet";

        // Three pixels outside both fills.
        std::vector<uint8_t> want = imageBytes(Image, W * Rows * 2);
        const uint32_t pixels[3][2] = {{0, 0}, {60, 4}, {95, 35}};
        for (const auto& p : pixels) {
            const uint32_t k = (p[1] * W + p[0]) * 2;
            const uint32_t word = (uint32_t(want[k]) << 8 | want[k + 1]) ^ 0x7BDE;
            want[k] = uint8_t(word >> 8);
            want[k + 1] = uint8_t(word);
            ram.data()[(Image + k) ^ 3] = want[k];
            ram.data()[(Image + k + 1) ^ 3] = want[k + 1];
        }
        EXPECT_FALSE(services->uploadShownChanges(ram.data(), renderer_test::GuestRam::size, Image, W - 2, 2, presentTextures, operations))
            << "another width is another image";
        EXPECT_FALSE(services->uploadShownChanges(ram.data(), renderer_test::GuestRam::size, Image, W, 3, presentTextures, operations))
            << "another pixel size is another image";
        ASSERT_TRUE(services->uploadShownChanges(ram.data(), renderer_test::GuestRam::size, Image, W, 2, presentTextures, operations));
        ASSERT_EQ(operations.size(), 1u);
        ASSERT_NE(asWriteChanges(operations[0]), nullptr);
        EXPECT_EQ(asWriteChanges(operations[0])->address, Image);
        EXPECT_FALSE(services->uploadShownChanges(ram.data(), renderer_test::GuestRam::size, Image, W, 2, presentTextures, operations))
            << "the hash follows RDRAM";
        ASSERT_EQ(operations.size(), 1u);
        {
            FramebufferOperationSources sources;
            sources.textures = &presentTextures;
            std::unordered_set<RenderTarget*> resized;
            const float scale[2] = {1.0f, 1.0f};
            RenderWorkerExecution execution(&graphics);
            shared.framebuffers.performOperations(&graphics, sources, library.get(), operations, shared.targets, scale,
                                                  resized);
        }
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        // Without render to RAM only the shared target shows the picture, fills and all.
        const std::vector<uint8_t> shown =
            renderToRAM ? want : modelImage(want, W, Rows, 2, {{4, 2, 40, 20, 0xF83EF83E}, {30, 10, 90, 35, 0x07C107C1}});
        for (const uint32_t scale : {2u, 1u}) {
            if (!renderToRAM && scale == 1) continue;
            SCOPED_TRACE(scale == 2 ? "shared target" : "the RAM path's target");
            RenderTarget* target = scale == 2 ? shared.targets.get({Image, W, 2, RenderTarget::UsageColor})
                                              : services->targets.get({Image, W, 2, RenderTarget::UsageColor});
            const std::vector<uint8_t> texels = readTarget(graphics, *target);
            int reported = 0;
            for (uint32_t y = 0; y < Rows * scale; y++) {
                for (uint32_t x = 0; x < W * scale; x++) {
                    const uint32_t k = ((y / scale) * W + x / scale) * 2;
                    const uint32_t word = uint32_t(shown[k]) << 8 | shown[k + 1];
                    const int rgb[3] = {expand5((word >> 11) & 31), expand5((word >> 6) & 31), expand5((word >> 1) & 31)};
                    const size_t at = (size_t(y) * target->width + x) * 4;
                    for (int ch = 0; ch < 3 && reported < 8; ch++) {
                        if (texels[at + size_t(ch)] == rgb[ch]) continue;
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << ": "
                                      << int(texels[at + size_t(ch)]) << " instead of " << rgb[ch];
                        reported++;
                    }
                }
            }
        }
        // The next workload's RAM check finds nothing new in the image (the override
        // lasts one flush).
        state->setRenderToRAMOverride(renderToRAM ? 1 : 0);
        workload.reset();
        run("fill_16");
        for (const FramebufferOperation& operation : workload.framebufferPairs[0].startOperations)
            EXPECT_EQ(asWriteChanges(operation), nullptr);
        for (uint32_t k = 0; k < W * Rows * 2; k++)
            ASSERT_EQ(imageByte(Image, k), want[k]) << "RDRAM pixel " << (k / 2) % W << "," << (k / 2) / W;
    }
}

// Four samples on the workload path. The same shaded RDP triangle over a random
// image is drawn with one sample and with four; at 1x and 2x the four-sample
// target is resolved into three output frames' targets (as interpolated frames
// land) and into its own resolved image (as the present resolves it, by a
// shader and by the command list's resolve). Pixels whose four samples agree
// equal the one-sample picture exactly. The others equal the average of their
// samples, each the triangle's colour or the image's, at the standard 4x
// positions ((3,1), (7,3), (1,5), (5,7) eighths of a pixel): drawing puts native
// coordinate u at target pixel position u x scale + 1/2. The triangle's colour
// at a pixel is the combiner model of the shade plane at its centre, which a
// multisampled draw computes once per pixel; tolerance 2 levels for the shade
// plane's rounding, as in the one-sample test, and the resolve's own rounding.
TEST_F(RenderToRAMTest, FourSamplesMatchOneSampleInsideAndTheModelAtEdges) {
    state->setRenderToRAMOverride(0);
    const uint32_t image = 0x3E0000, width = 64, height = 48;
    fillImage(image, width * height * 4, 57);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 4);
    const uint32_t ccH = 0xFFFFFF, ccL = 0xFFFE793C;
    raster.setColorImage(0, 3, uint16_t(width), image);
    raster.setScissor(0, 0, 0, int32_t(width) * 4, int32_t(height) * 4);
    raster.setOtherMode(0, 0x0F0A4000);
    raster.setCombine((uint64_t(ccL) << 32) | ccH);
    struct V { float x, y; float color[3]; };
    const V v[3] = {{6.3f, 3.55f, {250, 30, 20}}, {58.1f, 20.7f, {20, 240, 60}}, {14.6f, 44.2f, {40, 50, 230}}};
    float positions[12], texcoords[6] = {}, colors[12];
    for (int i = 0; i < 3; i++) {
        const float p[4] = {v[i].x, v[i].y, 0.0f, 1.0f};
        std::memcpy(&positions[4 * i], p, sizeof p);
        for (int c = 0; c < 3; c++) colors[4 * i + c] = v[i].color[c] / 255.0f;
        colors[4 * i + 3] = 1.0f;
    }
    raster.drawTriangles(1, positions, texcoords, colors, 0, 0);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");

    // Signed distance of a point to each edge, positive inside (either winding).
    const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    auto edge = [&](int a, int b, float x, float y) {
        const float ex = v[b].x - v[a].x, ey = v[b].y - v[a].y;
        const float cross = ex * (y - v[a].y) - ey * (x - v[a].x);
        return (area > 0 ? cross : -cross) / std::sqrt(ex * ex + ey * ey);
    };
    // 1 inside, 0 outside, -1 too close to an edge to tell.
    auto inside = [&](float x, float y) {
        const float d = std::min({edge(0, 1, x, y), edge(1, 2, x, y), edge(2, 0, x, y)});
        return std::fabs(d) < 1.0f / 64.0f ? -1 : d > 0 ? 1 : 0;
    };
    auto shade = [&](float x, float y, int c) {
        const float w1 = ((x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (y - v[0].y)) / area;
        const float w2 = ((v[1].x - v[0].x) * (y - v[0].y) - (x - v[0].x) * (v[1].y - v[0].y)) / area;
        return v[0].color[c] + (v[1].color[c] - v[0].color[c]) * w1 + (v[2].color[c] - v[0].color[c]) * w2;
    };
    static const float standard[4][2] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};

    FourSampleLibrary samples4(renderInterface.get(), device.get());
    ShaderLibrary& library4 = samples4.library;
    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders uber1(device.get(), library.get(), oneSample()), uber4(device.get(), &library4, samples4.multisampling);
    WorkloadOutput out1(device.get(), graphics, uber1), out4(device.get(), graphics, uber4);
    WorkloadTargets &targets1 = out1.shared, &targets4 = out4.shared;
    WorkloadProcessing &one = out1.processing, &multi = out4.processing;
    const RenderTargetKey key{image, width, 3, RenderTarget::UsageColor};
    bool uploaded = false;
    for (const uint32_t scale : {1u, 2u}) {
        for (const bool hardware : {false, true}) {
            SCOPED_TRACE(std::to_string(scale) + "x, " + (hardware ? "hardware resolve" : "shader resolve"));
            // The output frames' resolves run inside the workload's list, after its
            // draws, where lavapipe's region resolve crashes: the shader resolve
            // there; the present's resolve of the target itself is tried both ways.
            library4.usesHardwareResolve = false;
            WorkloadFrameParameters frame;
            frame.resolutionScale[0] = frame.resolutionScale[1] = float(scale);
            if (!uploaded) frame.uploaders = {&services->drawUploader, &services->transformUploader};
            uploaded = true;
            frame.textures = services->textures();
            frame.tmemTextures = services->tmemTextures();
            ASSERT_EQ(one.processWorkload(workload, services->gpu, frame).preparedPairs, 1u);
            frame.uploaders.clear();
            std::vector<std::unique_ptr<RenderTarget>> outputs;
            for (uint32_t k = 0; k < 3; k++) {
                outputs.push_back(std::make_unique<RenderTarget>(image, RenderTarget::UsageColor,
                                                                 Multisampling(1, false).multisampling, false));
                frame.shownKey = key;
                frame.shownPairIndex = 0;
                frame.target = outputs.back().get();
                frame.targetIndex = k + 1;
                ASSERT_EQ(multi.processWorkload(workload, services->gpu, frame).preparedPairs, 1u);
            }
            ASSERT_EQ(gfx_test::takeValidationMessages(), "");
            library4.usesHardwareResolve = hardware;
            RenderTarget* target1 = targets1.targets.get(key);
            RenderTarget* target4 = targets4.targets.get(key);
            ASSERT_EQ(target4->multisampling.sampleCount, 4u);
            ASSERT_NE(target4->resolvedTexture, nullptr);
            ASSERT_EQ(target4->width, target1->width);
            ASSERT_EQ(target4->height, target1->height);
            const std::vector<uint8_t> pixels1 = readTarget(graphics, *target1);
            const std::vector<uint8_t> pixels4 = readTarget(graphics, *target4, &library4);
            ASSERT_EQ(gfx_test::takeValidationMessages(), "");
            for (uint32_t k = 0; k < 3; k++) {
                // Each output frame holds the resolve of the pair that writes the shown image.
                ASSERT_EQ(outputs[k]->width, target4->width) << "frame " << k;
                EXPECT_TRUE(readTarget(graphics, *outputs[k]) == pixels4) << "frame " << k;
                EXPECT_EQ(outputs[k]->resolutionScale[0], float(scale));
            }
            // The one-sample image is the four-sample one's own target: untouched by the outputs.
            EXPECT_EQ(targets4.targets.get(key), target4);

            uint32_t agreeing = 0, partial[4] = {};
            int reported = 0;
            for (uint32_t y = 0; y < target4->height && y < height * scale; y++) {
                for (uint32_t x = 0; x < target4->width && x < width * scale; x++) {
                    int covered = 0;
                    bool unclear = false;
                    for (const auto& o : standard) {
                        const int in = inside((float(x) + o[0] / 8.0f - 0.5f) / float(scale),
                                              (float(y) + o[1] / 8.0f - 0.5f) / float(scale));
                        unclear |= in < 0;
                        covered += in > 0 ? 1 : 0;
                    }
                    const float cx = float(x) / float(scale), cy = float(y) / float(scale);
                    const int centre = inside(cx, cy);
                    if (unclear || centre < 0) continue;
                    const size_t at = (size_t(y) * target4->width + x) * 4;
                    if ((covered == 4 && centre == 1) || (covered == 0 && centre == 0)) {
                        agreeing++;
                        for (int c = 0; c < 3 && reported < 8; c++) {
                            if (pixels4[at + size_t(c)] == pixels1[at + size_t(c)]) continue;
                            ADD_FAILURE() << "agreeing pixel " << x << "," << y << " channel " << c << ": "
                                          << int(pixels4[at + size_t(c)]) << " with 4 samples, "
                                          << int(pixels1[at + size_t(c)]) << " with 1";
                            reported++;
                        }
                        continue;
                    }
                    if (covered == 0 || covered == 4) continue;
                    partial[covered]++;
                    RdpModel::CombinerInputs inputs;
                    inputs.shade = {int32_t(std::lround(shade(cx, cy, 0))), int32_t(std::lround(shade(cx, cy, 1))),
                                    int32_t(std::lround(shade(cx, cy, 2))), 255};
                    const RdpModel::Color t = RdpModel::combine(ccL, ccH, 0, inputs);
                    const int triangle[3] = {t.r, t.g, t.b};
                    const size_t native = (size_t(y / scale) * width + x / scale) * 4;
                    for (int c = 0; c < 3 && reported < 8; c++) {
                        const float want =
                            (float(covered) * float(triangle[c]) + float(4 - covered) * float(before[native + size_t(c)])) /
                            4.0f;
                        const int got = pixels4[at + size_t(c)];
                        if (std::fabs(float(got) - want) <= 2.0f) continue;
                        ADD_FAILURE() << "edge pixel " << x << "," << y << " (" << covered << " of 4) channel " << c
                                      << ": " << got << " instead of " << want;
                        reported++;
                    }
                }
            }
            EXPECT_GT(agreeing, 1500u * scale * scale);
            for (int n = 1; n < 4; n++) EXPECT_GT(partial[n], 10u * scale) << n << " of 4 samples";
        }
    }
}

// The raster shader cache on the workload path: the flush queues the textured
// quad's description (the fill that clears the image first is not queued); once
// the compilers built it, the quad's draws take the specialised pipeline, whose
// picture equals the ubershader's.
TEST_F(RenderToRAMTest, TheFlushQueuesDescriptionsAndDrawsTakeTheirSpecialisedShaders) {
    state->setRenderToRAMOverride(0);
    RasterShaderCache cache(1, 2);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, library.get(), Multisampling(1, false).multisampling);
    services->setShaderCache(&cache);
    const uint32_t tex16 = 0x280000, image = 0x3C0000;
    std::vector<uint8_t> t16;
    std::mt19937 rng(13);
    for (uint32_t i = 0; i < 16 * 16; i++) putWords(t16, rng() & 0xFFFF, 2);
    for (uint32_t k = 0; k < t16.size(); k++) ram.data()[(tex16 + k) ^ 3] = t16[k];
    fillImage(image, 64 * 48 * 4, 43);
    raster.setColorImage(0, 3, 64, image);
    raster.setScissor(0, 0, 0, 64 * 4, 48 * 4);
    raster.setOtherMode(3u << 20, 0);
    raster.setFillColor(0x204060FF);
    raster.fillRect(40 * 4, 30 * 4, 50 * 4, 40 * 4);
    run("tri_textured");
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    ASSERT_EQ(workload.drawCallCount, 2u);
    // One description queued or built: the textured quad's.
    for (int i = 0; i < 2000 && (cache.shaderCount() < 1 || cache.queuedCount() > 0); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cache.shaderCount(), 1u);
    const ShaderDescription* quad = nullptr;
    for (uint32_t i = 0; i < workload.drawCallCount; i++)
        if (((workload.drawData.shaderDescriptions[i].omH >> 20) & 3) != 3) quad = &workload.drawData.shaderDescriptions[i];
    ASSERT_NE(quad, nullptr);
    RasterShader* special = cache.getGPUShader(*quad);
    ASSERT_NE(special, nullptr);
    ASSERT_NE(special->pipeline(), nullptr);

    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    cache.getGPUShaderUber()->waitForPipelineCreation();
    const RasterUberPipelines pipelines = uberPipelinesOf(*cache.getGPUShaderUber());
    std::vector<uint8_t> pictures[2];
    bool first = true;
    for (const bool specialised : {false, true}) {
        SCOPED_TRACE(specialised ? "specialised" : "ubershaders");
        WorkloadOutput output(device.get(), graphics, library.get(), pipelines, oneSample());
        WorkloadTargets& shared = output.shared;
        WorkloadProcessing& processing = output.processing;
        WorkloadFrameParameters frame;
        if (first) frame.uploaders = {&services->drawUploader, &services->transformUploader};
        first = false;
        frame.textures = services->textures();
        frame.tmemTextures = services->tmemTextures();
        frame.shaderCache = specialised ? &cache : nullptr;
        ASSERT_EQ(processing.processWorkload(workload, services->gpu, frame).preparedPairs, 1u);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        bool used = false;
        for (const DrawCommand& c : processing.renderer.drawCommands) used |= c.pipeline == special->pipeline();
        EXPECT_EQ(used, specialised);
        pictures[specialised ? 1 : 0] = readTarget(graphics, *shared.targets.get({image, 64, 3, RenderTarget::UsageColor}));
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    services->setShaderCache(nullptr);
}

// A shaded triangle of the RDP's own (as the raw triangle commands leave it:
// native pixel positions, colours per vertex), drawn through the raster draws
// of RDP triangles and checked like the RSP triangles above.
TEST_F(RenderToRAMTest, ShadedRDPTriangleLandsInRDRAM) {
    using raster_reference::Vertex;
    const uint32_t image = 0x3E0000, width = 64, height = 48;
    fillImage(image, width * height * 4, 51);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 4);
    const uint32_t ccH = 0xFFFFFF, ccL = 0xFFFE793C;
    raster.setColorImage(0, 3, uint16_t(width), image);
    raster.setScissor(0, 0, 0, int32_t(width) * 4, int32_t(height) * 4);
    raster.setOtherMode(0, 0x0F0A4000);
    raster.setCombine((uint64_t(ccL) << 32) | ccH);
    const Vertex v[3] = {{6.25f, 3.5f, 0.0f, {250, 30, 20, 255}},
                         {58.0f, 20.75f, 0.0f, {20, 240, 60, 255}},
                         {14.5f, 44.0f, 0.0f, {40, 50, 230, 255}}};
    float positions[12], texcoords[6] = {}, colors[12];
    for (int i = 0; i < 3; i++) {
        positions[4 * i] = v[i].x;
        positions[4 * i + 1] = v[i].y;
        positions[4 * i + 2] = 0.0f;
        positions[4 * i + 3] = 1.0f;
        for (int c = 0; c < 4; c++) colors[4 * i + c] = v[i].color[size_t(c)] / 255.0f;
    }
    raster.drawTriangles(1, positions, texcoords, colors, 0, 0);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    const auto samples = raster_reference::rasterise(v, int(width), int(height));
    uint32_t inside = 0;
    int reported = 0;
    for (uint32_t i = 0; i < width * height; i++) {
        if (samples[i].nearEdge) continue;
        std::array<int, 3> want{before[i * 4], before[i * 4 + 1], before[i * 4 + 2]};
        if (samples[i].covered) {
            RdpModel::CombinerInputs inputs;
            inputs.shade = {int32_t(std::lround(samples[i].color[0])), int32_t(std::lround(samples[i].color[1])),
                            int32_t(std::lround(samples[i].color[2])), 255};
            const RdpModel::Color c = RdpModel::combine(ccL, ccH, 0, inputs);
            want = {c.r, c.g, c.b};
            inside++;
        }
        for (int c = 0; c < 3 && reported < 8; c++) {
            const int got = imageByte(image, i * 4 + uint32_t(c));
            if (std::abs(got - want[c]) <= 2) continue;
            ADD_FAILURE() << "pixel " << i % width << "," << i / width << " channel " << c << ": " << got
                          << " instead of " << want[c];
            reported++;
        }
    }
    EXPECT_GT(inside, 400u);
}

// Decal depth: a triangle drawn with depth update, then a coplanar decal
// triangle of another colour that reaches past it. The decal shows only where
// it lies on the depth the first one wrote; past it the image keeps what RDRAM
// held. Tolerance as above: 2 levels, edges left out.
TEST_F(RenderToRAMTest, DecalTrianglesShowOnlyOnTheDepthBeneath) {
    using raster_reference::Vertex;
    const uint32_t image = 0x3E0000, zbuffer = 0x3F0000, width = 64, height = 48;
    fillImage(image, width * height * 4, 61);
    clearDepth(zbuffer, width * height);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 4);
    const uint32_t ccH = 0xFFFFFF, ccL = 0xFFFE793C;
    raster.setColorImage(0, 3, uint16_t(width), image);
    raster.setDepthImage(zbuffer);
    raster.setScissor(0, 0, 0, int32_t(width) * 4, int32_t(height) * 4);
    raster.setCombine((uint64_t(ccL) << 32) | ccH);
    auto draw = [&](const Vertex (&v)[3]) {
        float positions[12], texcoords[6] = {}, colors[12];
        for (int i = 0; i < 3; i++) {
            positions[4 * i] = v[i].x;
            positions[4 * i + 1] = v[i].y;
            positions[4 * i + 2] = v[i].z;
            positions[4 * i + 3] = 1.0f;
            for (int c = 0; c < 4; c++) colors[4 * i + c] = v[i].color[size_t(c)] / 255.0f;
        }
        raster.drawTriangles(1, positions, texcoords, colors, 0, 0);
    };
    const Vertex base[3] = {{4.0f, 4.0f, 0.4f, {230, 20, 20, 255}},
                            {40.0f, 4.0f, 0.4f, {230, 20, 20, 255}},
                            {4.0f, 40.0f, 0.4f, {230, 20, 20, 255}}};
    const Vertex decal[3] = {{12.0f, 10.0f, 0.4f, {20, 220, 40, 255}},
                             {60.0f, 10.0f, 0.4f, {20, 220, 40, 255}},
                             {12.0f, 30.0f, 0.4f, {20, 220, 40, 255}}};
    raster.setOtherMode(0, 0x0F0A4030);  // depth compare and update
    draw(base);
    raster.setOtherMode(0, 0x0F0A4C10);  // decal depth, compare, no update
    draw(decal);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    const auto a = raster_reference::rasterise(base, int(width), int(height));
    const auto b = raster_reference::rasterise(decal, int(width), int(height));
    uint32_t onBase = 0, pastBase = 0;
    int reported = 0;
    for (uint32_t i = 0; i < width * height; i++) {
        if (a[i].nearEdge || b[i].nearEdge) continue;
        std::array<int, 3> want{before[i * 4], before[i * 4 + 1], before[i * 4 + 2]};
        if (a[i].covered) want = {230, 20, 20};
        if (a[i].covered && b[i].covered) {
            want = {20, 220, 40};
            onBase++;
        } else if (b[i].covered) {
            pastBase++;
        }
        for (int c = 0; c < 3 && reported < 8; c++) {
            const int got = imageByte(image, i * 4 + uint32_t(c));
            if (std::abs(got - want[c]) <= 2) continue;
            ADD_FAILURE() << "pixel " << i % width << "," << i / width << " channel " << c << ": " << got
                          << " instead of " << want[c];
            reported++;
        }
    }
    EXPECT_GT(onBase, 100u);
    EXPECT_GT(pastBase, 100u);
}

// The decal case on the workload path with four samples: the depth the first
// triangle writes is a multisampled image, which the decal's draw reads
// (while depth is written the program reads the multisampled dummy). Away from
// the edges the resolved picture equals the same model.
TEST_F(RenderToRAMTest, FourSampleDepthAndDecalsAgreeWithTheModelAwayFromEdges) {
    using raster_reference::Vertex;
    state->setRenderToRAMOverride(0);
    const uint32_t image = 0x3E0000, zbuffer = 0x3F0000, width = 64, height = 48;
    fillImage(image, width * height * 4, 63);
    clearDepth(zbuffer, width * height);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 4);
    const uint32_t ccH = 0xFFFFFF, ccL = 0xFFFE793C;
    raster.setColorImage(0, 3, uint16_t(width), image);
    raster.setDepthImage(zbuffer);
    raster.setScissor(0, 0, 0, int32_t(width) * 4, int32_t(height) * 4);
    raster.setCombine((uint64_t(ccL) << 32) | ccH);
    auto draw = [&](const Vertex (&v)[3]) {
        float positions[12], texcoords[6] = {}, colors[12];
        for (int i = 0; i < 3; i++) {
            const float p[4] = {v[i].x, v[i].y, v[i].z, 1.0f};
            std::memcpy(&positions[4 * i], p, sizeof p);
            for (int c = 0; c < 4; c++) colors[4 * i + c] = v[i].color[size_t(c)] / 255.0f;
        }
        raster.drawTriangles(1, positions, texcoords, colors, 0, 0);
    };
    const Vertex base[3] = {{4.0f, 4.0f, 0.4f, {230, 20, 20, 255}},
                            {40.0f, 4.0f, 0.4f, {230, 20, 20, 255}},
                            {4.0f, 40.0f, 0.4f, {230, 20, 20, 255}}};
    const Vertex decal[3] = {{12.0f, 10.0f, 0.4f, {20, 220, 40, 255}},
                             {60.0f, 10.0f, 0.4f, {20, 220, 40, 255}},
                             {12.0f, 30.0f, 0.4f, {20, 220, 40, 255}}};
    raster.setOtherMode(0, 0x0F0A4030);  // depth compare and update
    draw(base);
    raster.setOtherMode(0, 0x0F0A4C10);  // decal depth, compare, no update
    draw(decal);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");

    FourSampleLibrary samples4(renderInterface.get(), device.get());
    ShaderLibrary& library4 = samples4.library;
    Ubershaders uber4(device.get(), &library4, samples4.multisampling);
    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    WorkloadOutput output(device.get(), graphics, uber4);
    WorkloadTargets& targets4 = output.shared;
    WorkloadProcessing& processing = output.processing;
    WorkloadFrameParameters frame;
    frame.uploaders = {&services->drawUploader, &services->transformUploader};
    frame.textures = services->textures();
    frame.tmemTextures = services->tmemTextures();
    ASSERT_EQ(processing.processWorkload(workload, services->gpu, frame).preparedPairs, 1u);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    RenderTarget* target = targets4.targets.get({image, width, 3, RenderTarget::UsageColor});
    RenderTarget* depth = targets4.targets.get({zbuffer, width, 2, RenderTarget::UsageDepth});
    ASSERT_EQ(target->multisampling.sampleCount, 4u);
    ASSERT_EQ(depth->multisampling.sampleCount, 4u);
    const std::vector<uint8_t> pixels = readTarget(graphics, *target, &library4);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");

    const auto a = raster_reference::rasterise(base, int(width), int(height));
    const auto b = raster_reference::rasterise(decal, int(width), int(height));
    // Samples spread half a pixel around the corner the model samples: a pixel
    // counts when its neighbours all agree with it and lie clear of the edges.
    auto clear = [&](uint32_t i) {
        const int x = int(i % width), y = int(i / width);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                const int X = x + dx, Y = y + dy;
                if (X < 0 || Y < 0 || X >= int(width) || Y >= int(height)) continue;
                const size_t j = size_t(Y) * width + size_t(X);
                if (a[j].nearEdge || b[j].nearEdge || a[j].covered != a[i].covered || b[j].covered != b[i].covered)
                    return false;
            }
        return true;
    };
    uint32_t onBase = 0, pastBase = 0;
    int reported = 0;
    for (uint32_t i = 0; i < width * std::min(height, target->height); i++) {
        if (!clear(i)) continue;
        std::array<int, 3> want{before[i * 4], before[i * 4 + 1], before[i * 4 + 2]};
        if (a[i].covered) want = {230, 20, 20};
        if (a[i].covered && b[i].covered) {
            want = {20, 220, 40};
            onBase++;
        } else if (b[i].covered) {
            pastBase++;
        }
        const size_t at = (size_t(i / width) * target->width + i % width) * 4;
        for (int c = 0; c < 3 && reported < 8; c++) {
            const int got = pixels[at + size_t(c)];
            if (std::abs(got - want[c]) <= 2) continue;
            ADD_FAILURE() << "pixel " << i % width << "," << i / width << " channel " << c << ": " << got
                          << " instead of " << want[c];
            reported++;
        }
    }
    EXPECT_GT(onBase, 100u);
    EXPECT_GT(pastBase, 100u);
}

// A pair that samples what an earlier pair of the same workload drew: the
// earlier pair is written back before the later one's loads are replayed, so
// the copy holds the fill colour, not the bytes RDRAM held before.
TEST_F(RenderToRAMTest, ALaterPairSamplesWhatAnEarlierPairDrew) {
    const uint32_t a = 0x3C8000, b = 0x3D0000;
    fillImage(a, 16 * 16 * 2, 71);
    fillImage(b, 32 * 24 * 2, 72);
    std::vector<uint8_t> want(32 * 24 * 2);
    for (uint32_t k = 0; k < want.size(); k++) want[k] = imageByte(b, k);
    for (uint32_t y = 4; y <= 19; y++)
        for (uint32_t x = 4; x <= 19; x++) {
            want[(y * 32 + x) * 2] = 0xF8;
            want[(y * 32 + x) * 2 + 1] = 0x3F;
        }
    run("pair_feedback");
    for (uint32_t k = 0; k < 16 * 16 * 2; k++) ASSERT_EQ(imageByte(a, k), k % 2 ? 0x3F : 0xF8) << "the fill, byte " << k;
    int reported = 0;
    for (uint32_t k = 0; k < want.size() && reported < 8; k++) {
        if (imageByte(b, k) == want[k]) continue;
        ADD_FAILURE() << "pixel " << (k / 2) % 32 << "," << (k / 2) / 32 << " byte " << k % 2 << ": "
                      << int(imageByte(b, k)) << " instead of " << int(want[k]);
        reported++;
    }
}

// Pairs are drawn in batches, one command list each: with copies on the GPU a
// batch ends before every pair that samples what an earlier one drew (a first
// pair that does so draws an empty batch first, which carries the uploads);
// without, before every pair. Either way each copy sees the fill it samples.
TEST_F(RenderToRAMTest, BatchesEndBeforePairsThatNeedEarlierResults) {
    struct Case {
        bool copyWithGPU;
        std::uint64_t pairsSubmissions, firstReadsSubmissions;
    };
    const Case cases[] = {{true, 3, 2}, {false, 4, 1}};
    const uint32_t c = 0x3C0000, d = 0x3C1000, e = 0x3C2000, f = 0x3C4000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.copyWithGPU ? "copy with the GPU" : "no copies on the GPU");
        EmulatorConfiguration config;
        config.framebuffer.copyWithGPU = k.copyWithGPU;
        state->emulatorConfig = &config;
        fillImage(c, 16 * 16 * 2, 91);
        fillImage(d, 16 * 16 * 2, 92);
        fillImage(e, 32 * 24 * 2, 93);
        fillImage(f, 32 * 24 * 2, 94);
        auto copied = [&](uint32_t image, uint16_t color) {
            std::vector<uint8_t> want = imageBytes(image, 32 * 24 * 2);
            for (uint32_t y = 4; y <= 19; y++)
                for (uint32_t x = 4; x <= 19; x++) {
                    want[(y * 32 + x) * 2] = uint8_t(color >> 8);
                    want[(y * 32 + x) * 2 + 1] = uint8_t(color);
                }
            return want;
        };
        const std::vector<uint8_t> wantE = copied(e, 0xF83F), wantF = copied(f, 0x07C1);
        // Each list in a workload of its own, as the queue would begin it.
        state->workload->reset();
        std::uint64_t before = services->submissions;
        run("batch_pairs");
        EXPECT_EQ(services->submissions - before, k.pairsSubmissions);
        EXPECT_EQ(imageBytes(e, 32 * 24 * 2), wantE);
        EXPECT_EQ(imageBytes(f, 32 * 24 * 2), wantF);

        const std::vector<uint8_t> wantAgain = copied(f, 0xF83F);
        state->workload->reset();
        before = services->submissions;
        run("batch_first_reads");
        EXPECT_EQ(services->submissions - before, k.firstReadsSubmissions);
        EXPECT_EQ(imageBytes(f, 32 * 24 * 2), wantAgain);
        state->emulatorConfig = nullptr;
    }
}

// Fill mode without a rectangle: a triangle of the RDP's own in fill mode draws
// the fill word through the raster program, in a 16-bit image the high half on
// even columns and the low half on odd ones, in a 32-bit image the whole word.
// The fill colours are exact 5-5-5 values, so interior pixels are byte-exact
// (colour bits; a 16-bit pixel's low bit and a 32-bit pixel's alpha hold
// coverage); pixels within a pixel of an edge are left out.
TEST_F(RenderToRAMTest, FillModeTrianglesDrawTheFillWord) {
    using raster_reference::Vertex;
    struct Case { const char* name; uint32_t siz, fillWord; };
    const Case cases[] = {{"16-bit", 2, 0xF80107C1}, {"32-bit", 3, 0x20C0F0FF}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t image = 0x3E0000, width = 64, height = 48, pixelBytes = k.siz == 3 ? 4 : 2;
        fillImage(image, width * height * pixelBytes, 81 + k.siz);
        const std::vector<uint8_t> before = imageBytes(image, width * height * pixelBytes);
        workload.reset();
        raster.setColorImage(0, uint8_t(k.siz), uint16_t(width), image);
        raster.setScissor(0, 0, 0, int32_t(width) * 4, int32_t(height) * 4);
        raster.setOtherMode(0x00300000, 0);
        raster.setFillColor(k.fillWord);
        const Vertex v[3] = {{5.0f, 4.0f, 0.0f, {0, 0, 0, 255}},
                             {60.0f, 18.5f, 0.0f, {0, 0, 0, 255}},
                             {12.5f, 45.0f, 0.0f, {0, 0, 0, 255}}};
        float positions[12], texcoords[6] = {}, colors[12] = {};
        for (int i = 0; i < 3; i++) {
            positions[4 * i] = v[i].x;
            positions[4 * i + 1] = v[i].y;
            positions[4 * i + 2] = 0.0f;
            positions[4 * i + 3] = 1.0f;
        }
        raster.drawTriangles(1, positions, texcoords, colors, 0, 0);
        services->flush(*state);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        const auto samples = raster_reference::rasterise(v, int(width), int(height));
        uint32_t inside = 0;
        int reported = 0;
        for (uint32_t i = 0; i < width * height && reported < 8; i++) {
            if (samples[i].nearEdge) continue;
            const uint32_t x = i % width;
            uint32_t want = 0, got = 0, mask = 0;
            for (uint32_t b = 0; b < pixelBytes; b++) {
                want = want << 8 | before[i * pixelBytes + b];
                got = got << 8 | imageByte(image, i * pixelBytes + b);
            }
            if (samples[i].covered) {
                inside++;
                if (k.siz == 3) {
                    want = k.fillWord;
                } else {
                    const RdpModel::Color c = RdpModel::fillColorAt(k.fillWord, k.siz, x);
                    want = uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 3) << 6 | uint32_t(c.b >> 3) << 1;
                }
                mask = k.siz == 3 ? 0xFFFFFF00u : 0xFFFEu;
            } else {
                mask = k.siz == 3 ? 0xFFFFFF00u : 0xFFFFu;
            }
            if ((got & mask) == (want & mask)) continue;
            ADD_FAILURE() << "pixel " << x << "," << i / width << ": " << std::hex << got << " instead of " << want;
            reported++;
        }
        EXPECT_GT(inside, 400u);
    }
}

// A fill rectangle reaching past the scissor fills only the scissored part.
TEST_F(RenderToRAMTest, FillRectanglesKeepToTheScissor) {
    const uint32_t image = 0x3E0000, width = 64, height = 32;
    fillImage(image, width * height * 2, 91);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 2);
    raster.setColorImage(0, 2, uint16_t(width), image);
    raster.setScissor(0, 8 * 4, 4 * 4, 40 * 4, 20 * 4);
    raster.setOtherMode(0x00300000, 0);
    raster.setFillColor(0x07C107C1);
    raster.fillRect(0, 0, 60 * 4, 28 * 4);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    // In fill mode the scissor's right edge column is drawn; its bottom row is not.
    const std::vector<uint8_t> want = modelImage(before, width, height, 2, {{8, 4, 40, 19, 0x07C107C1}});
    int reported = 0;
    for (uint32_t b = 0; b < want.size() && reported < 8; b++) {
        if (imageByte(image, b) == want[b]) continue;
        ADD_FAILURE() << "pixel " << (b / 2) % width << "," << (b / 2) / width << " byte " << b % 2 << ": "
                      << int(imageByte(image, b)) << " instead of " << int(want[b]);
        reported++;
    }
}

namespace {

constexpr int32_t Q(int32_t v) { return v * 4; }

} // namespace

// More textures in one pair than the device's texture array holds (lavapipe's
// bound): 48 copy-mode rectangles, each of a 4x4 texture of its own, land
// texel-exact, so every draw found its texture in the set it was drawn with.
TEST_F(RenderToRAMTest, APairWithMoreTexturesThanTheArrayHolds) {
    const uint32_t tex = 0x290000, image = 0x300000, width = 64, height = 12, count = 48;
    std::vector<uint8_t> texels;
    std::mt19937 rng(13);
    for (uint32_t i = 0; i < count * 16; i++) putWords(texels, (rng() & 0xFFFE) | 1, 2);
    for (uint32_t k = 0; k < texels.size(); k++) ram.data()[(tex + k) ^ 3] = texels[k];
    fillImage(image, width * height * 2, 14);
    raster.setColorImage(0, 2, uint16_t(width), image);
    raster.setScissor(0, 0, 0, Q(int32_t(width)), Q(int32_t(height)));
    raster.setOtherMode(2u << 20, 0);
    for (uint32_t i = 0; i < count; i++) {
        const int32_t x = int32_t(i % 16) * 4, y = int32_t(i / 16) * 4;
        raster.setTextureImage(0, 2, 4, tex + i * 32);
        raster.setTile(7, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
        raster.loadTile(7, 0, 0, Q(3), Q(3));
        raster.setTile(0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
        raster.setTileSize(0, 0, 0, Q(3), Q(3));
        raster.textureRect(Q(x), Q(y), Q(x + 3), Q(y + 3), 0, 0, 0, 4 << 10, 1 << 10, false);
    }
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    EXPECT_GT(count, services->renderer.textureArraySize()) << "the case must pass the array's bound";
    EXPECT_GT(services->renderer.textureBatchCount(), 1u);
    int reported = 0;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width && reported < 8; x++) {
            const uint32_t i = (y / 4) * 16 + x / 4, texel = (y % 4) * 4 + x % 4;
            for (uint32_t b = 0; b < 2; b++) {
                const int want = texels[(i * 16 + texel) * 2 + b], got = imageByte(image, (y * width + x) * 2 + b);
                if (got == want) continue;
                ADD_FAILURE() << "pixel " << x << "," << y << " (texture " << i << ") byte " << b << ": " << got
                              << " instead of " << want;
                reported++;
            }
        }
    }
}

// A colour-indexed texture through the palette: an 8-bit index texture and a
// 256-entry RGBA16 palette loaded with a TLUT load into the upper half of TMEM;
// copy mode with the TLUT on writes every pixel's palette entry exactly.
TEST_F(RenderToRAMTest, ColourIndexedTextureReadsThroughThePalette) {
    const uint32_t palette = 0x292000, indices = 0x293000, image = 0x300000, width = 32, height = 8;
    std::vector<uint8_t> pal, idx;
    std::mt19937 rng(17);
    for (uint32_t i = 0; i < 256; i++) putWords(pal, (rng() & 0xFFFE) | 1, 2);
    for (uint32_t i = 0; i < 16 * 4; i++) idx.push_back(uint8_t(rng()));
    for (uint32_t k = 0; k < pal.size(); k++) ram.data()[(palette + k) ^ 3] = pal[k];
    for (uint32_t k = 0; k < idx.size(); k++) ram.data()[(indices + k) ^ 3] = idx[k];
    fillImage(image, width * height * 2, 18);
    std::vector<uint8_t> want(width * height * 2);
    for (uint32_t k = 0; k < want.size(); k++) want[k] = imageByte(image, k);
    raster.setColorImage(0, 2, uint16_t(width), image);
    raster.setScissor(0, 0, 0, Q(int32_t(width)), Q(int32_t(height)));
    raster.setOtherMode((2u << 20) | 0x8000u, 0);
    raster.setTextureImage(0, 2, 1, palette);
    raster.setTile(7, 0, 2, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    raster.loadTLUT(7, 0, 0, Q(255), 0);
    raster.setTextureImage(2, 1, 16, indices);
    raster.setTile(7, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    raster.loadTile(7, 0, 0, Q(15), Q(3));
    raster.setTile(0, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    raster.setTileSize(0, 0, 0, Q(15), Q(3));
    raster.textureRect(Q(8), Q(2), Q(23), Q(5), 0, 0, 0, 4 << 10, 1 << 10, false);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    for (uint32_t y = 2; y <= 5; y++)
        for (uint32_t x = 8; x <= 23; x++) {
            const uint32_t entry = idx[(y - 2) * 16 + (x - 8)];
            for (uint32_t b = 0; b < 2; b++) want[(y * width + x) * 2 + b] = pal[entry * 2 + b];
        }
    int reported = 0;
    for (uint32_t k = 0; k < want.size() && reported < 8; k++) {
        if (imageByte(image, k) == want[k]) continue;
        ADD_FAILURE() << "pixel " << (k / 2) % width << "," << (k / 2) / width << " byte " << k % 2 << ": "
                      << int(imageByte(image, k)) << " instead of " << int(want[k]);
        reported++;
    }
}

// A tile that samples more rows than TMEM holds (32 x 128 texels of 16 bits
// over 4 KiB) is drawn from the raw TMEM image: its GPU tile carries the
// raw-TMEM flag, and a copy-mode rectangle of 80 rows reads rows 64 and on
// from the start of TMEM again, texel-exact.
TEST_F(RenderToRAMTest, ATileLargerThanTMEMSamplesTheRawImage) {
    const uint32_t tex = 0x294000, image = 0x300000, width = 32, height = 80;
    std::vector<uint8_t> texels;
    std::mt19937 rng(19);
    for (uint32_t i = 0; i < 32 * 64; i++) putWords(texels, (rng() & 0xFFFE) | 1, 2);
    for (uint32_t k = 0; k < texels.size(); k++) ram.data()[(tex + k) ^ 3] = texels[k];
    fillImage(image, width * height * 2, 20);
    raster.setColorImage(0, 2, uint16_t(width), image);
    raster.setScissor(0, 0, 0, Q(int32_t(width)), Q(int32_t(height)));
    raster.setOtherMode(2u << 20, 0);
    raster.setTextureImage(0, 2, 32, tex);
    raster.setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    raster.loadTile(7, 0, 0, Q(31), Q(63));
    // Wrapped over 32 x 128 texels: the sample area passes TMEM's end.
    raster.setTile(0, 0, 2, 8, 0, 0, 0, 0, 7, 5, 0, 0);
    raster.setTileSize(0, 0, 0, Q(31), Q(127));
    raster.textureRect(0, 0, Q(31), Q(int32_t(height) - 1), 0, 0, 0, 4 << 10, 1 << 10, false);
    ASSERT_NE(state->workload, nullptr);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    const DrawData& d = workload.drawData;
    bool raw = false;
    for (std::size_t t = 0; t < d.callTiles.size() && t < d.gpuTiles.size(); t++)
        if (d.callTiles[t].valid && d.callTiles[t].exceedsTMEM) raw = (d.gpuTiles[t].flags & GPUTileBits::RawTMEM) != 0;
    EXPECT_TRUE(raw) << "the tile is sampled from the raw TMEM image";
    int reported = 0;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width && reported < 8; x++) {
            for (uint32_t b = 0; b < 2; b++) {
                const int want = texels[((y % 64) * 32 + x) * 2 + b], got = imageByte(image, (y * width + x) * 2 + b);
                if (got == want) continue;
                ADD_FAILURE() << "pixel " << x << "," << y << " byte " << b << ": " << got << " instead of " << want;
                reported++;
            }
        }
    }
}

// A mask of 8192 texels makes a tile larger than TMEM however little of it a
// call samples. Sized to what the rectangle samples (32 x 16 texels of the
// loaded 32 x 64, 1 KiB) it fits and is decoded as a plain tile; sampled over
// 80 rows with a tall mask too it still passes TMEM's end (64 rows of 64 bytes)
// and is sampled from the raw image, where rows wrap at TMEM's end. Either way
// the copy-mode rectangle shows the texels it steps over.
TEST_F(RenderToRAMTest, ABigMaskedTileIsSizedToWhatTheCallSamples) {
    struct Case {
        const char* name;
        uint8_t maskt;
        uint32_t rows;
        bool exceeds;
    };
    const Case cases[] = {{"wide mask, 16 rows", 0, 16, false}, {"wide and tall masks, 80 rows", 13, 80, true}};
    const uint32_t tex = 0x294000, image = 0x300000, width = 32;
    std::vector<uint8_t> texels;
    std::mt19937 rng(29);
    for (uint32_t i = 0; i < 32 * 64; i++) putWords(texels, (rng() & 0xFFFE) | 1, 2);
    for (uint32_t k = 0; k < texels.size(); k++) ram.data()[(tex + k) ^ 3] = texels[k];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->workload->reset();
        fillImage(image, width * c.rows * 2, 21);
        raster.setColorImage(0, 2, uint16_t(width), image);
        raster.setScissor(0, 0, 0, Q(int32_t(width)), Q(int32_t(c.rows)));
        raster.setOtherMode(2u << 20, 0);
        raster.setTextureImage(0, 2, 32, tex);
        raster.setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        raster.loadTile(7, 0, 0, Q(31), Q(63));
        // Wrap in s over 8192 texels; in t clamped to the 16 rows, or wrapped over 8192.
        raster.setTile(0, 0, 2, 8, 0, 0, c.maskt == 0 ? 2 : 0, 0, c.maskt, 13, 0, 0);
        raster.setTileSize(0, 0, 0, Q(31), Q(int32_t(c.maskt == 0 ? 15 : 127)));
        raster.textureRect(0, 0, Q(31), Q(int32_t(c.rows) - 1), 0, 0, 0, 4 << 10, 1 << 10, false);
        services->flush(*state);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        const DrawData& d = workload.drawData;
        const DrawCallTile* tile = nullptr;
        for (std::size_t t = 0; t < d.callTiles.size(); t++)
            if (d.callTiles[t].valid) tile = &d.callTiles[t];
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->exceedsTMEM != 0, c.exceeds);
        EXPECT_EQ(tile->sampleWidth, 32u);
        EXPECT_EQ(tile->sampleHeight, c.rows);
        const std::size_t index = std::size_t(tile - d.callTiles.data());
        ASSERT_LT(index, d.gpuTiles.size());
        EXPECT_EQ((d.gpuTiles[index].flags & GPUTileBits::RawTMEM) != 0, c.exceeds);
        int reported = 0;
        for (uint32_t y = 0; y < c.rows; y++) {
            for (uint32_t x = 0; x < width && reported < 8; x++) {
                for (uint32_t b = 0; b < 2; b++) {
                    const int want = texels[((y % 64) * 32 + x) * 2 + b];
                    const int got = imageByte(image, (y * width + x) * 2 + b);
                    if (got == want) continue;
                    ADD_FAILURE() << "pixel " << x << "," << y << " byte " << b << ": " << got << " instead of "
                                  << want;
                    reported++;
                }
            }
        }
    }
}

// Vertex tests: after a background triangle that writes depth 0.5, a triangle
// behind a vertex test of a vertex farther than the background is collapsed,
// and one behind a test of a nearer vertex is drawn; neither compares depth
// itself. Tolerance as above: 2 levels, edges left out.
TEST_F(RenderToRAMTest, VertexTestsCollapseTrianglesBehindTheDepth) {
    using raster_reference::Vertex;
    const uint32_t image = 0x380000, zbuffer = 0x3A0000, width = 64, height = 48;
    fillImage(image, width * height * 4, 23);
    clearDepth(zbuffer, width * height);
    const std::vector<uint8_t> before = imageBytes(image, width * height * 4);
    run("vertex_test_open");
    model.beginVertexTest(3);
    model.drawIndexedTri(3, 4, 5, false);
    model.endVertexTest();
    model.beginVertexTest(6);
    model.drawIndexedTri(6, 7, 8, false);
    model.endVertexTest();
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");

    auto screen = [](float x, float y) { return Vertex{32.0f + x, 24.0f - 0.75f * y, 0.0f, {0, 0, 0, 255}}; };
    const Vertex background[3] = {screen(-30, 30), screen(30, 30), screen(-30, -30)};
    const Vertex behind[3] = {screen(-20, 20), screen(-4, 20), screen(-20, 4)};
    const Vertex front[3] = {screen(4, 20), screen(20, 20), screen(4, 4)};
    const auto a = raster_reference::rasterise(background, int(width), int(height));
    const auto b = raster_reference::rasterise(behind, int(width), int(height));
    const auto c = raster_reference::rasterise(front, int(width), int(height));
    uint32_t collapsed = 0, drawn = 0;
    int reported = 0;
    for (uint32_t i = 0; i < width * height && reported < 8; i++) {
        if (a[i].nearEdge || b[i].nearEdge || c[i].nearEdge) continue;
        std::array<int, 3> want{before[i * 4], before[i * 4 + 1], before[i * 4 + 2]};
        if (a[i].covered) want = {0x20, 0x40, 0xC0};
        if (b[i].covered) collapsed++;
        if (c[i].covered) {
            want = {0x20, 0xE0, 0x40};
            drawn++;
        }
        for (int k = 0; k < 3; k++) {
            const int got = imageByte(image, i * 4 + uint32_t(k));
            if (std::abs(got - want[size_t(k)]) <= 2) continue;
            ADD_FAILURE() << "pixel " << i % width << "," << i / width << " channel " << k << ": " << got
                          << " instead of " << want[size_t(k)];
            reported++;
            break;
        }
    }
    EXPECT_GT(collapsed, 50u);
    EXPECT_GT(drawn, 50u);
}

// The workload thread's path with the same tile: drawn from the raw TMEM image
// when the caller binds the images, and from the decoded texture when it binds
// none; both give the texels exactly.
TEST_F(RenderToRAMTest, WorkloadProcessingSamplesRawTilesWithOrWithoutTheImages) {
    state->setRenderToRAMOverride(0);
    const uint32_t tex = 0x294000, image = 0x300000, width = 32, height = 80;
    std::vector<uint8_t> texels;
    std::mt19937 rng(29);
    for (uint32_t i = 0; i < 32 * 64; i++) putWords(texels, (rng() & 0xFFFE) | 1, 2);
    for (uint32_t k = 0; k < texels.size(); k++) ram.data()[(tex + k) ^ 3] = texels[k];
    raster.setColorImage(0, 2, uint16_t(width), image);
    raster.setScissor(0, 0, 0, Q(int32_t(width)), Q(int32_t(height)));
    raster.setOtherMode(2u << 20, 0);
    raster.setTextureImage(0, 2, 32, tex);
    raster.setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    raster.loadTile(7, 0, 0, Q(31), Q(63));
    raster.setTile(0, 0, 2, 8, 0, 0, 0, 0, 7, 5, 0, 0);
    raster.setTileSize(0, 0, 0, Q(31), Q(127));
    raster.textureRect(0, 0, Q(31), Q(int32_t(height) - 1), 0, 0, 0, 4 << 10, 1 << 10, false);
    services->flush(*state);

    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders ubershaders(device.get(), library.get(), oneSample());
    WorkloadOutput output(device.get(), graphics, ubershaders);
    WorkloadTargets& shared = output.shared;
    WorkloadProcessing& processing = output.processing;
    auto expand5 = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
    for (const bool images : {true, false}) {
        SCOPED_TRACE(images ? "raw images bound" : "decoded textures only");
        WorkloadFrameParameters frame;
        if (images) frame.uploaders = {&services->drawUploader, &services->transformUploader};
        frame.textures = services->textures();
        if (images) frame.tmemTextures = services->tmemTextures();
        ASSERT_EQ(processing.processWorkload(workload, services->gpu, frame).preparedPairs, 1u);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        RenderTarget* target = shared.targets.get({image, width, 2, RenderTarget::UsageColor});
        const std::vector<uint8_t> pixels = readTarget(graphics, *target);
        int reported = 0;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width && reported < 8; x++) {
                const uint32_t i = (y % 64) * 32 + x;
                const uint32_t w = uint32_t(texels[i * 2]) << 8 | texels[i * 2 + 1];
                const int want[3] = {expand5((w >> 11) & 31), expand5((w >> 6) & 31), expand5((w >> 1) & 31)};
                const size_t at = (size_t(y) * target->width + x) * 4;
                for (int c = 0; c < 3; c++) {
                    if (pixels[at + size_t(c)] == want[c]) continue;
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(pixels[at + size_t(c)])
                                  << " instead of " << want[c];
                    reported++;
                    break;
                }
            }
        }
    }
}

// Tile copies: pair A draws a shaded triangle into a 16-bit image whose RDRAM
// holds another pattern; pair B copies A as a texture into its own image. With
// render to RAM, A is written back before B's load replays, so B in RDRAM is the
// model of what A drew; on the workload thread's path, at scale 1 and 2, B samples
// the tile copy of A's render target (whose undrawn pixels, like B's, come from
// the workload's snapshot of RDRAM) and its target shows the same. Within one
// 5-bit step; pixels near the triangle's edges are left out.
TEST_F(RenderToRAMTest, TileCopiesCarryWhatTheEarlierPairDrew) {
    using raster_reference::Vertex;
    const uint32_t a = 0x3C8000, b = 0x3D0000, aw = 32, ah = 32, bw = 48, bh = 40, ox = 8, oy = 4;
    const uint32_t ccH = 0xFFFFFF, ccL = 0xFFFE793C;
    const Vertex v[3] = {{3.25f, 2.5f, 0.0f, {250, 30, 20, 255}},
                         {29.0f, 9.75f, 0.0f, {20, 240, 60, 255}},
                         {8.5f, 31.75f, 0.0f, {40, 50, 230, 255}}};
    const auto samples = raster_reference::rasterise(v, int(aw), int(ah));
    // With the device's standard sample positions the half-pixel offset of the
    // draws leaves the copy rectangle's edge pixels half covered (the renderer's
    // own positions, which need programmable locations, keep them inside the
    // pixel): those are left out of the multisampled runs.
    bool rectangleEdgesBlend = false;
    // What B shows at its pixel (x, y), or nothing near an edge or outside the copy.
    auto model = [&](uint32_t x, uint32_t y, const std::vector<uint8_t>& bBefore, const std::vector<uint8_t>& aBefore,
                     std::array<int, 3>& want) {
        if (rectangleEdgesBlend && (x == ox || x == ox + aw || y == oy || y == oy + ah)) return false;
        auto expand5 = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
        auto rgb16 = [&](const std::vector<uint8_t>& bytes, uint32_t i) {
            const uint32_t w = uint32_t(bytes[i * 2]) << 8 | bytes[i * 2 + 1];
            return std::array<int, 3>{expand5((w >> 11) & 31), expand5((w >> 6) & 31), expand5((w >> 1) & 31)};
        };
        if (x < ox || y < oy || x >= ox + aw || y >= oy + ah) {
            want = rgb16(bBefore, y * bw + x);
            return true;
        }
        const uint32_t i = (y - oy) * aw + (x - ox);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                const int X = int(x - ox) + dx, Y = int(y - oy) + dy;
                if (X >= 0 && Y >= 0 && X < int(aw) && Y < int(ah) && samples[size_t(Y) * aw + size_t(X)].nearEdge)
                    return false;
            }
        if (!samples[i].covered) {
            want = rgb16(aBefore, i);
            return true;
        }
        RdpModel::CombinerInputs inputs;
        inputs.shade = {int32_t(std::lround(samples[i].color[0])), int32_t(std::lround(samples[i].color[1])),
                        int32_t(std::lround(samples[i].color[2])), 255};
        const RdpModel::Color c = RdpModel::combine(ccL, ccH, 0, inputs);
        want = {c.r, c.g, c.b};
        return true;
    };
    auto draw = [&] {
        raster.setColorImage(0, 2, uint16_t(aw), a);
        raster.setScissor(0, 0, 0, Q(int32_t(aw)), Q(int32_t(ah)));
        // One cycle without dither, shade combiner.
        raster.setOtherMode(3u << 6, 0x0F0A4000);
        raster.setCombine((uint64_t(ccL) << 32) | ccH);
        float positions[12], texcoords[6] = {}, colors[12];
        for (int i = 0; i < 3; i++) {
            positions[4 * i] = v[i].x;
            positions[4 * i + 1] = v[i].y;
            positions[4 * i + 2] = 0.0f;
            positions[4 * i + 3] = 1.0f;
            for (int c = 0; c < 4; c++) colors[4 * i + c] = v[i].color[size_t(c)] / 255.0f;
        }
        raster.drawTriangles(1, positions, texcoords, colors, 0, 0);
        raster.setColorImage(0, 2, uint16_t(bw), b);
        raster.setScissor(0, 0, 0, Q(int32_t(bw)), Q(int32_t(bh)));
        raster.setOtherMode(2u << 20, 0);
        raster.setTextureImage(0, 2, uint16_t(aw), a);
        raster.setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        raster.loadTile(7, 0, 0, Q(int32_t(aw) - 1), Q(int32_t(ah) - 1));
        raster.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        raster.setTileSize(0, 0, 0, Q(int32_t(aw) - 1), Q(int32_t(ah) - 1));
        raster.textureRect(Q(int32_t(ox)), Q(int32_t(oy)), Q(int32_t(ox + aw) - 1), Q(int32_t(oy + ah) - 1), 0, 0, 0,
                           4 << 10, 1 << 10, false);
        services->flush(*state);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    };
    auto compare = [&](auto pixel, const std::vector<uint8_t>& bBefore, const std::vector<uint8_t>& aBefore,
                       uint32_t rows) {
        int reported = 0;
        uint32_t triangle = 0;
        for (uint32_t y = 0; y < rows; y++)
            for (uint32_t x = 0; x < bw; x++) {
                std::array<int, 3> want{};
                if (!model(x, y, bBefore, aBefore, want)) continue;
                const uint32_t i = (y - oy) * aw + (x - ox);
                if (x >= ox && y >= oy && x < ox + aw && y < oy + ah && samples[i].covered) triangle++;
                const std::array<int, 3> got = pixel(x, y);
                for (int c = 0; c < 3 && reported < 8; c++) {
                    if (std::abs(got[size_t(c)] - want[size_t(c)]) <= 8) continue;
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[size_t(c)]
                                  << " instead of " << want[size_t(c)];
                    reported++;
                }
            }
        EXPECT_GT(triangle, 100u);
    };

    {
        SCOPED_TRACE("render to RAM");
        fillImage(a, aw * ah * 2, 101);
        fillImage(b, bw * bh * 2, 102);
        const std::vector<uint8_t> aBefore = imageBytes(a, aw * ah * 2), bBefore = imageBytes(b, bw * bh * 2);
        draw();
        const std::vector<uint8_t> got = imageBytes(b, bw * bh * 2);
        compare(
            [&](uint32_t x, uint32_t y) {
                const uint32_t w = uint32_t(got[(y * bw + x) * 2]) << 8 | got[(y * bw + x) * 2 + 1];
                auto e = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
                return std::array<int, 3>{e((w >> 11) & 31), e((w >> 6) & 31), e((w >> 1) & 31)};
            },
            bBefore, aBefore, bh);
    }

    state->workload->reset();
    state->setRenderToRAMOverride(0);
    fillImage(a, aw * ah * 2, 103);
    fillImage(b, bw * bh * 2, 104);
    const std::vector<uint8_t> aBefore = imageBytes(a, aw * ah * 2), bBefore = imageBytes(b, bw * bh * 2);
    draw();
    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders uber1(device.get(), library.get(), oneSample());
    // Multisampled, the copy is taken from A's resolved image (edges are left out above).
    FourSampleLibrary samples4(renderInterface.get(), device.get());
    Ubershaders uber4(device.get(), &samples4.library, samples4.multisampling);
    bool uploaded = false;
    for (const uint32_t sampleCount : {1u, 4u})
    for (const uint32_t scale : {1u, 2u}) {
        SCOPED_TRACE("workload thread, " + std::to_string(scale) + "x, " + std::to_string(sampleCount) + " samples");
        rectangleEdgesBlend = sampleCount == 4;
        WorkloadOutput output(device.get(), graphics, sampleCount == 4 ? uber4 : uber1);
        WorkloadTargets& shared = output.shared;
        WorkloadProcessing& processing = output.processing;
        WorkloadFrameParameters frame;
        frame.resolutionScale[0] = frame.resolutionScale[1] = float(scale);
        if (!uploaded) frame.uploaders = {&services->drawUploader, &services->transformUploader};
        uploaded = true;
        frame.textures = services->textures();
        frame.tmemTextures = services->tmemTextures();
        ASSERT_EQ(processing.processWorkload(*state->workload, services->gpu, frame).preparedPairs, 2u);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        RenderTarget* target = shared.targets.get({b, bw, 2, RenderTarget::UsageColor});
        ASSERT_GE(target->width, bw * scale);
        ASSERT_EQ(target->multisampling.sampleCount, sampleCount);
        const std::vector<uint8_t> pixels = readTarget(graphics, *target, (sampleCount == 4 ? uber4 : uber1).library);
        compare(
            [&](uint32_t x, uint32_t y) {
                // The pixel's upper-left target pixel at the scale.
                const size_t at = (size_t(y * scale) * target->width + x * scale) * 4;
                return std::array<int, 3>{pixels[at], pixels[at + 1], pixels[at + 2]};
            },
            // The target holds the rows B drew.
            bBefore, aBefore, std::min(bh, target->height / scale));
    }
}

// A tile copy smaller than what the call samples (the fill drew 30 of the 32 rows
// B loads) is not used: on the workload thread's path B samples TMEM, that is
// what RDRAM held of A, where the fill has not been written back.
TEST_F(RenderToRAMTest, ACopySmallerThanTheSampledAreaIsSampledFromTMEM) {
    const uint32_t a = 0x3C8000, b = 0x3D0000;
    state->setRenderToRAMOverride(0);
    fillImage(a, 32 * 32 * 2, 111);
    fillImage(b, 48 * 40 * 2, 112);
    const std::vector<uint8_t> aBefore = imageBytes(a, 32 * 32 * 2);
    raster.setColorImage(0, 2, 32, a);
    raster.setScissor(0, 0, 0, Q(32), Q(32));
    raster.setOtherMode(3u << 20, 0);
    raster.setFillColor(0xF83FF83F);
    raster.fillRect(0, 0, Q(31), Q(29));
    raster.setColorImage(0, 2, 48, b);
    raster.setScissor(0, 0, 0, Q(48), Q(40));
    raster.setOtherMode(2u << 20, 0);
    raster.setTextureImage(0, 2, 32, a);
    raster.setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    raster.loadTile(7, 0, 0, Q(31), Q(31));
    raster.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    raster.setTileSize(0, 0, 0, Q(31), Q(31));
    raster.textureRect(Q(8), Q(4), Q(39), Q(35), 0, 0, 0, 4 << 10, 1 << 10, false);
    services->flush(*state);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    const DrawCallTile& tile = state->workload->drawData.callTiles.back();
    EXPECT_EQ(tile.fromFramebuffer, 0);

    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders ubershaders(device.get(), library.get(), oneSample());
    WorkloadOutput output(device.get(), graphics, ubershaders);
    WorkloadTargets& shared = output.shared;
    WorkloadProcessing& processing = output.processing;
    WorkloadFrameParameters frame;
    frame.uploaders = {&services->drawUploader, &services->transformUploader};
    frame.textures = services->textures();
    frame.tmemTextures = services->tmemTextures();
    ASSERT_EQ(processing.processWorkload(*state->workload, services->gpu, frame).preparedPairs, 2u);
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    RenderTarget* target = shared.targets.get({b, 48, 2, RenderTarget::UsageColor});
    const std::vector<uint8_t> pixels = readTarget(graphics, *target);
    auto e = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
    int reported = 0;
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32 && reported < 8; x++) {
            const uint32_t w = uint32_t(aBefore[(y * 32 + x) * 2]) << 8 | aBefore[(y * 32 + x) * 2 + 1];
            const int want[3] = {e((w >> 11) & 31), e((w >> 6) & 31), e((w >> 1) & 31)};
            const size_t at = (size_t(y + 4) * target->width + x + 8) * 4;
            for (int c = 0; c < 3; c++) {
                if (pixels[at + size_t(c)] == want[c]) continue;
                ADD_FAILURE() << "pixel " << x + 8 << "," << y + 4 << " channel " << c << ": "
                              << int(pixels[at + size_t(c)]) << " instead of " << want[c];
                reported++;
                break;
            }
        }
}

// The world-vertex step over the workload of the depth-tested triangles: world
// positions, normals and velocities against numpy's rendering of the vertex
// program's description, with previous and inverse-transposed world matrices of
// the test's own; then without the colour-and-normal pair, whose normals read as
// zeros (no normal).
TEST_F(RenderToRAMTest, WorldVerticesAgreeWithTheModel) {
    state->setRenderToRAMOverride(0);
    run("tri_depth");
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    Workload& w = *state->workload;
    DrawData& d = w.drawData;
    const uint32_t n = uint32_t(d.worldIndices.size()), m = uint32_t(d.worldTransforms.size());
    ASSERT_GT(n, 0u);
    ASSERT_GT(m, 0u);
    ASSERT_GE(d.colNorm.size(), size_t(4) * n);
    WorkloadGPU& gpu = services->gpu;
    // Previous matrices moved and scaled from the current ones; an arbitrary inverse transpose.
    std::vector<Matrix4> previous(d.worldTransforms.begin(), d.worldTransforms.end()), inverseT(m);
    for (uint32_t k = 0; k < m; k++) {
        previous[k](3, 0) += 1.5f;
        previous[k](3, 1) -= 2.0f;
        previous[k](0, 0) *= 1.25f;
        float* t = inverseT[k].data();
        const float values[16] = {0.8f, 0.1f, -0.3f, 0, 0.2f, 1.1f, 0.4f, 0, -0.5f, 0.3f, 0.9f, 0, 0, 0, 0, 1};
        std::memcpy(t, values, sizeof values);
    }
    auto hostPair = [&](std::uint32_t index, const std::vector<Matrix4>& matrices) {
        BufferPair& pair = gpu.bufferPairs[index];
        pair.formattedViews.clear();
        pair.capacity = 64ull * matrices.size();
        pair.gpuBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(pair.capacity, RenderBufferFlag::STORAGE));
        std::memcpy(pair.gpuBuffer->map(), matrices.data(), pair.capacity);
        pair.gpuBuffer->unmap();
    };
    hostPair(25, previous);
    hostPair(26, inverseT);

    struct Case {
        const char* name;
        bool normals;
        float prevWeight, curWeight;
    };
    for (const Case& c : {Case{"with normals", true, 0.25f, 0.75f}, Case{"no normal pair", false, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RenderBuffer> savedNormals;
        if (!c.normals) savedNormals = std::move(gpu.bufferPairs[4].gpuBuffer);
        RenderWorker worker(device.get(), "World Vertices", RenderCommandListType::DIRECT);
        WorldVertexJob job(device.get());
        w.resetWorldBufferUse();
        job.setup(w, gpu, c.prevWeight, c.curWeight);
        EXPECT_EQ(job.vertexStart, 0u);
        EXPECT_EQ(job.vertexCount, n);
        std::unique_ptr<RenderBuffer> readback =
            device->createBuffer(RenderBufferDesc::ReadbackBuffer(3ull * 16 * n));
        {
            RenderWorkerExecution execution(&worker);
            RenderCommandList* list = worker.commandList.get();
            // The flush's uploads go up with the first case.
            if (c.normals) {
                for (BufferUploader* u : {&services->drawUploader, &services->transformUploader}) {
                    u->commandListBeforeBarriers(&worker);
                    u->commandListCopyResources(&worker);
                    u->commandListAfterBarriers(&worker);
                }
            }
            job.record(&worker, library.get(), gpu);
            for (int k = 0; k < 3; k++)
                list->copyBufferRegion(RenderBufferReference(readback.get(), uint64_t(k) * 16 * n),
                                       RenderBufferReference(gpu.outputBuffers[3 + k].get()), 16ull * n);
            if (c.normals)
                for (BufferUploader* u : {&services->drawUploader, &services->transformUploader}) u->waitForCopies();
        }
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        std::vector<float> got(12ull * n);
        std::memcpy(got.data(), readback->map(), got.size() * 4);
        readback->unmap();
        if (!c.normals) gpu.bufferPairs[4].gpuBuffer = std::move(savedNormals);

        const std::filesystem::path in = std::filesystem::temp_directory_path() /
                                         ("world_vertex_in_" + std::to_string(getpid()) + ".bin");
        const std::filesystem::path out = in.string() + ".out";
        {
            std::ofstream f(in, std::ios::binary);
            auto put = [&](const void* p, size_t bytes) { f.write(static_cast<const char*>(p), std::streamsize(bytes)); };
            put(&n, 4);
            put(&m, 4);
            put(&c.prevWeight, 4);
            put(&c.curWeight, 4);
            put(d.pos.data(), 12ull * n);
            std::vector<float> vel(d.vel);
            vel.resize(3ull * n, 0.0f);
            put(vel.data(), 12ull * n);
            std::vector<uint8_t> normals(d.colNorm.begin(), d.colNorm.begin() + 4ll * n);
            if (!c.normals) std::fill(normals.begin(), normals.end(), 0);
            put(normals.data(), normals.size());
            put(d.worldIndices.data(), 2ull * n);
            put(d.worldTransforms.data(), 64ull * m);
            put(inverseT.data(), 64ull * m);
            put(previous.data(), 64ull * m);
        }
        const std::string command = std::string(GPU_TEST_PYTHON3) + " '" + WORLD_VERTEX_MODEL + "' '" + in.string() +
                                    "' '" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::vector<float> want(12ull * n);
        {
            std::ifstream f(out, std::ios::binary);
            f.read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * 4));
            ASSERT_TRUE(f.good());
        }
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        int reported = 0;
        for (size_t k = 0; k < want.size() && reported < 8; k++) {
            if (std::fabs(got[k] - want[k]) <= 1e-4f * std::max(1.0f, std::fabs(want[k]))) continue;
            const char* names[3] = {"position", "normal", "velocity"};
            ADD_FAILURE() << names[k / (4 * n)] << " of vertex " << (k % (4 * n)) / 4 << " lane " << k % 4 << ": "
                          << got[k] << " instead of " << want[k];
            reported++;
        }
    }
}

// Noise dither on the workload thread's path: a flat grey rectangle with the
// RGB dither mode set to noise stays exact without the dither switch; with it,
// overlays A and B move pixels both ways by at most the noise strength, and
// overlay C only darkens them.
TEST_F(RenderToRAMTest, NoiseDitherOverlaysStayWithinTheStrength) {
    state->setRenderToRAMOverride(0);
    const uint32_t tex = 0x295000, image = 0x300000, width = 32, height = 16;
    std::vector<uint8_t> texels;
    for (uint32_t i = 0; i < 16; i++) putWords(texels, 0x8421, 2);
    for (uint32_t k = 0; k < texels.size(); k++) ram.data()[(tex + k) ^ 3] = texels[k];
    raster.setColorImage(0, 3, uint16_t(width), image);
    raster.setScissor(0, 0, 0, Q(int32_t(width)), Q(int32_t(height)));
    raster.setOtherMode(2u << 6, 0x0F0A4000);
    raster.setCombine((uint64_t(0xFFFCF279u) << 32) | 0xFFFFFFu);
    raster.setTextureImage(0, 2, 4, tex);
    raster.setTile(7, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    raster.loadTile(7, 0, 0, Q(3), Q(3));
    raster.setTile(0, 0, 2, 1, 0, 0, 0, 0, 2, 2, 0, 0);
    raster.setTileSize(0, 0, 0, Q(3), Q(3));
    raster.textureRect(0, 0, Q(int32_t(width)), Q(int32_t(height)), 0, 0, 0, 1 << 10, 1 << 10, false);
    services->flush(*state);
    workload.ditherNoiseStrength = 16.0f;

    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders ubershaders(device.get(), library.get(), oneSample());
    WorkloadOutput output(device.get(), graphics, ubershaders);
    WorkloadTargets& shared = output.shared;
    WorkloadProcessing& processing = output.processing;
    struct Case { const char* name; bool dither, overlayC; int below, above; };
    const Case cases[] = {{"no dither", false, false, 0, 0}, {"overlays A and B", true, false, 17, 17},
                          {"overlay C", true, true, 17, 0}};
    bool first = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WorkloadFrameParameters frame;
        if (first) frame.uploaders = {&services->drawUploader, &services->transformUploader};
        first = false;
        frame.textures = services->textures();
        frame.ditherNoise = k.dither;
        frame.ditherNoiseOverlayC = k.overlayC;
        ASSERT_EQ(processing.processWorkload(workload, services->gpu, frame).preparedPairs, 1u);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        RenderTarget* target = shared.targets.get({image, width, 3, RenderTarget::UsageColor});
        const std::vector<uint8_t> pixels = readTarget(graphics, *target);
        uint32_t moved = 0;
        int low = 255, high = 0;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                for (int c = 0; c < 3; c++) {
                    const int v = pixels[(size_t(y) * target->width + x) * 4 + size_t(c)];
                    low = std::min(low, v);
                    high = std::max(high, v);
                    if (v != 132) moved++;
                }
        EXPECT_GE(low, 132 - k.below);
        EXPECT_LE(high, 132 + k.above);
        if (k.dither)
            EXPECT_GT(moved, width * height * 3 / 4) << "most pixels carry noise";
        else
            EXPECT_EQ(moved, 0u);
        if (k.dither && !k.overlayC) {
            EXPECT_LT(low, 132);
            EXPECT_GT(high, 132);
        }
    }
}

// Raw RDP command streams, as the RDP's command list hands them over, against
// the Python pixel model (rdp_pixel_model.py, after the RDP's documented
// arithmetic): each case's image is compared per pixel on the bits its mask
// names, exactly unless the case names a tolerance and its reason; the model
// masks out what it cannot know (see its cases).
TEST_F(RenderToRAMTest, RawCommandStreamsMatchThePixelModel) {
    for (const RdpPixelCase& c : rdpPixelCases()) {
        SCOPED_TRACE(c.name);
        const uint32_t pixelBytes = c.siz == 3 ? 4 : 2, bytes = c.width * c.height * pixelBytes;
        for (uint32_t k = 0; k < bytes; k++) ram.data()[(c.address + k) ^ 3] = c.before[k];
        for (uint32_t k = 0; k < c.memory.size(); k++) ram.data()[(c.memoryAddress + k) ^ 3] = c.memory[k];
        const uint32_t at = 0x600000;
        for (size_t i = 0; i < c.words.size(); i++) ram.setWord(at + 4 * uint32_t(i), c.words[i]);
        workload.reset();
        interpreter->runRDPCommands(at, ram.host(at), ram.host(at) + 4 * c.words.size());
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        int reported = 0;
        uint32_t compared = 0, wrong = 0;
        for (uint32_t k = 0; k < bytes; k++) {
            if (c.mask[k] == 0) continue;
            compared++;
            const uint8_t got = imageByte(c.address, k);
            if ((got & c.mask[k]) == (c.want[k] & c.mask[k])) continue;
            if (c.mask[k] == 0xFF && std::abs(int(got) - int(c.want[k])) <= c.tolerance) continue;
            if (++wrong > 8) continue;
            ADD_FAILURE() << "pixel " << (k / pixelBytes) % c.width << "," << (k / pixelBytes) / c.width << " byte "
                          << k % pixelBytes << ": " << int(got) << " instead of " << int(c.want[k]) << " (mask "
                          << int(c.mask[k]) << ", before " << int(c.before[k]) << ")";
            reported++;
        }
        EXPECT_EQ(wrong, 0u) << "bytes unlike the model's of " << compared << " compared";
        EXPECT_GT(compared, bytes / 4) << "the case compares most of its image";
    }
}

// The pixel model's YUV cases on the workload thread's path: with render to RAM
// off the flush only prepares the workload, whose processing samples the raw
// TMEM image and converts it; the shared target holds the model's colours at
// every pixel the case draws.
TEST_F(RenderToRAMTest, YUVTexelsOnTheWorkloadPathMatchThePixelModel) {
    RenderWorker graphics(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
    Ubershaders ubershaders(device.get(), library.get(), oneSample());
    uint32_t cases = 0;
    for (const RdpPixelCase& c : rdpPixelCases()) {
        if (std::string(c.name).rfind("yuv16", 0) != 0) continue;
        SCOPED_TRACE(c.name);
        cases++;
        ASSERT_EQ(c.siz, 3u);
        const uint32_t bytes = c.width * c.height * 4;
        for (uint32_t k = 0; k < bytes; k++) ram.data()[(c.address + k) ^ 3] = c.before[k];
        for (uint32_t k = 0; k < c.memory.size(); k++) ram.data()[(c.memoryAddress + k) ^ 3] = c.memory[k];
        const uint32_t at = 0x600000;
        for (size_t i = 0; i < c.words.size(); i++) ram.setWord(at + 4 * uint32_t(i), c.words[i]);
        workload.reset();
        state->setRenderToRAMOverride(0);
        interpreter->runRDPCommands(at, ram.host(at), ram.host(at) + 4 * c.words.size());
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        for (uint32_t k = 0; k < bytes; k++) ASSERT_EQ(imageByte(c.address, k), c.before[k]) << "RDRAM is left alone";

        WorkloadOutput output(device.get(), graphics, ubershaders);
        WorkloadFrameParameters frame;
        frame.uploaders = {&services->drawUploader, &services->transformUploader};
        frame.textures = services->textures();
        frame.tmemTextures = services->tmemTextures();
        ASSERT_EQ(output.processing.processWorkload(workload, services->gpu, frame).preparedPairs, 1u);
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        RenderTarget* target = output.shared.targets.get({c.address, c.width, c.siz, RenderTarget::UsageColor});
        ASSERT_GE(target->width, c.width);
        const std::vector<uint8_t> texels = readTarget(graphics, *target);
        uint32_t compared = 0, wrong = 0;
        for (uint32_t i = 0; i < c.width * c.height; i++) {
            // Drawn pixels: the model compares their colour, not their coverage byte.
            if (c.mask[i * 4] != 0xFF || c.mask[i * 4 + 3] != 0) continue;
            compared++;
            const size_t t = (size_t(i / c.width) * target->width + i % c.width) * 4;
            for (uint32_t ch = 0; ch < 3; ch++) {
                if (texels[t + ch] == c.want[i * 4 + ch]) continue;
                if (++wrong <= 8)
                    ADD_FAILURE() << "pixel " << i % c.width << "," << i / c.width << " channel " << ch << ": "
                                  << int(texels[t + ch]) << " instead of " << int(c.want[i * 4 + ch]);
            }
        }
        EXPECT_EQ(wrong, 0u) << "channels unlike the model's of " << compared << " pixels";
        EXPECT_EQ(compared, 32u * 8u) << "the case draws a 32 x 8 rectangle";
    }
    EXPECT_EQ(cases, 2u);
}

// The CPU model of the blender (rdp_model) against the same pixel model's
// blends: every alpha under force blend, and two cycles without it. The
// render-to-RAM cases above are the GPU raster program's side of the same.
TEST(RdpModelBlender, AgreesWithThePixelModel) {
    for (const RdpBlendVector& v : rdpBlendVectors()) {
        RdpModel::BlenderInputs in;
        in.memory = {v.memory[0], v.memory[1], v.memory[2], v.memory[3]};
        in.fog = {v.fog[0], v.fog[1], v.fog[2], v.fog[3]};
        const RdpModel::Color pixel{v.pixel[0], v.pixel[1], v.pixel[2], v.pixel[3]};
        const RdpModel::Color got = RdpModel::blend(v.omL, v.cycleType, in, pixel);
        EXPECT_EQ(got, (RdpModel::Color{v.want[0], v.want[1], v.want[2], got.a}))
            << std::hex << "omL " << v.omL << std::dec << " cycle type " << v.cycleType << " alpha " << v.pixel[3]
            << " fog alpha " << v.fog[3] << ": " << got.r << "," << got.g << "," << got.b << " instead of " << v.want[0]
            << "," << v.want[1] << "," << v.want[2];
    }
}

// Blends over a 16-bit pixel: the CPU model reads its memory colour as the
// pixel model does, c << 3.
TEST(RdpModelBlender, Reads16BitMemoryAsThePixelModel) {
    for (const RdpBlend16Vector& v : rdpBlend16Vectors()) {
        RdpModel::BlenderInputs in;
        in.memory = RdpModel::memoryColor16(v.memoryWord);
        const RdpModel::Color pixel{v.pixel[0], v.pixel[1], v.pixel[2], v.pixel[3]};
        const RdpModel::Color got = RdpModel::blend(v.omL, 0, in, pixel);
        EXPECT_EQ(got, (RdpModel::Color{v.want[0], v.want[1], v.want[2], got.a}))
            << std::hex << "memory " << v.memoryWord << std::dec << " alpha " << v.pixel[3] << ": " << got.r << ","
            << got.g << "," << got.b << " instead of " << v.want[0] << "," << v.want[1] << "," << v.want[2];
    }
}

// The CPU model of the combiner against the pixel model's: the one is 0x100.
TEST(RdpModelCombiner, AgreesWithThePixelModel) {
    for (const RdpCombineVector& v : rdpCombineVectors()) {
        RdpModel::CombinerInputs in;
        in.prim = {v.prim[0], v.prim[1], v.prim[2], v.prim[3]};
        const RdpModel::Color got = RdpModel::combine(v.ccL, v.ccH, 0, in);
        EXPECT_EQ(got, (RdpModel::Color{v.want[0], v.want[1], v.want[2], v.want[3]})) << "alpha " << v.prim[3];
    }
}
