/*
 * A number paired with its unit; equality compares both exactly, without converting between units.
 */
#pragma once
#include "Unit.h"

namespace Rml {

struct NumericValue {
	NumericValue() = default;
	NumericValue(float number_, Unit unit_) : number(number_), unit(unit_) {}
	float number = 0.f;
	Unit unit = Unit::UNKNOWN;
	bool operator==(const NumericValue& o) const = default;
};

} // namespace Rml
