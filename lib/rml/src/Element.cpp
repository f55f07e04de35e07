/*
 * Implements the element tree: attributes, classes and local properties of each element, its boxes
 * and scrolling, queries, events and the style update. Changes only mark state dirty:
 * DirtyDefinition says that the matching rules may differ, values_dirty that computed values must
 * be redone, DirtyLayout that boxes must. UpdateStyle later walks from parents to children, finds
 * the definition, recomputes values and marks layout if a changed property moves boxes. A parent
 * owns its children in one list, with the DOM children first and the non-DOM ones at the end, and
 * the code that adds, removes or counts children depends on that order.
 */
#include "ElementStyle.h"
#include "EventDispatcher.h"
#include "Layout/LayoutNode.h"
#include "Layout/Scrollbars.h"
#include "StyleSheetParser.h"
#include "StyleSheetSelector.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementInstancer.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/Stream.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheetSpecification.h>
#include <algorithm>

namespace Rml {

// An element goes back to the instancer recorded on it; plain delete is only for one that has
// none.
template <> void Releaser<Element>::operator()(Element* element) const {
	if (!element)
		return;
	if (ElementInstancer* instancer = element->GetInstancer())
		instancer->ReleaseElement(element);
	else
		delete element;
}

ElementInstancer::~ElementInstancer() = default;

Element::Element(const String& tag) : tag_(tag), style_(std::make_unique<ElementStyle>()) {}

Element::~Element() {
	PluginRegistry::NotifyElementDestroy(this);
	// Children go first, while this element is still whole.
	while (!children_.empty()) {
		// Taken out of the list and cut from its parent before it dies, so that its destructor
		// cannot climb back into this half-destroyed element.
		ElementPtr child = std::move(children_.back());
		children_.pop_back();
		child->parent_ = nullptr;
	}
	// Entries only observe their listeners; one that was destroyed earlier reads as null and is
	// skipped.
	for (ListenerEntry& entry : listeners_)
		if (EventListener* listener = entry.listener.get())
			listener->OnDetach(this);
	listeners_.clear();
}

// The first instancer stays, since Releaser hands the element back to it.
void Element::SetInstancer(ElementInstancer* instancer) {
	if (!instancer_)
		instancer_ = instancer;
}

ElementPtr Element::Clone() const {
	// The factory applies the attributes. Local properties, classes and text can be set without an
	// attribute, so they are copied separately below. Listeners added from code, pseudo-classes
	// and non-DOM children are not copied.
	ElementPtr clone = Factory::InstanceElement(nullptr, tag_, tag_, attributes_);
	if (!clone)
		return nullptr;
	for (const auto& [id, property] : style_->local.GetProperties())
		clone->SetProperty(id, property);
	for (const String& name : classes_)
		clone->SetClass(name, true);
	if (const auto* text = dynamic_cast<const ElementText*>(this))
		if (auto* clone_text = dynamic_cast<ElementText*>(clone.get()))
			clone_text->SetText(text->GetText());
	for (int i = 0; i < GetNumChildren(false); i++)
		if (ElementPtr child = children_[size_t(i)]->Clone())
			clone->AppendChild(std::move(child));
	return clone;
}

// Classes

void Element::SetClass(const String& class_name, bool activate) {
	auto it = std::find(classes_.begin(), classes_.end(), class_name);
	// Already in the wanted state: returning here avoids a needless restyle of this element and
	// its following siblings.
	if (activate == (it != classes_.end()))
		return;
	if (activate)
		classes_.push_back(class_name);
	else
		classes_.erase(it);
	DirtyDefinition();
}

bool Element::IsClassSet(const String& class_name) const {
	return std::find(classes_.begin(), classes_.end(), class_name) != classes_.end();
}

void Element::SetClassNames(const String& class_names) {
	StringList names;
	String current;
	// The added space flushes the last name. Duplicates are dropped and the order is kept: "a b
	// a" gives a, b.
	for (char c : class_names + " ") {
		if (StringUtilities::IsWhitespace(c)) {
			if (!current.empty() && std::find(names.begin(), names.end(), current) == names.end())
				names.push_back(current);
			current.clear();
		} else
			current += c;
	}
	// The comparison includes order, so the same names in another order count as a change.
	if (names == classes_)
		return;
	classes_ = std::move(names);
	DirtyDefinition();
}

String Element::GetClassNames() const {
	String out;
	StringUtilities::JoinString(out, classes_, ' ');
	return out;
}

const StyleSheet* Element::GetStyleSheet() const { return owner_document_ ? owner_document_->GetStyleSheet() : nullptr; }

// Properties

bool Element::SetProperty(const String& name, const String& value) {
	PropertyDictionary properties;
	if (!StyleSheetSpecification::ParsePropertyDeclaration(properties, name, value)) {
		Log::Message(Log::LT_WARNING, "Syntax error parsing inline property declaration '%s: %s;'.", name.c_str(), value.c_str());
		return false;
	}
	// One declaration can set several properties when the name is a shorthand. If parsing failed,
	// none of them is set.
	for (const auto& [id, property] : properties.GetProperties())
		SetProperty(id, property);
	return true;
}

bool Element::SetProperty(PropertyId id, const Property& property) {
	const PropertyDefinition* definition = StyleSheetSpecification::GetProperty(id);
	if (!definition)
		return false;
	// A property built in code may lack its definition, so the registered one is filled in on a
	// copy. The values are recomputed at the next UpdateStyle, not here.
	Property copy = property;
	if (!copy.definition)
		copy.definition = definition;
	style_->local.SetProperty(id, copy);
	style_->dirty_properties.Insert(id);
	style_->values_dirty = true;
	return true;
}

void Element::RemoveProperty(const String& name) {
	// A shorthand name stands for several ids, and each of them is removed.
	PropertyIdSet ids;
	if (!StyleSheetSpecification::GetPropertySpecification().GetPropertiesOf(ids, name))
		return;
	ids.ForEach([&](PropertyId id) { RemoveProperty(id); });
}

void Element::RemoveProperty(PropertyId id) {
	// Without a local value nothing would change, so nothing is marked dirty.
	if (!style_->local.GetProperty(id))
		return;
	style_->local.RemoveProperty(id);
	style_->dirty_properties.Insert(id);
	style_->values_dirty = true;
}

const Property* Element::GetProperty(const String& name) { return GetProperty(StyleSheetSpecification::GetPropertyId(name)); }

const Property* Element::GetInheritedProperty(PropertyId id) const {
	// The element's own specified value wins. Failing that, an inherited property asks the parent,
	// and so on up the tree; at the top, or for a property that is not inherited, the default
	// applies. An unknown id gives null.
	if (const Property* p = style_->GetSpecified(id))
		return p;
	const PropertyDefinition* definition = StyleSheetSpecification::GetProperty(id);
	if (!definition)
		return nullptr;
	if (definition->IsInherited() && parent_)
		return parent_->GetInheritedProperty(id);
	return definition->GetDefaultValue();
}

const Property* Element::GetProperty(PropertyId id) { return GetInheritedProperty(id); }

const Property* Element::GetLocalProperty(const String& name) {
	return GetLocalProperty(StyleSheetSpecification::GetPropertyId(name));
}
const Property* Element::GetLocalProperty(PropertyId id) { return style_->local.GetProperty(id); }
const PropertyMap& Element::GetLocalStyleProperties() { return style_->local.GetProperties(); }

float Element::ResolveNumericValue(NumericValue value, float base_value) const {
	// A percentage needs only the base: 25% of 200 is 50. Other units go through ResolveLength
	// with the font sizes, pixel ratio and viewport; without a context or document, the defaults
	// of ResolveContext stay in use.
	if (value.unit == Unit::PERCENT)
		return value.number * 0.01f * base_value;
	ResolveContext rc;
	if (Context* context = GetContext()) {
		rc.dp_ratio = context->GetDensityIndependentPixelRatio();
		rc.viewport = Vector2f(float(context->GetDimensions().x), float(context->GetDimensions().y));
	}
	if (owner_document_)
		rc.root_font_size = owner_document_->computed_values_.font_size();
	return ResolveLength(value.number, value.unit, computed_values_.font_size(), rc);
}

// Pseudo-classes

void Element::SetPseudoClass(const String& pseudo_class, bool activate) {
	auto it = std::find(pseudo_classes_.begin(), pseudo_classes_.end(), pseudo_class);
	if (activate == (it != pseudo_classes_.end()))
		return;
	if (activate)
		pseudo_classes_.push_back(pseudo_class);
	else
		pseudo_classes_.erase(it);
	DirtyDefinition();
	// The hook runs for real changes only, after the restyle has been marked.
	OnPseudoClassChange(pseudo_class, activate);
}

bool Element::IsPseudoClassSet(const String& pseudo_class) const {
	return std::find(pseudo_classes_.begin(), pseudo_classes_.end(), pseudo_class) != pseudo_classes_.end();
}

// An empty list counts as matching.
bool Element::ArePseudoClassesSet(const StringList& pseudo_classes) const {
	for (const String& name : pseudo_classes)
		if (!IsPseudoClassSet(name))
			return false;
	return true;
}

// Attributes

Variant* Element::GetAttribute(const String& name) {
	auto it = attributes_.find(name);
	return it != attributes_.end() ? &it->second : nullptr;
}
const Variant* Element::GetAttribute(const String& name) const { return GetIf(attributes_, name); }
bool Element::HasAttribute(const String& name) const { return attributes_.count(name) != 0; }

void Element::RemoveAttribute(const String& name) {
	if (!attributes_.erase(name))
		return;
	// A removal is reported as a change to an empty Variant, which handlers recognise by the type
	// NONE.
	ElementAttributes changed;
	changed.emplace(name, Variant());
	OnAttributeChange(changed);
}

void Element::SetAttributes(const ElementAttributes& attributes) {
	// Merges: attributes not named here keep their values. All are stored before the one
	// notification, so a handler sees the complete new set.
	for (const auto& [name, value] : attributes)
		attributes_[name] = value;
	if (!attributes.empty())
		OnAttributeChange(attributes);
}

void Element::OnAttributeChange(const ElementAttributes& changed) {
	for (const auto& [name, value] : changed) {
		if (name == "id") {
			// Kept apart from the attribute map so that id lookups need not search it; selectors
			// may name the id, hence the restyle.
			id_ = value.Get<String>();
			DirtyDefinition();
		} else if (name == "class") {
			SetClassNames(value.Get<String>());
		} else if (name == "style") {
			PropertyDictionary properties;
			StyleSheetParser::ParseDeclarations(properties, value.Get<String>(), "style attribute of <" + tag_ + ">", 1);
			for (const auto& [id, property] : properties.GetProperties())
				SetProperty(id, property);
		} else if (name == "lang") {
			if (value.GetType() == Variant::NONE)
				RemoveProperty(PropertyId::RmlUi_Language);
			else
				SetProperty(PropertyId::RmlUi_Language, Property(value.Get<String>(), Unit::STRING));
		} else if (name == "dir") {
			// Compared in lower case, so "RTL" gives keyword 2. Another value, or a removed
			// attribute, drops the local property and lets inheritance decide.
			String dir = StringUtilities::ToLower(value.Get<String>());
			if (dir == "ltr" || dir == "rtl" || dir == "auto")
				SetProperty(PropertyId::RmlUi_Direction, Property(dir == "auto" ? 0 : dir == "ltr" ? 1 : 2, Unit::KEYWORD));
			else
				RemoveProperty(PropertyId::RmlUi_Direction);
		} else if (name.size() > 2 && name[0] == 'o' && name[1] == 'n') {
			// on<type> attributes make listeners through the registered instancer, if any.
			String type = name.substr(2);
			// The listener made for the earlier value is removed first; otherwise changing onclick
			// would leave two click handlers.
			for (auto it = attribute_listeners_.begin(); it != attribute_listeners_.end(); ++it) {
				if (it->first == type) {
					RemoveEventListener(type, it->second);
					attribute_listeners_.erase(it);
					break;
				}
			}
			if (value.GetType() != Variant::NONE) {
				if (EventListener* listener = Factory::InstanceEventListener(value.Get<String>(), this)) {
					attribute_listeners_.emplace_back(type, listener);
					AddEventListener(type, listener);
				}
			}
		} else {
			DirtyDefinition(); // attribute selectors
		}
	}
}

// Boxes

void Element::SetBox(const Box& box) {
	if (box == main_box_ && additional_boxes_.empty())
		return;
	main_box_ = box;
	// Setting the main box discards the additional ones, so AddBox calls have to follow SetBox.
	additional_boxes_.clear();
	OnResize();
}

void Element::AddBox(const Box& box, Vector2f offset) { additional_boxes_.emplace_back(box, offset); }

// Index 0 is the main box and 1 the first additional one. An index out of range gives the main box
// with a zero offset.
const Box& Element::GetBox(int index, Vector2f& offset) {
	offset = Vector2f();
	if (index <= 0 || size_t(index) > additional_boxes_.size())
		return main_box_;
	offset = additional_boxes_[size_t(index - 1)].second;
	return additional_boxes_[size_t(index - 1)].first;
}

// The offset counts from the border box of offset_parent. A fixed one ignores the scrolling of
// ancestors in GetAbsoluteOffset.
void Element::SetOffset(Vector2f offset, Element* offset_parent, bool offset_fixed) {
	relative_offset_ = offset;
	offset_parent_ = offset_parent;
	offset_fixed_ = offset_fixed;
}

Vector2f Element::GetRelativeOffset(BoxArea area) { return relative_offset_ + main_box_.GetPosition(area); }

Vector2f Element::GetAbsoluteOffset(BoxArea area) {
	// With an offset of (10, 20), an offset parent at (100, 50) and that parent scrolled by (0,
	// 30), the result is (110, 40) before the area's own position is added. The walk starts at the
	// parent, because an element's own scrolling moves its content and not itself.
	Vector2f offset = relative_offset_;
	if (offset_parent_) {
		offset += offset_parent_->GetAbsoluteOffset(BoxArea::Border);
		if (!offset_fixed_) {
			// Scrolling of the ancestors up to and including the offset parent moves this element.
			for (Element* e = parent_; e; e = e->parent_) {
				offset -= e->scroll_offset_;
				if (e == offset_parent_)
					break;
			}
		}
	}
	return offset + main_box_.GetPosition(area);
}

float Element::GetAbsoluteLeft() { return GetAbsoluteOffset(BoxArea::Border).x; }
float Element::GetAbsoluteTop() { return GetAbsoluteOffset(BoxArea::Border).y; }
float Element::GetClientLeft() { return main_box_.GetPosition(BoxArea::Padding).x; }
float Element::GetClientTop() { return main_box_.GetPosition(BoxArea::Padding).y; }
// The scrollbars sit inside the padding box: the client area is what they leave.
float Element::GetClientWidth() {
	// There may be no layout node yet, which counts as no bar. A padding width of 200 with a bar
	// of 12 leaves 188, and the result never goes below 0.
	const float bar = layout_node_ && layout_node_->bar_enabled[0] ? layout_node_->bar_thickness[0] : 0.f;
	return std::max(0.f, main_box_.GetSize(BoxArea::Padding).x - bar);
}
float Element::GetClientHeight() {
	const float bar = layout_node_ && layout_node_->bar_enabled[1] ? layout_node_->bar_thickness[1] : 0.f;
	return std::max(0.f, main_box_.GetSize(BoxArea::Padding).y - bar);
}
float Element::GetOffsetLeft() { return relative_offset_.x; }
float Element::GetOffsetTop() { return relative_offset_.y; }
float Element::GetOffsetWidth() { return main_box_.GetSize(BoxArea::Border).x; }
float Element::GetOffsetHeight() { return main_box_.GetSize(BoxArea::Border).y; }
// At least the client width, so the scroll range computed from it is never negative.
float Element::GetScrollWidth() { return std::max(scrollable_overflow_.x, GetClientWidth()); }
float Element::GetScrollHeight() { return std::max(scrollable_overflow_.y, GetClientHeight()); }
void Element::SetScrollableOverflowRectangle(Vector2f scrollable_overflow) { scrollable_overflow_ = scrollable_overflow; }

void Element::SetScrollLeft(float scroll_left) {
	// Rounded to whole pixels, then limited to the range. With a scroll width of 500 and a client
	// width of 300, a request for 260.4 becomes 260 and then 200.
	float new_offset = std::clamp(std::round(scroll_left), 0.f, std::max(0.f, GetScrollWidth() - GetClientWidth()));
	if (new_offset != scroll_offset_.x) {
		scroll_offset_.x = new_offset;
		// The sliders are moved before the event, so listeners see them in step. A request that
		// changes nothing sends no event, which also stops a listener that sets the same value
		// from looping.
		PlaceScrollbarSliders(this);
		DispatchEvent(EventId::Scroll, Dictionary());
	}
}

void Element::SetScrollTop(float scroll_top) {
	float new_offset = std::clamp(std::round(scroll_top), 0.f, std::max(0.f, GetScrollHeight() - GetClientHeight()));
	if (new_offset != scroll_offset_.y) {
		scroll_offset_.y = new_offset;
		PlaceScrollbarSliders(this);
		DispatchEvent(EventId::Scroll, Dictionary());
	}
}

void Element::ScrollTo(Vector2f offset, ScrollBehavior behavior) {
	// Only the target is handed over here; the scroll offset itself is not set by this call.
	if (behavior == ScrollBehavior::Smooth) {
		StartSmoothScroll(this, offset);
		return;
	}
	// An instant scroll ends a smooth one in progress.
	if (layout_node_)
		layout_node_->smooth_active = false;
	SetScrollLeft(offset.x);
	SetScrollTop(offset.y);
}

void Element::ScrollIntoView(ScrollIntoViewOptions options) {
	// Moves each scrolling ancestor so that this element's border box shows in its client area.
	Vector2f target_position = GetAbsoluteOffset(BoxArea::Border);
	Vector2f target_size = main_box_.GetSize(BoxArea::Border);
	for (Element* scroll_parent = parent_; scroll_parent; scroll_parent = scroll_parent->parent_) {
		const ComputedValues& cv = scroll_parent->computed_values_;
		bool scrolls = cv.overflow_x() != Style::Overflow::Visible || cv.overflow_y() != Style::Overflow::Visible;
		if (!scrolls)
			continue;
		LayoutNode* node = scroll_parent->FindLayoutNode();
		// A smooth scroll already under way counts from where it is going.
		const Vector2f current(scroll_parent->GetScrollLeft(), scroll_parent->GetScrollTop());
		const Vector2f before = node && node->smooth_active ? node->smooth_target : current;
		// Shifts the element to where it will be once the scroll under way has finished.
		target_position -= before - current;
		Vector2f client = scroll_parent->GetAbsoluteOffset(BoxArea::Padding);
		Vector2f client_size(scroll_parent->GetClientWidth(), scroll_parent->GetClientHeight());
		// Gives how far to scroll on one axis. An element at 500 of size 40, in a client area at
		// 100 of size 300, has start 400 and end 140: Center gives 270, and Nearest gives 140,
		// which just brings its far edge in. For a size of 400, end is 500 and Nearest gives 400,
		// so an element too large to fit shows its beginning.
		auto delta = [](ScrollAlignment a, float pos, float size, float cpos, float csize) {
			float start = pos - cpos, end = start + size - csize;
			switch (a) {
			case ScrollAlignment::Start: return start;
			case ScrollAlignment::End: return end;
			case ScrollAlignment::Center: return start + (size - csize) * 0.5f;
			case ScrollAlignment::Nearest: return start < 0 ? start : end > 0 ? std::min(start, end) : 0.f;
			}
			return 0.f;
		};
		Vector2f d(delta(options.horizontal, target_position.x, target_size.x, client.x, client_size.x),
			delta(options.vertical, target_position.y, target_size.y, client.y, client_size.y));
		scroll_parent->ScrollTo(before + d, options.behavior == ScrollBehavior::Smooth ? ScrollBehavior::Smooth : ScrollBehavior::Instant);
		node = scroll_parent->FindLayoutNode();
		// Read back rather than assumed, as the range limit may have stopped the scroll short of
		// what was asked.
		Vector2f after = node && node->smooth_active ? node->smooth_target
													  : Vector2f(scroll_parent->GetScrollLeft(), scroll_parent->GetScrollTop());
		// Outer containers bring the element to where the inner scroll will leave it.
		Vector2f moved = after - before;
		target_position -= moved;
		if (options.parentage == ScrollParentage::Closest)
			break;
	}
}

void Element::ScrollIntoView(bool align_with_top) {
	ScrollIntoView(ScrollIntoViewOptions(align_with_top ? ScrollAlignment::Start : ScrollAlignment::End, ScrollAlignment::Nearest));
}

// With include_ancestors, an element that is visible itself still counts as hidden under a hidden
// ancestor.
bool Element::IsVisible(bool include_ancestors) const {
	for (const Element* e = this; e; e = e->parent_) {
		const ComputedValues& cv = e->computed_values_;
		if (cv.display() == Style::Display::None || cv.visibility() != Style::Visibility::Visible)
			return false;
		if (!include_ancestors)
			break;
	}
	return true;
}

float Element::GetZIndex() const {
	Style::ZIndex z = computed_values_.z_index();
	return z.type == Style::ZIndex::Auto ? 0.f : z.value;
}

// Tree

void Element::SetId(const String& id) { SetAttribute("id", id); }

Context* Element::GetContext() const {
	if (owner_document_)
		return owner_document_->GetContext();
	// Elements outside a document, such as the top of a context's tree, find the context through
	// the topmost element. A detached subtree may have none, so callers must allow for null.
	const Element* top = this;
	while (top->parent_)
		top = top->parent_;
	return top->owner_document_ ? top->owner_document_->GetContext() : top->context_;
}

Element* Element::Closest(const String& selectors) const {
	SelectorList list;
	String error;
	if (!ParseSelectorList(selectors, list, error)) {
		Log::Message(Log::LT_WARNING, "Invalid selector '%s': %s.", selectors.c_str(), error.c_str());
		return nullptr;
	}
	// Starts at the parent, so the element itself is never returned.
	for (Element* e = parent_; e; e = e->parent_)
		if (MatchSelectorList(list, e))
			return e;
	return nullptr;
}

Element* Element::GetNextSibling() const {
	if (!parent_)
		return nullptr;
	auto& siblings = parent_->children_;
	// The bound is written as i + 1 so that it cannot wrap below zero. The last child has no next
	// sibling and falls through to null.
	for (size_t i = 0; i + 1 < siblings.size(); i++)
		if (siblings[i].get() == this)
			return siblings[i + 1].get();
	return nullptr;
}

Element* Element::GetPreviousSibling() const {
	if (!parent_)
		return nullptr;
	auto& siblings = parent_->children_;
	for (size_t i = 1; i < siblings.size(); i++)
		if (siblings[i].get() == this)
			return siblings[i - 1].get();
	return nullptr;
}

Element* Element::GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
Element* Element::GetLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
Element* Element::GetChild(int index) const {
	return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)].get() : nullptr;
}
int Element::GetNumChildren(bool include_non_dom_elements) const {
	// With five children of which two are non-DOM the count is 3, and indices 0 to 2 are the DOM
	// children, since the others sit at the end.
	return int(children_.size()) - (include_non_dom_elements ? 0 : num_non_dom_children_);
}

String Element::GetInnerRML() const {
	String content;
	GetInnerRML(content);
	return content;
}

void Element::GetInnerRML(String& content) const {
	for (int i = 0; i < GetNumChildren(false); i++)
		children_[size_t(i)]->GetRML(content);
}

// Only attributes are written: properties or classes set from code without an attribute do not
// appear. Values are encoded so that quotes and markup in them can be parsed again.
void Element::GetRML(String& content) const {
	content += "<" + tag_;
	for (const auto& [name, value] : attributes_)
		content += " " + name + "=\"" + StringUtilities::EncodeRml(value.Get<String>()) + "\"";
	if (GetNumChildren(false) > 0) {
		content += ">";
		GetInnerRML(content);
		content += "</" + tag_ + ">";
	} else {
		content += " />";
	}
}

void Element::SetInnerRML(const String& rml) {
	// While the DOM count is above zero the front child is a DOM one, so this removes just those
	// and leaves the non-DOM children in place. Dropping the pointer RemoveChild returns destroys
	// the child.
	while (GetNumChildren(false) > 0)
		RemoveChild(children_.front().get());
	if (rml.empty())
		return;
	StreamMemory stream(reinterpret_cast<const byte*>(rml.data()), rml.size());
	stream.SetSourceURL("[inner rml of <" + tag_ + ">]");
	Factory::InstanceElementStream(this, &stream);
}

void Element::SetParent(Element* parent) { parent_ = parent; }

void Element::SetOwnerDocument(ElementDocument* document) {
	// A document is its own owner, whatever it is placed in or removed from, and passes itself on
	// to its children.
	if (is_document_)
		document = static_cast<ElementDocument*>(this);
	if (owner_document_ != document) {
		owner_document_ = document;
		// Another document can mean another style sheet, so both the matched rules and the values
		// are stale.
		style_->definition_dirty = true;
		style_->values_dirty = true;
	}
	for (ElementPtr& child : children_)
		child->SetOwnerDocument(document);
}

namespace {
	// Layout, styling and teardown recurse once per level: trees built piece by piece (each parse
	// has its own cap) stop at this depth, counted from the top of the tree.
	constexpr int kMaxTreeDepth = 512;

	// Counts the element itself, so the top of a tree has depth 1, and likewise a childless
	// element has height 1.
	int DepthOf(const Element* e) {
		int depth = 0;
		for (; e; e = e->GetParentNode())
			depth++;
		return depth;
	}
	// Every attach is capped, so a detached subtree is no deeper than the cap either.
	int HeightOf(const Element* e) {
		int height = 0;
		for (int i = 0; i < e->GetNumChildren(true); i++)
			height = std::max(height, HeightOf(e->GetChild(i)));
		return height + 1;
	}
} // namespace

bool Element::CanAttach(const Element* child) const {
	// An element at depth 510 can take a subtree of height 2, which reaches exactly 512, but not
	// one of height 3.
	if (DepthOf(this) + HeightOf(child) <= kMaxTreeDepth)
		return true;
	Log::Message(Log::LT_ERROR, "<%s> is not attached under <%s>: the element tree would be deeper than %d levels.",
		child->GetTagName().c_str(), tag_.c_str(), kMaxTreeDepth);
	return false;
}

Element* Element::AppendChild(ElementPtr element, bool dom_element) {
	Element* child = element.get();
	// The pointer was passed by value, so a refused element is destroyed on return. Callers must
	// test for null before using it.
	if (!child || !CanAttach(child))
		return nullptr;
	child->parent_ = this;
	// Goes in front of the non-DOM tail. With five children of which two are non-DOM, the new one
	// lands at index 3.
	if (dom_element)
		children_.insert(children_.end() - num_non_dom_children_, std::move(element));
	else {
		children_.push_back(std::move(element));
		num_non_dom_children_++;
	}
	child->SetOwnerDocument(owner_document_);
	DirtyDefinition(false);
	// Marked by itself, because the call on the parent stops early when the parent's subtree was
	// dirty already and would then miss the new child.
	child->DirtyDefinition(false);
	DirtyLayout();
	OnChildAdd(child);
	return child;
}

Element* Element::InsertBefore(ElementPtr element, Element* adjacent_element) {
	size_t index = 0;
	for (; index < children_.size(); index++)
		if (children_[index].get() == adjacent_element)
			break;
	// With no neighbour, an unknown one or a non-DOM one, the element is appended instead.
	if (!adjacent_element || index >= size_t(GetNumChildren(false)))
		return AppendChild(std::move(element));
	Element* child = element.get();
	if (!child || !CanAttach(child))
		return nullptr;
	child->parent_ = this;
	children_.insert(children_.begin() + long(index), std::move(element));
	child->SetOwnerDocument(owner_document_);
	DirtyDefinition(false);
	// All children are marked, not just the later ones, since structural selectors can depend on
	// position from either end or on the number of siblings.
	for (ElementPtr& c : children_)
		c->DirtyDefinition(false);
	DirtyLayout();
	OnChildAdd(child);
	return child;
}

ElementPtr Element::ReplaceChild(ElementPtr inserted_element, Element* replaced_element) {
	bool found = false;
	for (int i = 0; i < GetNumChildren(false); i++)
		found = found || children_[size_t(i)].get() == replaced_element;
	// When there is nothing to replace, the new element is appended and null returned, so null
	// does not mean that nothing was inserted.
	if (!found) {
		AppendChild(std::move(inserted_element));
		return nullptr;
	}
	// A refused element leaves the one it would replace in place.
	if (!InsertBefore(std::move(inserted_element), replaced_element))
		return nullptr;
	return RemoveChild(replaced_element);
}

ElementPtr Element::RemoveChild(Element* element) {
	for (size_t i = 0; i < children_.size(); i++) {
		if (children_[i].get() != element)
			continue;
		// Told while the element is still linked, so that the context can let go of it with its
		// ancestors still reachable.
		if (Context* context = GetContext())
			context->OnElementDetach(element);
		DirtyLayout();
		OnChildRemove(element);
		// Worked out before the erase, which changes the size: with five children of which two are
		// non-DOM, indices 3 and 4 are non-DOM.
		bool non_dom = i >= children_.size() - size_t(num_non_dom_children_);
		ElementPtr removed = std::move(children_[i]);
		children_.erase(children_.begin() + long(i));
		if (non_dom)
			num_non_dom_children_--;
		// The caller now owns a detached subtree; ignoring the returned pointer destroys it.
		removed->parent_ = nullptr;
		removed->SetOwnerDocument(nullptr);
		for (ElementPtr& c : children_)
			c->DirtyDefinition(false);
		return removed;
	}
	return nullptr;
}

Element* Element::GetElementById(const String& id) {
	// Elements without an id hold an empty string, so an empty search would match the first of
	// them.
	if (id.empty())
		return nullptr;
	if (id_ == id)
		return this;
	// Searches depth first and includes non-DOM children. Of several elements with the same id,
	// the first in tree order wins.
	for (ElementPtr& child : children_)
		if (Element* found = child->GetElementById(id))
			return found;
	return nullptr;
}

// Adds descendants in tree order, parents before their children. The list is not cleared, and this
// element itself is not tested.
void Element::GetElementsByTagName(ElementList& elements, const String& tag) {
	for (int i = 0; i < GetNumChildren(false); i++) {
		Element* child = children_[size_t(i)].get();
		if (child->tag_ == tag)
			elements.push_back(child);
		child->GetElementsByTagName(elements, tag);
	}
}

void Element::GetElementsByClassName(ElementList& elements, const String& class_name) {
	for (int i = 0; i < GetNumChildren(false); i++) {
		Element* child = children_[size_t(i)].get();
		if (child->IsClassSet(class_name))
			elements.push_back(child);
		child->GetElementsByClassName(elements, class_name);
	}
}

namespace {
	// Works in one of two modes: with first set it stops at the first match in tree order,
	// otherwise it gathers matches into all, which must then not be null. The scope stays the
	// element the query was called on while the recursion goes down.
	void QueryRecursive(Element* scope, Element* element, const SelectorList& list, ElementList* all, Element** first) {
		for (int i = 0; i < element->GetNumChildren(false); i++) {
			Element* child = element->GetChild(i);
			if (MatchSelectorList(list, child, scope)) {
				if (first) {
					*first = child;
					return;
				}
				all->push_back(child);
			}
			QueryRecursive(scope, child, list, all, first);
			// Lets a match found deeper down end each level of the recursion.
			if (first && *first)
				return;
		}
	}
	bool ParseQuery(const String& selectors, SelectorList& list) {
		String error;
		if (ParseSelectorList(selectors, list, error))
			return true;
		Log::Message(Log::LT_WARNING, "Invalid selector '%s': %s.", selectors.c_str(), error.c_str());
		return false;
	}
} // namespace

Element* Element::QuerySelector(const String& selectors) {
	SelectorList list;
	if (!ParseQuery(selectors, list))
		return nullptr;
	Element* first = nullptr;
	QueryRecursive(this, this, list, nullptr, &first);
	return first;
}

void Element::QuerySelectorAll(ElementList& elements, const String& selectors) {
	SelectorList list;
	// An invalid selector leaves the caller's list as it was.
	if (ParseQuery(selectors, list))
		QueryRecursive(this, this, list, &elements, nullptr);
}

bool Element::Matches(const String& selectors) {
	SelectorList list;
	return ParseQuery(selectors, list) && MatchSelectorList(list, this);
}

bool Element::Contains(Element* element) const {
	// An element contains itself; a null argument gives false.
	for (Element* e = element; e; e = e->parent_)
		if (e == this)
			return true;
	return false;
}

// Actions

bool Element::Focus(bool focus_visible) {
	if (computed_values_.focus() == Style::Focus::None)
		return false;
	Context* context = GetContext();
	return context && context->OnFocusChange(this, focus_visible);
}

void Element::Blur() {
	Context* context = GetContext();
	if (!context || context->GetFocusElement() != this)
		return;
	// Focus moves to the nearest ancestor that accepts it, and to the context's root when none
	// does.
	for (Element* e = parent_; e; e = e->parent_)
		if (e->Focus())
			return;
	context->OnFocusChange(context->GetRootElement(), false);
}

void Element::Click() {
	if (Context* context = GetContext())
		context->GenerateClickEvent(this);
	else
		DispatchEvent(EventId::Click, Dictionary());
}

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
	AddEventListener(EventSpecificationInterface::GetIdOrInsert(event), listener, in_capture_phase);
}

void Element::AddEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
	if (!listener || id == EventId::Invalid)
		return;
	// Event, phase and listener together form the key, so the same listener can be added once for
	// each phase but not twice for one.
	for (const ListenerEntry& entry : listeners_)
		if (entry.id == id && entry.in_capture_phase == in_capture_phase && entry.listener.get() == listener)
			return;
	// Holds an observer, not ownership: a listener may be destroyed without removing itself first.
	listeners_.push_back({id, in_capture_phase, listener->GetObserverPtr()});
	listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
	RemoveEventListener(EventSpecificationInterface::GetIdOrInsert(event), listener, in_capture_phase);
}

void Element::RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
	for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
		if (it->id == id && it->in_capture_phase == in_capture_phase && it->listener.get() == listener) {
			// The entry goes before OnDetach is called, as a listener may delete itself there. The
			// erase invalidates the iterator, so the loop must end here.
			listeners_.erase(it);
			listener->OnDetach(this);
			return;
		}
	}
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
	// A type not known yet is registered, so custom events can be sent without registering them
	// first.
	const EventSpecification& spec = EventSpecificationInterface::GetOrInsert(type);
	return EventDispatcher::Dispatch(this, spec.id, type, parameters, spec.interruptible, spec.bubbles, spec.default_action_phase);
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles) {
	const EventSpecification& spec = EventSpecificationInterface::GetOrInsert(type);
	// The caller's flags replace the registered ones for this event only; the default action phase
	// still comes from the registration.
	return EventDispatcher::Dispatch(this, spec.id, type, parameters, interruptible, bubbles, spec.default_action_phase);
}

bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
	const EventSpecification& spec = EventSpecificationInterface::Get(id);
	return EventDispatcher::Dispatch(this, spec.id, spec.type, parameters, spec.interruptible, spec.bubbles, spec.default_action_phase);
}

float Element::GetBaseline() const { return 0.f; }
bool Element::GetIntrinsicDimensions(Vector2f&, float&) { return false; }

bool Element::IsPointWithinElement(Vector2f point) {
	Vector2f position = GetAbsoluteOffset(BoxArea::Border);
	Vector2f size = main_box_.GetSize(BoxArea::Border);
	// The far edges are excluded: a box at 10 with a width of 20 covers 10 up to but not including
	// 30, so touching boxes do not share a point.
	return point.x >= position.x && point.y >= position.y && point.x < position.x + size.x && point.y < position.y + size.y;
}

void Element::ProcessDefaultAction(Event& event) {
	// Default actions run for the event's target only; otherwise an event bubbling up from a child
	// would change the state of its ancestors too.
	if (event.GetPhase() != EventPhase::Target)
		return;
	switch (event.GetId()) {
	case EventId::Mouseover: SetPseudoClass("hover", true); break;
	case EventId::Mouseout: SetPseudoClass("hover", false); break;
	case EventId::Focus: {
		SetPseudoClass("focus", true);
		// Every element entering the focus chain hears the flag; only the focused one shows it.
		Context* context = GetContext();
		if (event.GetParameter("focus_visible", false) && context && context->GetFocusElement() == this)
			SetPseudoClass("focus-visible", true);
		break;
	}
	case EventId::Blur:
		SetPseudoClass("focus", false);
		SetPseudoClass("focus-visible", false);
		break;
	case EventId::Keydown: {
		// Return, keypad Enter and Space press a focused element that takes part in tabbing.
		int key = event.GetParameter<int>("key_identifier", 0);
		if ((key == Input::KI_RETURN || key == Input::KI_NUMPADENTER || key == Input::KI_SPACE) &&
			computed_values_.tab_index() == Style::TabIndex::Auto)
			Click();
		break;
	}
	default: break;
	}
}

// Style update

void Element::DirtyDefinition(bool include_following_siblings) {
	// A set subtree flag means that the descendants were marked already, so repeated changes
	// before one update cost little. Code that adds children has to mark them itself to keep this
	// true.
	if (!style_->subtree_definition_dirty) {
		style_->definition_dirty = true;
		style_->subtree_definition_dirty = true;
		for (ElementPtr& child : children_)
			child->DirtyDefinition(false);
	}
	// Sibling selectors can make later siblings depend on this element. The flag turns on only
	// after this element has been passed, so the earlier ones and itself are skipped.
	if (include_following_siblings && parent_ && !is_document_) {
		bool after = false;
		for (ElementPtr& sibling : parent_->children_) {
			if (after)
				sibling->DirtyDefinition(false);
			after = after || sibling.get() == this;
		}
	}
}

// Has no early return, unlike DirtyDefinition: values_dirty must reach each descendant even where
// the definition flags are set already.
void Element::DirtyAllStyles() {
	style_->definition_dirty = true;
	style_->subtree_definition_dirty = true;
	style_->values_dirty = true;
	for (ElementPtr& child : children_)
		child->DirtyAllStyles();
}

void Element::RecomputeValues() {
	ResolveContext rc;
	if (Context* context = GetContext()) {
		rc.dp_ratio = context->GetDensityIndependentPixelRatio();
		rc.viewport = Vector2f(float(context->GetDimensions().x), float(context->GetDimensions().y));
	}
	const ComputedValues* parent = parent_ ? &parent_->computed_values_ : nullptr;
	// Within a document, rem lengths use the document's font size. The document cannot refer to
	// itself while being computed, so it takes its parent's size, or 12 without a parent. The
	// parent's values must be up to date, which the top-down order of UpdateStyle ensures.
	if (owner_document_ && owner_document_ != this)
		rc.root_font_size = owner_document_->computed_values_.font_size();
	else
		rc.root_font_size = parent ? parent->font_size() : 12.f;
	ComputeValues(computed_values_, parent, *style_, rc);
}

void Element::UpdateStyle(bool parent_changed) {
	// Begins with the local properties set or removed since the last recompute; definition changes
	// are added below.
	PropertyIdSet changed = style_->dirty_properties;
	bool recompute = parent_changed || style_->values_dirty;
	if (style_->definition_dirty) {
		const StyleSheet* sheet = GetStyleSheet();
		SharedPtr<const ElementDefinition> definition = sheet ? sheet->GetElementDefinition(this) : nullptr;
		// Compares pointers: the same definition object means the same rules, so a restyle that
		// matches nothing new skips the recompute.
		if (definition != style_->definition) {
			// Properties of both the old and the new definition count as changed, as one that is
			// only in the old falls back and one only in the new takes effect.
			if (style_->definition)
				for (const auto& entry : style_->definition->GetProperties().GetProperties())
					changed.Insert(entry.first);
			if (definition)
				for (const auto& entry : definition->GetProperties().GetProperties())
					changed.Insert(entry.first);
			style_->definition = std::move(definition);
			recompute = true;
		}
		style_->definition_dirty = false;
	}
	style_->subtree_definition_dirty = false;

	bool children_changed = false;
	if (recompute) {
		Style::InheritedValues old_inherited = computed_values_.inherited;
		RecomputeValues();
		// Children have to recompute only when a value they could inherit came out different.
		children_changed = !(old_inherited == computed_values_.inherited);
		// Descendants may use rem lengths of the document's font size.
		if (is_document_ && old_inherited.font_size != computed_values_.inherited.font_size)
			for (ElementPtr& child : children_)
				child->DirtyAllStyles();
		// The parent does not say which inherited values changed, so all inherited properties are
		// reported.
		if (parent_changed)
			changed |= StyleSheetSpecification::GetRegisteredInheritedProperties();
		// Cleared before the hook below, so that a property set from OnPropertyChange is marked
		// again and picked up by the next update.
		style_->values_dirty = false;
		style_->dirty_properties.Clear();
		// Paint-only changes (colours, visibility, transforms) leave the boxes as they are. Insets
		// and the scrollbar margin move boxes here too, though they do not force layout in the table.
		PropertyIdSet moves_boxes = StyleSheetSpecification::GetRegisteredPropertiesForcingLayout();
		for (PropertyId id : {PropertyId::Top, PropertyId::Right, PropertyId::Bottom, PropertyId::Left, PropertyId::ScrollbarMargin})
			moves_boxes.Insert(id);
		if (!(changed & moves_boxes).Empty())
			DirtyLayout();
		if (!changed.Empty())
			OnPropertyChange(changed);
	}
	// Goes by index, as hooks that run during the update may add or remove children, which would
	// break iterators.
	for (size_t i = 0; i < children_.size(); i++)
		children_[i]->UpdateStyle(children_changed);
}

void Element::Update(float, Vector2f) {
	// The element's hook runs before its children are updated, so children it adds are updated in
	// the same pass.
	OnUpdate();
	for (size_t i = 0; i < children_.size(); i++)
		children_[i]->Update(0, Vector2f());
}

void Element::DirtyLayout() {
	// This element and its ancestors lay out again; clean subtrees beside them keep their boxes.
	// A document inside another one is laid out by the outer one: every document above hears of it.
	for (Element* e = this; e; e = e->parent_) {
		e->GetLayoutNode().dirty = true;
		if (e->is_document_)
			static_cast<ElementDocument*>(e)->layout_dirty_ = true;
	}
}

// Made on first use. Code that must not create one tests layout_node_ or calls FindLayoutNode
// instead.
LayoutNode& Element::GetLayoutNode() {
	if (!layout_node_)
		layout_node_ = std::make_unique<LayoutNode>();
	return *layout_node_;
}

void Element::OnUpdate() {}
void Element::OnRender() {}
void Element::OnResize() {}
void Element::OnLayout() {}
void Element::OnDpRatioChange() {}
void Element::OnStyleSheetChange() {}
void Element::OnPropertyChange(const PropertyIdSet&) {}
void Element::OnPseudoClassChange(const String&, bool) {}
void Element::OnChildAdd(Element*) {}
void Element::OnChildRemove(Element*) {}

void ElementText::SetText(const String& text) {
	// Setting the same text again leaves the layout as it is.
	if (text_ != text) {
		text_ = text;
		DirtyLayout();
	}
}

// Encoded, so that a "<" in the text is read back as text when the result is parsed again.
void ElementText::GetRML(String& content) const { content += StringUtilities::EncodeRml(text_); }

} // namespace Rml
