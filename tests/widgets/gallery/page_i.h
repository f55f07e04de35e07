#pragma once
// What the tests of gallery page I share with the page.
#include <string>
#include <vector>

namespace gallery {

// Every press on page I, in order: the widget's id (and "/2" for a second
// callback of the same press).
std::vector<std::string>& page_i_log();

inline constexpr const char* gallery_picture_name = "?/gallery/picture";

} // namespace gallery
