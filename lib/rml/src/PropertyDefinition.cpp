/*
 * Keeps, for one property, an ordered list of parsers and the default value. Parsing offers the
 * text to them in the order they were added and takes the first that accepts, so a permissive
 * parser belongs last. The index of the accepting parser is stored in the property, and writing
 * the value out uses it to find the right keyword table.
 */
#include "PropertyParsers.h"
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/PropertyDefinition.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheetSpecification.h>
#include <cstdlib>

namespace Rml {

PropertyDefinition::PropertyDefinition(PropertyId id, const String& name, const String& default_value, bool inherited,
	bool forces_layout)
	: id_(id), name_(name), default_string_(default_value), inherited_(inherited), forces_layout_(forces_layout) {
	// The default points back to this object, so the definition has to stay at its address.
	default_value_.definition = this;
}

PropertyDefinition& PropertyDefinition::AddParser(const String& parser_name, const String& parser_parameters) {
	PropertyDefinition::ParserSlot* slot = StyleSheetSpecification::GetPropertySpecification().GetParserSlot(parser_name, false);
	if (!slot || !slot->parser) {
		Log::Message(Log::LT_ERROR, "Property '%s' names the unknown parser '%s'.", name_.c_str(), parser_name.c_str());
		return *this;
	}
	ParserState state{slot, parser_name, {}, {}};
	if (!parser_parameters.empty()) {
		StringList words;
		StringUtilities::ExpandString(words, parser_parameters, ',');
		int next = 0;
		for (String& word : words) {
			// Words are numbered from 0, and "=" restarts the count: "a, b=5, c" gives a 0, b 5
			// and c 6.
			size_t eq = word.find('=');
			if (eq != String::npos) {
				next = std::atoi(word.substr(eq + 1).c_str());
				word = StringUtilities::StripWhitespace(word.substr(0, eq));
			}
			word = StringUtilities::ToLower(word);
			state.parameters[word] = next;
			state.keywords.emplace_back(next, word);
			next++;
		}
	}
	parsers_.push_back(std::move(state));

	// The default is run through each new parser until one accepts it.
	if (!default_parsed_) {
		// Only the newest parser is tried, as the earlier ones have already refused the default.
		size_t index = parsers_.size() - 1;
		Property parsed;
		if (parsers_[index].slot->parser->ParseValue(parsed, default_string_, parsers_[index].parameters)) {
			default_value_.value = parsed.value;
			default_value_.unit = parsed.unit;
			default_value_.parser_index = int(index);
			default_parsed_ = true;
		}
	}
	return *this;
}

bool PropertyDefinition::ParseValue(Property& property, const String& value) const {
	for (size_t i = 0; i < parsers_.size(); i++) {
		const PropertyParser* parser = parsers_[i].slot->parser;
		if (parser && parser->ParseValue(property, value, parsers_[i].parameters)) {
			property.definition = this;
			property.parser_index = int(i);
			return true;
		}
	}
	property.unit = Unit::UNKNOWN;
	return false;
}

const String* PropertyDefinition::GetKeywordName(int value) const {
	for (const ParserState& state : parsers_)
		for (const auto& [v, name] : state.keywords)
			if (v == value)
				return &name;
	// A found name points into parsers_, so it should not be kept across a later AddParser.
	return nullptr;
}

bool PropertyDefinition::GetValue(String& value, const Property& property) const {
	if (property.unit == Unit::KEYWORD) {
		int index = property.value.Get<int>(-1);
		// Two parsers may give the same number to different words, so the accepting parser's own
		// table is searched before all the others.
		if (property.parser_index >= 0 && size_t(property.parser_index) < parsers_.size()) {
			for (const auto& [v, name] : parsers_[size_t(property.parser_index)].keywords) {
				if (v == index) {
					value = name;
					return true;
				}
			}
		}
		if (const String* name = GetKeywordName(index)) {
			value = *name;
			return true;
		}
		return false;
	}
	Property copy = property;
	// Without this, ToString would call GetValue again and the two would recurse without end.
	copy.definition = nullptr;
	value = copy.ToString();
	return true;
}

} // namespace Rml
