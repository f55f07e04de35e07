/*
 * Declares a registry that ties the names and numeric ids of properties and shorthands to their
 * definitions, and turns declaration text into entries of a PropertyDictionary. Registration has
 * to come first: lookups and parsing are const and work from the tables as they stand. Bit sets
 * beside the tables answer questions about groups of properties without a walk over the
 * definitions.
 */
#pragma once
#include "PropertyDefinition.h"
#include "PropertyDictionary.h"
#include "PropertyIdSet.h"
#include <memory>
#include <unordered_map>

namespace Rml {

enum class ShorthandType { FallThrough, Replicate, Box, RecursiveRepeat, RecursiveCommaSeparated, Flex };

// A default-made item refers to nothing: its type and both ids are Invalid and the definition is
// null.
struct ShorthandItem {
	enum class Type { Invalid, Property, Shorthand };
	Type type = Type::Invalid;
	PropertyId property_id = PropertyId::Invalid;
	ShorthandId shorthand_id = ShorthandId::Invalid;
	// Does not own the definition. PropertySpecification keeps definitions behind unique_ptr, so
	// their addresses survive growth of its vector.
	const PropertyDefinition* property_definition = nullptr;
	bool optional = false;
	bool repeats = false;
};

struct ShorthandDefinition {
	ShorthandId id = ShorthandId::Invalid;
	String name;
	ShorthandType type = ShorthandType::FallThrough;
	std::vector<ShorthandItem> items;
};

// The registry of properties and shorthands, and the parsing of declarations.
class PropertySpecification {
public:
	PropertySpecification();
	~PropertySpecification();

	// The returned reference is mutable, so the caller can go on configuring the definition after
	// it is registered.
	PropertyDefinition& RegisterProperty(const String& name, const String& default_value, bool inherited, bool forces_layout,
		PropertyId id = PropertyId::Invalid);
	const PropertyDefinition* GetProperty(PropertyId id) const;
	const PropertyDefinition* GetProperty(const String& name) const;
	PropertyId GetPropertyId(const String& name) const;
	const String& GetPropertyName(PropertyId id) const;
	// Returns the live set, not a snapshot, so a reference kept by a caller changes along with it.
	const PropertyIdSet& GetRegisteredProperties() const { return registered_; }
	const PropertyIdSet& GetRegisteredInheritedProperties() const { return inherited_; }
	const PropertyIdSet& GetRegisteredPropertiesForcingLayout() const { return forcing_layout_; }

	ShorthandId RegisterShorthand(const String& name, const String& property_names, ShorthandType type,
		ShorthandId id = ShorthandId::Invalid);
	const ShorthandDefinition* GetShorthand(ShorthandId id) const;
	const ShorthandDefinition* GetShorthand(const String& name) const;
	ShorthandId GetShorthandId(const String& name) const;
	const String& GetShorthandName(ShorthandId id) const;

	// Parses "name: value" (property or shorthand) into the dictionary; false and
	// nothing added when the name is unknown or the value invalid.
	bool ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& property_name, const String& property_value) const;
	bool ParsePropertyDeclaration(PropertyDictionary& dictionary, PropertyId id, const String& property_value) const;
	bool ParseShorthandDeclaration(PropertyDictionary& dictionary, ShorthandId id, const String& property_value) const;
	// Underlying properties of a property or shorthand name.
	bool GetPropertiesOf(PropertyIdSet& out, const String& name) const;

	PropertyDefinition::ParserSlot* GetParserSlot(const String& name, bool create);

private:
	bool ParseShorthand(PropertyDictionary& dictionary, const ShorthandDefinition& shorthand, const String& value) const;

	std::vector<std::unique_ptr<PropertyDefinition>> properties_; // indexed by id
	// A name leads to an id and the id to an index in properties_, so lookup by name takes two
	// steps.
	std::unordered_map<String, PropertyId> property_ids_;
	std::vector<std::unique_ptr<ShorthandDefinition>> shorthands_;
	std::unordered_map<String, ShorthandId> shorthand_ids_;
	// Each slot has its own heap object, so a pointer to it stays good when the map rehashes.
	std::unordered_map<String, std::unique_ptr<PropertyDefinition::ParserSlot>> parser_slots_;
	PropertyIdSet registered_, inherited_, forcing_layout_;
	// Counts as int because a scoped enum has no increment. PropertyIdSet can only hold ids below
	// MaxNumIds, which limits custom ids as well.
	int next_custom_property_ = int(PropertyId::FirstCustomId);
	int next_custom_shorthand_ = int(ShorthandId::FirstCustomId);
};

} // namespace Rml
