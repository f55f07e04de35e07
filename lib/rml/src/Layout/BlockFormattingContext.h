#pragma once
#include "FormattingContext.h"

namespace Rml {

// Block flow: boxes stacked down the containing block, adjacent vertical
// margins collapsed (siblings, and a parent with its first or last child when
// no border, padding or formatting-context boundary separates them).
class BlockFormattingContext {
public:
	BlockFormattingContext(LayoutState& state, Element* root) : state_(state), root_(root) {}
	float Run(const ContentArea& area);

private:
	// Positive and negative margins met since the last box edge.
	struct PendingMargin {
		float positive = 0, negative = 0;
		void Add(float m) {
			positive = std::max(positive, m);
			negative = std::min(negative, m);
		}
		float Collapsed() const { return positive + negative; }
	};
	void LayoutChildren(Element* parent, float content_x, float content_width, float containing_height);
	void LayoutBlockBox(Element* element, float cb_x, float cb_width, float cb_height);
	// Places pending margins: boxes waiting for their top edge get it.
	float Resolve();

	LayoutState& state_;
	Element* root_;
	float cursor_ = 0;
	PendingMargin pending_;
	std::vector<LayoutGeometry*> waiting_top_;
	std::optional<float> last_baseline_; // of the last line box in flow, document space
};

} // namespace Rml
