#pragma once
#include <RmlUi/Core/Types.h>

namespace Rml {

class ElementDocument;

// Lays out one document in a context of the given size and writes the boxes,
// offsets and scrollable overflow onto its elements. Subtrees that did not
// change and get the same room as before keep their boxes, unless full.
class LayoutEngine {
public:
	static void FormatDocument(ElementDocument* document, Vector2f viewport, bool full = false);
};

} // namespace Rml
