/*
 * Stores style rules in order and finds those that apply to an element. Each rule is filed under
 * one key of its last compound; a lookup gathers the buckets that fit the element, tests those
 * candidates in full and merges the matching rules into one definition. Elements that match the
 * same rules share a cached definition, and adding rules drops the cache. A rule's index doubles
 * as its source order, so rules are only appended.
 */
#include "StyleSheetSelector.h"
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/StyleSheet.h>
#include <algorithm>

namespace Rml {

StyleSheet::StyleSheet() = default;
StyleSheet::~StyleSheet() = default;

size_t StyleSheet::KeyHash::operator()(const std::vector<uint32_t>& key) const {
	size_t h = 1469598103934665603ull;
	for (uint32_t v : key)
		h = (h ^ v) * 1099511628211ull;
	return h;
}

// Files the rule in exactly one bucket: #a.b goes under its id only. An element lacking that key
// could not match anyway, so the lookup loses nothing.
void StyleSheet::Index(size_t rule_index) {
	const CompoundSelector& last = rules_[rule_index]->selector.compounds.back();
	uint32_t i = uint32_t(rule_index);
	if (!last.id.empty())
		by_id_[last.id].push_back(i);
	else if (!last.classes.empty())
		by_class_[last.classes.front()].push_back(i);
	else if (!last.tag.empty())
		by_tag_[last.tag].push_back(i);
	else
		universal_.push_back(i);
}

void StyleSheet::AddRule(SharedPtr<const StyleSheetRule> rule) {
	if (!rule || rule->selector.compounds.empty())
		return;
	rules_.push_back(std::move(rule));
	Index(rules_.size() - 1);
	definitions_.clear();
}

void StyleSheet::MergeStyleSheet(const StyleSheet& other) {
	for (const auto& rule : other.rules_) {
		rules_.push_back(rule);
		Index(rules_.size() - 1);
	}
	definitions_.clear();
}

SharedPtr<const ElementDefinition> StyleSheet::GetElementDefinition(const Element* element) const {
	std::vector<uint32_t> candidates;
	auto add = [&](const std::unordered_map<String, std::vector<uint32_t>>& map, const String& key) {
		auto it = map.find(key);
		if (it != map.end())
			candidates.insert(candidates.end(), it->second.begin(), it->second.end());
	};
	if (!element->GetId().empty())
		add(by_id_, element->GetId());
	for (const String& name : element->GetClassList())
		add(by_class_, name);
	add(by_tag_, element->GetTagName());
	candidates.insert(candidates.end(), universal_.begin(), universal_.end());
	// Restores rule order across the buckets, which the cache key and the tie-breaking below both
	// rely on.
	std::sort(candidates.begin(), candidates.end());
	candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

	std::vector<uint32_t> matched;
	for (uint32_t index : candidates)
		if (MatchSelector(rules_[index]->selector, element))
			matched.push_back(index);
	if (matched.empty())
		return nullptr;

	auto found = definitions_.find(matched);
	if (found != definitions_.end())
		return found->second;

	// Later rules win among equal specificities: sort by specificity, then order.
	std::vector<uint32_t> ordered = matched;
	// With specificities 100000, 10000 and 100000 for rules 0, 1 and 2, the order becomes 1, 0, 2.
	std::stable_sort(ordered.begin(), ordered.end(), [&](uint32_t a, uint32_t b) {
		return rules_[a]->selector.specificity < rules_[b]->selector.specificity;
	});
	PropertyDictionary properties;
	for (uint32_t index : ordered)
		properties.Import(*rules_[index]->properties, rules_[index]->selector.specificity);
	auto definition = MakeShared<const ElementDefinition>(std::move(properties));
	definitions_.emplace(std::move(matched), definition);
	return definition;
}

} // namespace Rml
