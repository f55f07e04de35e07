// The UI render interface on lavapipe under the validation layer (any message
// fails the test): hand-made geometry against a CPU blend of the same quads,
// the reserved textures, texture uploads with and without row padding, buffer
// growth within a frame, scissor and transform, the image queue; and whole
// documents of the engine's paint tests against the recording interface's CPU
// picture of the same frame.
#include "RecordingRenderInterface.h"
#include "mavlenui/rml_render_interface_lumra.h"
#include "vulkan/vulkan_device.h"
#include "vulkan_test_fixture.h"

#include <RmlUi/Core.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace tavel;
using mavlenui::RmlRenderInterface_Lumra;

namespace {

constexpr int W = 400;
constexpr int H = 300;

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// "Over" with straight-alpha sources into a premultiplied target, as the
// pipeline's blend does, in 8-bit steps.
Rgba over(Rgba dst, Rgba src) {
    const double a = src.a / 255.0;
    auto mix = [&](int s, int d) { return int(std::lround(s * a + d * (1 - a))); };
    return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), int(std::lround(src.a + dst.a * (1 - a)))};
}

// A 2x2 RGBA PNG file: red, green / blue, white at half alpha.
std::vector<uint8_t> tinyPng() {
    auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        be32(out, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    be32(header, 2);
    be32(header, 2);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", header);
    const std::vector<uint8_t> raw = {0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 128};
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

class SilentSystem : public Rml::SystemInterface {
public:
    double GetElapsedTime() override { return 0; }
};

class UiRenderTest : public gfx_test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        target = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::B8G8R8A8_UNORM));
        const RenderTexture* colors[] = {target.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(desc);
        readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t(W) * 4 * H));
        ui.init(renderInterface.get(), device.get());
    }
    void TearDown() override {
        ui.reset();
        readback.reset();
        framebuffer.reset();
        target.reset();
        VulkanTest::TearDown();
    }

    // One UI frame over a transparent target; `draw` makes the render calls.
    template <typename F> void frame(F&& draw) {
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{target.get(), RenderTextureLayout::COLOR_WRITE});
            cl.setFramebuffer(framebuffer.get());
            cl.clearColor(0, background);
            ui.start(&cl, W, H);
            draw();
            ui.end(&cl, framebuffer.get());
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{target.get(), RenderTextureLayout::COPY_SOURCE});
            cl.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::B8G8R8A8_UNORM,
                                                                            W, H, 1, W),
                                 RenderTextureCopyLocation::Subresource(target.get()));
        });
        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        pixels.assign(size_t(W) * H, {});
        for (size_t i = 0; i < pixels.size(); i++) {
            pixels[i] = {bytes[i * 4 + 2], bytes[i * 4 + 1], bytes[i * 4 + 0], bytes[i * 4 + 3]};
        }
        readback->unmap();
    }
    Rgba at(int x, int y) const { return pixels[size_t(y) * W + x]; }

    mavlenui::RmlRenderInterface_Lumra_impl& impl() { return *ui.impl(); }

    // A quad of one colour over [x0, x1) x [y0, y1), texture coordinates 0..1.
    void quad(float x0, float y0, float x1, float y1, Rgba c, Rml::TextureHandle texture = 0,
              Rml::Vector2f translation = {}) {
        const Rml::ColourbPremultiplied colour(Rml::byte(c.r), Rml::byte(c.g), Rml::byte(c.b), Rml::byte(c.a));
        Rml::Vertex v[4] = {{{x0, y0}, colour, {0, 0}}, {{x1, y0}, colour, {1, 0}}, {{x1, y1}, colour, {1, 1}},
                            {{x0, y1}, colour, {0, 1}}};
        int i[6] = {0, 1, 2, 0, 2, 3};
        impl().RenderGeometry(v, 4, i, 6, texture, translation);
    }

    RenderColor background{0, 0, 0, 0}; // the game's picture under the UI
    RmlRenderInterface_Lumra ui;
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderBuffer> readback;
    std::vector<Rgba> pixels;
};

// Counts the pixels that differ by more than `tolerance` in any channel.
template <typename F> int mismatches(const std::vector<Rgba>& got, F expected, int tolerance, std::string* first) {
    int n = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const Rgba g = got[size_t(y) * W + x], e = expected(x, y);
            if (std::abs(g.r - e.r) > tolerance || std::abs(g.g - e.g) > tolerance || std::abs(g.b - e.b) > tolerance ||
                std::abs(g.a - e.a) > tolerance) {
                if (n++ == 0 && first != nullptr) {
                    std::ostringstream s;
                    s << "(" << x << ", " << y << "): got " << g << " want " << e;
                    *first = s.str();
                }
            }
        }
    }
    return n;
}

TEST_F(UiRenderTest, QuadsBlendLikeTheCpuReference) {
    const Rgba red{255, 0, 0, 255}, halfBlue{0, 0, 255, 128}, quarterGreen{0, 255, 0, 64};
    frame([&] {
        quad(10, 10, 110, 110, red);
        quad(60, 60, 160, 160, halfBlue);
        // Translation moves the geometry: drawn at 100..180 x 20..100.
        quad(0, 0, 80, 80, quarterGreen, 0, {100, 20});
        // Handle 1 (a missing image) draws nothing visible.
        quad(200, 200, 300, 290, red, 1);
    });
    auto inside = [](int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    std::string first;
    EXPECT_EQ(mismatches(
                  pixels,
                  [&](int x, int y) {
                      Rgba c;
                      if (inside(x, y, 10, 10, 110, 110)) c = over(c, red);
                      if (inside(x, y, 60, 60, 160, 160)) c = over(c, halfBlue);
                      if (inside(x, y, 100, 20, 180, 100)) c = over(c, quarterGreen);
                      return c;
                  },
                  1, &first),
              0)
        << first;
    EXPECT_TRUE(impl().has_texture(0));
    EXPECT_TRUE(impl().has_texture(1));
}

// Multisampled: lavapipe offers 4 samples, not 8, so the test asks for 4.
class UiMsaaTest : public UiRenderTest {
protected:
    void SetUp() override {
        if (!(device->getSampleCountsSupported(RenderFormat::B8G8R8A8_UNORM) & RenderSampleCount::COUNT_4) ||
            !static_cast<const VulkanDevice*>(device.get())->physicalDeviceProperties.limits.standardSampleLocations)
            GTEST_SKIP() << "4x multisampling at the standard sample positions is not offered";
        mavlenui::RmlRenderInterface_Lumra_impl::sampleCountOverride() = 4;
        UiRenderTest::SetUp();
    }
    void TearDown() override {
        mavlenui::RmlRenderInterface_Lumra_impl::sampleCountOverride() = 0;
        UiRenderTest::TearDown();
    }
};

TEST_F(UiMsaaTest, ResolvedUiBlendsLikeTheOneSampleUi) {
    ASSERT_EQ(impl().sample_count(), 4u);
    const Rgba red{255, 0, 0, 255}, halfBlue{0, 0, 255, 128}, quarterGreen{0, 255, 0, 64};
    auto inside = [](int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    // Over a transparent target and over an opaque game picture; a second
    // frame reuses the multisampled targets.
    for (const Rgba game : {Rgba{0, 0, 0, 0}, Rgba{40, 80, 120, 255}, Rgba{40, 80, 120, 255}}) {
        background = RenderColor{game.r / 255.0f, game.g / 255.0f, game.b / 255.0f, game.a / 255.0f};
        frame([&] {
            quad(10, 10, 110, 110, red);
            quad(60, 60, 160, 160, halfBlue);
            quad(0, 0, 80, 80, quarterGreen, 0, {100, 20});
        });
        std::string first;
        EXPECT_EQ(mismatches(
                      pixels,
                      [&](int x, int y) {
                          Rgba ui;
                          if (inside(x, y, 10, 10, 110, 110)) ui = over(ui, red);
                          if (inside(x, y, 60, 60, 160, 160)) ui = over(ui, halfBlue);
                          if (inside(x, y, 100, 20, 180, 100)) ui = over(ui, quarterGreen);
                          // The premultiplied UI over the game.
                          const double a = ui.a / 255.0;
                          auto mix = [&](int u, int g) { return int(std::lround(u + g * (1 - a))); };
                          return Rgba{mix(ui.r, game.r), mix(ui.g, game.g), mix(ui.b, game.b), mix(ui.a, game.a)};
                      },
                      2, &first),
                  0)
            << first;
    }
}

TEST_F(UiMsaaTest, EdgesAverageTheCoveredSamples) {
    // One white triangle whose long edge 3x + 4y = 480 passes no sample exactly.
    frame([&] {
        const Rml::ColourbPremultiplied white(255, 255, 255, 255);
        Rml::Vertex v[3] = {{{0, 0}, white, {0, 0}}, {{160, 0}, white, {0, 0}}, {{0, 120}, white, {0, 0}}};
        int i[3] = {0, 1, 2};
        impl().RenderGeometry(v, 3, i, 3, 0, {});
    });
    const double samples[4][2] = {{0.375, 0.125}, {0.875, 0.375}, {0.125, 0.625}, {0.625, 0.875}};
    std::string first;
    int partial = 0;
    EXPECT_EQ(mismatches(
                  pixels,
                  [&](int x, int y) {
                      int covered = 0;
                      for (const auto& s : samples)
                          covered += 3 * (x + s[0]) + 4 * (y + s[1]) < 480 ? 1 : 0;
                      partial += covered > 0 && covered < 4;
                      const int v = int(std::lround(covered * 255.0 / 4));
                      return Rgba{v, v, v, v};
                  },
                  1, &first),
              0)
        << first;
    EXPECT_GT(partial, 100); // the edge really is anti-aliased
}

TEST_F(UiRenderTest, GeneratedTexturesUploadWithAndWithoutRowPadding) {
    EXPECT_EQ(mavlenui::calculate_texture_row_pitch(3), 256u);
    EXPECT_EQ(mavlenui::calculate_texture_row_pitch(64), 256u);
    EXPECT_EQ(mavlenui::calculate_texture_row_pitch(65), 512u);

    // Nothing is created for an empty size.
    Rml::TextureHandle empty = 99;
    EXPECT_TRUE(impl().GenerateTexture(empty, nullptr, Rml::Vector2i(0, 5)));
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(impl().texture_count(), 0u);

    // 3 texels wide (rows padded to 256 bytes) and 64 wide (no padding), each a
    // different colour per texel so that a wrong row pitch shows.
    auto texel = [](int x, int y) { return Rgba{(x * 80) & 255, (y * 60) & 255, 255 - ((x + y) * 7 & 255), 255}; };
    Rml::TextureHandle handles[2];
    const int widths[2] = {3, 64}, heights[2] = {4, 3};
    for (int t = 0; t < 2; t++) {
        std::vector<Rml::byte> bytes;
        for (int y = 0; y < heights[t]; y++) {
            for (int x = 0; x < widths[t]; x++) {
                const Rgba c = texel(x, y);
                bytes.insert(bytes.end(), {Rml::byte(c.r), Rml::byte(c.g), Rml::byte(c.b), Rml::byte(c.a)});
            }
        }
        ASSERT_TRUE(impl().GenerateTexture(handles[t], bytes.data(), Rml::Vector2i(widths[t], heights[t])));
    }
    EXPECT_EQ(handles[0], 2u);
    EXPECT_EQ(handles[1], 3u);
    // One texel per pixel: texel centres fall on pixel centres, so linear filtering returns the texels.
    frame([&] {
        quad(0, 0, 3, 4, {255, 255, 255, 255}, handles[0]);
        quad(0, 10, 64, 13, {255, 255, 255, 255}, handles[1]);
        quad(390, 290, 391, 291, {255, 255, 255, 255}, 0);
        quad(390, 290, 391, 291, {255, 255, 255, 255}, 1);
    });
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 3; x++) EXPECT_EQ(at(x, y), texel(x, y)) << x << "," << y;
    }
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 64; x++) EXPECT_EQ(at(x, 10 + y), texel(x, y)) << x << "," << y;
    }
    // The staging buffer grew to 1.5 times the larger upload (64 x 4 bytes x 3 rows; 3 wide: 4 rows of 256).
    EXPECT_EQ(impl().staging_size(), 1536u);

    // A texture released while a frame is recorded stays alive until the next frame starts.
    frame([&] {
        quad(0, 0, 3, 4, {255, 255, 255, 255}, handles[0]);
        impl().ReleaseTexture(handles[0]);
    });
    EXPECT_EQ(at(1, 1), texel(1, 1));
    EXPECT_EQ(impl().released_texture_count(), 1u);
    impl().ReleaseTexture(0);
    impl().ReleaseTexture(1);
    EXPECT_FALSE(impl().has_texture(handles[0]));
    EXPECT_TRUE(impl().has_texture(0));
    EXPECT_TRUE(impl().has_texture(1));
}

TEST_F(UiRenderTest, AFrameOutgrowingItsBuffersKeepsEarlierDraws) {
    // 300 quads: 24000 bytes of vertices and 7200 of indices, past 10240 and 4096.
    frame([&] {
        for (int i = 0; i < 300; i++) {
            const float x = float(i % 20) * 20, y = float(i / 20) * 20;
            quad(x, y, x + 10, y + 10, {255, i & 255, 0, 255});
        }
    });
    EXPECT_GT(impl().replaced_buffer_count(), 0u);
    EXPECT_GT(impl().vertex_buffer().capacity, 10240u);
    EXPECT_GT(impl().index_buffer().capacity, 4096u);
    for (int i = 0; i < 300; i++) {
        const int x = (i % 20) * 20, y = (i / 20) * 20;
        ASSERT_EQ(at(x + 5, y + 5), (Rgba{255, i & 255, 0, 255})) << "quad " << i;
        ASSERT_EQ(at(x + 15, y + 5), Rgba{}) << "gap after quad " << i;
    }
    // The replaced buffers go when the next frame starts; the grown ones stay.
    const uint32_t grown = impl().vertex_buffer().capacity;
    frame([&] { quad(0, 0, 1, 1, {255, 255, 255, 255}); });
    EXPECT_EQ(impl().replaced_buffer_count(), 0u);
    EXPECT_EQ(impl().vertex_buffer().capacity, grown);
    EXPECT_EQ(at(0, 0), (Rgba{255, 255, 255, 255}));
}

TEST_F(UiRenderTest, ScissorAndTransformApplyToLaterDraws) {
    frame([&] {
        impl().SetScissorRegion(20, 30, 50, 40);
        impl().EnableScissorRegion(true);
        quad(0, 0, 200, 200, {255, 0, 0, 255});
        impl().EnableScissorRegion(false);
        // Scale 2 about the origin, then move by (200, 100): 10..20 becomes 220..240 x 120..140.
        Rml::Matrix4f m = Rml::Matrix4f::Translate(200, 100) * Rml::Matrix4f::Scale(2, 2);
        impl().SetTransform(&m);
        quad(10, 10, 20, 20, {0, 255, 0, 255});
        impl().SetTransform(nullptr);
        quad(300, 250, 310, 260, {0, 0, 255, 255});
        // Regions reaching past the target are clipped to it.
        impl().SetScissorRegion(-10, 280, 30, 100);
        impl().EnableScissorRegion(true);
        quad(0, 0, 400, 300, {255, 255, 0, 255});
        impl().SetScissorRegion(390, -5, 30, 10);
        quad(0, 0, 400, 300, {0, 255, 255, 255});
        impl().EnableScissorRegion(false);
    });
    std::string first;
    EXPECT_EQ(mismatches(
                  pixels,
                  [](int x, int y) {
                      if (x >= 20 && x < 70 && y >= 30 && y < 70) return Rgba{255, 0, 0, 255};
                      if (x >= 220 && x < 240 && y >= 120 && y < 140) return Rgba{0, 255, 0, 255};
                      if (x >= 300 && x < 310 && y >= 250 && y < 260) return Rgba{0, 0, 255, 255};
                      if (x < 20 && y >= 280) return Rgba{255, 255, 0, 255};
                      if (x >= 390 && y < 5) return Rgba{0, 255, 255, 255};
                      return Rgba{};
                  },
                  0, &first),
              0)
        << first;
}

TEST_F(UiRenderTest, QueuedImagesLoadByNameAndMissingOnesAreTransparent) {
    Rml::TextureHandle handle = 0;
    Rml::Vector2i size;
    ASSERT_TRUE(impl().LoadTexture(handle, size, "never-queued"));
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(size, Rml::Vector2i(1, 1));

    // A newer image under a name replaces the older one.
    ui.queue_image_from_bytes_rgba32("thumb", std::vector<uint8_t>(2 * 2 * 4, 0x40), 2, 2);
    const std::vector<uint8_t> yellow = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    ui.queue_image_from_bytes_rgba32("thumb", yellow, 3, 1);
    ASSERT_TRUE(impl().LoadTexture(handle, size, "thumb"));
    EXPECT_GE(handle, 2u);
    EXPECT_EQ(size, Rml::Vector2i(3, 1));
    frame([&] { quad(0, 0, 3, 1, {255, 255, 255, 255}, handle); });
    EXPECT_EQ(at(1, 0), (Rgba{255, 255, 0, 255}));

    // An image file is decoded (PNG here) and drawn at its size.
    ui.queue_image_from_bytes_file("file.png", tinyPng());
    Rml::TextureHandle file = 0;
    ASSERT_TRUE(impl().LoadTexture(file, size, "file.png"));
    EXPECT_EQ(size, Rml::Vector2i(2, 2));
    frame([&] { quad(10, 10, 12, 12, {255, 255, 255, 255}, file); });
    EXPECT_EQ(at(10, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(11, 10), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(10, 11), (Rgba{0, 0, 255, 255}));
    // Straight alpha 128 over a transparent target: colour scaled by 128/255.
    EXPECT_EQ(at(11, 11), (Rgba{128, 128, 128, 128}));
    impl().ReleaseTexture(file);

    // Bytes that are no image fail to load; the image goes once its last texture is released.
    ui.queue_image_from_bytes_file("broken", {1, 2, 3, 4, 5});
    Rml::TextureHandle broken = 0;
    EXPECT_FALSE(impl().LoadTexture(broken, size, "broken"));
    EXPECT_EQ(impl().image_count(), 2u);
    impl().ReleaseTexture(handle);
    EXPECT_EQ(impl().image_count(), 1u);
}

TEST_F(UiRenderTest, GeometryOfOneStateIsOneDrawAndKeepsItsOrder) {
    // Two 1x1 textures: geometry of either beside untextured geometry.
    Rml::TextureHandle tex[2];
    const Rgba texel[2] = {{200, 100, 50, 255}, {10, 220, 90, 255}};
    for (int t = 0; t < 2; t++) {
        const Rml::byte b[4] = {Rml::byte(texel[t].r), Rml::byte(texel[t].g), Rml::byte(texel[t].b), 255};
        ASSERT_TRUE(impl().GenerateTexture(tex[t], b, Rml::Vector2i(1, 1)));
    }
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, halfBlue{0, 0, 255, 128}, white{255, 255, 255, 255};
    const Rml::Matrix4f scale = Rml::Matrix4f::Translate(100, 0) * Rml::Matrix4f::Scale(2, 2);
    struct Step {
        float x0, y0, x1, y1;
        Rgba colour;
        int texture; // -1: untextured; 0, 1: tex[]; 2: the clear handle 1
        bool scaled; // under `scale`: 2x about the origin, then 100 to the right
        bool scissor; // clipped to 0..200 x 0..150
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint32_t draws;
    };
    const Case cases[] = {
        // Translation and transform are applied to the vertices: no break.
        {"transforms", {{10, 10, 50, 50, halfBlue, -1, false, false}, {10, 10, 30, 30, green, -1, true, false},
                        {40, 40, 90, 90, red, -1, false, false}}, 1},
        // Untextured geometry joins either texture, each texture its own.
        {"textures", {{10, 10, 40, 40, white, 0, false, false}, {50, 10, 80, 40, red, -1, false, false},
                      {90, 10, 120, 40, white, 0, false, false}, {130, 10, 160, 40, white, 1, false, false},
                      {170, 10, 200, 40, green, -1, false, false}}, 2},
        {"scissor", {{150, 100, 250, 200, red, -1, false, false}, {150, 100, 250, 200, halfBlue, -1, false, true},
                     {150, 100, 250, 200, halfBlue, -1, false, false}}, 3},
        // Opaque geometry first is drawn unblended; what is blended breaks it, and
        // opaque geometry after blended geometry joins it. The clear texture draws nothing.
        {"blending", {{0, 0, 100, 100, red, -1, false, false}, {50, 50, 150, 150, halfBlue, -1, false, false},
                      {75, 75, 125, 125, green, -1, false, false}, {100, 100, 200, 200, halfBlue, -1, false, false},
                      {0, 0, 300, 300, red, 2, false, false}}, 2},
    };
    auto inside = [](int x, int y, const Step& s, float dx, float scaleBy) {
        const float x0 = s.x0 * scaleBy + dx, x1 = s.x1 * scaleBy + dx, y0 = s.y0 * scaleBy, y1 = s.y1 * scaleBy;
        return x + 0.5f >= x0 && x + 0.5f < x1 && y + 0.5f >= y0 && y + 0.5f < y1 && (!s.scissor || (x < 200 && y < 150));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame([&] {
            impl().SetScissorRegion(0, 0, 200, 150);
            for (const Step& s : c.steps) {
                impl().SetTransform(s.scaled ? &scale : nullptr);
                impl().EnableScissorRegion(s.scissor);
                quad(s.x0, s.y0, s.x1, s.y1, s.colour, s.texture < 0 ? 0 : s.texture == 2 ? 1 : tex[s.texture]);
            }
            impl().SetTransform(nullptr);
            impl().EnableScissorRegion(false);
        });
        EXPECT_EQ(impl().draw_count(), c.draws);
        std::string first;
        EXPECT_EQ(mismatches(
                      pixels,
                      [&](int x, int y) {
                          Rgba p;
                          for (const Step& s : c.steps) {
                              if (s.texture == 2 || !inside(x, y, s, s.scaled ? 100.f : 0.f, s.scaled ? 2.f : 1.f))
                                  continue;
                              Rgba src = s.colour;
                              if (s.texture >= 0) {
                                  const Rgba t = texel[s.texture];
                                  auto mul = [](int a, int b) { return int(std::lround(a * b / 255.0)); };
                                  src = {mul(t.r, s.colour.r), mul(t.g, s.colour.g), mul(t.b, s.colour.b), s.colour.a};
                              }
                              p = over(p, src);
                          }
                          return p;
                      },
                      1, &first),
                  0)
            << first;
    }
}

TEST_F(UiRenderTest, AnOpaqueUiRedrawsOnlyWhatChangedSinceTheLastFrame) {
    // Over a game picture of its own colour: where the UI shows it, it must be there.
    background = RenderColor{40 / 255.0f, 80 / 255.0f, 120 / 255.0f, 1};
    const Rgba game{40, 80, 120, 255};
    Rml::TextureHandle tex[2];
    const Rgba texel[2] = {{200, 100, 50, 255}, {10, 220, 90, 128}};
    for (int t = 0; t < 2; t++) {
        const Rml::byte b[4] = {Rml::byte(texel[t].r), Rml::byte(texel[t].g), Rml::byte(texel[t].b),
                                Rml::byte(texel[t].a)};
        ASSERT_TRUE(impl().GenerateTexture(tex[t], b, Rml::Vector2i(1, 1)));
    }
    const Rgba page{16, 16, 24, 255}, red{255, 0, 0, 255}, halfBlue{0, 0, 255, 128}, white{255, 255, 255, 255};
    struct Step {
        float x0, y0, x1, y1;
        Rgba colour;
        int texture;  // -1: untextured; 0, 1: tex[]
        bool scissor; // clipped to 100..300 x 50..250
    };
    const Step cover{0, 0, float(W), float(H), page, -1, false};
    const std::vector<Step> scene = {cover, {20, 20, 120, 120, red, -1, false}, {80, 80, 200, 160, halfBlue, -1, false},
                                     {250, 30, 330, 90, white, 0, false}, {120, 180, 380, 280, halfBlue, -1, true}};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        RenderRect redrawn; // the part of the UI picture drawn again
    };
    const Case cases[] = {
        {"the first frame", scene, {0, 0, W, H}},
        {"the same frame", scene, {}},
        {"a box moved", {cover, {30, 25, 130, 125, red, -1, false}, scene[2], scene[3], scene[4]}, {20, 20, 131, 126}},
        {"two boxes swapped",
         {cover, {80, 80, 200, 160, halfBlue, -1, false}, {30, 25, 130, 125, red, -1, false}, scene[3], scene[4]},
         {30, 25, 201, 161}},
        {"a box gone", {cover, scene[2], scene[3], scene[4]}, {30, 25, 131, 126}},
        {"another texture", {cover, scene[2], {250, 30, 330, 90, white, 1, false}, scene[4]}, {250, 30, 331, 91}},
        {"another scissor",
         {cover, scene[2], {250, 30, 330, 90, white, 1, false}, {120, 180, 380, 280, halfBlue, -1, false}},
         {120, 180, 381, 281}},
        // No longer over the whole picture: the game shows at the right edge.
        {"no cover", {{0, 0, float(W - 10), float(H), page, -1, false}, scene[2]}, {0, 0, W, H}},
        // Two halves that overlap and leave a hole at the bottom: no cover either.
        {"an overlapping cover", {cover, scene[1]}, {0, 0, W, H}},
        {"the cover back", scene, {0, 0, W, H}},
    };
    auto inside = [](int x, int y, const Step& s) {
        return x + 0.5f >= s.x0 && x + 0.5f < s.x1 && y + 0.5f >= s.y0 && y + 0.5f < s.y1 &&
               (!s.scissor || (x >= 100 && x < 300 && y >= 50 && y < 250));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool overlapping = std::string(c.name) == "an overlapping cover";
        frame([&] {
            impl().SetScissorRegion(100, 50, 200, 200);
            for (size_t i = 0; i < c.steps.size(); i++) {
                const Step& s = c.steps[i];
                if (overlapping && i == 0) {
                    // Each half is W x H / 2: together the box's area, yet not the box.
                    const Rml::ColourbPremultiplied p(16, 16, 24, 255);
                    Rml::Vertex v[4] = {{{0, 0}, p, {}}, {{float(W), 0}, p, {}}, {{0, float(H)}, p, {}},
                                        {{float(W), float(H)}, p, {}}};
                    int indices[6] = {0, 1, 2, 0, 1, 3};
                    impl().RenderGeometry(v, 4, indices, 6, 0, {});
                    continue;
                }
                impl().EnableScissorRegion(s.scissor);
                quad(s.x0, s.y0, s.x1, s.y1, s.colour, s.texture < 0 ? 0 : tex[s.texture]);
            }
            impl().EnableScissorRegion(false);
        });
        const RenderRect r = impl().redrawn_rect();
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.redrawn.left, c.redrawn.top, c.redrawn.right, c.redrawn.bottom}));
        std::string first;
        EXPECT_EQ(mismatches(
                      pixels,
                      [&](int x, int y) {
                          Rgba p = game;
                          for (size_t i = 0; i < c.steps.size(); i++) {
                              const Step& s = c.steps[i];
                              if (overlapping && i == 0) {
                                  // The hole: below both diagonals' halves.
                                  const float fx = x + 0.5f, fy = y + 0.5f;
                                  const bool first = fx / W + fy / H < 1, second = fy / H < fx / W;
                                  if (first || second) p = over(p, page);
                                  continue;
                              }
                              if (!inside(x, y, s)) continue;
                              Rgba src = s.colour;
                              if (s.texture >= 0) {
                                  const Rgba t = texel[s.texture];
                                  auto mul = [](int a, int b) { return int(std::lround(a * b / 255.0)); };
                                  src = {mul(t.r, s.colour.r), mul(t.g, s.colour.g), mul(t.b, s.colour.b),
                                         mul(t.a, s.colour.a)};
                              }
                              p = over(p, src);
                          }
                          return p;
                      },
                      1, &first),
                  0)
            << first;
    }
}

// Documents of the engine's paint tests, drawn by the GPU and by the recording
// interface's CPU compositor from the same engine frame.
class UiDocumentTest : public UiRenderTest {
protected:
    void SetUp() override {
        UiRenderTest::SetUp();
        Rml::SetSystemInterface(&system);
        ASSERT_TRUE(Rml::Initialise());
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
        gpu = Rml::CreateContext("gpu", Rml::Vector2i(W, H), ui.get_rml_interface());
        cpu = Rml::CreateContext("cpu", Rml::Vector2i(W, H), &recorder);
        ASSERT_NE(gpu, nullptr);
        ASSERT_NE(cpu, nullptr);
    }
    void TearDown() override {
        Rml::Shutdown();
        UiRenderTest::TearDown();
    }

    // Mismatching pixels beyond `tolerance` per channel between the two pictures.
    int compare(const std::string& body, int tolerance, std::string* first) {
        const std::string rml = "<rml><head><style>body { font-family: Inter; font-size: 16px; } div { display: block; }"
                                "</style></head><body style='width: 400px; height: 300px'>" +
                                body + "</body></rml>";
        for (Rml::Context* context : {gpu, cpu}) {
            Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml);
            EXPECT_NE(document, nullptr);
            if (document == nullptr) return -1;
            document->Show();
            context->Update();
        }
        recorder.Clear();
        EXPECT_TRUE(cpu->Render());
        frame([&] { EXPECT_TRUE(gpu->Render()); });
        return mismatches(
            pixels,
            [&](int x, int y) {
                const Rml::ColourbPremultiplied c = recorder.Sample(Rml::Vector2f(float(x) + 0.5f, float(y) + 0.5f));
                return Rgba{c.red, c.green, c.blue, c.alpha};
            },
            tolerance, first);
    }

    SilentSystem system;
    Rml::Testing::RecordingRenderInterface recorder;
    Rml::Context* gpu = nullptr;
    Rml::Context* cpu = nullptr;
};

TEST_F(UiDocumentTest, PaintDocumentsMatchTheCpuPicture) {
    // Tolerance 2 per channel covers rounding of the straight-alpha blend. The pixel
    // allowance covers edges of rotated and rounded shapes, where the GPU's coverage
    // and the compositor's point sample may fall on either side, and glyph edges,
    // which the GPU filters linearly and the compositor samples at the nearest texel
    // (lavapipe, Mesa 22.3: 0 everywhere but 1 pixel of text).
    struct Case {
        const char* name;
        const char* body;
        int allowed;
    };
    const Case cases[] = {
        {"borders",
         "<div style='position: absolute; left: 10px; top: 20px; width: 50px; height: 40px; background-color: white; "
         "border-width: 2px 4px 6px 8px; border-color: red #00ff00 blue yellow'></div>",
         0},
        {"radii",
         "<div style='position: absolute; left: 20px; top: 20px; width: 100px; height: 60px; background-color: #3366cc; "
         "border-radius: 20px 10px 30px 5px'></div>",
         4},
        {"opacity",
         "<div style='position: absolute; left: 10px; top: 10px; width: 100px; height: 100px; background-color: red'></div>"
         "<div style='position: absolute; left: 50px; top: 50px; width: 100px; height: 100px; background-color: blue; "
         "opacity: 0.5'><div style='width: 40px; height: 40px; background-color: #00ff00'></div></div>",
         0},
        {"transform",
         "<div style='position: absolute; left: 100px; top: 80px; width: 80px; height: 40px; background-color: #cc8800; "
         "transform: rotate(30deg) scale(1.5)'></div>",
         8},
        {"scissor",
         "<div style='position: absolute; left: 30px; top: 30px; width: 60px; height: 50px; overflow: hidden'>"
         "<div style='width: 200px; height: 200px; background-color: #ff00ff'></div></div>",
         0},
        {"text",
         "<div style='position: absolute; left: 10px; top: 10px; color: #202080'>Hello, lavapipe</div>"
         "<div style='position: absolute; left: 10px; top: 60px; font-size: 32px; color: black'>Wg</div>",
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first;
        const int n = compare(c.body, 2, &first);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, c.allowed) << "first: " << first;
        // Something was drawn: the picture is not empty.
        EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](const Rgba& p) { return p.a != 0; }));
        for (Rml::Context* context : {gpu, cpu}) context->UnloadAllDocuments();
        gpu->Update();
        cpu->Update();
    }
}

} // namespace
