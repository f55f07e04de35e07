#pragma once
// The renderer application behind the UI's renderer context: installs the factory
// that makes a Lumra::Application for every context.
namespace mavlenui::renderer {

void install_lumra_application();

} // namespace mavlenui::renderer
