#pragma once
#include "LayoutState.h"
#include <cfloat>

namespace Rml {

// Where a box's children are laid out: its content box, in document space.
struct ContentArea {
	float x = 0, y = 0, width = 0;
	float height = -1; // < 0 while the height depends on the children
	float max_height = FLT_MAX; // an auto height beyond it overflows (scrollbars)
	Vector2f inset = Vector2f(); // of the content box from the border box: the children's offsets count from the border box
};

// Lays out the children of one element that roots a formatting context and
// returns the height its content needs (its auto height).
float FormatChildren(LayoutState& state, Element* element, const ContentArea& area);

// Block-level box whose width follows the block rules, placed by a parent that
// is not a block container (flex items, absolute boxes): sizes its box into the
// state, lays out its children at border_position and returns its content height.
// A measuring call only wants the height: a box already measured at that size is not laid out again.
float FormatBox(LayoutState& state, Element* element, const BoxMetrics& metrics, Vector2f border_position, float content_width,
	float content_height, bool measure = false);

} // namespace Rml
