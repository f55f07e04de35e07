/*
 * Routes input to a tree of documents under one root element, updates their styles and layout, and
 * has them painted. Mouse calls hit-test the tree, compare the old and new ancestor chains and
 * send events for the difference, while key and text calls go to the focused element. Focus,
 * hover, press and drag state is held in observer pointers, because an event handler may destroy
 * the element it points to. Unloaded documents are parked until the next Update, so a handler can
 * unload its own document while it runs.
 */
#include "Layout/LayoutEngine.h"
#include "Layout/LayoutNode.h"
#include "Layout/Scrollbars.h"
#include "Render/PaintCache.h"
#include "Render/Painter.h"
#include "Text/FontEngine.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/FileInterface.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/Stream.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/SystemInterface.h>
#include <algorithm>

namespace Rml {

namespace {
	// Clicks must be closer together than this, in the seconds of GetElapsedTime; a gap of exactly
	// 0.5 starts a new first click.
	constexpr double kDoubleClickTime = 0.5;

	// Runs from the element up to its topmost ancestor. A null element gives an empty chain, so
	// "nothing hovered" needs no special case in the comparisons.
	std::vector<Element*> Chain(Element* element) {
		std::vector<Element*> chain;
		for (Element* e = element; e; e = e->GetParentNode())
			chain.push_back(e);
		return chain;
	}
	bool InChain(const std::vector<Element*>& chain, Element* e) { return std::find(chain.begin(), chain.end(), e) != chain.end(); }

	// Elements that leave a chain (innermost first) and that enter it (outermost first).
	void ChainDifference(const std::vector<Element*>& old_chain, const std::vector<Element*>& new_chain,
		std::vector<ObserverPtr<Element>>& leaving, std::vector<ObserverPtr<Element>>& entering) {
		// For an old chain of a, panel, root and a new one of b, panel, root, only a leaves and
		// only b enters; the shared ancestors hear nothing. Observers are collected because the
		// handler of one element may destroy another that is still waiting in the list.
		for (Element* e : old_chain)
			if (!InChain(new_chain, e))
				leaving.push_back(e->GetObserverPtr());
		for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it)
			if (!InChain(old_chain, *it))
				entering.push_back((*it)->GetObserverPtr());
	}

	// Dispatches to an element that a handler may destroy; returns whether the event went on, and the element if it lives.
	bool DispatchTo(Element*& element, EventId id, const Dictionary& parameters) {
		// A null element counts as an event that went on, so callers have to test the element as
		// well as the result.
		if (!element)
			return true;
		ObserverPtr<Element> alive = element->GetObserverPtr();
		bool propagate = element->DispatchEvent(id, parameters);
		element = alive.get();
		return propagate;
	}
} // namespace

Context::Context(const String& name, RenderInterface* render_interface, TextInputHandler* text_input_handler)
	: name_(name), render_interface_(render_interface), text_input_handler_(text_input_handler) {
	root_ = Factory::InstanceElement(nullptr, "*", "#root", XMLAttributes());
	root_->context_ = this;
	// Focus starts at the root, so key events have a target before a document is loaded.
	focus_ = root_->GetObserverPtr();
}

Context::~Context() {
	// The elements are destroyed in the body of the destructor, while the other members of the
	// context still exist.
	unloaded_documents_.clear();
	root_.reset();
}

void Context::SetDimensions(Vector2i dimensions) {
	if (dimensions == dimensions_)
		return;
	dimensions_ = dimensions;
	// No layout happens here: the next Update finds that the viewport differs from the one each
	// document was formatted for and does a full layout.
	root_->DirtyAllStyles();
	for (int i = 0; i < root_->GetNumChildren(true); i++)
		root_->GetChild(i)->DispatchEvent(EventId::Resize, Dictionary());
}

void Context::SetDensityIndependentPixelRatio(float dp_ratio) {
	if (dp_ratio == dp_ratio_)
		return;
	dp_ratio_ = dp_ratio;
	root_->DirtyAllStyles();
}

bool Context::Update() {
	// Documents unloaded since the last Update are destroyed here, before style and layout work
	// starts.
	ReleaseUnloadedDocuments();
	root_->UpdateStyle(false);
	for (int i = 0; i < root_->GetNumChildren(true); i++)
		if (auto* document = dynamic_cast<ElementDocument*>(root_->GetChild(i))) {
			document->UpdateDocument();
			const Vector2f viewport(float(dimensions_.x), float(dimensions_.y));
			// A new viewport size or font generation can change boxes that are not marked dirty,
			// so it asks for a full format; the dirty flag alone asks for a partial one.
			const bool full = document->layout_viewport_ != viewport || document->layout_font_generation_ != FontEngine::Generation();
			if (document->layout_dirty_ || full) {
				LayoutEngine::FormatDocument(document, viewport, full);
				document->layout_dirty_ = false;
				document->layout_viewport_ = viewport;
				// Read after formatting, so a generation change caused by the formatting itself
				// does not bring another full layout on the next Update.
				document->layout_font_generation_ = FontEngine::Generation();
			}
		}
	root_->Update(dp_ratio_, Vector2f(float(dimensions_.x), float(dimensions_.y)));
	// Runs after the layout, so scrolling advances against the new sizes.
	AdvanceSmoothScrolls(this, GetSystemInterface() ? GetSystemInterface()->GetElapsedTime() : 0.0);
	return true;
}

bool Context::Render() {
	// The context's own interface wins over the global one; with neither, nothing is painted and
	// the result is false.
	RenderInterface* render_interface = render_interface_ ? render_interface_ : GetRenderInterface();
	if (!render_interface)
		return false;
	// Made at the first paint and kept, so what it holds can serve later frames.
	if (!paint_cache_)
		paint_cache_ = std::make_unique<PaintCache>();
	Painter(render_interface, paint_cache_.get()).RenderRoot(root_.get());
	return true;
}

ElementDocument* Context::AddDocument(ElementPtr element) {
	auto* document = dynamic_cast<ElementDocument*>(element.get());
	if (!document) {
		Log::Message(Log::LT_ERROR, "A document instancer made an element that is not a document.");
		return nullptr;
	}
	// Set before AppendChild, so the document can already reach its context while it is being
	// attached. From then on the root owns the element, and callers get a plain pointer.
	document->context_ = this;
	if (!root_->AppendChild(std::move(element)))
		return nullptr;
	// Plugins learn of the document before its own load handlers run.
	PluginRegistry::NotifyDocumentLoad(document);
	document->DispatchEvent(EventId::Load, Dictionary());
	document->UpdateDocument();
	return document;
}

ElementDocument* Context::CreateDocument(const String& instancer_name) {
	ElementPtr element = Factory::InstanceElement(nullptr, instancer_name, documents_base_tag_, XMLAttributes());
	if (!element) {
		Log::Message(Log::LT_ERROR, "Failed to instance a document with the instancer '%s'.", instancer_name.c_str());
		return nullptr;
	}
	return AddDocument(std::move(element));
}

ElementDocument* Context::LoadDocument(const String& document_path) {
	FileInterface* files = GetFileInterface();
	String data;
	if (!files || !files->LoadFile(document_path, data)) {
		Log::Message(Log::LT_ERROR, "Failed to open the document '%s'.", document_path.c_str());
		return nullptr;
	}
	// The stream is declared after the string it reads, so it is destroyed first and the bytes
	// outlive it.
	StreamMemory stream(reinterpret_cast<const byte*>(data.data()), data.size());
	stream.SetSourceURL(document_path);
	return LoadDocument(&stream);
}

ElementDocument* Context::LoadDocument(Stream* stream) {
	if (!stream)
		return nullptr;
	// Plugins are told before parsing, so they also hear of documents that then fail to load.
	PluginRegistry::NotifyDocumentOpen(this, stream->GetSourceURL().GetURL());
	ElementPtr element = Factory::InstanceDocumentStream(this, stream, documents_base_tag_);
	if (!element)
		return nullptr;
	return AddDocument(std::move(element));
}

ElementDocument* Context::LoadDocumentFromMemory(const String& rml, const String& source_url) {
	StreamMemory stream(reinterpret_cast<const byte*>(rml.data()), rml.size());
	stream.SetSourceURL(source_url);
	return LoadDocument(&stream);
}

void Context::UnloadDocument(ElementDocument* document) {
	// Null and documents that are not directly under this root are ignored.
	if (!document || document->GetParentNode() != root_.get())
		return;
	ObserverPtr<Element> alive = document->GetObserverPtr();
	document->DispatchEvent(EventId::Unload, Dictionary());
	PluginRegistry::NotifyDocumentUnload(document);
	// The unload handlers or a plugin may have destroyed or already unloaded the document. The
	// observer is tested first, because the pointer may be read only while the element lives.
	if (!alive || document->GetParentNode() != root_.get())
		return;
	// A closing modal document lets the focus go.
	document->modal_ = false;
	// This has to come after the modal mark is cleared, since OnFocusChange refuses to move the
	// focus from a modal document to one that is not modal. It also comes before RemoveChild,
	// while the document is still in the tree and can receive its blur events. The removed element
	// is then parked, not destroyed.
	UnfocusDocument(document);
	unloaded_documents_.push_back(root_->RemoveChild(document));
}

void Context::UnloadAllDocuments() {
	// Takes the first child each time instead of counting, because unloading shortens the list and
	// handlers may change it too.
	while (root_->GetNumChildren(true) > 0) {
		auto* document = dynamic_cast<ElementDocument*>(root_->GetChild(0));
		if (!document) {
			// The returned owner is dropped at once, so a child that is not a document is not
			// parked.
			root_->RemoveChild(root_->GetChild(0));
			continue;
		}
		UnloadDocument(document);
	}
}

void Context::ReleaseUnloadedDocuments() {
	// The list is moved out first, so a document unloaded while these are being destroyed goes
	// into a fresh list instead of the one being cleared.
	std::vector<ElementPtr> released = std::move(unloaded_documents_);
	unloaded_documents_.clear();
	released.clear();
}

void Context::ActivateTheme(const String& theme_name, bool activate) {
	// Both branches tell whether the set really changed, so activating a theme twice does not
	// restyle the tree again.
	bool changed = activate ? active_themes_.insert(theme_name).second : active_themes_.erase(theme_name) > 0;
	if (changed)
		root_->DirtyAllStyles();
}

bool Context::IsThemeActive(const String& theme_name) const { return active_themes_.count(theme_name) != 0; }

ElementDocument* Context::GetDocument(const String& id) {
	// The first child with this id decides: if it is not a document the result is null, and later
	// children are not tried.
	for (int i = 0; i < root_->GetNumChildren(true); i++)
		if (root_->GetChild(i)->GetId() == id)
			return dynamic_cast<ElementDocument*>(root_->GetChild(i));
	return nullptr;
}

ElementDocument* Context::GetDocument(int index) { return dynamic_cast<ElementDocument*>(root_->GetChild(index)); }
int Context::GetNumDocuments() const { return root_->GetNumChildren(true); }
Element* Context::GetHoverElement() { return hover_.get(); }
Element* Context::GetFocusElement() { return focus_.get(); }
Element* Context::GetRootElement() { return root_.get(); }

namespace {
	// A z-index other than auto, or a transform, makes the element order its descendants on its
	// own, separately from those outside it.
	bool FormsStackingContext(Element* e) {
		const ComputedValues& v = e->GetComputedValues();
		return v.z_index().type != Style::ZIndex::Auto || v.has_local_transform();
	}
	// The stacking contexts with a positive z-index that belong to the context of `element`:
	// found through its descendants, not through other stacking contexts.
	void CollectRaised(Element* element, std::vector<Element*>& out) {
		// A child with automatic z-index is searched, so its descendant with z-index 2 is
		// collected. A child with z-index 0 is neither collected nor searched: a descendant with
		// z-index 5 belongs to that child's own context.
		for (int i = 0; i < element->GetNumChildren(true); i++) {
			Element* child = element->GetChild(i);
			if (!child->IsVisible())
				continue;
			if (FormsStackingContext(child)) {
				if (child->GetZIndex() > 0)
					out.push_back(child);
			} else {
				CollectRaised(child, out);
			}
		}
	}

	// The left and top edges count as inside, the right and bottom ones as outside. With origin 10
	// and width 100, x = 10 is in and x = 110 is out, so boxes that touch do not share a point.
	bool OutsidePaddingBox(Element* e, Vector2f point) {
		Vector2f origin = e->GetAbsoluteOffset(BoxArea::Padding), size = e->GetBox().GetSize(BoxArea::Padding);
		return point.x < origin.x || point.y < origin.y || point.x >= origin.x + size.x || point.y >= origin.y + size.y;
	}
	// An ancestor below `root` that clips its overflow and not at the point.
	bool ClippedBetween(Element* e, Element* root, Vector2f point) {
		// Starts at the parent, because overflow clips what an element contains and not its own
		// box.
		for (Element* a = e->GetParentNode(); a && a != root; a = a->GetParentNode()) {
			const ComputedValues& cv = a->GetComputedValues();
			if ((cv.overflow_x() != Style::Overflow::Visible || cv.overflow_y() != Style::Overflow::Visible) &&
				OutsidePaddingBox(a, point))
				return true;
		}
		return false;
	}

	// An ignored or invisible element takes its whole subtree out of the search.
	Element* HitTest(Element* element, Vector2f point, const Element* ignore) {
		if (element == ignore || !element->IsVisible())
			return nullptr;
		// What is painted above everything else of this stacking context is hit first.
		if (element->GetOwnerDocument() == element || FormsStackingContext(element)) {
			std::vector<Element*> raised;
			CollectRaised(element, raised);
			// Sorted upwards and then walked backwards: z-indexes 1, 3, 3 are tried as the second
			// 3, the first 3, then 1. The sort must be stable, or equal values would lose their
			// document order. Direct children are passed over in this walk because the child loop
			// further down covers them.
			std::stable_sort(raised.begin(), raised.end(), [](Element* a, Element* b) { return a->GetZIndex() < b->GetZIndex(); });
			for (auto it = raised.rbegin(); it != raised.rend(); ++it)
				if ((*it)->GetParentNode() != element && !ClippedBetween(*it, element, point))
					if (Element* hit = HitTest(*it, point, ignore))
						return hit;
		}
		// Later children, and higher z-index, are on top.
		std::vector<Element*> children;
		for (int i = 0; i < element->GetNumChildren(true); i++)
			children.push_back(element->GetChild(i));
		std::stable_sort(children.begin(), children.end(), [](Element* a, Element* b) { return a->GetZIndex() < b->GetZIndex(); });
		// Content clipped by an overflow that is not visible cannot be hit outside the padding box.
		const ComputedValues& cv = element->GetComputedValues();
		// Clipping hides only the children; the element itself can still be hit, for example on
		// its border.
		bool clipped = false;
		if (cv.overflow_x() != Style::Overflow::Visible || cv.overflow_y() != Style::Overflow::Visible)
			clipped = OutsidePaddingBox(element, point);
		if (!clipped)
			for (auto it = children.rbegin(); it != children.rend(); ++it)
				if (Element* hit = HitTest(*it, point, ignore))
					return hit;
		// These cannot be hit themselves, but their children were already tried above. A point on
		// text therefore falls to the element around it.
		if (element->GetTagName() == "#text" || element->GetComputedValues().pointer_events() == Style::PointerEvents::None)
			return nullptr;
		return element->IsPointWithinElement(point) ? element : nullptr;
	}
} // namespace

// With a start element only its subtree is searched, and the order of documents and the modal rule
// play no part.
Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore_element, Element* element) const {
	if (element)
		return HitTest(element, point, ignore_element);
	// The last child is the front document, so the search goes backwards.
	for (int i = root_->GetNumChildren(true) - 1; i >= 0; i--) {
		Element* document = root_->GetChild(i);
		if (Element* hit = HitTest(document, point, ignore_element))
			return hit;
		// Nothing below a shown modal document can be reached.
		if (auto* doc = dynamic_cast<ElementDocument*>(document); doc && doc->IsModal())
			return nullptr;
	}
	// The root itself is not tested here, so a point outside the documents gives null.
	return nullptr;
}

void Context::PullDocumentToFront(ElementDocument* document) {
	if (!document || document->GetParentNode() != root_.get() || root_->GetLastChild() == document)
		return;
	auto& children = root_->children_;
	auto it = std::find_if(children.begin(), children.end(), [&](const ElementPtr& p) { return p.get() == document; });
	// Moves one entry to the end and keeps the order of the others: pulling B in A B C D gives A C
	// D B. The list is reordered in place, so the document is not detached and keeps its focus and
	// hover state.
	std::rotate(it, it + 1, children.end());
}

void Context::PushDocumentToBack(ElementDocument* document) {
	if (!document || document->GetParentNode() != root_.get())
		return;
	auto& children = root_->children_;
	auto it = std::find_if(children.begin(), children.end(), [&](const ElementPtr& p) { return p.get() == document; });
	// The reverse move: pushing C in A B C D gives C A B D.
	std::rotate(children.begin(), it, it + 1);
}

void Context::UnfocusDocument(ElementDocument* document) {
	// Does nothing unless the focus lies inside this document, so closing a background document
	// leaves the focus alone.
	Element* focus = focus_.get();
	if (!focus || focus->GetOwnerDocument() != document)
		return;
	// Focus goes to the topmost other shown document, else to the root.
	for (int i = root_->GetNumChildren(true) - 1; i >= 0; i--) {
		auto* other = dynamic_cast<ElementDocument*>(root_->GetChild(i));
		if (other && other != document && other->IsVisible()) {
			OnFocusChange(other, false);
			return;
		}
	}
	OnFocusChange(root_.get(), false);
}

void Context::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
	root_->AddEventListener(event, listener, in_capture_phase);
}
void Context::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
	root_->RemoveEventListener(event, listener, in_capture_phase);
}

// Returns false when the focus is refused, which happens for a null element or when a modal
// document holds it. Events go only to the elements in which the old and new ancestor chains
// differ.
bool Context::OnFocusChange(Element* new_focus, bool focus_visible) {
	if (!new_focus)
		return false;
	Element* old_focus = focus_.get();
	ElementDocument* old_document = old_focus ? old_focus->GetOwnerDocument() : nullptr;
	ElementDocument* new_document = new_focus->GetOwnerDocument();
	// A shown modal document keeps the focus among its own elements.
	if (old_document && old_document->IsModal() && new_document != old_document && !(new_document && new_document->IsModal()))
		return false;

	std::vector<Element*> old_chain = Chain(old_focus), new_chain = Chain(new_focus);
	std::vector<ObserverPtr<Element>> leaving, entering;
	ChainDifference(old_chain, new_chain, leaving, entering);
	// Set before any event is sent, so a handler that asks for the focused element gets the new
	// one.
	focus_ = new_focus->GetObserverPtr();

	// The focus stays where it is: only the visible-focus mark changes.
	if (old_focus == new_focus) {
		if (!focus_visible)
			new_focus->SetPseudoClass("focus-visible", false);
		else
			new_focus->SetPseudoClass("focus-visible", true);
		return true;
	}
	// When the focus moves from a panel to a button inside it, the panel stays in the chain and
	// gets no blur event, so its mark has to be removed here.
	if (old_focus && InChain(new_chain, old_focus))
		old_focus->SetPseudoClass("focus-visible", false);

	for (const ObserverPtr<Element>& e : leaving)
		if (e)
			e->DispatchEvent(EventId::Blur, Dictionary());
	// The parameter is present only when it is true, so handlers read a missing entry as false.
	Dictionary parameters;
	if (focus_visible)
		parameters["focus_visible"] = true;
	for (const ObserverPtr<Element>& e : entering)
		if (e)
			e->DispatchEvent(EventId::Focus, parameters);

	// Focusing raises the document unless it has its own z-index.
	if (new_document && new_document->GetParentNode() == root_.get() &&
		new_document->GetComputedValues().z_index().type == Style::ZIndex::Auto)
		PullDocumentToFront(new_document);
	return true;
}

// Must run while the element is still linked to its parent, since focus and hover fall back to
// that parent. The observers would not go null by themselves: a removed element can live on, as
// unloaded documents do until the next Update.
void Context::OnElementDetach(Element* element) {
	auto within = [&](Element* e) { return e && element->Contains(e); };
	if (within(focus_.get())) {
		// Focus moves to the detached element's parent without events.
		for (Element* e = focus_.get(); e && e != element->GetParentNode(); e = e->GetParentNode()) {
			// No blur event is sent, so both marks are cleared by hand, from the focused element
			// up to and including the detached one. The parent keeps its focus mark because the
			// focus now rests there.
			e->SetPseudoClass("focus", false);
			e->SetPseudoClass("focus-visible", false);
		}
		Element* parent = element->GetParentNode();
		focus_ = parent ? parent->GetObserverPtr() : root_->GetObserverPtr();
	}
	// Removes the detached subtree from a chain and clears its mark; ancestors outside the subtree
	// stay in the chain and keep theirs.
	auto prune = [&](std::vector<ObserverPtr<Element>>& chain, const char* pseudo) {
		for (auto it = chain.begin(); it != chain.end();) {
			if (within(it->get())) {
				(*it)->SetPseudoClass(pseudo, false);
				it = chain.erase(it);
			} else
				++it;
		}
	};
	prune(hover_chain_, "hover");
	prune(active_chain_, "active");
	// The parent is the innermost element left in the pruned hover chain, so the two stay in
	// agreement.
	if (within(hover_.get()))
		hover_ = element->GetParentNode() ? element->GetParentNode()->GetObserverPtr() : ObserverPtr<Element>();
	// Without a pressed element, the coming release does not produce a click.
	if (within(active_.get()))
		active_.reset();
	if (within(last_click_element_.get()))
		last_click_element_.reset();
}

void Context::GenerateKeyEventParameters(Dictionary& parameters, Input::KeyIdentifier key_identifier, int key_modifier_state) const {
	parameters["key_identifier"] = int(key_identifier);
	// Borrowed for the modifier entries. The index -1 keeps out the button, and the two position
	// entries are erased again because a key event has no place.
	GenerateMouseEventParameters(parameters, -1, key_modifier_state);
	parameters.erase("mouse_x");
	parameters.erase("mouse_y");
}

void Context::GenerateMouseEventParameters(Dictionary& parameters, int button_index, int key_modifier_state) const {
	parameters["mouse_x"] = mouse_position_.x;
	parameters["mouse_y"] = mouse_position_.y;
	// A negative index means that no button is involved, as for moves and the wheel.
	if (button_index >= 0)
		parameters["button"] = button_index;
	// Each modifier becomes 0 or 1 whatever its bit: Ctrl with Shift gives 1 for those two entries
	// and 0 for the rest.
	parameters["ctrl_key"] = int((key_modifier_state & Input::KM_CTRL) != 0);
	parameters["shift_key"] = int((key_modifier_state & Input::KM_SHIFT) != 0);
	parameters["alt_key"] = int((key_modifier_state & Input::KM_ALT) != 0);
	parameters["meta_key"] = int((key_modifier_state & Input::KM_META) != 0);
	parameters["caps_lock_key"] = int((key_modifier_state & Input::KM_CAPSLOCK) != 0);
	parameters["num_lock_key"] = int((key_modifier_state & Input::KM_NUMLOCK) != 0);
	parameters["scroll_lock_key"] = int((key_modifier_state & Input::KM_SCROLLLOCK) != 0);
}

// Sends a click without a press or release, as button 0 with no modifiers at the last known mouse
// position. Press, focus and double-click state stay untouched.
void Context::GenerateClickEvent(Element* element) {
	Dictionary parameters;
	GenerateMouseEventParameters(parameters, 0, 0);
	element->DispatchEvent(EventId::Click, parameters);
}

bool Context::ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state) {
	Dictionary parameters;
	GenerateKeyEventParameters(parameters, key_identifier, key_modifier_state);
	// The root takes the event if the focused element has been destroyed. The result is true when
	// no handler stopped the event.
	Element* target = focus_ ? focus_.get() : root_.get();
	return target->DispatchEvent(EventId::Keydown, parameters);
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state) {
	Dictionary parameters;
	GenerateKeyEventParameters(parameters, key_identifier, key_modifier_state);
	Element* target = focus_ ? focus_.get() : root_.get();
	return target->DispatchEvent(EventId::Keyup, parameters);
}

bool Context::ProcessTextInput(Character character) { return ProcessTextInput(StringUtilities::FromCodePoint(uint32_t(character))); }
// The character goes in as a single byte, so it is a whole character only for ASCII; other text
// needs one of the other overloads.
bool Context::ProcessTextInput(char character) { return ProcessTextInput(String(1, character)); }

bool Context::ProcessTextInput(const String& string) {
	Element* target = focus_ ? focus_.get() : root_.get();
	Dictionary parameters;
	parameters["text"] = string;
	return target->DispatchEvent(EventId::Textinput, parameters);
}

void Context::UpdateHoverChain(const Dictionary& parameters, int) {
	// After the mouse has left there is no hovered element, so the new chain is empty and the
	// whole old chain leaves.
	Element* new_hover = mouse_active_ ? GetElementAtPoint(Vector2f(float(mouse_position_.x), float(mouse_position_.y))) : nullptr;
	std::vector<Element*> old_chain;
	for (const ObserverPtr<Element>& e : hover_chain_)
		if (e)
			old_chain.push_back(e.get());
	std::vector<Element*> new_chain = Chain(new_hover);
	// The new state is stored before the events go out, so handlers that ask for the hovered
	// element see the new one.
	hover_ = new_hover ? new_hover->GetObserverPtr() : ObserverPtr<Element>();
	hover_chain_.clear();
	for (Element* e : new_chain)
		hover_chain_.push_back(e->GetObserverPtr());

	std::vector<ObserverPtr<Element>> leaving, entering;
	ChainDifference(old_chain, new_chain, leaving, entering);
	for (const ObserverPtr<Element>& e : leaving)
		if (e)
			e->DispatchEvent(EventId::Mouseout, parameters);
	for (const ObserverPtr<Element>& e : entering)
		if (e)
			e->DispatchEvent(EventId::Mouseover, parameters);

	// Over empty space the cursor is left as it was.
	if (enable_cursor_ && new_hover) {
		if (SystemInterface* system = GetSystemInterface())
			system->SetMouseCursor(new_hover->GetComputedValues().cursor());
	}
}

bool Context::ProcessMouseMove(int x, int y, int key_modifier_state) {
	// The first move after the mouse has been away counts as movement even at the same
	// coordinates.
	bool moved = !mouse_active_ || mouse_position_ != Vector2i(x, y);
	mouse_position_ = Vector2i(x, y);
	mouse_active_ = true;
	Dictionary parameters;
	GenerateMouseEventParameters(parameters, -1, key_modifier_state);
	// Runs without movement too, because layout or scrolling can put another element under a still
	// pointer. Sending the same position again therefore refreshes the hover but sends no
	// mousemove and advances no drag.
	UpdateHoverChain(parameters, key_modifier_state);
	if (moved && hover_)
		hover_->DispatchEvent(EventId::Mousemove, parameters);
	if (moved) {
		// This must come before UpdateDragHover, which needs the started flag set here. The move
		// that crosses the threshold thus already sends dragover.
		UpdateDrag(parameters);
		UpdateDragHover(parameters);
	}
	// True means the pointer is over no element, so the application can use the input itself; the
	// button calls answer the same way.
	return !hover_;
}

void Context::ClearActiveChain() {
	for (const ObserverPtr<Element>& e : active_chain_)
		if (e)
			e->SetPseudoClass("active", false);
	active_chain_.clear();
}

bool Context::ProcessMouseButtonDown(int button_index, int key_modifier_state) {
	Dictionary parameters;
	GenerateMouseEventParameters(parameters, button_index, key_modifier_state);
	Element* hover = hover_.get();
	if (button_index == 0) {
		// Remembered so that the release can tell whether it ends on the same element.
		active_ = hover ? hover->GetObserverPtr() : ObserverPtr<Element>();
		// Sets the local pointer to null if a handler destroyed the element; focus, active marks
		// and drag search are then all skipped.
		bool propagate = DispatchTo(hover, EventId::Mousedown, parameters);
		// Mouse down focuses the element, or its nearest ancestor that takes focus.
		if (propagate && hover) {
			// Focus returns false for an element that does not take it, so the loop climbs until
			// one accepts or the ancestors run out.
			for (Element* e = hover; e; e = e->GetParentNode())
				if (e->Focus())
					break;
		}
		// A press whose release did not arrive may have left marks behind, so they go before the
		// new chain is marked.
		ClearActiveChain();
		for (Element* e : Chain(hover)) {
			active_chain_.push_back(e->GetObserverPtr());
			e->SetPseudoClass("active", true);
		}
		// The nearest element under the press that can be dragged waits for the threshold.
		drag_.reset();
		drag_started_ = false;
		for (Element* e = hover; e; e = e->GetParentNode()) {
			const Style::Drag drag = e->GetComputedValues().drag();
			if (drag == Style::Drag::Block)
				break; // keeps its ancestors from being dragged through it
			if (drag != Style::Drag::None) {
				drag_ = e->GetObserverPtr();
				drag_start_ = mouse_position_;
				// Only these two kinds send events to the elements under the pointer; the others
				// report to the dragged element alone.
				drag_verbose_ = drag == Style::Drag::DragDrop || drag == Style::Drag::Clone;
				break;
			}
		}
	} else if (hover) {
		// Other buttons send just the event and change no focus, active mark or drag.
		hover->DispatchEvent(EventId::Mousedown, parameters);
	}
	return !hover_;
}

bool Context::ProcessMouseButtonUp(int button_index, int key_modifier_state) {
	Dictionary parameters;
	GenerateMouseEventParameters(parameters, button_index, key_modifier_state);
	Element* hover = hover_.get();
	if (button_index == 0) {
		bool propagate = DispatchTo(hover, EventId::Mouseup, parameters);
		// A click needs the release on the pressed element and a mouseup that no handler stopped.
		// Pressing on one element and releasing on another clicks neither.
		if (propagate && hover && active_.get() == hover) {
			ObserverPtr<Element> alive = hover->GetObserverPtr();
			hover->DispatchEvent(EventId::Click, parameters);
			double now = GetSystemInterface() ? GetSystemInterface()->GetElapsedTime() : 0.0;
			// Clicks at 10.0 and 10.3 make a double click and clear the record, so a third at 10.5
			// counts as a first click again. A second click at 10.6 instead would be 0.6 late and
			// becomes the new first click.
			if (alive && last_click_element_.get() == hover && last_click_time_ >= 0 && now - last_click_time_ < kDoubleClickTime) {
				hover->DispatchEvent(EventId::Dblclick, parameters);
				last_click_element_.reset();
				last_click_time_ = -1;
			} else if (alive) {
				last_click_element_ = hover->GetObserverPtr();
				last_click_time_ = now;
			}
		}
		ClearActiveChain();
		active_.reset();
		// Comes last, so click handlers run while the drag state is still in place.
		EndDrag(parameters);
	} else if (hover) {
		hover->DispatchEvent(EventId::Mouseup, parameters);
	}
	return !hover_;
}

bool Context::ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state) {
	Element* hover = hover_.get();
	if (!hover)
		return true;
	Dictionary parameters;
	GenerateMouseEventParameters(parameters, -1, key_modifier_state);
	parameters["wheel_delta_x"] = wheel_delta.x;
	parameters["wheel_delta_y"] = wheel_delta.y;
	ObserverPtr<Element> alive = hover->GetObserverPtr();
	// False covers both a handler that stopped the event and one that destroyed the element; in
	// either case nothing is scrolled.
	if (!hover->DispatchEvent(EventId::Mousescroll, parameters) || !alive)
		return false;
	// Not handled: the nearest element that scrolls on the wheel's axis takes it, smoothly, even at
	// its end (so a list at its end does not start its parent moving). A step is three default
	// line heights (12 px × 1.2), in dp.
	const float step = 3.f * 14.4f * dp_ratio_;
	for (Element* e = alive.get(); e; e = e->GetParentNode()) {
		const ComputedValues& cv = e->GetComputedValues();
		auto scrolls = [](Style::Overflow o) { return o == Style::Overflow::Auto || o == Style::Overflow::Scroll; };
		const bool along_y = wheel_delta.y != 0 && scrolls(cv.overflow_y()) && e->GetScrollHeight() > e->GetClientHeight();
		const bool along_x = wheel_delta.x != 0 && scrolls(cv.overflow_x()) && e->GetScrollWidth() > e->GetClientWidth();
		// An element that scrolls only on the other axis, or whose content fits, is passed over in
		// favour of its ancestors.
		if (!along_x && !along_y)
			continue;
		LayoutNode* node = e->FindLayoutNode();
		// Steps that come while a smooth scroll runs add to where it is going.
		Vector2f from = node && node->smooth_active ? node->smooth_target : Vector2f(e->GetScrollLeft(), e->GetScrollTop());
		// At a ratio of 1 a step is 43.2, which rounds to 43. A second notch during the first
		// scroll aims at 86, even if the element has only reached 20, so fast notches are not
		// lost.
		Vector2f to = from;
		if (along_x)
			to.x += std::round(wheel_delta.x * step);
		if (along_y)
			to.y += std::round(wheel_delta.y * step);
		e->ScrollTo(to, ScrollBehavior::Smooth);
		return false;
	}
	return true;
}

bool Context::ProcessMouseWheel(float wheel_delta, int key_modifier_state) {
	return ProcessMouseWheel(Vector2f(0, wheel_delta), key_modifier_state);
}

// A press on an element with drag set becomes a drag once the mouse has moved past the
// threshold: dragstart then, drag on every move after, dragend at the release.
void Context::UpdateDrag(const Dictionary& move_parameters) {
	constexpr int kDragThreshold = 3;
	Element* dragged = drag_.get();
	if (!dragged)
		return;
	Dictionary parameters = move_parameters;
	parameters["button"] = 0;
	parameters["drag_element"] = static_cast<void*>(dragged);
	if (!drag_started_) {
		const Vector2i d = mouse_position_ - drag_start_;
		// Reaching the threshold on one axis is enough: an offset of (2, 2) still waits, while (3,
		// 0) starts the drag.
		if (std::abs(d.x) < kDragThreshold && std::abs(d.y) < kDragThreshold)
			return;
		// Set before the event, so a mouse move processed inside a dragstart handler does not send
		// dragstart again.
		drag_started_ = true;
		ObserverPtr<Element> alive = dragged->GetObserverPtr();
		dragged->DispatchEvent(EventId::Dragstart, parameters);
		if (!alive)
			return;
	}
	// The move that starts the drag also sends its first drag event, right after dragstart.
	dragged->DispatchEvent(EventId::Drag, parameters);
}

// Under a started drag-drop drag: the elements the pointer leaves hear dragout, those it
// enters dragover, and the one under it dragmove. The dragged element and what it holds
// are looked through.
void Context::UpdateDragHover(const Dictionary& move_parameters) {
	Element* dragged = drag_.get();
	if (!dragged || !drag_started_ || !drag_verbose_)
		return;
	Dictionary parameters = move_parameters;
	parameters["button"] = 0;
	parameters["drag_element"] = static_cast<void*>(dragged);
	// The dragged element is passed as the one to ignore; it usually lies under the pointer and
	// would otherwise hide the drop target.
	Element* new_hover = mouse_active_ ? GetElementAtPoint(Vector2f(float(mouse_position_.x), float(mouse_position_.y)), dragged) : nullptr;
	std::vector<Element*> old_chain;
	for (const ObserverPtr<Element>& e : drag_hover_chain_)
		if (e)
			old_chain.push_back(e.get());
	std::vector<Element*> new_chain = Chain(new_hover);
	// Stored before the events, as for the normal hover, so handlers see the current target.
	drag_hover_ = new_hover ? new_hover->GetObserverPtr() : ObserverPtr<Element>();
	drag_hover_chain_.clear();
	for (Element* e : new_chain)
		drag_hover_chain_.push_back(e->GetObserverPtr());
	std::vector<ObserverPtr<Element>> leaving, entering;
	ChainDifference(old_chain, new_chain, leaving, entering);
	for (const ObserverPtr<Element>& e : leaving)
		if (e)
			e->DispatchEvent(EventId::Dragout, parameters);
	for (const ObserverPtr<Element>& e : entering)
		if (e)
			e->DispatchEvent(EventId::Dragover, parameters);
	// Read again from the observer, because a dragout or dragover handler may have destroyed the
	// target.
	if (Element* target = drag_hover_.get())
		target->DispatchEvent(EventId::Dragmove, parameters);
}

// The release of a started drag: a drag-drop drag drops on the element under the pointer
// (dragdrop, then dragout), then the dragged element hears dragend.
void Context::EndDrag(const Dictionary& up_parameters) {
	Element* dragged = drag_.get();
	// A press that stayed below the threshold sends no drag events, and only the state below is
	// reset.
	if (dragged && drag_started_) {
		Dictionary parameters = up_parameters;
		parameters["drag_element"] = static_cast<void*>(dragged);
		if (drag_verbose_) {
			if (Element* target = drag_hover_.get())
				target->DispatchEvent(EventId::Dragdrop, parameters);
			if (Element* target = drag_hover_.get()) // a drop handler may have removed it
				target->DispatchEvent(EventId::Dragout, parameters);
		}
		// Checked again, because a drop handler may have destroyed the dragged element.
		if (Element* still = drag_.get())
			still->DispatchEvent(EventId::Dragend, parameters);
	}
	// Cleared after the last event, so the drag state still holds while the drop and dragend
	// handlers run.
	drag_.reset();
	drag_started_ = false;
	drag_verbose_ = false;
	drag_hover_.reset();
	drag_hover_chain_.clear();
}

bool Context::ProcessMouseLeave() {
	// Must be cleared before UpdateHoverChain, which then finds no element and sends mouseout to
	// the whole chain. The press and drag state is kept, so a drag goes on when the mouse comes
	// back.
	mouse_active_ = false;
	Dictionary parameters;
	GenerateMouseEventParameters(parameters, -1, 0);
	UpdateHoverChain(parameters, 0);
	return true;
}

// The hovered element can be the root after a hovered document was detached, and that does not
// count as interaction.
bool Context::IsMouseInteracting() const { return hover_ && hover_.get() != root_.get(); }

} // namespace Rml
