#include "mavlenui/core_flows.h"

#include "mavlenui/ui_context.h"
#include "mavlenui/ui_state.h"

#include <mavlen_core/game_status.h>
#include <mavlen/mods/mods.h>
#include <mavlen/start.h>

#include <memory>
#include <mutex>

namespace mavlenui {

namespace {

std::mutex services_mutex;
CoreFlowServices installed;

CoreFlowServices services() {
    std::lock_guard lock(services_mutex);
    CoreFlowServices s = installed;
    if (!s.is_game_started)
        s.is_game_started = [] { return mavlen::is_game_started(); };
    if (!s.quit)
        s.quit = [] { mavlen::quit(); };
    if (!s.get_mod_id_from_filename)
        s.get_mod_id_from_filename = [](const std::string& f) { return mavlen::mods::get_mod_id_from_filename(f); };
    if (!s.get_mod_details)
        s.get_mod_details = [](const std::string& id) { return mavlen::mods::get_mod_details(id); };
    if (!s.close_mods)
        s.close_mods = [] { mavlen::mods::close_mods(); };
    return s;
}

template <typename F, typename... Args>
void call(const F& f, Args&&... args) {
    if (f)
        f(std::forward<Args>(args)...);
}

// The mod menu rebuilds with no context open on this thread.
void update_mod_list_closed(const CoreFlowServices& s) {
    ContextId previous = try_close_current_context();
    call(s.update_mod_list, true);
    if (!(previous == no_context))
        previous.open();
}

// The text after the last backslash or slash.
std::string file_name_of(const std::filesystem::path& path) {
    std::u8string u8 = path.u8string();
    std::string text(u8.begin(), u8.end());
    size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

void show_install_errors(const CoreFlowServices& s, const std::vector<std::string>& errors) {
    std::string text;
    for (const std::string& e : errors)
        text += (text.empty() ? "" : "\n") + e;
    call(s.open_info_prompt, "Error Installing Mods", text, "OK", std::function<void()>{}, PromptStyle::Elevated);
}

// What could not be put in place is said, not dropped: the list shows what did land.
void finish_plan(const CoreFlowServices& s, const ModInstallPlan& plan) {
    std::vector<std::string> errors;
    call(s.finish_mod_installation, plan, errors);
    update_mod_list_closed(s);
    if (!errors.empty())
        show_install_errors(s, errors);
}

} // namespace

void set_core_flow_services(CoreFlowServices s) {
    std::lock_guard lock(services_mutex);
    installed = std::move(s);
}

CoreFlowServices get_core_flow_services() { return services(); }

void open_quit_game_prompt() {
    CoreFlowServices s = services();
    auto quit = s.quit;
    call(s.open_choice_prompt, "Are you sure you want to quit?", "Any progress since your last save will be lost.",
         "Quit", "Cancel", [quit] { quit(); }, std::function<void()>{}, PromptStyle::Danger, PromptStyle::Elevated,
         PromptFocus::Cancel);
}

std::string overwrite_prompt_text(const std::vector<ModInstallEntry>& entries) {
    std::string text;
    for (const ModInstallEntry& e : entries) {
        if (!text.empty())
            text += "\n";
        if (e.old_display_name != e.new_display_name)
            text += e.old_display_name + " (" + e.old_version.to_string() + ") -> " + e.new_display_name + " (" +
                    e.new_version.to_string() + ")";
        else
            text += e.new_display_name + " (" + e.old_version.to_string() + " -> " + e.new_version.to_string() + ")";
    }
    return text;
}

void drop_files(const std::list<std::filesystem::path>& paths) {
    CoreFlowServices s = services();
    if (s.is_game_started())
        return;

    call(s.set_modal_tab, "mods");
    hide_all_contexts();
    call(s.open_modal);
    call(s.open_notification_prompt, "Installing Mods", "Please Wait");
    ModInstallPlan plan;
    call(s.start_mod_installation, paths, plan);
    call(s.close_prompt);

    if (!plan.errors.empty()) {
        show_install_errors(s, plan.errors);
        std::vector<std::string> ignored;
        call(s.cancel_mod_installation, plan, ignored);
        return;
    }

    std::vector<ModInstallEntry> entries;
    for (const ModInstallItem& item : plan.items) {
        if (!item.overwrites)
            continue;
        ModInstallEntry e;
        e.new_display_name = item.display_name;
        e.new_mod_id = item.mod_id;
        e.new_version = item.version;
        std::string old_id = s.get_mod_id_from_filename(file_name_of(item.path));
        std::optional<mavlen::mods::ModDetails> details;
        if (!old_id.empty())
            details = s.get_mod_details(old_id);
        if (details) {
            e.old_display_name = details->display_name;
            e.old_mod_id = details->mod_id;
            e.old_version = details->version;
        } else {
            e.old_display_name = "?";
        }
        entries.push_back(std::move(e));
    }

    if (entries.empty()) {
        finish_plan(s, plan);
        return;
    }

    // Each action owns its copy of the plan.
    auto confirm_plan = std::make_shared<ModInstallPlan>(plan);
    auto cancel_plan = std::make_shared<ModInstallPlan>(std::move(plan));
    call(s.open_choice_prompt, "Overwrite Mods?", overwrite_prompt_text(entries), "Overwrite", "Cancel",
         [s, confirm_plan] {
             s.close_mods();
             finish_plan(s, *confirm_plan);
         },
         [s, cancel_plan] {
             std::vector<std::string> ignored;
             call(s.cancel_mod_installation, *cancel_plan, ignored);
         },
         PromptStyle::Success, PromptStyle::Danger, PromptFocus::Cancel);
}

} // namespace mavlenui
