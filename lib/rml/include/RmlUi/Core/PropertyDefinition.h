#pragma once
#include "ID.h"
#include "PropertyParser.h"

namespace Rml {

enum class RelativeTarget { None, ContainingBlockWidth, ContainingBlockHeight, FontSize, ParentFontSize, LineHeight };

// A registered property: its default, inheritance and the parsers its values go through.
class PropertyDefinition {
public:
	// Parsers are held through their registry slot, so re-registering a parser
	// name changes every property that uses it.
	struct ParserSlot {
		PropertyParser* parser = nullptr;
	};

	PropertyDefinition(PropertyId id, const String& name, const String& default_value, bool inherited, bool forces_layout);
	PropertyDefinition(const PropertyDefinition&) = delete;
	PropertyDefinition& operator=(const PropertyDefinition&) = delete;

	PropertyDefinition& AddParser(const String& parser_name, const String& parser_parameters = "");
	PropertyDefinition& SetRelativeTarget(RelativeTarget target) { relative_target_ = target; return *this; }

	// Tries the parsers in order; the first that accepts sets parser_index.
	bool ParseValue(Property& property, const String& value) const;
	// Text of a property of this definition (keywords by name).
	bool GetValue(String& value, const Property& property) const;
	// Name of a keyword value, searching the keyword parsers in order; null if none.
	const String* GetKeywordName(int value) const;

	bool IsInherited() const { return inherited_; }
	bool IsLayoutForced() const { return forces_layout_; }
	const Property* GetDefaultValue() const { return &default_value_; }
	RelativeTarget GetRelativeTarget() const { return relative_target_; }
	PropertyId GetId() const { return id_; }
	const String& GetName() const { return name_; }

private:
	struct ParserState {
		ParserSlot* slot;
		String name;
		ParameterMap parameters;
		std::vector<std::pair<int, String>> keywords; // value -> name, for the text form
	};

	PropertyId id_;
	String name_;
	String default_string_;
	Property default_value_;
	bool default_parsed_ = false;
	bool inherited_;
	bool forces_layout_;
	RelativeTarget relative_target_ = RelativeTarget::None;
	std::vector<ParserState> parsers_;
};

} // namespace Rml
