#pragma once
// The built-in property parsers, registered by name at initialisation.
#include <RmlUi/Core/PropertyParser.h>
#include <RmlUi/Core/Types.h>

namespace Rml {

// Numbers with a unit from a set; a bare 0 becomes zero_unit when numbers are not allowed.
class PropertyParserNumber : public PropertyParser {
public:
	PropertyParserNumber(Unit units, Unit zero_unit = Unit::UNKNOWN) : units_(units), zero_unit_(zero_unit) {}
	bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
	// Splits "12.5px" into number and unit; false when the text is not a number with a known suffix.
	static bool ParseNumber(const String& value, float& number, Unit& unit);

private:
	Unit units_;
	Unit zero_unit_;
};

class PropertyParserKeyword : public PropertyParser {
public:
	bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

class PropertyParserString : public PropertyParser {
public:
	bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

class PropertyParserColour : public PropertyParser {
public:
	PropertyParserColour();
	bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
	static bool ParseColour(Colourb& colour, const String& value);
};

class PropertyParserTransform : public PropertyParser {
public:
	bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

class PropertyParserRatio : public PropertyParser {
public:
	bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

// Value kinds this stage stores but does not interpret (decorators, filters, effects,
// transitions, animations): "none" and the empty value give the empty value; anything
// else is rejected with a warning.
class PropertyParserUnsupported : public PropertyParser {
public:
	PropertyParserUnsupported(Unit unit, const char* kind) : unit_(unit), kind_(kind) {}
	bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;

private:
	Unit unit_;
	const char* kind_;
};

String UnitSuffix(Unit unit);

} // namespace Rml
