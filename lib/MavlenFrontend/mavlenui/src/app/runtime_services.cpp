#include "mavlenui/runtime_services.h"

#include "mavlenui/theme.h"

namespace mavlenui {

void show_runtime_message(const std::string& text) { message_box(text.c_str()); }

osmantle::error_handling::ErrorHandlingCallbacks error_handling_callbacks() {
    osmantle::error_handling::ErrorHandlingCallbacks callbacks;
    callbacks.show_message = &show_runtime_message;
    return callbacks;
}

} // namespace mavlenui
