#pragma once
// A render interface without a GPU for tests: records every call in order, keeps the
// geometry and generated textures, and can composite the recorded frame at a point
// (premultiplied "over", nearest texel, scissor and clip mask applied) so tests check
// what a pixel would show without a renderer.
#include <RmlUi/Core/RenderInterface.h>
#include <map>
#include <optional>

namespace Rml::Testing {

class RecordingRenderInterface : public RenderInterface {
public:
	enum class Call { Compile, Render, Release, LoadTexture, GenerateTexture, ReleaseTexture, EnableScissor, SetScissor, EnableClipMask, RenderToClipMask, SetTransform };
	struct Geometry {
		std::vector<Vertex> vertices;
		std::vector<int> indices;
	};
	struct Texture {
		Vector2i dimensions;
		std::vector<byte> data; // RGBA, premultiplied; empty for loaded ones
		String source;
	};
	struct Command {
		Call call = Call::Render;
		CompiledGeometryHandle geometry = 0;
		TextureHandle texture = 0;
		Vector2f translation;
		bool enable = false;
		Rectanglei region;
		ClipMaskOperation operation = ClipMaskOperation::Set;
		std::optional<Matrix4f> transform;
		String source;
	};

	CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) override;
	void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) override;
	void ReleaseGeometry(CompiledGeometryHandle geometry) override;
	TextureHandle LoadTexture(Vector2i& dimensions, const String& source) override;
	TextureHandle GenerateTexture(Span<const byte> source, Vector2i dimensions) override;
	void ReleaseTexture(TextureHandle texture) override;
	void EnableScissorRegion(bool enable) override;
	void SetScissorRegion(Rectanglei region) override;
	void EnableClipMask(bool enable) override;
	void RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle geometry, Vector2f translation) override;
	void SetTransform(const Matrix4f* transform) override;

	// Textures LoadTexture knows: source name -> dimensions and straight RGBA texels (may be empty).
	void AddLoadableTexture(const String& source, Vector2i dimensions, std::vector<byte> rgba = {});

	void Clear() {
		commands.clear();
		released.clear();
		released_textures.clear();
	}
	// Premultiplied colour of the frame recorded since Clear at a point (pixel centre: x + 0.5).
	ColourbPremultiplied Sample(Vector2f point) const;
	// How many geometries are still compiled and textures still held.
	size_t LiveGeometries() const { return geometries.size(); }
	size_t LiveTextures() const { return textures.size(); }
	// Geometries drawn since Clear.
	std::vector<const Geometry*> Drawn() const;

	std::vector<Command> commands;
	std::map<CompiledGeometryHandle, Geometry> geometries;
	std::map<TextureHandle, Texture> textures;
	// Kept for Sample: geometry of released handles stays readable until Clear.
	std::map<CompiledGeometryHandle, Geometry> released;
	std::map<TextureHandle, Texture> released_textures;

private:
	std::map<String, Texture> loadable_;
	uintptr_t next_ = 1;
};

} // namespace Rml::Testing
