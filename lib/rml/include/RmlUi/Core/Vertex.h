#pragma once
#include "Types.h"

namespace Rml {

// One vertex of painted geometry: 20 bytes, colour premultiplied.
struct Vertex {
	Vector2f position;
	ColourbPremultiplied colour;
	Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20, "the render interface reads vertices as 20-byte records");

} // namespace Rml
