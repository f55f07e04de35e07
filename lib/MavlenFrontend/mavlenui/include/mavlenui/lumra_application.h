#pragma once
// The renderer application behind the UI's renderer context: installs the factory
// that makes a Lumra::Application for every context.
namespace Lumra {
class ApplicationFacade;
}

namespace mavlenui::renderer {

class RendererApplication;

void install_lumra_application();
// The renderer application behind one the installed factory made, else null: for
// tests and tools that look at the renderer's own state.
Lumra::ApplicationFacade* lumra_application_facade(RendererApplication* app);

} // namespace mavlenui::renderer
