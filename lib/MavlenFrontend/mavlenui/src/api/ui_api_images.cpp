// Images from mods: textures made of pixels or image-file bytes in the mod's
// memory, with process-wide ids, and the elements that show them.
#include "mavlenui/ui_api.h"

#include "native_args.h"
#include "ui_api_natives.h"

#include "mavlenui/element.h"
#include "mavlenui/ui_frame_tasks.h"
#include "mavlenui/ui_startup.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace mavlenui::api {

namespace {

struct Images {
    std::mutex mutex;
    std::int32_t next_id = 0;
    std::unordered_set<std::int32_t> live;
};
Images& images() {
    static Images i;
    return i;
}

std::int32_t next_texture_id() {
    Images& i = images();
    std::lock_guard lock(i.mutex);
    const std::int32_t id = i.next_id++;
    i.live.insert(id);
    return id;
}

// The bytes go straight into the buffer the queue keeps: one copy out of the
// mod's memory, none more on this thread. The queue is fed from the UI frame:
// handing it over here would take the UI mutex while the mod holds its
// context's, the reverse of the frame's order.
std::vector<std::uint8_t> copy_out(std::uint8_t* rdram, std::uint32_t address, std::uint64_t size, const Site& site) {
    // Checked before anything is allocated: a wrapped or huge size never gets a buffer.
    if (size > MAVLEN_DIRECT_SIZE)
        bad_address(site.native, site.file, site.line);
    std::vector<std::uint8_t> bytes(size);
    read_guest_bytes(rdram, address, size, bytes.data(), site);
    return bytes;
}

void mavlenui_create_texture_rgba32(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t pixels = arg(ctx, 0), width = arg(ctx, 1), height = arg(ctx, 2);
    // In 64 bits: width × height × 4 must not wrap into a small copy.
    const std::uint64_t size = std::uint64_t(width) * height * 4;
    std::vector<std::uint8_t> bytes = copy_out(rdram, pixels, size, MODUI_SITE("mavlenui_create_texture_rgba32"));
    const std::int32_t id = next_texture_id();
    defer_to_ui_frame([name = texture_name(id), bytes = std::move(bytes), width, height] {
        queue_image_from_bytes_rgba32(name, bytes, width, height);
    });
    set_return(ctx, std::uint32_t(id));
}

void mavlenui_create_texture_image_bytes(std::uint8_t* rdram, mavlen_context* ctx) {
    std::vector<std::uint8_t> bytes =
        copy_out(rdram, arg(ctx, 0), arg(ctx, 1), MODUI_SITE("mavlenui_create_texture_image_bytes"));
    const std::int32_t id = next_texture_id();
    defer_to_ui_frame([name = texture_name(id), bytes = std::move(bytes)] { queue_image_from_bytes_file(name, bytes); });
    set_return(ctx, std::uint32_t(id));
}

void release_texture(std::int32_t id) {
    std::string name = texture_name(id);
    Images& i = images();
    std::lock_guard lock(i.mutex);
    if (i.live.erase(id) == 0)
        mod_error("Fatal error in mod - attempted to destroy texture that doesn't exist!", "release_texture", __FILE__,
                  __LINE__);
    // The engine's texture table has no lock: only the UI frame touches it.
    defer_to_ui_frame([name = std::move(name)] { release_image(name); });
}

void mavlenui_destroy_texture(std::uint8_t*, mavlen_context* ctx) { release_texture(std::int32_t(arg(ctx, 0))); }

void mavlenui_set_imageview_texture(std::uint8_t*, mavlen_context* ctx) {
    Element* e = element_from_arg(arg(ctx, 0), "Fatal error in mod - attempted to set texture of non-element",
                                  MODUI_SITE("mavlenui_set_imageview_texture"));
    e->set_src(texture_name(std::int32_t(arg(ctx, 1))));
}

} // namespace

std::string texture_name(std::int32_t id) { return "?/mod_api/" + std::to_string(id); }

namespace {
#define MODUI_EXPORT(native) UiExport{#native, native}
const UiExport image_export_table[] = {
    MODUI_EXPORT(mavlenui_create_texture_rgba32),
    MODUI_EXPORT(mavlenui_create_texture_image_bytes),
    MODUI_EXPORT(mavlenui_destroy_texture),
    MODUI_EXPORT(mavlenui_create_imageview),
    MODUI_EXPORT(mavlenui_set_imageview_texture),
};
} // namespace

} // namespace mavlenui::api

namespace mavlenui {

std::span<const UiExport> image_exports() { return api::image_export_table; }

void register_image_exports() { api::register_exports(image_exports()); }

void reset_mod_textures_for_test() {
    api::Images& i = api::images();
    std::lock_guard lock(i.mutex);
    i.next_id = 0;
    i.live.clear();
}

} // namespace mavlenui
