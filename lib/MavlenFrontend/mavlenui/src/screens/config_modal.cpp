/*
 * Keeps a registry of settings tabs and their Configs, builds the tabbed settings modal from it
 * and writes the settings to disk. The order of calls matters: tabs are registered first,
 * finalize() loads the stored values, and init_modal() then turns the records into a modal.
 * Configs that need no confirmation are saved when their tab closes, the others when the user
 * applies the changes. Failed writes go to stderr and, once the UI services are installed, to a
 * prompt.
 */
#include "mavlenui/screens/config_modal.h"

#include "mavlen/config_path.h"
#include "mavlen_core/game_status.h"
#include "mavlen/start.h"
#include "mavleninput/controls_file.h"
#include "mavleninput/players.h"
#include "mavlenui/core_flows.h"
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/elements/prompt.h"
#include "mavlenui/screens/config_options.h"
#include "mavlenui/screens/controls_page.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_state.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace mavlenui::config {
namespace detail {
void reset_tab_flags();
void reset_graphics_flag();
} // namespace detail
namespace {

using mavlen::config::Config;

// The modal pointer stays null until init_modal() has finished, and require_modal() turns that
// into an exception.
struct Registry {
    std::vector<TabRecord> tabs;
    // Pointers, so a lookup's reference stays valid while more tabs are added.
    std::vector<std::pair<std::string, std::unique_ptr<Config>>> configs;
    bool loaded = false;
    TabbedModal* modal = nullptr;
};

// A function-local static is built on first use, so tabs can be registered however early the
// caller runs.
Registry& registry() {
    static Registry r;
    return r;
}

std::runtime_error no_tab(const std::string& id) {
    return std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
}

TabbedModal* require_modal() {
    if (!registry().modal) throw std::runtime_error("Config modal has not been initialized.");
    return registry().modal;
}

std::filesystem::path controls_path() { return mavlen::get_config_path() / "controls.json"; }

void report_write_failure(const std::string& what) {
    std::fprintf(stderr, "Failed to write %s\n", what.c_str());
    // The prompt is installed once the program starts its UI.
    const CoreFlowServices flows = get_core_flow_services();
    if (flows.open_info_prompt)
        flows.open_info_prompt("Settings not saved",
                               "Writing " + what + " failed. Your changes are kept until you quit.", "OK", {},
                               PromptStyle::Secondary);
}

// Runs `step` with the modal's context open and the caller's closed.
template <typename F>
void in_modal_context(F&& step) {
    ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_mutex());
        ContextId c = require_modal()->get_context();
        c.open();
        step();
        c.close();
    }
    if (!(previous == no_context)) previous.open();
}

} // namespace

bool save_config_reporting(Config& config) {
    if (config.save()) return true;
    report_write_failure("\"" + config.get_id() + ".json\"");
    return false;
}

bool save_controls_reporting() {
    if (mavleninput::save_input_profiles(controls_path())) return true;
    report_write_failure("\"controls.json\"");
    return false;
}

// Stores the record for init_modal(), which reads the list once; the final false means the tab
// starts enabled.
void register_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create,
                  std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> close) {
    registry().tabs.push_back(TabRecord{name, id, std::move(create), std::move(can_close), std::move(close), false});
}

// The callbacks capture the id and look the Config up when they run. The returned reference stays
// valid as further tabs are added.
Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation) {
    registry().configs.emplace_back(id, std::make_unique<Config>(name, id, requires_confirmation));
    Config& config = *registry().configs.back().second;
    register_tab(
        name, id,
        [id](ContextId context, Element* parent) {
            context.create_element<ConfigPageOptionsMenu>(parent, &get_tab_config(id), true);
        },
        [id, name](TabCloseContext close_context) {
            Config& c = get_config(id);
            // Returning true lets the tab close. With pending changes the prompt opens and the
            // answer is false for now; its buttons settle the changes later.
            if (!c.get_requires_confirmation() || !c.has_pending_changes()) return true;
            const bool closing = close_context == TabCloseContext::ModalClose;
            open_choice_prompt(
                name + " options have unapplied changes.", "Would you like to apply or discard the changes?",
                "Apply", "Discard",
                [id, closing] {
                    // Applying comes before closing, because changes still pending would make the
                    // check above refuse again. After a tab switch nothing is closed, and the user
                    // stays on this tab.
                    save_config_reporting(get_config(id));
                    if (closing) close_modal();
                },
                [id, closing] {
                    get_config(id).revert_pending_changes();
                    if (closing) close_modal();
                },
                ButtonStyle::Success, ButtonStyle::Danger, true);
            return false;
        },
        [id](TabCloseContext) {
            // Configs with confirmation are left out, since closing a tab must not apply what the
            // user has not confirmed.
            Config& c = get_config(id);
            if (!c.get_requires_confirmation()) save_config_reporting(c);
        });
    return config;
}

Config& get_config(const std::string& id) {
    for (auto& [key, config] : registry().configs)
        if (key == id) return *config;
    throw std::runtime_error("Could not find config with ID '" + id + "'.");
}

// Searches like get_config and differs in the error text alone.
Config& get_tab_config(const std::string& id) {
    for (auto& [key, config] : registry().configs)
        if (key == id) return *config;
    throw std::runtime_error("No config with ID '" + id + "' has been added to the config modal.");
}

// Runs once, after the Configs are created, and throws on a second call.
void finalize() {
    Registry& r = registry();
    if (r.loaded) throw std::runtime_error("Configurations have already been loaded.");
    for (auto& entry : r.configs) entry.second->load();
    const std::filesystem::path controls = controls_path();
    std::error_code error;
    // Must be read before saving below creates the file. With the error_code overload a failed
    // check gives false instead of throwing, and so counts as a first run.
    const bool existed = std::filesystem::exists(controls, error);
    // A first run writes the default bindings out, as the Configs do.
    if (!mavleninput::load_input_profiles(controls) || !existed) save_controls_reporting();
    // Set last, so an exception while loading leaves the registry marked as not loaded.
    r.loaded = true;
}

bool is_finalized() { return registry().loaded; }

// Tabs appear in the order of registration, and the first one is selected.
void init_modal() {
    Registry& r = registry();
    if (!r.loaded) throw std::runtime_error("Configurations have not been loaded. Call mavlenui::config::finalize() first.");
    if (r.modal) throw std::runtime_error("Config modal has already been initialized.");
    TabbedModal* modal = TabbedModal::create(ModalType::Fullscreen);
    ContextId previous = try_close_current_context();
    ContextId c = modal->get_context();
    c.open();
    for (const TabRecord& tab : r.tabs) {
        modal->add_tab(tab.name, tab.id, tab.create_callback, tab.can_close_callback, tab.close_callback);
        // Carries over what set_tab_enabled recorded before the modal existed.
        if (tab.disabled) modal->set_tab_enabled(tab.id, false);
    }
    modal->set_selected_tab(0);
    auto* quit = c.create_element<IconButton>(modal->get_header()->right, "icons/Quit.svg", ButtonStyle::Basic, 56);
    quit->add_pressed_callback([] {
        if (mavlen::is_game_started()) {
            open_quit_game_prompt();
        } else {
            // Quitting from here does not go through close_modal, so open settings have to be
            // saved explicitly.
            save_before_quit();
            mavlen::quit();
        }
    });
    auto* close = c.create_element<IconButton>(modal->get_header()->right, "icons/X.svg", ButtonStyle::Basic, 56);
    close->add_pressed_callback([] { close_modal(); });
    c.close();
    if (!(previous == no_context)) previous.open();
    // Assigned at the very end, so require_modal() does not hand out a half-built modal.
    r.modal = modal;
}

ContextId get_modal_context_id() { return require_modal()->get_context(); }
TabbedModal* get_modal() { return require_modal(); }
void open_modal() { require_modal()->open(); }
// False means the modal stayed open, for example because a tab asked about unapplied changes; a
// running capture then goes on.
bool close_modal() {
    TabbedModal* modal = require_modal();
    const bool closed = modal->close();
    // Leaving the controls page ends a capture it started.
    if (closed && mavleninput::is_scanning_input()) mavleninput::stop_scanning_input();
    return closed;
}

void set_modal_tab(const std::string& id) {
    if (!registry().modal) throw no_tab(id);
    registry().modal->set_selected_tab(id);
}

// Before init_modal() the choice is kept in the tab's record; afterwards it goes straight to the
// modal.
void set_tab_enabled(const std::string& id, bool enabled) {
    Registry& r = registry();
    if (r.modal) {
        r.modal->set_tab_enabled(id, enabled);
        return;
    }
    for (TabRecord& tab : r.tabs) {
        if (tab.id == id) {
            tab.disabled = !enabled;
            return;
        }
    }
    throw no_tab(id);
}

const std::vector<TabRecord>& get_tab_records() { return registry().tabs; }

// Does its work just while the modal is open, since closing a tab already saves its Config.
// Unconfirmed changes are not written.
void save_before_quit() {
    Registry& r = registry();
    if (!r.modal || !r.modal->get_is_open()) return;
    for (auto& [id, config] : r.configs)
        if (!config->get_requires_confirmation()) save_config_reporting(*config);
    save_controls_reporting();
}

// Clears the pointer to the modal without destroying it, and resets the flags kept outside the
// registry as well.
void reset_registry_for_test() {
    Registry& r = registry();
    r.tabs.clear();
    r.configs.clear();
    r.loaded = false;
    r.modal = nullptr;
    detail::reset_tab_flags();
    detail::reset_graphics_flag();
}

} // namespace mavlenui::config
