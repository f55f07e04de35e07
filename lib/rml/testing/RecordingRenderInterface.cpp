/*
 * Stores render calls as a command list and replays that list in Sample to work out the colour at
 * one point. Recording keeps no current scissor, mask or transform; the replay rebuilds them from
 * defaults, so the order of commands matters. Released geometry and textures move to second maps,
 * which lets commands recorded before the release still find them.
 */
#include "RecordingRenderInterface.h"
#include <algorithm>
#include <cmath>

namespace Rml::Testing {

namespace {
	RecordingRenderInterface::Command Make(RecordingRenderInterface::Call call, CompiledGeometryHandle geometry = 0) {
		RecordingRenderInterface::Command c;
		c.call = call;
		c.geometry = geometry;
		return c;
	}
} // namespace

CompiledGeometryHandle RecordingRenderInterface::CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) {
	// Geometry and textures draw from one counter, so a number never names both; it starts at 1,
	// leaving 0 for "no texture" and failed loads.
	CompiledGeometryHandle h = next_++;
	geometries[h] = Geometry{{vertices.begin(), vertices.end()}, {indices.begin(), indices.end()}};
	commands.push_back(Make(Call::Compile, h));
	return h;
}

void RecordingRenderInterface::RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) {
	Command c = Make(Call::Render, geometry);
	c.texture = texture;
	c.translation = translation;
	commands.push_back(c);
}

void RecordingRenderInterface::ReleaseGeometry(CompiledGeometryHandle geometry) {
	// An unknown handle changes neither map, but the call is still recorded below.
	if (auto it = geometries.find(geometry); it != geometries.end()) {
		released[geometry] = std::move(it->second);
		geometries.erase(it);
	}
	commands.push_back(Make(Call::Release, geometry));
}

void RecordingRenderInterface::AddLoadableTexture(const String& source, Vector2i dimensions, std::vector<byte> rgba) {
	Texture t{dimensions, std::move(rgba), source};
	// Colour is scaled by alpha, rounding down: 200 with alpha 128 becomes 100. The bound skips an
	// incomplete last texel and makes empty data a no-op.
	for (size_t i = 0; i + 3 < t.data.size(); i += 4)
		for (int k = 0; k < 3; k++)
			t.data[i + size_t(k)] = byte(t.data[i + size_t(k)] * t.data[i + 3] / 255);
	loadable_[source] = std::move(t);
}

TextureHandle RecordingRenderInterface::LoadTexture(Vector2i& dimensions, const String& source) {
	Command c = Make(Call::LoadTexture);
	c.source = source;
	// Recorded before the lookup, so a failed load shows up too; its command keeps texture 0 and
	// dimensions is not written.
	commands.push_back(c);
	auto it = loadable_.find(source);
	if (it == loadable_.end())
		return 0;
	TextureHandle h = next_++;
	// Copied rather than moved, so the same source can be loaded again under another handle.
	textures[h] = it->second;
	dimensions = it->second.dimensions;
	return h;
}

TextureHandle RecordingRenderInterface::GenerateTexture(Span<const byte> source, Vector2i dimensions) {
	TextureHandle h = next_++;
	textures[h] = Texture{dimensions, {source.begin(), source.end()}, {}};
	Command c = Make(Call::GenerateTexture);
	c.texture = h;
	commands.push_back(c);
	return h;
}

void RecordingRenderInterface::ReleaseTexture(TextureHandle texture) {
	if (auto it = textures.find(texture); it != textures.end()) {
		released_textures[texture] = std::move(it->second);
		textures.erase(it);
	}
	Command c = Make(Call::ReleaseTexture);
	c.texture = texture;
	commands.push_back(c);
}

void RecordingRenderInterface::EnableScissorRegion(bool enable) {
	Command c = Make(Call::EnableScissor);
	c.enable = enable;
	commands.push_back(c);
}

void RecordingRenderInterface::SetScissorRegion(Rectanglei region) {
	Command c = Make(Call::SetScissor);
	c.region = region;
	commands.push_back(c);
}

void RecordingRenderInterface::EnableClipMask(bool enable) {
	Command c = Make(Call::EnableClipMask);
	c.enable = enable;
	commands.push_back(c);
}

void RecordingRenderInterface::RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle geometry, Vector2f translation) {
	Command c = Make(Call::RenderToClipMask, geometry);
	c.operation = operation;
	c.translation = translation;
	commands.push_back(c);
}

void RecordingRenderInterface::SetTransform(const Matrix4f* transform) {
	Command c = Make(Call::SetTransform);
	// Null leaves the optional empty, which Sample takes as no transform.
	if (transform)
		c.transform = *transform;
	commands.push_back(c);
}

// Yields one entry per render command, so a geometry drawn twice appears twice. The pointers lead
// into the two maps, so use them before releasing geometry or calling Clear.
std::vector<const RecordingRenderInterface::Geometry*> RecordingRenderInterface::Drawn() const {
	std::vector<const Geometry*> out;
	for (const Command& c : commands)
		if (c.call == Call::Render) {
			auto it = geometries.find(c.geometry);
			if (it != geometries.end())
				out.push_back(&it->second);
			else if (auto r = released.find(c.geometry); r != released.end())
				out.push_back(&r->second);
		}
	return out;
}

namespace {
	struct Hit {
		bool inside = false;
		float w0 = 0, w1 = 0, w2 = 0;
	};
	Hit Barycentric(Vector2f p, Vector2f a, Vector2f b, Vector2f c) {
		const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
		// d is twice the signed area; a triangle with almost none is reported as a miss instead of
		// dividing by nearly zero.
		if (std::fabs(d) < 1e-9f)
			return {};
		Hit h;
		h.w0 = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / d;
		h.w1 = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / d;
		h.w2 = 1 - h.w0 - h.w1;
		// The small tolerance keeps rounding from losing points on an edge. For corners (0,0),
		// (4,0), (0,4) and point (1,1), d is 16 and the weights are 0.5, 0.25 and 0.25, which is
		// inside.
		const float e = -1e-5f;
		h.inside = h.w0 >= e && h.w1 >= e && h.w2 >= e;
		return h;
	}
} // namespace

ColourbPremultiplied RecordingRenderInterface::Sample(Vector2f point) const {
	float out[4] = {0, 0, 0, 0};
	// mask_inside starts true, so a mask enabled before anything is drawn to it clips nothing.
	bool scissor_on = false, mask_on = false, mask_inside = true;
	Rectanglei scissor;
	std::optional<Matrix4f> transform;
	auto find = [&](CompiledGeometryHandle h) -> const Geometry* {
		if (auto it = geometries.find(h); it != geometries.end())
			return &it->second;
		if (auto it = released.find(h); it != released.end())
			return &it->second;
		return nullptr;
	};
	// Point inside a triangle of the geometry (under the current transform); the hit's weights.
	auto hit = [&](const Geometry& g, Vector2f translation, const Vertex*& v0, const Vertex*& v1, const Vertex*& v2) {
		Hit best;
		// The last triangle holding the point wins, so one draw blends at most once, even on an
		// edge two triangles share.
		for (size_t i = 0; i + 2 < g.indices.size(); i += 3) {
			const Vertex& a = g.vertices[size_t(g.indices[i])];
			const Vertex& b = g.vertices[size_t(g.indices[i + 1])];
			const Vertex& c = g.vertices[size_t(g.indices[i + 2])];
			auto pos = [&](const Vertex& v) {
				// Translation comes first, then the transform acts on the moved position.
				Vector2f p = v.position + translation;
				return transform ? transform->TransformPoint(p) : p;
			};
			Hit h = Barycentric(point, pos(a), pos(b), pos(c));
			if (h.inside) {
				best = h;
				// The vertex pointers are written only on a hit, so callers must check inside
				// before reading them.
				v0 = &a;
				v1 = &b;
				v2 = &c;
			}
		}
		return best;
	};
	for (const Command& c : commands) {
		switch (c.call) {
		case Call::EnableScissor: scissor_on = c.enable; break;
		case Call::SetScissor: scissor = c.region; break;
		case Call::EnableClipMask: mask_on = c.enable; break;
		case Call::SetTransform: transform = c.transform; break;
		case Call::RenderToClipMask: {
			const Geometry* g = find(c.geometry);
			const Vertex *a, *b, *d;
			bool in = g && hit(*g, c.translation, a, b, d).inside;
			// Set and SetInverse replace the mask; the remaining case narrows it to the overlap. A
			// handle that is not found counts as outside, so SetInverse then lets the point
			// through.
			if (c.operation == ClipMaskOperation::Set)
				mask_inside = in;
			else if (c.operation == ClipMaskOperation::SetInverse)
				mask_inside = !in;
			else
				mask_inside = mask_inside && in;
			break;
		}
		case Call::Render: {
			// The far edges are excluded: a region from 0 to 10 takes 9.5 but not 10. The point is
			// compared as given, without the transform.
			if (scissor_on && !(point.x >= float(scissor.p0.x) && point.x < float(scissor.p1.x) && point.y >= float(scissor.p0.y) &&
								 point.y < float(scissor.p1.y)))
				break;
			if (mask_on && !mask_inside)
				break;
			const Geometry* g = find(c.geometry);
			if (!g)
				break;
			const Vertex *a = nullptr, *b = nullptr, *d = nullptr;
			Hit h = hit(*g, c.translation, a, b, d);
			if (!h.inside)
				break;
			float src[4];
			// Indexing from red relies on the four channels lying in a row with alpha last, as
			// src[3] is the alpha below.
			const byte* ca = &a->colour.red;
			const byte* cb = &b->colour.red;
			const byte* cd = &d->colour.red;
			for (int k = 0; k < 4; k++)
				src[k] = (h.w0 * ca[k] + h.w1 * cb[k] + h.w2 * cd[k]) / 255.f;
			if (c.texture) {
				const Texture* t = nullptr;
				if (auto it = textures.find(c.texture); it != textures.end())
					t = &it->second;
				else if (auto r = released_textures.find(c.texture); r != released_textures.end())
					t = &r->second;
				// Without texels the vertex colour is used alone.
				if (t && !t->data.empty()) {
					Vector2f uv = a->tex_coord * h.w0 + b->tex_coord * h.w1 + d->tex_coord * h.w2;
					// Picks the nearest texel: at width 4, u 0.6 gives column 2, and u 1 would
					// give 4, so it is clamped to 3.
					int tx = std::clamp(int(uv.x * float(t->dimensions.x)), 0, t->dimensions.x - 1);
					int ty = std::clamp(int(uv.y * float(t->dimensions.y)), 0, t->dimensions.y - 1);
					const byte* texel = &t->data[(size_t(ty) * size_t(t->dimensions.x) + size_t(tx)) * 4];
					for (int k = 0; k < 4; k++)
						src[k] *= texel[k] / 255.f;
				}
			}
			// Premultiplied "over": (0.5, 0, 0, 0.5) on opaque blue gives (0.5, 0, 0.5, 1).
			for (int k = 0; k < 4; k++)
				out[k] = src[k] + out[k] * (1 - src[3]);
			break;
		}
		default: break;
		}
	}
	// Clamping comes before the cast, since a sum above 1 would wrap in a byte; 0.5 rounds to 128.
	auto b = [](float v) { return byte(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
	return ColourbPremultiplied(b(out[0]), b(out[1]), b(out[2]), b(out[3]));
}

} // namespace Rml::Testing
