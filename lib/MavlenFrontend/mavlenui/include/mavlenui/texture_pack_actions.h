#pragma once
// Texture packs switched on and off by the mod runtime (any thread) become
// actions in one queue; the renderer's Gfx thread drains it before each
// graphics task and hands the texture cache the ordered list of active packs
// only when something changed.
#include "mavlen_config/config.h"

#include <textures/replacement_store.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace mavlen::mods {
class ModManager;
struct ModHandle;
struct ModContentType;
} // namespace mavlen::mods

namespace Lumra {
struct TextureCache;
}

namespace mavlenui::renderer {

struct TexturePackEnableAction { std::string mod_id; };
struct TexturePackDisableAction { std::string mod_id; };
struct TexturePackSecondaryEnableAction { std::string mod_id; };
struct TexturePackSecondaryDisableAction { std::string mod_id; };
struct TexturePackUpdateAction {};
using TexturePackAction = std::variant<TexturePackEnableAction, TexturePackDisableAction,
                                       TexturePackSecondaryEnableAction, TexturePackSecondaryDisableAction,
                                       TexturePackUpdateAction>;

// A mod option with this id lets the user switch the mod's pack off.
inline constexpr const char* texture_pack_enable_option_id = "_mavlen_texture_pack_enabled";

// The mod runtime's callbacks for mods carrying "lumra.json".
void enable_texture_pack(mavlen::mods::ModManager& manager, mavlen::mods::ModHandle& mod);
void disable_texture_pack(mavlen::mods::ModManager& manager, mavlen::mods::ModHandle& mod);
void trigger_texture_pack_update(mavlen::mods::ModManager& manager);
// The content record the start-up registers with the mod runtime.
mavlen::mods::ModContentType texture_pack_content_type();

// Enable with the mod's own option settled from its configuration (may be null).
void enable_texture_pack(const std::string& mod_id, const mavlen::config::Config* mod_config);
void disable_texture_pack(const std::string& mod_id);
void trigger_texture_pack_update();
void secondary_enable_texture_pack(const std::string& mod_id);
void secondary_disable_texture_pack(const std::string& mod_id);

// Whether the option is a well-formed special enable option; with `report`,
// a malformed one is shown to the user.
bool is_texture_pack_enable_config_option(const mavlen::config::ConfigOption& option, bool report);

// Where the packs go: the texture cache, or a test's recorder.
class TexturePackSink {
public:
    virtual ~TexturePackSink() = default;
    virtual void load(const std::vector<Lumra::ReplacementDirectory>& packs) = 0;
    virtual void clear() = 0;
};

class TextureCacheSink : public TexturePackSink {
public:
    explicit TextureCacheSink(Lumra::TextureCache& cache) : cache(cache) {}
    void load(const std::vector<Lumra::ReplacementDirectory>& packs) override;
    void clear() override;

private:
    Lumra::TextureCache& cache;
};

// What the drain asks of the mod runtime; by default its public functions.
struct ModOrderLookups {
    std::function<std::size_t(const std::string&)> mod_index;           // all bits set: unknown
    std::function<std::filesystem::path(const std::string&)> mod_path; // empty: unknown
};
ModOrderLookups mod_runtime_lookups();

// The Gfx thread's state of the packs (one per renderer context).
class TexturePackState {
public:
    // Takes every queued action; when any was taken, hands the sink the
    // active packs, the mod that comes first in the mod order last (it wins).
    // Returns whether the sink was called.
    bool apply_texture_pack_actions(TexturePackSink& sink, const ModOrderLookups& lookups);

    const std::set<std::string>& enabled() const { return enabled_texture_packs; }
    const std::set<std::string>& option_disabled() const { return option_disabled_texture_packs; }

private:
    std::set<std::string> enabled_texture_packs;
    std::set<std::string> option_disabled_texture_packs;
};

} // namespace mavlenui::renderer
