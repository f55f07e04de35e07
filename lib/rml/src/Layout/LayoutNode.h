#pragma once
// What layout keeps on an element between passes: its scrollbars, the smooth
// scroll in progress, and what its subtree was last laid out for, so that a
// pass can take a clean subtree's boxes as they stand instead of laying it out
// again.
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ObserverPtr.h>
#include <memory>
#include <optional>
#include <vector>

namespace Rml {

struct LayoutNode {
	// Set by a change that can move or resize boxes here or below; ancestors of a dirty element are dirty too.
	bool dirty = true;

	// Scrollbars: 0 vertical, 1 horizontal. The elements are non-DOM children, made the first time a bar shows.
	ObserverPtr<Element> bars[2];
	ObserverPtr<Element> corner;
	bool bar_enabled[2] = {};
	float bar_thickness[2] = {}; // margin-box width of the vertical bar, height of the horizontal one
	std::unique_ptr<EventListener> bar_input[2]; // arrows, track and slider under the pointer

	// Smooth scrolling towards target, advanced by Context::Update.
	bool smooth_active = false;
	Vector2f smooth_target;
	double smooth_time = -1;

	// The last pass that laid out this element's children as a formatting-context root.
	struct Format {
		float width = 0, height = 0, max_height = 0;
		Vector2f inset;
		float result = 0;
		std::optional<float> baseline;
	};
	bool has_format = false;
	Format format;
	// An absolute box below whose containing block lies above this element: its boxes hang on ours.
	bool absolute_escapes = false;
	// Auto heights measured at a content size, kept while the subtree stays clean.
	struct Measure {
		float width, height, max_height, result;
		std::optional<float> baseline;
	};
	std::vector<Measure> measures;

	void Forget() {
		has_format = false;
		measures.clear();
	}
};

} // namespace Rml
