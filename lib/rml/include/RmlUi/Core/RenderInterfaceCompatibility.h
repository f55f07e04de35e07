/*
 * Declares a bridge that lets an immediate-mode renderer serve where a RenderInterface is wanted.
 * A derived class must supply RenderGeometry and the two scissor calls; the other virtuals are not
 * pure and may be left alone.
 */
#pragma once
#include "RenderInterface.h"

namespace Rml {

class RenderInterfaceAdapter;

// The render interface of older releases, in immediate mode with straight alpha, reached
// through GetAdaptedInterface(). Clip masks reach it as scissor rectangles.
class RenderInterfaceCompatibility {
public:
	RenderInterfaceCompatibility();
	// Defined out of line, since unique_ptr needs the complete adapter type to delete it and only
	// a forward declaration is visible here.
	virtual ~RenderInterfaceCompatibility();

	virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices, TextureHandle texture,
		const Vector2f& translation) = 0;
	virtual CompiledGeometryHandle CompileGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices, TextureHandle texture);
	virtual void RenderCompiledGeometry(CompiledGeometryHandle geometry, const Vector2f& translation);
	virtual void ReleaseCompiledGeometry(CompiledGeometryHandle geometry);
	virtual void EnableScissorRegion(bool enable) = 0;
	virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
	virtual bool LoadTexture(TextureHandle& texture_handle, Vector2i& texture_dimensions, const String& source);
	virtual bool GenerateTexture(TextureHandle& texture_handle, const byte* source, const Vector2i& source_dimensions);
	virtual void ReleaseTexture(TextureHandle texture);
	virtual void SetTransform(const Matrix4f* transform);

	RenderInterface* GetAdaptedInterface();

private:
	// Owned here, so the adapter dies with this object and callers must not delete it.
	UniquePtr<RenderInterfaceAdapter> adapter_;
};

} // namespace Rml
