#pragma once
#include "../Element.h"

namespace Rml {

// <img src="...">: a texture by source name (a file path next to the document, or a "?/..."
// name the render interface resolves), sized by the texture unless width or height is set,
// tinted by image-color.
class ElementImage : public Element {
public:
	explicit ElementImage(const String& tag);
	bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
	// The source as the render interface sees it.
	String GetSource() const;

protected:
	void OnRender() override;
	void OnAttributeChange(const ElementAttributes& changed_attributes) override;

private:
	bool Load();
	bool loaded_ = false;
	bool has_texture_ = false;
	Vector2i dimensions_;
};

} // namespace Rml
