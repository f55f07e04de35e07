/*
 * Declares the node type that document trees are built from, joining tree structure, style, layout
 * results and events in one object. Parents own their children, while links upward and sideways
 * are plain or observing pointers. Changes to attributes, classes or properties come in through
 * setters, a style update refreshes the computed values, and layout then writes boxes, offsets and
 * overflow back into the element. Geometry and computed style are therefore only as fresh as the
 * last update. Subclasses adapt behaviour through the virtual methods and the protected On...
 * notifications.
 */
#pragma once
#include "Box.h"
#include "ComputedValues.h"
#include "Dictionary.h"
#include "Event.h"
#include "ID.h"
#include "ObserverPtr.h"
#include "Property.h"
#include "PropertyDictionary.h"
#include "PropertyIdSet.h"
#include "ScriptInterface.h"
#include "Types.h"

namespace Rml {

class ElementStyle;
struct LayoutNode;

enum class ScrollBehavior { Auto = 0, Smooth = 1, Instant = 2 };
enum class ScrollAlignment { Start = 0, Center = 1, End = 2, Nearest = 3 };
enum class ScrollParentage { All = 0, Closest = 1 };

struct ScrollIntoViewOptions {
	// Not explicit, so a lone alignment converts by itself:
	// ScrollIntoView(ScrollAlignment::Center) picks the options overload, because a scoped enum
	// does not convert to bool. A plain true or false picks the other one.
	ScrollIntoViewOptions(ScrollAlignment vertical_ = ScrollAlignment::Start, ScrollAlignment horizontal_ = ScrollAlignment::Nearest,
		ScrollBehavior behavior_ = ScrollBehavior::Instant, ScrollParentage parentage_ = ScrollParentage::All)
		: vertical(vertical_), horizontal(horizontal_), behavior(behavior_), parentage(parentage_) {}
	ScrollAlignment vertical;
	ScrollAlignment horizontal;
	ScrollBehavior behavior;
	ScrollParentage parentage;
};

// A node of a document: tag, attributes, classes, style, children, boxes and listeners.
class Element : public ScriptInterface, public EnableObserverPtr<Element> {
public:
	explicit Element(const String& tag);
	// Must be defined where ElementStyle and LayoutNode are complete, because the unique_ptr
	// members delete them and this header only declares those types.
	~Element() override;
	// An element owns its children and is pointed to by others, so a member-wise copy would make
	// no sense; Clone makes a separate subtree instead.
	Element(const Element&) = delete;
	Element& operator=(const Element&) = delete;

	// Copy of this element and its subtree (tag, attributes, local style, children).
	ElementPtr Clone() const;

	// Classes
	void SetClass(const String& class_name, bool activate);
	bool IsClassSet(const String& class_name) const;
	void SetClassNames(const String& class_names);
	String GetClassNames() const;
	const StringList& GetClassList() const { return classes_; }

	virtual const StyleSheet* GetStyleSheet() const;

	// Properties
	bool SetProperty(const String& name, const String& value);
	bool SetProperty(PropertyId id, const Property& property);
	void RemoveProperty(const String& name);
	void RemoveProperty(PropertyId id);
	// Local value, else the style sheet's, else the parent's (inherited properties), else the default.
	const Property* GetProperty(const String& name);
	const Property* GetProperty(PropertyId id);
	template <typename T> T GetProperty(const String& name) {
		const Property* property = GetProperty(name);
		// A property that cannot be found yields T(), such as 0 for a number, so use the pointer
		// overloads when absence matters.
		return property ? property->Get<T>() : T();
	}
	const Property* GetLocalProperty(const String& name);
	const Property* GetLocalProperty(PropertyId id);
	const PropertyMap& GetLocalStyleProperties();
	// Values as of the last style update (Context::Update or ElementDocument::UpdateDocument).
	const ComputedValues& GetComputedValues() const { return computed_values_; }
	// A length or percentage in px, percentages relative to base_value.
	float ResolveNumericValue(NumericValue value, float base_value) const;

	// Pseudo-classes
	void SetPseudoClass(const String& pseudo_class, bool activate);
	bool IsPseudoClassSet(const String& pseudo_class) const;
	bool ArePseudoClassesSet(const StringList& pseudo_classes) const;
	StringList GetActivePseudoClasses() const { return pseudo_classes_; }

	// Attributes
	template <typename T> void SetAttribute(const String& name, const T& value) {
		Variant v(value);
		// Stored before the notification, so an OnAttributeChange override that reads the
		// attribute already sees the new value. There is no comparison with the old value: setting
		// the same value again notifies again.
		attributes_[name] = v;
		// The notification carries just the one changed attribute, not the whole set.
		ElementAttributes changed;
		changed.emplace(name, std::move(v));
		OnAttributeChange(changed);
	}
	// Writing through this pointer does not by itself trigger OnAttributeChange; use SetAttribute
	// when the element has to react.
	Variant* GetAttribute(const String& name);
	const Variant* GetAttribute(const String& name) const;
	template <typename T> T GetAttribute(const String& name, const T& default_value) const {
		return Get(attributes_, name, default_value);
	}
	bool HasAttribute(const String& name) const;
	void RemoveAttribute(const String& name);
	void SetAttributes(const ElementAttributes& attributes);
	const ElementAttributes& GetAttributes() const { return attributes_; }
	int GetNumAttributes() const { return int(attributes_.size()); }

	// Boxes: set by layout (or by tests until layout runs).
	void SetBox(const Box& box);
	void AddBox(const Box& box, Vector2f offset);
	// Returns the main box alone. An element split into several boxes keeps the others in
	// additional_boxes_.
	const Box& GetBox() { return main_box_; }
	const Box& GetBox(int index, Vector2f& offset);
	// At least 1, since the main box exists even before layout. Two calls to AddBox on top of the
	// main box make 3.
	int GetNumBoxes() const { return 1 + int(additional_boxes_.size()); }
	// Offset of this element's border box from its offset parent's border box.
	void SetOffset(Vector2f offset, Element* offset_parent, bool offset_fixed = false);
	// Measured to the content area unless told otherwise. With a left border of 2 px and left
	// padding of 5 px, the default x is 7 px greater than for BoxArea::Border.
	Vector2f GetRelativeOffset(BoxArea area = BoxArea::Content);
	Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content);
	float GetAbsoluteLeft();
	float GetAbsoluteTop();
	float GetClientLeft();
	float GetClientTop();
	float GetClientWidth();
	float GetClientHeight();
	Element* GetOffsetParent() { return offset_parent_; }
	float GetOffsetLeft();
	float GetOffsetTop();
	float GetOffsetWidth();
	float GetOffsetHeight();
	float GetScrollLeft() { return scroll_offset_.x; }
	void SetScrollLeft(float scroll_left);
	float GetScrollTop() { return scroll_offset_.y; }
	void SetScrollTop(float scroll_top);
	float GetScrollWidth();
	float GetScrollHeight();
	// Size of the content that overflows the padding box, set by layout.
	void SetScrollableOverflowRectangle(Vector2f scrollable_overflow);
	bool IsVisible(bool include_ancestors = false) const;
	float GetZIndex() const;

	// Tree
	const String& GetTagName() const { return tag_; }
	const String& GetId() const { return id_; }
	void SetId(const String& id);
	Context* GetContext() const;
	ElementDocument* GetOwnerDocument() const { return owner_document_; }
	Element* GetParentNode() const { return parent_; }
	Element* Closest(const String& selectors) const;
	Element* GetNextSibling() const;
	Element* GetPreviousSibling() const;
	Element* GetFirstChild() const;
	Element* GetLastChild() const;
	Element* GetChild(int index) const;
	int GetNumChildren(bool include_non_dom_elements = false) const;
	// Counts children of both kinds, so it can be true while GetNumChildren, which by default
	// leaves out non-DOM elements, reports 0.
	bool HasChildNodes() const { return !children_.empty(); }
	String GetInnerRML() const;
	void SetInnerRML(const String& rml);
	// Ownership moves to this element, and the returned pointer is only for access. Pass false for
	// dom_element to add an internal child that is not part of the document's own content.
	Element* AppendChild(ElementPtr element, bool dom_element = true);
	Element* InsertBefore(ElementPtr element, Element* adjacent_element);
	ElementPtr ReplaceChild(ElementPtr inserted_element, Element* replaced_element);
	// Hands ownership back to the caller; dropping the result destroys the removed subtree.
	ElementPtr RemoveChild(Element* element);
	Element* GetElementById(const String& id);
	void GetElementsByTagName(ElementList& elements, const String& tag);
	void GetElementsByClassName(ElementList& elements, const String& class_name);
	Element* QuerySelector(const String& selectors);
	void QuerySelectorAll(ElementList& elements, const String& selectors);
	bool Matches(const String& selectors);
	bool Contains(Element* element) const;

	// Actions
	bool Focus(bool focus_visible = false);
	void Blur();
	void Click();
	// The element does not keep the listener alive. The caller has to, for as long as it wants to
	// receive events.
	void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
	void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
	void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
	void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
	bool DispatchEvent(const String& type, const Dictionary& parameters);
	// Lets the caller state whether the event can be stopped and whether it bubbles, where the
	// shorter overloads take no such choice.
	bool DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles = true);
	bool DispatchEvent(EventId id, const Dictionary& parameters);
	void ScrollIntoView(ScrollIntoViewOptions options);
	void ScrollIntoView(bool align_with_top = true);
	void ScrollTo(Vector2f offset, ScrollBehavior behavior = ScrollBehavior::Instant);

	// Virtuals
	virtual float GetBaseline() const;
	// The results come back through the two reference parameters, and the return value says
	// whether they apply.
	virtual bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio);
	virtual bool IsPointWithinElement(Vector2f point);
	virtual void GetInnerRML(String& content) const;
	virtual void ProcessDefaultAction(Event& event);

	ElementInstancer* GetInstancer() const { return instancer_; }
	void SetInstancer(ElementInstancer* instancer);

	// Engine internals used across classes.
	void Update(float dp_ratio, Vector2f vp_dimensions);
	void UpdateStyle(bool parent_changed);
	// Following siblings are included by default because sibling selectors can make their style
	// depend on this element's classes or state.
	void DirtyDefinition(bool include_following_siblings = true);
	void DirtyAllStyles();
	// The owner document lays out again at the next update.
	void DirtyLayout();
	bool IsDocumentElement() const { return is_document_; }
	// Layout's memory of this element between passes (scrollbars, smooth scrolling, relayout).
	LayoutNode& GetLayoutNode();
	// Null when layout has not made a node yet. Use it for a look without side effects, where
	// GetLayoutNode has to supply a node to return a reference.
	LayoutNode* FindLayoutNode() const { return layout_node_.get(); }
	struct ListenerEntry {
		EventId id;
		bool in_capture_phase;
		// Observed, not owned, so it can be null once the listener is gone; test it before
		// calling.
		ObserverPtr<EventListener> listener;
	};
	// A reference to the live list: adding or removing listeners while looping over it can
	// invalidate the iteration.
	const std::vector<ListenerEntry>& GetListeners() const { return listeners_; }

protected:
	virtual void OnUpdate();
	virtual void OnRender();
	virtual void OnResize();
	virtual void OnLayout();
	virtual void OnDpRatioChange();
	virtual void OnStyleSheetChange();
	// First element of changed_attributes comes first; removed attributes have an empty value.
	virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
	// Receives the changed properties as one set, so an override can test for several and react
	// once.
	virtual void OnPropertyChange(const PropertyIdSet& changed_properties);
	virtual void OnPseudoClassChange(const String& pseudo_class, bool activate);
	virtual void OnChildAdd(Element* child);
	virtual void OnChildRemove(Element* child);
	virtual void GetRML(String& content) const;

	// Lets IsDocumentElement answer without a cast; protected so that a subclass can set it.
	bool is_document_ = false;

private:
	// Refuses (and logs) a subtree that would pass the depth cap.
	bool CanAttach(const Element* child) const;
	friend class ElementDocument;
	friend class Context;
	friend class Painter; // calls OnRender
	void SetOwnerDocument(ElementDocument* document);
	void SetParent(Element* parent);
	void NotifyDetach();
	const Property* GetInheritedProperty(PropertyId id) const;
	void RecomputeValues();

	String tag_;
	// Kept apart from the attributes so that GetId needs no attribute lookup.
	String id_;
	StringList classes_;
	StringList pseudo_classes_;
	ElementAttributes attributes_;

	// A plain back pointer: ownership runs only downward through children_, which avoids cycles.
	// It has to be updated whenever the element is attached or removed.
	Element* parent_ = nullptr;
	ElementDocument* owner_document_ = nullptr;
	Context* context_ = nullptr; // set on a context's root only
	// Holds DOM and non-DOM children together; destroying the element destroys them too.
	std::vector<ElementPtr> children_;
	// Has to stay in step with children_: with 5 children and 2 of them non-DOM, the document's
	// own content has 3.
	int num_non_dom_children_ = 0;
	ElementInstancer* instancer_ = nullptr;

	std::unique_ptr<ElementStyle> style_;
	ComputedValues computed_values_;
	std::vector<ListenerEntry> listeners_;
	// Plain pointers, unlike those in listeners_, so an entry does not turn null by itself when
	// its listener goes away.
	std::vector<std::pair<String, EventListener*>> attribute_listeners_;

	Box main_box_;
	// Each further box is stored with its own offset, as for inline content that wraps over
	// several lines.
	std::vector<std::pair<Box, Vector2f>> additional_boxes_;
	Element* offset_parent_ = nullptr;
	Vector2f relative_offset_;
	bool offset_fixed_ = false;
	Vector2f scroll_offset_;
	Vector2f scrollable_overflow_;
	// Empty until layout needs it, so elements that are never laid out carry only a null pointer.
	std::unique_ptr<LayoutNode> layout_node_;
};

} // namespace Rml
