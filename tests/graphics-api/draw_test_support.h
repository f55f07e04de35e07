/*
 * Gives rendering tests a path from quads on the CPU to checked pixels. A test fills a vertex list
 * with `addQuad`, uploads it through `vertexBuffer`, builds a pipeline from a `PipelineOptions`,
 * and records `bindForDraw` followed by its own draw. `readTarget` then copies the 32x32 target
 * into tightly packed words, which `expectPixels` compares with a function of x and y. `pipeline`
 * has to run before `bindForDraw`, because it fills the input slots that the binding passes on.
 */
#pragma once
// Offscreen drawing for the tests: a colour target (and depth target) with
// its framebuffer, pipelines over the test shaders, quads in pixels, and the
// target read back as 8-bit RGBA words.
#include "render_interface_builders.h"
#include "shaders/color_ps.h"
#include "shaders/draw_vs.h"
#include "shaders/dual_source_ps.h"
#include "vulkan_test_fixture.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace gfx_test {

// Eleven tightly packed floats, 44 bytes. `DrawTest::pipeline` hard-codes the byte offsets 0, 12
// and 28 for position and the two colours, so reordering or inserting a field here means changing
// them there.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
    float r1, g1, b1, a1;
};

struct Color8 {
    uint8_t r, g, b, a;
    bool operator==(const Color8&) const = default;
};

// Red sits in the lowest byte, so 0xFF804020 gives r=32, g=64, b=128, a=255.
inline Color8 unpack(uint32_t word) {
    return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

inline tavel::RenderColor toColor(Color8 c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// Two triangles covering [x0, x1) x [y0, y1) at depth z.
inline void addQuad(std::vector<Vertex>& vertices, float x0, float y0, float x1, float y1, float z,
                    tavel::RenderColor color, tavel::RenderColor color1 = {}) {
    // Both colours are the same at all four corners, so the quad is flat-coloured and only x and y
    // vary.
    auto v = [&](float x, float y) {
        return Vertex{x, y, z, color.r, color.g, color.b, color.a, color1.r, color1.g, color1.b, color1.a};
    };
    // Six vertices for a triangle list. The two triangles share the diagonal from (x1, y0) to (x0,
    // y1) and wind the same way, so facing-dependent state treats both halves alike.
    for (Vertex vertex : {v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y0), v(x1, y1), v(x0, y1)}) {
        vertices.push_back(vertex);
    }
}

// The defaults describe a plain single-sampled colour pipeline without depth, stencil or logic
// operation. A test that enables depth or stencil must also choose `depthFormat`, since it starts
// as UNKNOWN.
struct PipelineOptions {
    bool dualSource = false;
    tavel::RenderBlendDesc blend;
    bool logicOpEnabled = false;
    tavel::RenderLogicOperation logicOp = tavel::RenderLogicOperation::COPY;
    tavel::RenderFormat depthFormat = tavel::RenderFormat::UNKNOWN;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    tavel::RenderComparisonFunction depthFunction = tavel::RenderComparisonFunction::LESS;
    bool stencilEnabled = false;
    // Applied to front and back faces alike.
    tavel::RenderStencilFaceDesc stencil;
    uint32_t stencilReference = 0;
    tavel::RenderPrimitiveTopology topology = tavel::RenderPrimitiveTopology::TRIANGLE_LIST;
    uint32_t sampleCount = 1;
    // Colours from a second vertex buffer slot instead of the positions' slot.
    bool colorsInSecondSlot = false;
    // Depth-only pipelines: no colour target and no pixel shader.
    bool depthOnly = false;
    int32_t depthBias = 0;
    bool dynamicDepthBias = false;
};

class DrawTest : public VulkanTest {
protected:
    // `readTarget` reads rows of 64 texels, so the width cannot exceed 64 without changing the
    // pitch there.
    static constexpr uint32_t Width = 32;
    static constexpr uint32_t Height = 32;

    void SetUp() override {
        // The base runs first because everything below is created from `device`.
        VulkanTest::SetUp();
        tavel::RenderPipelineLayoutBuilder builder;
        builder.begin(false, true);
        // Eight bytes hold the two floats, width and height, that `bindForDraw` pushes.
        builder.addPushConstant(0, 0, 8, tavel::RenderShaderStageFlag::VERTEX);
        builder.end();
        layout = builder.create(device.get());
        vertexShader = shader(draw_vs, sizeof(draw_vs));
        pixelShader = shader(color_ps, sizeof(color_ps));
        dualSourceShader = shader(dual_source_ps, sizeof(dual_source_ps));
    }

    void TearDown() override {
        // These objects were created from the device, so they are released before the base fixture
        // tears down.
        dualSourceShader.reset();
        pixelShader.reset();
        vertexShader.reset();
        layout.reset();
        VulkanTest::TearDown();
    }

    std::unique_ptr<tavel::RenderPipeline> pipeline(const PipelineOptions& options) {
        using namespace tavel;
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertexShader.get();
        // Depth-only takes precedence: with both flags set there is no pixel shader, whatever
        // `dualSource` says.
        desc.pixelShader = options.depthOnly    ? nullptr
                           : options.dualSource ? dualSourceShader.get()
                                                : pixelShader.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetBlend[0] = options.blend;
        // With a count of 0, the format and blend filled in above for target 0 do not take part.
        desc.renderTargetCount = options.depthOnly ? 0 : 1;
        desc.depthBias = options.depthBias;
        desc.dynamicDepthBiasEnabled = options.dynamicDepthBias;
        desc.logicOpEnabled = options.logicOpEnabled;
        desc.logicOp = options.logicOp;
        desc.depthTargetFormat = options.depthFormat;
        desc.depthEnabled = options.depthEnabled;
        desc.depthWriteEnabled = options.depthWriteEnabled;
        desc.depthFunction = options.depthFunction;
        desc.depthClipEnabled = true;
        desc.stencilEnabled = options.stencilEnabled;
        desc.stencilFrontFace = options.stencil;
        desc.stencilBackFace = options.stencil;
        desc.stencilReference = options.stencilReference;
        desc.primitiveTopology = options.topology;
        desc.multisampling.sampleCount = options.sampleCount;
        const uint32_t colorSlot = options.colorsInSecondSlot ? 1 : 0;
        // Kept in members because `bindForDraw` hands the same array to `setVertexBuffers` after
        // this call has returned. The slot contents do not depend on the options, so creating
        // several pipelines before drawing leaves them valid for each.
        inputSlots[0] = {0, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
        inputSlots[1] = {1, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
        inputElements[0] = {"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0};
        // The second slot keeps the full `Vertex` stride and the same offsets, so its buffer is
        // also an array of `Vertex`, of which only the colours are read.
        inputElements[1] = {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, colorSlot, 12};
        inputElements[2] = {"COLOR", 1, 2, RenderFormat::R32G32B32A32_FLOAT, colorSlot, 28};
        desc.inputSlots = inputSlots;
        desc.inputSlotsCount = options.colorsInSecondSlot ? 2 : 1;
        desc.inputElements = inputElements;
        desc.inputElementsCount = 3;
        return device->createGraphicsPipeline(desc);
    }

    std::unique_ptr<tavel::RenderBuffer> vertexBuffer(const std::vector<Vertex>& vertices) {
        return uploadBuffer(vertices.data(), vertices.size() * sizeof(Vertex), tavel::RenderBufferFlag::VERTEX);
    }

    // Binds what every draw needs: pipeline, layout and its push constants,
    // the vertex buffer, and a viewport and scissor over the whole target.
    void bindForDraw(tavel::RenderCommandList& cl, const tavel::RenderPipeline* drawPipeline,
                     const tavel::RenderBuffer* vertices) {
        using namespace tavel;
        cl.setPipeline(drawPipeline);
        cl.setGraphicsPipelineLayout(layout.get());
        const float size[2] = {float(Width), float(Height)};
        cl.setGraphicsPushConstants(0, size);
        const RenderVertexBufferView view = {RenderBufferReference(vertices), 0};
        // Binds slot 0 alone. A pipeline made with `colorsInSecondSlot` needs the test to bind
        // slot 1 as well.
        cl.setVertexBuffers(0, &view, 1, inputSlots);
        cl.setViewports(RenderViewport{0, 0, float(Width), float(Height), 0, 1});
        cl.setScissors(RenderRect{0, 0, int32_t(Width), int32_t(Height)});
    }

    // The colour target read back as RGBA words, row by row.
    std::vector<uint32_t> readTarget(tavel::RenderTexture* texture) {
        using namespace tavel;
        // Each row takes 256 bytes, although 32 texels of 4 bytes fill just 128; the rest is
        // padding. The footprint below states the same pitch as 64 texels, and the two must agree.
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(256 * Height));
        run([&](RenderCommandList& cl) {
            // The texture stays in COPY_SOURCE afterwards, so drawing to it again needs another
            // transition.
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture, RenderTextureLayout::COPY_SOURCE});
            cl.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(
                                     readback.get(), RenderFormat::R8G8B8A8_UNORM, Width, Height, 1, 64),
                                 RenderTextureCopyLocation::Subresource(texture));
        });
        const std::vector<uint32_t> rows = readBuffer<uint32_t>(readback.get(), 64 * Height);
        std::vector<uint32_t> pixels(Width * Height);
        for (uint32_t y = 0; y < Height; y++) {
            // Drops the padding: pixel (3, 2) moves from word 2 * 64 + 3 = 131 to word 2 * 32 + 3
            // = 67.
            for (uint32_t x = 0; x < Width; x++) pixels[y * Width + x] = rows[y * 64 + x];
        }
        return pixels;
    }

    std::unique_ptr<tavel::RenderPipelineLayout> layout;
    std::unique_ptr<tavel::RenderShader> vertexShader;
    std::unique_ptr<tavel::RenderShader> pixelShader;
    std::unique_ptr<tavel::RenderShader> dualSourceShader;
    // Written by `pipeline` and read by `bindForDraw`; zeroed until the first pipeline is made.
    tavel::RenderInputSlot inputSlots[2] = {};
    tavel::RenderInputElement inputElements[3] = {};
};

// Compares every pixel with `expected(x, y)`, allowing `tolerance` per channel.
template <typename F>
void expectPixels(const std::vector<uint32_t>& pixels, uint32_t width, F expected, int tolerance = 0) {
    int mismatches = 0;
    // The height follows from the vector's size, so an empty vector compares nothing.
    for (uint32_t y = 0; y < pixels.size() / width; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const Color8 got = unpack(pixels[y * width + x]);
            const Color8 want = expected(x, y);
            // The 8-bit channels promote to int before subtracting, so a negative difference does
            // not wrap.
            const bool close = std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                               std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
            // The counter advances only on a mismatch, so the first five are printed and the rest
            // are just counted for the final check.
            if (!close && mismatches++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int(got.r) << "," << int(got.g) << ","
                              << int(got.b) << "," << int(got.a) << " want " << int(want.r) << "," << int(want.g) << ","
                              << int(want.b) << "," << int(want.a);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace gfx_test
