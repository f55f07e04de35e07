#pragma once
// The renderer callbacks a boot test hands the runtime: the UI's renderer
// context over the renderer application, as the port's callbacks make it, with
// the application passed to `adopt` once it is set up. (A file of its own: the
// UI's headers and the renderer's draw-state headers share record names.)
#include <osmantle/renderer.h>

#include <functional>

namespace Lumra {
class ApplicationFacade;
}

namespace renderer_boot {

// Installs the renderer application's factory and the UI's fonts and name.
void prepare_renderer();
// Mods carrying "lumra.json" bring texture packs, as the program registers them.
void register_texture_pack_content();
osmantle::renderer::RendererCallbacks renderer_callbacks(void (*adopt)(Lumra::ApplicationFacade&));

} // namespace renderer_boot
