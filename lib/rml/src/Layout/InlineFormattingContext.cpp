/*
 * Turns inline content into lines of text and boxes. Gather walks the children and flattens them
 * into pieces_: words, spaces, breaks, atomic boxes, and an opening and a closing edge for each
 * inline box. BreakLines then splits that list into lines_, which hold index ranges into it. Run
 * adds heights, baselines and alignment, writes text runs and atomic boxes into the state, and
 * joins the rectangles of each element into one border box; MaxContentWidth stops after the
 * breaking. Both start by clearing pieces_, so one object holds one result at a time.
 */
#include "InlineFormattingContext.h"
#include "Scrollbars.h"
#include "../Text/FontEngine.h"
#include <RmlUi/Core/ElementText.h>
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <map>
#include <unordered_map>

namespace Rml {

namespace {

	struct TextStyle {
		FontHandle font;
		FontMetrics metrics;
		float letter_spacing = 0;
		float above = 0, below = 0; // the half-leading model of line-height
	};

	TextStyle StyleOf(const Element* e) {
		const ComputedValues& v = e->GetComputedValues();
		TextStyle s;
		s.font = FontEngine::Find(v.font_family(), v.font_style(), v.font_weight(), v.font_size());
		s.metrics = FontEngine::GetMetrics(s.font);
		s.letter_spacing = v.letter_spacing();
		const float line_height = v.line_height().value;
		const float leading = line_height - (s.metrics.ascent + s.metrics.descent);
		// Half the leading goes on either side: ascent 12, descent 4 and line-height 24 leave 8,
		// so above is 16 and below 8. A tight line-height makes the leading negative, which lets
		// lines overlap.
		s.above = s.metrics.ascent + leading * 0.5f;
		s.below = line_height - s.above;
		return s;
	}

	// Works byte by byte; the cast to unsigned char is required, as toupper on a negative char is
	// undefined. Capitalize starts a word only after white space: a-b gives A-b.
	String ApplyTextTransform(String text, Style::TextTransform transform) {
		switch (transform) {
		case Style::TextTransform::None: break;
		case Style::TextTransform::Uppercase:
			for (char& c : text)
				c = char(std::toupper((unsigned char)c));
			break;
		case Style::TextTransform::Lowercase:
			for (char& c : text)
				c = char(std::tolower((unsigned char)c));
			break;
		case Style::TextTransform::Capitalize: {
			bool start = true;
			for (char& c : text) {
				if (start && std::isalpha((unsigned char)c))
					c = char(std::toupper((unsigned char)c));
				start = c == ' ' || c == '\t' || c == '\n';
			}
			break;
		}
		}
		return text;
	}

	// Baseline shift of a box against its parent's baseline (down is positive); box_above and
	// box_below are what the box takes above and below its own baseline.
	float VerticalShift(const Element* e, const TextStyle& parent, float box_above, float box_below) {
		const Style::VerticalAlign va = e->GetComputedValues().vertical_align();
		switch (va.type) {
		case Style::VerticalAlign::Baseline: return 0.f;
		case Style::VerticalAlign::Sub: return parent.metrics.size / 5.f + 1.f;
		case Style::VerticalAlign::Super: return -(parent.metrics.size / 3.f + 1.f);
		// Puts the box's top at the parent's ascent: with 20 above its baseline and a parent
		// ascent of 12, the box moves down 8.
		case Style::VerticalAlign::TextTop: return box_above - parent.metrics.ascent;
		case Style::VerticalAlign::TextBottom: return parent.metrics.descent - box_below;
		case Style::VerticalAlign::Middle: return (box_above - box_below) * 0.5f - parent.metrics.x_height * 0.5f;
		case Style::VerticalAlign::Length: return -va.value;
		// No shift yet: Gather replaces Top and Bottom for inline boxes, and Run overwrites all
		// three for atomic ones.
		case Style::VerticalAlign::Top:
		case Style::VerticalAlign::Center:
		case Style::VerticalAlign::Bottom: return 0.f;
		}
		return 0.f;
	}

	// The open inline elements are recorded with each piece, so Run can widen every enclosing
	// rectangle without walking the tree again.
	InlineFormattingContext::Piece MakePiece(InlineFormattingContext::Piece::Kind kind, Element* element, const std::vector<Element*>& open) {
		InlineFormattingContext::Piece p;
		p.kind = kind;
		p.element = element;
		p.open = open;
		return p;
	}

	bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

	struct Rect {
		// Inverted limits let the first Add set all four sides.
		float left = FLT_MAX, top = FLT_MAX, right = -FLT_MAX, bottom = -FLT_MAX;
		void Add(float l, float t, float r, float b) {
			left = std::min(left, l);
			top = std::min(top, t);
			right = std::max(right, r);
			bottom = std::max(bottom, b);
		}
	};

} // namespace

void InlineFormattingContext::GatherText(ElementText* text_element, const std::vector<Element*>& open, float shift) {
	const ComputedValues& v = text_element->GetComputedValues();
	const Style::WhiteSpace ws = v.white_space();
	const bool collapse = ws == Style::WhiteSpace::Normal || ws == Style::WhiteSpace::Nowrap || ws == Style::WhiteSpace::Preline;
	const bool keep_newlines = ws == Style::WhiteSpace::Pre || ws == Style::WhiteSpace::Prewrap || ws == Style::WhiteSpace::Preline;
	const bool wrap = ws != Style::WhiteSpace::Nowrap && ws != Style::WhiteSpace::Pre;
	const TextStyle style = StyleOf(text_element);
	const String text = ApplyTextTransform(text_element->GetText(), v.text_transform());

	auto add = [&](Piece::Kind kind, const String& run) {
		Piece p = MakePiece(kind, text_element, open);
		p.width = kind == Piece::Break ? 0.f : FontEngine::Measure(style.font, run, style.letter_spacing);
		if (kind == Piece::Word)
			p.text = run;
		p.ascent = style.metrics.ascent;
		p.descent = style.metrics.descent;
		p.above = style.above;
		p.below = style.below;
		p.wraps = wrap;
		p.collapsible = collapse;
		p.shift = shift;
		pieces_.push_back(std::move(p));
	};
	size_t i = 0;
	while (i < text.size()) {
		// Must come before the white-space test, which would swallow the newline as a space.
		if (keep_newlines && text[i] == '\n') {
			add(Piece::Break, "");
			i++;
			continue;
		}
		if (IsSpace(text[i])) {
			size_t j = i;
			while (j < text.size() && IsSpace(text[j]) && !(keep_newlines && text[j] == '\n'))
				j++;
			// Testing the last piece instead of this text also drops a space that directly follows
			// one from the preceding text element.
			if (collapse) {
				// A run of white space is one space, and none after another space.
				bool after_space = !pieces_.empty() && pieces_.back().kind == Piece::Space && pieces_.back().collapsible;
				if (!after_space)
					add(Piece::Space, " ");
			} else {
				String run = text.substr(i, j - i);
				std::replace(run.begin(), run.end(), '\t', ' ');
				add(Piece::Space, run);
			}
			i = j;
			continue;
		}
		size_t j = i;
		// A word runs to the next white space, so a line is never broken inside one.
		while (j < text.size() && !IsSpace(text[j]))
			j++;
		add(Piece::Word, text.substr(i, j - i));
		i = j;
	}
}

// Recurses in document order. open holds the inline boxes around e and must be the same again on
// return; parent_shift is the sum of their baseline shifts.
void InlineFormattingContext::Gather(Element* e, std::vector<Element*>& open, float available, float parent_shift) {
	const ComputedValues& v = e->GetComputedValues();
	if (v.display() == Style::Display::None || IsScrollbarElement(e))
		return;
	if (IsOutOfFlow(v)) {
		// Its static position is taken at the top left of the lines: it moves with the container.
		state_.AddAbsolute(e, origin_);
		return;
	}
	if (auto* text = dynamic_cast<ElementText*>(e)) {
		GatherText(text, open, parent_shift);
		return;
	}
	if (e->GetTagName() == "br") {
		Piece p = MakePiece(Piece::Break, e, open);
		p.shift = parent_shift;
		pieces_.push_back(std::move(p));
		return;
	}
	const TextStyle style = StyleOf(e);
	const TextStyle parent_style = StyleOf(open.empty() ? container_ : open.back());
	const Style::VerticalAlign::Type va = v.vertical_align().type;
	Vector2f intrinsic;
	float ratio = 0;
	// Replaced elements (img, svg) are atomic whatever their display: they take their room in the line.
	const bool replaced = e->GetIntrinsicDimensions(intrinsic, ratio);
	if (replaced || v.display() == Style::Display::InlineBlock || v.display() == Style::Display::InlineFlex || IsBlockLevel(v.display())) {
		// Atomic: sized on its own, its last line box's baseline on the line's (its bottom margin
		// edge without line boxes).
		Piece p = MakePiece(Piece::Atomic, e, open);
		p.metrics = ResolveBoxMetrics(e, available, -1);
		const BoxMetrics& m = p.metrics;
		const float h_outer = m.margin[1] + m.margin[3] + m.HorizontalEdges();
		// Shrink to fit: content 300 wide, including 20 of edges and margins, in a room of 200
		// gets min(280, 180) = 180.
		p.content_width = m.width ? *m.width : std::max(0.f, std::min(Rml::MaxContentWidth(e, available) - h_outer, available - h_outer));
		p.content_width = std::max(0.f, m.ClampWidth(p.content_width));
		// Only a measurement at the origin; Run lays the box out again once its line has a
		// position.
		p.content_height = FormatBox(state_, e, m, Vector2f(), p.content_width, m.height ? m.ClampHeight(*m.height) : -1.f, true);
		p.width = p.content_width + h_outer;
		const float outer = p.content_height + m.VerticalEdges() + m.margin[0] + m.margin[2];
		auto own_baseline = replaced ? state_.baselines.end() : state_.baselines.find(e);
		// With margins of 5, a height of 40 and its last baseline 30 below the content top, a box
		// without border or padding has above = 35 and below = 15; with no baseline it has 50 and
		// 0.
		p.above = own_baseline != state_.baselines.end() ? m.margin[0] + m.border[0] + m.padding[0] + own_baseline->second : outer;
		p.below = outer - p.above;
		p.shift = parent_shift + VerticalShift(e, parent_style, p.above, p.below);
		p.line_align = va == Style::VerticalAlign::Top ? Piece::Top
			: va == Style::VerticalAlign::Bottom       ? Piece::Bottom
			: va == Style::VerticalAlign::Center       ? Piece::Center
													   : Piece::Baseline;
		pieces_.push_back(std::move(p));
		return;
	}
	// Inline boxes placed by the line box (top, bottom) sit at the parent's text top or bottom.
	float own = VerticalShift(e, parent_style, style.above, style.below);
	if (va == Style::VerticalAlign::Top)
		own = style.above - parent_style.metrics.ascent;
	else if (va == Style::VerticalAlign::Bottom)
		own = parent_style.metrics.descent - style.below;
	const float shift = parent_shift + own;
	Piece open_piece = MakePiece(Piece::Open, e, open);
	open_piece.metrics = ResolveBoxMetrics(e, available, -1);
	open_piece.width = open_piece.metrics.margin[3] + open_piece.metrics.border[3] + open_piece.metrics.padding[3];
	open_piece.ascent = style.metrics.ascent;
	open_piece.descent = style.metrics.descent;
	open_piece.above = style.above;
	open_piece.below = style.below;
	open_piece.shift = shift;
	// Copied while open_piece is still whole, before the move below; both edges need the same
	// shift and metrics to span the same height.
	Piece close_piece = open_piece;
	close_piece.kind = Piece::Close;
	close_piece.width = open_piece.metrics.padding[1] + open_piece.metrics.border[1] + open_piece.metrics.margin[1];
	pieces_.push_back(std::move(open_piece));
	open.push_back(e);
	for (int i = 0; i < e->GetNumChildren(true); i++)
		Gather(e->GetChild(i), open, available, shift);
	open.pop_back();
	pieces_.push_back(std::move(close_piece));
}

// Greedy breaking: a line takes pieces until a word or atomic box overflows, then falls back to
// the last breakable space. Pieces after that point are visited again for the next line, which is
// why x and skipped are reset on each visit.
void InlineFormattingContext::BreakLines(float available) {
	lines_.clear();
	const size_t n = pieces_.size();
	size_t i = 0;
	while (i < n) {
		Line line;
		line.begin = i;
		float x = 0;
		bool has_word = false, has_content = false;
		size_t break_after = SIZE_MAX;
		size_t j = i;
		for (; j < n; j++) {
			Piece& p = pieces_[j];
			p.skipped = false;
			p.x = x;
			if (p.kind == Piece::Break) {
				line.forced = true;
				has_content = true;
				j++;
				break;
			}
			if (p.kind == Piece::Space) {
				// Leading spaces take no room, or wrapped lines would start indented.
				if (p.collapsible && !has_word) {
					p.skipped = true;
					continue;
				}
				if (p.wraps && x + p.width > available && has_word && p.collapsible) {
					// The space hangs past the end; the line ends here.
					break_after = j;
					x += p.width;
					j++;
					break;
				}
				x += p.width;
				if (p.wraps)
					break_after = j;
				continue;
			}
			if (p.kind == Piece::Word || p.kind == Piece::Atomic) {
				// Room 100, words of 60 and 50 with a space of 5: 115 is too much, so the next
				// line starts after the space. Without a word already placed or a breakable space,
				// the piece overflows instead.
				if (has_word && x + p.width > available && break_after != SIZE_MAX) {
					j = break_after + 1;
					break;
				}
				x += p.width;
				has_word = has_content = true;
				continue;
			}
			// An edge with margin, border or padding is content even without text; a bare inline
			// box is not.
			if (p.width != 0)
				has_content = true;
			x += p.width;
		}
		line.end = j;
		// Collapsible spaces at the end of the line take no room; closing edges move back over them.
		float trimmed = 0;
		for (size_t k = j; k-- > line.begin;) {
			Piece& p = pieces_[k];
			if (p.kind == Piece::Space && p.collapsible) {
				if (!p.skipped)
					trimmed += p.width;
				p.skipped = true;
			} else if (p.kind == Piece::Close || p.kind == Piece::Break) {
				p.x -= trimmed;
			} else
				break;
		}
		// Pieces after the break point that belonged to the old pass start over on the next line.
		line.width = 0;
		for (size_t k = line.begin; k < line.end; k++)
			if (!pieces_[k].skipped)
				line.width = std::max(line.width, pieces_[k].x + (pieces_[k].kind == Piece::Break ? 0.f : pieces_[k].width));
		// A range of nothing but spaces makes no line, so Run returns 0 and block flow lets
		// margins collapse across it.
		if (has_content)
			lines_.push_back(line);
		i = j;
	}
}

float InlineFormattingContext::MaxContentWidth(int begin, int end) {
	pieces_.clear();
	std::vector<Element*> open;
	for (int i = begin; i < end; i++)
		Gather(container_->GetChild(i), open, -1, 0.f);
	BreakLines(FLT_MAX);
	float width = 0;
	for (const Line& line : lines_)
		width = std::max(width, line.width);
	return width;
}

float InlineFormattingContext::Run(const ContentArea& area, int begin, int end) {
	pieces_.clear();
	last_baseline_.reset();
	origin_ = Vector2f(area.x, area.y);
	std::vector<Element*> open;
	for (int i = begin; i < end; i++)
		Gather(container_->GetChild(i), open, area.width, 0.f);
	BreakLines(area.width);
	for (const Piece& p : pieces_)
		if (p.kind == Piece::Word)
			state_.text_runs[p.element].clear(); // a measuring pass ran before this one

	const ComputedValues& cv = container_->GetComputedValues();
	const TextStyle strut = StyleOf(container_);
	std::map<Element*, Rect> rects;
	std::unordered_map<Element*, const Piece*> openers;
	// openers keeps pointers into pieces_, so the list must not grow or shrink from here on.
	for (const Piece& p : pieces_)
		if (p.kind == Piece::Open)
			openers.emplace(p.element, &p);
	float y = area.y;
	for (size_t l = 0; l < lines_.size(); l++) {
		const Line& line = lines_[l];
		// The container's own font sets the least height of each line, even one holding only small
		// text.
		float above = strut.above, below = strut.below;
		int spaces = 0;
		for (size_t k = line.begin; k < line.end; k++) {
			const Piece& p = pieces_[k];
			if (p.skipped || p.kind == Piece::Break || p.kind == Piece::Close)
				continue;
			if (p.kind == Piece::Space)
				spaces++;
			if (p.line_align != Piece::Baseline)
				continue;
			// A raised piece has a negative shift: 16 above with shift -5 needs 21.
			above = std::max(above, p.above - p.shift);
			below = std::max(below, p.below + p.shift);
		}
		// Boxes aligned to the line box make it tall enough to hold them, then take their place in it.
		for (size_t k = line.begin; k < line.end; k++) {
			Piece& p = pieces_[k];
			if (p.skipped || p.line_align == Piece::Baseline)
				continue;
			// A Top box of 40 in a line of 16 + 8 adds 16 below, so the baseline keeps its
			// distance from the top; Bottom adds it above.
			const float extra = p.above + p.below - (above + below);
			if (extra > 0) {
				if (p.line_align == Piece::Top)
					below += extra;
				else if (p.line_align == Piece::Bottom)
					above += extra;
				else {
					above += extra * 0.5f;
					below += extra * 0.5f;
				}
			}
		}
		// A separate pass, because a later box may still have made the line taller.
		for (size_t k = line.begin; k < line.end; k++) {
			Piece& p = pieces_[k];
			if (p.skipped || p.line_align == Piece::Baseline)
				continue;
			const float line_height = above + below;
			const float top = p.line_align == Piece::Top ? 0.f
				: p.line_align == Piece::Bottom          ? line_height - (p.above + p.below)
														 : (line_height - (p.above + p.below)) * 0.5f;
			// Turns a top within the line into a baseline shift, so the placing code below treats
			// all pieces alike.
			p.shift = top + p.above - above;
		}
		const float baseline = y + above;
		last_baseline_ = baseline;
		const float free = area.width - line.width;
		float offset = 0, stretch = 0;
		switch (cv.text_align()) {
		case Style::TextAlign::Left: break;
		case Style::TextAlign::Right: offset = free; break;
		case Style::TextAlign::Center: offset = free * 0.5f; break;
		case Style::TextAlign::Justify:
			// The last line and lines ended by a break stay ragged. 30 free over 3 spaces widens
			// each by 10, and shift carries the sum to later pieces.
			if (!line.forced && l + 1 < lines_.size() && spaces > 0 && free > 0)
				stretch = free / float(spaces);
			break;
		}
		float shift = 0;
		for (size_t k = line.begin; k < line.end; k++) {
			Piece& p = pieces_[k];
			if (p.skipped)
				continue;
			const float x = area.x + offset + p.x + shift;
			float width = p.kind == Piece::Break ? 0.f : p.width;
			if (p.kind == Piece::Space) {
				width += stretch;
				shift += stretch;
			}
			float left = x, right = x + width;
			// The rectangle ends at the border, so the margin part of an edge is left out.
			if (p.kind == Piece::Open)
				left = right = x + p.metrics.margin[3];
			else if (p.kind == Piece::Close)
				left = right = x + p.metrics.padding[1] + p.metrics.border[1];
			const float own_baseline = baseline + p.shift;
			// Text rectangles follow the font's ascent and descent, not line-height.
			if (p.kind == Piece::Word || p.kind == Piece::Space)
				rects[p.element].Add(x, own_baseline - p.ascent, x + width, own_baseline + p.descent);
			if (p.kind == Piece::Word)
				state_.text_runs[p.element].push_back({p.text, Vector2f(x, own_baseline)});
			else if (p.kind == Piece::Open || p.kind == Piece::Close) {
				const BoxMetrics& m = p.metrics;
				rects[p.element].Add(left, own_baseline - p.ascent - m.padding[0] - m.border[0], right,
					own_baseline + p.descent + m.padding[2] + m.border[2]);
			} else if (p.kind == Piece::Atomic) {
				const BoxMetrics& m = p.metrics;
				// above counts from the margin edge, so the top margin is added back to reach the
				// border box.
				Vector2f position(x + m.margin[3], own_baseline - p.above + m.margin[0]);
				FormatBox(state_, p.element, m, position, p.content_width, p.content_height);
				LayoutGeometry& g = state_.Get(p.element);
				g.offset_parent = p.element->GetParentNode();
				g.relative_shift = RelativeShift(p.element, area.width, -1);
			}
			if (p.kind == Piece::Break)
				continue;
			// Each enclosing box spans sideways over the piece but keeps its own baseline and font
			// height, so raised text inside does not stretch it.
			for (Element* e : p.open) {
				const Piece* opener = openers.at(e);
				const BoxMetrics& m = opener->metrics;
				const float opener_baseline = baseline + opener->shift;
				rects[e].Add(left, opener_baseline - opener->ascent - m.padding[0] - m.border[0], right,
					opener_baseline + opener->descent + m.padding[2] + m.border[2]);
			}
		}
		y += above + below;
	}

	for (auto& [element, rect] : rects) {
		LayoutGeometry& g = state_.Get(element);
		g.laid_out = true;
		g.offset_parent = element->GetParentNode();
		// A box broken over several lines gets one rectangle around all its parts.
		g.border_position = Vector2f(rect.left, rect.top);
		Vector2f size(rect.right - rect.left, rect.bottom - rect.top);
		if (dynamic_cast<ElementText*>(element)) {
			g.box = Box(size);
			continue;
		}
		BoxMetrics m = ResolveBoxMetrics(element, area.width, -1);
		m.margin[0] = m.margin[2] = 0; // vertical margins do not apply to inline boxes
		// The rectangle is a border box while MakeBox takes a content size, hence the subtraction.
		g.box = MakeBox(m, Vector2f(std::max(0.f, size.x - m.HorizontalEdges()), std::max(0.f, size.y - m.VerticalEdges())));
		g.relative_shift = RelativeShift(element, area.width, -1);
	}
	return y - area.y;
}

} // namespace Rml
