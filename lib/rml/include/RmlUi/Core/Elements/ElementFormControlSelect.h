#pragma once
#include "ElementFormControl.h"

namespace Rml {

// <select> with <option value="..."> children. The options move into a generated selectbox
// (non-DOM, hidden until opened) beside selectvalue (showing the chosen option's RML) and
// selectarrow. A click opens or closes the box and a click on an option chooses it; with the
// focus, Up/Down choose the previous/next option, Return/Space open or close, Escape closes.
// Choosing sets the select's "value" attribute and sends change with "value"; the chosen
// option gets :checked, and while the box is open selectvalue and selectarrow have :checked.
// Setting "value" from outside chooses that option.
class ElementFormControlSelect : public ElementFormControl {
public:
	explicit ElementFormControlSelect(const String& tag);
	String GetValue() const override;
	void SetValue(const String& value) override;
	void SetSelection(int selection);
	int GetSelection() const { return selection_; }
	Element* GetOption(int index);
	int GetNumOptions();
	int Add(const String& rml, const String& value, int before = -1, bool selectable = true);
	void Remove(int index);
	void RemoveAll();
	void ShowSelectBox();
	void HideSelectBox();
	bool IsSelectBoxVisible() const { return box_visible_; }
	void ProcessDefaultAction(Event& event) override;

protected:
	void OnUpdate() override;
	void OnChildAdd(Element* child) override;
	void OnAttributeChange(const ElementAttributes& changed_attributes) override;

private:
	void BuildParts();
	void MoveOptions();
	void Choose(int index, bool notify);
	int FindOption(const String& value);
	void ClearChoice();
	Element* value_element_ = nullptr;
	Element* arrow_element_ = nullptr;
	Element* box_element_ = nullptr;
	int selection_ = -1;
	bool box_visible_ = false;
	bool moving_ = false;
	bool writing_value_ = false;
};

} // namespace Rml
