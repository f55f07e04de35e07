#pragma once
#include "../Text/FontEngine.h"
#include <RmlUi/Core/Vertex.h>
#include <map>
#include <vector>

namespace Rml {

class RenderInterface;

// Glyph coverage packed in shelves on square pages; each page becomes one white texture with
// premultiplied alpha, generated again when glyphs were added since the last frame.
class GlyphAtlas {
public:
	static constexpr int kPageSize = 1024;
	struct Glyph {
		int page = -1;
		int x = 0, y = 0, width = 0, height = 0, left = 0, top = 0;
	};
	explicit GlyphAtlas(RenderInterface* render_interface) : render_interface_(render_interface) {}
	~GlyphAtlas();
	const Glyph& Find(const FontFace* face, uint32_t glyph, float size);
	// The texture of a page, regenerated if it changed. The texture it replaces may still be in
	// use by geometry drawn earlier in the frame: it goes to retired, for release after the frame.
	TextureHandle Texture(int page, std::vector<TextureHandle>& retired);

	// Quads of a run in one colour, grouped by page.
	void AddRun(FontHandle font, const String& text, float letter_spacing, Vector2f baseline_start, ColourbPremultiplied colour,
		std::map<int, std::pair<std::vector<Vertex>, std::vector<int>>>& by_page);

	static GlyphAtlas& For(RenderInterface* render_interface);
	static void ReleaseAll();

private:
	struct Page {
		std::vector<unsigned char> coverage = std::vector<unsigned char>(size_t(kPageSize) * kPageSize, 0);
		int shelf_y = 0, shelf_height = 0, cursor_x = 0;
		TextureHandle texture = 0;
		bool dirty = true;
	};
	bool Place(Page& page, int width, int height, int& x, int& y);

	RenderInterface* render_interface_;
	std::vector<Page> pages_;
	std::map<std::tuple<const FontFace*, uint32_t, int>, Glyph> glyphs_;
	std::vector<FontEngine::ShapedGlyph> shaped_;
};

} // namespace Rml
