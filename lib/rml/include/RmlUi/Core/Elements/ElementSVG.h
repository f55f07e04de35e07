#pragma once
#include "../Element.h"

namespace Rml {

// <svg src="file.svg">: the file drawn by librsvg into a texture at the element's size in
// pixels (again when that size changes), sized by the picture unless width or height is set,
// tinted by image-color; transforms turn it like any box.
class ElementSVG : public Element {
public:
	explicit ElementSVG(const String& tag);
	~ElementSVG() override;
	bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;

protected:
	void OnRender() override;
	void OnAttributeChange(const ElementAttributes& changed_attributes) override;

private:
	bool LoadSource();
	void ReleaseTexture();

	struct Picture;
	UniquePtr<Picture> picture_;
	bool loaded_ = false;
	RenderInterface* texture_owner_ = nullptr;
	TextureHandle texture_ = 0;
	Vector2i texture_size_;
};

} // namespace Rml
