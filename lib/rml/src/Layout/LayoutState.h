#pragma once
// Geometry of one layout pass, kept apart from the elements: formatting
// contexts read and write it, and only LayoutEngine::Commit copies it onto the
// elements, so a pass never sees half-written element boxes.
#include <RmlUi/Core/Box.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementText.h>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Rml {

struct LayoutGeometry {
	Box box;
	Vector2f border_position; // top-left of the border box, document space, before relative shifts
	Vector2f relative_shift;  // position: relative insets
	Element* offset_parent = nullptr;
	bool laid_out = false;
};

class LayoutState {
public:
	LayoutGeometry& Get(Element* element) { return geometry_[element]; }
	const LayoutGeometry* Find(Element* element) const {
		auto it = geometry_.find(element);
		return it == geometry_.end() ? nullptr : &it->second;
	}
	// Absolutely positioned boxes wait until their containing block has its size.
	struct PendingAbsolute {
		Element* element;
		Vector2f static_position; // where its border box would start in flow
	};
	std::vector<PendingAbsolute> absolutes;
	// Words of text elements: baseline starts in document space, before relative shifts.
	std::unordered_map<Element*, std::vector<ElementText::Run>> text_runs;
	// The last line box's baseline below the top of the content area, for elements whose
	// children were laid out and hold one (inline blocks sit on it).
	std::unordered_map<Element*, float> baselines;
	// A box laid out twice (flex measuring) queues its absolute descendants once.
	void AddAbsolute(Element* element, Vector2f static_position) {
		auto [it, inserted] = absolute_index_.emplace(element, absolutes.size());
		if (inserted)
			absolutes.push_back({element, static_position});
		else
			absolutes[it->second].static_position = static_position;
	}

	// What the children of formatting-context roots were last laid out for in this pass; the commit
	// keeps it on the elements, so that the next pass can take a clean subtree laid out for the same
	// area as it stands.
	struct Format {
		float width, height, max_height;
		Vector2f inset;
		float result;
		std::optional<float> baseline;
		bool reused; // the subtree's boxes on the elements are already right
	};
	std::unordered_map<Element*, Format> formats;
	// A full pass lays out every subtree again (fonts or the viewport changed).
	bool full = false;
	// Boxes with an absolute box below them whose containing block lies above them.
	std::unordered_set<Element*> escapes;

private:
	std::unordered_map<Element*, size_t> absolute_index_;
	std::unordered_map<Element*, LayoutGeometry> geometry_;
};

// Lengths of one element resolved against its containing block.
struct BoxMetrics {
	float margin[4] = {};   // top, right, bottom, left; auto margins are 0 here
	bool margin_auto[4] = {};
	float border[4] = {};
	float padding[4] = {};
	std::optional<float> width, height; // content size when specified and resolvable
	float min_width = 0, max_width = 0, min_height = 0, max_height = 0; // content-box clamps
	float HorizontalEdges() const { return border[1] + border[3] + padding[1] + padding[3]; }
	float VerticalEdges() const { return border[0] + border[2] + padding[0] + padding[2]; }
	float ClampWidth(float w) const;
	float ClampHeight(float h) const;
};

// containing_height < 0 means indefinite: percentage heights then act as auto.
BoxMetrics ResolveBoxMetrics(const Element* element, float containing_width, float containing_height);
std::optional<float> ResolveLength(Style::LengthPercentageAuto value, float base);
Box MakeBox(const BoxMetrics& metrics, Vector2f content);

bool IsBlockLevel(Style::Display display);
bool IsOutOfFlow(const ComputedValues& values);
// Roots of their own block formatting context: margins of their children stay inside.
bool EstablishesFormattingContext(Element* element);
// Width of the content when nothing wraps (shrink-to-fit and flex bases).
float MaxContentWidth(Element* element, float containing_width);
// Offset of a position: relative box from its place in flow.
Vector2f RelativeShift(const Element* element, float containing_width, float containing_height);

} // namespace Rml
