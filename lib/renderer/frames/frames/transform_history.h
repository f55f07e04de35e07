#pragma once
// The last two game frames' decompositions of one matched matrix, which of their
// components may be interpolated, and the last translation step (to tell steady motion
// from a jump). The preparation jobs ask it for the matrix between the two frames.
#include "lumra/common/math.h"

#include <cstdint>

namespace Lumra {

struct alignas(16) TransformHistory {
    DecomposedTransform slots[2];
    float4 translationDelta;
    float rotationAngle = 0;
    std::uint8_t currentSlot = 0;
    bool interpolateTranslation = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    std::uint8_t decomposed = 1;
    std::uint32_t previousIndex = 0;
    bool matched = false;

    // Modes: 0 never, 1 always, 2 automatic. Matrices are column-major, translation in
    // column 3.
    float4 updateTranslationDelta(const Matrix4& previous, const Matrix4& current, std::uint8_t mode);
    void setRotationScaleSkewModes(const Matrix4& previous, const Matrix4& current, std::uint8_t rotationMode,
                                   std::uint8_t scaleMode, std::uint8_t skewMode);
    void setPerspectiveMode(const Matrix4& previous, const Matrix4& current, std::uint8_t mode);
    void store(const Matrix4& current, std::uint8_t decompose);
    // previous and current must be the matrices last measured and stored.
    Matrix4& interpolate(Matrix4& out, float weight, const Matrix4& previous, const Matrix4& current,
                         bool slerp) const;
};

} // namespace Lumra
