#pragma once
// What the tests of gallery page II share with the page.
#include <string>
#include <vector>

namespace gallery {

// Every callback of page II, in order: the widget's id, a colon and what it
// reported.
std::vector<std::string>& page_ii_log();

} // namespace gallery
