#pragma once
#include "Element.h"

namespace Rml {

// A run of text inside an element; tag "#text".
class ElementText : public Element {
public:
	explicit ElementText(const String& tag) : Element(tag) {}
	void SetText(const String& text);
	const String& GetText() const { return text_; }

	// Words as layout placed them: start of the baseline from the border box's top-left.
	struct Run {
		String text;
		Vector2f baseline_start;
	};
	void SetRuns(std::vector<Run> runs) { runs_ = std::move(runs); }
	const std::vector<Run>& GetRuns() const { return runs_; }

protected:
	void GetRML(String& content) const override;

private:
	String text_;
	std::vector<Run> runs_;
};

} // namespace Rml
