#pragma once
// How the runtime core reports to the user: through the operating-system
// layer's message box and its one fatal path.
#include <string_view>

namespace mavlen::detail {

// A message the user must see.
void show_message(std::string_view text);

// Shows `text`, prints where the program ends and ends it with status 1 without
// running static destructors.
[[noreturn]] void fatal_error(std::string_view text, const char* function, const char* file, int line);

} // namespace mavlen::detail

#define MAVLEN_FATAL(text) ::mavlen::detail::fatal_error((text), __func__, __FILE__, __LINE__)
