/*
 * Loads font faces, picks one for a requested style, and measures, shapes and rasterises text with
 * FreeType and HarfBuzz. LoadFace fills a shared registry, Find returns a handle that points into
 * it, and Measure and Shape split text into runs of one face, using fallback faces for missing
 * characters. Shape yields the glyph indices that RenderGlyph draws. Results are cached per run
 * until a face is added or the registry is cleared. Handles do not own their face, so none may be
 * used after Shutdown.
 */
#include "FontEngine.h"
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/FileInterface.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

namespace Rml {

struct FontFace {
	String data; // FreeType reads the face from memory for as long as it lives
	FT_Face ft = nullptr;
	hb_font_t* hb = nullptr;
	String family; // lower case
	Style::FontStyle style = Style::FontStyle::Normal;
	int weight = 400;
	bool fallback = false;
	// Either pointer may be null when LoadFace gives up halfway. The font data is a member and is
	// freed only after this body, so the bytes outlive the FreeType face reading them.
	~FontFace() {
		if (hb)
			hb_font_destroy(hb);
		if (ft)
			FT_Done_Face(ft);
	}
};

namespace {

	struct FontRegistry {
		FT_Library library = nullptr;
		// Grows whenever a face is added or the registry is cleared, so holders of older results
		// can tell that they are stale.
		uint64_t generation = 1;
		// Widths of runs already shaped: layout measures the same words again and again.
		struct RunKey {
			// The face is compared by address. The caches must therefore be emptied together with
			// the faces, or a new face at a reused address would match old entries.
			const FontFace* face;
			float size, letter_spacing;
			String text;
			bool operator==(const RunKey&) const = default;
		};
		struct RunKeyHash {
			size_t operator()(const RunKey& k) const {
				size_t h = std::hash<String>()(k.text);
				h ^= std::hash<const void*>()(k.face) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
				h ^= std::hash<float>()(k.size) + (h << 6) + (h >> 2);
				return h ^ (std::hash<float>()(k.letter_spacing) + (h << 6) + (h >> 2));
			}
		};
		std::unordered_map<RunKey, float, RunKeyHash> widths;
		// Glyphs of runs already shaped for painting: the same words are drawn every frame.
		std::unordered_map<RunKey, std::vector<FontEngine::ShapedGlyph>, RunKeyHash> shaped;
		std::vector<std::unique_ptr<FontFace>> faces;
		~FontRegistry() { Clear(); }
		// The order matters: FT_Done_FreeType also destroys the faces still open, so the faces
		// must release theirs first. Resetting library to null lets a later LoadFace start
		// FreeType again.
		void Clear() {
			widths.clear();
			shaped.clear();
			faces.clear();
			generation++;
			if (library)
				FT_Done_FreeType(library);
			library = nullptr;
		}
	};
	FontRegistry& Registry() {
		static FontRegistry registry;
		return registry;
	}

	String Lower(String s) {
		// The character is taken as unsigned because tolower is undefined for negative values
		// other than EOF.
		std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
		return s;
	}

	// Decodes one UTF-8 sequence; malformed bytes read as U+FFFD.
	uint32_t NextCodepoint(const String& s, size_t& i) {
		unsigned char c = (unsigned char)s[i++];
		if (c < 0x80)
			return c;
		// The lead byte tells how many bytes follow. A continuation byte in this place gives -1
		// and counts as malformed.
		int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
		if (extra < 0)
			return 0xFFFD;
		// Keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F,
		// leaving 2; the next bytes turn this into 0x82 and then 0x20AC, the euro sign.
		uint32_t cp = c & (0x3F >> extra);
		for (int k = 0; k < extra; k++) {
			// The offending byte is not consumed and is read afresh as the start of the next
			// sequence. The index has already moved past the lead byte, so callers' loops always
			// advance.
			if (i >= s.size() || ((unsigned char)s[i] & 0xC0) != 0x80)
				return 0xFFFD;
			cp = (cp << 6) | ((unsigned char)s[i++] & 0x3F);
		}
		return cp;
	}

	float ShapeWidth(const FontFace* face, float size, const std::vector<uint32_t>& codepoints) {
		if (codepoints.empty())
			return 0;
		hb_buffer_t* buffer = hb_buffer_create();
		hb_buffer_add_utf32(buffer, codepoints.data(), int(codepoints.size()), 0, int(codepoints.size()));
		hb_buffer_guess_segment_properties(buffer);
		// Sizes go to HarfBuzz in 1/64 pixel: 16px becomes 1024, and the sum of advances is
		// divided by 64 at the end. The font object is shared between sizes, so the scale must be
		// set before each shaping.
		int scale = int(std::lround(size * 64.f));
		hb_font_set_scale(face->hb, scale, scale);
		hb_shape(face->hb, buffer, nullptr, 0);
		unsigned int count = 0;
		hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
		int64_t advance = 0;
		for (unsigned int i = 0; i < count; i++)
			advance += positions[i].x_advance;
		hb_buffer_destroy(buffer);
		return float(advance) / 64.f;
	}

} // namespace

// Reads, opens and checks a face, then adds it to the registry. The registry's faces and caches
// change only after every check has passed; before that, leaving early frees the unfinished face.
bool FontEngine::LoadFace(const String& path, bool fallback, Style::FontWeight weight) {
	FontRegistry& registry = Registry();
	FileInterface* files = GetFileInterface();
	auto face = std::make_unique<FontFace>();
	if (!files || !files->LoadFile(path, face->data) || face->data.empty()) {
		Log::Message(Log::LT_ERROR, "Failed to load font face from '%s'.", path.c_str());
		return false;
	}
	if (!registry.library && FT_Init_FreeType(&registry.library) != 0) {
		registry.library = nullptr;
		Log::Message(Log::LT_ERROR, "Failed to initialise FreeType.");
		return false;
	}
	// FreeType keeps this pointer instead of copying the bytes. Moving the unique_ptr later does
	// not move the FontFace itself, so the address stays valid.
	if (FT_New_Memory_Face(registry.library, reinterpret_cast<const FT_Byte*>(face->data.data()), FT_Long(face->data.size()), 0, &face->ft) != 0) {
		face->ft = nullptr;
		Log::Message(Log::LT_ERROR, "'%s' is not a font face FreeType can read.", path.c_str());
		return false;
	}
	if (!face->ft->family_name || !FT_IS_SCALABLE(face->ft)) {
		Log::Message(Log::LT_ERROR, "The font face '%s' has no family name or does not scale.", path.c_str());
		return false;
	}
	face->family = Lower(face->ft->family_name);
	face->style = (face->ft->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic : Style::FontStyle::Normal;
	// A weight given by the caller wins, then a nonzero weight class from the OS/2 table, then the
	// bold flag.
	if (weight != Style::FontWeight::Auto)
		face->weight = int(weight);
	else if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face->ft, FT_SFNT_OS2)); os2 && os2->usWeightClass)
		face->weight = os2->usWeightClass;
	else
		face->weight = (face->ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
	face->fallback = fallback;
	face->hb = hb_ft_font_create_referenced(face->ft);
	// Unhinted advances at fractional sizes: the scale is set per run.
	hb_ft_font_set_load_flags(face->hb, FT_LOAD_NO_HINTING);
	hb_ot_font_set_funcs(face->hb);
	registry.faces.push_back(std::move(face));
	registry.widths.clear(); // a new fallback face can change how runs measure
	registry.shaped.clear();
	registry.generation++;
	return true;
}

void FontEngine::Shutdown() { Registry().Clear(); }

uint64_t FontEngine::Generation() { return Registry().generation; }

// The first family in the list with a loaded face wins, even if its weight is far off. Without a
// match the handle is empty, which Measure and Shape accept.
FontHandle FontEngine::Find(const String& family_list, Style::FontStyle style, Style::FontWeight weight, float size) {
	FontRegistry& registry = Registry();
	const int wanted = weight == Style::FontWeight::Auto ? 400 : int(weight);
	StringList families;
	StringUtilities::ExpandString(families, family_list, ',');
	for (String family : families) {
		family = Lower(StringUtilities::StripWhitespace(family));
		// The length check keeps a lone quote from counting as both the opening and the closing
		// one.
		if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') && family.back() == family.front())
			family = family.substr(1, family.size() - 2);
		const FontFace* best = nullptr;
		int best_score = 0;
		for (const auto& face : registry.faces) {
			if (face->family != family)
				continue;
			// A wrong style costs more than usual weight differences. For 700 italic, a 400 italic
			// face scores 300 and a 700 upright one 10000, so the italic is taken. On a tie the
			// face loaded first stays.
			int score = std::abs(face->weight - wanted) + (face->style == style ? 0 : 10000);
			if (!best || score < best_score) {
				best = face.get();
				best_score = score;
			}
		}
		if (best)
			return FontHandle{best, size};
	}
	return FontHandle{};
}

FontMetrics FontEngine::GetMetrics(FontHandle font) {
	FontMetrics m;
	if (!font)
		return m;
	FT_Face ft = font.face->ft;
	// Converts font units to pixels: with 2048 units per em at 16px, an ascender of 1900 becomes
	// 14.84 and is rounded to 15.
	float scale = font.size / float(ft->units_per_EM);
	// FreeType gives descenders as negative values below the baseline; the sign is flipped so that
	// descent is a positive distance.
	float ascender = ft->ascender, descender = -float(ft->descender);
	// A face that asks for its typographic metrics gets them, as browsers do.
	if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && (os2->fsSelection & (1 << 7))) {
		ascender = os2->sTypoAscender;
		descender = -float(os2->sTypoDescender);
	}
	m.ascent = std::round(ascender * scale);
	m.descent = std::round(descender * scale);
	m.size = font.size;
	// The x-height places vertical-align: middle; faces without it get half the ascent.
	auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
	m.x_height = os2 && os2->version >= 2 && os2->sxHeight > 0 ? float(os2->sxHeight) * scale : m.ascent * 0.5f;
	return m;
}

// Returns the width in pixels, from the cache when the same text was measured before with the same
// face, size and spacing.
float FontEngine::Measure(FontHandle font, const String& utf8, float letter_spacing) {
	if (!font)
		return 0;
	FontRegistry& registry = Registry();
	FontRegistry::RunKey key{font.face, font.size, letter_spacing, utf8};
	if (auto it = registry.widths.find(key); it != registry.widths.end())
		return it->second;
	if (registry.widths.size() > 65536) // bounded: documents with ever-new text do not grow it without end
		registry.widths.clear();
	float width = 0;
	std::vector<uint32_t> run;
	const FontFace* run_face = font.face;
	size_t characters = 0;
	for (size_t i = 0; i < utf8.size();) {
		uint32_t cp = NextCodepoint(utf8, i);
		characters++;
		const FontFace* face = font.face;
		// Index 0 means that the face lacks the character. The first loaded fallback that has it
		// is used; if none does, the requested face keeps it and shows its missing glyph.
		if (FT_Get_Char_Index(font.face->ft, cp) == 0)
			for (const auto& f : registry.faces)
				if (f->fallback && FT_Get_Char_Index(f->ft, cp) != 0) {
					face = f.get();
					break;
				}
		// A run ends where the face changes. If the very first character needs a fallback, the run
		// is still empty and adds 0.
		if (face != run_face) {
			width += ShapeWidth(run_face, font.size, run);
			run.clear();
			run_face = face;
		}
		run.push_back(cp);
	}
	width += ShapeWidth(run_face, font.size, run);
	// Spacing is added after each character, the last included: five characters at 2px add 10px.
	width += letter_spacing * float(characters);
	registry.widths.emplace(std::move(key), width);
	return width;
}

void FontEngine::Shape(FontHandle font, const String& utf8, float letter_spacing, std::vector<ShapedGlyph>& glyphs) {
	glyphs.clear();
	if (!font)
		return;
	FontRegistry& registry = Registry();
	FontRegistry::RunKey key{font.face, font.size, letter_spacing, utf8};
	if (auto it = registry.shaped.find(key); it != registry.shaped.end()) {
		glyphs = it->second;
		return;
	}
	if (registry.shaped.size() > 16384) // bounded, like the widths
		registry.shaped.clear();
	// Same split into runs of one face as Measure, so that glyphs land where layout measured them.
	std::vector<std::pair<const FontFace*, std::vector<uint32_t>>> runs;
	for (size_t i = 0; i < utf8.size();) {
		uint32_t cp = NextCodepoint(utf8, i);
		const FontFace* face = font.face;
		if (FT_Get_Char_Index(font.face->ft, cp) == 0)
			for (const auto& f : registry.faces)
				if (f->fallback && FT_Get_Char_Index(f->ft, cp) != 0) {
					face = f.get();
					break;
				}
		// Neighbouring characters with the same face share one run, so kerning and ligatures work
		// within it.
		if (runs.empty() || runs.back().first != face)
			runs.push_back({face, {}});
		runs.back().second.push_back(cp);
	}
	// The pen carries position and letter spacing across runs, while advance sums the current run
	// in 1/64 pixel. With two advances of 640 and 1px spacing, the glyphs start at 0 and 11, and
	// the pen ends at 22.
	float pen = 0;
	for (auto& [face, codepoints] : runs) {
		hb_buffer_t* buffer = hb_buffer_create();
		hb_buffer_add_utf32(buffer, codepoints.data(), int(codepoints.size()), 0, int(codepoints.size()));
		hb_buffer_guess_segment_properties(buffer);
		int scale = int(std::lround(font.size * 64.f));
		hb_font_set_scale(face->hb, scale, scale);
		hb_shape(face->hb, buffer, nullptr, 0);
		unsigned int count = 0;
		hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
		hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
		int64_t advance = 0;
		for (unsigned int i = 0; i < count; i++) {
			// After shaping, the codepoint field holds a glyph index of this face, not a
			// character. The offsets move only this glyph, not the pen.
			glyphs.push_back({face, infos[i].codepoint, pen + float(advance + positions[i].x_offset) / 64.f,
				float(positions[i].y_offset) / 64.f});
			advance += positions[i].x_advance;
			pen += letter_spacing;
		}
		pen += float(advance) / 64.f;
		hb_buffer_destroy(buffer);
	}
	registry.shaped.emplace(std::move(key), glyphs);
}

// Draws one glyph, named by its index in the face, into an 8-bit coverage map.
bool FontEngine::RenderGlyph(const FontFace* face, uint32_t glyph, float size, GlyphBitmap& bitmap) {
	FT_Face ft = face->ft;
	// At 72 dpi one point equals one pixel, so the size can be passed in pixels, again in 1/64
	// units.
	if (FT_Set_Char_Size(ft, 0, FT_F26Dot6(std::lround(size * 64.f)), 72, 72) != 0)
		return false;
	// Unhinted outlines, as the advances are: glyph positions and shapes agree with layout.
	if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 || FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0)
		return false;
	const FT_Bitmap& b = ft->glyph->bitmap;
	bitmap.width = int(b.width);
	bitmap.height = int(b.rows);
	bitmap.left = ft->glyph->bitmap_left;
	bitmap.top = ft->glyph->bitmap_top;
	bitmap.coverage.assign(size_t(bitmap.width) * size_t(bitmap.height), 0);
	// Rows are copied one by one because the pitch may exceed the width, while coverage is packed
	// tightly. The copy is needed as the next glyph loaded overwrites the slot. A blank glyph has
	// no pixels and still succeeds.
	for (int y = 0; y < bitmap.height; y++)
		for (int x = 0; x < bitmap.width; x++)
			bitmap.coverage[size_t(y) * size_t(bitmap.width) + size_t(x)] = b.buffer[y * b.pitch + x];
	return true;
}

} // namespace Rml
