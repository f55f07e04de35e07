/*
 * Prints messages to stderr and ends the process on a fatal error.
 */
#include "error_path.h"

#include <cstdio>
#include <cstdlib>

namespace mavlen::detail {

void show_message(std::string_view text) {
    // The precision bounds the output, because a string_view need not end in a zero.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void fatal_error(std::string_view text, const char* function, const char* file, int line) {
    show_message(text);
    constexpr int status = 1;
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    // Skips exit handlers and static destructors, hence the flush above.
    std::_Exit(status);
}

} // namespace mavlen::detail
