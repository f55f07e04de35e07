// The program with a virtual controller attached: SDL's virtual joysticks
// live in the process that made them, so this runs the program's entry after
// attaching one. Standard input drives it, one command a line:
//   button <index> <0|1>    axis <index> <value -32768..32767>
//   hold <0|1>              the game's checkpoint: 1 redraws its last frame until 0
// The pad is the one the program's controller database maps (vendor 0x4D56,
// product 0x0001, 15 buttons, 6 axes).
#include "port/program.h"

#include "game/mavlen_api.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/prompt.h"
#include "mavlenui/elements/toggle.h"
#include "mavlenui/screens/mod_menu.h"
#include "mavlenui/ui_state.h"

#include <nlohmann/json.hpp>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

// One element and what a test reads of it: its class, box in window pixels,
// whether it shows, its states, a label's text, a toggle's value.
mavlenui::Element* focused_element = nullptr;

json tree_of(mavlenui::Element* e) {
    json out;
    if (e == focused_element)
        out["has_focus"] = true;
    out["type"] = std::string(e->get_type_name());
    Rml::Element* rml = e->get_rml_element();
    if (rml != nullptr) {
        out["box"] = {e->get_absolute_left(), e->get_absolute_top(), e->get_client_width(), e->get_client_height()};
        out["visible"] = rml->IsVisible();
        if (const Rml::Property* opacity = rml->GetLocalProperty(Rml::PropertyId::Opacity))
            out["opacity"] = opacity->Get<float>();
        if (e->get_type_name() == "Label")
            out["text"] = rml->GetInnerRML();
    }
    out["enabled"] = e->is_enabled();
    json states = json::array();
    for (const char* state : {"checked", "focus", "hover", "disabled"})
        if (e->is_style_enabled(state))
            states.push_back(state);
    out["states"] = states;
    if (auto* toggle = dynamic_cast<mavlenui::Toggle*>(e))
        out["checked"] = toggle->is_checked();
    json children = json::array();
    for (mavlenui::Element* child : e->get_children())
        children.push_back(tree_of(child));
    out["children"] = children;
    return out;
}

json context_tree(mavlenui::ContextId context) {
    context.open();
    mavlenui::Element* focused = context.get_focused_element();
    focused_element = focused;
    json out = tree_of(context.get_root_element());
    context.close();
    out["focused_type"] = focused != nullptr ? std::string(focused->get_type_name()) : std::string();
    return out;
}

// Between two UI frames (the UI mutex comes before any context's lock).
void dump(const std::string& file) {
    json out;
    {
        std::lock_guard ui(mavlenui::ui_mutex());
        json menu;
        mavlenui::with_mod_menu([&](mavlenui::ModMenu& m) {
            focused_element = mavlenui::get_current_context().get_focused_element();
            menu = tree_of(&m);
            menu["selected"] = m.get_selected_mod_index();
            json entries = json::array();
            for (mavlenui::ModEntryButton* b : m.get_entry_buttons())
                entries.push_back(tree_of(b));
            menu["entries"] = entries;
            menu["panel"] = tree_of(m.get_details_panel());
            menu["empty_view"] = tree_of(m.get_empty_view());
            menu["install"] = tree_of(m.get_install_button());
        });
        out["menu"] = menu;
        out["prompt_open"] = mavlenui::is_prompt_open();
        out["prompt"] = context_tree(mavlenui::get_prompt_context().context);
        if (mavlenui::Modal* modal = mavlenui::get_mod_config_modal()) {
            out["config_open"] = modal->get_is_open();
            out["config"] = context_tree(modal->get_context());
        }
    }
    const std::string part = file + ".part";
    std::ofstream(part) << out.dump();
    std::filesystem::rename(part, file);
}

// A drop as SDL reports one: begin, each file, complete.
void drop(const std::string& paths) {
    SDL_Event event{};
    event.type = SDL_DROPBEGIN;
    SDL_PushEvent(&event);
    for (size_t start = 0; start <= paths.size();) {
        size_t tab = paths.find('\t', start);
        std::string one = paths.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (!one.empty()) {
            event = SDL_Event{};
            event.type = SDL_DROPFILE;
            event.drop.file = SDL_strdup(one.c_str());
            SDL_PushEvent(&event);
        }
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    event = SDL_Event{};
    event.type = SDL_DROPCOMPLETE;
    SDL_PushEvent(&event);
}

// What the checkpoint native answers: the game holds its frame while set.
std::atomic<bool> holding{false};

bool checkpoint(std::uint32_t) { return holding.load(); }

} // namespace

int main(int argc, char** argv) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0) {
        std::fprintf(stderr, "virtual pad: %s\n", SDL_GetError());
        return 2;
    }
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x4D56;
    desc.product_id = 0x0001;
    desc.name = "Mavlen Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (pad == nullptr) {
        std::fprintf(stderr, "virtual pad: %s\n", SDL_GetError());
        return 2;
    }
    std::thread([pad] {
        for (std::string line; std::getline(std::cin, line);) {
            if (line.rfind("drop ", 0) == 0) {
                drop(line.substr(5));
                continue;
            }
            if (line.rfind("dump ", 0) == 0) {
                dump(line.substr(5));
                continue;
            }
            std::istringstream in(line);
            std::string what;
            int which = 0, value = 0;
            if (!(in >> what >> which)) continue;
            if (what == "hold") {
                holding = which != 0;
                continue;
            }
            if (!(in >> value)) continue;
            if (what == "button") SDL_JoystickSetVirtualButton(pad, which, static_cast<Uint8>(value));
            if (what == "axis") SDL_JoystickSetVirtualAxis(pad, which, static_cast<Sint16>(value));
        }
    }).detach();
    mavlen::game::install_checkpoint_handler(checkpoint);
    const int status = port::run_program(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
