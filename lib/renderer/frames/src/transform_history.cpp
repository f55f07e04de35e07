/*
 * Decides which parts of a transform may be blended between two frames, and computes the blended
 * matrix. The mode setters and store come first, as interpolate relies on the flags and the two
 * stored decompositions they leave. Modes are 1 for on and 2 for automatic where supported; other
 * values turn a part off. When both decompositions can be used the parts are blended one by one,
 * otherwise the matrices are blended directly.
 */
#include "frames/transform_history.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Lumra {

namespace {

float length3(const float4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot3(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float4 cross3(const float4& a, const float4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float dot4(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

} // namespace

// Mode 2 compares this frame's movement with the last one to tell motion from a jump. Other modes
// clear the stored movement, so a later automatic call starts without a direction to compare.
float4 TransformHistory::updateTranslationDelta(const Matrix4& previous, const Matrix4& current, std::uint8_t mode) {
    if (mode != 2) {
        interpolateTranslation = (mode == 1);
        translationDelta = {};
        return {};
    }
    float4 d;
    for (int l = 0; l < 4; ++l) d[l] = current.c[3][l] - previous.c[3][l];
    const float e = length3(d);
    const float f = length3(translationDelta);
    const float ie = 1.0f / std::max(1e-6f, e);
    const float iff = 1.0f / std::max(1e-6f, f);
    const float4 cHat{d.x * ie, d.y * ie, d.z * ie, 0.0f};
    const float4 pHat{translationDelta.x * iff, translationDelta.y * iff, translationDelta.z * iff, 0.0f};
    const float h = dot3(cHat, pHat);
    const float r = e / std::max(1e-6f, h);
    // Along the same line, a step of 60 after one of 10 passes, as 60 / 10 = 6 is below 10, while
    // a step of 200 gives 20 and counts as a jump. Sideways or backwards h is held at 1e-6, which
    // makes r huge, so all but the tiniest moves are refused.
    interpolateTranslation = (r < 5.0f) || (r / std::max(1e-6f, f) < 10.0f);
    translationDelta = d;
    return d;
}

void TransformHistory::setRotationScaleSkewModes(const Matrix4& previous, const Matrix4& current,
                                                 std::uint8_t rotationMode, std::uint8_t scaleMode,
                                                 std::uint8_t skewMode) {
    // Mode 2 for scale and skew takes effect only if rotation is in mode 2 as well; the early
    // return below leaves them off.
    interpolateScale = (scaleMode == 1);
    interpolateSkew = (skewMode == 1);
    if (rotationMode != 2) {
        interpolateRotation = (rotationMode == 1);
        rotationAngle = 0;
        return;
    }
    const Matrix3x4 a = normalizeColumns3(toMatrix3x4(previous));
    const Matrix3x4 b = normalizeColumns3(toMatrix3x4(current));
    // inverse(A) by cross products: its rows are the cross products of A's columns.
    const float4 r0 = cross3(a.c[1], a.c[2]);
    const float4 r1 = cross3(a.c[2], a.c[0]);
    const float4 r2 = cross3(a.c[0], a.c[1]);
    const float det = dot3(a.c[0], r0);
    // trace(inverse(A) * B) needs only the diagonal.
    const float trace = (dot3(r0, b.c[0]) + dot3(r1, b.c[1]) + dot3(r2, b.c[2])) / det;
    // The trace of a rotation is 1 + 2 cos(angle): a trace of 3 gives 0, and a trace of 1 gives
    // acos(0), a quarter turn.
    rotationAngle = std::acos((trace - 1.0f) * 0.5f);
    interpolateRotation = true;
    if (scaleMode == 2) interpolateScale = true;
    if (skewMode == 2) interpolateSkew = true;
}

void TransformHistory::setPerspectiveMode(const Matrix4&, const Matrix4&, std::uint8_t mode) {
    // There is no automatic choice here: mode 2 counts as off, and the matrices are not looked at.
    interpolatePerspective = (mode == 1);
}

void TransformHistory::store(const Matrix4& current, std::uint8_t decompose) {
    // Overwrites the older of the two slots and then makes it the current one, so the previous
    // decomposition stays available. Without decomposing, an empty entry is stored in its place.
    const std::uint8_t s = 1 - currentSlot;
    slots[s] = decompose != 0 ? DecomposedTransform(current) : DecomposedTransform();
    currentSlot = s;
    decomposed = decompose;
}

Matrix4& TransformHistory::interpolate(Matrix4& out, float weight, const Matrix4& previous, const Matrix4& current,
                                       bool slerp) const {
    const DecomposedTransform& older = slots[1 - currentSlot];
    const DecomposedTransform& newer = slots[currentSlot];
    if (decomposed == 1 && older.valid && newer.valid) {
        // Works on a copy, so the stored history is not changed by the choice below.
        DecomposedTransform p = older;
        if (p.negated != newer.negated) {
            // A mirrored matrix decomposes with a negated basis: pick the half turn of the
            // older rotation that is nearest the newer one, so it does not spin the long way.
            float k;
            const std::uint32_t kBits = 0x3F7FFFFEu;
            // Copies the bit pattern, giving a factor just under 1; a numeric conversion would
            // yield a huge value instead.
            std::memcpy(&k, &kBits, sizeof k);
            const Quaternion q = older.rotation;
            const float4 s = older.scale;
            // Entry i is the older rotation times a half turn about axis x, y or z. The scale with
            // the same index flips the other two axes to make up for it, so the two tables must
            // stay in step.
            const Quaternion rotations[3] = {
                {k * q.w, k * q.z, k * -q.y, k * -q.x},
                {k * -q.z, k * q.w, k * q.x, k * -q.y},
                {k * q.y, k * -q.x, k * q.w, k * -q.z},
            };
            const float4 scales[3] = {
                {s.x, -s.y, -s.z, s.w},
                {-s.x, s.y, -s.z, s.w},
                {-s.x, -s.y, s.z, s.w},
            };
            // The sign is dropped because q and -q are the same rotation. The search starts from
            // the unchanged rotation, which therefore wins a tie.
            float best = std::fabs(dot4(p.rotation, newer.rotation));
            for (int i = 0; i < 3; ++i) {
                const float d = std::fabs(dot4(rotations[i], newer.rotation));
                if (d > best) {
                    best = d;
                    p.rotation = rotations[i];
                    p.scale = scales[i];
                }
            }
        }
        const DecomposedTransform d =
            interpolateDecomposed(p, newer, weight, interpolateTranslation, interpolateRotation, interpolateScale,
                                  interpolateSkew, interpolatePerspective, slerp);
        out = composeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective);
        return out;
    }
    // The scale and skew flags and the slerp choice have no effect on this path.
    out = lerpMatrixParts(previous, current, interpolateTranslation, interpolateRotation, interpolatePerspective,
                          weight);
    return out;
}

} // namespace Lumra
