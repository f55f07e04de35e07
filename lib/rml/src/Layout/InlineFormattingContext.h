#pragma once
#include "FormattingContext.h"

namespace Rml {

class ElementText;

// Inline flow: text runs, inline elements and inline blocks of one block
// container broken into line boxes, aligned by text-align, stacked by
// line-height, with each element's box the union of its fragments.
class InlineFormattingContext {
public:
	InlineFormattingContext(LayoutState& state, Element* container) : state_(state), container_(container) {}
	// Lays out children [begin, end) of the container from the top of area; returns the lines' height.
	float Run(const ContentArea& area, int begin, int end);
	// Width of the widest line when only forced breaks end lines.
	float MaxContentWidth(int begin, int end);
	// After Run: the baseline of the last line box, document space; none without lines.
	std::optional<float> LastBaseline() const { return last_baseline_; }

	struct Piece {
		enum Kind { Word, Space, Break, Open, Close, Atomic } kind = Word;
		Element* element = nullptr; // text element, inline element or inline block
		std::vector<Element*> open; // inline elements enclosing the piece
		float width = 0;            // advance on the line
		String text;                // words: what is painted
		float ascent = 0, descent = 0; // content area above and below the baseline
		float above = 0, below = 0;    // what the piece needs of the line box (line-height)
		bool wraps = true;          // a space where a line may end
		bool collapsible = true;    // a space that disappears at the ends of lines
		bool skipped = false;       // a collapsed space at a line's start or end
		BoxMetrics metrics;         // inline elements and inline blocks
		float x = 0;
		float content_width = 0, content_height = 0; // inline blocks
		float shift = 0;          // of its baseline below the line's (vertical-align)
		enum Align { Baseline, Top, Bottom, Center } line_align = Baseline; // inline blocks placed by the line box
	};

	struct Line {
		size_t begin = 0, end = 0;
		float width = 0;
		bool forced = false; // ended by a break
	};

private:
	void Gather(Element* element, std::vector<Element*>& open, float available, float parent_shift);
	void GatherText(ElementText* text, const std::vector<Element*>& open, float shift);
	void BreakLines(float width);
	LayoutState& state_;
	Element* container_;
	std::vector<Piece> pieces_;
	std::vector<Line> lines_;
	Vector2f origin_; // top left of the lines
	std::optional<float> last_baseline_;
};

} // namespace Rml
