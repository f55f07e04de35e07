/*
 * Wraps the UI's render context factory so that a boot test is handed the Lumra application behind
 * the context. renderer_callbacks keeps the test's function in a file-wide pointer and puts create
 * in place of the factory; create builds the usual context and then passes the application on. The
 * remaining functions do set-up that does not depend on that pointer.
 */
#include "renderer_context_hook.h"

#include "mavlenui/base_style_sheet.h"
#include "mavlenui/lumra_application.h"
#include "mavlenui/renderer_context.h"
#include "mavlenui/texture_pack_actions.h"
#include "mavlen/mods/mods.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_startup.h"

namespace renderer_boot {
namespace {

// Shared between renderer_callbacks, which sets it, and create, whose parameters have no room for
// it; a later renderer_callbacks call replaces it.
void (*adopted)(Lumra::ApplicationFacade&) = nullptr;

std::unique_ptr<osmantle::renderer::RendererContext> create(std::uint8_t* rdram, mavlen::WindowHandle window,
                                                            bool developer_mode) {
    // What mavlenui::renderer::renderer_callbacks makes: presentation mode 2 (present early).
    auto context = mavlenui::renderer::renderer_callbacks().create_render_context(rdram, window, developer_mode);
    auto* lumra = dynamic_cast<mavlenui::renderer::LumraContext*>(context.get());
    // If any of these conditions fails the context is still returned, only without the call.
    if (lumra != nullptr && lumra->valid() && adopted != nullptr)
        if (Lumra::ApplicationFacade* app = mavlenui::renderer::lumra_application_facade(lumra->application()))
            adopted(*app);
    return context;
}

} // namespace

void prepare_renderer() {
    mavlenui::programconfig::set_program_name("Renderer boot test");
    mavlenui::register_primary_font("Inter-Regular.otf", "Inter");
    mavlenui::renderer::install_lumra_application();
}

void register_texture_pack_content() {
    mavlen::mods::register_mod_content_type(mavlenui::renderer::texture_pack_content_type());
}

osmantle::renderer::RendererCallbacks renderer_callbacks(void (*adopt)(Lumra::ApplicationFacade&)) {
    adopted = adopt;
    osmantle::renderer::RendererCallbacks callbacks = mavlenui::renderer::renderer_callbacks();
    callbacks.create_render_context = create;
    return callbacks;
}

} // namespace renderer_boot
