/*
 * Turns a scene held in plain CPU structs into the buffers, images and descriptor sets of a single
 * GPU draw, so a test can compare the pixels with values it works out itself. A test fills a
 * RasterScene and a shader description, and draw builds its GPU resources afresh from them. The
 * ubershader is the exception: it is built once per suite, and its pipeline layout serves the
 * specialised pipelines too. Suite setup must therefore have succeeded before draw runs. The
 * record structs are copied byte for byte, so their field order and sizes must match what the
 * shaders read.
 */
#pragma once
// Fixture of the raster program tests: the ubershader set on the validated
// lavapipe device, the records the raster programs read, and one draw of a
// full-target quad with a given description, read back as RGBA8.
#include "raster_shader.h"
#include "raster_shader_uber.h"
#include "rdp_model.h"
#include "shader_gpu_support.h"

#include <algorithm>
#include <cmath>

namespace shaders_test {

// CPU forms of the records, with the sizes the programs expect.
struct RasterParamsRecord {
    // Stays 0 in draw, which matches the index buffer there: it holds one RenderIndicesRecord, at
    // element 0.
    uint32_t renderIndex = 0;
    // Not idle space: draw puts the fill word in padding[0] and the fill pixel size in padding[1].
    uint32_t padding[3] = {};
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
};
static_assert(sizeof(RasterParamsRecord) == 32);
struct FrameParamsRecord {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 0.0f;
    uint32_t padding = 0;
};
struct RDPParamsRecord {
    float primColor[4] = {};
    // Both are stored as fractions. The LOD tests write 64/256 into primLOD[0] for a model
    // fraction of 64, and 24/32 into primLOD[1] for a model minimum level of 24.
    float primLOD[2] = {};
    float primDepth[2] = {};
    float envColor[4] = {};
    float fogColor[4] = {};
    float blendColor[4] = {};
    // Three floats with no fourth for alignment, so keyScale starts at byte 92 and convertK at
    // 104. Padding either to 16 bytes would break the 128-byte size.
    float keyCenter[3] = {};
    float keyScale[3] = {};
    // Whole numbers, not scaled to 0..1 like the colours: the tests pair convertK[5] = 64 with a
    // model k5 of 64.
    int32_t convertK[6] = {};
};
static_assert(sizeof(RDPParamsRecord) == 128);
struct RDPTileRecord {
    // masks and maskt hold the wrap size in texels, not its logarithm: a tile that wraps over 8
    // texels stores 8, and 0 means no wrap.
    int32_t fmt = 0, siz = 0, stride = 0, address = 0, palette = 0, masks = 0, maskt = 0;
    // The shifts are multipliers on the coordinate, while the corners are in quarter texels. With
    // shifts 1.5 and uls 6, pixel 0 samples at 0.5 * 1.5 - 6 / 4 = -0.75 texels. A 16-texel tile
    // starting at 0 has lrs = 4 * 15 = 60.
    float shifts = 1.0f, shiftt = 1.0f, uls = 0.0f, ult = 0.0f, lrs = 0.0f, lrt = 0.0f;
    // The tests use 0 for wrap, 1 for mirror and 2 for clamp.
    int32_t cms = 0, cmt = 0;
    uint32_t nativeSampler = 0;
};
static_assert(sizeof(RDPTileRecord) == 64);
struct GPUTileRecord {
    // The scales, shifts and masks default to values that change nothing: times 1, shift by 0, all
    // bits kept. draw overrides just the index, the dimensions and the flags.
    float ulScale[2] = {1.0f, 1.0f};
    float tcScale[2] = {1.0f, 1.0f};
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t textureIndex = 0;
    float textureDimensions[3] = {1.0f, 1.0f, 1.0f};
    uint32_t flags = 0;
};
static_assert(sizeof(GPUTileRecord) == 52);
struct RenderIndicesRecord {
    uint32_t instanceIndex = 0, faceIndicesStart = 0, rdpTileIndex = 0, rdpTileCount = 0, highlightColor = 0;
};
static_assert(sizeof(RenderIndicesRecord) == 20);

// Maps 0..255 to 0..1 without clamping. An 8-bit UNORM target turns the result back into the same
// integer, so a memory colour of 3 clears to 3/255 and reads back as 3.
inline float unit(int32_t channel) { return float(channel) / 255.0f; }

inline void setColor(float out[4], const Lumra::RdpModel::Color& c) {
    out[0] = unit(c.r);
    out[1] = unit(c.g);
    out[2] = unit(c.b);
    out[3] = unit(c.a);
}

// One draw: the RDP constants, the vertex colour (all vertices), the memory
// colour the target starts with, two tiles over textures of W x H texels.
struct RasterScene {
    // Target and tile textures share this size, so a uvScale of 1 gives one texel per pixel.
    static constexpr uint32_t W = 16, H = 16;
    RDPParamsRecord rdp;
    Lumra::RdpModel::Color shade{0, 0, 0, 255};
    Lumra::RdpModel::Color memory{0, 0, 0, 0};
    std::vector<uint32_t> texels[2]; // RGBA8 words, W x H
    RDPTileRecord tiles[2];
    bool flatShadeOnFirstVertex = false;
    // The raw TMEM image (4096 bytes, zeros when empty) in every slot of gTMEM,
    // and the GPU tiles' flags.
    std::vector<uint8_t> tmem;
    // These choose where a tile's texels come from: with RawTMEM they are decoded from tmem, and
    // with Replaced set as well they come from texels again.
    uint32_t gpuTileFlags[2] = {0, 0};
    // Tiles after the first two (mip levels), each over a texture of its own.
    std::vector<RDPTileRecord> moreTiles;
    // Needs at least as many entries as moreTiles, because draw looks them up with at(), which
    // throws when one is absent. Entry 0 belongs to tile 2.
    std::vector<std::vector<uint32_t>> moreTexels;
    // Texture coordinates are the positions times this.
    float uvScale = 1.0f;
    // Fill mode's push constants: the fill word and the colour image's pixel size.
    uint32_t fillWord = 0, fillSize = 0;
    // The frame constants.
    uint32_t frameCount = 0;
    float ditherNoiseStrength = 0.0f;
};

class RasterTest : public ShaderGpuTest {
protected:
    static constexpr uint32_t W = RasterScene::W, H = RasterScene::H;

    static void SetUpTestSuite() {
        ShaderGpuTest::SetUpTestSuite();
        // Without a device there is nothing to build on, so uber stays null.
        if (device == nullptr) return;
        const tavel::RenderMultisampling single = Lumra::Multisampling(1, false).multisampling;
        uber = std::make_unique<Lumra::RasterShaderUber>(device.get(), tavel::RenderShaderFormat::SPIRV, single,
                                                         library.get(), 4);
        // Pipelines must be complete before uberPipeline asks for one. Waiting also means that the
        // message check below covers their creation.
        uber->waitForPipelineCreation();
        EXPECT_EQ(gfx_test::takeValidationMessages(), "") << "while building the ubershader pipelines";
    }
    static void TearDownTestSuite() {
        // The ubershader was built from the base fixture's device and library pointers, so it has
        // to go before the base tears down.
        uber.reset();
        ShaderGpuTest::TearDownTestSuite();
    }
    static inline std::unique_ptr<Lumra::RasterShaderUber> uber;

    // Uploads the items tightly packed and zero-filled up to at least 256 bytes, the range draw
    // binds for each record buffer. A lone 20-byte RenderIndicesRecord is thus followed by 236
    // zero bytes.
    template <typename T> std::unique_ptr<tavel::RenderBuffer> records(const std::vector<T>& items, uint32_t flags) {
        std::vector<uint8_t> bytes(std::max<size_t>(items.size() * sizeof(T), 256), 0);
        std::memcpy(bytes.data(), items.data(), items.size() * sizeof(T));
        return uploadBuffer(bytes.data(), bytes.size(), flags);
    }

    // Draws a quad over the target with `pipeline` and returns its RGBA8 pixels.
    std::vector<uint8_t> draw(const RasterScene& scene, const Lumra::ShaderDescription& description,
                              tavel::RenderPipeline* pipeline) {
        using namespace tavel;
        // The array length depends on the device. Both texture sets are created with it and every
        // slot is filled below, so no descriptor is left unwritten.
        const uint32_t textureCount = Lumra::ShaderLibrary::rasterTextureSetCount(device.get());
        // Common set: frame constants and the five record buffers.
        FrameParamsRecord frame;
        frame.frameCount = scene.frameCount;
        frame.ditherNoiseStrength = scene.ditherNoiseStrength;
        auto frameBuffer = records(std::vector<FrameParamsRecord>{frame}, RenderBufferFlag::CONSTANT);
        auto rdpBuffer = records(std::vector<RDPParamsRecord>{scene.rdp}, RenderBufferFlag::STORAGE);
        std::vector<RDPTileRecord> rdpTiles = {scene.tiles[0], scene.tiles[1]};
        rdpTiles.insert(rdpTiles.end(), scene.moreTiles.begin(), scene.moreTiles.end());
        const uint32_t tileCount = uint32_t(rdpTiles.size());
        std::vector<GPUTileRecord> gpuTiles(tileCount);
        for (uint32_t t = 0; t < tileCount; t++) {
            gpuTiles[t].textureIndex = t;
            gpuTiles[t].textureDimensions[0] = float(W);
            gpuTiles[t].textureDimensions[1] = float(H);
            // The scene has flags for the first two tiles alone, so mip tiles from index 2 on get
            // 0 and use their decoded images, not raw TMEM.
            gpuTiles[t].flags = t < 2 ? scene.gpuTileFlags[t] : 0;
        }
        auto rdpTileBuffer = records(rdpTiles, RenderBufferFlag::STORAGE);
        auto gpuTileBuffer = records(gpuTiles, RenderBufferFlag::STORAGE);
        RenderIndicesRecord indices;
        // The tiles start at index 0, so the count is all that varies: two tiles, or five when the
        // scene adds three mip levels.
        indices.rdpTileCount = tileCount;
        auto indexBuffer = records(std::vector<RenderIndicesRecord>{indices}, RenderBufferFlag::STORAGE);
        auto paramsBuffer = records(std::vector<Lumra::ShaderDescription>{description}, RenderBufferFlag::STORAGE);

        Lumra::FramebufferRendererDescriptorCommonSet common(library.get(), device->getCapabilities().raytracing,
                                                             device.get());
        common.descriptorSet->setBuffer(common.constantBuffer1, frameBuffer.get(), 256);
        // The first number of each view is the size of one record, repeating the sizes asserted
        // above (20 for the shader description). A struct that grows must have its view changed
        // too, or every element after the first is read from the wrong offset.
        const RenderBufferStructuredView rdpView{128, 0}, tileView{64, 0}, gpuTileView{52, 0}, indexView{20, 0},
            paramsView{20, 0};
        common.descriptorSet->setBuffer(common.structuredBuffers2[0], rdpBuffer.get(), 256, &rdpView);
        common.descriptorSet->setBuffer(common.structuredBuffers2[1], rdpTileBuffer.get(), 256, &tileView);
        common.descriptorSet->setBuffer(common.structuredBuffers2[2], gpuTileBuffer.get(), 256, &gpuTileView);
        common.descriptorSet->setBuffer(common.structuredBuffers2[3], indexBuffer.get(), 256, &indexView);
        common.descriptorSet->setBuffer(common.structuredBuffers2[4], paramsBuffer.get(), 256, &paramsView);

        // Texture sets: the tiles' images, the first repeated over the rest of the
        // array, and the raw TMEM image in every slot.
        std::vector<std::unique_ptr<RenderTexture>> images(tileCount);
        for (uint32_t t = 0; t < tileCount; t++) {
            std::vector<uint32_t> texels = t < 2 ? scene.texels[t] : scene.moreTexels.at(t - 2);
            // Brings the copy to exactly 256 words, so the upload never reads past its end. An
            // empty vector becomes a transparent black image, and surplus words are dropped.
            texels.resize(W * H, 0);
            images[t] = texture2D(W, H, RenderFormat::R8G8B8A8_UNORM, texels.data());
        }
        std::vector<uint8_t> tmemBytes = scene.tmem;
        tmemBytes.resize(4096, 0);
        auto tmemImage = tmemTexture(tmemBytes.data());
        Lumra::FramebufferRendererDescriptorTextureSet textures(device.get(), textureCount, textureCount);
        Lumra::FramebufferRendererDescriptorTextureSet tmem(device.get(), textureCount, textureCount);
        for (uint32_t i = 0; i < textureCount; i++) {
            // Image t sits in slot t, matching the textureIndex given to GPU tile t.
            textures.descriptorSet->setTexture(textures.gTextures + i, images[i < tileCount ? i : 0].get(),
                                               RenderTextureLayout::SHADER_READ);
            tmem.descriptorSet->setTexture(tmem.gTextures + i, tmemImage.get(), RenderTextureLayout::SHADER_READ);
        }

        // Framebuffer set: the target's resolution and a background depth.
        float fbParams[64] = {float(W), float(H), 1.0f, 1.0f, 0.0f};
        auto fbBuffer = uploadBuffer(fbParams, 256, RenderBufferFlag::CONSTANT);
        // The background depth of 0.5 and the depth clear of 1.0 both lie above the quad's z of
        // 0.25.
        std::vector<float> depths(W * H, 0.5f);
        auto background = texture2D(W, H, RenderFormat::R32_FLOAT, depths.data());
        Lumra::FramebufferRendererDescriptorFramebufferSet fb(device.get());
        fb.descriptorSet->setBuffer(fb.constantBuffer0, fbBuffer.get(), 256);
        fb.descriptorSet->setTexture(fb.texture1, images[0].get(), RenderTextureLayout::SHADER_READ);
        fb.descriptorSet->setTexture(fb.gBackgroundDepth, background.get(), RenderTextureLayout::SHADER_READ);

        // Two triangles over the target; texture coordinates in texels.
        const float positions[6][4] = {{0, 0, 0.25f, 1}, {float(W), 0, 0.25f, 1}, {0, float(H), 0.25f, 1},
                                       {float(W), 0, 0.25f, 1}, {float(W), float(H), 0.25f, 1}, {0, float(H), 0.25f, 1}};
        float uvs[6][2];
        float colors[6][4];
        for (int v = 0; v < 6; v++) {
            // Pixel centres give the sampled coordinate: at a scale of 1.5, pixel 0 reads at 0.75
            // texels and pixel 1 at 2.25.
            uvs[v][0] = positions[v][0] * scene.uvScale;
            uvs[v][1] = positions[v][1] * scene.uvScale;
            setColor(colors[v], scene.shade);
        }
        auto positionBuffer = uploadBuffer(positions, sizeof positions, RenderBufferFlag::VERTEX);
        auto uvBuffer = uploadBuffer(uvs, sizeof uvs, RenderBufferFlag::VERTEX);
        auto colorBuffer = uploadBuffer(colors, sizeof colors, RenderBufferFlag::VERTEX);
        const RenderVertexBufferView views[3] = {{positionBuffer.get(), uint32_t(sizeof positions)},
                                                 {uvBuffer.get(), uint32_t(sizeof uvs)},
                                                 {colorBuffer.get(), uint32_t(sizeof colors)}};
        // The middle number is the vertex stride: 16 bytes for the four-float position and colour,
        // 8 for the two-float texture coordinate. They must follow the array types above.
        const RenderInputSlot slots[3] = {{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                                          {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
                                          {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA}};

        auto target = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::R8G8B8A8_UNORM));
        auto depth = device->createTexture(RenderTextureDesc::DepthTarget(W, H, RenderFormat::D32_FLOAT));
        const RenderTexture* colorsAttached[] = {target.get()};
        RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = colorsAttached;
        fbDesc.colorAttachmentsCount = 1;
        fbDesc.depthAttachment = depth.get();
        auto framebuffer = device->createFramebuffer(fbDesc);
        RasterParamsRecord constants;
        constants.padding[0] = scene.fillWord;
        constants.padding[1] = scene.fillSize;
        run([&](RenderCommandList& cl) {
            // The attachments are new, so they are moved to writable layouts before the clears and
            // the draw touch them.
            cl.barriers(RenderBarrierStage::GRAPHICS,
                        RenderTextureBarrier{target.get(), RenderTextureLayout::COLOR_WRITE});
            cl.barriers(RenderBarrierStage::GRAPHICS,
                        RenderTextureBarrier{depth.get(), RenderTextureLayout::DEPTH_WRITE});
            cl.setFramebuffer(framebuffer.get());
            // Stands in for earlier framebuffer contents: pixels the shader discards keep this
            // colour, and blending reads it as the memory colour.
            cl.clearColor(0, RenderColor{unit(scene.memory.r), unit(scene.memory.g), unit(scene.memory.b),
                                         unit(scene.memory.a)});
            cl.clearDepthStencil(true, false, 1.0f);
            cl.setViewports(RenderViewport{0, 0, float(W), float(H), 0, 1});
            cl.setScissors(RenderRect{0, 0, int32_t(W), int32_t(H)});
            cl.setPipeline(pipeline);
            // The ubershader's layout is set even for a specialised pipeline. This works because
            // drawBoth creates those with the same layout, and any other pipeline passed in must
            // share it.
            cl.setGraphicsPipelineLayout(uber->pipelineLayout.get());
            cl.setGraphicsPushConstants(0, &constants);
            cl.setGraphicsDescriptorSet(common.descriptorSet.get(), 0);
            cl.setGraphicsDescriptorSet(textures.descriptorSet.get(), 1);
            cl.setGraphicsDescriptorSet(tmem.descriptorSet.get(), 2);
            cl.setGraphicsDescriptorSet(fb.descriptorSet.get(), 3);
            cl.setVertexBuffers(0, views, 3, slots);
            cl.drawInstanced(6, 1, 0, 0);
        });
        // Four bytes per pixel in row order: the red of pixel (x, y) is at (y * 16 + x) * 4, in
        // 1024 bytes altogether.
        return readTexture<uint8_t>(target.get(), W, H, RenderFormat::R8G8B8A8_UNORM);
    }

    // Just three switches select an ubershader pipeline. The rest of the description reaches the
    // shader as data, through the params buffer that draw fills.
    tavel::RenderPipeline* uberPipeline(const Lumra::ShaderDescription& d) {
        Lumra::RasterPipelineCreation c;
        Lumra::setRasterSwitches(c, d);
        return uber->getPipeline(c.depthTest, c.depthWrite, c.addAlpha);
    }
};

// A description drawn both with the ubershader and with its specialised shader.
class RasterPairTest : public RasterTest {
protected:
    static void SetUpTestSuite() {
        RasterTest::SetUpTestSuite();
        // The sources are loaded once and then shared by every specialised shader the suite
        // builds.
        ASSERT_TRUE(Lumra::RasterShader::loadSpecializationShaders(sources));
    }
    static inline Lumra::RasterShader::SpecializationShaders sources;

    // The scene's pixels from each; the layer must have said nothing.
    void drawBoth(const RasterScene& scene, const Lumra::ShaderDescription& d, std::vector<uint8_t>& fromUber,
                  std::vector<uint8_t>& fromSpecialised) {
        // Single sampling, as for the ubershader, so both pipelines fit the one kind of target
        // draw creates.
        const tavel::RenderMultisampling single = Lumra::Multisampling(1, false).multisampling;
        Lumra::RasterShader specialised(device.get(), d, uber->pipelineLayout.get(), tavel::RenderShaderFormat::SPIRV,
                                        single, nullptr, &sources);
        // A failed assertion returns from this function alone, leaving the outputs unfilled.
        // Callers must wrap the call in ASSERT_NO_FATAL_FAILURE before they index the pixels.
        ASSERT_NE(specialised.pipeline(), nullptr);
        fromUber = draw(scene, d, uberPipeline(d));
        // The same scene and description go through the same draw, so a difference between the two
        // results comes from the pipeline.
        fromSpecialised = draw(scene, d, specialised.pipeline());
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
    }
};

} // namespace shaders_test
