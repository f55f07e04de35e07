/*
 * Turns string views into the owned strings the layer below takes; a fatal error shows its text
 * first because fatal_exit does not return.
 */
#include "mavlen_core/error_path.h"

#include "mavlen_core/error_handling.h"

#include <string>

namespace mavlen::detail {

void show_message(std::string_view text) { osmantle::error_handling::message_box(std::string(text)); }

void fatal_error(std::string_view text, const char* function, const char* file, int line) {
    show_message(text);
    osmantle::error_handling::fatal_exit(file, line, function, 1);
}

} // namespace mavlen::detail
