#pragma once
// Font faces loaded with LoadFontFace: FreeType holds the faces, HarfBuzz
// shapes runs so that advances carry the faces' GPOS kerning (the packaged
// faces keep their kerning there, which FreeType's own kerning call never sees).
#include <RmlUi/Core/StyleTypes.h>
#include <RmlUi/Core/Types.h>
#include <memory>
#include <vector>

namespace Rml {

struct FontFace;

struct FontMetrics {
	float ascent = 0, descent = 0; // both positive, px
	float size = 0;
	float x_height = 0;
};

// One face at one size with the fallback faces behind it.
struct FontHandle {
	const FontFace* face = nullptr;
	float size = 0;
	explicit operator bool() const { return face != nullptr; }
};

class FontEngine {
public:
	static bool LoadFace(const String& path, bool fallback, Style::FontWeight weight);
	static void Shutdown();
	// Changes whenever faces are added or dropped: text measured before is stale.
	static uint64_t Generation();
	// The face of a family nearest the style and weight; no handle when the family is unknown.
	static FontHandle Find(const String& family, Style::FontStyle style, Style::FontWeight weight, float size);
	static FontMetrics GetMetrics(FontHandle font);
	// Advance of a run in px; letter spacing is added after every character. Characters the face
	// lacks are measured with the first fallback face that has them.
	static float Measure(FontHandle font, const String& utf8, float letter_spacing);

	// Glyphs of a run as Measure places them: pen position from the run's start, y offset up.
	struct ShapedGlyph {
		const FontFace* face;
		uint32_t glyph;
		float x, y;
	};
	static void Shape(FontHandle font, const String& utf8, float letter_spacing, std::vector<ShapedGlyph>& glyphs);
	// Coverage of one glyph at a size; left/top place the bitmap from the pen on the baseline (top up).
	struct GlyphBitmap {
		int width = 0, height = 0, left = 0, top = 0;
		std::vector<unsigned char> coverage;
	};
	static bool RenderGlyph(const FontFace* face, uint32_t glyph, float size, GlyphBitmap& bitmap);
};

} // namespace Rml
