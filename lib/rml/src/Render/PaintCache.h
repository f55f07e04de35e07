#pragma once
#include "../Text/FontEngine.h"
#include "GeometryBackgroundBorder.h"
#include <RmlUi/Core/Vertex.h>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace Rml {

class Element;
class GlyphAtlas;

// A context's geometry of the last frame, by element: a box or a run of text whose
// inputs are the same as then is not generated again. Entries of elements not painted
// in a frame go after it. A key holds every input the geometry is made from, so an
// element freed and another made at its address can only ever reuse what it would
// have generated itself.
struct PaintCache {
	struct BoxEntry {
		BackgroundBorder spec;
		std::vector<Vertex> vertices;
		std::vector<int> indices;
		uint64_t frame = 0;
		bool valid = false;
	};
	struct Run {
		const FontFace* face = nullptr;
		float size = 0, letter_spacing = 0;
		String text;
		Vector2f baseline_start;
		ColourbPremultiplied colour;
		uint64_t font_generation = 0;
		const GlyphAtlas* atlas = nullptr;
		std::map<int, std::pair<std::vector<Vertex>, std::vector<int>>> by_page;
		bool valid = false;
	};
	struct TextEntry {
		std::vector<Run> runs;
		uint64_t frame = 0;
	};
	std::unordered_map<const Element*, BoxEntry> boxes;
	std::unordered_map<const Element*, TextEntry> texts;
	uint64_t frame = 0;

	// Drops what the frame just painted did not use.
	void Sweep() {
		std::erase_if(boxes, [&](const auto& e) { return e.second.frame != frame; });
		std::erase_if(texts, [&](const auto& e) { return e.second.frame != frame; });
	}
};

inline bool operator==(const BackgroundBorder& a, const BackgroundBorder& b) {
	for (int i = 0; i < 4; i++)
		if (a.radii[i] != b.radii[i] || !(a.border[i] == b.border[i]))
			return false;
	return a.border_position == b.border_position && a.background == b.background && a.box == b.box;
}

} // namespace Rml
