#pragma once
#include "Matrix4.h"
#include "Types.h"
#include "Vertex.h"

namespace Rml {

template <typename T> class Span {
public:
	Span() = default;
	Span(const T* data, size_t size) : data_(data), size_(size) {}
	Span(const std::vector<std::remove_const_t<T>>& v) : data_(v.data()), size_(v.size()) {}
	const T* data() const { return data_; }
	size_t size() const { return size_; }
	bool empty() const { return size_ == 0; }
	const T& operator[](size_t i) const { return data_[i]; }
	const T* begin() const { return data_; }
	const T* end() const { return data_ + size_; }

private:
	const T* data_ = nullptr;
	size_t size_ = 0;
};

struct Rectanglei {
	Vector2i p0, p1; // top-left, bottom-right (exclusive)
	int Left() const { return p0.x; }
	int Top() const { return p0.y; }
	int Width() const { return p1.x - p0.x; }
	int Height() const { return p1.y - p0.y; }
	bool operator==(const Rectanglei&) const = default;
	static Rectanglei FromPositionSize(Vector2i position, Vector2i size) { return {position, position + size}; }
};

enum class ClipMaskOperation { Set, SetInverse, Intersect };

// What the engine paints through: compiled geometry, textures, scissor, clip mask, transform.
// Vertex colours and textures are premultiplied by alpha.
class RenderInterface {
public:
	virtual ~RenderInterface();
	virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;
	virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
	virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;
	virtual TextureHandle LoadTexture(Vector2i& texture_dimensions, const String& source) = 0;
	virtual TextureHandle GenerateTexture(Span<const byte> source, Vector2i source_dimensions) = 0;
	virtual void ReleaseTexture(TextureHandle texture) = 0;
	virtual void EnableScissorRegion(bool enable) = 0;
	virtual void SetScissorRegion(Rectanglei region) = 0;
	// Geometry drawn between these calls only masks what follows (the stencil form of clipping).
	virtual void EnableClipMask(bool enable);
	virtual void RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle geometry, Vector2f translation);
	// Null means identity. The matrix maps the context's pixels to the context's pixels.
	virtual void SetTransform(const Matrix4f* transform);
};

} // namespace Rml
