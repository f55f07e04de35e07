#pragma once
#include "ElementFormControl.h"

namespace Rml {

class TextEditing;

// <input type="text|password|checkbox|radio">. Text types edit their "value" attribute with the
// keyboard (caret, selection, clipboard through the system interface; password shows '*') and
// send one change event per edit; checkbox and radio toggle "checked" (:checked) on click, a
// radio unchecking the others of its name in the document.
class ElementFormControlInput : public ElementFormControl {
public:
	explicit ElementFormControlInput(const String& tag);
	~ElementFormControlInput() override;
	String GetValue() const override;
	void SetValue(const String& value) override;
	bool IsSubmitted() override;
	bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
	void ProcessDefaultAction(Event& event) override;
	// Text types: caret and selection as byte offsets into the value.
	int GetCaretPosition() const;
	void SetSelectionRange(int selection_start, int selection_end);
	void GetSelection(int* selection_start, int* selection_end, String* selected_text) const;

protected:
	void OnRender() override;
	void OnAttributeChange(const ElementAttributes& changed_attributes) override;

private:
	bool IsText() const;
	bool IsToggle() const;
	void SetChecked(bool checked, bool notify);
	UniquePtr<TextEditing> text_;
};

// <textarea>: the text editing of input, over several lines; Return adds a line.
class ElementFormControlTextArea : public ElementFormControl {
public:
	explicit ElementFormControlTextArea(const String& tag);
	~ElementFormControlTextArea() override;
	String GetValue() const override;
	void SetValue(const String& value) override;
	void ProcessDefaultAction(Event& event) override;
	int GetCaretPosition() const;

protected:
	void OnRender() override;
	void OnAttributeChange(const ElementAttributes& changed_attributes) override;

private:
	UniquePtr<TextEditing> text_;
};

} // namespace Rml
