#pragma once
#include "Element.h"

namespace Rml {

class DocumentHeader;

enum class ModalFlag { None = 0, Modal = 1, Keep = 2 };
enum class FocusFlag { None = 0, Document = 1, Keep = 2, Auto = 3 };

// The root element of a document ("body"), shown in a context.
class ElementDocument : public Element {
public:
	explicit ElementDocument(const String& tag);
	~ElementDocument() override;

	// Takes the title, source and style sheets of a parsed head.
	void ProcessHeader(const DocumentHeader* header);

	Context* GetContext() const { return context_; }
	void SetTitle(const String& title) { title_ = title; }
	const String& GetTitle() const { return title_; }
	const String& GetSourceURL() const { return source_url_; }
	void ReloadStyleSheet();
	const SharedPtr<StyleSheetContainer>& GetStyleSheetContainer() const { return style_sheet_container_; }
	void SetStyleSheetContainer(SharedPtr<StyleSheetContainer> style_sheet);
	const StyleSheet* GetStyleSheet() const override;

	void PullToFront();
	void PushToBack();
	void Show(ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto);
	void Hide();
	// Unloads the document at the next context update.
	void Close();

	ElementPtr CreateElement(const String& name);
	ElementPtr CreateTextNode(const String& text);
	bool IsModal() const;
	Element* FindNextTabElement(Element* current_element, bool forward);
	// Brings style (and later layout) up to date now.
	void UpdateDocument();

protected:
	void ProcessDefaultAction(Event& event) override;

private:
	friend class Context;
	friend class Element;
	friend class Factory;
	Element* FindAutofocusElement();
	bool Navigate(Element* focus, int key);

	Context* context_ = nullptr;
	// Layout runs again only after a change to the document or to the context's size.
	bool layout_dirty_ = true;
	Vector2f layout_viewport_{-1, -1};
	uint64_t layout_font_generation_ = 0;
	String title_;
	String source_url_;
	SharedPtr<StyleSheetContainer> style_sheet_container_;
	SharedPtr<const StyleSheet> compiled_style_sheet_;
	uint64_t compiled_version_ = 0;
	bool modal_ = false;
};

} // namespace Rml
