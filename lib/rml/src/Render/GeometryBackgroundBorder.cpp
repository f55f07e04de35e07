#include "GeometryBackgroundBorder.h"
#include <algorithm>
#include <cmath>

namespace Rml {

namespace {
	constexpr float kPi = 3.14159265358979f;

	// Segments for a quarter circle of radius r, keeping the chord within a fifth of a pixel.
	int Segments(float r) {
		if (r <= 0.5f)
			return 1;
		float step = 2.f * std::acos(std::max(-1.f, 1.f - 0.2f / r));
		return std::clamp(int(std::ceil((kPi * 0.5f) / step)), 2, 64);
	}

	struct Corner {
		Vector2f outer_center, inner_center;
		Vector2f outer_radius, inner_radius;
		float start_angle;
		int segments;
	};

	// Corners clockwise from the top-left, for the outer edge of area_outer and the inner edge of area_inner.
	void MakeCorners(Vector2f pos, const Box& box, const float fitted[4], BoxArea outer_area, BoxArea inner_area, Corner corners[4]) {
		const Vector2f o0 = pos + box.GetPosition(outer_area), o1 = o0 + box.GetSize(outer_area);
		const Vector2f i0 = pos + box.GetPosition(inner_area), i1 = i0 + box.GetSize(inner_area);
		// Widths between the outer and inner edges on each side.
		const float top = i0.y - o0.y, right = o1.x - i1.x, bottom = o1.y - i1.y, left = i0.x - o0.x;
		const Vector2f outer_corner[4] = {o0, {o1.x, o0.y}, o1, {o0.x, o1.y}};
		const Vector2f inner_corner[4] = {i0, {i1.x, i0.y}, i1, {i0.x, i1.y}};
		const Vector2f sign[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
		const float widths[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
		const float start[4] = {kPi, 1.5f * kPi, 0, 0.5f * kPi};
		for (int c = 0; c < 4; c++) {
			Corner& k = corners[c];
			const float r = fitted[c];
			k.outer_radius = {r, r};
			k.inner_radius = {std::max(0.f, r - widths[c][0]), std::max(0.f, r - widths[c][1])};
			k.outer_center = outer_corner[c] + Vector2f(sign[c].x * r, sign[c].y * r);
			k.inner_center = inner_corner[c] + Vector2f(sign[c].x * k.inner_radius.x, sign[c].y * k.inner_radius.y);
			k.start_angle = start[c];
			k.segments = r > 0 ? Segments(r) : 1;
		}
	}

	Vector2f ArcPoint(Vector2f center, Vector2f radius, float angle) {
		return center + Vector2f(radius.x * std::cos(angle), radius.y * std::sin(angle));
	}

	void AddQuad(std::vector<Vertex>& vertices, std::vector<int>& indices, Vector2f a, Vector2f b, Vector2f c, Vector2f d,
		ColourbPremultiplied colour) {
		const int base = int(vertices.size());
		for (Vector2f p : {a, b, c, d})
			vertices.push_back({p, colour, {}});
		for (int i : {0, 1, 2, 0, 2, 3})
			indices.push_back(base + i);
	}

	void AddFan(const std::vector<Vector2f>& outline, ColourbPremultiplied colour, std::vector<Vertex>& vertices, std::vector<int>& indices) {
		if (outline.size() < 3)
			return;
		Vector2f center;
		for (Vector2f p : outline)
			center += p;
		center = center / float(outline.size());
		const int base = int(vertices.size());
		vertices.push_back({center, colour, {}});
		for (Vector2f p : outline)
			vertices.push_back({p, colour, {}});
		const int n = int(outline.size());
		for (int i = 0; i < n; i++) {
			indices.push_back(base);
			indices.push_back(base + 1 + i);
			indices.push_back(base + 1 + (i + 1) % n);
		}
	}

	// Curved outer edges get a fringe a pixel wide centred on the curve, from the colour to
	// nothing, so that they are smooth; the solid part stops where the fringe starts. Straight
	// edges stay hard: on whole pixels they need none.
	constexpr float kFringe = 0.5f;
	bool Smoothed(const Corner& k) { return k.outer_radius.x >= 1.f && k.segments > 1; }
	Vector2f Grown(Vector2f radius, float by) { return Vector2f(std::max(0.f, radius.x + by), std::max(0.f, radius.y + by)); }

	// Half the fringe's width at an angle of a corner's arc: none at the arc's ends, where the
	// curve meets the straight edges, which stay where they are.
	float FringeAt(const Corner& k, float angle) {
		const float end = k.start_angle + 0.5f * kPi;
		return std::fabs(angle - k.start_angle) < 1e-5f || std::fabs(angle - end) < 1e-5f ? 0.f : kFringe;
	}

	void AddFringe(const Corner& k, Vector2f center, Vector2f radius, float a0, float a1, ColourbPremultiplied colour,
		std::vector<Vertex>& vertices, std::vector<int>& indices) {
		const int base = int(vertices.size());
		const ColourbPremultiplied none(0, 0, 0, 0);
		const float w0 = FringeAt(k, a0), w1 = FringeAt(k, a1);
		vertices.push_back({ArcPoint(center, Grown(radius, -w0), a0), colour, {}});
		vertices.push_back({ArcPoint(center, Grown(radius, -w1), a1), colour, {}});
		vertices.push_back({ArcPoint(center, Grown(radius, w1), a1), none, {}});
		vertices.push_back({ArcPoint(center, Grown(radius, w0), a0), none, {}});
		for (int i : {0, 1, 2, 0, 2, 3})
			indices.push_back(base + i);
	}

	// inset[c]: how far inside the curve of corner c the outline runs (the fringe's inner edge).
	std::vector<Vector2f> Outline(const Corner corners[4], bool inner, const float inset[4] = nullptr) {
		std::vector<Vector2f> points;
		for (int c = 0; c < 4; c++) {
			const Corner& k = corners[c];
			const float in = inset ? inset[c] : 0.f;
			for (int i = 0; i <= k.segments; i++) {
				float a = k.start_angle + 0.5f * kPi * float(i) / float(k.segments);
				const float by = in > 0 ? std::min(in, FringeAt(k, a)) : 0.f;
				Vector2f p = inner ? ArcPoint(k.inner_center, Grown(k.inner_radius, -by), a) : ArcPoint(k.outer_center, Grown(k.outer_radius, -by), a);
				if (points.empty() || !(points.back() == p))
					points.push_back(p);
			}
		}
		if (points.size() > 1 && points.front() == points.back())
			points.pop_back();
		return points;
	}
} // namespace

void FitRadii(Vector2f size, const float in[4], float out[4]) {
	float f = 1;
	auto limit = [&](float length, float a, float b) {
		if (a + b > length && a + b > 0)
			f = std::min(f, length / (a + b));
	};
	limit(size.x, in[0], in[1]);
	limit(size.x, in[3], in[2]);
	limit(size.y, in[0], in[3]);
	limit(size.y, in[1], in[2]);
	for (int i = 0; i < 4; i++)
		out[i] = std::max(0.f, in[i] * f);
}

void GenerateBackgroundBorder(const BackgroundBorder& spec, std::vector<Vertex>& vertices, std::vector<int>& indices) {
	float fitted[4];
	FitRadii(spec.box.GetSize(BoxArea::Border), spec.radii, fitted);
	Corner corners[4];
	MakeCorners(spec.border_position, spec.box, fitted, BoxArea::Border, BoxArea::Padding, corners);

	// Sides before and after each corner, clockwise: top-left joins left and top.
	const int side_before[4] = {3, 0, 1, 2}, side_after[4] = {0, 1, 2, 3};
	auto width = [&](int side) { return spec.box.GetEdge(BoxArea::Border, BoxEdge(side)); };
	if (spec.background.alpha > 0) {
		// The background's curve is the outer edge where no border lies between it and the outside.
		float inset[4] = {};
		for (int c = 0; c < 4; c++) {
			if (Smoothed(corners[c]) && width(side_before[c]) <= 0 && width(side_after[c]) <= 0)
				inset[c] = kFringe;
		}
		AddFan(Outline(corners, true, inset), spec.background, vertices, indices);
		for (int c = 0; c < 4; c++) {
			const Corner& k = corners[c];
			if (inset[c] == 0)
				continue;
			for (int i = 0; i < k.segments; i++)
				AddFringe(k, k.inner_center, k.inner_radius, k.start_angle + 0.5f * kPi * float(i) / float(k.segments),
					k.start_angle + 0.5f * kPi * float(i + 1) / float(k.segments), spec.background, vertices, indices);
		}
	}

	bool any_border = false;
	for (int s = 0; s < 4; s++)
		any_border |= spec.border[s].alpha > 0 && width(s) > 0;
	if (!any_border)
		return;
	for (int c = 0; c < 4; c++) {
		const Corner& k = corners[c];
		for (int i = 0; i < k.segments; i++) {
			float a0 = k.start_angle + 0.5f * kPi * float(i) / float(k.segments);
			float a1 = k.start_angle + 0.5f * kPi * float(i + 1) / float(k.segments);
			// The first half of the arc is the side before, the second half the side after.
			const bool first_half = 2 * i + 1 < k.segments;
			const bool straddles = 2 * i + 1 == k.segments;
			auto quad = [&](float from, float to, int side) {
				if (spec.border[side].alpha == 0)
					return;
				// A border of no width on this side draws nothing here: the background's edge is the outer one.
				if (width(side) <= 0)
					return;
				const bool smooth = Smoothed(k);
				const Vector2f outer_from = smooth ? Grown(k.outer_radius, -FringeAt(k, from)) : k.outer_radius;
				const Vector2f outer_to = smooth ? Grown(k.outer_radius, -FringeAt(k, to)) : k.outer_radius;
				AddQuad(vertices, indices, ArcPoint(k.outer_center, outer_from, from), ArcPoint(k.outer_center, outer_to, to),
					ArcPoint(k.inner_center, k.inner_radius, to), ArcPoint(k.inner_center, k.inner_radius, from), spec.border[side]);
				if (smooth)
					AddFringe(k, k.outer_center, k.outer_radius, from, to, spec.border[side], vertices, indices);
			};
			if (straddles) {
				const float mid = 0.5f * (a0 + a1);
				quad(a0, mid, side_before[c]);
				quad(mid, a1, side_after[c]);
			} else
				quad(a0, a1, first_half ? side_before[c] : side_after[c]);
		}
		// The straight part of the side after this corner, up to the next corner.
		const Corner& n = corners[(c + 1) % 4];
		const int side = side_after[c];
		if (spec.border[side].alpha == 0 || spec.box.GetEdge(BoxArea::Border, BoxEdge(side)) <= 0)
			continue;
		const float end = k.start_angle + 0.5f * kPi;
		AddQuad(vertices, indices, ArcPoint(k.outer_center, k.outer_radius, end), ArcPoint(n.outer_center, n.outer_radius, n.start_angle),
			ArcPoint(n.inner_center, n.inner_radius, n.start_angle), ArcPoint(k.inner_center, k.inner_radius, end), spec.border[side]);
	}
}

void GenerateRoundedArea(Vector2f border_position, const Box& box, BoxArea area, const float radii[4], std::vector<Vertex>& vertices,
	std::vector<int>& indices) {
	float fitted[4];
	FitRadii(box.GetSize(BoxArea::Border), radii, fitted);
	Corner corners[4];
	MakeCorners(border_position, box, fitted, BoxArea::Border, area, corners);
	AddFan(Outline(corners, true), ColourbPremultiplied(255, 255, 255, 255), vertices, indices);
}

} // namespace Rml
