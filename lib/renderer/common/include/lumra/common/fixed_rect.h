/*
 * Holds a rectangle as four edges and merges, clips, tests and scales it. A default or reset
 * rectangle has inverted edges at the integer limits, so merge() can start from it, while
 * intersection() and contains() test for null first. Pixel queries and scaled() round their edges
 * through toPixel().
 */
#pragma once
// A screen rectangle in the RDP's 10.2 fixed point (a quarter pixel per unit), with a
// null value that acts as the empty set for merging.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace Lumra {

struct FixedRect {
    std::int32_t ulx = INT_MAX;
    std::int32_t uly = INT_MAX;
    std::int32_t lrx = INT_MIN;
    std::int32_t lry = INT_MIN;

    FixedRect() = default;
    FixedRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry)
        : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    void reset() { *this = FixedRect(); }
    bool isNull() const { return lrx < ulx || lry < uly; }
    bool isEmpty() const { return isNull() || lrx == ulx || lry == uly; }

    // No null test: a null rectangle is the identity of the merge.
    void merge(const FixedRect& o) {
        ulx = std::min(ulx, o.ulx);
        uly = std::min(uly, o.uly);
        lrx = std::max(lrx, o.lrx);
        lry = std::max(lry, o.lry);
    }

    FixedRect intersection(const FixedRect& o) const {
        if (isNull() || o.isNull()) return FixedRect();
        // Disjoint inputs need no test: a left edge of 40 with a right edge of 20 is already null.
        return {std::max(ulx, o.ulx), std::max(uly, o.uly), std::min(lrx, o.lrx), std::min(lry, o.lry)};
    }

    bool contains(std::int32_t x, std::int32_t y) const {
        // The right and bottom edges count as inside.
        return !isNull() && ulx <= x && x <= lrx && uly <= y && y <= lry;
    }

    bool fullyContains(const FixedRect& o) const {
        return o.ulx >= ulx && o.uly >= uly && o.lrx <= lrx && o.lry <= lry;
    }

    // The sum is made in 64 bits so that adding 3 near INT_MAX cannot overflow. The shift rounds
    // down for negatives too: 5 gives 1 or, with ceil, 2; -1 gives -1 or 0.
    static std::int32_t toPixel(std::int32_t v, bool ceil) {
        return static_cast<std::int32_t>((static_cast<std::int64_t>(v) + (ceil ? 3 : 0)) >> 2);
    }
    std::int32_t left(bool ceil) const { return toPixel(ulx, ceil); }
    std::int32_t top(bool ceil) const { return toPixel(uly, ceil); }
    std::int32_t right(bool ceil) const { return toPixel(lrx, ceil); }
    std::int32_t bottom(bool ceil) const { return toPixel(lry, ceil); }
    std::int32_t width(bool ceilLeft, bool ceilRight) const { return right(ceilRight) - left(ceilLeft); }
    std::int32_t height(bool ceilTop, bool ceilBottom) const { return bottom(ceilBottom) - top(ceilTop); }

    // Rounds outwards to whole pixels, so the result covers the scaled area: edges 5 and 9 at
    // scale 2 become pixels 2 and 6, stored as 8 and 24.
    FixedRect scaled(float sx, float sy) const {
        return {static_cast<std::int32_t>(std::floor(left(false) * sx)) * 4,
                static_cast<std::int32_t>(std::floor(top(false) * sy)) * 4,
                static_cast<std::int32_t>(std::ceil(right(true) * sx)) * 4,
                static_cast<std::int32_t>(std::ceil(bottom(true) * sy)) * 4};
    }

    bool operator==(const FixedRect&) const = default;
};

} // namespace Lumra
