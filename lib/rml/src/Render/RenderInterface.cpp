/*
 * Gives the optional render calls empty defaults and lets an interface of the older immediate-mode
 * kind serve the newer calls. RenderInterfaceCompatibility owns an adapter that calls back into
 * it, and GetAdaptedInterface hands that adapter out. Geometry is stored under a handle at compile
 * time and looked up when drawn, used as a mask or released. Scissor and mask calls record their
 * state, which Apply merges into the single legacy scissor.
 */
#include <RmlUi/Core/RenderInterface.h>
#include <RmlUi/Core/RenderInterfaceCompatibility.h>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace Rml {

RenderInterface::~RenderInterface() = default;
// A renderer that does not override these ignores masks and transforms, so content clipped by a
// mask is drawn unclipped.
void RenderInterface::EnableClipMask(bool) {}
void RenderInterface::RenderToClipMask(ClipMaskOperation, CompiledGeometryHandle, Vector2f) {}
void RenderInterface::SetTransform(const Matrix4f*) {}

namespace {
	// Every channel value undone for every alpha, once: a division per channel
	// of every vertex of every frame costs more than the rest of the conversion.
	struct StraightTable {
		byte un[256][256];
		StraightTable() {
			// Starts at 1 since alpha 0 cannot be divided by; ToStraight returns before reading
			// that row. Half of a is added to round: 64 at alpha 128 is (16320 + 64) / 128 = 128.
			// The limit of 255 catches a channel above its alpha.
			for (int a = 1; a < 256; a++)
				for (int v = 0; v < 256; v++)
					un[a][v] = byte(std::min(255, (v * 255 + a / 2) / a));
		}
	};

	Colourb ToStraight(ColourbPremultiplied c) {
		if (c.alpha == 0)
			return Colourb(0, 0, 0, 0);
		static const StraightTable table;
		const byte* un = table.un[c.alpha];
		return Colourb(un[c.red], un[c.green], un[c.blue], c.alpha);
	}
} // namespace

// Turns the engine's calls into the legacy ones: geometry kept until drawn in immediate mode,
// colours and generated textures back to straight alpha, clip masks to the scissor rectangle
// around the mask's transformed geometry.
class RenderInterfaceAdapter : public RenderInterface {
public:
	// Runs inside the constructor of the legacy interface, so it may only store the reference and
	// not call through it.
	explicit RenderInterfaceAdapter(RenderInterfaceCompatibility& legacy) : legacy_(legacy) {}

	CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) override {
		// Geometry is compiled and released anew every frame: released storage is reused.
		std::unique_ptr<Geometry> geometry;
		if (free_.empty()) {
			geometry = std::make_unique<Geometry>();
		} else {
			geometry = std::move(free_.back());
			free_.pop_back();
		}
		// A reused entry keeps the capacity of its vectors, so assign allocates only when the new
		// geometry is larger.
		geometry->vertices.assign(vertices.begin(), vertices.end());
		bool any_clear = false;
		for (Vertex& v : geometry->vertices) {
			if (v.colour.alpha == 255)
				continue; // opaque: straight already
			any_clear |= v.colour.alpha == 0;
			Colourb c = ToStraight(v.colour);
			// From here on the premultiplied type carries straight values, as the legacy call
			// takes the same Vertex.
			v.colour = ColourbPremultiplied(c.red, c.green, c.blue, c.alpha);
		}
		geometry->indices.assign(indices.begin(), indices.end());
		// Counts up from 1, so 0 stays free to mean failure.
		CompiledGeometryHandle handle = next_handle_++;
		if (!any_clear) {
			geometries_.emplace(handle, std::move(geometry));
			return handle;
		}
		// A fully transparent vertex has no colour of its own once premultiplied; in straight alpha
		// it would fade its triangle towards black (a dark rim round smoothed edges). It takes the
		// colour of a visible vertex of its triangle instead, as the premultiplied blend has it.
		std::vector<bool> coloured(geometry->vertices.size());
		for (size_t i = 0; i < coloured.size(); i++)
			coloured[i] = geometry->vertices[i].colour.alpha > 0;
		// Handles whole triangles only; a shared vertex takes its colour from the first triangle
		// that has a visible one. Alpha stays 0, so a filled vertex does not become a source
		// itself: beside an opaque red one it turns into (255, 0, 0, 0).
		for (size_t t = 0; t + 2 < geometry->indices.size(); t += 3) {
			const int* tri = &geometry->indices[t];
			int from = -1;
			for (int k = 0; k < 3; k++)
				if (size_t(tri[k]) < coloured.size() && geometry->vertices[size_t(tri[k])].colour.alpha > 0)
					from = tri[k];
			if (from < 0)
				continue;
			for (int k = 0; k < 3; k++) {
				if (size_t(tri[k]) >= coloured.size() || coloured[size_t(tri[k])])
					continue;
				Vertex& v = geometry->vertices[size_t(tri[k])];
				const ColourbPremultiplied& c = geometry->vertices[size_t(from)].colour;
				v.colour = ColourbPremultiplied(c.red, c.green, c.blue, 0);
				coloured[size_t(tri[k])] = true;
			}
		}
		geometries_.emplace(handle, std::move(geometry));
		return handle;
	}
	void RenderGeometry(CompiledGeometryHandle handle, Vector2f translation, TextureHandle texture) override {
		auto it = geometries_.find(handle);
		if (it == geometries_.end())
			return;
		Geometry& g = *it->second;
		legacy_.RenderGeometry(g.vertices.data(), int(g.vertices.size()), g.indices.data(), int(g.indices.size()), texture, translation);
	}
	void ReleaseGeometry(CompiledGeometryHandle handle) override {
		auto it = geometries_.find(handle);
		if (it == geometries_.end())
			return;
		// Beyond kKeptFree entries the storage is freed by the erase below, which bounds how many
		// are held.
		if (free_.size() < kKeptFree)
			free_.push_back(std::move(it->second));
		geometries_.erase(it);
	}
	TextureHandle LoadTexture(Vector2i& dimensions, const String& source) override {
		TextureHandle handle = 0;
		if (!legacy_.LoadTexture(handle, dimensions, source))
			return 0;
		return handle;
	}
	TextureHandle GenerateTexture(Span<const byte> source, Vector2i dimensions) override {
		std::vector<byte> straight(source.begin(), source.end());
		for (size_t i = 0; i + 3 < straight.size(); i += 4) {
			Colourb c = ToStraight(ColourbPremultiplied(straight[i], straight[i + 1], straight[i + 2], straight[i + 3]));
			straight[i] = c.red;
			straight[i + 1] = c.green;
			straight[i + 2] = c.blue;
		}
		TextureHandle handle = 0;
		if (!legacy_.GenerateTexture(handle, straight.data(), dimensions))
			return 0;
		return handle;
	}
	void ReleaseTexture(TextureHandle texture) override { legacy_.ReleaseTexture(texture); }
	void EnableScissorRegion(bool enable) override {
		scissor_enabled_ = enable;
		Apply();
	}
	void SetScissorRegion(Rectanglei region) override {
		scissor_ = region;
		Apply();
	}
	// Enabling resets the mask even if it was on already, so it has to come before
	// RenderToClipMask.
	void EnableClipMask(bool enable) override {
		mask_enabled_ = enable;
		if (enable)
			mask_ = Everything(); // until a mask is drawn
		Apply();
	}
	// Clipping is coarser than the mask's shape, as only the upright rectangle around it is kept:
	// a square of side 100 turned by 45 degrees clips to about 141 by 141. The transform last
	// given to SetTransform is used, so it must be sent first. An unknown handle leaves the mask
	// as it was.
	void RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle handle, Vector2f translation) override {
		auto it = geometries_.find(handle);
		if (it == geometries_.end())
			return;
		float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
		for (const Vertex& v : it->second->vertices) {
			Vector2f p = v.position + translation;
			if (has_transform_)
				p = transform_.TransformPoint(p);
			x0 = std::min(x0, p.x);
			y0 = std::min(y0, p.y);
			x1 = std::max(x1, p.x);
			y1 = std::max(y1, p.y);
		}
		Rectanglei r{{int(std::floor(x0)), int(std::floor(y0))}, {int(std::ceil(x1)), int(std::ceil(y1))}};
		if (x0 > x1)
			r = Rectanglei{};
		// A scissor cannot hold an inverted mask: that one leaves everything visible.
		if (operation == ClipMaskOperation::SetInverse)
			mask_ = Everything();
		else if (operation == ClipMaskOperation::Intersect)
			mask_ = Intersect(mask_, r);
		else
			mask_ = r;
		Apply();
	}
	void SetTransform(const Matrix4f* transform) override {
		has_transform_ = transform != nullptr;
		// Copied because RenderToClipMask needs it later, when the caller's matrix may be gone.
		if (transform)
			transform_ = *transform;
		legacy_.SetTransform(transform);
	}

private:
	struct Geometry {
		std::vector<Vertex> vertices;
		std::vector<int> indices;
	};
	static Rectanglei Everything() { return Rectanglei{{-(1 << 24), -(1 << 24)}, {1 << 24, 1 << 24}}; }
	static Rectanglei Intersect(Rectanglei a, Rectanglei b) {
		Rectanglei r{{std::max(a.p0.x, b.p0.x), std::max(a.p0.y, b.p0.y)}, {std::min(a.p1.x, b.p1.x), std::min(a.p1.y, b.p1.y)}};
		r.p1.x = std::max(r.p1.x, r.p0.x);
		r.p1.y = std::max(r.p1.y, r.p0.y);
		return r;
	}
	// The legacy scissor is on while either the scissor or the mask is; with both on, their
	// intersection counts. The region is sent before the switch, so clipping does not begin with
	// an old rectangle, and the switch is sent only when it changes.
	void Apply() {
		const bool enable = scissor_enabled_ || mask_enabled_;
		if (enable) {
			Rectanglei r = scissor_enabled_ ? scissor_ : mask_;
			if (scissor_enabled_ && mask_enabled_)
				r = Intersect(scissor_, mask_);
			// Sent as a corner and a size: (10, 20) to (50, 80) becomes 10, 20, 40, 60.
			legacy_.SetScissorRegion(r.Left(), r.Top(), r.Width(), r.Height());
		}
		if (enable != legacy_enabled_) {
			legacy_.EnableScissorRegion(enable);
			legacy_enabled_ = enable;
		}
	}

	RenderInterfaceCompatibility& legacy_;
	std::unordered_map<CompiledGeometryHandle, std::unique_ptr<Geometry>> geometries_;
	static constexpr size_t kKeptFree = 4096;
	std::vector<std::unique_ptr<Geometry>> free_;
	CompiledGeometryHandle next_handle_ = 1;
	bool scissor_enabled_ = false, mask_enabled_ = false, legacy_enabled_ = false;
	Rectanglei scissor_, mask_;
	bool has_transform_ = false;
	Matrix4f transform_;
};

RenderInterfaceCompatibility::RenderInterfaceCompatibility() : adapter_(std::make_unique<RenderInterfaceAdapter>(*this)) {}
RenderInterfaceCompatibility::~RenderInterfaceCompatibility() = default;
// The adapter stores geometry itself and calls none of the three functions for compiled geometry.
// The texture defaults return false, which the adapter passes on as handle 0.
CompiledGeometryHandle RenderInterfaceCompatibility::CompileGeometry(Vertex*, int, int*, int, TextureHandle) { return 0; }
void RenderInterfaceCompatibility::RenderCompiledGeometry(CompiledGeometryHandle, const Vector2f&) {}
void RenderInterfaceCompatibility::ReleaseCompiledGeometry(CompiledGeometryHandle) {}
bool RenderInterfaceCompatibility::LoadTexture(TextureHandle&, Vector2i&, const String&) { return false; }
bool RenderInterfaceCompatibility::GenerateTexture(TextureHandle&, const byte*, const Vector2i&) { return false; }
void RenderInterfaceCompatibility::ReleaseTexture(TextureHandle) {}
void RenderInterfaceCompatibility::SetTransform(const Matrix4f*) {}
RenderInterface* RenderInterfaceCompatibility::GetAdaptedInterface() { return adapter_.get(); }

} // namespace Rml
