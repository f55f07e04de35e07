#pragma once
#include "PropertyDictionary.h"
#include "Types.h"
#include <unordered_map>

namespace Rml {

struct StyleSheetRule;

// Properties an element takes from the style sheet, with their specificities.
class ElementDefinition {
public:
	explicit ElementDefinition(PropertyDictionary properties) : properties_(std::move(properties)) {}
	const Property* GetProperty(PropertyId id) const { return properties_.GetProperty(id); }
	const PropertyDictionary& GetProperties() const { return properties_; }

private:
	PropertyDictionary properties_;
};

// A compiled set of rules.
class StyleSheet {
public:
	StyleSheet();
	~StyleSheet();
	StyleSheet(const StyleSheet&) = delete;
	StyleSheet& operator=(const StyleSheet&) = delete;

	// Definition for the rules that match the element; shared between elements that match the same rules.
	SharedPtr<const ElementDefinition> GetElementDefinition(const Element* element) const;
	// Appends the rules of another sheet after this one's.
	void MergeStyleSheet(const StyleSheet& other);
	void AddRule(SharedPtr<const StyleSheetRule> rule);
	size_t GetNumRules() const { return rules_.size(); }
	const std::vector<SharedPtr<const StyleSheetRule>>& GetRules() const { return rules_; }

private:
	void Index(size_t rule_index);

	std::vector<SharedPtr<const StyleSheetRule>> rules_;
	std::unordered_map<String, std::vector<uint32_t>> by_id_, by_class_, by_tag_;
	std::vector<uint32_t> universal_;
	struct KeyHash {
		size_t operator()(const std::vector<uint32_t>& key) const;
	};
	mutable std::unordered_map<std::vector<uint32_t>, SharedPtr<const ElementDefinition>, KeyHash> definitions_;
};

} // namespace Rml
