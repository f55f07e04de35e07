/*
 * Computes positions and sizes of the nested areas of a box from its content size and the edge
 * widths around it. Edges are stored per area from margin inwards, and the content area has none,
 * so the loops stop before it.
 */
#include <RmlUi/Core/Box.h>

namespace Rml {

Vector2f Box::GetPosition(BoxArea area) const {
	Vector2f position;
	if (area == BoxArea::Margin)
		return {-area_edges_[0][int(BoxEdge::Left)], -area_edges_[0][int(BoxEdge::Top)]};
	// The origin is the border box corner: with a border of 1 and padding of 5, Padding is at 1
	// and Content at 6.
	for (int i = int(BoxArea::Border); i < int(area) && i <= int(BoxArea::Padding); i++) {
		position.x += area_edges_[i][int(BoxEdge::Left)];
		position.y += area_edges_[i][int(BoxEdge::Top)];
	}
	return position;
}

Vector2f Box::GetSize(BoxArea area) const {
	Vector2f size = content_;
	if (area == BoxArea::Content || area == BoxArea::Auto)
		return size;
	// Adds edges outwards up to the area: content 100, padding 5 and border 1 give a border box of
	// 112.
	for (int i = int(BoxArea::Padding); i >= int(area); i--) {
		size.x += area_edges_[i][int(BoxEdge::Left)] + area_edges_[i][int(BoxEdge::Right)];
		size.y += area_edges_[i][int(BoxEdge::Top)] + area_edges_[i][int(BoxEdge::Bottom)];
	}
	return size;
}

void Box::SetEdge(BoxArea area, BoxEdge edge, float size) {
	if (int(area) < int(BoxArea::Content))
		area_edges_[int(area)][int(edge)] = size;
}

float Box::GetEdge(BoxArea area, BoxEdge edge) const {
	return int(area) < int(BoxArea::Content) ? area_edges_[int(area)][int(edge)] : 0.f;
}

float Box::GetCumulativeEdge(BoxArea area, BoxEdge edge) const {
	float size = 0;
	for (int i = 0; i <= int(area) && i < int(BoxArea::Content); i++)
		size += area_edges_[i][int(edge)];
	return size;
}

float Box::GetSizeAcross(BoxDirection direction, BoxArea outer, BoxArea inner) const {
	bool vertical = direction == BoxDirection::Vertical;
	float size = inner == BoxArea::Content ? (vertical ? content_.y : content_.x) : 0.f;
	// Both ends are included, and content counts only when it is the inner area.
	for (int i = int(outer); i <= int(inner) && i < int(BoxArea::Content); i++)
		size += vertical ? area_edges_[i][int(BoxEdge::Top)] + area_edges_[i][int(BoxEdge::Bottom)]
						 : area_edges_[i][int(BoxEdge::Left)] + area_edges_[i][int(BoxEdge::Right)];
	return size;
}

} // namespace Rml
