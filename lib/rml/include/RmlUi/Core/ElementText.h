#pragma once
#include "Element.h"

namespace Rml {

// A run of text inside an element; tag "#text".
class ElementText : public Element {
public:
	explicit ElementText(const String& tag) : Element(tag) {}
	void SetText(const String& text);
	const String& GetText() const { return text_; }

protected:
	void GetRML(String& content) const override;

private:
	String text_;
};

} // namespace Rml
