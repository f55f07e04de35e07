#include "mavlenui/ui_startup.h"

#include "mavlenui/app_paths.h"
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/color_parser.h"
#include "mavlenui/element.h"
#include "mavlenui/element_color.h"
#include "mavlenui/renderer_hooks.h"
#include "mavlenui/rml_render_interface_lumra.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_state.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Debugger.h>
#include <RmlUi_Platform_SDL.h>
#include <mavlen/start.h>

#include <cstdio>
#include <stdexcept>

namespace mavlenui {

const FixedFont fixed_fonts[2] = {{"NotoEmoji-Regular.ttf", true}, {"promptfont/promptfont.ttf", false}};

namespace {

SDL_Window* ui_window = nullptr;
StartupServices startup_services;

std::string utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

void load_font(const std::string& file, bool fallback) {
    Rml::LoadFontFace(utf8(get_asset_path(file)), fallback, Rml::Style::FontWeight::Auto);
}

// Builds the state in the order the engine needs. Whatever was set up stays
// recorded in the state, so a failure part way can be undone.
void build_state(UIState& s, tavel::RenderInterface* render_interface, tavel::RenderDevice* device,
                 bool& engine_up, bool& debugger_up) {
    auto system = std::make_shared<SystemInterface_SDL>();
    system->SetWindow(ui_window);
    s.system_interface = system;
    s.render_interface = std::make_shared<RmlRenderInterface_Lumra>();
    if (render_interface && device)
        s.render_interface->init(render_interface, device);

    Rml::SetSystemInterface(s.system_interface.get());
    // Without a device (tests) the engine keeps the render interface it has.
    if (Rml::RenderInterface* rml_render = s.render_interface->get_rml_interface())
        Rml::SetRenderInterface(rml_render);
    Rml::Factory::RegisterEventListenerInstancer(&s.instancer);
    Rml::Initialise();
    engine_up = true;
    register_element_color();
    install_color_parser_hack();

    int width = 0, height = 0;
    get_window_size(&width, &height);
    s.context = Rml::CreateContext("main", Rml::Vector2i(width, height));
    if (!s.context)
        throw std::runtime_error("The UI's engine context could not be created");
    debugger_up = Rml::Debugger::Initialise(s.context);

    for (const FixedFont& font : fixed_fonts)
        load_font(font.file, font.fallback);
    if (get_primary_font_file().empty())
        throw std::runtime_error("No primary font was registered with mavlenui::register_primary_font");
    load_font(get_primary_font_file(), false);
    for (const std::string& file : get_extra_font_files())
        load_font(file, false);
}

void shut_engine_down(bool engine_up, bool debugger_up) {
    if (debugger_up)
        Rml::Debugger::Shutdown();
    if (engine_up)
        Rml::Shutdown();
    Rml::Factory::RegisterEventListenerInstancer(nullptr);
    Rml::SetRenderInterface(nullptr);
    Rml::SetSystemInterface(nullptr);
}

} // namespace

void set_ui_window(SDL_Window* window) { ui_window = window; }
void set_startup_services(StartupServices services) { startup_services = std::move(services); }

void register_renderer_hooks() { register_renderer_hooks(&init_ui, &draw_ui, &deinit_ui); }

void init_ui(tavel::RenderInterface* render_interface, tavel::RenderDevice* device) {
    // A previous UI goes first: the engine is a process global.
    if (is_ui_running())
        deinit_ui();

    auto s = std::make_unique<UIState>();
    bool engine_up = false, debugger_up = false;
    try {
        build_state(*s, render_interface, device, engine_up, debugger_up);
    } catch (const std::exception& e) {
        // The renderer's set-up must not see this: the user gets the reason and
        // the program ends through its normal quit path.
        std::fprintf(stderr, "[Error] The UI could not start: %s\n", e.what());
        shut_engine_down(engine_up, debugger_up);
        s->render_interface.reset();
        const std::string text = std::string("The menus could not be started: ") + e.what();
        message_box(text.c_str());
        if (startup_services.quit)
            startup_services.quit();
        else
            mavlen::quit();
        return;
    }
    set_menu_action_lookup(&get_menu_action_for_key);
    set_document_host(s->context);
    set_ui_state(std::move(s));
    init_screens();
}

bool is_ui_running() {
    std::lock_guard lock(ui_mutex());
    return get_ui_state() != nullptr;
}

void init_screens() {
    load_base_style_sheet(get_asset_path("mavlen.rcss"));
    for (const auto* step : {&startup_services.init_launcher_menu, &startup_services.init_prompt,
                             &startup_services.init_assign_players_modal, &startup_services.init_config_modal})
        if (*step)
            (*step)();
}

void deinit_ui() {
    destroy_all_contexts();
    std::lock_guard lock(ui_mutex());
    if (!get_ui_state())
        return;
    set_document_host(nullptr);
    set_menu_action_lookup(nullptr);
    Rml::Debugger::Shutdown();
    Rml::Shutdown();
    Rml::Factory::RegisterEventListenerInstancer(nullptr);
    Rml::SetRenderInterface(nullptr);
    Rml::SetSystemInterface(nullptr);
    std::unique_ptr<UIState> s = set_ui_state(nullptr);
    if (s->render_interface)
        s->render_interface->reset();
    s.reset();
    reset_frame_state();
}

Rml::ElementDocument* load_document(const std::filesystem::path& path) {
    std::lock_guard lock(ui_mutex());
    UIState* s = get_ui_state();
    return s ? s->context->LoadDocument(utf8(path)) : nullptr;
}

Rml::ElementDocument* create_empty_document() {
    std::lock_guard lock(ui_mutex());
    UIState* s = get_ui_state();
    return s ? s->context->CreateDocument("body") : nullptr;
}

void get_window_size(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (ui_window)
        SDL_GetWindowSizeInPixels(ui_window, width, height);
}

void queue_image_from_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(ui_mutex());
    if (UIState* s = get_ui_state())
        s->render_interface->queue_image_from_bytes_file(name, bytes);
}

void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t width,
                                   uint32_t height) {
    std::lock_guard lock(ui_mutex());
    if (UIState* s = get_ui_state())
        s->render_interface->queue_image_from_bytes_rgba32(name, bytes, width, height);
}

void release_image(const std::string& name) { Rml::ReleaseTexture(name); }

} // namespace mavlenui
