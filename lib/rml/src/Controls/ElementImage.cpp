/*
 * Shows a bitmap named by "src" as replaced content, stretched over the content box. Layout asks
 * for the size through Load, which remembers its result until "src" changes, while rendering asks
 * TextureDatabase for the texture again each frame. The element itself keeps no texture handle, so
 * it has nothing to release.
 */
#include "../Render/Painter.h"
#include "../Render/TextureDatabase.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Elements/ElementImage.h>
#include <RmlUi/Core/SystemInterface.h>

namespace Rml {

ElementImage::ElementImage(const String& tag) : Element(tag) {}

// A relative source is resolved against the document's URL. Without a document or system interface
// it is returned unresolved.
String ElementImage::GetSource() const {
	String src = GetAttribute<String>("src", "");
	if (src.empty() || src[0] == '?')
		return src; // named textures are the render interface's to find
	ElementDocument* document = GetOwnerDocument();
	SystemInterface* system = GetSystemInterface();
	if (!document || !system)
		return src;
	String joined;
	system->JoinPath(joined, document->GetSourceURL(), src);
	return joined;
}

bool ElementImage::Load() {
	if (loaded_)
		return has_texture_;
	Context* context = GetContext();
	RenderInterface* ri = context && context->GetRenderInterface() ? context->GetRenderInterface() : GetRenderInterface();
	const String source = GetSource();
	if (!ri || source.empty())
		return false;
	// Set only once there is an interface and a source, so earlier calls try again later. From
	// here on a failed load is remembered too.
	loaded_ = true;
	TextureDatabase::Entry entry = TextureDatabase::Get(ri, source);
	has_texture_ = entry.handle != 0;
	dimensions_ = entry.dimensions;
	return has_texture_;
}

bool ElementImage::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
	// An image is replaced content even without its texture: it is then empty.
	if (!Load())
		dimensions_ = Vector2i();
	dimensions = Vector2f(float(dimensions_.x), float(dimensions_.y));
	// A 200 by 100 image gives a ratio of 2; a zero height gives 0 rather than a division by zero.
	ratio = dimensions_.y > 0 ? dimensions.x / dimensions.y : 0.f;
	return true;
}

void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
	Element::OnAttributeChange(changed);
	if (changed.count("src")) {
		loaded_ = false;
		DirtyLayout();
	}
}

void ElementImage::OnRender() {
	Painter* painter = Painter::Current();
	const String source = GetSource();
	if (!painter || source.empty())
		return;
	// Looked up each frame: Rml::ReleaseTexture(source) may have dropped the texture, which then loads again.
	TextureHandle texture = TextureDatabase::Get(painter->GetRenderInterface(), source).handle;
	if (!texture)
		return;
	const Vector2f p = GetAbsoluteOffset(BoxArea::Content), s = GetBox().GetSize(BoxArea::Content);
	const ComputedValues& v = GetComputedValues();
	const ColourbPremultiplied c = Painter::Paint(v.image_color(), v.opacity());
	// Corners run clockwise from the top left, and the two triangles share the diagonal from
	// corner 0 to corner 2.
	std::vector<Vertex> vertices = {
		{p, c, {0, 0}}, {{p.x + s.x, p.y}, c, {1, 0}}, {p + s, c, {1, 1}}, {{p.x, p.y + s.y}, c, {0, 1}}};
	painter->Draw(vertices, {0, 1, 2, 0, 2, 3}, texture);
}

} // namespace Rml
