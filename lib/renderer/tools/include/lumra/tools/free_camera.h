#pragma once
// The debugger's free camera: a view of the game's perspective scenes that the
// developer moves with middle-button drags over the game picture.
#include "lumra/common/math.h"

#include <cstdint>

namespace Lumra {

struct Workload;

// Cursor position of the previous update, in window pixels.
struct FreeCameraCursor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    FreeCameraCursor() = default;
};

// What the update reads of ImGui's input state; the inspector pass fills it.
struct FreeCameraInput {
    bool wantCaptureMouse = false;
    bool middleButtonDown = false;
    bool leftAltDown = false;
    bool leftCtrlDown = false;
};

struct FreeCamera {
    struct Point {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    bool enabled = false;
    std::uint32_t groupIndex = 0;
    // Row-vector matrices: a point p becomes p * M, translation in the fourth row.
    Matrix4 viewMatrix = Matrix4::identity();
    Matrix4 invViewMatrix{};
    Matrix4 projMatrix{};
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;

    static void update(FreeCameraCursor& cursorRecord, FreeCamera& camera, Point cursor, Point displaySize,
                       const FreeCameraInput& input);
    // Offset in view space, applied after the view transform.
    void translate(float3 offset);
    // Pitch about the camera's own X axis, yaw about the world Y axis; the position stays.
    void rotate(float yaw, float pitch);
    void lookAt(float3 eye, float3 target);
    // Takes over an estimated view and projection of the inspected frame.
    void initialize(const Matrix4& estimatedView, const Matrix4& estimatedProjection);
};

// Initialises the camera from one projection of an inspected workload, with that
// projection's estimated view and projection. False, and the camera untouched, when
// the pair, the projection or its transforms are not in the workload.
bool initFreeCamera(FreeCamera& camera, const Workload& workload, std::uint32_t pairIndex,
                    std::uint32_t projectionIndex);

} // namespace Lumra
