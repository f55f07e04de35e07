// The renderer context on lavapipe: an application over a real Vulkan device
// (under the validation layer) calls the UI's hooks as the renderer does; the
// context is valid, publishes the device's facts, starts the UI on that
// device, draws UI frames at screen updates, produces an empty 320x240 frame
// and shuts the UI down.
#include "mavlenui/renderer_context.h"
#include "mavlenui/renderer_hooks.h"
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/document.h"
#include "mavlenui/element.h"
#include "mavlenui/rml_render_interface_lumra.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"
#include "vulkan_test_fixture.h"

using namespace tavel;
using namespace mavlenui::renderer;

namespace {

// Drives a render context from creation to shutdown over an application that does real GPU work.
// Creating the context runs the factory and setup, which makes the queue, list, fence and screen
// and then calls the UI's init hook. Screen updates go through updateScreen and the draw hook,
// while an empty frame arrives as colour image, mode and fill calls that flush turns into pixels.
// Both paths share one command list and fence, so each waits for the GPU before it returns. The
// test reads the recorded state and the readback buffer straight from the application.
class NoPacks : public TexturePackSink {
public:
    void load(const std::vector<Lumra::ReplacementDirectory>&) override {}
    void clear() override {}
};

// The part of a renderer application the context drives, over a device:
// set-up starts the UI through its hook, a screen update draws a UI frame into
// an offscreen target, and an empty frame is a fill of the colour image.
class DeviceApplication : public RendererApplication {
public:
    DeviceApplication(RenderInterface* i, RenderDevice* d) : iface(i), device(d) {}
    // The graphics objects come before the init hook, so a UI started by it finds a complete
    // application. A missing hook is skipped, and the 0 returned here is what the test sees as a
    // successful set-up.
    int32_t setup(uint32_t) override {
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        screen = device->createTexture(RenderTextureDesc::ColorTarget(640, 360, RenderFormat::B8G8R8A8_UNORM));
        const RenderTexture* colors[] = {screen.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        screenFramebuffer = device->createFramebuffer(desc);
        if (auto init = mavlenui::get_renderer_init_hook())
            init(iface, device);
        return 0;
    }
    Lumra::UserConfiguration& userConfig() override { return user; }
    Lumra::EnhancementConfiguration& enhancementConfig() override { return enhancements; }
    Lumra::UserConfiguration::GraphicsAPI chosenGraphicsAPI() override { return Lumra::UserConfiguration::GraphicsAPI::Vulkan; }
    void setFullScreen(bool) override {}
    void updateConfigs(bool) override {}
    void updateMultisampling() override {}
    void updatePresentState() override {}
    void updateScreen() override {
        list->begin();
        // The target has to be in the colour-write layout before the clear and the UI's draw.
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{screen.get(), RenderTextureLayout::COLOR_WRITE});
        list->setFramebuffer(screenFramebuffer.get());
        list->clearColor(0, RenderColor{0, 0, 0, 1});
        if (auto draw = mavlenui::get_renderer_draw_hook())
            draw(list.get(), screenFramebuffer.get());
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        // The next update or flush begins the same list again, so the GPU must have finished with
        // it. Waiting also lets the test check the count right after the call.
        queue->waitForCommandFence(fence.get());
        screenUpdates++;
    }
    void shutdown() override {
        if (auto deinit = mavlenui::get_renderer_deinit_hook())
            deinit();
    }
    void resetRSP() override {}
    void loadMicrocode(uint32_t, uint32_t, bool) override {}
    void processDisplayLists(uint8_t*, uint32_t, uint32_t, bool) override {}
    void beginTimer() override { timing = true; }
    void endTimer() override { timing = false; }
    // Only records the values, and a later call replaces them. The width decides the size of the
    // image made in flush.
    void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) override {
        colorImage = {format, size, width, address};
    }
    // The cycle type sits in bits 20 and 21 of the high word, and 3 is fill mode: 0x00300000
    // shifted right by 20 gives 3. Other bits are dropped by the mask.
    void setOtherMode(uint32_t high, uint32_t) override { fillCycle = ((high >> 20) & 3) == 3; }
    // Fills are only collected here and drawn in flush. The shift drops the two fraction bits, so
    // a corner at (1280, 960) becomes pixel (320, 240).
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) override {
        // 10.2 fixed point.
        fills.push_back(RenderRect{ulx >> 2, uly >> 2, lrx >> 2, lry >> 2});
    }
    // Draws the collected fills into a new image and copies it to a buffer the CPU can map. The
    // image and buffer are members because the test reads them later; the framebuffer is local and
    // goes away only after the fence wait.
    void flush() override {
        // The colour image as a render target, filled with the fill colour.
        const uint32_t w = colorImage.width, h = 240;
        image = device->createTexture(RenderTextureDesc::ColorTarget(w, h, RenderFormat::R8G8B8A8_UNORM));
        const RenderTexture* colors[] = {image.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(desc);
        // Four bytes a pixel with no padding between rows: 320 * 4 * 240 is 307200 bytes.
        readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t(w) * 4 * h));
        list->begin();
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{image.get(), RenderTextureLayout::COLOR_WRITE});
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, RenderColor{1, 0, 1, 1}); // what no fill covers
        // Each fill is a black clear limited to its rectangle. A pixel outside them all keeps red
        // and blue at full, which the test counts as unfilled.
        for (const RenderRect& r : fills)
            list->clearColor(0, RenderColor{0, 0, 0, 1}, &r, 1);
        // The copy reads the image, so it must leave the colour-write layout after the last clear
        // and before the copy.
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{image.get(), RenderTextureLayout::COPY_SOURCE});
        // The final w makes each buffer row exactly one image row long, which lets the test find
        // pixel i at byte i * 4.
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                            w, h, 1, w),
                                RenderTextureCopyLocation::Subresource(image.get()));
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
        // Kept apart from timing, because endTimer has cleared that flag by the time the test
        // looks.
        flushedWhileTiming = timing;
        // Without this the next flush would draw the old rectangles again.
        fills.clear();
    }
    int32_t presentRefreshRate() override { return 60; }
    uint32_t swapChainHeight() override { return 360; }
    const RenderDeviceCapabilities& deviceCapabilities() override { return device->getCapabilities(); }
    RenderSampleCounts sampleCountsSupported(RenderFormat format) override {
        return device->getSampleCountsSupported(format);
    }
    bool highPrecisionColor() override { return false; }
    TexturePackSink& texturePackSink() override { return packs; }

    struct ColorImage {
        uint8_t format = 0, size = 0;
        uint16_t width = 0;
        uint32_t address = 0;
    } colorImage;
    // Both pointers are borrowed from the test fixture, so the application must be destroyed
    // before the device is.
    RenderInterface* iface;
    RenderDevice* device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderTexture> screen, image;
    // Declared after the screen texture, so it is destroyed before the texture it refers to.
    std::unique_ptr<RenderFramebuffer> screenFramebuffer;
    std::unique_ptr<RenderBuffer> readback;
    std::vector<RenderRect> fills;
    bool timing = false, fillCycle = false, flushedWhileTiming = false;
    int screenUpdates = 0;
    Lumra::UserConfiguration user;
    Lumra::EnhancementConfiguration enhancements;
    NoPacks packs;
};

class RendererContextVulkanTest : public gfx_test::VulkanTest {};

TEST_F(RendererContextVulkanTest, ValidContextStartsTheUiAndMakesAnEmptyFrame) {
    // With neither variable set, the test doesn't depend on a desktop session; all drawing goes to
    // offscreen images.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    mavlenui::programconfig::set_program_name("UI test");
    // The UI starts while the context is being created, so the program name and font are
    // registered first.
    mavlenui::register_primary_font("Inter-Regular.otf", "Inter");
    DeviceApplication* app = nullptr;
    // The context takes ownership of the application, and app only observes it. The lambda holds a
    // reference to that local, so the factory must not outlive the test body.
    set_application_factory([&](const CoreRecord&, const ApplicationConfiguration&) {
        auto made = std::make_unique<DeviceApplication>(renderInterface.get(), device.get());
        app = made.get();
        return made;
    });
    auto ctx = create_render_context(nullptr, {}, 2, false);
    // Fatal on failure, since the rest of the test uses the application behind the context.
    ASSERT_TRUE(ctx->valid());
    EXPECT_EQ(ctx->setup_result(), osmantle::renderer::SetupResult::success);
    EXPECT_EQ(ctx->chosen_api(), osmantle::renderer::GraphicsApi::vulkan);

    // The device's facts: without programmable sample positions no MSAA;
    // with them, the counts both formats share.
    const bool positions = device->getCapabilities().sampleLocations;
    EXPECT_EQ(sample_positions_supported(), positions);
    // The counts are bit masks, so AND keeps those that both formats support: 0b0111 and 0b0101
    // give 0b0101.
    const uint32_t shared = device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) &
                            device->getSampleCountsSupported(RenderFormat::D32_FLOAT);
    EXPECT_EQ(get_max_msaa(), positions ? msaa_option_from_sample_counts(shared) : 0);

    // The UI runs on the renderer's device, and screen updates draw its frames.
    ASSERT_TRUE(mavlenui::is_ui_running());
    ASSERT_NE(mavlenui::get_ui_state()->render_interface->impl(), nullptr);
    mavlenui::ContextId menu = mavlenui::create_context();
    // The element is created and given its text between open and close, and the context is shown
    // only after it is closed.
    menu.open();
    auto* label = menu.create_element<mavlenui::Element>(menu.get_root_element(), 0u, "div", true);
    label->set_text_unsafe("Hello");
    menu.close();
    mavlenui::show_context(menu);
    ctx->update_screen();
    ctx->update_screen();
    // Two calls must give exactly two updates, neither merged nor put off.
    EXPECT_EQ(app->screenUpdates, 2);
    EXPECT_EQ(ctx->display_framerate(), 60u);
    EXPECT_EQ(ctx->resolution_scale(), 1.0f); // the default settings: the original resolution

    // An empty frame: a 320x240 fill in fill mode, flushed while timed.
    ctx->send_dummy_workload(0x80200000);
    // flush has already waited on the fence, so these values and the pixels can be read without
    // further waiting.
    EXPECT_EQ(app->colorImage.width, 320);
    EXPECT_EQ(app->colorImage.size, 2);
    EXPECT_EQ(app->colorImage.address, 0x80200000u);
    EXPECT_TRUE(app->fillCycle);
    EXPECT_TRUE(app->flushedWhileTiming);
    // The timer must also have been stopped once the flush was done.
    EXPECT_FALSE(app->timing);
    const auto* bytes = static_cast<const uint8_t*>(app->readback->map());
    int unfilled = 0;
    // Checks all 76800 pixels for zero red, green and blue. Alpha, the fourth byte, is not looked
    // at.
    for (size_t i = 0; i < size_t(320) * 240; i++)
        unfilled += !(bytes[i * 4] == 0 && bytes[i * 4 + 1] == 0 && bytes[i * 4 + 2] == 0);
    app->readback->unmap();
    EXPECT_EQ(unfilled, 0);

    // The UI is shut down through the deinit hook while the context and its device still exist.
    ctx->shutdown();
    EXPECT_FALSE(mavlenui::is_ui_running());
    // Destroys the application too, so app must not be used from here on.
    ctx.reset();
    // Drops the lambda that refers to the local app pointer.
    set_application_factory({});
}

} // namespace
