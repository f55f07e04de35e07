#pragma once
// The two error routines the whole runtime uses: messages the user must see,
// and the one path that ends the process on unrecoverable misuse.
#include <string>

namespace osmantle::error_handling {

struct ErrorHandlingCallbacks {
    void (*show_message)(const std::string& text) = nullptr;  // callable from any thread
};

// Installed once by the layer's callback set-up, before any of its threads exist.
void install_callbacks(const ErrorHandlingCallbacks& callbacks);

// Prints the text and a newline to standard error, then shows it when a
// message callback is installed.
void message_box(const std::string& text);

// Prints where the process ends and ends it at once with the status, without
// running static destructors.
[[noreturn]] void fatal_exit(const char* file, int line, const char* function, int status);

} // namespace osmantle::error_handling
