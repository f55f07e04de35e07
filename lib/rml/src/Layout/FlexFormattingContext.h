#pragma once
#include "FormattingContext.h"

namespace Rml {

// Flexbox: items sized from their bases by grow and shrink factors with
// min/max clamps, wrapped into lines, spaced by justify-content, gaps and auto
// margins, and aligned across each line.
class FlexFormattingContext {
public:
	FlexFormattingContext(LayoutState& state, Element* container) : state_(state), container_(container) {}
	float Run(const ContentArea& area);

private:
	// Height of the line boxes of a text child at a width.
	float TextHeight(LayoutState& scratch, int index, float width);
	LayoutState& state_;
	Element* container_;
};

} // namespace Rml
