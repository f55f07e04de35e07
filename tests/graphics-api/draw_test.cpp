// Offscreen draws compared pixel by pixel with a small CPU reference: blend
// modes (dual-source factors included), logic operations, depth and stencil,
// strips with primitive restart, viewport and scissor, clears, null vertex
// buffers, and a 4x multisampled target resolved against the CPU average.
#include "draw_test_support.h"
#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_framebuffer.h"

#include <algorithm>
#include <functional>

using namespace tavel;
using namespace gfx_test;

namespace {

// Owns what a draw renders into. Members are destroyed in reverse order, so the framebuffer goes
// before the textures it refers to; keep it last. `depth` is null for a target made without a
// depth format.
struct Target {
    std::unique_ptr<RenderTexture> color;
    std::unique_ptr<RenderTexture> depth;
    std::unique_ptr<RenderFramebuffer> framebuffer;
};

// The blend equation as Vulkan defines it, on one channel, in floats.
double blendFactor(RenderBlend factor, const double s[4], const double s1[4], const double d[4], int channel) {
    // For channel 3 the colour factors read index 3 and so equal their alpha counterparts without
    // special treatment. Only SRC_ALPHA_SAT has to know which channel it is working on.
    const bool alpha = channel == 3;
    switch (factor) {
    case RenderBlend::ZERO:
        return 0;
    case RenderBlend::ONE:
        return 1;
    case RenderBlend::SRC_COLOR:
        return s[channel];
    case RenderBlend::INV_SRC_COLOR:
        return 1 - s[channel];
    case RenderBlend::SRC_ALPHA:
        return s[3];
    case RenderBlend::INV_SRC_ALPHA:
        return 1 - s[3];
    case RenderBlend::DEST_ALPHA:
        return d[3];
    case RenderBlend::INV_DEST_ALPHA:
        return 1 - d[3];
    case RenderBlend::DEST_COLOR:
        return d[channel];
    case RenderBlend::INV_DEST_COLOR:
        return 1 - d[channel];
    case RenderBlend::SRC_ALPHA_SAT:
        // Limits the source's share to what the destination's alpha leaves free. With source alpha
        // 0.4 and destination alpha 128 / 255 = 0.502 the colour factor is min(0.4, 0.498) = 0.4,
        // while the alpha channel's factor is 1.
        return alpha ? 1 : std::min(s[3], 1 - d[3]);
    case RenderBlend::SRC1_COLOR:
        return s1[channel];
    case RenderBlend::INV_SRC1_COLOR:
        return 1 - s1[channel];
    case RenderBlend::SRC1_ALPHA:
        return s1[3];
    case RenderBlend::INV_SRC1_ALPHA:
        return 1 - s1[3];
    default:
        // Records a failure but does not stop, so a factor added to a test without being modelled
        // here is reported and not silently taken as 0.
        ADD_FAILURE() << "factor not modelled";
        return 0;
    }
}

Color8 referenceBlend(const RenderBlendDesc& blend, Color8 src, Color8 src1, Color8 dst) {
    const double s[4] = {src.r / 255.0, src.g / 255.0, src.b / 255.0, src.a / 255.0};
    const double s1[4] = {src1.r / 255.0, src1.g / 255.0, src1.b / 255.0, src1.a / 255.0};
    const double d[4] = {dst.r / 255.0, dst.g / 255.0, dst.b / 255.0, dst.a / 255.0};
    uint8_t out[4];
    const uint8_t dstBytes[4] = {dst.r, dst.g, dst.b, dst.a};
    for (int c = 0; c < 4; c++) {
        const bool alpha = c == 3;
        const RenderBlendOperation op = alpha ? blend.blendOpAlpha : blend.blendOp;
        const double sf = blendFactor(alpha ? blend.srcBlendAlpha : blend.srcBlend, s, s1, d, c);
        const double df = blendFactor(alpha ? blend.dstBlendAlpha : blend.dstBlend, s, s1, d, c);
        double v = 0;
        switch (op) {
        case RenderBlendOperation::ADD:
            v = s[c] * sf + d[c] * df;
            break;
        case RenderBlendOperation::SUBTRACT:
            v = s[c] * sf - d[c] * df;
            break;
        case RenderBlendOperation::REV_SUBTRACT:
            v = d[c] * df - s[c] * sf;
            break;
        // Minimum and maximum compare the plain colours: Vulkan ignores the blend factors for
        // these two operations.
        case RenderBlendOperation::MIN:
            v = std::min(s[c], d[c]);
            break;
        case RenderBlendOperation::MAX:
            v = std::max(s[c], d[c]);
            break;
        default:
            ADD_FAILURE() << "operation not modelled";
        }
        // With blending off the source replaces the destination, but it still passes through the
        // clamp and the write mask below.
        if (!blend.blendEnabled) v = s[c];
        // A UNORM target holds values from 0 to 1, so the clamp must come before the conversion to
        // a byte. Reverse subtract with green 180 over 100 is negative and has to become 0, not
        // wrap round to a large byte.
        out[c] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
        // Reads the mask with bit 0 for red up to bit 3 for alpha, the same order as the channel
        // index.
        if (!(blend.renderTargetWriteMask & (1u << c))) out[c] = dstBytes[c];
    }
    return {out[0], out[1], out[2], out[3]};
}

// Logic operations treat each bit on its own, so one byte per channel tests eight pairs of bits at
// once. The bytes are promoted to int before ~ is applied, which sets the upper bits; the casts
// keep the low eight, so 0x0F inverted becomes 0xF0.
uint8_t referenceLogic(RenderLogicOperation op, uint8_t s, uint8_t d) {
    switch (op) {
    case RenderLogicOperation::CLEAR:
        return 0;
    case RenderLogicOperation::SET:
        return 0xFF;
    case RenderLogicOperation::COPY:
        return s;
    case RenderLogicOperation::COPY_INVERTED:
        return uint8_t(~s);
    case RenderLogicOperation::NOOP:
        return d;
    case RenderLogicOperation::INVERT:
        return uint8_t(~d);
    case RenderLogicOperation::AND:
        return s & d;
    case RenderLogicOperation::NAND:
        return uint8_t(~(s & d));
    case RenderLogicOperation::OR:
        return s | d;
    case RenderLogicOperation::NOR:
        return uint8_t(~(s | d));
    case RenderLogicOperation::XOR:
        return s ^ d;
    case RenderLogicOperation::EQUIV:
        return uint8_t(~(s ^ d));
    case RenderLogicOperation::AND_REVERSE:
        return uint8_t(s & ~d);
    case RenderLogicOperation::AND_INVERTED:
        return uint8_t(~s & d);
    case RenderLogicOperation::OR_REVERSE:
        return uint8_t(s | ~d);
    case RenderLogicOperation::OR_INVERTED:
        return uint8_t(~s | d);
    default:
        return 0;
    }
}

// The upper bounds are excluded, which matches how quads, rectangles and viewports are given in
// these tests: two areas that share an edge have no pixel in common. Pixel coordinates become int
// so that they compare as signed with the bounds.
bool inside(uint32_t x, uint32_t y, int x0, int y0, int x1, int y1) {
    return int(x) >= x0 && int(x) < x1 && int(y) >= y0 && int(y) < y1;
}

} // namespace

class VulkanDrawTest : public DrawTest {
protected:
    // Colour and depth get the same sample count, as the attachments of one pass are expected to
    // agree. A depth format of UNKNOWN means no depth attachment. The contents are undefined until
    // beginTarget() has cleared the colour.
    Target target(uint32_t sampleCount = 1, RenderFormat depthFormat = RenderFormat::UNKNOWN) {
        Target t;
        RenderMultisampling multisampling;
        multisampling.sampleCount = sampleCount;
        t.color = device->createTexture(
            RenderTextureDesc::ColorTarget(Width, Height, RenderFormat::R8G8B8A8_UNORM, multisampling));
        // The descriptor only points to this array, so the array has to stay alive until
        // createFramebuffer() has returned.
        const RenderTexture* colors[] = {t.color.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        if (depthFormat != RenderFormat::UNKNOWN) {
            t.depth = device->createTexture(RenderTextureDesc::DepthTarget(Width, Height, depthFormat, multisampling));
            desc.depthAttachment = t.depth.get();
        }
        t.framebuffer = device->createFramebuffer(desc);
        return t;
    }

    // Brings the target to its attachment layouts, binds it and clears colour.
    void beginTarget(RenderCommandList& cl, Target& t, Color8 clear) {
        RenderTextureBarrier barriers[2] = {{t.color.get(), RenderTextureLayout::COLOR_WRITE},
                                            {t.depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        // Without a depth texture the second entry holds a null pointer; the count of 1 keeps it
        // from being passed on as a barrier. The barriers come before the clear, because the clear
        // begins the render pass and the layouts must be right by then. Depth and stencil are not
        // cleared here; a test that uses them does so itself.
        cl.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, t.depth ? 2 : 1);
        cl.setFramebuffer(t.framebuffer.get());
        cl.clearColor(0, toColor(clear));
    }
};

TEST_F(VulkanDrawTest, BlendModesMatchTheReference) {
    struct Case {
        const char* name;
        RenderBlend src, dst;
        RenderBlendOperation op;
        RenderBlend srcAlpha, dstAlpha;
        RenderBlendOperation opAlpha;
        bool dualSource;
        // Only the "write mask" case sets this. It replaces red and alpha and must leave green and
        // blue as cleared, so the expected pixel is {40, 100, 50, 102}.
        uint8_t writeMask = RenderColorWriteEnable::ALL;
    };
    using B = RenderBlend;
    using O = RenderBlendOperation;
    const Case cases[] = {
        {"alpha", B::SRC_ALPHA, B::INV_SRC_ALPHA, O::ADD, B::ONE, B::INV_SRC_ALPHA, O::ADD, false},
        {"additive", B::ONE, B::ONE, O::ADD, B::ONE, B::ONE, O::ADD, false},
        {"multiply", B::DEST_COLOR, B::ZERO, O::ADD, B::DEST_ALPHA, B::ZERO, O::ADD, false},
        {"reverse subtract", B::ONE, B::ONE, O::REV_SUBTRACT, B::ONE, B::ZERO, O::ADD, false},
        {"subtract", B::SRC_ALPHA, B::ONE, O::SUBTRACT, B::ONE, B::ZERO, O::ADD, false},
        {"min and max", B::ONE, B::ONE, O::MIN, B::ONE, B::ONE, O::MAX, false},
        {"inverse destination", B::INV_DEST_COLOR, B::INV_DEST_ALPHA, O::ADD, B::INV_DEST_ALPHA, B::ZERO, O::ADD,
         false},
        {"alpha saturate", B::SRC_ALPHA_SAT, B::ONE, O::ADD, B::ONE, B::ZERO, O::ADD, false},
        {"dual source colour", B::SRC1_COLOR, B::INV_SRC1_COLOR, O::ADD, B::SRC1_ALPHA, B::INV_SRC1_ALPHA, O::ADD,
         true},
        {"dual source alpha", B::SRC1_ALPHA, B::INV_SRC1_ALPHA, O::ADD, B::ONE, B::ZERO, O::ADD, true},
        {"write mask", B::ONE, B::ZERO, O::ADD, B::ONE, B::ZERO, O::ADD, false,
         RenderColorWriteEnable::RED | RenderColorWriteEnable::ALPHA},
    };
    // In each channel the three colours differ from one another, so a factor or operand taken from
    // the wrong colour is likely to change the result. The source alpha of 102 is exactly 0.4,
    // which keeps cases easy to check by hand.
    const Color8 dst = {200, 100, 50, 128};
    const Color8 src = {40, 180, 255, 102};
    const Color8 src1 = {255, 64, 128, 191};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderBlendDesc blend;
        blend.blendEnabled = true;
        blend.srcBlend = c.src;
        blend.dstBlend = c.dst;
        blend.blendOp = c.op;
        blend.srcBlendAlpha = c.srcAlpha;
        blend.dstBlendAlpha = c.dstAlpha;
        blend.blendOpAlpha = c.opAlpha;
        blend.renderTargetWriteMask = c.writeMask;
        PipelineOptions options;
        options.blend = blend;
        options.dualSource = c.dualSource;
        // Blend state is part of the pipeline, so each case needs one of its own.
        auto drawPipeline = pipeline(options);
        std::vector<Vertex> vertices;
        // The quad leaves a margin of the target uncovered, so each case also checks that pixels
        // outside the draw keep the clear colour.
        addQuad(vertices, 8, 8, 24, 24, 0.5f, toColor(src), toColor(src1));
        auto buffer = vertexBuffer(vertices);
        Target t = target();
        run([&](RenderCommandList& cl) {
            beginTarget(cl, t, dst);
            bindForDraw(cl, drawPipeline.get(), buffer.get());
            cl.drawInstanced(uint32_t(vertices.size()), 1, 0, 0);
        });
        const Color8 blended = referenceBlend(blend, src, src1, dst);
        expectPixels(
            readTarget(t.color.get()), Width,
            [&](uint32_t x, uint32_t y) { return inside(x, y, 8, 8, 24, 24) ? blended : dst; }, 1);
    }
}

TEST_F(VulkanDrawTest, LogicOperationsMatchTheReference) {
    // In each channel the bits of source and destination meet in all four combinations, the whole
    // truth table of a two-input operation, so any two operations differ somewhere. Red has source
    // 0x0F and destination 0x5A: AND gives 0x0A, XOR gives 0x55.
    const Color8 dst = {0x5A, 0x3C, 0xC3, 0xF0};
    const Color8 src = {0x0F, 0xF0, 0x33, 0xCC};
    // Counts through the enumeration, which relies on its values being consecutive from CLEAR to
    // OR_INVERTED. An operation placed after OR_INVERTED would not be tested.
    for (uint32_t op = uint32_t(RenderLogicOperation::CLEAR); op <= uint32_t(RenderLogicOperation::OR_INVERTED); op++) {
        const RenderLogicOperation logicOp = RenderLogicOperation(op);
        SCOPED_TRACE("logic operation " + std::to_string(op));
        PipelineOptions options;
        options.logicOpEnabled = true;
        options.logicOp = logicOp;
        auto drawPipeline = pipeline(options);
        std::vector<Vertex> vertices;
        // Covers only the rows from 16 down; the rows above must keep the cleared colour whatever
        // the operation is.
        addQuad(vertices, 0, 16, 32, 32, 0.5f, toColor(src));
        auto buffer = vertexBuffer(vertices);
        Target t = target();
        run([&](RenderCommandList& cl) {
            beginTarget(cl, t, dst);
            bindForDraw(cl, drawPipeline.get(), buffer.get());
            cl.drawInstanced(uint32_t(vertices.size()), 1, 0, 0);
        });
        const Color8 result = {referenceLogic(logicOp, src.r, dst.r), referenceLogic(logicOp, src.g, dst.g),
                               referenceLogic(logicOp, src.b, dst.b), referenceLogic(logicOp, src.a, dst.a)};
        expectPixels(readTarget(t.color.get()), Width, [&](uint32_t, uint32_t y) { return y >= 16 ? result : dst; });
    }
}

TEST_F(VulkanDrawTest, DepthAndStencilTests) {
    using C = RenderComparisonFunction;
    const Color8 black = {0, 0, 0, 255}, red = {255, 0, 0, 255}, green = {0, 255, 0, 255};
    const Color8 blue = {0, 0, 255, 255}, yellow = {255, 255, 0, 255};
    const RenderFormat depthFormat = RenderFormat::D32_FLOAT_S8_UINT;

    // A: depth-tested, marks the stencil with 1.
    PipelineOptions markOptions;
    markOptions.depthFormat = depthFormat;
    markOptions.depthEnabled = markOptions.depthWriteEnabled = true;
    markOptions.depthFunction = C::LESS;
    markOptions.stencilEnabled = true;
    // A lies in front of the cleared depth everywhere, so its fragments pass, and REPLACE writes
    // the reference value 1 over its whole square.
    markOptions.stencil = {RenderStencilOp::REPLACE, RenderStencilOp::KEEP, RenderStencilOp::KEEP, C::ALWAYS};
    markOptions.stencilReference = 1;
    // B and D: depth-tested only.
    PipelineOptions depthOptions;
    depthOptions.depthFormat = depthFormat;
    depthOptions.depthEnabled = depthOptions.depthWriteEnabled = true;
    depthOptions.depthFunction = C::LESS;
    // C: stencil-tested only, where the stencil holds 1.
    PipelineOptions stencilOptions;
    // Set although this pipeline does no depth test: a pipeline must match the formats of the
    // attachments it is used with, and the framebuffer has a depth-stencil one.
    stencilOptions.depthFormat = depthFormat;
    stencilOptions.stencilEnabled = true;
    stencilOptions.stencil = {RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderStencilOp::KEEP, C::EQUAL};
    stencilOptions.stencilReference = 1;
    auto markPipeline = pipeline(markOptions);
    auto depthPipeline = pipeline(depthOptions);
    auto stencilPipeline = pipeline(stencilOptions);

    // The four quads share one buffer at six vertices each, so the draws below start at vertices
    // 0, 6, 12 and 18. A quad added in between shifts the ones after it.
    std::vector<Vertex> vertices;
    addQuad(vertices, 4, 4, 20, 20, 0.25f, toColor(red));     // A, in front of the cleared 0.5
    addQuad(vertices, 12, 12, 28, 28, 0.75f, toColor(green)); // B, behind everything
    addQuad(vertices, 0, 0, 32, 32, 0.9f, toColor(blue));     // C, only where A marked
    addQuad(vertices, 12, 12, 28, 28, 0.3f, toColor(yellow)); // D, in front of 0.5, behind A
    auto buffer = vertexBuffer(vertices);
    Target t = target(1, depthFormat);
    run([&](RenderCommandList& cl) {
        beginTarget(cl, t, black);
        // The stencil starts at 0, so a 1 can only come from A. Depth 0.5 lies between the quads:
        // A at 0.25 and D at 0.3 pass against it, B at 0.75 does not.
        cl.clearDepthStencil(true, true, 0.5f, 0);
        bindForDraw(cl, markPipeline.get(), buffer.get());
        cl.drawInstanced(6, 1, 0, 0);
        cl.setPipeline(depthPipeline.get());
        cl.drawInstanced(6, 1, 6, 0);
        cl.setPipeline(stencilPipeline.get());
        cl.drawInstanced(6, 1, 12, 0);
        cl.setPipeline(depthPipeline.get());
        cl.drawInstanced(6, 1, 18, 0);
    });
    // The order of the checks matters, since the squares of A and D overlap in [12, 20) x [12,
    // 20). There D's 0.3 fails against A's 0.25 and the pixel stays blue. Red and green are not
    // expected anywhere: C, at 0.9 but without a depth test, paints over all of A, and B fails the
    // depth test everywhere.
    expectPixels(readTarget(t.color.get()), Width, [&](uint32_t x, uint32_t y) {
        if (inside(x, y, 4, 4, 20, 20)) return blue;
        if (inside(x, y, 12, 12, 28, 28)) return yellow;
        return black;
    });
}

TEST_F(VulkanDrawTest, TriangleStripsRestartAtTheRestartIndex) {
    PipelineOptions options;
    options.topology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    auto drawPipeline = pipeline(options);
    auto corner = [&](float x, float y) { return Vertex{x, y, 0.5f, 1, 1, 1, 1, 0, 0, 0, 0}; };
    const std::vector<Vertex> vertices = {corner(2, 2),   corner(10, 2),  corner(2, 10),  corner(10, 10),
                                          corner(20, 20), corner(30, 20), corner(20, 30), corner(30, 30)};
    auto buffer = vertexBuffer(vertices);
    // 0xFFFF is the restart value for 16-bit indices. It ends the first strip, so that no triangle
    // joins the two squares; taken as an ordinary index it would point far beyond the eight
    // vertices.
    const uint16_t indices[] = {0, 1, 2, 3, 0xFFFF, 4, 5, 6, 7};
    auto indexBuffer = uploadBuffer(indices, sizeof(indices), RenderBufferFlag::INDEX);
    Target t = target();
    const Color8 black = {0, 0, 0, 255}, whiteBytes = {255, 255, 255, 255};
    run([&](RenderCommandList& cl) {
        beginTarget(cl, t, black);
        bindForDraw(cl, drawPipeline.get(), buffer.get());
        const RenderIndexBufferView indexView = {RenderBufferReference(indexBuffer.get()), sizeof(indices),
                                                 RenderFormat::R16_UINT};
        cl.setIndexBuffer(&indexView);
        // The count of 9 includes the restart index along with the eight real ones.
        cl.drawIndexedInstanced(9, 1, 0, 0, 0);
    });
    // Pixels between the squares must be black, which is what fails if the strip runs on from
    // vertex 3 to vertex 4.
    expectPixels(readTarget(t.color.get()), Width, [&](uint32_t x, uint32_t y) {
        return inside(x, y, 2, 2, 10, 10) || inside(x, y, 20, 20, 30, 30) ? whiteBytes : black;
    });
}

TEST_F(VulkanDrawTest, ViewportAndScissorBoundTheDraw) {
    auto drawPipeline = pipeline(PipelineOptions());
    std::vector<Vertex> vertices;
    addQuad(vertices, 0, 0, 32, 32, 0.5f, {1, 0, 1, 1});
    auto buffer = vertexBuffer(vertices);
    Target t = target();
    const Color8 black = {0, 0, 0, 255}, magenta = {255, 0, 255, 255};
    run([&](RenderCommandList& cl) {
        beginTarget(cl, t, black);
        bindForDraw(cl, drawPipeline.get(), buffer.get());
        // The whole target's quad lands in the viewport [8, 24) x [4, 20),
        // and only its part inside the scissor [0, 16) x [0, 32) is drawn.
        cl.setViewports(RenderViewport{8, 4, 16, 16, 0, 1});
        cl.setScissors(RenderRect{0, 0, 16, 32});
        cl.drawInstanced(6, 1, 0, 0);
    });
    // The viewport and the scissor overlap in [8, 16) x [4, 20). A draw that ignored the scissor
    // would reach x = 24, one that ignored the viewport would start at the target's corner.
    expectPixels(readTarget(t.color.get()), Width,
                 [&](uint32_t x, uint32_t y) { return inside(x, y, 8, 4, 16, 20) ? magenta : black; });
}

TEST_F(VulkanDrawTest, ClearsCoverTheirRectanglesOrTheWholeTarget) {
    Target t = target();
    const Color8 grey = {90, 90, 90, 255}, teal = {0, 128, 128, 255}, orange = {255, 128, 0, 255};
    run([&](RenderCommandList& cl) {
        beginTarget(cl, t, grey);
        const RenderRect rects[] = {{0, 0, 8, 8}, {16, 20, 32, 32}};
        cl.clearColor(0, toColor(teal), rects, 2);
        // A barrier ends the render pass; the next clear begins it again.
        cl.barriers(RenderBarrierStage::GRAPHICS,
                    RenderTextureBarrier{t.color.get(), RenderTextureLayout::COLOR_WRITE});
        // Shares the edge x = 8 with the first teal rectangle, so an edge that is off by one shows
        // as a wrong colour on one side.
        const RenderRect one = {8, 0, 16, 4};
        cl.clearColor(0, toColor(orange), &one, 1);
    });
    // The first two clears must survive the second render pass: when the pass begins again it has
    // to load the existing contents, otherwise the grey and teal pixels would be lost. The
    // rectangles do not overlap, so the order of the checks is free.
    expectPixels(readTarget(t.color.get()), Width, [&](uint32_t x, uint32_t y) {
        if (inside(x, y, 0, 0, 8, 8) || inside(x, y, 16, 20, 32, 32)) return teal;
        if (inside(x, y, 8, 0, 16, 4)) return orange;
        return grey;
    });
}

TEST_F(VulkanDrawTest, NullVertexBufferReadsZeros) {
    PipelineOptions options;
    options.colorsInSecondSlot = true;
    // Alpha is not written, so the 255 from the clear stays and the test depends only on the red,
    // green and blue that are read from the missing buffer.
    options.blend.renderTargetWriteMask =
        RenderColorWriteEnable::RED | RenderColorWriteEnable::GREEN | RenderColorWriteEnable::BLUE;
    auto drawPipeline = pipeline(options);
    std::vector<Vertex> vertices;
    // The vertices themselves carry white. If the colours were wrongly taken from this buffer, the
    // quad would vanish against the white clear and not come out black.
    addQuad(vertices, 0, 0, 16, 32, 0.5f, {1, 1, 1, 1});
    auto buffer = vertexBuffer(vertices);
    Target t = target();
    const Color8 white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    run([&](RenderCommandList& cl) {
        beginTarget(cl, t, white);
        bindForDraw(cl, drawPipeline.get(), buffer.get());
        // Slot 1 holds the colours and gets no buffer.
        const RenderVertexBufferView views[2] = {{RenderBufferReference(buffer.get()), 0},
                                                 {RenderBufferReference(), 0}};
        // Replaces the vertex buffers that were bound for an ordinary draw, so it has to come
        // after bindForDraw().
        cl.setVertexBuffers(0, views, 2, inputSlots);
        cl.drawInstanced(6, 1, 0, 0);
    });
    expectPixels(readTarget(t.color.get()), Width, [&](uint32_t x, uint32_t) { return x < 16 ? black : white; });
}

TEST_F(VulkanDrawTest, MultisampledTriangleResolvesToTheCoverageAverage) {
    const VulkanDevice* vulkanDevice = static_cast<const VulkanDevice*>(device.get());
    // The reference below uses the standard sample positions, so a device that places its samples
    // elsewhere would differ along the edge although it draws correctly. Such a device is skipped,
    // not failed.
    if (!(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCount::COUNT_4) ||
        !vulkanDevice->physicalDeviceProperties.limits.standardSampleLocations) {
        GTEST_SKIP() << "4x multisampling at the standard sample positions is not offered";
    }
    PipelineOptions options;
    options.sampleCount = 4;
    auto drawPipeline = pipeline(options);
    // One triangle whose long edge 3x + 4y = 96 passes no sample exactly.
    const std::vector<Vertex> vertices = {{0, 0, 0.5f, 1, 1, 1, 1, 0, 0, 0, 0},
                                          {32, 0, 0.5f, 1, 1, 1, 1, 0, 0, 0, 0},
                                          {0, 24, 0.5f, 1, 1, 1, 1, 0, 0, 0, 0}};
    auto buffer = vertexBuffer(vertices);
    Target ms = target(4);
    auto resolved = device->createTexture(RenderTextureDesc::Texture2D(Width, Height, 1, RenderFormat::R8G8B8A8_UNORM));
    run([&](RenderCommandList& cl) {
        beginTarget(cl, ms, {0, 0, 0, 255});
        bindForDraw(cl, drawPipeline.get(), buffer.get());
        cl.drawInstanced(3, 1, 0, 0);
        // The barrier also ends the render pass, which must happen before the resolve, as a
        // resolve command is recorded outside a pass.
        RenderTextureBarrier barriers[2] = {{ms.color.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                            {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        cl.barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        cl.resolveTexture(resolved.get(), ms.color.get());
    });
    // The standard 4x sample positions inside a pixel.
    const double samples[4][2] = {{0.375, 0.125}, {0.875, 0.375}, {0.125, 0.625}, {0.625, 0.875}};
    expectPixels(
        readTarget(resolved.get()), Width,
        [&](uint32_t x, uint32_t y) {
            // Pixel (15, 12) shows the edge at work: 3 * 15 + 4 * 12 = 93, and the four samples
            // add 1.625, 4.125, 2.875 and 5.375. Only the first and third stay below 96, so two of
            // four samples are covered.
            int covered = 0;
            for (const auto& s : samples) covered += 3 * (x + s[0]) + 4 * (y + s[1]) < 96 ? 1 : 0;
            // Two covered samples give 127.5, which lround turns into 128, though a resolve may
            // just as well store 127.
            const uint8_t v = uint8_t(std::lround(covered * 255.0 / 4));
            return Color8{v, v, v, 255};
        },
        1);
}

TEST_F(VulkanDrawTest, FramebufferSizeAndRenderPassesFollowTheAttachments) {
    // Neither size is that of the usual target, and the two differ from each other, so the getters
    // can only be right by following the attachment actually given.
    auto wide = device->createTexture(RenderTextureDesc::ColorTarget(40, 24, RenderFormat::R8G8B8A8_UNORM));
    auto depth = device->createTexture(RenderTextureDesc::DepthTarget(20, 12, RenderFormat::D32_FLOAT_S8_UINT));
    const RenderTexture* one[] = {wide.get()};
    RenderFramebufferDesc oneColor;
    oneColor.colorAttachments = one;
    oneColor.colorAttachmentsCount = 1;
    auto first = device->createFramebuffer(oneColor);
    EXPECT_EQ(first->getWidth(), 40u);
    EXPECT_EQ(first->getHeight(), 24u);

    // Two colour attachments: each clear reaches its own.
    auto left = device->createTexture(RenderTextureDesc::ColorTarget(Width, Height, RenderFormat::R8G8B8A8_UNORM));
    auto right = device->createTexture(RenderTextureDesc::ColorTarget(Width, Height, RenderFormat::R8G8B8A8_UNORM));
    const RenderTexture* colors[] = {left.get(), right.get()};
    RenderFramebufferDesc twoColors;
    twoColors.colorAttachments = colors;
    twoColors.colorAttachmentsCount = 2;
    auto both = device->createFramebuffer(twoColors);
    EXPECT_EQ(static_cast<VulkanFramebuffer*>(both.get())->colorAttachments.size(), 2u);
    const Color8 red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    run([&](RenderCommandList& cl) {
        const RenderTextureBarrier toTargets[] = {{left.get(), RenderTextureLayout::COLOR_WRITE},
                                                  {right.get(), RenderTextureLayout::COLOR_WRITE}};
        cl.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTargets, 2);
        cl.setFramebuffer(both.get());
        // The first argument is the position in `colors`: 0 is the left texture, 1 the right. No
        // draw follows, so the clears alone must reach the textures.
        cl.clearColor(0, toColor(red));
        cl.clearColor(1, toColor(blue));
    });
    expectPixels(readTarget(left.get()), Width, [&](uint32_t, uint32_t) { return red; });
    expectPixels(readTarget(right.get()), Width, [&](uint32_t, uint32_t) { return blue; });

    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = depth.get();
    auto depthFramebuffer = device->createFramebuffer(depthOnly);
    // Without a colour attachment the framebuffer has to take its size from the depth texture.
    EXPECT_EQ(depthFramebuffer->getWidth(), 20u);
    EXPECT_EQ(depthFramebuffer->getHeight(), 12u);
    // The combined depth-stencil texture gets a view of the framebuffer's own.
    EXPECT_NE(static_cast<VulkanFramebuffer*>(depthFramebuffer.get())->ownedDepthAttachmentView, nullptr);

    // The copy brings along the pointer to the depth texture, so only the read-only flag differs
    // from the framebuffer above.
    RenderFramebufferDesc readOnly = depthOnly;
    readOnly.depthAttachmentReadOnly = true;
    auto readOnlyFramebuffer = device->createFramebuffer(readOnly);
    EXPECT_NE(static_cast<VulkanFramebuffer*>(readOnlyFramebuffer.get())->vk, VkFramebuffer(VK_NULL_HANDLE));
}

TEST_F(VulkanDrawTest, RenderPassesBeginAndEndImplicitly) {
    // The checks look at the list's internal state while it is being recorded, which relies on
    // run() handing this same list to the lambda as `cl`.
    auto* vulkanList = static_cast<VulkanCommandList*>(list.get());
    auto drawPipeline = pipeline(PipelineOptions());
    std::vector<Vertex> vertices;
    addQuad(vertices, 0, 0, 8, 8, 0.5f, {1, 1, 1, 1});
    auto buffer = vertexBuffer(vertices);
    Target t = target();
    run([&](RenderCommandList& cl) {
        beginTarget(cl, t, {0, 0, 0, 255});
        EXPECT_NE(vulkanList->activeRenderPass, VkRenderPass(VK_NULL_HANDLE)) << "a clear begins the render pass";
        // No barriers: nothing is recorded and the pass stays open.
        cl.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0);
        EXPECT_NE(vulkanList->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
        bindForDraw(cl, drawPipeline.get(), buffer.get());
        cl.drawInstanced(6, 1, 0, 0);
        // Binding the same framebuffer again still ends the pass.
        cl.setFramebuffer(t.framebuffer.get());
        EXPECT_EQ(vulkanList->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
        // Begins the pass again without a clear or a new pipeline: the state bound before
        // setFramebuffer() still applies, and the pixels already drawn must be kept.
        cl.drawInstanced(6, 1, 0, 0);
        EXPECT_NE(vulkanList->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    });
    // end() forgot the framebuffer and the layouts.
    EXPECT_EQ(vulkanList->activeRenderPass, VkRenderPass(VK_NULL_HANDLE));
    // A list that kept these pointers could compare new state with objects that have been
    // destroyed since, so the next recording must start from nothing.
    EXPECT_EQ(vulkanList->targetFramebuffer, nullptr);
    EXPECT_EQ(vulkanList->activeGraphicsPipelineLayout, nullptr);
    const Color8 white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    expectPixels(readTarget(t.color.get()), Width,
                 [&](uint32_t x, uint32_t y) { return inside(x, y, 0, 0, 8, 8) ? white : black; });
}

TEST_F(VulkanDrawTest, DepthOnlyPassWithStaticAndDynamicDepthBias) {
    // Three columns at depth 0.5: no bias, a constant bias of 2000 in the
    // pipeline, and 1000 set while recording. For a float depth buffer one
    // unit of constant bias is 2^(e - 23), e the exponent of the depth (-1).
    PipelineOptions options;
    options.depthOnly = true;
    options.depthFormat = RenderFormat::D32_FLOAT;
    options.depthEnabled = options.depthWriteEnabled = true;
    // Each fragment is written whatever depth is stored, so the result shows the bias alone and
    // not the outcome of a comparison.
    options.depthFunction = RenderComparisonFunction::ALWAYS;
    auto plain = pipeline(options);
    options.depthBias = 2000;
    auto biased = pipeline(options);
    // `options` is reused, so the static bias must go back to 0; the third column then owes its
    // offset only to setDepthBias().
    options.depthBias = 0;
    options.dynamicDepthBias = true;
    auto dynamic = pipeline(options);

    std::vector<Vertex> vertices;
    addQuad(vertices, 0, 0, 10, 32, 0.5f, {});
    addQuad(vertices, 10, 0, 20, 32, 0.5f, {});
    addQuad(vertices, 20, 0, 32, 32, 0.5f, {});
    auto buffer = vertexBuffer(vertices);
    auto depth = device->createTexture(RenderTextureDesc::DepthTarget(Width, Height, RenderFormat::D32_FLOAT));
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.depthAttachment = depth.get();
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(256 * Height));
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{depth.get(), RenderTextureLayout::DEPTH_WRITE});
        cl.setFramebuffer(framebuffer.get());
        cl.clearDepthStencil(true, false, 1.0f, 0);
        bindForDraw(cl, plain.get(), buffer.get());
        cl.drawInstanced(6, 1, 0, 0);
        cl.setPipeline(biased.get());
        cl.drawInstanced(6, 1, 6, 0);
        cl.setPipeline(dynamic.get());
        // Set after the dynamic pipeline is bound. In Vulkan, binding a pipeline with a static
        // bias leaves a dynamic value set earlier undefined, so this may not move above the draw
        // with `biased`.
        cl.setDepthBias(1000.0f, 0.0f, 0.0f);
        cl.drawInstanced(6, 1, 12, 0);
        cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{depth.get(), RenderTextureLayout::COPY_SOURCE});
        // A D32_FLOAT texel is copied as one 4-byte float, so 64 texels make a row of 256 bytes
        // and the buffer can be read as floats with index y * 64 + x.
        cl.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::D32_FLOAT, Width, Height, 1, 64),
            RenderTextureCopyLocation::Subresource(depth.get()));
    });
    const std::vector<float> depths = readBuffer<float>(readback.get(), 64 * Height);
    // Depth 0.5 is 2^-1, so one unit is 2^(-1 - 23) = 2^-24, which is also the step between
    // neighbouring floats just above 0.5.
    const double unit = std::ldexp(1.0, -24);
    for (uint32_t y = 0; y < Height; y += 7) {
        for (uint32_t x = 0; x < Width; x++) {
            // The middle column is expected at 0.5 + 2000 / 2^24, about 0.500119, and the right
            // one at about 0.500060. The columns are 1000 units or more apart, so a tolerance of 4
            // units cannot confuse them.
            const double expected = 0.5 + (x < 10 ? 0.0 : x < 20 ? 2000 * unit : 1000 * unit);
            EXPECT_NEAR(depths[y * 64 + x], expected, 4 * unit) << "pixel (" << x << ", " << y << ")";
        }
    }
}
