#pragma once
// A small immediate-mode 3D gizmo layer over ImGui for the light editor: the
// application fills the frame's view and cursor data, the editors push colours and
// draw spheres, lines and circles in world space and run a translation gizmo; the
// frame's end projects everything onto an ImGui draw list. One context per process,
// used between the ImGui host's frame begin and end.
#include "lumra/common/math.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace Lumra::Gizmo {

using Id = std::uint32_t;
inline constexpr Id invalidId = 0;

struct Ray {
    float3 origin;
    float3 direction;  // unit length
};

struct Sphere {
    float3 origin;
    float radius = 0;
};

// What the application hands the layer every frame.
struct AppData {
    float3 cursorRayOrigin;
    float3 cursorRayDirection{0, 0, -1};
    float3 viewOrigin;
    float3 viewDirection{0, 0, -1};
    float2 viewportOrigin;      // top-left corner of the view in ImGui's display, pixels
    float2 viewportSize{1, 1};  // pixels
    // 2 tan(fov / 2): the view's height at distance 1.
    float projScaleY = 1;
    bool selectDown = false;  // the left button, when ImGui does not hold the mouse
    // Row-vector view-projection that maps world points to clip space.
    Matrix4 viewProjection = Matrix4::identity();
    bool hasView = false;  // false: nothing is projected and the cursor ray hits nothing
};

// The view of one camera (row-vector matrices) and the cursor at a pixel of the
// display, as the frame's data.
AppData appDataFromView(const Matrix4& view, const Matrix4& projection, float2 viewportOrigin, float2 viewportSize,
                        float2 cursor, bool selectDown);

// One recorded primitive in world space; lines have a width in pixels, filled
// spheres a segment count (below 1: from their size on screen).
struct Primitive {
    enum class Kind { Line, FilledSphere } kind = Kind::Line;
    float3 a;
    float3 b;
    float radius = 0;
    float width = 1;
    int detail = -1;
    float4 color;
    bool sorted = false;
};

class Context {
public:
    AppData appData;  // read-only between setAppData calls

    void newFrame();
    // The frame's view and cursor, once per frame after newFrame; a press of the
    // select button is seen against the previous frame's data.
    void setAppData(const AppData& data);
    // Projects the frame's primitives onto the list (the sorted ones first, far to
    // near, then the others in their order) and forgets them; a null list only
    // forgets them.
    void endFrame(ImDrawList* list);

    float pixelsToWorldSize(float3 position, float pixels) const;

    void pushColor(float4 color);
    void popColor();
    void setColor(float4 color);
    void pushAlpha(float alpha);
    void popAlpha();
    void setAlpha(float alpha);
    void pushEnableSorting(bool enable);
    void popEnableSorting();
    float4 currentColor() const;

    // detail < 0 picks the segment count from the projected size.
    void drawSphereFilled(float3 origin, float radius, int detail = -1);
    void drawSphere(float3 origin, float radius, int detail = -1);
    void drawLine(float3 a, float3 b, float width, float4 color);
    void drawCircle(float3 origin, float3 normal, float radius, int detail = -1);

    // Drags the position along a world axis (or, by its centre, in the view plane);
    // true in frames where it moved. Only one gizmo is dragged at a time.
    bool gizmoTranslation(Id id, float3& translation, bool local = false);

    const std::vector<Primitive>& primitives() const { return recorded; }
    // What the last translation gizmo found under the cursor: -1 none, 0 to 2 an axis,
    // 3 the centre; and the gizmo being dragged.
    int hotHandle = -1;
    Id activeId = invalidId;

private:
    int segmentsFor(float3 origin, float radius, int detail) const;
    std::vector<Primitive> recorded;
    std::vector<float4> colors{{1, 1, 1, 1}};
    std::vector<float> alphas{1.0f};
    std::vector<bool> sorting{false};
    bool selectWasDown = false;
    bool selectPressed = false;
    int activeHandle = -1;
    float3 dragStart;
    float3 dragOffset;
};

Context& context();
AppData& appData();
Id makeId(std::string_view text);

// Whether the ray meets the ball at a point at or after its origin.
bool intersect(const Ray& ray, const Sphere& sphere);
// The parameters s on the ray and t on the line p + t u of their closest points; false
// for parallel lines. u need not be a unit vector.
bool closestPoints(const Ray& ray, float3 p, float3 u, float& s, float& t);

// Handle length and pick width of the translation gizmo, in pixels.
inline constexpr float gizmoSizePixels = 64.0f;
inline constexpr float gizmoPickPixels = 6.0f;

} // namespace Lumra::Gizmo
