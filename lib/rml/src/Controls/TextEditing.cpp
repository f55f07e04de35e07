/*
 * Holds the text, caret and selection of a text control and turns keys, typed text and clicks into
 * edits. Positions are byte offsets into a UTF-8 string, kept at character starts; the selection
 * is the range between anchor_ and caret_, empty when they are equal. Lines splits the value into
 * visual lines, and it is computed afresh by key handling, clicks and painting, so all three agree
 * on where text breaks. OnKey and OnText return true to tell the control that it must publish a
 * new value. Paint needs a current Painter.
 */
#include "TextEditing.h"
#include "../Render/Painter.h"
#include "../Text/FontEngine.h"
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/SystemInterface.h>
#include <algorithm>
#include <cmath>

namespace Rml {

namespace {
	// UTF-8 bytes of the form 10xxxxxx continue a character; all others start one.
	bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
	// Counts starting bytes: "é" is the two bytes C3 A9 and counts as one.
	size_t CountCharacters(const String& s) {
		size_t n = 0;
		for (char c : s)
			n += !IsContinuation(c);
		return n;
	}
	struct Font {
		FontHandle handle;
		FontMetrics metrics;
		float line_height = 0, letter_spacing = 0;
	};
	Font FontOf(Element* e) {
		const ComputedValues& v = e->GetComputedValues();
		Font f;
		f.handle = FontEngine::Find(v.font_family(), v.font_style(), v.font_weight(), v.font_size());
		f.metrics = FontEngine::GetMetrics(f.handle);
		f.line_height = v.line_height().value;
		f.letter_spacing = v.letter_spacing();
		return f;
	}
} // namespace

void TextEditing::SetValue(const String& value) {
	value_ = value;
	caret_ = std::min(caret_, value_.size());
	// The new text may have a multi-byte character across the old offset, so the caret steps back
	// to that character's start.
	while (caret_ > 0 && caret_ < value_.size() && IsContinuation(value_[caret_]))
		caret_--;
	anchor_ = caret_;
}

// Offsets are clamped to the text and moved back to a character start. The end becomes the caret,
// so an end before the start gives a backward selection.
void TextEditing::SetSelection(int start, int end) {
	auto clamp = [&](int i) {
		size_t p = size_t(std::clamp(i, 0, int(value_.size())));
		while (p > 0 && p < value_.size() && IsContinuation(value_[p]))
			p--;
		return p;
	};
	anchor_ = clamp(start);
	caret_ = clamp(end);
}

String TextEditing::GetSelectedText() const {
	size_t a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
	return value_.substr(a, b - a);
}

// Moves by whole characters and stops at 0, as Next stops at the end of the value.
size_t TextEditing::Prev(size_t i) const {
	if (i == 0)
		return 0;
	i--;
	while (i > 0 && IsContinuation(value_[i]))
		i--;
	return i;
}

size_t TextEditing::Next(size_t i) const {
	if (i >= value_.size())
		return value_.size();
	i++;
	while (i < value_.size() && IsContinuation(value_[i]))
		i++;
	return i;
}

bool TextEditing::EraseSelection() {
	if (caret_ == anchor_)
		return false;
	size_t a = std::min(caret_, anchor_), b = std::max(caret_, anchor_);
	value_.erase(a, b - a);
	caret_ = anchor_ = a;
	return true;
}

// Replaces the selection with the text after filtering it. Control characters are dropped, a tab
// becomes one space, and line breaks survive only in multiline text: "a\nb" becomes "ab" in a
// single line. The unsigned cast keeps UTF-8 bytes above 0x7F from looking negative.
void TextEditing::Insert(const String& text) {
	String clean;
	for (char c : text)
		if (static_cast<unsigned char>(c) >= 0x20 || (multiline_ && c == '\n') || c == '\t')
			clean += c == '\t' ? ' ' : c;
	// Nothing typeable (a line break in one line): the selection stays.
	if (clean.empty() && !text.empty())
		return;
	EraseSelection();
	value_.insert(caret_, clean);
	caret_ += clean.size();
	anchor_ = caret_;
}

// Returns ranges of the value as {first, second, soft}, where soft marks a wrap rather than a line
// break. The break character belongs to no line. There is at least one line even for an empty
// value, which callers rely on when they index the result.
std::vector<TextEditing::Line> TextEditing::Lines() const {
	std::vector<Line> lines;
	// A width of -1 turns wrapping off, for single lines, for "nowrap" and when there is no owner.
	float width = -1;
	Font f;
	if (multiline_ && owner_ && owner_->GetAttribute<String>("wrap", "") != "nowrap") {
		width = owner_->GetBox().GetSize(BoxArea::Content).x;
		f = FontOf(owner_);
	}
	// Measures the shown form, so masked text is measured as its asterisks.
	auto fits = [&](size_t begin, size_t end) { return FontEngine::Measure(f.handle, Shown(value_.substr(begin, end - begin)), f.letter_spacing) <= width; };
	// Breaks a line of the value at its content width: after the spaces that follow the last
	// word that fits; a word wider than the whole line is broken between characters. Each
	// measure spans at most one line and the word that ends it, so long text costs what its
	// lines do.
	auto wrap = [&](size_t begin, size_t end) {
		// With room for 8 equal characters, "one two three" gives {0, 8, soft} and then {8, 13}:
		// "one two" fits, and the space after it stays on the first line without being measured.
		size_t start = begin;
		while (width > 0 && start < end) {
			size_t good = start; // the end of the longest run of whole words (with their spaces) that fits
			size_t i = start;
			bool rest_fits = true;
			while (i < end) {
				size_t word_end = i;
				// A run of spaces is skipped without a check, so trailing spaces may hang over the
				// edge but never start a wrapped line.
				while (word_end < end && value_[word_end] != ' ')
					word_end++;
				if (word_end > i && !fits(start, word_end)) {
					rest_fits = false;
					break;
				}
				while (word_end < end && value_[word_end] == ' ')
					word_end++;
				good = i = word_end;
			}
			if (rest_fits)
				break;
			if (good == start) {
				// Not even one word: as many characters as fit, at least one. Prefixes grow by
				// doubling until one does not fit, then the longest that fits is searched between.
				auto advance = [&](size_t p, size_t count) {
					while (count-- > 0 && p < end)
						p = Next(p);
					return p;
				};
				// Taking one character unconditionally guarantees progress in a box narrower than
				// a character. If 10 of 20 characters fit, fit grows 1, 2, 4, 8, and 16 is too
				// long; the halving steps then reject 12, accept 10 and reject 11.
				size_t fit = Next(start), step = 1;
				size_t over = end;
				while (fit < end) {
					const size_t next = advance(fit, step);
					if (!fits(start, next)) {
						over = next;
						break;
					}
					fit = next;
					step *= 2;
				}
				// fit fits (or is one character), over does not: narrow down character by character
				// counts halving.
				while (step > 1) {
					step /= 2;
					const size_t next = advance(fit, step);
					if (next < over && fits(start, next))
						fit = next;
				}
				good = fit;
			}
			lines.push_back({start, good, true});
			start = good;
		}
		lines.push_back({start, end, false});
	};
	size_t begin = 0;
	// Running up to and including size() closes the last line, so a value ending in a line break
	// gets an empty line after it.
	for (size_t i = 0; i <= value_.size(); i++)
		if (i == value_.size() || (multiline_ && value_[i] == '\n')) {
			wrap(begin, i);
			begin = i + 1;
		}
	return lines;
}

// The line a caret position is on: where a line wraps, its end is the next line's start.
size_t TextEditing::LineOf(const std::vector<Line>& lines, size_t position) const {
	size_t line = 0;
	// At a soft end the position belongs to the following line; at a line break it stays on the
	// line before.
	while (line + 1 < lines.size() && (position > lines[line].second || (lines[line].soft && position == lines[line].second)))
		line++;
	return line;
}

bool TextEditing::OnKey(int key, int modifiers) {
	const bool shift = modifiers & Input::KM_SHIFT, ctrl = modifiers & Input::KM_CTRL;
	// Shift keeps the anchor and so extends the selection; otherwise it collapses at the new
	// caret. Returning false reports that the value is unchanged.
	auto move = [&](size_t to) {
		caret_ = to;
		if (!shift)
			anchor_ = caret_;
		return false;
	};
	auto lines = Lines();
	const size_t line = LineOf(lines, caret_);
	switch (key) {
	case Input::KI_LEFT:
		// Without Shift, an arrow key first collapses the selection to its left or right edge
		// instead of moving a character.
		if (!shift && caret_ != anchor_)
			return move(std::min(caret_, anchor_));
		return move(Prev(caret_));
	case Input::KI_RIGHT:
		if (!shift && caret_ != anchor_)
			return move(std::max(caret_, anchor_));
		return move(Next(caret_));
	case Input::KI_HOME: return move(ctrl ? 0 : lines[line].first);
	case Input::KI_END:
		if (ctrl)
			return move(value_.size());
		// The end of a wrapped line: before the spaces it wraps at, else it would be the next line's start.
		if (lines[line].soft) {
			size_t p = lines[line].second;
			while (p > lines[line].first && value_[p - 1] == ' ')
				p--;
			// For "one two " wrapped at 8 the caret goes to 7. Where a long word was cut there are
			// no spaces to step over, so it goes before the last character.
			return move(p > lines[line].first && p < lines[line].second ? p : Prev(lines[line].second));
		}
		return move(lines[line].second);
	case Input::KI_UP:
	case Input::KI_DOWN: {
		if (!multiline_)
			return false;
		size_t target = key == Input::KI_UP ? (line == 0 ? 0 : line - 1) : std::min(line + 1, lines.size() - 1);
		// Up on the first line goes to the start of the text, Down on the last line to its end.
		if (target == line)
			return move(key == Input::KI_UP ? 0 : value_.size());
		// Same character column on the other line.
		size_t column = CountCharacters(value_.substr(lines[line].first, caret_ - lines[line].first));
		size_t p = lines[target].first;
		// A wrapped line's end is the next line's start: stay before it.
		const size_t last = lines[target].soft && lines[target].second > lines[target].first ? Prev(lines[target].second) : lines[target].second;
		// A shorter target line stops the caret at its end.
		while (column-- > 0 && p < last)
			p = Next(p);
		return move(p);
	}
	case Input::KI_BACK:
		if (EraseSelection())
			return true;
		// With no selection and the caret at the start there is nothing to erase, so no change is
		// reported.
		if (caret_ == 0)
			return false;
		{
			size_t p = Prev(caret_);
			value_.erase(p, caret_ - p);
			caret_ = anchor_ = p;
		}
		return true;
	case Input::KI_DELETE:
		if (EraseSelection())
			return true;
		if (caret_ >= value_.size())
			return false;
		// Removes the whole character after the caret, which may be several bytes.
		value_.erase(caret_, Next(caret_) - caret_);
		anchor_ = caret_;
		return true;
	case Input::KI_A:
		if (ctrl) {
			anchor_ = 0;
			caret_ = value_.size();
		}
		return false;
	case Input::KI_C:
	case Input::KI_X:
		if (ctrl && caret_ != anchor_) {
			// A password's text stays out of the clipboard.
			if (SystemInterface* system = GetSystemInterface(); system && !password_)
				system->SetClipboardText(GetSelectedText());
			// Cutting is refused for a password, since the text would be lost without reaching the
			// clipboard.
			if (key == Input::KI_X && !password_)
				return EraseSelection();
		}
		return false;
	case Input::KI_V:
		if (ctrl)
			if (SystemInterface* system = GetSystemInterface()) {
				String text;
				system->GetClipboardText(text);
				if (!text.empty() || caret_ != anchor_) {
					Insert(text);
					return true;
				}
			}
		return false;
	default: return false;
	}
}

bool TextEditing::OnText(const String& text) {
	if (text.empty())
		return false;
	String before = value_;
	Insert(text);
	// Insert may filter everything out, so only a comparison shows whether the value really
	// changed.
	return value_ != before;
}

// One asterisk per character, not per byte, so the widths measured for caret and clicks match what
// is painted.
String TextEditing::Shown(const String& text) const {
	if (!password_)
		return text;
	return String(CountCharacters(text), '*');
}

void TextEditing::OnClick(Element* element, Vector2f point, bool extend) {
	Font f = FontOf(element);
	const Vector2f origin = element->GetAbsoluteOffset(BoxArea::Content);
	auto lines = Lines();
	size_t line = 0;
	if (f.line_height > 0)
		line = size_t(std::clamp(int(std::floor((point.y - origin.y) / f.line_height)), 0, int(lines.size()) - 1));
	const float x = point.x - origin.x;
	size_t best = lines[line].first;
	float best_distance = std::fabs(x);
	// The end of a soft line counts as the next line's start, so the last candidate is one
	// character earlier and the caret stays on the clicked line.
	const size_t last = lines[line].soft && lines[line].second > lines[line].first ? Prev(lines[line].second) : lines[line].second;
	// Tries each caret position on the line and keeps the nearest to the point; on a tie the
	// earlier one wins. The second condition covers an empty last line, where Next cannot advance.
	for (size_t p = Next(lines[line].first); p <= last && p > lines[line].first;) {
		float w = FontEngine::Measure(f.handle, Shown(value_.substr(lines[line].first, p - lines[line].first)), f.letter_spacing);
		if (std::fabs(w - x) < best_distance) {
			best_distance = std::fabs(w - x);
			best = p;
		}
		if (p == last)
			break;
		p = Next(p);
	}
	caret_ = best;
	if (!extend)
		anchor_ = caret_;
}

void TextEditing::Paint(Element* element, bool focused) {
	Painter* painter = Painter::Current();
	if (!painter)
		return;
	Font f = FontOf(element);
	const ComputedValues& v = element->GetComputedValues();
	const Vector2f origin = element->GetAbsoluteOffset(BoxArea::Content);
	// Baseline offset within a line, with the spare height split evenly: ascent 12, descent 4 and
	// line height 20 give 14.
	const float above = f.metrics.ascent + 0.5f * (f.line_height - f.metrics.ascent - f.metrics.descent);
	const size_t sel_a = std::min(caret_, anchor_), sel_b = std::max(caret_, anchor_);
	auto width_of = [&](size_t begin, size_t end) { return FontEngine::Measure(f.handle, Shown(value_.substr(begin, end - begin)), f.letter_spacing); };
	auto lines = Lines();
	std::vector<Vertex> vertices;
	std::vector<int> indices;
	auto rect = [&](float x0, float y0, float x1, float y1, ColourbPremultiplied c) {
		int base = int(vertices.size());
		vertices.push_back({{x0, y0}, c, {}});
		vertices.push_back({{x1, y0}, c, {}});
		vertices.push_back({{x1, y1}, c, {}});
		vertices.push_back({{x0, y1}, c, {}});
		for (int i : {0, 1, 2, 0, 2, 3})
			indices.push_back(base + i);
	};
	Colourb selection = v.color();
	// The highlight is the text colour at a third of its alpha, for example 85 for 255.
	selection.alpha = byte(selection.alpha / 3);
	for (size_t l = 0; l < lines.size(); l++) {
		const auto [begin, end, soft] = lines[l];
		const float top = origin.y + float(l) * f.line_height;
		// The selection is cut to each line it touches, giving one rectangle per line.
		if (focused && sel_a != sel_b && sel_a <= end && sel_b >= begin) {
			size_t a = std::max(sel_a, begin), b = std::min(sel_b, end);
			rect(origin.x + width_of(begin, a), top, origin.x + width_of(begin, b), top + f.line_height, Painter::Paint(selection, v.opacity()));
		}
		// LineOf picks exactly one line, so a caret at a wrap is not drawn twice. Rounding keeps
		// the one-pixel bar crisp.
		if (focused && LineOf(lines, caret_) == l) {
			float x = std::round(origin.x + width_of(begin, caret_));
			rect(x, top, x + 1, top + f.line_height, Painter::Paint(v.caret_color(), v.opacity()));
		}
	}
	// Highlights and caret go out in one batch before the text, so the glyphs end up on top.
	painter->Draw(vertices, indices);
	for (size_t l = 0; l < lines.size(); l++) {
		const auto [begin, end, soft] = lines[l];
		if (end > begin)
			painter->DrawText(element, Shown(value_.substr(begin, end - begin)), Vector2f(origin.x, origin.y + float(l) * f.line_height + above), v.color());
	}
}

} // namespace Rml
