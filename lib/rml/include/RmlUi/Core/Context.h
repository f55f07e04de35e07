#pragma once
#include "Dictionary.h"
#include "Input.h"
#include "ObserverPtr.h"
#include "ScriptInterface.h"
#include "Types.h"
#include <unordered_set>

namespace Rml {

class Stream;
struct PaintCache;

// A set of documents with one focus, one mouse and one set of dimensions.
class Context : public ScriptInterface {
public:
	Context(const String& name, RenderInterface* render_interface, TextInputHandler* text_input_handler);
	~Context() override;

	const String& GetName() const { return name_; }
	void SetDimensions(Vector2i dimensions);
	Vector2i GetDimensions() const { return dimensions_; }
	void SetDensityIndependentPixelRatio(float dp_ratio);
	float GetDensityIndependentPixelRatio() const { return dp_ratio_; }

	// Releases closed documents and brings styles up to date.
	bool Update();
	bool Render();

	ElementDocument* CreateDocument(const String& instancer_name = "body");
	ElementDocument* LoadDocument(const String& document_path);
	ElementDocument* LoadDocument(Stream* document_stream);
	ElementDocument* LoadDocumentFromMemory(const String& document_rml, const String& source_url = "[document from memory]");
	void UnloadDocument(ElementDocument* document);
	void UnloadAllDocuments();

	void EnableMouseCursor(bool enable) { enable_cursor_ = enable; }
	void ActivateTheme(const String& theme_name, bool activate);
	bool IsThemeActive(const String& theme_name) const;
	const std::unordered_set<String>& GetActiveThemes() const { return active_themes_; }

	ElementDocument* GetDocument(const String& id);
	ElementDocument* GetDocument(int index);
	int GetNumDocuments() const;
	Element* GetHoverElement();
	Element* GetFocusElement();
	Element* GetRootElement();
	Element* GetElementAtPoint(Vector2f point, const Element* ignore_element = nullptr, Element* element = nullptr) const;
	void PullDocumentToFront(ElementDocument* document);
	void PushDocumentToBack(ElementDocument* document);
	void UnfocusDocument(ElementDocument* document);

	void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
	void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);

	// Input. Key, text and wheel return true when no handler consumed the event;
	// mouse move, buttons and leave return true when the mouse is over no element.
	bool ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state);
	bool ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state);
	bool ProcessTextInput(Character character);
	bool ProcessTextInput(char character);
	bool ProcessTextInput(const String& string);
	bool ProcessMouseMove(int x, int y, int key_modifier_state);
	bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
	bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
	bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
	bool ProcessMouseWheel(float wheel_delta, int key_modifier_state);
	bool ProcessMouseLeave();
	bool IsMouseInteracting() const;

	void SetDocumentsBaseTag(const String& tag) { documents_base_tag_ = tag; }
	const String& GetDocumentsBaseTag() const { return documents_base_tag_; }
	RenderInterface* GetRenderInterface() const { return render_interface_; }

	// Engine internals.
	bool OnFocusChange(Element* element, bool focus_visible);
	void OnElementDetach(Element* element);
	void GenerateClickEvent(Element* element);
	Vector2i GetMousePosition() const { return mouse_position_; }

private:
	ElementDocument* AddDocument(ElementPtr element);
	void UpdateHoverChain(const Dictionary& parameters, int key_modifier_state);
	void GenerateKeyEventParameters(Dictionary& parameters, Input::KeyIdentifier key_identifier, int key_modifier_state) const;
	void GenerateMouseEventParameters(Dictionary& parameters, int button_index, int key_modifier_state) const;
	void ClearActiveChain();
	void ReleaseUnloadedDocuments();

	String name_;
	Vector2i dimensions_;
	float dp_ratio_ = 1.f;
	RenderInterface* render_interface_;
	TextInputHandler* text_input_handler_;
	String documents_base_tag_ = "body";
	ElementPtr root_;
	// Geometry of the last frame, reused where its inputs are unchanged.
	std::unique_ptr<PaintCache> paint_cache_;
	std::vector<ElementPtr> unloaded_documents_;
	ObserverPtr<Element> focus_;
	ObserverPtr<Element> hover_;
	ObserverPtr<Element> active_;
	std::vector<ObserverPtr<Element>> hover_chain_;
	std::vector<ObserverPtr<Element>> active_chain_;
	ObserverPtr<Element> last_click_element_;
	double last_click_time_ = -1;
	Vector2i mouse_position_{-1, -1};
	bool mouse_active_ = false;
	bool enable_cursor_ = true;
	std::unordered_set<String> active_themes_;
	// Element drag: the element under the press with drag set, and whether the move has gone past the threshold.
	void UpdateDrag(const Dictionary& parameters);
	void UpdateDragHover(const Dictionary& parameters);
	void EndDrag(const Dictionary& parameters);
	ObserverPtr<Element> drag_;
	Vector2i drag_start_;
	bool drag_started_ = false;
	// drag-drop and clone: the element under a started drag (the dragged one left out) hears
	// dragover, dragmove, dragout and the drop.
	bool drag_verbose_ = false;
	ObserverPtr<Element> drag_hover_;
	std::vector<ObserverPtr<Element>> drag_hover_chain_;
};

} // namespace Rml
