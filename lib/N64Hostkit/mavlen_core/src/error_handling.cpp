/*
 * Prints errors to standard error before any callback runs, so the text appears even without one;
 * fatal_exit flushes both streams itself because std::_Exit need not do so.
 */
#include "mavlen_core/error_handling.h"

#include <cstdio>
#include <cstdlib>

namespace osmantle::error_handling {
namespace {
// Its callback is null until install_callbacks copies a set in.
ErrorHandlingCallbacks installed;
} // namespace

void install_callbacks(const ErrorHandlingCallbacks& callbacks) { installed = callbacks; }

void message_box(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (installed.show_message) installed.show_message(text);
}

void fatal_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace osmantle::error_handling
