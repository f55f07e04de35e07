/*
 * Draws simple 3D shapes and a translation handle through ImGui's 2D draw list, and lets the
 * cursor drag that handle. A frame runs in a fixed order: newFrame resets the per-frame state,
 * setAppData supplies the view and cursor, draw and gizmo calls record primitives, and endFrame
 * projects them to the screen. Gizmo calls need the current view for picking and sizing, so they
 * must come after setAppData. The active gizmo and its drag start outlive the frame, which lets a
 * drag span many frames.
 */
#include "lumra/tools/gizmo.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace Lumra::Gizmo {

namespace {

float3 add(float3 a, float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float3 sub(float3 a, float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float3 scale(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(float3 a) { return std::sqrt(dot(a, a)); }
float3 cross(float3 a, float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged; drawCircle relies on this to detect a missing normal.
float3 normalize(float3 a) {
    const float l = length(a);
    return l > 0.0f ? scale(a, 1.0f / l) : a;
}

// Row-vector product: p * M, with M's storage read as four rows.
float4 transformPoint(const Matrix4& m, float3 p) {
    const float* d = m.data();
    float4 r;
    for (int j = 0; j < 4; ++j) r[j] = p.x * d[j] + p.y * d[4 + j] + p.z * d[8 + j] + d[12 + j];
    return r;
}

ImU32 packColor(float4 c) {
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return IM_COL32(byte(c.x), byte(c.y), byte(c.z), byte(c.w));
}

// The smallest clip w that is still projected. It keeps toScreen from dividing by zero or by the
// negative w of points behind the eye.
constexpr float nearW = 1e-4f;

const float3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const float4 axisColors[3] = {{1.0f, 0.2f, 0.2f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f}, {0.3f, 0.4f, 1.0f, 1.0f}};
const float4 hotColor{1.0f, 0.85f, 0.1f, 1.0f};

} // namespace

// Leaves early when the viewport is empty or a matrix can't be inverted. hasView is set only at
// the end, and both gizmoTranslation and endFrame check it before using the view.
AppData appDataFromView(const Matrix4& view, const Matrix4& projection, float2 viewportOrigin, float2 viewportSize,
                        float2 cursor, bool selectDown) {
    AppData a;
    a.viewportOrigin = viewportOrigin;
    a.viewportSize = viewportSize;
    a.selectDown = selectDown;
    const float scaleY = projection.data()[5];
    if (viewportSize.x <= 0 || viewportSize.y <= 0 || scaleY == 0.0f || determinant(view) == 0.0f) return a;
    const Matrix4 inverseView = inverseMatrix(view);
    const float* iv = inverseView.data();
    // The last row of the inverse view is the eye; the negated third row is where it looks.
    a.viewOrigin = {iv[12], iv[13], iv[14]};
    a.viewDirection = normalize({-iv[8], -iv[9], -iv[10]});
    // The height of the visible area at distance 1: a scale of 1 (90 degrees) gives 2. The
    // absolute value copes with projections that flip y.
    a.projScaleY = std::fabs(2.0f / scaleY);
    a.viewProjection = multiplyMatrices(view, projection);
    if (determinant(a.viewProjection) == 0.0f) return a;
    // The cursor's point halfway into the depth range lies on its ray.
    const Matrix4 inverse = inverseMatrix(a.viewProjection);
    // Maps the cursor to -1..1 with y pointing up. In an 800 by 600 viewport at the origin, cursor
    // (600, 150) becomes (0.5, 0.5).
    const float x = 2.0f * (cursor.x - viewportOrigin.x) / viewportSize.x - 1.0f;
    const float y = 1.0f - 2.0f * (cursor.y - viewportOrigin.y) / viewportSize.y;
    const float4 p = transformPoint(inverse, {x, y, 0.5f});
    if (p.w == 0.0f) return a;
    a.cursorRayOrigin = a.viewOrigin;
    a.cursorRayDirection = normalize(sub({p.x / p.w, p.y / p.w, p.z / p.w}, a.viewOrigin));
    a.hasView = true;
    return a;
}

// Needs a unit direction, since only then is p2 - q * q the squared distance from the centre to
// the ray's line. With the centre 3 up and 4 ahead that is 25 - 16 = 9, so a radius of 3 just
// hits.
bool intersect(const Ray& ray, const Sphere& sphere) {
    const float3 p = sub(sphere.origin, ray.origin);
    const float p2 = dot(p, p);
    const float q = dot(p, ray.direction);
    const float r2 = sphere.radius * sphere.radius;
    // A ray starting inside always hits; one starting outside must head towards it.
    if (p2 <= r2) return true;
    if (q < 0.0f) return false;
    return p2 - q * q <= r2;
}

// Finds the nearest points ray.origin + s * direction and p + t * u. A ray from (2, 0, 5) along -z
// against the x axis gives s = 5 and t = 2. For nearly parallel lines it returns false and leaves
// s and t untouched. A negative s lies behind the ray's start, which callers must check
// themselves.
bool closestPoints(const Ray& ray, float3 p, float3 u, float& s, float& t) {
    const float3 w = sub(ray.origin, p);
    const float a = dot(ray.direction, ray.direction), b = dot(ray.direction, u), c = dot(u, u);
    const float d = dot(ray.direction, w), e = dot(u, w);
    const float denominator = a * c - b * b;
    if (std::fabs(denominator) <= 1e-9f * a * c) return false;
    s = (b * e - c * d) / denominator;
    t = (a * e - b * d) / denominator;
    return true;
}

Context& context() {
    static Context c;
    return c;
}

// Writing through this reference skips the press and release handling in setAppData.
AppData& appData() { return context().appData; }

Id makeId(std::string_view text) {
    // FNV-1a; 0 is kept for "no gizmo".
    std::uint32_t h = 2166136261u;
    // The cast keeps characters above 0x7F from being sign-extended into the upper bits.
    for (char c : text) h = (h ^ std::uint8_t(c)) * 16777619u;
    return h == invalidId ? 1 : h;
}

// Each stack restarts with one base entry that the pop methods never remove, so back() is valid
// during the frame even after unmatched pops. activeId and activeHandle are kept on purpose, as a
// drag continues across frames.
void Context::newFrame() {
    recorded.clear();
    colors.assign(1, {1, 1, 1, 1});
    alphas.assign(1, 1.0f);
    sorting.assign(1, false);
    hotHandle = -1;
}

// selectPressed is true only when the button goes from up to down, so this should run once per
// frame: a second call with the button held would clear it. Releasing the button ends the drag.
void Context::setAppData(const AppData& data) {
    appData = data;
    selectPressed = data.selectDown && !selectWasDown;
    selectWasDown = data.selectDown;
    if (!data.selectDown) {
        activeId = invalidId;
        activeHandle = -1;
    }
}

// Gives the world length that covers this many pixels at the given position, which keeps handles
// the same size on screen at any distance. With projScaleY 2, distance 10 and a viewport 1000
// high, 50 pixels become 2 * 10 * 0.05 = 1 unit.
float Context::pixelsToWorldSize(float3 position, float pixels) const {
    const float d = length(sub(position, appData.viewOrigin));
    return appData.projScaleY * d * (pixels / appData.viewportSize.y);
}

void Context::pushColor(float4 color) { colors.push_back(color); }
void Context::popColor() {
    if (colors.size() > 1) colors.pop_back();
}
void Context::setColor(float4 color) { colors.back() = color; }
void Context::pushAlpha(float alpha) { alphas.push_back(alpha); }
void Context::popAlpha() {
    if (alphas.size() > 1) alphas.pop_back();
}
void Context::setAlpha(float alpha) { alphas.back() = alpha; }
void Context::pushEnableSorting(bool enable) { sorting.push_back(enable); }
void Context::popEnableSorting() {
    if (sorting.size() > 1) sorting.pop_back();
}

float4 Context::currentColor() const {
    float4 c = colors.back();
    // Only the top alpha counts; nested alphas replace each other and don't multiply.
    c.w *= alphas.back();
    return c;
}

// Uses one segment per two pixels of radius, between 8 and 48: a radius of 50 pixels gets 25. An
// explicit detail is taken as it is.
int Context::segmentsFor(float3 origin, float radius, int detail) const {
    if (detail > 0) return detail;
    const float unit = pixelsToWorldSize(origin, 1.0f);
    const float pixels = unit > 0.0f ? radius / unit : 0.0f;
    return std::clamp(int(pixels / 2.0f), 8, 48);
}

void Context::drawSphereFilled(float3 origin, float radius, int detail) {
    Primitive p;
    p.kind = Primitive::Kind::FilledSphere;
    p.a = origin;
    p.radius = radius;
    p.detail = detail;
    // Color and sorting are captured at recording time, so later pushes and pops don't affect
    // shapes already drawn.
    p.color = currentColor();
    p.sorted = sorting.back();
    recorded.push_back(p);
}

void Context::drawLine(float3 a, float3 b, float width, float4 color) {
    Primitive p;
    p.a = a;
    p.b = b;
    p.width = width;
    p.color = color;
    p.color.w *= alphas.back();
    p.sorted = sorting.back();
    recorded.push_back(p);
}

void Context::drawCircle(float3 origin, float3 normal, float radius, int detail) {
    const float3 n = normalize(normal);
    if (length(n) == 0.0f) return;
    // Any vector not along the normal spans the circle's plane with it.
    const float3 helper = std::fabs(n.x) < 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
    const float3 u = normalize(cross(n, helper));
    const float3 v = cross(n, u);
    const int segments = segmentsFor(origin, radius, detail);
    // Taken without the alpha stack because drawLine applies it. With currentColor() an alpha of
    // 0.5 would end up as 0.25.
    const float4 color = colors.back();
    float3 previous = add(origin, scale(u, radius));
    // Runs up to and including segments, whose angle is the full turn, so the last line closes the
    // circle.
    for (int i = 1; i <= segments; ++i) {
        const float angle = 2.0f * float(M_PI) * float(i) / float(segments);
        const float3 next = add(origin, add(scale(u, radius * std::cos(angle)), scale(v, radius * std::sin(angle))));
        drawLine(previous, next, 1.5f, color);
        previous = next;
    }
}

void Context::drawSphere(float3 origin, float radius, int detail) {
    for (const float3& axis : axes) drawCircle(origin, axis, radius, detail);
}

// Updates translation in place and returns true only in frames where it changed. It continues a
// drag of its own, or looks for a handle under the cursor if no gizmo is active, and then draws.
// While another gizmo is dragged it just draws.
bool Context::gizmoTranslation(Id id, float3& translation, bool /*local*/) {
    // World orientation only: the light editor asks for nothing else.
    if (!appData.hasView) return false;
    const Ray ray{appData.cursorRayOrigin, appData.cursorRayDirection};
    const float handle = pixelsToWorldSize(translation, gizmoSizePixels);
    bool moved = false;
    // Each position is worked out from dragStart and not from the previous frame, so rounding
    // errors don't add up over a long drag.
    if (activeId == id && appData.selectDown) {
        float3 next = translation;
        // Handle 3 is the centre, which moves in the plane through dragStart that faces the
        // viewer. Handles 0 to 2 are the x, y and z axes.
        if (activeHandle == 3) {
            const float facing = dot(ray.direction, appData.viewDirection);
            // At zero the ray runs parallel to the plane and never meets it, so the position stays
            // as it was.
            if (facing != 0.0f) {
                const float s = dot(sub(dragStart, ray.origin), appData.viewDirection) / facing;
                if (s > 0.0f) next = sub(add(ray.origin, scale(ray.direction, s)), dragOffset);
            }
        } else {
            float s = 0, t = 0;
            // Here t is the cursor's place along the axis, and dragOffset.x is its value at the
            // grab. Grabbed at 0.4 and now at 1.0, the object sits 0.6 from dragStart.
            if (closestPoints(ray, dragStart, axes[activeHandle], s, t) && s > 0.0f)
                next = add(dragStart, scale(axes[activeHandle], t - dragOffset.x));
        }
        moved = next.x != translation.x || next.y != translation.y || next.z != translation.z;
        translation = next;
        hotHandle = activeHandle;
    } else if (activeId == invalidId) {
        // The centre first, then the nearest axis within the pick width.
        if (intersect(ray, {translation, pixelsToWorldSize(translation, gizmoPickPixels * 1.5f)})) {
            hotHandle = 3;
        } else {
            float best = 0;
            for (int i = 0; i < 3; ++i) {
                float s = 0, t = 0;
                if (!closestPoints(ray, translation, axes[i], s, t)) continue;
                // Limits picking to the drawn part of the axis. The point on the axis may shift
                // through this, so s is worked out again for it.
                t = std::clamp(t, 0.0f, handle);
                const float3 onAxis = add(translation, scale(axes[i], t));
                s = std::max(0.0f, dot(sub(onAxis, ray.origin), ray.direction));
                const float distance = length(sub(add(ray.origin, scale(ray.direction, s)), onAxis));
                if (distance < pixelsToWorldSize(onAxis, gizmoPickPixels) && (hotHandle < 0 || distance < best)) {
                    hotHandle = i;
                    best = distance;
                }
            }
        }
        // This frame only records the grab and where it lies relative to the object, which stops
        // the object from jumping to the cursor. Movement starts with the next call.
        if (hotHandle >= 0 && selectPressed) {
            activeId = id;
            activeHandle = hotHandle;
            dragStart = translation;
            float s = 0, t = 0;
            if (hotHandle == 3) {
                const float facing = dot(ray.direction, appData.viewDirection);
                s = facing != 0.0f ? dot(sub(translation, ray.origin), appData.viewDirection) / facing : 0.0f;
                dragOffset = sub(add(ray.origin, scale(ray.direction, s)), translation);
            } else {
                closestPoints(ray, translation, axes[hotHandle], s, t);
                dragOffset = {t, 0, 0};
            }
        }
    }
    // Unsorted primitives are drawn after the sorted ones, so the handles stay visible over the
    // rest of the scene's shapes.
    pushEnableSorting(false);
    for (int i = 0; i < 3; ++i)
        drawLine(translation, add(translation, scale(axes[i], handle)), 3.0f, hotHandle == i ? hotColor : axisColors[i]);
    pushColor(hotHandle == 3 ? hotColor : float4{1, 1, 1, 1});
    drawSphereFilled(translation, pixelsToWorldSize(translation, gizmoPickPixels));
    popColor();
    popEnableSorting();
    return moved;
}

// Turns the recorded primitives into draw list calls. Without a list or a view nothing is drawn,
// but the recording is still emptied.
void Context::endFrame(ImDrawList* list) {
    if (list != nullptr && appData.hasView) {
        const float2 o = appData.viewportOrigin, size = appData.viewportSize;
        // The reverse of the cursor mapping in appDataFromView, with the same y flip. It needs a w
        // of at least nearW.
        auto toScreen = [&](float4 c) {
            return ImVec2(o.x + (c.x / c.w * 0.5f + 0.5f) * size.x, o.y + (0.5f - c.y / c.w * 0.5f) * size.y);
        };
        // Lines are ordered by their midpoint, spheres by their centre.
        auto distance = [&](const Primitive& p) {
            return length(sub(p.kind == Primitive::Kind::Line ? scale(add(p.a, p.b), 0.5f) : p.a, appData.viewOrigin));
        };
        std::vector<const Primitive*> order;
        for (const Primitive& p : recorded)
            if (!p.sorted) order.push_back(&p);
        std::vector<const Primitive*> sorted;
        for (const Primitive& p : recorded)
            if (p.sorted) sorted.push_back(&p);
        // The draw list has no depth buffer, so farther shapes go first and nearer ones paint over
        // them. The stable sort keeps shapes at equal distance in the order they were recorded.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const Primitive* a, const Primitive* b) { return distance(*a) > distance(*b); });
        order.insert(order.begin(), sorted.begin(), sorted.end());
        for (const Primitive* p : order) {
            const ImU32 color = packColor(p->color);
            if (p->kind == Primitive::Kind::FilledSphere) {
                const float4 c = transformPoint(appData.viewProjection, p->a);
                const float unit = pixelsToWorldSize(p->a, 1.0f);
                if (c.w <= nearW || unit <= 0.0f) continue;
                const int detail = segmentsFor(p->a, p->radius, p->detail);
                // Dividing by the world size of one pixel turns the radius back into pixels.
                list->AddCircleFilled(toScreen(c), p->radius / unit, color, detail);
                continue;
            }
            float4 a = transformPoint(appData.viewProjection, p->a), b = transformPoint(appData.viewProjection, p->b);
            // A line wholly behind the limit is dropped. After this at most one end needs cutting,
            // and the divisor in cut is above zero.
            if (a.w <= nearW && b.w <= nearW) continue;
            // The part behind the eye is cut off at the near limit.
            auto cut = [&](float4& behind, const float4& front) {
                // The share of the way to the front end at which w reaches nearW: with w at -1 and
                // 3 that is about a quarter. All four components move by it, before the division
                // by w, which keeps the cut point on the line.
                const float k = (nearW - behind.w) / (front.w - behind.w);
                for (int i = 0; i < 4; ++i) behind[i] += (front[i] - behind[i]) * k;
            };
            if (a.w <= nearW) cut(a, b);
            if (b.w <= nearW) cut(b, a);
            list->AddLine(toScreen(a), toScreen(b), color, p->width);
        }
    }
    recorded.clear();
}

} // namespace Lumra::Gizmo
