/*
 * Moves a debug camera with middle-button drags and sets it up from a workload's own view and
 * projection. The view matrix and its inverse are stored side by side, and each change to one
 * recomputes the other. Matrices follow the row-vector convention, so the rows of the inverse view
 * hold the camera's right, up and back axes and then its position. The near and far planes read
 * from the projection also set the drag speed.
 */
#include "lumra/tools/free_camera.h"

#include "lumra/core/workload.h"

#include <algorithm>
#include <cmath>

namespace Lumra {

namespace {

constexpr float dragSpeedDivisor = 5.0f;
constexpr float dragTurnRate = 5.0f;

// Element (row, column) of the row-vector view.
float& at(Matrix4& m, int row, int column) { return m.data()[4 * row + column]; }
float at(const Matrix4& m, int row, int column) { return m.data()[4 * row + column]; }

float3 normalize(float3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

float3 cross(float3 a, float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

} // namespace

void FreeCamera::update(FreeCameraCursor& cursorRecord, FreeCamera& camera, Point cursor, Point displaySize,
                        const FreeCameraInput& input) {
    // ImGui reports a display size of -1 before its first frame; no size, no drag scale.
    const bool hasDisplay = displaySize.x > 0 && displaySize.y > 0;
    if (camera.enabled && !input.wantCaptureMouse && input.middleButtonDown && hasDisplay) {
        // Pan and dolly scale with the depth range: planes at 10 and 1010 give 200, so a drag over
        // half the display width pans 100 units.
        const float speed = (camera.farPlane - camera.nearPlane) / dragSpeedDivisor;
        const float dx = static_cast<float>(cursor.x - cursorRecord.x) / static_cast<float>(displaySize.x);
        const float dy = static_cast<float>(cursor.y - cursorRecord.y) / static_cast<float>(displaySize.y);
        if (input.leftCtrlDown) {
            camera.translate({0.0f, 0.0f, speed * (dx + dy)});
        } else if (input.leftAltDown) {
            camera.rotate(dx * dragTurnRate, dy * dragTurnRate);
        } else {
            // Screen y grows downwards while view y grows upwards, hence the minus sign.
            camera.translate({speed * dx, -speed * dy, 0.0f});
        }
    }
    // Recorded even when no drag is active, so a new drag starts from the latest position instead
    // of jumping.
    cursorRecord.x = cursor.x;
    cursorRecord.y = cursor.y;
}

void FreeCamera::translate(float3 offset) {
    // Multiplying on the right applies the offset after the view, so it runs along the camera's
    // axes and not the world's. The scene shifts by the offset, which moves the camera the
    // opposite way.
    viewMatrix = multiplyMatrices(viewMatrix, translationMatrix(offset));
    invViewMatrix = inverseMatrix(viewMatrix);
}

// Turns the camera in place, as the position row is left alone. Pitch multiplies the axes from the
// left and so turns about the camera's own right axis; yaw multiplies from the right and turns
// about world y. That keeps yaw from tilting the horizon. Positive yaw looks right, positive pitch
// looks down.
void FreeCamera::rotate(float yaw, float pitch) {
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float ry[3][3] = {{cy, 0.0f, sy}, {0.0f, 1.0f, 0.0f}, {-sy, 0.0f, cy}};
    const float rx[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, cp, -sp}, {0.0f, sp, cp}};
    float w[3][3], xw[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) w[r][c] = at(invViewMatrix, r, c);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) xw[r][c] = rx[r][0] * w[0][c] + rx[r][1] * w[1][c] + rx[r][2] * w[2][c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(invViewMatrix, r, c) = xw[r][0] * ry[0][c] + xw[r][1] * ry[1][c] + xw[r][2] * ry[2][c];
    viewMatrix = inverseMatrix(invViewMatrix);
}

void FreeCamera::lookAt(float3 eye, float3 target) {
    const float3 worldUp{0.0f, 1.0f, 0.0f};
    // Points from target to eye because the camera looks along its negative z. An eye at (0, 0, 5)
    // looking at the origin gets back (0, 0, 1), right (1, 0, 0) and up (0, 1, 0).
    const float3 back = normalize({eye.x - target.x, eye.y - target.y, eye.z - target.z});
    const float3 right = normalize(cross(worldUp, back));
    const float3 up = normalize(cross(back, right));
    const float rows[4][4] = {{right.x, right.y, right.z, 0.0f},
                              {up.x, up.y, up.z, 0.0f},
                              {back.x, back.y, back.z, 0.0f},
                              {eye.x, eye.y, eye.z, 1.0f}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) at(invViewMatrix, r, c) = rows[r][c];
    viewMatrix = inverseMatrix(invViewMatrix);
}

void FreeCamera::initialize(const Matrix4& estimatedView, const Matrix4& estimatedProjection) {
    enabled = true;
    groupIndex = 0;
    viewMatrix = estimatedView;
    invViewMatrix = inverseMatrix(estimatedView);
    projMatrix = estimatedProjection;
    // The planes are the view distances at which clip z equals -w (near) and +w (far). With near 1
    // and far 3 the entries are p22 = -2, p23 = -1, p32 = -3 and p33 = 0, giving -3 / -3 = 1 and
    // -3 / -1 = 3.
    const Matrix4& p = projMatrix;
    // The floors come first so that a 0/0 of a degenerate matrix yields them, not NaN.
    nearPlane = std::max(1e-5f, (at(p, 3, 2) + at(p, 3, 3)) / (at(p, 2, 2) + at(p, 2, 3)));
    farPlane = std::max(1e-4f, (at(p, 3, 2) - at(p, 3, 3)) / (at(p, 2, 2) - at(p, 2, 3)));
    // The vertical field of view: entries p11 = 1 and p23 = -1 give 2 * atan(1), which is 90
    // degrees.
    fovRadians = std::max(0.01f, 2.0f * std::atan(-at(p, 2, 3) / at(p, 1, 1)));
}

bool initFreeCamera(FreeCamera& camera, const Workload& workload, std::uint32_t pairIndex,
                    std::uint32_t projectionIndex) {
    // Both the count in use and the vector's real size have to cover the index. Each failed check
    // returns before the camera is touched.
    if (pairIndex >= workload.framebufferPairCount || pairIndex >= workload.framebufferPairs.size()) return false;
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    if (projectionIndex >= pair.projectionCount || projectionIndex >= pair.projections.size()) return false;
    // One index picks both the view and the projection, so it must be in range for both lists.
    const std::uint32_t t = pair.projections[projectionIndex].transformsIndex;
    const DrawData& d = workload.drawData;
    if (t >= d.viewTransforms.size() || t >= d.projTransforms.size()) return false;
    camera.initialize(d.viewTransforms[t], d.projTransforms[t]);
    return true;
}

} // namespace Lumra
