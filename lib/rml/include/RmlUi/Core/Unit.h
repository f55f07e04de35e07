/*
 * Gives each style value unit a single bit, so groups of units are plain masks that can be joined
 * and tested in one operation. The operators combine two masks, and Any turns the result of a test
 * into a bool.
 */
#pragma once
#include <type_traits>

namespace Rml {

enum class Unit {
	UNKNOWN = 0,
	KEYWORD = 1 << 0,
	STRING = 1 << 1,
	COLOUR = 1 << 2,
	RATIO = 1 << 3,
	NUMBER = 1 << 4,
	PERCENT = 1 << 5,
	PX = 1 << 6,
	DP = 1 << 7,
	VW = 1 << 8,
	VH = 1 << 9,
	X = 1 << 10,
	EM = 1 << 11,
	REM = 1 << 12,
	INCH = 1 << 13,
	CM = 1 << 14,
	MM = 1 << 15,
	PT = 1 << 16,
	PC = 1 << 17,
	PPI_UNIT = INCH | CM | MM | PT | PC,
	DEG = 1 << 18,
	RAD = 1 << 19,
	TRANSFORM = 1 << 20,
	TRANSITION = 1 << 21,
	ANIMATION = 1 << 22,
	DECORATOR = 1 << 23,
	FILTER = 1 << 24,
	FONTEFFECT = 1 << 25,
	COLORSTOPLIST = 1 << 26,
	BOXSHADOWLIST = 1 << 27,

	LENGTH = PX | DP | VW | VH | EM | REM | PPI_UNIT,
	LENGTH_PERCENT = LENGTH | PERCENT,
	NUMBER_PERCENT = NUMBER | PERCENT,
	NUMBER_LENGTH_PERCENT = NUMBER | LENGTH | PERCENT,
	DP_SCALABLE_LENGTH = DP | PPI_UNIT,
	ANGLE = DEG | RAD,
	NUMERIC = NUMBER_LENGTH_PERCENT | ANGLE | X,
};
// Pins the bit layout: LENGTH spans bits 6 to 17 except bit 10, which is X, so moving an
// enumerator stops the build.
static_assert(static_cast<int>(Unit::LENGTH) == 0x3FBC0);
static_assert(static_cast<int>(Unit::NUMERIC) == 0xFFFF0);

using Units = Unit;

constexpr Unit operator|(Unit a, Unit b) { return Unit(int(a) | int(b)); }
constexpr Unit operator&(Unit a, Unit b) { return Unit(int(a) & int(b)); }
constexpr bool Any(Unit u) { return int(u) != 0; }

} // namespace Rml
