#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Input.h>

namespace Rml {

// The parts exist from the start, as RmlUi's drop-down widget makes them, so that they can be
// styled before any option is added.
ElementFormControlSelect::ElementFormControlSelect(const String& tag) : ElementFormControl(tag) { BuildParts(); }

void ElementFormControlSelect::BuildParts() {
	if (box_element_)
		return;
	moving_ = true;
	value_element_ = AppendChild(Factory::InstanceElement(this, "*", "selectvalue", XMLAttributes()), false);
	arrow_element_ = AppendChild(Factory::InstanceElement(this, "*", "selectarrow", XMLAttributes()), false);
	box_element_ = AppendChild(Factory::InstanceElement(this, "*", "selectbox", XMLAttributes()), false);
	box_element_->SetProperty("display", "none");
	// Above what follows the select, as RmlUi's drop-down lifts its box.
	box_element_->SetProperty("z-index", "1");
	moving_ = false;
}

void ElementFormControlSelect::OnChildAdd(Element* child) {
	ElementFormControl::OnChildAdd(child);
	if (moving_ || child->GetParentNode() != this || child->GetTagName() != "option")
		return;
	// Options live in the select box; the first one marked "selected" (or the first one) is chosen.
	moving_ = true;
	ElementPtr option = RemoveChild(child);
	Element* moved = box_element_->AppendChild(std::move(option));
	moving_ = false;
	if (!moved)
		return;
	if (moved->HasAttribute("selected") || selection_ < 0)
		Choose(GetNumOptions() - 1, false);
}

void ElementFormControlSelect::OnUpdate() {
	ElementFormControl::OnUpdate();
	// The chosen option's markup may have been filled in after it was added.
	if (Element* option = GetOption(selection_); option && value_element_->GetInnerRML() != option->GetInnerRML())
		value_element_->SetInnerRML(option->GetInnerRML());
}

Element* ElementFormControlSelect::GetOption(int index) {
	if (!box_element_ || index < 0 || index >= box_element_->GetNumChildren())
		return nullptr;
	return box_element_->GetChild(index);
}

int ElementFormControlSelect::GetNumOptions() { return box_element_ ? box_element_->GetNumChildren() : 0; }

String ElementFormControlSelect::GetValue() const {
	auto* self = const_cast<ElementFormControlSelect*>(this);
	Element* option = self->GetOption(selection_);
	return option ? option->GetAttribute<String>("value", "") : String();
}

int ElementFormControlSelect::FindOption(const String& value) {
	for (int i = 0; i < GetNumOptions(); i++)
		if (GetOption(i)->GetAttribute<String>("value", "") == value)
			return i;
	return -1;
}

void ElementFormControlSelect::SetValue(const String& value) { Choose(FindOption(value), true); }

void ElementFormControlSelect::OnAttributeChange(const ElementAttributes& changed) {
	ElementFormControl::OnAttributeChange(changed);
	// A "value" written from outside chooses its option, as SetValue does.
	if (!writing_value_ && changed.count("value"))
		Choose(FindOption(GetAttribute<String>("value", "")), true);
}

void ElementFormControlSelect::SetSelection(int selection) { Choose(selection, true); }

void ElementFormControlSelect::Choose(int index, bool notify) {
	Element* option = GetOption(index);
	if (!option || index == selection_)
		return;
	if (Element* old = GetOption(selection_))
		old->SetPseudoClass("checked", false);
	selection_ = index;
	option->SetPseudoClass("checked", true);
	value_element_->SetInnerRML(option->GetInnerRML());
	// The select's own "value" follows the choice, so listeners of change read it there too.
	const String value = option->GetAttribute<String>("value", "");
	writing_value_ = true;
	SetAttribute("value", value);
	writing_value_ = false;
	if (notify) {
		Dictionary parameters;
		parameters["value"] = value;
		DispatchEvent(EventId::Change, parameters);
	}
}

int ElementFormControlSelect::Add(const String& rml, const String& value, int before, bool selectable) {
	ElementPtr option = Factory::InstanceElement(box_element_, "*", "option", XMLAttributes());
	option->SetAttribute("value", value);
	if (!selectable)
		option->SetAttribute("disabled", String());
	option->SetInnerRML(rml);
	moving_ = true;
	Element* adjacent = GetOption(before);
	if (adjacent)
		box_element_->InsertBefore(std::move(option), adjacent);
	else
		box_element_->AppendChild(std::move(option));
	moving_ = false;
	int index = adjacent ? before : GetNumOptions() - 1;
	if (adjacent && selection_ >= before)
		selection_++;
	if (selection_ < 0)
		Choose(index, false);
	return index;
}

void ElementFormControlSelect::Remove(int index) {
	Element* option = GetOption(index);
	if (!option)
		return;
	box_element_->RemoveChild(option);
	if (index == selection_) {
		ClearChoice();
		Choose(std::min(index, GetNumOptions() - 1), false);
	} else if (index < selection_)
		selection_--;
}

void ElementFormControlSelect::RemoveAll() {
	while (GetNumOptions() > 0)
		box_element_->RemoveChild(GetOption(0));
	ClearChoice();
}

void ElementFormControlSelect::ClearChoice() {
	selection_ = -1;
	value_element_->SetInnerRML("");
	writing_value_ = true;
	RemoveAttribute("value");
	writing_value_ = false;
}

void ElementFormControlSelect::ShowSelectBox() {
	if (box_visible_)
		return;
	box_visible_ = true;
	box_element_->SetProperty("display", "block");
	box_element_->SetProperty("position", "absolute");
	// Below the select and at least as wide, as RmlUi's drop-down lays its box out, when the
	// select is the box's containing block; a static select leaves it at its static position.
	if (GetComputedValues().position() != Style::Position::Static) {
		box_element_->SetProperty("top", "100%");
		box_element_->SetProperty("left", "0px");
		box_element_->SetProperty("min-width", "100%");
	}
	// An open box marks the shown value and the arrow, not the select itself.
	value_element_->SetPseudoClass("checked", true);
	arrow_element_->SetPseudoClass("checked", true);
}

void ElementFormControlSelect::HideSelectBox() {
	if (!box_visible_)
		return;
	box_visible_ = false;
	box_element_->SetProperty("display", "none");
	value_element_->SetPseudoClass("checked", false);
	arrow_element_->SetPseudoClass("checked", false);
}

void ElementFormControlSelect::ProcessDefaultAction(Event& event) {
	if (IsDisabled()) {
		ElementFormControl::ProcessDefaultAction(event);
		return;
	}
	switch (event.GetId()) {
	case EventId::Click: {
		if (event.GetPhase() == EventPhase::Capture)
			break;
		// The option under the click, if the click was inside the open box.
		Element* option = nullptr;
		for (Element* e = event.GetTargetElement(); e && e != this; e = e->GetParentNode())
			if (e->GetParentNode() == box_element_) {
				option = e;
				break;
			}
		if (option) {
			if (!option->HasAttribute("disabled"))
				for (int i = 0; i < GetNumOptions(); i++)
					if (GetOption(i) == option)
						Choose(i, true);
			HideSelectBox();
			Focus(); // the press focused the option; the keys belong to the select
		} else if (box_visible_)
			HideSelectBox();
		else
			ShowSelectBox();
		return;
	}
	case EventId::Keydown: {
		if (event.GetTargetElement() != this)
			break;
		const int key = event.GetParameter<int>("key_identifier", 0);
		if (key == Input::KI_UP || key == Input::KI_DOWN) {
			const int step = key == Input::KI_UP ? -1 : 1;
			for (int i = selection_ + step; i >= 0 && i < GetNumOptions(); i += step)
				if (!GetOption(i)->HasAttribute("disabled")) {
					Choose(i, true);
					break;
				}
			event.StopPropagation(); // the arrows choose here, they do not move the focus
			return;
		}
		if (key == Input::KI_RETURN || key == Input::KI_NUMPADENTER || key == Input::KI_SPACE) {
			if (box_visible_)
				HideSelectBox();
			else
				ShowSelectBox();
			return;
		}
		if (key == Input::KI_ESCAPE && box_visible_) {
			HideSelectBox();
			return;
		}
		break;
	}
	case EventId::Blur:
		if (event.GetTargetElement() == this)
			HideSelectBox();
		break;
	default: break;
	}
	ElementFormControl::ProcessDefaultAction(event);
}

} // namespace Rml
