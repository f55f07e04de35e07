// The renderer behind the installed callbacks, and the stored graphics settings.
#include "layer_threads.h"
#include "osmantle/callbacks.h"
#include "mavlen_core/error_handling.h"
#include "osmantle/renderer.h"

#include <mutex>

namespace osmantle::renderer {
namespace {

// Held for each access to stored_config, which the Gfx Thread reads while other threads may set
// it.
std::mutex config_mutex;
GraphicsConfig stored_config;

} // namespace

std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, mavlen::WindowHandle window,
                                                       bool developer_mode) {
    const auto create = installed_callbacks().renderer.create_render_context;
    if (create == nullptr) {
        error_handling::message_box(
            "[Error] The mandatory render callback `create_render_context` was not registered");
        error_handling::fatal_exit(__FILE__, __LINE__, "create_render_context", 1);
    }
    return create(rdram, window, developer_mode);
}

std::string graphics_api_name(GraphicsApi api) {
    // An installed name callback answers for every value; the switch is only the fallback.
    if (const auto name = installed_callbacks().renderer.graphics_api_name) return name(api);
    switch (api) {
        case GraphicsApi::api_auto: return "Auto";
        case GraphicsApi::d3d12: return "D3D12";
        case GraphicsApi::vulkan: return "Vulkan";
        case GraphicsApi::metal: return "Metal";
    }
    return "[Unknown graphics API]";
}

// The action carries no settings: the Gfx Thread calls get_graphics_config when it runs it.
// Storing must therefore come before enqueuing, or the action could read the old settings and the
// change would go unapplied. Two quick changes queue two actions, and both may read the second
// one's settings.
void set_graphics_config(const GraphicsConfig& config) {
    {
        std::lock_guard lock(config_mutex);
        stored_config = config;
    }
    enqueue_gfx_action(UpdateConfigAction{});
}

// The copy is made before the lock is released, so a caller never sees a half-written config.
GraphicsConfig get_graphics_config() {
    std::lock_guard lock(config_mutex);
    return stored_config;
}

} // namespace osmantle::renderer
