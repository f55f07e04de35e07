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
};

} // namespace Rml
