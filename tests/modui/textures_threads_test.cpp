// Mod textures made and destroyed on a game thread while the present thread
// draws them, on lavapipe (also under ThreadSanitizer): the game thread only
// hands its work to the next UI frame, which feeds the render interface's
// queue and releases engine textures while nothing else draws. The last frame
// shows the newest textures in their colours.
#include "mavlenui/rml_render_interface_lumra.h"
#include "mavlenui/ui_api.h"
#include "mavlenui/ui_frame_tasks.h"
#include "mavlenui/ui_state.h"
#include "vulkan_test_fixture.h"

#include <mavlen_core/overlays.h>
#include <mavlen_core/rdram.h>

#include <RmlUi/Core.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace tavel;

namespace {

// Runs a game thread that creates and destroys small single-colour textures through the exported
// natives, while the test's own thread renders frames showing the newest ones. The two meet in an
// atomic holding the newest id and in the deferred tasks that a frame runs under the UI mutex
// before it draws. Each frame is copied to a readback buffer, and after the game thread is joined
// its pixels are compared with the colours computed from the ids.
constexpr int W = 64;
constexpr int H = 16;
constexpr int shown = 4;         // the newest textures on screen
// Must be larger than shown, so that the textures on screen at the end still exist: the last
// creation, 159, destroys 151, while 156 to 159 are displayed.
constexpr int lag = 8;           // a texture is destroyed this many creations later
constexpr int textures = 160;
constexpr std::uint32_t pixels_at = 0x80100000u;

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}
// The colour depends on the id alone, so a wrong texture on screen is recognised. Id 159 gives 159
// * 37 = 5883, and 5883 & 255 = 251, so the colour is (251, 96, 128, 255). Green stays in range
// because ids stop at 159.
Rgba colour_of(int id) { return {(id * 37) & 255, 255 - id, 128, 255}; }

// Widens a 32-bit value as a MIPS register holds it: 0x80100000 becomes 0xFFFFFFFF80100000.
gpr sext(std::uint32_t v) { return gpr(std::int64_t(std::int32_t(v))); }

// The clock stands still at 0, so the result does not depend on how long the frames take.
class SilentSystem : public Rml::SystemInterface {
public:
    double GetElapsedTime() override { return 0; }
};

class ModTexturesThreads : public gfx_test::VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        rdram = mavlen::reserve_rdram();
        ASSERT_NE(rdram, nullptr);
        mavlenui::register_ui_exports();
        create = mavlen::overlays::get_base_export("mavlenui_create_texture_rgba32");
        destroy = mavlen::overlays::get_base_export("mavlenui_destroy_texture");
        ASSERT_NE(create, nullptr);
        ASSERT_NE(destroy, nullptr);
        // The test expects ids to count from 0, so textures of an earlier test must not carry
        // over.
        mavlenui::reset_mod_textures_for_test();

        target = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::B8G8R8A8_UNORM));
        const RenderTexture* colors[] = {target.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(desc);
        readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(std::uint64_t(W) * 4 * H));

        auto state = std::make_unique<mavlenui::UIState>();
        state->render_interface = std::make_shared<mavlenui::RmlRenderInterface_Lumra>();
        state->render_interface->init(renderInterface.get(), device.get());
        // A plain pointer: the UIState owns the interface and is handed to set_ui_state below, so
        // this is valid until TearDown takes the state back.
        ui = state->render_interface.get();
        Rml::SetSystemInterface(&system);
        ASSERT_TRUE(Rml::Initialise());
        context = Rml::CreateContext("main", Rml::Vector2i(W, H), ui->get_rml_interface());
        ASSERT_NE(context, nullptr);
        std::string body;
        // Four 16-pixel squares side by side, at left 0, 16, 32 and 48, fill the 64-pixel target.
        for (int k = 0; k < shown; ++k)
            body += "<img id='i" + std::to_string(k) + "' style='position: absolute; top: 0px; left: " +
                    std::to_string(k * 16) + "px; width: 16px; height: 16px'/>";
        Rml::ElementDocument* document =
            context->LoadDocumentFromMemory("<rml><body style='width: 64px; height: 16px'>" + body + "</body></rml>");
        ASSERT_NE(document, nullptr);
        document->Show();
        for (int k = 0; k < shown; ++k)
            images[k] = document->GetElementById("i" + std::to_string(k));
        mavlenui::set_ui_state(std::move(state));
    }
    void TearDown() override {
        // RmlUi shuts down first because it releases its resources through the render interface,
        // which must still exist. The null checks below matter when SetUp stopped at an assertion,
        // since TearDown runs then too.
        Rml::Shutdown();
        if (std::unique_ptr<mavlenui::UIState> s = mavlenui::set_ui_state(nullptr))
            s->render_interface->reset();
        readback.reset();
        framebuffer.reset();
        target.reset();
        if (rdram)
            mavlen::release_rdram(rdram);
        VulkanTest::TearDown();
    }

    // The game thread's calls, as translated code makes them.
    std::int32_t call_create(int id) {
        const Rgba c = colour_of(id);
        // Fills the four pixels of a 2x2 image. Every creation writes to the same 16 bytes, so the
        // final colours match only if the native has taken the pixels before it returns.
        for (std::uint32_t i = 0; i < 4; ++i) {
            mavlen::write_u8(rdram, pixels_at + i * 4 + 0, std::uint8_t(c.r));
            mavlen::write_u8(rdram, pixels_at + i * 4 + 1, std::uint8_t(c.g));
            mavlen::write_u8(rdram, pixels_at + i * 4 + 2, std::uint8_t(c.b));
            mavlen::write_u8(rdram, pixels_at + i * 4 + 3, std::uint8_t(c.a));
        }
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        // Arguments go in r4 to r6 and the id comes back in r2, following the MIPS calling
        // convention.
        ctx.r4 = sext(pixels_at);
        ctx.r5 = 2;
        ctx.r6 = 2;
        create(rdram, &ctx);
        return std::int32_t(ctx.r2);
    }
    void call_destroy(std::int32_t id) {
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r4 = sext(std::uint32_t(id));
        destroy(rdram, &ctx);
    }

    // One UI frame as the present thread runs it: deferred work first, then
    // the newest textures the game thread has made shown and drawn.
    void frame() {
        // Read once, so that all four images are chosen from the same newest id even if the game
        // thread moves on.
        const int newest = published.load();
        run([&](RenderCommandList& cl) {
            std::lock_guard lock(mavlenui::ui_mutex());
            // An id is published only after its create call has returned, so the work that call
            // deferred is run here before the image asks for the texture.
            mavlenui::run_deferred_ui_tasks();
            // Image k shows the k-th newest texture. With newest at 1, only images 0 and 1 get a
            // source; at -1 none does.
            for (int k = 0; k < shown; ++k)
                if (newest - k >= 0)
                    images[k]->SetAttribute("src", "?/mod_api/" + std::to_string(newest - k));
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{target.get(), RenderTextureLayout::COLOR_WRITE});
            cl.setFramebuffer(framebuffer.get());
            cl.clearColor(0, RenderColor{0, 0, 0, 0});
            ui->start(&cl, W, H);
            context->Update();
            context->Render();
            ui->end(&cl, framebuffer.get());
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{target.get(), RenderTextureLayout::COPY_SOURCE});
            // The row length is W pixels, without padding, which is what the index in at()
            // assumes.
            cl.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::B8G8R8A8_UNORM,
                                                                            W, H, 1, W),
                                 RenderTextureCopyLocation::Subresource(target.get()));
        });
    }
    Rgba at(int x, int y) {
        const auto* bytes = static_cast<const std::uint8_t*>(readback->map());
        const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
        // The target is B8G8R8A8, so red is the third byte and blue the first. Pixel (8, 8) starts
        // at (8 * 64 + 8) * 4 = 2080, with its red at 2082.
        Rgba c{bytes[i + 2], bytes[i + 1], bytes[i + 0], bytes[i + 3]};
        readback->unmap();
        return c;
    }

    std::uint8_t* rdram = nullptr;
    mavlen_func_t create = nullptr;
    mavlen_func_t destroy = nullptr;
    SilentSystem system;
    mavlenui::RmlRenderInterface_Lumra* ui = nullptr;
    Rml::Context* context = nullptr;
    Rml::Element* images[shown] = {};
    // Stays at -1 until the first texture has been created.
    std::atomic<int> published{-1};
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderBuffer> readback;
};

TEST_F(ModTexturesThreads, AGameThreadMakesAndDestroysTexturesWhileThePresentThreadDraws) {
    std::atomic<bool> done{false};
    // Written only by the game thread and read only after the join, so it needs no lock.
    std::vector<std::int32_t> ids;
    std::thread game([&] {
        for (int n = 0; n < textures; ++n) {
            ids.push_back(call_create(n));
            published = n;
            // Passes the loop number as the id, which relies on ids counting up from 0; that is
            // checked after the join.
            if (n >= lag)
                call_destroy(n - lag);
            // Pauses after every eighth creation, so that frames get to run in between.
            if (n % 8 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    int frames = 0;
    while (!done.load()) {
        frame();
        ++frames;
    }
    game.join();
    // With the game thread finished, published stays at 159, so both frames show 159 down to 156.
    // The readback buffer keeps the last one.
    frame();
    frame();
    EXPECT_GT(frames, 0);
    for (int n = 0; n < textures; ++n)
        ASSERT_EQ(ids[std::size_t(n)], n) << "ids count up from 0 and are never reused";
    // Samples the centre of each square, at x = 8, 24, 40 and 56, away from the borders between
    // textures.
    for (int k = 0; k < shown; ++k)
        EXPECT_EQ(at(k * 16 + 8, 8), colour_of(textures - 1 - k)) << "texture " << textures - 1 - k;
}

} // namespace
