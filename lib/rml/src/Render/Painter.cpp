/*
 * Paints a context's elements back to front through the render interface. RenderRoot runs
 * PaintStack on each shown document; PaintStack orders what Collect and Lift gather, and PaintBox
 * draws one element after Enter has set its clip and transform. The last clip and transform sent
 * are remembered, so a neighbour with the same state costs no calls. Transforms are kept per
 * element and not computed again, so a painter is good for one layout of the tree.
 */
#include "Painter.h"
#include "GeometryBackgroundBorder.h"
#include "GlyphAtlas.h"
#include "PaintCache.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Transform.h>
#include <algorithm>
#include <cmath>

namespace Rml {

namespace {
	bool ClipsOverflow(const ComputedValues& v) {
		return v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible;
	}
	bool IsPositioned(const ComputedValues& v) { return v.position() != Style::Position::Static; }
	bool HasZIndex(const ComputedValues& v) { return v.z_index().type != Style::ZIndex::Auto; }
	// Elements painted as one unit with their descendants.
	bool IsStack(const ComputedValues& v) { return IsPositioned(v) || HasZIndex(v) || v.has_local_transform(); }
	// Stacks whose descendants with a z-index stay inside them.
	bool FormsStackingContext(const ComputedValues& v) { return HasZIndex(v) || v.has_local_transform(); }

	// Distance of the transform origin from the border box edge: 50% of a box 200 wide gives 100,
	// while any other type is resolved as a pixel value.
	float OriginOffset(Element* e, Style::TransformOrigin origin, float size) {
		if (origin.type == Style::TransformOrigin::Percentage)
			return origin.value * 0.01f * size;
		return e->ResolveNumericValue(NumericValue{origin.value, Unit::PX}, size);
	}

	// Matrix of one primitive on a flat page. Lengths along x resolve against the width of the
	// border box and those along y against its height; the z part of translate and scale
	// primitives is dropped.
	Matrix4f PrimitiveMatrix(Element* e, const TransformPrimitive& p, Vector2f size) {
		auto len = [&](NumericValue v, float base) { return e->ResolveNumericValue(v, base); };
		switch (p.type) {
		case TransformPrimitive::MATRIX2D: {
			const float* m = p.matrix_2d.values;
			// The six values come column by column and are spread over the rows here, so the
			// translation in m[4] and m[5] ends up in the last column.
			const float rows[16] = {m[0], m[2], 0, m[4], m[1], m[3], 0, m[5], 0, 0, 1, 0, 0, 0, 0, 1};
			return Matrix4f::FromRows(rows);
		}
		case TransformPrimitive::MATRIX3D: {
			Matrix4f m;
			for (int i = 0; i < 16; i++)
				m.data()[i] = p.matrix_3d.values[i];
			return m;
		}
		case TransformPrimitive::TRANSLATEX: return Matrix4f::Translate(len(p.translate_x.values[0], size.x), 0);
		case TransformPrimitive::TRANSLATEY: return Matrix4f::Translate(0, len(p.translate_y.values[0], size.y));
		case TransformPrimitive::TRANSLATEZ: return Matrix4f::Identity();
		case TransformPrimitive::TRANSLATE2D:
			return Matrix4f::Translate(len(p.translate_2d.values[0], size.x), len(p.translate_2d.values[1], size.y));
		case TransformPrimitive::TRANSLATE3D:
			return Matrix4f::Translate(len(p.translate_3d.values[0], size.x), len(p.translate_3d.values[1], size.y));
		case TransformPrimitive::SCALEX: return Matrix4f::Scale(p.scale_x.values[0], 1);
		case TransformPrimitive::SCALEY: return Matrix4f::Scale(1, p.scale_y.values[0]);
		case TransformPrimitive::SCALEZ: return Matrix4f::Identity();
		case TransformPrimitive::SCALE2D: return Matrix4f::Scale(p.scale_2d.values[0], p.scale_2d.values[1]);
		case TransformPrimitive::SCALE3D: return Matrix4f::Scale(p.scale_3d.values[0], p.scale_3d.values[1]);
		case TransformPrimitive::ROTATEZ: return Matrix4f::RotateZ(p.rotate_z.values[0]);
		case TransformPrimitive::ROTATE2D: return Matrix4f::RotateZ(p.rotate_2d.values[0]);
		case TransformPrimitive::ROTATE3D:
			// Only the turn about z shows on a flat page.
			return Matrix4f::RotateZ(p.rotate_3d.values[2] < 0 ? -p.rotate_3d.values[3] : p.rotate_3d.values[3]);
		case TransformPrimitive::SKEWX: return Matrix4f::Skew(p.skew_x.values[0], 0);
		case TransformPrimitive::SKEWY: return Matrix4f::Skew(0, p.skew_y.values[0]);
		case TransformPrimitive::SKEW2D: return Matrix4f::Skew(p.skew_2d.values[0], p.skew_2d.values[1]);
		default: return Matrix4f::Identity();
		}
	}

	// Boxes that do not meet give an empty rectangle instead of an inverted one: 0..10 and 20..30
	// first give 20..10, and the end is then raised to 20.
	Rectanglei Intersect(Rectanglei a, Rectanglei b) {
		Rectanglei r{{std::max(a.p0.x, b.p0.x), std::max(a.p0.y, b.p0.y)}, {std::min(a.p1.x, b.p1.x), std::min(a.p1.y, b.p1.y)}};
		r.p1.x = std::max(r.p1.x, r.p0.x);
		r.p1.y = std::max(r.p1.y, r.p0.y);
		return r;
	}
} // namespace

namespace {
	thread_local Painter* current_painter = nullptr;
}

Painter* Painter::Current() { return current_painter; }

// Compiled geometry is kept until here, after the frame's draws. Textures that the glyph atlas
// puts into retired_textures_ wait as well, as earlier draws of the frame may have used them.
Painter::~Painter() {
	for (CompiledGeometryHandle h : to_release_)
		ri_->ReleaseGeometry(h);
	for (TextureHandle t : retired_textures_)
		ri_->ReleaseTexture(t);
}

// Opacity scales the alpha before premultiplying, so the colour channels fade with it: alpha 255
// at opacity 0.5 is 127.5, rounded to 128. The clamp keeps the result within a byte.
ColourbPremultiplied Painter::Paint(Colourb c, float opacity) {
	Colourb a = c;
	a.alpha = byte(std::lround(float(c.alpha) * std::clamp(opacity, 0.f, 1.f)));
	return a.ToPremultiplied();
}

// Recurses to the root and stores the result for each element on the way, so siblings share their
// ancestors' work. A null element ends the recursion with false and leaves out untouched.
bool Painter::GetTransform(Element* element, Matrix4f& out) {
	if (!element) {
		return false;
	}
	if (auto it = transforms_.find(element); it != transforms_.end()) {
		out = it->second.matrix;
		return it->second.has;
	}
	Matrix4f parent;
	bool has = GetTransform(element->GetParentNode(), parent);
	const ComputedValues& v = element->GetComputedValues();
	if (const TransformPtr& t = v.transform(); t && t->GetNumPrimitives() > 0) {
		const Vector2f size = element->GetBox().GetSize(BoxArea::Border);
		const Vector2f pos = element->GetAbsoluteOffset(BoxArea::Border);
		// The pivot in document pixels: a border box at (100, 50) of size 200 by 100 with a 50%
		// origin turns about (200, 100).
		const Vector2f origin = pos + Vector2f(OriginOffset(element, v.transform_origin_x(), size.x), OriginOffset(element, v.transform_origin_y(), size.y));
		// Read from right to left, as a point goes through it: the pivot is moved to zero, the
		// primitives apply from last to first, and the pivot is moved back. The ancestors' matrix
		// goes on the left, so it acts last.
		Matrix4f local = Matrix4f::Translate(origin.x, origin.y);
		for (const TransformPrimitive& p : t->GetPrimitives())
			local = local * PrimitiveMatrix(element, p, size);
		local = local * Matrix4f::Translate(-origin.x, -origin.y);
		parent = has ? parent * local : local;
		has = true;
	}
	transforms_[element] = {has, parent};
	out = parent;
	return has;
}

// Null means no transform. The matrix is compared only when one is set, as transform_ keeps its
// old value after a switch to none.
void Painter::ApplyTransform(const Matrix4f* transform) {
	const bool has = transform != nullptr;
	if (transform_sent_ && has == has_transform_ && (!has || *transform == transform_))
		return;
	transform_sent_ = true;
	has_transform_ = has;
	if (has)
		transform_ = *transform;
	ri_->SetTransform(transform);
}

// Clips to the intersection of the padding boxes of the clipping ancestors. The element's own
// overflow is left out, since it clips the content and not the element's own border.
void Painter::ApplyClip(Element* element) {
	std::vector<Element*> clips;
	for (Element* e = element->GetParentNode(); e; e = e->GetParentNode())
		if (ClipsOverflow(e->GetComputedValues()))
			clips.push_back(e);
	// Compares the ancestors, not their rectangles, so it relies on boxes staying in place while
	// this painter is in use.
	if (clip_sent_ && clips == clip_elements_)
		return;
	clip_sent_ = true;
	clip_elements_ = clips;
	bool transformed = false;
	Matrix4f m;
	// Only the transforms of the clipping boxes matter here: one on the element itself does not
	// move the boxes that clip it.
	for (Element* e : clips)
		transformed |= GetTransform(e, m);
	if (!transformed) {
		if (mask_on_) {
			ri_->EnableClipMask(false);
			mask_on_ = false;
		}
		if (clips.empty()) {
			if (scissor_on_)
				ri_->EnableScissorRegion(false);
			scissor_on_ = false;
			return;
		}
		Rectanglei r{{-(1 << 24), -(1 << 24)}, {1 << 24, 1 << 24}};
		for (Element* e : clips) {
			Vector2f p = e->GetAbsoluteOffset(BoxArea::Padding), s = e->GetBox().GetSize(BoxArea::Padding);
			// Rounded outwards so that a partly covered pixel is kept: 10.4 to 20.2 becomes 10 to
			// 21.
			Rectanglei c{{int(std::floor(p.x)), int(std::floor(p.y))}, {int(std::ceil(p.x + s.x)), int(std::ceil(p.y + s.y))}};
			r = Intersect(r, c);
		}
		if (!scissor_on_)
			ri_->EnableScissorRegion(true);
		scissor_on_ = true;
		ri_->SetScissorRegion(r);
		return;
	}
	// Under a transform a rectangle on screen cannot follow the box: draw the padding boxes into the mask.
	if (scissor_on_) {
		ri_->EnableScissorRegion(false);
		scissor_on_ = false;
	}
	ri_->EnableClipMask(true);
	mask_on_ = true;
	bool first = true;
	for (Element* e : clips) {
		std::vector<Vertex> vertices;
		std::vector<int> indices;
		const ComputedValues& v = e->GetComputedValues();
		const float radii[4] = {v.border_top_left_radius(), v.border_top_right_radius(), v.border_bottom_right_radius(),
			v.border_bottom_left_radius()};
		GenerateRoundedArea(e->GetAbsoluteOffset(BoxArea::Border), e->GetBox(), BoxArea::Padding, radii, vertices, indices);
		CompiledGeometryHandle h = ri_->CompileGeometry(vertices, indices);
		to_release_.push_back(h);
		Matrix4f t;
		// Each box is drawn under its own transform, which may differ from that of the element
		// being entered. This replaces the transform last sent, so Enter has to set the element's
		// own after ApplyClip.
		ApplyTransform(GetTransform(e, t) ? &t : nullptr);
		ri_->RenderToClipMask(first ? ClipMaskOperation::Set : ClipMaskOperation::Intersect, h, Vector2f());
		first = false;
	}
}

void Painter::Enter(Element* element) {
	current_ = element;
	ApplyClip(element);
	Matrix4f t;
	ApplyTransform(GetTransform(element, t) ? &t : nullptr);
}

void Painter::Draw(const std::vector<Vertex>& vertices, const std::vector<int>& indices, TextureHandle texture) {
	if (indices.empty())
		return;
	CompiledGeometryHandle h = ri_->CompileGeometry(vertices, indices);
	if (!h)
		return;
	ri_->RenderGeometry(h, Vector2f(), texture);
	to_release_.push_back(h);
}

void Painter::DrawText(Element* styled, const String& text, Vector2f baseline_start, Colourb colour) {
	DrawRun(styled, text, baseline_start, colour, nullptr);
}

// Draws from cached_run when its inputs still match, and otherwise refills it. The run comes as
// void* because the header only declares PaintCache, and a nested type of an incomplete struct
// cannot be named. Without a font nothing is drawn and the cached run stays as it was.
void Painter::DrawRun(Element* styled, const String& text, Vector2f baseline_start, Colourb colour, void* cached_run) {
	const ComputedValues& v = styled->GetComputedValues();
	FontHandle font = FontEngine::Find(v.font_family(), v.font_style(), v.font_weight(), v.font_size());
	if (!font)
		return;
	GlyphAtlas& atlas = GlyphAtlas::For(ri_);
	const ColourbPremultiplied paint = Paint(colour, v.opacity());
	std::map<int, std::pair<std::vector<Vertex>, std::vector<int>>> uncached;
	auto* by_page = &uncached;
	if (auto* run = static_cast<PaintCache::Run*>(cached_run)) {
		const uint64_t generation = FontEngine::Generation();
		// The opacity is already part of paint, so a text that fades is generated again at each
		// step.
		if (!run->valid || run->face != font.face || run->size != font.size || run->letter_spacing != v.letter_spacing() ||
			run->text != text || !(run->baseline_start == baseline_start) || !(run->colour == paint) ||
			run->font_generation != generation || run->atlas != &atlas) {
			run->by_page.clear();
			atlas.AddRun(font, text, v.letter_spacing(), baseline_start, paint, run->by_page);
			run->face = font.face;
			run->size = font.size;
			run->letter_spacing = v.letter_spacing();
			run->text = text;
			run->baseline_start = baseline_start;
			run->colour = paint;
			run->font_generation = generation;
			run->atlas = &atlas;
			run->valid = true;
		}
		by_page = &run->by_page;
	} else {
		atlas.AddRun(font, text, v.letter_spacing(), baseline_start, paint, uncached);
	}
	// One draw per atlas page, because each page has a texture of its own. The texture is asked
	// for even when the geometry came from the cache.
	for (auto& [page, geometry] : *by_page)
		Draw(geometry.first, geometry.second, atlas.Texture(page, retired_textures_));
}

void Painter::PaintBox(Element* element) {
	const ComputedValues& v = element->GetComputedValues();
	if (v.visibility() != Style::Visibility::Visible)
		return;
	Enter(element);
	if (auto* text = dynamic_cast<ElementText*>(element)) {
		const Vector2f origin = element->GetAbsoluteOffset(BoxArea::Border);
		const std::vector<ElementText::Run>& runs = text->GetRuns();
		PaintCache::TextEntry* entry = nullptr;
		if (cache_) {
			entry = &cache_->texts[element];
			entry->frame = cache_->frame;
			// Runs are matched by index, so a line inserted at the front makes the later ones
			// regenerate. The resize comes before the loop, which takes pointers to the runs.
			entry->runs.resize(runs.size());
		}
		for (size_t i = 0; i < runs.size(); i++)
			DrawRun(element, runs[i].text, origin + runs[i].baseline_start, v.color(), entry ? &entry->runs[i] : nullptr);
		return;
	}
	const Box& box = element->GetBox();
	if (box.GetSize(BoxArea::Border).x > 0 && box.GetSize(BoxArea::Border).y > 0) {
		BackgroundBorder spec;
		spec.border_position = element->GetAbsoluteOffset(BoxArea::Border);
		spec.box = box;
		spec.radii[0] = v.border_top_left_radius();
		spec.radii[1] = v.border_top_right_radius();
		spec.radii[2] = v.border_bottom_right_radius();
		spec.radii[3] = v.border_bottom_left_radius();
		const float opacity = v.opacity();
		spec.background = Paint(v.background_color(), opacity);
		spec.border[0] = Paint(v.border_top_color(), opacity);
		spec.border[1] = Paint(v.border_right_color(), opacity);
		spec.border[2] = Paint(v.border_bottom_color(), opacity);
		spec.border[3] = Paint(v.border_left_color(), opacity);
		if (cache_) {
			PaintCache::BoxEntry& entry = cache_->boxes[element];
			entry.frame = cache_->frame;
			// The valid flag is tested first, because a new entry has a default spec and no
			// geometry yet.
			if (!entry.valid || !(entry.spec == spec)) {
				entry.spec = spec;
				entry.vertices.clear();
				entry.indices.clear();
				GenerateBackgroundBorder(spec, entry.vertices, entry.indices);
				entry.valid = true;
			}
			Draw(entry.vertices, entry.indices);
		} else {
			std::vector<Vertex> vertices;
			std::vector<int> indices;
			GenerateBackgroundBorder(spec, vertices, indices);
			Draw(vertices, indices);
		}
	}
	element->OnRender();
}

// Sorts the descendants of one stack into four lists in document order. Plain elements go into
// flow and are searched further; a stack is added as one unit and its content is left to its own
// PaintStack, apart from what Lift pulls out. A hidden element is skipped with its subtree.
void Painter::Collect(Element* element, std::vector<Element*>& negative, std::vector<Element*>& flow, std::vector<Element*>& positioned,
	std::vector<Element*>& positive) {
	for (int i = 0; i < element->GetNumChildren(true); i++) {
		Element* child = element->GetChild(i);
		const ComputedValues& v = child->GetComputedValues();
		if (v.display() == Style::Display::None || v.visibility() != Style::Visibility::Visible)
			continue;
		if (lifted_.count(child))
			continue; // painted by the stacking context it was lifted to
		if (IsStack(v)) {
			const float z = child->GetZIndex();
			(z < 0 ? negative : z > 0 ? positive : positioned).push_back(child);
			// A positioned box with z-index auto is painted as a unit, but the stacking contexts
			// inside it with a z-index belong to the enclosing one (an open select box over
			// what follows it).
			if (!FormsStackingContext(v))
				Lift(child, negative, positive);
			continue;
		}
		flow.push_back(child);
		Collect(child, negative, flow, positioned, positive);
	}
}

// Looks below a positioned box with z-index auto for stacking contexts with a nonzero z-index and
// hands them to the enclosing one. The search stops at a stacking context, as what lies below
// belongs to it; one with z-index 0 stays where it is.
void Painter::Lift(Element* element, std::vector<Element*>& negative, std::vector<Element*>& positive) {
	for (int i = 0; i < element->GetNumChildren(true); i++) {
		Element* child = element->GetChild(i);
		const ComputedValues& v = child->GetComputedValues();
		if (v.display() == Style::Display::None || v.visibility() != Style::Visibility::Visible)
			continue;
		const float z = child->GetZIndex();
		if (FormsStackingContext(v) && z != 0) {
			(z < 0 ? negative : positive).push_back(child);
			lifted_.insert(child);
		} else if (!FormsStackingContext(v)) {
			Lift(child, negative, positive);
		}
	}
}

void Painter::PaintStack(Element* element) {
	PaintBox(element);
	std::vector<Element*> negative, flow, positioned, positive;
	// Must finish before the first PaintStack below, whose own Collect reads lifted_ to leave out
	// what was lifted here.
	Collect(element, negative, flow, positioned, positive);
	auto by_z = [](Element* a, Element* b) { return a->GetZIndex() < b->GetZIndex(); };
	// Stable, so equal z-indexes keep document order: 2, 1, 2 becomes 1, first 2, second 2. The
	// positioned list needs no sorting, as its entries are at 0.
	std::stable_sort(negative.begin(), negative.end(), by_z);
	std::stable_sort(positive.begin(), positive.end(), by_z);
	for (Element* e : negative)
		PaintStack(e);
	for (Element* e : flow)
		PaintBox(e);
	for (Element* e : positioned)
		PaintStack(e);
	for (Element* e : positive)
		PaintStack(e);
}

void Painter::RenderRoot(Element* root) {
	// Put back at the end, so a render started from within another one's OnRender leaves the outer
	// painter current.
	Painter* previous = current_painter;
	current_painter = this;
	lifted_.clear();
	// Entries used from here on take the new number, and Sweep then drops those that still carry
	// an older one.
	if (cache_)
		cache_->frame++;
	for (int i = 0; i < root->GetNumChildren(true); i++) {
		Element* document = root->GetChild(i);
		const ComputedValues& v = document->GetComputedValues();
		if (v.display() == Style::Display::None || v.visibility() != Style::Visibility::Visible)
			continue;
		PaintStack(document);
	}
	if (scissor_on_)
		ri_->EnableScissorRegion(false);
	if (mask_on_)
		ri_->EnableClipMask(false);
	if (has_transform_)
		ri_->SetTransform(nullptr);
	if (cache_)
		cache_->Sweep();
	current_painter = previous;
}

} // namespace Rml
