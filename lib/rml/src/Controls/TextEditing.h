#pragma once
#include <RmlUi/Core/Types.h>

namespace Rml {

class Element;

// The editing state of a text control: value, caret and selection anchor (byte offsets on
// UTF-8 boundaries), the keys and text that change them, and the painting of text, selection
// and caret in the element's content box.
class TextEditing {
public:
	TextEditing(bool multiline, bool password) : multiline_(multiline), password_(password) {}
	void SetPassword(bool password) { password_ = password; }
	// The control the text is shown in: a multi-line one wraps its lines at its content width
	// (unless its "wrap" attribute is "nowrap").
	void SetOwner(Element* owner) { owner_ = owner; }
	bool IsMultiline() const { return multiline_; }
	const String& GetValue() const { return value_; }
	// Replaces the value; the caret stays where it was, within the new text.
	void SetValue(const String& value);
	int GetCaret() const { return int(caret_); }
	int GetAnchor() const { return int(anchor_); }
	void SetSelection(int start, int end);
	String GetSelectedText() const;

	// Both return true when the value changed.
	bool OnKey(int key_identifier, int modifiers);
	bool OnText(const String& text);
	// Places the caret at a point in document pixels (a click).
	void OnClick(Element* element, Vector2f point, bool extend);
	void Paint(Element* element, bool focused);

private:
	size_t Prev(size_t i) const;
	size_t Next(size_t i) const;
	bool EraseSelection();
	void Insert(const String& text);
	String Shown(const String& text) const;
	struct Line {
		size_t first, second; // [begin, end) in the value
		bool soft;            // ends where the line wraps, not at a line break
	};
	std::vector<Line> Lines() const;
	size_t LineOf(const std::vector<Line>& lines, size_t position) const;

	String value_;
	size_t caret_ = 0, anchor_ = 0;
	bool multiline_, password_;
	Element* owner_ = nullptr;
};

} // namespace Rml
