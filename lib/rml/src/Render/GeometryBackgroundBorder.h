#pragma once
#include <RmlUi/Core/Box.h>
#include <RmlUi/Core/Vertex.h>
#include <vector>

namespace Rml {

// Triangles of a box's background and borders. Corners are circles (ellipses inside when the
// two borders meeting there differ), radii scaled down together when they do not fit; each
// corner's border is split half-way round between the colours of its two sides.
struct BackgroundBorder {
	Vector2f border_position;  // top-left of the border box
	Box box;
	float radii[4] = {};       // top-left, top-right, bottom-right, bottom-left
	ColourbPremultiplied background;
	ColourbPremultiplied border[4]; // top, right, bottom, left
};

void GenerateBackgroundBorder(const BackgroundBorder& spec, std::vector<Vertex>& vertices, std::vector<int>& indices);
// Just the filled outline of an area with the box's corner shapes (clip masks).
void GenerateRoundedArea(Vector2f border_position, const Box& box, BoxArea area, const float radii[4], std::vector<Vertex>& vertices,
	std::vector<int>& indices);
// Radii after the scaling that makes adjacent ones fit the border box.
void FitRadii(Vector2f border_size, const float in[4], float out[4]);

} // namespace Rml
