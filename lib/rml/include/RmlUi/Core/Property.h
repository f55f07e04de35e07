#pragma once
#include "NumericValue.h"
#include "Unit.h"
#include "Variant.h"

namespace Rml {

struct PropertySource {
	PropertySource(String path_, int line_number_, String rule_name_)
		: path(std::move(path_)), line_number(line_number_), rule_name(std::move(rule_name_)) {}
	String path;
	int line_number;
	String rule_name;
};

// One property value with its unit and where it came from.
class Property {
public:
	Property() = default;
	template <typename PropertyType, typename = std::enable_if_t<!std::is_enum_v<PropertyType>>>
	Property(PropertyType value_, Unit unit_, int specificity_ = -1) : value(value_), unit(unit_), specificity(specificity_) {}
	template <typename EnumType, typename = std::enable_if_t<std::is_enum_v<EnumType>>>
	explicit Property(EnumType enum_value) : value(static_cast<int>(enum_value)), unit(Unit::KEYWORD) {}

	// Text form, as a style sheet would write it.
	String ToString() const;

	template <typename T> T Get() const { return value.Get<T>(); }
	// Numeric value and unit together.
	NumericValue GetNumericValue() const;

	bool operator==(const Property& o) const { return unit == o.unit && value == o.value; }
	bool operator!=(const Property& o) const { return !(*this == o); }

	Variant value;
	Unit unit = Unit::UNKNOWN;
	int specificity = -1;
	const PropertyDefinition* definition = nullptr;
	int parser_index = -1;
	SharedPtr<const PropertySource> source;
};

} // namespace Rml
