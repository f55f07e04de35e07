#pragma once
#include "Types.h"

namespace Rml {

enum class BoxArea { Margin = 0, Border = 1, Padding = 2, Content = 3, Auto = 4 };
enum class BoxEdge { Top = 0, Right = 1, Bottom = 2, Left = 3 };
enum class BoxDirection { Vertical, Horizontal };

// Content size and the widths of padding, border and margin on each side.
class Box {
public:
	Box() = default;
	explicit Box(Vector2f content) : content_(content) {}

	// Top-left corner of an area relative to the top-left of the border area.
	Vector2f GetPosition(BoxArea area = BoxArea::Content) const;
	Vector2f GetSize() const { return content_; }
	Vector2f GetSize(BoxArea area) const;
	void SetContent(Vector2f content) { content_ = content; }
	void SetEdge(BoxArea area, BoxEdge edge, float size);
	float GetEdge(BoxArea area, BoxEdge edge) const;
	// Sum of the edges from the outer area inwards down to and including area.
	float GetCumulativeEdge(BoxArea area, BoxEdge edge) const;
	float GetSizeAcross(BoxDirection direction, BoxArea area_outer, BoxArea area_inner = BoxArea::Content) const;
	bool operator==(const Box& o) const = default;

private:
	Vector2f content_;
	float area_edges_[3][4] = {}; // margin, border, padding
};

} // namespace Rml
