#pragma once
// Helpers the units of the mod natives share.
#include "mavlenui/element.h"

#include <cstdint>
#include <string>

namespace mavlenui::api {

// The element's navigation in that direction goes to the target, by its id.
void set_nav_target(Element& element, NavDirection direction, Element& target);

// The UI name of a mod texture: "?/mod_api/" and the id in decimal.
std::string texture_name(std::int32_t id);

} // namespace mavlenui::api
