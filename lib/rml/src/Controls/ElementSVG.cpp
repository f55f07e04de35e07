/*
 * Draws an SVG file named by "src" as replaced content. There are two cached stages: LoadSource
 * parses the file into picture_, which also supplies the intrinsic size, and OnRender rasterises
 * that picture with librsvg and cairo into a texture of the content box's pixel size. A new "src"
 * invalidates both, whereas a new size or render interface only invalidates the texture.
 */
#include "../Render/Painter.h"
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Elements/ElementSVG.h>
#include <RmlUi/Core/FileInterface.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/SystemInterface.h>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <librsvg/rsvg.h>

namespace Rml {

// Owns one reference to the librsvg handle and drops it on destruction.
struct ElementSVG::Picture {
	RsvgHandle* handle = nullptr;
	double width = 0, height = 0;
	~Picture() {
		if (handle)
			g_object_unref(handle);
	}
};

ElementSVG::ElementSVG(const String& tag) : Element(tag) {}

ElementSVG::~ElementSVG() { ReleaseTexture(); }

// The texture goes back to the interface that generated it, which may differ from the current one.
// Clearing the fields makes a second call do nothing.
void ElementSVG::ReleaseTexture() {
	if (texture_ && texture_owner_)
		texture_owner_->ReleaseTexture(texture_);
	texture_ = 0;
	texture_owner_ = nullptr;
	texture_size_ = Vector2i();
}

bool ElementSVG::LoadSource() {
	if (loaded_)
		return picture_ != nullptr;
	// Set before any attempt, so a missing or broken file is read and logged once, not on every
	// layout and frame, until "src" changes.
	loaded_ = true;
	picture_.reset();
	String src = GetAttribute<String>("src", "");
	if (src.empty())
		return false;
	if (ElementDocument* document = GetOwnerDocument(); document && GetSystemInterface()) {
		String joined;
		GetSystemInterface()->JoinPath(joined, document->GetSourceURL(), src);
		src = joined;
	}
	String data;
	FileInterface* files = GetFileInterface();
	if (!files || !files->LoadFile(src, data) || data.empty()) {
		Log::Message(Log::LT_WARNING, "Could not read the SVG file '%s'.", src.c_str());
		return false;
	}
	GError* error = nullptr;
	RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.data()), gsize(data.size()), &error);
	if (!handle) {
		Log::Message(Log::LT_WARNING, "'%s' is not an SVG file librsvg can read: %s", src.c_str(), error ? error->message : "");
		if (error)
			g_error_free(error);
		return false;
	}
	auto picture = std::make_unique<Picture>();
	// From here picture owns the handle, and no later path has to release it.
	picture->handle = handle;
	if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &picture->width, &picture->height)) {
		// Sizes in percentages or none at all: the view box gives the proportions.
		gboolean has_viewbox = false;
		// A view box of 24 by 12 yields that size and so a ratio of 2. Without one both sides stay
		// 0.
		RsvgRectangle viewbox{};
		rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox, &viewbox);
		picture->width = has_viewbox ? viewbox.width : 0;
		picture->height = has_viewbox ? viewbox.height : 0;
	}
	picture_ = std::move(picture);
	return true;
}

bool ElementSVG::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
	if (!LoadSource()) {
		dimensions = Vector2f();
		ratio = 0;
		return true;
	}
	dimensions = Vector2f(float(picture_->width), float(picture_->height));
	ratio = picture_->height > 0 ? float(picture_->width / picture_->height) : 0.f;
	return true;
}

void ElementSVG::OnAttributeChange(const ElementAttributes& changed) {
	Element::OnAttributeChange(changed);
	if (changed.count("src")) {
		loaded_ = false;
		// The old texture shows the previous file and could still match in size, so it must go
		// now. The old picture is dropped by the next LoadSource.
		ReleaseTexture();
		DirtyLayout();
	}
}

void ElementSVG::OnRender() {
	Painter* painter = Painter::Current();
	if (!painter || !LoadSource())
		return;
	const Vector2f p = GetAbsoluteOffset(BoxArea::Content), s = GetBox().GetSize(BoxArea::Content);
	// Textures need whole pixels: a box of 99.6 by 50.4 is rasterised at 100 by 50.
	const Vector2i size(int(std::lround(s.x)), int(std::lround(s.y)));
	// Empty boxes and those above 8192 pixels on either side are not drawn, which also bounds the
	// buffers allocated below.
	if (size.x <= 0 || size.y <= 0 || size.x > 8192 || size.y > 8192)
		return;
	RenderInterface* ri = painter->GetRenderInterface();
	// Rasterising is costly, so it is repeated only when the size or the interface differs from
	// the cached texture's.
	if (!texture_ || texture_size_ != size || texture_owner_ != ri) {
		ReleaseTexture();
		cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.x, size.y);
		cairo_t* cr = cairo_create(surface);
		RsvgRectangle viewport{0, 0, double(size.x), double(size.y)};
		GError* error = nullptr;
		// After a failure the surface is still uploaded as it is; later frames then reuse that
		// texture instead of drawing and warning again.
		if (!rsvg_handle_render_document(picture_->handle, cr, &viewport, &error)) {
			Log::Message(Log::LT_WARNING, "librsvg could not draw '%s': %s", GetAttribute<String>("src", "").c_str(), error ? error->message : "");
			if (error)
				g_error_free(error);
		}
		cairo_destroy(cr);
		// Cairo requires a flush before its pixels are read directly.
		cairo_surface_flush(surface);
		// Cairo keeps premultiplied 0xAARRGGBB words; the render interface takes premultiplied RGBA bytes.
		const unsigned char* data = cairo_image_surface_get_data(surface);
		// Rows may be padded, so the source steps by the stride while the output is tightly
		// packed.
		const int stride = cairo_image_surface_get_stride(surface);
		std::vector<byte> rgba(size_t(size.x) * size_t(size.y) * 4);
		for (int y = 0; y < size.y; y++)
			for (int x = 0; x < size.x; x++) {
				uint32_t word;
				std::memcpy(&word, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
				byte* out = &rgba[(size_t(y) * size_t(size.x) + size_t(x)) * 4];
				// Shifting the word gives the same result on either byte order: 0x80402010 becomes
				// the bytes 40 20 10 80.
				out[0] = byte(word >> 16);
				out[1] = byte(word >> 8);
				out[2] = byte(word);
				out[3] = byte(word >> 24);
			}
		// data points into the surface, so it can only be destroyed after the copy.
		cairo_surface_destroy(surface);
		texture_ = ri->GenerateTexture(Span<const byte>(rgba.data(), rgba.size()), size);
		texture_owner_ = ri;
		texture_size_ = size;
		if (!texture_)
			return;
	}
	const ComputedValues& v = GetComputedValues();
	const ColourbPremultiplied c = Painter::Paint(v.image_color(), v.opacity());
	// The quad starts on a whole pixel and has the texture's exact size, so each texel lands on
	// one pixel and the drawing stays sharp.
	const Vector2f q(std::round(p.x), std::round(p.y)), e(float(size.x), float(size.y));
	std::vector<Vertex> vertices = {{q, c, {0, 0}}, {{q.x + e.x, q.y}, c, {1, 0}}, {q + e, c, {1, 1}}, {{q.x, q.y + e.y}, c, {0, 1}}};
	painter->Draw(vertices, {0, 1, 2, 0, 2, 3}, texture_);
}

} // namespace Rml
