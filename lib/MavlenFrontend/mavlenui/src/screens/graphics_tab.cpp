/*
 * Builds the graphics settings page and carries its stored values to the renderer. The options are
 * registered once; after that, loading or saving the config refreshes the downsampling note and
 * pushes the applied values out through one conversion function. Readers take a pending flag that
 * picks between staged edits and applied values. Hardware facts and the fullscreen toggle can come
 * from other threads, so their public functions only queue work, and matching functions ending in
 * _now do it on the UI frame. The tab has to be created before the rest is used, because the
 * config lookup throws until then.
 */
#include "mavlenui/elements/modal.h"
#include "mavlenui/screens/config_modal.h"
#include "mavlenui/ui_frame_tasks.h"

#include "osmantle/renderer.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <variant>

namespace mavlenui::config {
namespace {

using mavlen::config::Config;
using mavlen::config::EnumOptionList;
using mavlen::config::OptionChangeContext;
using mavlen::config::OptionValue;
using nlohmann::json;

// Set at the top of create_graphics_tab, so a callback that runs while options are still being
// added already passes the check in get_graphics_config.
bool graphics_config_created = false;

// The leading numbers are what the rest of the code compares: update_downsampling_note tests 0 and
// 1, and the disable rule on ds_option names 2. Renumbering an entry means changing those places
// too.
const EnumOptionList resolution = {{0, "Original", "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto", "Auto"}};
// The numbers are 0, 2 and 4, not list positions; update_downsampling_note looks for exactly 2 and
// 4.
const EnumOptionList downsampling = {{0, "Off", "Off"}, {2, "2x", "2x"}, {4, "4x", "4x"}};
const EnumOptionList window_mode = {{0, "Windowed", "Windowed"}, {1, "Fullscreen", "Fullscreen"}};
const EnumOptionList graphics_api = {{0, "Auto", "Auto"}, {1, "D3D12", "D3D12"}, {2, "Vulkan", "Vulkan"}};
const EnumOptionList aspect_ratio = {{0, "Original", "Original"}, {1, "Expand", "Expand"}};
// These numbers are not sample counts: 1 stands for 2X and 2 for 4X. update_msaa_support_now
// disables entries by the same numbers.
const EnumOptionList anti_aliasing = {{0, "None", "None"}, {1, "MSAA2X", "2X"}, {2, "MSAA4X", "4X"}};
const EnumOptionList frame_rate = {{0, "Original", "Original"}, {1, "Display", "Display"}, {2, "Manual", "Manual"}};
const EnumOptionList high_precision = {{0, "Auto", "Auto"}, {1, "On", "On"}, {2, "Off", "Off"}};
const EnumOptionList hud_placement = {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}};

// With pending set, this reads the staged value that has not been applied yet; otherwise it reads
// the applied one.
OptionValue graphics_value(const std::string& id, bool pending) {
    Config& c = get_graphics_config();
    return pending ? c.get_pending_option_value(id) : c.get_option_value(id);
}
// Fits enum options only. std::get throws std::bad_variant_access when the option holds another
// type, which is why developer_mode and rr_manual_value are read through graphics_value instead.
uint32_t graphics_u32(const std::string& id, bool pending) { return std::get<uint32_t>(graphics_value(id, pending)); }

// A number or a bool from the file; anything else (or nothing) keeps the
// default, so one odd entry does not stop the whole start-up.
OptionValue read_downsampling(const json& value) {
    if (value.is_boolean()) return uint32_t(value.get<bool>());
    // is_number_integer is also true for unsigned numbers, so this test has to come first. A value
    // above the uint32_t range, such as 4294967296, fails the inner check and drops to the 0 at
    // the end.
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v <= std::numeric_limits<uint32_t>::max()) return uint32_t(v);
    } else if (value.is_number_integer()) {
        // Reached for signed numbers; -1 fails the lower bound and ends up as 0.
        const int64_t v = value.get<int64_t>();
        if (v >= 0 && v <= int64_t(std::numeric_limits<uint32_t>::max())) return uint32_t(v);
    } else if (value.is_number_float()) {
        // Drops the fraction, so 2.9 reads as 2. The range is checked before the cast because
        // converting an out-of-range double to uint32_t is undefined; NaN fails both comparisons
        // and gives 0.
        const double v = std::trunc(value.get<double>());
        if (v >= 0 && v <= double(std::numeric_limits<uint32_t>::max())) return uint32_t(v);
    }
    // Must stay equal to the default passed for ds_option in create_graphics_tab.
    return uint32_t(0);
}

json write_downsampling(const OptionValue& value) {
    // get_if gives null rather than throwing when the value holds another type, so saving goes on
    // with a 0.
    const uint32_t* v = std::get_if<uint32_t>(&value);
    return v ? json(*v) : json(0u);
}

// new_resolution may be null, and then the resolution is read from the config in the same context
// as the downsampling value. The resolution callback passes its new value directly, so the note
// does not depend on the config already holding it.
void refresh_downsampling_note(OptionChangeContext context, const OptionValue* new_resolution) {
    const bool pending = context == OptionChangeContext::Temporary;
    const uint32_t res = new_resolution ? std::get<uint32_t>(*new_resolution) : graphics_u32("res_option", pending);
    update_downsampling_note(res, graphics_u32("ds_option", pending));
}

} // namespace

std::string refresh_rate_description(int32_t refresh_rate) {
    return "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have "
           "issues with <mavlen-color primary>Display</mavlen-color> mode while using an external frame limiter, use "
           "<mavlen-color primary>Manual</mavlen-color> mode instead and configure it to that same frame "
           "limit.<br /><br /><mavlen-color primary>Detected display refresh rate: " +
           std::to_string(refresh_rate) + "hz</mavlen-color>";
}

// The ids and value types registered here are a contract with build_graphics_config, which reads
// each of them by name and type. A renamed id or a changed option type has to be changed there as
// well.
Config& create_graphics_tab(const std::string& name) {
    graphics_config_created = true;
    Config& c = create_config_tab(name, "graphics", true);
    // A first start reads no file and runs no change callback: the note of
    // the loaded (or default) values is set here as well.
    c.save_callback = c.load_callback = [] {
        // Permanent with a null resolution makes both halves of the note come from applied values,
        // the same ones sync_graphics_config sends on the next line.
        refresh_downsampling_note(OptionChangeContext::Permanent, nullptr);
        sync_graphics_config();
    };
    c.add_bool_option("developer_mode", "Dev Mode", "Enables developer features.", false, true);
    c.add_enum_option("res_option", "Resolution",
                      "Sets the output resolution of the game. <mavlen-color primary>Original</mavlen-color> matches "
                      "the game's original 240p resolution. <mavlen-color primary>Original 2x</mavlen-color> will "
                      "render at 480p. <mavlen-color primary>Auto</mavlen-color> will scale based on the game "
                      "window's resolution.",
                      resolution, 2);
    // The address of the local v is enough here, since refresh_downsampling_note reads it before
    // returning and keeps no pointer.
    c.set_option_change_callback("res_option", [](OptionValue v, OptionValue, OptionChangeContext context) {
        refresh_downsampling_note(context, &v);
    });
    c.add_enum_option("ds_option", "Downsampling Quality",
                      "Renders at a higher resolution and scales it down to the output resolution for increased "
                      "quality. Only available in <mavlen-color primary>Original</mavlen-color> and <mavlen-color "
                      "primary>Original 2x</mavlen-color> resolution.<br /><br />Note: <mavlen-color "
                      "primary>4x</mavlen-color> downsampling quality at <mavlen-color primary>Original "
                      "2x</mavlen-color> resolution may cause performance issues on low end devices, as it will "
                      "cause the game to render <mavlen-color warning>at almost 4k internal resolution</mavlen-color>.",
                      downsampling, 0);
    // The new value is not handed on; refresh_downsampling_note reads ds_option back from the
    // config, staged or applied according to the context.
    c.set_option_change_callback("ds_option", [](OptionValue, OptionValue, OptionChangeContext context) {
        refresh_downsampling_note(context, nullptr);
    });
    // 2u is Auto in the resolution list, the same case in which update_downsampling_note says that
    // downsampling is not available.
    c.add_option_disable_dependency("ds_option", "res_option", 2u);
    // The reader and writer are a pair: the setting is stored as a bare number such as 4, and the
    // reader also accepts booleans and floats.
    c.set_option_json_reader("ds_option", read_downsampling);
    c.set_option_json_writer("ds_option", write_downsampling);
    c.add_enum_option("ar_option", "Aspect Ratio",
                      "Sets the horizontal aspect ratio. <mavlen-color primary>Original</mavlen-color> uses the "
                      "game's original 4:3 aspect ratio. <mavlen-color primary>Expand</mavlen-color> will adjust to "
                      "match the game window's aspect ratio.",
                      aspect_ratio, 1);
    // The default depends on the platform: 1 (Fullscreen) where it prefers fullscreen, otherwise 0
    // (Windowed).
    c.add_enum_option("wm_option", "Window Mode",
                      "Sets whether the game should display <mavlen-color primary>Windowed</mavlen-color> or "
                      "<mavlen-color primary>Fullscreen</mavlen-color>. You can also use <mavlen-color "
                      "primary>F11</mavlen-color> or <mavlen-color primary>Alt + Enter</mavlen-color> to toggle this "
                      "option.",
                      window_mode, platform_prefers_fullscreen() ? 1 : 0);
    // The 60 in the text is a starting figure; update_refresh_rate_descriptions replaces both
    // descriptions once the real rate is passed in.
    c.add_enum_option("rr_option", "Framerate", refresh_rate_description(60), frame_rate, 1);
    c.add_number_option("rr_manual_value", "", refresh_rate_description(60), 20, 240, 1, 0, false, 60);
    // Hidden for 0 (Original) and 1 (Display), so the number shows only with 2 (Manual).
    c.add_option_hidden_dependency("rr_manual_value", "rr_option", 0u, 1u);
    c.add_enum_option("msaa_option", "MS Anti-Aliasing",
                      "Sets the multisample anti-aliasing (MSAA) quality level. This reduces jagged edges in the "
                      "final image at the expense of rendering performance.<br /><br /><mavlen-color primary>Note: "
                      "This option won't be available if your GPU does not support programmable MSAA sample "
                      "positions, as it is currently required to avoid rendering glitches.</mavlen-color>",
                      anti_aliasing, 1);
    c.add_enum_option("hr_option", "HUD Placement",
                      "Adjusts the placement of HUD elements to fit the selected aspect ratio. <mavlen-color "
                      "primary>Expand</mavlen-color> will use the aspect ratio of the game's output window.",
                      hud_placement, 1);
    c.add_enum_option("api_option", "Graphics API", "Selects the graphics API to use.", graphics_api, 0, true);
    c.add_enum_option("hpfb_option", "High Precision Framebuffer", "Sets whether to use a high precision framebuffer.",
                      high_precision, 2, true);
    return c;
}

Config& get_graphics_config() {
    if (!graphics_config_created)
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
    return get_config("graphics");
}

// Copies the options into the renderer's own structure, from staged or applied values as asked. An
// option stored under an unexpected type makes std::get throw instead of sending a wrong setting.
osmantle::renderer::GraphicsConfig build_graphics_config(bool pending) {
    osmantle::renderer::GraphicsConfig g;
    g.developer_mode = std::get<bool>(graphics_value("developer_mode", pending));
    g.res_option = int32_t(graphics_u32("res_option", pending));
    g.wm_option = int32_t(graphics_u32("wm_option", pending));
    g.hr_option = int32_t(graphics_u32("hr_option", pending));
    g.api_option = int32_t(graphics_u32("api_option", pending));
    g.ar_option = int32_t(graphics_u32("ar_option", pending));
    g.msaa_option = int32_t(graphics_u32("msaa_option", pending));
    g.rr_option = int32_t(graphics_u32("rr_option", pending));
    g.hpfb_option = int32_t(graphics_u32("hpfb_option", pending));
    // Number options are held as double; the cast cuts towards zero, so 59.9 would become 59.
    g.rr_manual_value = int32_t(std::get<double>(graphics_value("rr_manual_value", pending)));
    g.ds_option = int32_t(graphics_u32("ds_option", pending));
    return g;
}

// Passes false, so staged edits stay out of the renderer until they are applied.
void sync_graphics_config() { osmantle::renderer::set_graphics_config(build_graphics_config(false)); }

// The figures are output height times factor: 240 lines at 4 give 960p, and 480 lines at 2 also
// give 960p. With a fixed resolution, a factor other than 2 or 4 clears the note; a resolution
// above 1 shows the unavailable message whatever the factor is.
void update_downsampling_note(uint32_t res, uint32_t ds) {
    const char* note = "";
    if (res == 0) {
        note = ds == 2 ? "Rendered in 480p and scaled to 240p" : ds == 4 ? "Rendered in 960p and scaled to 240p" : "";
    } else if (res == 1) {
        note = ds == 2 ? "Rendered in 960p and scaled to 480p" : ds == 4 ? "Rendered in 4K and scaled to 480p" : "";
    } else {
        note = "Downsampling is not available at auto resolution";
    }
    get_graphics_config().set_enum_option_details("ds_option", note);
}

// Touches the config directly, so it belongs on the UI frame; other threads go through
// update_msaa_support. Without sample positions the whole option is turned off and max_msaa is
// ignored.
void update_msaa_support_now(bool sample_positions, int32_t max_msaa) {
    Config& c = get_graphics_config();
    if (!sample_positions) {
        c.set_enum_option_details("msaa_option", "Not available (missing sample positions support)");
        c.set_option_disabled("msaa_option", true);
        return;
    }
    // max_msaa uses the numbering of the anti_aliasing list: 0 or less rules out 2X and 4X, 1
    // rules out only 4X, and 2 or more leaves both as they are.
    if (max_msaa <= 0) {
        c.set_enum_option_value_disabled("msaa_option", 1, true);
        c.set_enum_option_value_disabled("msaa_option", 2, true);
    } else if (max_msaa == 1) {
        c.set_enum_option_value_disabled("msaa_option", 2, true);
    }
}

void update_refresh_rate_descriptions_now(int32_t refresh_rate) {
    Config& c = get_graphics_config();
    const std::string text = refresh_rate_description(refresh_rate);
    c.set_option_description("rr_option", text);
    c.set_option_description("rr_manual_value", text);
}

void toggle_fullscreen_now() {
    Config& c = get_graphics_config();
    // Starts from the staged mode, so the toggle flips what the page shows. 0 becomes 1, and
    // anything else becomes 0.
    const uint32_t mode = std::get<uint32_t>(c.get_pending_option_value("wm_option"));
    // Queues a value update, so an open page shows the new mode.
    c.set_option_value_and_update("wm_option", uint32_t(mode == 0 ? 1 : 0));
    // Has to come before the sync, which reads applied values only. Just wm_option is applied, so
    // other staged edits are left waiting.
    c.apply_option_value("wm_option");
    sync_graphics_config();
}

// Threads other than the UI frame's hand their change over; the frame runs
// them one at a time under the UI mutex, as it does its own edits.
void update_msaa_support(bool sample_positions, int32_t max_msaa) {
    // Both arguments are captured by value because the lambda may run after this call has
    // returned.
    defer_to_ui_frame([sample_positions, max_msaa] { update_msaa_support_now(sample_positions, max_msaa); });
}
void update_refresh_rate_descriptions(int32_t refresh_rate) {
    defer_to_ui_frame([refresh_rate] { update_refresh_rate_descriptions_now(refresh_rate); });
}
void toggle_fullscreen() {
    defer_to_ui_frame([] { toggle_fullscreen_now(); });
}

namespace detail {
// Makes get_graphics_config throw again until the next create_graphics_tab; the stored config
// itself is not touched.
void reset_graphics_flag() { graphics_config_created = false; }
} // namespace detail

} // namespace mavlenui::config
