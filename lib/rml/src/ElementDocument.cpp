/*
 * Implements the root element of a document: its style sheets, visibility, focus and keyboard
 * navigation. Header resources are merged into one container, which UpdateDocument turns into the
 * compiled sheet that GetStyleSheet hands out. Show and Hide set the visibility property and run
 * UpdateDocument at once, so the focus search that follows reads up-to-date styles. Key presses
 * arrive in ProcessDefaultAction, which sends Tab to a tree-order search and the arrow keys to
 * Navigate. Stacking, unloading and the current focus belong to the context, and without one those
 * requests do nothing.
 */
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/DocumentHeader.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StyleSheet.h>
#include <RmlUi/Core/StyleSheetContainer.h>
#include <RmlUi/Core/SystemInterface.h>
#include <cfloat>
#include <cmath>

namespace Rml {

ElementDocument::ElementDocument(const String& tag) : Element(tag) {
	is_document_ = true;
	// A document owns itself, so the checks of GetOwnerDocument() against this also hold when the
	// document itself has the focus.
	owner_document_ = this;
	// Documents are placed by the context and stay hidden until shown.
	SetProperty(PropertyId::Position, Property(Style::Position::Absolute));
	SetProperty(PropertyId::Visibility, Property(Style::Visibility::Hidden));
}

ElementDocument::~ElementDocument() = default;

// A null header changes nothing, and an empty source or title keeps the earlier value. The source
// must be set before the sheets are handled, because inline sheets without a path use it and file
// paths are joined to it.
void ElementDocument::ProcessHeader(const DocumentHeader* header) {
	if (!header)
		return;
	if (!header->source.empty())
		source_url_ = header->source;
	if (!header->title.empty())
		title_ = header->title;
	SharedPtr<StyleSheetContainer> combined;
	for (const DocumentHeader::Resource& resource : header->rcss) {
		SharedPtr<StyleSheetContainer> sheet;
		if (resource.is_inline) {
			sheet = MakeShared<StyleSheetContainer>();
			sheet->LoadStyleSheetContainer(resource.content, resource.path.empty() ? source_url_ : resource.path, resource.line);
		} else {
			// The unjoined path remains in use when there is no system interface.
			String path = resource.path;
			if (SystemInterface* system = GetSystemInterface())
				system->JoinPath(path, source_url_, resource.path);
			sheet = Factory::InstanceStyleSheetFile(path);
		}
		if (!sheet)
			continue;
		// Created only once a sheet has loaded, so a header without usable sheets leaves the
		// document's present container in place. Merging into a separate container also means that
		// a sheet obtained from the factory is never the merge target.
		if (!combined) {
			combined = MakeShared<StyleSheetContainer>();
		}
		combined->MergeStyleSheetContainer(*sheet);
	}
	if (combined)
		SetStyleSheetContainer(std::move(combined));
}

void ElementDocument::ReloadStyleSheet() {
	Factory::ClearStyleSheetCache();
	if (style_sheet_container_)
		SetStyleSheetContainer(style_sheet_container_);
}

// Taking the pointer by value lets ReloadStyleSheet pass the member itself. The compiled sheet is
// dropped here, so GetStyleSheet returns null until UpdateDocument next compiles one.
void ElementDocument::SetStyleSheetContainer(SharedPtr<StyleSheetContainer> style_sheet) {
	style_sheet_container_ = std::move(style_sheet);
	compiled_style_sheet_.reset();
	compiled_version_ = 0;
	DirtyDefinition(false);
}

const StyleSheet* ElementDocument::GetStyleSheet() const { return compiled_style_sheet_.get(); }

void ElementDocument::PullToFront() {
	if (context_)
		context_->PullDocumentToFront(this);
}

void ElementDocument::PushToBack() {
	if (context_)
		context_->PushDocumentToBack(this);
}

// Depth-first search with an explicit stack. Children are pushed last to first so that they pop in
// document order and the earliest match wins. An element that fails the test still has its
// children searched.
Element* ElementDocument::FindAutofocusElement() {
	std::vector<Element*> stack{this};
	while (!stack.empty()) {
		Element* e = stack.back();
		stack.pop_back();
		if (e != this && e->HasAttribute("autofocus") && e->IsVisible(true) &&
			e->GetComputedValues().focus() != Style::Focus::None)
			return e;
		for (int i = e->GetNumChildren(false) - 1; i >= 0; i--)
			stack.push_back(e->GetChild(i));
	}
	return nullptr;
}

// Any modal flag other than None and Modal leaves the stored state as it was. The style update has
// to come before the focus switch, since FindAutofocusElement skips elements that are not visible.
void ElementDocument::Show(ModalFlag modal_flag, FocusFlag focus_flag) {
	if (modal_flag == ModalFlag::None)
		modal_ = false;
	else if (modal_flag == ModalFlag::Modal)
		modal_ = true;
	SetProperty(PropertyId::Visibility, Property(Style::Visibility::Visible));
	UpdateDocument();

	switch (focus_flag) {
	case FocusFlag::None: break;
	case FocusFlag::Document: Focus(); break;
	// Focus moves only if it is currently nowhere or in another document.
	case FocusFlag::Keep: {
		Element* focus = context_ ? context_->GetFocusElement() : nullptr;
		if (!focus || focus->GetOwnerDocument() != this)
			Focus();
		break;
	}
	case FocusFlag::Auto:
		if (Element* autofocus = FindAutofocusElement()) {
			if (!autofocus->Focus())
				Focus();
		} else {
			Focus();
		}
		break;
	}
	DispatchEvent(EventId::Show, Dictionary());
}

void ElementDocument::Hide() {
	SetProperty(PropertyId::Visibility, Property(Style::Visibility::Hidden));
	UpdateDocument();
	// Sent before the context drops the focus, so a listener can still see which element held it.
	DispatchEvent(EventId::Hide, Dictionary());
	if (context_)
		context_->UnfocusDocument(this);
}

void ElementDocument::Close() {
	if (context_)
		context_->UnloadDocument(this);
}

ElementPtr ElementDocument::CreateElement(const String& name) { return Factory::InstanceElement(nullptr, name, name, XMLAttributes()); }

ElementPtr ElementDocument::CreateTextNode(const String& text) {
	ElementPtr element = Factory::InstanceElement(nullptr, "#text", "#text", XMLAttributes());
	// The cast also covers a null result from the factory; in either case the caller gets null.
	if (auto* text_element = dynamic_cast<ElementText*>(element.get())) {
		text_element->SetText(text);
		return element;
	}
	Log::Message(Log::LT_ERROR, "The #text instancer did not make a text element.");
	return nullptr;
}

// The flag survives Hide, but a hidden document does not count as modal.
bool ElementDocument::IsModal() const { return modal_ && IsVisible(); }

namespace {
	// 0: a tab target; 1: not a target, look inside; 2: skip with its subtree.
	int TabState(Element* e) {
		const ComputedValues& cv = e->GetComputedValues();
		if (!e->IsVisible() || cv.focus() == Style::Focus::None)
			return 2;
		return cv.tab_index() == Style::TabIndex::Auto ? 0 : 1;
	}

	// Tests the element before its children in both directions; only the order of siblings flips.
	// With three children, a backward search visits indices 2, 1, 0.
	Element* FirstTabTarget(Element* e, bool forward) {
		switch (TabState(e)) {
		case 0: return e;
		case 2: return nullptr;
		default: break;
		}
		int n = e->GetNumChildren(false);
		for (int i = 0; i < n; i++)
			if (Element* found = FirstTabTarget(e->GetChild(forward ? i : n - 1 - i), forward))
				return found;
		return nullptr;
	}
} // namespace

// Searches below the current element (forward only), then the siblings beyond it at each level up
// to the document, then wraps around. A null start means the document. If the current element is
// the sole target, the wrap can return it again.
Element* ElementDocument::FindNextTabElement(Element* current, bool forward) {
	if (!current)
		current = this;
	if (forward && TabState(current) != 2) {
		for (int i = 0; i < current->GetNumChildren(false); i++)
			if (Element* found = FirstTabTarget(current->GetChild(i), true))
				return found;
	}
	Element* e = current;
	// Stays false when the search starts at the document, which keeps it from being returned as
	// its own successor.
	bool walked = false;
	while (e != this && e->GetParentNode()) {
		Element* parent = e->GetParentNode();
		int n = parent->GetNumChildren(false), index = 0;
		for (; index < n; index++)
			if (parent->GetChild(index) == e)
				break;
		if (forward) {
			for (int i = index + 1; i < n; i++)
				if (Element* found = FirstTabTarget(parent->GetChild(i), true))
					return found;
		} else {
			for (int i = index - 1; i >= 0; i--)
				if (Element* found = FirstTabTarget(parent->GetChild(i), false))
					return found;
		}
		e = parent;
		walked = true;
	}
	// Walking out of the tree reaches the document itself before wrapping around.
	if (walked && TabState(this) == 0)
		return this;
	int n = GetNumChildren(false);
	for (int i = 0; i < n; i++)
		if (Element* found = FirstTabTarget(GetChild(forward ? i : n - 1 - i), forward))
			return found;
	return nullptr;
}

// Returns true only if the focus moved. The property for the pressed direction decides how: an id
// string, a keyword that allows or forbids the axis, or the spatial search.
bool ElementDocument::Navigate(Element* focus, int key) {
	PropertyId id = key == Input::KI_UP ? PropertyId::NavUp
		: key == Input::KI_RIGHT		? PropertyId::NavRight
		: key == Input::KI_DOWN			? PropertyId::NavDown
										: PropertyId::NavLeft;
	const Property* property = focus->GetProperty(id);
	if (!property)
		return false;
	const bool vertical_key = key == Input::KI_UP || key == Input::KI_DOWN;
	const bool forward = key == Input::KI_DOWN || key == Input::KI_RIGHT;
	if (property->unit == Unit::STRING) {
		String target = property->Get<String>();
		// Needs '#' and at least one more character: "#ok" looks up "ok", while a lone "#" is
		// rejected.
		Element* element = target.size() >= 2 && target[0] == '#' ? GetElementById(target.substr(1)) : nullptr;
		if (!element) {
			Log::Message(Log::LT_WARNING, "Navigation target '%s' is not '#' and the id of an element of the document.", target.c_str());
			return false;
		}
		return element->Focus(true);
	}
	Style::Nav nav = Style::Nav(property->Get<int>());
	if (nav == Style::Nav::None)
		return false;
	// Vertical with the right key gives true != false, so the key is ignored.
	if (nav != Style::Nav::Auto && (nav == Style::Nav::Vertical) != vertical_key)
		return false;
	// The document encloses its candidates, so no box lies beyond its edge; tab order picks the
	// element instead.
	if (focus == this) {
		Element* next = FindNextTabElement(this, forward);
		return next && next != this && next->Focus(true);
	}

	// Spatial search from the nearest scroll container: the distance along the move from the
	// focused box's leading edge to the candidate's facing edge, plus 10,000 times the gap across
	// it, in whole pixels; candidates behind the edge never win, ties go to document order.
	auto scrolls = [](Element* e) {
		const ComputedValues& cv = e->GetComputedValues();
		return cv.overflow_x() != Style::Overflow::Visible || cv.overflow_y() != Style::Overflow::Visible;
	};
	// Starting at the parent means a focused scroll container is not confined to its own content.
	Element* root = this;
	for (Element* e = focus->GetParentNode(); e && e != this; e = e->GetParentNode())
		if (scrolls(e)) {
			root = e;
			break;
		}
	const Vector2f o_pos = focus->GetAbsoluteOffset(BoxArea::Border), o_size = focus->GetBox().GetSize(BoxArea::Border);
	const float o_left = o_pos.x, o_top = o_pos.y, o_right = o_pos.x + o_size.x, o_bottom = o_pos.y + o_size.y;
	Element* best = nullptr;
	long long best_score = 0;
	std::vector<Element*> stack;
	for (int i = root->GetNumChildren(false) - 1; i >= 0; i--)
		stack.push_back(root->GetChild(i));
	while (!stack.empty()) {
		Element* e = stack.back();
		stack.pop_back();
		const ComputedValues& cv = e->GetComputedValues();
		if (!e->IsVisible() || cv.focus() == Style::Focus::None)
			continue;
		const bool focusable = cv.tab_index() == Style::TabIndex::Auto;
		// The content of a nested scroll container that is not itself a target is left out along
		// with it.
		if (!focusable && scrolls(e))
			continue;
		// Pushed before the candidate is judged, so descendants of the focused element or of a
		// rejected box still compete.
		for (int i = e->GetNumChildren(false) - 1; i >= 0; i--)
			stack.push_back(e->GetChild(i));
		if (!focusable || e == focus)
			continue;
		const Vector2f p = e->GetAbsoluteOffset(BoxArea::Border), s = e->GetBox().GetSize(BoxArea::Border);
		const float left = p.x, top = p.y, right = p.x + s.x, bottom = p.y + s.y;
		const float distance = key == Input::KI_UP ? o_top - bottom
			: key == Input::KI_DOWN				  ? top - o_bottom
			: key == Input::KI_RIGHT			  ? left - o_right
												  : o_left - right;
		if (distance < 0)
			continue;
		// Overlapping spans give 0. For 0 to 50 against 80 to 120 the result is 80 - 50 = 30.
		auto gap = [](float a0, float a1, float b0, float b1) { return std::fmax(0.f, std::fmax(b0 - a1, a0 - b1)); };
		const float cross = vertical_key ? gap(o_left, o_right, left, right) : gap(o_top, o_bottom, top, bottom);
		// A box 20 px away with a 3 px gap scores 30020 and loses to one 500 px away straight
		// ahead, which scores 500.
		const long long score = (long long)distance + 10000LL * (long long)cross;
		if (!best || score < best_score) {
			best = e;
			best_score = score;
		}
	}
	if (!best || !best->Focus(true))
		return false;
	best->ScrollIntoView(ScrollIntoViewOptions(ScrollAlignment::Nearest, ScrollAlignment::Nearest));
	return true;
}

void ElementDocument::ProcessDefaultAction(Event& event) {
	Element::ProcessDefaultAction(event);
	if (event.GetId() != EventId::Keydown || !context_)
		return;
	int key = event.GetParameter<int>("key_identifier", 0);
	Element* focus = context_->GetFocusElement();
	// With the focus outside this document, navigation starts from the document itself.
	if (!focus || focus->GetOwnerDocument() != this)
		focus = this;
	if (key == Input::KI_TAB) {
		bool forward = !event.GetParameter<int>("shift_key", 0);
		if (Element* next = FindNextTabElement(focus, forward))
			next->Focus(true);
	} else if (key == Input::KI_UP || key == Input::KI_DOWN || key == Input::KI_LEFT || key == Input::KI_RIGHT) {
		Navigate(focus, key);
	}
}

void ElementDocument::UpdateDocument() {
	if (style_sheet_container_) {
		style_sheet_container_->UpdateCompiledStyleSheet(context_);
		SharedPtr<StyleSheet> sheet = style_sheet_container_->GetSharedCompiledStyleSheet();
		uint64_t version = style_sheet_container_->GetCompiledVersion();
		// Both are compared because either the sheet object or its version alone may have changed.
		if (sheet != compiled_style_sheet_ || version != compiled_version_) {
			compiled_style_sheet_ = std::move(sheet);
			compiled_version_ = version;
			DirtyDefinition(false);
			OnStyleSheetChange();
		}
	} else if (compiled_style_sheet_) {
		compiled_style_sheet_.reset();
		DirtyDefinition(false);
	}
	// Comes last so that a definition dirtied above is applied in the same call.
	UpdateStyle(false);
}

} // namespace Rml
