#pragma once
// Selectors of style sheets and queries, and their matching against elements.
#include <RmlUi/Core/PropertyDictionary.h>
#include <RmlUi/Core/Types.h>

namespace Rml {

struct ComplexSelector;

struct AttributeSelector {
	enum class Type { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
	Type type = Type::Exists;
	String name;
	String value;
};

struct StructuralSelector {
	enum class Type { NthChild, NthLastChild, NthOfType, NthLastOfType, Empty, Not, Scope };
	Type type = Type::NthChild;
	int a = 0, b = 0;
	std::vector<ComplexSelector> selectors; // for :not()
};

enum class SelectorCombinator { None, Descendant, Child, NextSibling, SubsequentSibling };

struct CompoundSelector {
	String tag; // empty for the universal selector
	String id;
	StringList classes;
	StringList pseudo_classes;
	std::vector<AttributeSelector> attributes;
	std::vector<StructuralSelector> structural;
	// How this compound relates to the one on its left.
	SelectorCombinator combinator = SelectorCombinator::None;
};

struct ComplexSelector {
	std::vector<CompoundSelector> compounds; // left to right
	int specificity = 0;
};
using SelectorList = std::vector<ComplexSelector>;

// Parses a comma-separated selector list; on failure error says why.
bool ParseSelectorList(const String& text, SelectorList& out, String& error);
// scope is the element that :scope stands for (null: the element's document).
bool MatchSelector(const ComplexSelector& selector, const Element* element, const Element* scope = nullptr);
bool MatchSelectorList(const SelectorList& selectors, const Element* element, const Element* scope = nullptr);

struct StyleSheetRule {
	ComplexSelector selector;
	SharedPtr<const PropertyDictionary> properties;
	String source;
	int line = 0;
};

} // namespace Rml
