#pragma once
#include "PropertySpecification.h"

namespace Rml {

// Process-wide registry of properties, shorthands and property parsers.
class StyleSheetSpecification {
public:
	static bool Initialise();
	static void Shutdown();

	// Registers (or replaces) a parser under a name; properties defined with that
	// name use the new parser from then on. The parser is not owned.
	static bool RegisterParser(const String& parser_name, PropertyParser* parser);
	static PropertyParser* GetParser(const String& parser_name);

	static PropertyDefinition& RegisterProperty(const String& property_name, const String& default_value, bool inherited,
		bool forces_layout = false);
	static const PropertyDefinition* GetProperty(const String& property_name);
	static const PropertyDefinition* GetProperty(PropertyId id);
	static PropertyId GetPropertyId(const String& property_name);
	static const String& GetPropertyName(PropertyId id);
	static const PropertyIdSet& GetRegisteredProperties();
	static const PropertyIdSet& GetRegisteredInheritedProperties();
	static const PropertyIdSet& GetRegisteredPropertiesForcingLayout();

	static ShorthandId RegisterShorthand(const String& shorthand_name, const String& property_names, ShorthandType type);
	static const ShorthandDefinition* GetShorthand(const String& shorthand_name);
	static const ShorthandDefinition* GetShorthand(ShorthandId id);
	static ShorthandId GetShorthandId(const String& shorthand_name);
	static const String& GetShorthandName(ShorthandId id);

	static bool ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& property_name, const String& property_value);
	static bool ParsePropertyDeclaration(PropertyDictionary& dictionary, PropertyId id, const String& property_value);

	static PropertySpecification& GetPropertySpecification();
};

} // namespace Rml
