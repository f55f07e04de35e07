/*
 * Keeps the tables of known style properties and shorthands, and turns declaration text into
 * parsed values in a PropertyDictionary. Registration gives each name an id, which indexes the
 * tables; a shorthand looks up its item names as it is registered, so what it names has to be
 * registered first. A declaration's name is tried as a property, then as a shorthand. A plain
 * property hands its cleaned text to its definition's parser, while a shorthand deals its text out
 * to its items, recursing where an item is itself a shorthand.
 */
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/PropertySpecification.h>
#include <RmlUi/Core/StringUtilities.h>
#include <algorithm>

namespace Rml {

namespace {
	// Returned by reference when an id has no definition, so it has to outlive the call.
	const String empty_string;

	// Values of a declaration: split at white space (or commas); parentheses are
	// never split, a double-quoted string is one value without its quotes, and a
	// semicolon ends the value.
	StringList SplitValues(const String& text, bool commas) {
		StringList out;
		String current;
		bool in_quote = false, had_quote = false;
		int parens = 0;
		// With commas, empty pieces count as values, so a,,b gives three. At white space they are
		// dropped, so a run of spaces separates only once, unless quotes were seen: "" is one
		// empty value.
		auto flush = [&] {
			if (commas)
				out.push_back(StringUtilities::StripWhitespace(current));
			else if (!current.empty() || had_quote)
				out.push_back(current);
			current.clear();
			had_quote = false;
		};
		for (char c : text) {
			if (in_quote) {
				if (c == '"')
					in_quote = false;
				else
					current += c;
				continue;
			}
			// Within parentheses a quote is an ordinary character: url("a b") stays one value and
			// keeps its quotes.
			if (c == '"' && parens == 0) {
				in_quote = true;
				had_quote = true;
				continue;
			}
			if (c == '(')
				parens++;
			else if (c == ')' && parens > 0)
				parens--;
			// Quoted semicolons never get here, and those in parentheses belong to the value.
			if (c == ';' && parens == 0)
				break;
			if (parens == 0 && (commas ? c == ',' : StringUtilities::IsWhitespace(c))) {
				flush();
				continue;
			}
			current += c;
		}
		// With commas, blank text gives an empty list, but a trailing comma still adds its empty
		// value: "a," gives "a" and "".
		if (!commas || !StringUtilities::StripWhitespace(current).empty() || !out.empty())
			flush();
		return out;
	}

	// The value of a plain property: text before the first semicolon, quotes dropped.
	String PlainValue(const String& text) {
		String out;
		bool in_quote = false;
		int parens = 0;
		for (char c : text) {
			// Unlike in SplitValues, quotes are dropped inside parentheses too: url("a b") becomes
			// url(a b).
			if (c == '"') {
				in_quote = !in_quote;
				continue;
			}
			// Between quotes, parentheses and semicolons are plain text, so a quoted semicolon
			// does not end the value.
			if (!in_quote) {
				if (c == '(')
					parens++;
				else if (c == ')' && parens > 0)
					parens--;
				else if (c == ';' && parens == 0)
					break;
			}
			out += c;
		}
		return StringUtilities::StripWhitespace(out);
	}
} // namespace

PropertySpecification::PropertySpecification() {
	// Both tables cover the whole id range from the start, so an id is used directly as an index
	// and a null entry means not registered.
	properties_.resize(size_t(PropertyId::MaxNumIds));
	shorthands_.resize(size_t(ShorthandId::MaxNumIds));
}
PropertySpecification::~PropertySpecification() = default;

// Finds a slot by its exact name; an unknown one is made if create is set and gives null
// otherwise. Each slot is its own heap object, so the pointer stays good when more slots are
// added.
PropertyDefinition::ParserSlot* PropertySpecification::GetParserSlot(const String& name, bool create) {
	auto it = parser_slots_.find(name);
	if (it != parser_slots_.end())
		return it->second.get();
	if (!create)
		return nullptr;
	auto& slot = parser_slots_[name];
	slot = std::make_unique<PropertyDefinition::ParserSlot>();
	return slot.get();
}

// A name registered again without an id keeps the id it has and gets a new definition in place of
// the old one. An id that is passed in is used as the table index as it is, so it has to lie below
// MaxNumIds.
PropertyDefinition& PropertySpecification::RegisterProperty(const String& name_in, const String& default_value, bool inherited,
	bool forces_layout, PropertyId id) {
	String name = StringUtilities::ToLower(name_in);
	auto existing = property_ids_.find(name);
	if (id == PropertyId::Invalid && existing != property_ids_.end())
		id = existing->second;
	if (id == PropertyId::Invalid) {
		if (next_custom_property_ >= int(PropertyId::MaxNumIds)) {
			Log::Message(Log::LT_ERROR, "Cannot register property '%s': all %d property ids are taken.", name.c_str(),
				int(PropertyId::MaxNumIds));
			// A reference has to be returned even on failure. This one object is shared by all
			// failed registrations and is in no table, so lookups do not find it.
			static PropertyDefinition dummy(PropertyId::Invalid, "", "", false, false);
			return dummy;
		}
		id = PropertyId(next_custom_property_++);
	}
	auto& slot = properties_[size_t(id)];
	slot = std::make_unique<PropertyDefinition>(id, name, default_value, inherited, forces_layout);
	property_ids_[name] = id;
	registered_.Insert(id);
	// The erasing matters when a property is registered again: a flag it no longer has must not
	// linger in the set.
	if (inherited)
		inherited_.Insert(id);
	else
		inherited_.Erase(id);
	if (forces_layout)
		forcing_layout_.Insert(id);
	else
		forcing_layout_.Erase(id);
	return *slot;
}

const PropertyDefinition* PropertySpecification::GetProperty(PropertyId id) const {
	// Null for an id outside the table as well as for one whose entry was never filled.
	return size_t(id) < properties_.size() ? properties_[size_t(id)].get() : nullptr;
}

const PropertyDefinition* PropertySpecification::GetProperty(const String& name) const { return GetProperty(GetPropertyId(name)); }

PropertyId PropertySpecification::GetPropertyId(const String& name) const {
	auto it = property_ids_.find(name);
	// Registered names are lower case, so an exact hit is already right, and the lower-case copy
	// is made only after a miss.
	if (it == property_ids_.end())
		it = property_ids_.find(StringUtilities::ToLower(name));
	return it != property_ids_.end() ? it->second : PropertyId::Invalid;
}

const String& PropertySpecification::GetPropertyName(PropertyId id) const {
	const PropertyDefinition* definition = GetProperty(id);
	return definition ? definition->GetName() : empty_string;
}

ShorthandId PropertySpecification::RegisterShorthand(const String& name_in, const String& property_names, ShorthandType type,
	ShorthandId id) {
	String name = StringUtilities::ToLower(name_in);
	auto existing = shorthand_ids_.find(name);
	if (id == ShorthandId::Invalid && existing != shorthand_ids_.end())
		id = existing->second;
	if (id == ShorthandId::Invalid) {
		if (next_custom_shorthand_ >= int(ShorthandId::MaxNumIds)) {
			Log::Message(Log::LT_ERROR, "Cannot register shorthand '%s': no shorthand ids are left.", name.c_str());
			return ShorthandId::Invalid;
		}
		id = ShorthandId(next_custom_shorthand_++);
	}
	auto definition = std::make_unique<ShorthandDefinition>();
	definition->id = id;
	definition->name = name;
	definition->type = type;
	StringList names;
	StringUtilities::ExpandString(names, StringUtilities::ToLower(property_names), ',');
	for (String& item_name : names) {
		ShorthandItem item;
		// A trailing ? marks an item as optional and # as repeating; one such mark is taken off
		// before the name is looked up. ParseShorthand heeds these flags only for
		// RecursiveCommaSeparated.
		if (!item_name.empty() && item_name.back() == '?') {
			item.optional = true;
			item_name.pop_back();
		} else if (!item_name.empty() && item_name.back() == '#') {
			item.repeats = true;
			item_name.pop_back();
		}
		// A property wins over a shorthand of the same name, the same order as in
		// ParsePropertyDeclaration.
		if (PropertyId pid = GetPropertyId(item_name); pid != PropertyId::Invalid) {
			item.type = ShorthandItem::Type::Property;
			item.property_id = pid;
			item.property_definition = GetProperty(pid);
		} else if (ShorthandId sid = GetShorthandId(item_name); sid != ShorthandId::Invalid) {
			item.type = ShorthandItem::Type::Shorthand;
			item.shorthand_id = sid;
		} else {
			Log::Message(Log::LT_ERROR, "Shorthand '%s' names the unknown property '%s'.", name.c_str(), item_name.c_str());
			return ShorthandId::Invalid;
		}
		definition->items.push_back(item);
	}
	// Stored only after every item was resolved, so a failed registration leaves an earlier
	// shorthand of this name in place.
	shorthands_[size_t(id)] = std::move(definition);
	shorthand_ids_[name] = id;
	return id;
}

const ShorthandDefinition* PropertySpecification::GetShorthand(ShorthandId id) const {
	return size_t(id) < shorthands_.size() ? shorthands_[size_t(id)].get() : nullptr;
}
const ShorthandDefinition* PropertySpecification::GetShorthand(const String& name) const { return GetShorthand(GetShorthandId(name)); }
ShorthandId PropertySpecification::GetShorthandId(const String& name) const {
	auto it = shorthand_ids_.find(name);
	if (it == shorthand_ids_.end())
		it = shorthand_ids_.find(StringUtilities::ToLower(name));
	return it != shorthand_ids_.end() ? it->second : ShorthandId::Invalid;
}
const String& PropertySpecification::GetShorthandName(ShorthandId id) const {
	const ShorthandDefinition* definition = GetShorthand(id);
	return definition ? definition->name : empty_string;
}

bool PropertySpecification::ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& property_name,
	const String& property_value) const {
	String name = StringUtilities::ToLower(StringUtilities::StripWhitespace(property_name));
	if (PropertyId id = GetPropertyId(name); id != PropertyId::Invalid)
		return ParsePropertyDeclaration(dictionary, id, property_value);
	if (ShorthandId id = GetShorthandId(name); id != ShorthandId::Invalid)
		return ParseShorthandDeclaration(dictionary, id, property_value);
	return false;
}

bool PropertySpecification::ParsePropertyDeclaration(PropertyDictionary& dictionary, PropertyId id, const String& property_value) const {
	const PropertyDefinition* definition = GetProperty(id);
	if (!definition)
		return false;
	// Parsed into a local first, so a rejected value leaves the dictionary's current one alone.
	Property property;
	if (!definition->ParseValue(property, PlainValue(property_value)))
		return false;
	dictionary.SetProperty(id, property);
	return true;
}

bool PropertySpecification::ParseShorthandDeclaration(PropertyDictionary& dictionary, ShorthandId id, const String& property_value) const {
	const ShorthandDefinition* shorthand = GetShorthand(id);
	if (!shorthand)
		return false;
	// ParseShorthand stores items one at a time and can fail part-way. For a Box given "1px 2px
	// bad", two items may be set before the third fails; the temporary keeps them out of the
	// caller's dictionary.
	PropertyDictionary parsed;
	if (!ParseShorthand(parsed, *shorthand, property_value))
		return false;
	dictionary.Import(parsed);
	return true;
}

// On false, out may already hold some of the items, so the outermost caller has to discard it.
bool PropertySpecification::ParseShorthand(PropertyDictionary& out, const ShorthandDefinition& shorthand, const String& value) const {
	auto parse_item = [&](const ShorthandItem& item, const String& text) -> bool {
		if (item.type == ShorthandItem::Type::Property) {
			Property property;
			if (!item.property_definition->ParseValue(property, text))
				return false;
			out.SetProperty(item.property_id, property);
			return true;
		}
		const ShorthandDefinition* sub = GetShorthand(item.shorthand_id);
		return sub && ParseShorthand(out, *sub, text);
	};
	// Offers each value to the items in turn, moving only forwards. With items A, B and C, if A
	// refuses the first value and B takes it, the second is offered to C alone. Items passed over
	// are not set here, and a value that no remaining item accepts fails the whole.
	auto fall_through = [&](const StringList& values) -> bool {
		size_t item = 0;
		for (const String& text : values) {
			bool accepted = false;
			while (item < shorthand.items.size()) {
				if (parse_item(shorthand.items[item++], text)) {
					accepted = true;
					break;
				}
			}
			if (!accepted)
				return false;
		}
		return true;
	};

	const auto& items = shorthand.items;
	// These two types need the undivided text; the others share the split at white space further
	// down.
	switch (shorthand.type) {
	// Every item gets the entire text, and all of them have to accept it.
	case ShorthandType::RecursiveRepeat: {
		for (const ShorthandItem& item : items)
			if (!parse_item(item, value))
				return false;
		return true;
	}
	case ShorthandType::RecursiveCommaSeparated: {
		StringList values = SplitValues(value, true);
		if (values.empty())
			return false;
		size_t item = 0;
		for (const String& text : values) {
			bool accepted = false;
			while (item < items.size()) {
				// A repeating item stays current after accepting, so it can take the next value
				// too. A refusal moves on from an optional or repeating item, but ends the parse
				// at a required one. With items a? and b# and the text "x, y, z", if a refuses x,
				// then b is offered x, y and z in turn.
				const ShorthandItem& current = items[item];
				if (parse_item(current, text)) {
					accepted = true;
					if (!current.repeats)
						item++;
					break;
				}
				if (!current.optional && !current.repeats)
					return false;
				item++;
			}
			if (!accepted)
				return false;
		}
		return true;
	}
	default: break;
	}

	StringList values = SplitValues(value, false);
	// The cases below index the first and last value, so there has to be at least one.
	if (values.empty())
		return false;
	switch (shorthand.type) {
	case ShorthandType::Box: {
		if (values.size() > 4 || items.size() != 4)
			return false;
		// The row is the number of values less one, the column is the item, and the entry is the
		// value it takes. With "1px 2px", items 0 and 2 get 1px and items 1 and 3 get 2px; with
		// three values, item 3 reuses value 1.
		static const size_t pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
		for (size_t i = 0; i < 4; i++)
			if (!parse_item(items[i], values[pick[values.size() - 1][i]]))
				return false;
		return true;
	}
	case ShorthandType::Replicate: {
		if (values.size() > items.size())
			return false;
		// The last value fills the remaining items: two values over four items are used as 0, 1,
		// 1, 1.
		for (size_t i = 0; i < items.size(); i++)
			if (!parse_item(items[i], values[std::min(i, values.size() - 1)]))
				return false;
		return true;
	}
	case ShorthandType::Flex: {
		if (items.size() != 3)
			return false;
		if (StringUtilities::ToLower(values[0]) == "none") {
			if (values.size() != 1)
				return false;
			return parse_item(items[0], "0") && parse_item(items[1], "0") && parse_item(items[2], "auto");
		}
		// The defaults go in first so that the given values replace them. If the first item
		// accepts "2", the result is 2, 1 and 0px.
		if (!parse_item(items[0], "1") || !parse_item(items[1], "1") || !parse_item(items[2], "0px"))
			return false;
		return fall_through(values);
	}
	case ShorthandType::FallThrough: return fall_through(values);
	default: return false;
	}
}

// Adds to out without clearing it, following nested shorthands down to their properties. An
// unknown name returns false and leaves out as it was.
bool PropertySpecification::GetPropertiesOf(PropertyIdSet& out, const String& name) const {
	if (PropertyId id = GetPropertyId(name); id != PropertyId::Invalid) {
		out.Insert(id);
		return true;
	}
	const ShorthandDefinition* shorthand = GetShorthand(name);
	if (!shorthand)
		return false;
	for (const ShorthandItem& item : shorthand->items) {
		if (item.type == ShorthandItem::Type::Property)
			out.Insert(item.property_id);
		else
			GetPropertiesOf(out, GetShorthandName(item.shorthand_id));
	}
	return true;
}

} // namespace Rml
