#pragma once
#include "Property.h"
#include <unordered_map>

namespace Rml {

using ParameterMap = std::unordered_map<String, int>;

// Turns the text of one value into a Property; returns false to reject it.
class PropertyParser {
public:
	virtual ~PropertyParser() = default;
	virtual bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const = 0;
};

} // namespace Rml
