// The UI's renderer context over the real renderer application on lavapipe, under
// Xvfb: the installed factory makes the application, set-up creates its own window and
// a Vulkan device (the automatic choice), the UI starts on that device through the
// renderer hooks, an empty frame fills the colour image in RDRAM through the
// render-to-RAM flush, and shutdown ends the UI.
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/lumra_application.h"
#include "mavlenui/renderer_context.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"

#include <osmantle/renderer.h>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

using namespace mavlenui::renderer;

namespace {

// The Vulkan loader unloads the ICD with its last instance, and lavapipe's one-time
// set-up then looks leaked to LeakSanitizer: the driver stays mapped instead.
void keepDriverLoaded() {
    static void* driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

} // namespace

TEST(LumraRendererContext, ComesUpValidOverTheApplication) {
    keepDriverLoaded();
    mavlenui::programconfig::set_program_name("Renderer context test");
    mavlenui::register_primary_font("Inter-Regular.otf", "Inter");
    install_lumra_application();
    std::vector<uint8_t> rdram(0x800000, 0xA5);
    auto ctx = create_render_context(rdram.data(), {}, 2, false);
    ASSERT_TRUE(ctx->valid());
    EXPECT_EQ(ctx->setup_result(), osmantle::renderer::SetupResult::success);
    EXPECT_EQ(ctx->chosen_api(), osmantle::renderer::GraphicsApi::vulkan);
    EXPECT_TRUE(mavlenui::is_ui_running());
    ctx->update_screen();
    EXPECT_GE(ctx->resolution_scale(), 1.0f);

    // An empty frame: a fill of the default fill colour (zero) at 0x200000, written
    // back into RDRAM. The rectangle's lower-right edge is part of it in fill mode, so
    // it covers 241 rows; RDRAM past them keeps its bytes.
    ctx->send_dummy_workload(0x80200000);
    std::size_t unfilled = 0;
    for (std::size_t k = 0; k < 320 * 240 * 2; ++k) unfilled += rdram[0x200000 + k] != 0;
    EXPECT_EQ(unfilled, 0u);
    EXPECT_EQ(rdram[0x200000 + 320 * 242 * 2], 0xA5);

    ctx->shutdown();
    EXPECT_FALSE(mavlenui::is_ui_running());
    ctx.reset();
    set_application_factory({});
    SDL_Quit();
}
