/*
 * Renders glyphs on first use, packs their coverage into pages and turns runs of text into
 * textured quads. AddRun shapes the text and asks Find for each glyph, which either returns a
 * cached place or draws the glyph into the last page and marks that page dirty. Texture uploads a
 * dirty page as a whole, so it is best called once the runs of a frame have been added. There is
 * one atlas for each render interface, made on demand by For.
 */
#include "GlyphAtlas.h"
#include <RmlUi/Core/RenderInterface.h>
#include <algorithm>
#include <cmath>
#include <memory>

namespace Rml {

namespace {
	std::map<RenderInterface*, std::unique_ptr<GlyphAtlas>>& Atlases() {
		static std::map<RenderInterface*, std::unique_ptr<GlyphAtlas>> atlases;
		return atlases;
	}
} // namespace

// The atlas is held by pointer, so the reference stays good until ReleaseAll, even as atlases for
// other interfaces are added.
GlyphAtlas& GlyphAtlas::For(RenderInterface* render_interface) {
	auto& atlases = Atlases();
	auto& atlas = atlases[render_interface];
	if (!atlas)
		atlas = std::make_unique<GlyphAtlas>(render_interface);
	return *atlas;
}

// The destructors hand textures back to their render interfaces, which therefore must still exist
// here.
void GlyphAtlas::ReleaseAll() { Atlases().clear(); }

GlyphAtlas::~GlyphAtlas() {
	for (Page& page : pages_)
		if (page.texture)
			render_interface_->ReleaseTexture(page.texture);
}

bool GlyphAtlas::Place(Page& page, int width, int height, int& x, int& y) {
	// Starts a new shelf when the row is full: at cursor 1000 a glyph 30 wide would end at 1030,
	// past 1024. Earlier shelves are not tried again.
	if (page.cursor_x + width > kPageSize) {
		page.shelf_y += page.shelf_height + 1;
		page.shelf_height = 0;
		page.cursor_x = 0;
	}
	// Only the page's bottom limits the height, as nothing lies below the current shelf yet and it
	// can still grow.
	if (page.shelf_y + height > kPageSize)
		return false;
	x = page.cursor_x;
	y = page.shelf_y;
	page.cursor_x += width + 1; // a texel of space keeps neighbours out of filtered samples
	page.shelf_height = std::max(page.shelf_height, height);
	return true;
}

const GlyphAtlas::Glyph& GlyphAtlas::Find(const FontFace* face, uint32_t glyph_index, float size) {
	// Sizes are told apart in steps of 1/64: 16 and 16.005 both give 1024 and share a glyph.
	auto key = std::make_tuple(face, glyph_index, int(std::lround(size * 64.f)));
	if (auto it = glyphs_.find(key); it != glyphs_.end())
		return it->second;
	// Entered before rendering, so a blank or failed glyph is remembered with page -1 and not
	// tried again. Map entries do not move, so returned references survive later insertions.
	Glyph& glyph = glyphs_[key];
	FontEngine::GlyphBitmap bitmap;
	if (!FontEngine::RenderGlyph(face, glyph_index, size, bitmap) || bitmap.width == 0 || bitmap.height == 0 ||
		bitmap.width > kPageSize || bitmap.height > kPageSize)
		return glyph; // blank (spaces) or unrenderable: no quad
	int x = 0, y = 0;
	if (pages_.empty() || !Place(pages_.back(), bitmap.width, bitmap.height, x, y)) {
		// Cannot fail on a fresh page, since larger bitmaps were turned away above.
		pages_.emplace_back();
		Place(pages_.back(), bitmap.width, bitmap.height, x, y);
	}
	Page& page = pages_.back();
	for (int row = 0; row < bitmap.height; row++)
		std::copy_n(&bitmap.coverage[size_t(row) * size_t(bitmap.width)], bitmap.width, &page.coverage[size_t(y + row) * kPageSize + size_t(x)]);
	page.dirty = true;
	glyph = Glyph{int(pages_.size()) - 1, x, y, bitmap.width, bitmap.height, bitmap.left, bitmap.top};
	return glyph;
}

TextureHandle GlyphAtlas::Texture(int index, std::vector<TextureHandle>& retired) {
	Page& page = pages_[size_t(index)];
	if (page.dirty) {
		if (page.texture)
			retired.push_back(page.texture);
		// The whole page is converted, 1024 * 1024 * 4 = 4194304 bytes, however few glyphs were
		// added.
		std::vector<byte> rgba(page.coverage.size() * 4);
		for (size_t i = 0; i < page.coverage.size(); i++)
			rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = rgba[4 * i + 3] = page.coverage[i];
		page.texture = render_interface_->GenerateTexture(Span<const byte>(rgba.data(), rgba.size()), Vector2i(kPageSize, kPageSize));
		page.dirty = false;
	}
	return page.texture;
}

void GlyphAtlas::AddRun(FontHandle font, const String& text, float letter_spacing, Vector2f baseline_start, ColourbPremultiplied colour,
	std::map<int, std::pair<std::vector<Vertex>, std::vector<int>>>& by_page) {
	FontEngine::Shape(font, text, letter_spacing, shaped_);
	const float inv = 1.f / float(kPageSize);
	for (const FontEngine::ShapedGlyph& s : shaped_) {
		const Glyph& g = Find(s.face, s.glyph, font.size);
		if (g.page < 0)
			continue;
		// Whole-pixel pen positions keep the coverage texels on pixels.
		const float x0 = std::round(baseline_start.x + s.x) + float(g.left);
		// Screen y grows downwards while top is measured up from the baseline: a baseline at 100
		// and a top of 12 put the quad's upper edge at 88.
		const float y0 = std::round(baseline_start.y - s.y) - float(g.top);
		const float x1 = x0 + float(g.width), y1 = y0 + float(g.height);
		const float u0 = float(g.x) * inv, v0 = float(g.y) * inv, u1 = float(g.x + g.width) * inv, v1 = float(g.y + g.height) * inv;
		auto& [vertices, indices] = by_page[g.page];
		// Indices count from the start of this page's own list, which may already hold earlier
		// runs.
		const int base = int(vertices.size());
		vertices.push_back({{x0, y0}, colour, {u0, v0}});
		vertices.push_back({{x1, y0}, colour, {u1, v0}});
		vertices.push_back({{x1, y1}, colour, {u1, v1}});
		vertices.push_back({{x0, y1}, colour, {u0, v1}});
		for (int i : {0, 1, 2, 0, 2, 3})
			indices.push_back(base + i);
	}
}

} // namespace Rml
