#pragma once
// What the runtime's operating-system layer takes from the UI core: the error
// message box behind its error-handling callback. (The renderer interface is
// mavlenui::renderer::renderer_callbacks, in renderer_context.h.)
#include <mavlen_core/error_handling.h>

#include <string>

namespace mavlenui {

// Shows the text in an error box titled with the program's name; any thread.
void show_runtime_message(const std::string& text);
osmantle::error_handling::ErrorHandlingCallbacks error_handling_callbacks();

} // namespace mavlenui
