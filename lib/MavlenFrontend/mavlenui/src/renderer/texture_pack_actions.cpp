/*
 * Collects texture pack changes from the mod runtime and the UI in a queue and later applies them
 * in one go to the renderer's texture cache. The enable, disable and update functions only queue
 * an action. TexturePackState drains the queue when asked, updates its two sets of mod ids, and
 * hands the sink the resulting list of pack directories in order of precedence. A pack is loaded
 * when its mod is enabled and its own config option has not switched it off.
 */
#include "mavlenui/texture_pack_actions.h"

#include "mavlenui/theme.h"

#include <mavlen/mods/mod_manager.h>
#include <mavlen/mods/mods.h>
#include <textures/texture_cache.h>

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>

namespace mavlenui::renderer {

namespace {

// Created on first use, so it exists for whichever caller comes first. 1024 is the starting
// capacity, not a limit, as enqueue allocates more when needed. The queue keeps the order of
// actions from one thread, but not between threads.
moodycamel::ConcurrentQueue<TexturePackAction>& texture_pack_action_queue() {
    static moodycamel::ConcurrentQueue<TexturePackAction> queue(1024);
    return queue;
}

void queue_action(TexturePackAction action) { texture_pack_action_queue().enqueue(std::move(action)); }

} // namespace

// Accepts a Bool or an Enum with exactly two values under the special id. With report set, a wrong
// option under that id also brings up a message box; an option with another id is turned down
// silently.
bool is_texture_pack_enable_config_option(const mavlen::config::ConfigOption& option, bool report) {
    using mavlen::config::ConfigOptionType;
    if (option.id != texture_pack_enable_option_id)
        return false;
    if (option.type == ConfigOptionType::Bool)
        return true;
    if (option.type == ConfigOptionType::Enum) {
        // Null when the parameters are of another kind, which is then treated like a wrong number
        // of values.
        const auto* params = std::get_if<mavlen::config::ConfigOptionEnumParams>(&option.params);
        if (params && params->options.size() == 2)
            return true;
        if (report)
            message_box("Mod has the special config option id for enabling an HD texture pack "
                        "(\"_mavlen_texture_pack_enabled\"), but the config option doesn't have exactly 2 values.");
        return false;
    }
    if (report)
        message_box("Mod has the special config option id for enabling an HD texture pack "
                    "(\"_mavlen_texture_pack_enabled\"), but the config option is not an enum.");
    return false;
}

// Queues the enable first, then a second action for the state of the mod's own option. Without a
// usable option there is no second action, and an earlier mark left by the option stays as it is.
void enable_texture_pack(const std::string& mod_id, const mavlen::config::Config* mod_config) {
    using mavlen::config::ConfigOptionType;
    queue_action(TexturePackEnableAction{mod_id});
    if (!mod_config || !mod_config->has_option(texture_pack_enable_option_id))
        return;
    const mavlen::config::ConfigOption& option = mod_config->get_option(texture_pack_enable_option_id);
    if (!is_texture_pack_enable_config_option(option, false))
        return;
    const mavlen::config::OptionValue value = mod_config->get_option_value(texture_pack_enable_option_id);
    // Stays false if the stored value is not of the option's type, so such a pack is queued as
    // switched off. For an Enum, value 0 means off and 1 means on.
    bool allowed = false;
    if (option.type == ConfigOptionType::Enum) {
        const auto* v = std::get_if<uint32_t>(&value);
        allowed = v && *v != 0;
    } else if (option.type == ConfigOptionType::Bool) {
        const auto* v = std::get_if<bool>(&value);
        allowed = v && *v;
    }
    if (allowed)
        queue_action(TexturePackSecondaryEnableAction{mod_id});
    else
        queue_action(TexturePackSecondaryDisableAction{mod_id});
}

// Does not touch the option's mark, so a pack switched off by its option is still off when the mod
// is enabled again.
void disable_texture_pack(const std::string& mod_id) { queue_action(TexturePackDisableAction{mod_id}); }
// Carries no mod id: its mere presence in the queue makes the next drain rebuild the list.
void trigger_texture_pack_update() { queue_action(TexturePackUpdateAction{}); }
// Lifts the option's mark only; the pack still needs its mod to be enabled.
void secondary_enable_texture_pack(const std::string& mod_id) { queue_action(TexturePackSecondaryEnableAction{mod_id}); }
void secondary_disable_texture_pack(const std::string& mod_id) {
    queue_action(TexturePackSecondaryDisableAction{mod_id});
}

// The mod runtime calls these with its mutex held: read the handle, never
// the runtime's public functions.
void enable_texture_pack(mavlen::mods::ModManager&, mavlen::mods::ModHandle& mod) {
    // The config pointer may be null, in which case just the enable is queued.
    enable_texture_pack(mod.manifest.mod_id, mod.config.get());
}
void disable_texture_pack(mavlen::mods::ModManager&, mavlen::mods::ModHandle& mod) {
    disable_texture_pack(mod.manifest.mod_id);
}
void trigger_texture_pack_update(mavlen::mods::ModManager&) { trigger_texture_pack_update(); }

mavlen::mods::ModContentType texture_pack_content_type() {
    mavlen::mods::ModContentType type;
    type.content_filename = "lumra.json";
    type.allow_runtime_toggle = true; // packs change at the next graphics task
    type.on_enabled = [](mavlen::mods::ModManager& m, mavlen::mods::ModHandle& h) { enable_texture_pack(m, h); };
    type.on_disabled = [](mavlen::mods::ModManager& m, mavlen::mods::ModHandle& h) { disable_texture_pack(m, h); };
    // A new order leaves both sets alone but can change which pack wins, so the list has to be
    // rebuilt.
    type.on_reordered = [](mavlen::mods::ModManager& m) { trigger_texture_pack_update(m); };
    return type;
}

void TextureCacheSink::load(const std::vector<Lumra::ReplacementDirectory>& packs) {
    cache.loadReplacementDirectories(packs);
}
void TextureCacheSink::clear() { cache.clearReplacementDirectories(); }

// Passed in as functions so that TexturePackState does not depend on the mod runtime itself.
ModOrderLookups mod_runtime_lookups() {
    return {[](const std::string& id) { return mavlen::mods::get_mod_index(id); },
            [](const std::string& id) { return mavlen::mods::get_mod_path(id); }};
}

// Returns true if at least one action was waiting, even if the list comes out the same. The sets
// persist between calls and are changed here without a lock, so calls must not overlap.
bool TexturePackState::apply_texture_pack_actions(TexturePackSink& sink, const ModOrderLookups& lookups) {
    bool changed = false;
    TexturePackAction action;
    // Everything waiting is taken before the list is built, so many actions cost a single load.
    while (texture_pack_action_queue().try_dequeue(action)) {
        changed = true;
        std::visit(
            [this](auto& a) {
                using T = std::decay_t<decltype(a)>;
                // The two sets are independent, and repeated actions do no harm since an id is
                // held once. An update action matches no branch and only sets changed.
                if constexpr (std::is_same_v<T, TexturePackEnableAction>)
                    enabled_texture_packs.insert(a.mod_id);
                else if constexpr (std::is_same_v<T, TexturePackDisableAction>)
                    enabled_texture_packs.erase(a.mod_id);
                else if constexpr (std::is_same_v<T, TexturePackSecondaryEnableAction>)
                    option_disabled_texture_packs.erase(a.mod_id);
                else if constexpr (std::is_same_v<T, TexturePackSecondaryDisableAction>)
                    option_disabled_texture_packs.insert(a.mod_id);
            },
            action);
    }
    // With nothing queued the cache is left alone, which keeps the call cheap for display lists
    // that bring no pack changes.
    if (!changed)
        return false;

    // Pairs each id with its position in the mod order for the sort below: mods at positions 0 and
    // 2 are handed on as 2, then 0, and the one at 0 wins.
    std::vector<std::pair<std::size_t, std::string>> active;
    for (const std::string& id : enabled_texture_packs)
        if (!option_disabled_texture_packs.count(id))
            active.emplace_back(lookups.mod_index(id), id);
    // Highest position first: the cache lets later packs win, so the mod
    // that comes first in the mod order takes precedence.
    std::stable_sort(active.begin(), active.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Lumra::ReplacementDirectory> packs;
    for (const auto& [index, id] : active) {
        std::filesystem::path path = lookups.mod_path(id);
        // A mod the runtime no longer knows has no pack to load.
        if (!path.empty())
            packs.emplace_back(std::move(path), std::string());
    }
    // An empty list goes to clear(), so that switching off the last pack also removes its
    // replacements.
    if (packs.empty())
        sink.clear();
    else
        sink.load(packs);
    return true;
}

} // namespace mavlenui::renderer
