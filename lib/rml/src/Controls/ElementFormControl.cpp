/*
 * Implements the single-line input and the textarea, along with the name and disabled state that
 * form controls share. Text controls hand their events to EditText, which drives a TextEditing
 * object and reports whether the value changed; the control then writes the new value to its
 * "value" attribute and sends a change event. In the other direction, a "value" written from
 * outside reaches the TextEditing through OnAttributeChange. Checkboxes and radios keep their
 * state in the "checked" attribute. A disabled control skips all of this and leaves events to the
 * base class.
 */
#include "TextEditing.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Elements/ElementFormControl.h>
#include <RmlUi/Core/Elements/ElementFormControlInput.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/SystemInterface.h>

namespace Rml {

ElementFormControl::ElementFormControl(const String& tag) : Element(tag) {}
String ElementFormControl::GetName() const { return GetAttribute<String>("name", ""); }
void ElementFormControl::SetName(const String& name) { SetAttribute("name", name); }
bool ElementFormControl::IsDisabled() const { return HasAttribute("disabled"); }
// Only the presence of the attribute counts, so an empty string is enough to disable the control.
void ElementFormControl::SetDisabled(bool disable) {
	if (disable)
		SetAttribute("disabled", String());
	else
		RemoveAttribute("disabled");
}
void ElementFormControl::OnAttributeChange(const ElementAttributes& changed) {
	Element::OnAttributeChange(changed);
	// The state is read from the element; the changed set only tells that "disabled" was involved.
	if (changed.count("disabled"))
		SetPseudoClass("disabled", HasAttribute("disabled"));
}

namespace {
	void SendChange(Element* element, const String& value) {
		Dictionary parameters;
		parameters["value"] = value;
		element->DispatchEvent(EventId::Change, parameters);
	}
	// True for exactly this element, not for a focused descendant. Paint uses it to decide whether
	// to show the caret and the selection.
	bool IsFocused(Element* element) {
		Context* context = element->GetContext();
		return context && context->GetFocusElement() == element;
	}
	// The text controls' shared handling of keys, text, clicks and keyboard activation.
	// Returns true when the value changed.
	bool EditText(Element* element, TextEditing& text, Event& event) {
		// Events that bubble up from a descendant must not edit this control's text.
		if (event.GetTargetElement() != element)
			return false;
		switch (event.GetId()) {
		case EventId::Keydown: {
			int key = event.GetParameter<int>("key_identifier", 0);
			int modifiers = (event.GetParameter<int>("ctrl_key", 0) ? Input::KM_CTRL : 0) |
				(event.GetParameter<int>("shift_key", 0) ? Input::KM_SHIFT : 0);
			// The caret keys move in the text, not the focus (single lines leave Up and Down to navigation).
			if (key == Input::KI_LEFT || key == Input::KI_RIGHT || key == Input::KI_HOME || key == Input::KI_END ||
				(text.IsMultiline() && (key == Input::KI_UP || key == Input::KI_DOWN)))
				event.StopPropagation();
			return text.OnKey(key, modifiers);
		}
		// Characters enter here; the Keydown case only moves the caret, erases, or runs the Ctrl
		// shortcuts.
		case EventId::Textinput: return text.OnText(event.GetParameter<String>("text", ""));
		// Only button 0 places the caret. With Shift held the anchor stays, so the click extends
		// the selection. The value is untouched, hence false.
		case EventId::Mousedown:
			if (event.GetParameter<int>("button", 0) == 0)
				text.OnClick(element, Vector2f(float(event.GetParameter<int>("mouse_x", 0)), float(event.GetParameter<int>("mouse_y", 0))),
					event.GetParameter<int>("shift_key", 0) != 0);
			return false;
		// The on-screen keyboard gets the content corner and line height, so that it can be placed
		// relative to the field.
		case EventId::Focus:
			if (SystemInterface* system = GetSystemInterface())
				system->ActivateKeyboard(element->GetAbsoluteOffset(BoxArea::Content), element->GetComputedValues().line_height().value);
			return false;
		case EventId::Blur:
			if (SystemInterface* system = GetSystemInterface())
				system->DeactivateKeyboard();
			return false;
		default: return false;
		}
	}
} // namespace

// input

ElementFormControlInput::ElementFormControlInput(const String& tag)
	: ElementFormControl(tag), text_(std::make_unique<TextEditing>(false, false)) {}
// Defined here, where TextEditing.h is included, because deleting text_ needs the complete type.
ElementFormControlInput::~ElementFormControlInput() = default;

// A missing type counts as "text". Types that are neither text nor toggle, such as "submit", fail
// both this test and IsToggle.
bool ElementFormControlInput::IsText() const {
	String type = GetAttribute<String>("type", "text");
	return type == "text" || type == "password";
}
bool ElementFormControlInput::IsToggle() const {
	String type = GetAttribute<String>("type", "text");
	return type == "checkbox" || type == "radio";
}

// Text fields answer from the edited text, others from the attribute. A toggle without a "value"
// reports "on".
String ElementFormControlInput::GetValue() const {
	if (IsText())
		return text_->GetValue();
	return GetAttribute<String>("value", IsToggle() ? "on" : "");
}

// Goes through the attribute, so OnAttributeChange updates the text. No change event is sent.
void ElementFormControlInput::SetValue(const String& value) { SetAttribute("value", value); }

// An unchecked checkbox or radio is left out of a submission; other inputs always take part.
bool ElementFormControlInput::IsSubmitted() { return !IsToggle() || HasAttribute("checked"); }

bool ElementFormControlInput::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
	if (!IsText())
		return false;
	// A text field is "size" characters wide (20 unless set) and one line high.
	const ComputedValues& v = GetComputedValues();
	// Each character counts as half the font size: 20 characters at a font size of 16 give a width
	// of 160.
	dimensions = Vector2f(float(GetAttribute<int>("size", 20)) * v.font_size() * 0.5f, v.line_height().value);
	ratio = 0;
	return true;
}

int ElementFormControlInput::GetCaretPosition() const { return text_->GetCaret(); }
void ElementFormControlInput::SetSelectionRange(int start, int end) { text_->SetSelection(start, end); }
// Each pointer may be null. The ends come back in ascending order even when the selection was made
// backwards: anchor 5 and caret 2 give start 2 and end 5. They are byte offsets into the UTF-8
// value.
void ElementFormControlInput::GetSelection(int* start, int* end, String* selected) const {
	if (start)
		*start = std::min(text_->GetCaret(), text_->GetAnchor());
	if (end)
		*end = std::max(text_->GetCaret(), text_->GetAnchor());
	if (selected)
		*selected = text_->GetSelectedText();
}

// Returns early when the state already matches, so clicking a checked radio sends no second change
// event. Setting the attribute runs OnAttributeChange first, so the other radios are already
// unchecked when listeners hear of the change. Unchecking reports an empty value.
void ElementFormControlInput::SetChecked(bool checked, bool notify) {
	if (checked == HasAttribute("checked"))
		return;
	if (checked)
		SetAttribute("checked", String());
	else
		RemoveAttribute("checked");
	if (notify)
		SendChange(this, checked ? GetValue() : String());
}

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
	ElementFormControl::OnAttributeChange(changed);
	if (changed.count("type")) {
		// Masking depends only on the type; the stored text stays as it is.
		text_->SetPassword(GetAttribute<String>("type", "") == "password");
		DirtyLayout();
	}
	// The comparison matters when an edit writes its own result back: SetValue would collapse the
	// selection, so an equal value is left alone.
	if (changed.count("value") && IsText() && text_->GetValue() != GetAttribute<String>("value", ""))
		text_->SetValue(GetAttribute<String>("value", ""));
	if (changed.count("checked")) {
		const bool checked = HasAttribute("checked");
		SetPseudoClass("checked", checked);
		// Checking a radio unchecks the others of its name.
		if (checked && GetAttribute<String>("type", "") == "radio")
			if (ElementDocument* document = GetOwnerDocument()) {
				// The search covers the whole document. Each SetChecked(false, false) re-enters
				// this method on the other radio, but with "checked" gone it goes no further, so
				// the recursion ends there.
				ElementList inputs;
				document->GetElementsByTagName(inputs, "input");
				for (Element* e : inputs)
					if (auto* other = dynamic_cast<ElementFormControlInput*>(e);
						other && other != this && other->GetAttribute<String>("type", "") == "radio" && other->GetName() == GetName())
						other->SetChecked(false, false);
			}
	}
}

void ElementFormControlInput::ProcessDefaultAction(Event& event) {
	if (IsDisabled()) {
		ElementFormControl::ProcessDefaultAction(event);
		return;
	}
	if (IsToggle()) {
		// The capture phase is skipped so that one click does not toggle twice, on the way down
		// and again afterwards. A radio can only be switched on by a click, a checkbox flips.
		if (event.GetId() == EventId::Click && event.GetPhase() != EventPhase::Capture) {
			if (GetAttribute<String>("type", "") == "radio")
				SetChecked(true, true);
			else
				SetChecked(!HasAttribute("checked"), true);
		}
		ElementFormControl::ProcessDefaultAction(event);
		return;
	}
	if (IsText()) {
		// Space types a space rather than pressing the field.
		const bool space = event.GetId() == EventId::Keydown && event.GetParameter<int>("key_identifier", 0) == Input::KI_SPACE;
		if (EditText(this, *text_, event)) {
			// The attribute is written before the event goes out, so a listener that reads it sees
			// the new value.
			SetAttribute("value", text_->GetValue());
			SendChange(this, text_->GetValue());
		}
		// The space itself arrives with the Textinput event; returning here only keeps the key
		// press from the base class.
		if (space)
			return;
	}
	ElementFormControl::ProcessDefaultAction(event);
}

void ElementFormControlInput::OnRender() {
	if (IsText())
		text_->Paint(this, IsFocused(this));
}

// textarea

ElementFormControlTextArea::ElementFormControlTextArea(const String& tag)
	: ElementFormControl(tag), text_(std::make_unique<TextEditing>(true, false)) {
	// Wrapping needs the element's content width and its "wrap" attribute, which TextEditing reads
	// through this owner.
	text_->SetOwner(this);
}
ElementFormControlTextArea::~ElementFormControlTextArea() = default;
String ElementFormControlTextArea::GetValue() const { return text_->GetValue(); }
void ElementFormControlTextArea::SetValue(const String& value) { SetAttribute("value", value); }
int ElementFormControlTextArea::GetCaretPosition() const { return text_->GetCaret(); }

void ElementFormControlTextArea::OnAttributeChange(const ElementAttributes& changed) {
	ElementFormControl::OnAttributeChange(changed);
	// As for the input, an unchanged value is skipped to keep the selection.
	if (changed.count("value") && text_->GetValue() != GetAttribute<String>("value", ""))
		text_->SetValue(GetAttribute<String>("value", ""));
}

void ElementFormControlTextArea::ProcessDefaultAction(Event& event) {
	if (!IsDisabled()) {
		// Both keys insert text in a textarea, so neither may reach the base class as a key press.
		// The characters come with Textinput.
		const bool typing_key = event.GetId() == EventId::Keydown &&
			(event.GetParameter<int>("key_identifier", 0) == Input::KI_SPACE || event.GetParameter<int>("key_identifier", 0) == Input::KI_RETURN);
		if (EditText(this, *text_, event)) {
			SetAttribute("value", text_->GetValue());
			SendChange(this, text_->GetValue());
		}
		if (typing_key)
			return;
	}
	ElementFormControl::ProcessDefaultAction(event);
}

void ElementFormControlTextArea::OnRender() { text_->Paint(this, IsFocused(this)); }

} // namespace Rml
