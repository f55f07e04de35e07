/*
 * Climbs from the parent to the root and narrows a low and a high corner to the client box of each
 * ancestor that clips and is not skipped.
 */
#include "ClipRegion.h"
#include <algorithm>

namespace Rml {

bool GetClipRegion(Element* element, Vector2f& origin, Vector2f& size) {
	const Style::Clip own = element->GetComputedValues().clip();
	if (own.type == Style::Clip::Type::None)
		return false;
	int skip = own.type == Style::Clip::Type::Number ? std::max(0, own.number) : 0;
	bool clipped = false;
	Vector2f low, high;
	for (Element* e = element->GetParentNode(); e; e = e->GetParentNode()) {
		const ComputedValues& v = e->GetComputedValues();
		const bool clips = v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible ||
			v.clip().type == Style::Clip::Type::Always;
		if (!clips)
			continue;
		// Only ancestors that clip use up the count, so clip: 1 passes over plain boxes in
		// between.
		if (skip > 0) {
			skip--;
			continue;
		}
		const Vector2f o = e->GetAbsoluteOffset(BoxArea::Padding);
		const Vector2f far = o + Vector2f(e->GetClientWidth(), e->GetClientHeight());
		if (!clipped) {
			low = o;
			high = far;
			clipped = true;
		} else {
			low = Vector2f(std::max(low.x, o.x), std::max(low.y, o.y));
			high = Vector2f(std::min(high.x, far.x), std::min(high.y, far.y));
		}
	}
	if (!clipped)
		return false;
	origin = low;
	// Boxes that do not overlap give a size of 0 and still true: everything is clipped, unlike
	// false.
	size = Vector2f(std::max(0.f, high.x - low.x), std::max(0.f, high.y - low.y));
	return true;
}

} // namespace Rml
