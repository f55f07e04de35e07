#pragma once
#include <RmlUi/Core/Matrix4.h>
#include <RmlUi/Core/RenderInterface.h>
#include <RmlUi/Core/Types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Rml {

class Element;
class Painter;
struct PaintCache;

// One frame of one context: each shown document in order, its elements in stacking order,
// with transforms, scissor or clip-mask clipping, and opacity applied.
class Painter {
public:
	// With a cache, boxes and text whose inputs did not change since its last frame reuse their geometry.
	explicit Painter(RenderInterface* render_interface, PaintCache* cache = nullptr) : ri_(render_interface), cache_(cache) {}
	~Painter();
	void RenderRoot(Element* root);

	// The painter of the frame being rendered: elements that paint more than their box (images,
	// controls, SVG) draw through it from OnRender, under their own transform and clip.
	static Painter* Current();
	RenderInterface* GetRenderInterface() const { return ri_; }
	// Draws geometry in document pixels now, under the current element's state.
	void Draw(const std::vector<Vertex>& vertices, const std::vector<int>& indices, TextureHandle texture = 0);
	// A run of text in the element's font at a baseline start in document pixels.
	void DrawText(Element* styled, const String& text, Vector2f baseline_start, Colourb colour);
	// Colour with the element's opacity, premultiplied.
	static ColourbPremultiplied Paint(Colourb colour, float opacity);

	// The transform of an element and its ancestors in document pixels; false when none applies.
	bool GetTransform(Element* element, Matrix4f& transform);

private:
	void PaintStack(Element* element);
	void Collect(Element* element, std::vector<Element*>& negative, std::vector<Element*>& flow, std::vector<Element*>& positioned,
		std::vector<Element*>& positive);
	void Lift(Element* element, std::vector<Element*>& negative, std::vector<Element*>& positive);
	void PaintBox(Element* element);
	void Enter(Element* element);
	void ApplyClip(Element* element);
	void ApplyTransform(const Matrix4f* transform);
	void DrawRun(Element* styled, const String& text, Vector2f baseline_start, Colourb colour, void* cached_run);

	struct TransformEntry {
		bool has;
		Matrix4f matrix;
	};
	RenderInterface* ri_;
	PaintCache* cache_;
	std::unordered_map<Element*, TransformEntry> transforms_;
	Element* current_ = nullptr;
	// Clip state as last sent: the clipping ancestors it was made from.
	std::vector<Element*> clip_elements_;
	bool clip_sent_ = false, scissor_on_ = false, mask_on_ = false;
	bool transform_sent_ = false;
	bool has_transform_ = false;
	Matrix4f transform_;
	std::vector<CompiledGeometryHandle> to_release_;
	std::vector<TextureHandle> retired_textures_;
	// Stacking contexts painted by an ancestor context they were lifted to, this frame.
	std::unordered_set<Element*> lifted_;
};

} // namespace Rml
