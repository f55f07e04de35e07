/*
 * Parses selector text into lists of complex selectors and tests elements against them. Parsing
 * runs from left to right: a list is split at commas, a complex selector becomes a row of
 * compounds, and each compound keeps the combinator that ties it to its left neighbour. Matching
 * starts with the element itself at the last compound and works back through parents and earlier
 * siblings. The argument of :not is a list of its own, so parsing and matching both recurse for
 * it, within a depth limit.
 */
#include "StyleSheetSelector.h"
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/StringUtilities.h>
#include <algorithm>
#include <cstdlib>

namespace Rml {

namespace {
	// As an example, div#a.b scores 10000 + 1000000 + 100000 = 1110000.
	constexpr int kTagSpecificity = 10000;
	constexpr int kClassSpecificity = 100000;
	constexpr int kIdSpecificity = 1000000;
	constexpr int kMaxNotDepth = 8;
	// Each compound can cost one level of recursion in MatchFrom, so this limit bounds that depth
	// too.
	constexpr size_t kMaxCompounds = 64;

	bool IsIdentChar(char c) {
		// isalnum is undefined for negative values other than EOF, hence the cast. Bytes from 0x80
		// up are let through so that UTF-8 letters can be part of a name.
		unsigned char u = (unsigned char)c;
		return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
	}

	class SelectorReader {
	public:
		SelectorReader(const String& text, int depth) : s_(text), depth_(depth) {}

		// Reads the whole text or fails. A comma must be followed by another selector, so an empty
		// text and a trailing comma both give the empty selector error. On failure, out may still
		// hold the selectors read so far.
		bool ReadList(SelectorList& out, String& error) {
			SkipSpace();
			while (true) {
				ComplexSelector selector;
				if (!ReadComplex(selector, error))
					return false;
				out.push_back(std::move(selector));
				SkipSpace();
				if (pos_ >= s_.size())
					return true;
				if (s_[pos_] != ',') {
					error = "unexpected '" + String(1, s_[pos_]) + "'";
					return false;
				}
				pos_++;
				SkipSpace();
			}
		}

	private:
		void SkipSpace() {
			while (pos_ < s_.size() && StringUtilities::IsWhitespace(s_[pos_]))
				pos_++;
		}
		String ReadIdent() {
			size_t start = pos_;
			while (pos_ < s_.size() && IsIdentChar(s_[pos_]))
				pos_++;
			return s_.substr(start, pos_ - start);
		}
		// Text up to the matching closing parenthesis.
		bool ReadParenthesised(String& out) {
			// pos_ is already behind the opening parenthesis, hence level 1. For the remaining
			// text :nth-child(2)) the inner pair raises the level to 2 and back, and out becomes
			// :nth-child(2).
			int level = 1;
			size_t start = pos_;
			while (pos_ < s_.size()) {
				char c = s_[pos_++];
				if (c == '(')
					level++;
				else if (c == ')' && --level == 0) {
					out = s_.substr(start, pos_ - start - 1);
					return true;
				}
			}
			return false;
		}

		bool ReadComplex(ComplexSelector& selector, String& error) {
			// The combinator is stored with the compound on its right: in a > b c, a has None, b
			// has Child and c has Descendant.
			SelectorCombinator combinator = SelectorCombinator::None;
			while (true) {
				CompoundSelector compound;
				if (!ReadCompound(compound, error))
					return false;
				compound.combinator = combinator;
				selector.compounds.push_back(std::move(compound));
				if (selector.compounds.size() > kMaxCompounds) {
					error = "selector too long";
					return false;
				}
				// Remembers where the compound ended, since space that no combinator sign follows
				// is itself the descendant combinator.
				size_t before = pos_;
				SkipSpace();
				if (pos_ >= s_.size() || s_[pos_] == ',' || s_[pos_] == ')')
					break;
				char c = s_[pos_];
				if (c == '>' || c == '+' || c == '~') {
					combinator = c == '>' ? SelectorCombinator::Child
									: c == '+' ? SelectorCombinator::NextSibling
											   : SelectorCombinator::SubsequentSibling;
					pos_++;
					SkipSpace();
				} else if (pos_ > before) {
					combinator = SelectorCombinator::Descendant;
				} else {
					error = "unexpected '" + String(1, c) + "'";
					return false;
				}
			}
			int specificity = 0;
			for (const CompoundSelector& c : selector.compounds) {
				if (!c.tag.empty())
					specificity += kTagSpecificity;
				if (!c.id.empty())
					specificity += kIdSpecificity;
				specificity += kClassSpecificity * int(c.classes.size() + c.pseudo_classes.size() + c.attributes.size());
				for (const StructuralSelector& s : c.structural) {
					// The :not itself adds nothing; its most specific argument counts. For
					// :not(.a, #b) that is 1000000.
					if (s.type == StructuralSelector::Type::Not) {
						int max = 0;
						for (const ComplexSelector& inner : s.selectors)
							max = std::max(max, inner.specificity);
						specificity += max;
					} else {
						specificity += kClassSpecificity;
					}
				}
			}
			selector.specificity = specificity;
			return true;
		}

		// Reads a tag or *, then any mix of id, class, attribute and pseudo-class parts. The *
		// leaves tag empty, which fits every tag, and sets any so that the compound is not taken
		// for an empty one. Tags are lowercased, while ids and classes keep their case.
		bool ReadCompound(CompoundSelector& compound, String& error) {
			bool any = false;
			if (pos_ < s_.size() && s_[pos_] == '*') {
				pos_++;
				any = true;
			} else if (pos_ < s_.size() && IsIdentChar(s_[pos_])) {
				compound.tag = StringUtilities::ToLower(ReadIdent());
				any = true;
			}
			while (pos_ < s_.size()) {
				char c = s_[pos_];
				if (c == '#' || c == '.') {
					pos_++;
					String name = ReadIdent();
					if (name.empty()) {
						error = String("missing name after '") + c + "'";
						return false;
					}
					if (c == '#')
						compound.id = name;
					else
						compound.classes.push_back(name);
				} else if (c == '[') {
					pos_++;
					if (!ReadAttribute(compound, error))
						return false;
				} else if (c == ':') {
					pos_++;
					if (pos_ < s_.size() && s_[pos_] == ':') {
						error = "pseudo-elements are not supported";
						return false;
					}
					if (!ReadPseudo(compound, error))
						return false;
				} else {
					break;
				}
				any = true;
			}
			if (!any) {
				error = pos_ < s_.size() ? "unexpected '" + String(1, s_[pos_]) + "'" : "empty selector";
				return false;
			}
			return true;
		}

		// Starts behind the opening bracket and, on success, ends behind the closing one. Without
		// an operator the type keeps its initial value.
		bool ReadAttribute(CompoundSelector& compound, String& error) {
			SkipSpace();
			AttributeSelector attribute;
			attribute.name = ReadIdent();
			if (attribute.name.empty()) {
				error = "missing attribute name";
				return false;
			}
			SkipSpace();
			if (pos_ >= s_.size()) {
				error = "unterminated attribute selector";
				return false;
			}
			if (s_[pos_] != ']') {
				char op = s_[pos_];
				if (op == '=') {
					attribute.type = AttributeSelector::Type::Equals;
					pos_++;
				} else if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '=' && String("~|^$*").find(op) != String::npos) {
					attribute.type = op == '~' ? AttributeSelector::Type::Includes
						: op == '|'			   ? AttributeSelector::Type::DashMatch
						: op == '^'			   ? AttributeSelector::Type::Prefix
						: op == '$'			   ? AttributeSelector::Type::Suffix
											   : AttributeSelector::Type::Substring;
					pos_ += 2;
				} else {
					error = "bad attribute operator";
					return false;
				}
				SkipSpace();
				if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
					char quote = s_[pos_++];
					size_t end = s_.find(quote, pos_);
					if (end == String::npos) {
						error = "unterminated string";
						return false;
					}
					attribute.value = s_.substr(pos_, end - pos_);
					pos_ = end + 1;
				} else {
					attribute.value = ReadIdent();
				}
				SkipSpace();
				if (pos_ >= s_.size() || s_[pos_] != ']') {
					error = "unterminated attribute selector";
					return false;
				}
			}
			pos_++;
			compound.attributes.push_back(std::move(attribute));
			return true;
		}

		// Reads the an+b form: 2n+1 gives 2 and 1, -n+3 gives -1 and 3, and a plain 4 gives 0 and
		// 4. Whitespace is removed first, so 2n + 1 works as well.
		static bool ParseNth(String text, int& a, int& b) {
			text = StringUtilities::ToLower(text);
			text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return StringUtilities::IsWhitespace(c); }), text.end());
			if (text == "odd") {
				a = 2, b = 1;
				return true;
			}
			// This keyword contains an n, so it must be handled before the search for one below.
			if (text == "even") {
				a = 2, b = 0;
				return true;
			}
			auto parse_int = [](const String& t, int& out) {
				// At most 9 characters, sign included, so the value fits a 32-bit int and atoi
				// cannot overflow.
				if (t.empty() || t.size() > 9)
					return false;
				size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
				if (i >= t.size())
					return false;
				for (size_t j = i; j < t.size(); j++)
					if (!std::isdigit((unsigned char)t[j]))
						return false;
				out = std::atoi(t.c_str());
				return true;
			};
			size_t n = text.find('n');
			if (n == String::npos) {
				a = 0;
				return parse_int(text, b);
			}
			String a_text = text.substr(0, n), b_text = text.substr(n + 1);
			if (a_text.empty() || a_text == "+")
				a = 1;
			else if (a_text == "-")
				a = -1;
			else if (!parse_int(a_text, a))
				return false;
			b = 0;
			return b_text.empty() || parse_int(b_text, b);
		}

		// The nth forms and :not require an argument, and other names refuse one. A name not known
		// here is kept as a pseudo-class and compared with the element's state when matching, so a
		// misspelt one is no error; it matches only if the element has that pseudo-class set.
		bool ReadPseudo(CompoundSelector& compound, String& error) {
			String name = StringUtilities::ToLower(ReadIdent());
			if (name.empty()) {
				error = "missing pseudo-class name";
				return false;
			}
			String argument;
			bool has_argument = false;
			if (pos_ < s_.size() && s_[pos_] == '(') {
				pos_++;
				if (!ReadParenthesised(argument)) {
					error = "unterminated '('";
					return false;
				}
				has_argument = true;
			}
			using T = StructuralSelector::Type;
			StructuralSelector structural;
			auto simple = [&](T type, int a, int b) {
				structural.type = type;
				structural.a = a;
				structural.b = b;
				compound.structural.push_back(structural);
				return true;
			};
			if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
				int a, b;
				if (!has_argument || !ParseNth(argument, a, b)) {
					error = "bad argument of :" + name;
					return false;
				}
				T type = name == "nth-child" ? T::NthChild
					: name == "nth-last-child" ? T::NthLastChild
					: name == "nth-of-type"	   ? T::NthOfType
											   : T::NthLastOfType;
				return simple(type, a, b);
			}
			if (has_argument && name != "not") {
				error = ":" + name + " takes no argument";
				return false;
			}
			if (name == "first-child") return simple(T::NthChild, 0, 1);
			if (name == "last-child") return simple(T::NthLastChild, 0, 1);
			if (name == "first-of-type") return simple(T::NthOfType, 0, 1);
			if (name == "last-of-type") return simple(T::NthLastOfType, 0, 1);
			// First from the front and first from the back together mean that there is no other
			// sibling.
			if (name == "only-child") return simple(T::NthChild, 0, 1) && simple(T::NthLastChild, 0, 1);
			if (name == "only-of-type") return simple(T::NthOfType, 0, 1) && simple(T::NthLastOfType, 0, 1);
			if (name == "empty") return simple(T::Empty, 0, 0);
			if (name == "scope") return simple(T::Scope, 0, 0);
			if (name == "not") {
				if (!has_argument) {
					error = ":not needs an argument";
					return false;
				}
				if (depth_ >= kMaxNotDepth) {
					error = ":not nested too deeply";
					return false;
				}
				// The inner reader must get through the whole argument, and its error text is
				// passed on unchanged.
				SelectorReader inner(argument, depth_ + 1);
				structural.type = T::Not;
				if (!inner.ReadList(structural.selectors, error))
					return false;
				compound.structural.push_back(std::move(structural));
				return true;
			}
			compound.pseudo_classes.push_back(name);
			return true;
		}

		const String& s_;
		size_t pos_ = 0;
		int depth_;
	};

	// Text nodes are neither matched nor counted as siblings.
	bool IsSelectorElement(const Element* e) { return e->GetTagName() != "#text"; }

	// Element siblings in document order, without text and generated children.
	void GetSiblingIndex(const Element* e, bool of_type, int& index, int& count) {
		// Positions start at 1, and an element without a parent is 1 of 1. With of_type, only
		// siblings with the same tag count: among p, div, p the last one has index 2 of 2.
		index = 0;
		count = 0;
		const Element* parent = e->GetParentNode();
		if (!parent) {
			index = count = 1;
			return;
		}
		int n = parent->GetNumChildren(false);
		for (int i = 0; i < n; i++) {
			const Element* child = parent->GetChild(i);
			if (!IsSelectorElement(child) || (of_type && child->GetTagName() != e->GetTagName()))
				continue;
			count++;
			if (child == e)
				index = count;
		}
	}

	// True if position equals a * n + b for some n from 0 up. With 2n+1, position 5 gives diff 4
	// and n 2. With -n+3, position 2 gives n 1, but position 4 gives n -1 and fails. An a of 0 is
	// handled first, as it would divide by zero.
	bool NthMatches(int a, int b, int position) {
		if (a == 0)
			return position == b;
		int diff = position - b;
		return diff % a == 0 && diff / a >= 0;
	}

	bool MatchAttribute(const AttributeSelector& s, const Element* e) {
		const Variant* v = e->GetAttribute(s.name);
		if (!v)
			return false;
		if (s.type == AttributeSelector::Type::Exists)
			return true;
		String value = v->Get<String>();
		switch (s.type) {
		case AttributeSelector::Type::Equals: return value == s.value;
		case AttributeSelector::Type::Includes: {
			// Without this test, two spaces in a row would yield an empty word that equals the
			// empty value.
			if (s.value.empty())
				return false;
			String word;
			// The added space closes the last word.
			for (char c : value + " ") {
				if (StringUtilities::IsWhitespace(c)) {
					if (word == s.value)
						return true;
					word.clear();
				} else
					word += c;
			}
			return false;
		}
		// For the value en this accepts en and en-us but not english.
		case AttributeSelector::Type::DashMatch: return value == s.value || StringUtilities::StartsWith(value, s.value + "-");
		case AttributeSelector::Type::Prefix: return !s.value.empty() && StringUtilities::StartsWith(value, s.value);
		case AttributeSelector::Type::Suffix: return !s.value.empty() && StringUtilities::EndsWith(value, s.value);
		// find succeeds for an empty string, so without the first test each value would match.
		case AttributeSelector::Type::Substring: return !s.value.empty() && value.find(s.value) != String::npos;
		default: return false;
		}
	}

	bool MatchCompound(const CompoundSelector& c, const Element* e, const Element* scope) {
		if (!c.tag.empty() && c.tag != e->GetTagName())
			return false;
		if (!c.id.empty() && c.id != e->GetId())
			return false;
		for (const String& name : c.classes)
			if (!e->IsClassSet(name))
				return false;
		for (const String& name : c.pseudo_classes)
			if (!e->IsPseudoClassSet(name))
				return false;
		for (const AttributeSelector& a : c.attributes)
			if (!MatchAttribute(a, e))
				return false;
		for (const StructuralSelector& s : c.structural) {
			using T = StructuralSelector::Type;
			switch (s.type) {
			case T::NthChild:
			case T::NthLastChild:
			case T::NthOfType:
			case T::NthLastOfType: {
				bool of_type = s.type == T::NthOfType || s.type == T::NthLastOfType;
				bool last = s.type == T::NthLastChild || s.type == T::NthLastOfType;
				int index, count;
				GetSiblingIndex(e, of_type, index, count);
				// Counting from the end turns index 4 of 5 into position 2.
				if (!NthMatches(s.a, s.b, last ? count - index + 1 : index))
					return false;
				break;
			}
			case T::Empty:
				// Text children count here, unlike in sibling positions.
				if (e->GetNumChildren(false) != 0)
					return false;
				break;
			case T::Scope:
				// With a scope given, only that element fits; otherwise the document element does.
				if (scope ? e != scope : !e->IsDocumentElement())
					return false;
				break;
			case T::Not:
				if (MatchSelectorList(s.selectors, e, scope))
					return false;
				break;
			}
		}
		return true;
	}

	const Element* PreviousElementSibling(const Element* e) {
		for (const Element* s = e->GetPreviousSibling(); s; s = s->GetPreviousSibling())
			if (IsSelectorElement(s))
				return s;
		return nullptr;
	}

	// Failure classes bound the backtracking: a failure that no other ancestor or
	// sibling can cure is reported upwards so the search stops there.
	enum class Result { Matches, FailsLocally, FailsAllSiblings, FailsCompletely };

	// Tests compounds 0 to index with e in the place of the last of them, and moves left by
	// recursion. FailsLocally tells the caller to try its next candidate.
	Result MatchFrom(const ComplexSelector& s, size_t index, const Element* e, const Element* scope) {
		const CompoundSelector& c = s.compounds[index];
		if (!MatchCompound(c, e, scope))
			return Result::FailsLocally;
		if (index == 0)
			return Result::Matches;
		switch (c.combinator) {
		case SelectorCombinator::Descendant: {
			for (const Element* p = e->GetParentNode(); p; p = p->GetParentNode()) {
				Result r = MatchFrom(s, index - 1, p, scope);
				if (r == Result::Matches || r == Result::FailsCompletely)
					return r;
			}
			// A retry from further up would see only a subset of these ancestors, so it could not
			// succeed either.
			return Result::FailsCompletely;
		}
		case SelectorCombinator::Child: {
			const Element* p = e->GetParentNode();
			if (!p)
				return Result::FailsCompletely;
			Result r = MatchFrom(s, index - 1, p, scope);
			// All siblings of e share this parent. In a > b ~ c, once a b turns out to have the
			// wrong parent, no other b beside it is tried.
			return r == Result::Matches || r == Result::FailsCompletely ? r : Result::FailsAllSiblings;
		}
		case SelectorCombinator::NextSibling: {
			const Element* prev = PreviousElementSibling(e);
			if (!prev)
				return Result::FailsAllSiblings;
			return MatchFrom(s, index - 1, prev, scope);
		}
		case SelectorCombinator::SubsequentSibling: {
			for (const Element* prev = PreviousElementSibling(e); prev; prev = PreviousElementSibling(prev)) {
				Result r = MatchFrom(s, index - 1, prev, scope);
				// Only a local failure can be cured by an earlier sibling.
				if (r != Result::FailsLocally)
					return r;
			}
			return Result::FailsAllSiblings;
		}
		case SelectorCombinator::None: break;
		}
		return Result::FailsCompletely;
	}
} // namespace

// All or nothing: one bad selector in the list leaves out empty.
bool ParseSelectorList(const String& text, SelectorList& out, String& error) {
	SelectorReader reader(text, 0);
	out.clear();
	if (!reader.ReadList(out, error)) {
		out.clear();
		return false;
	}
	return true;
}

// The test for empty compounds also keeps size() - 1 from wrapping around.
bool MatchSelector(const ComplexSelector& selector, const Element* element, const Element* scope) {
	if (selector.compounds.empty() || !IsSelectorElement(element))
		return false;
	return MatchFrom(selector, selector.compounds.size() - 1, element, scope) == Result::Matches;
}

// One match is enough, and an empty list matches nothing.
bool MatchSelectorList(const SelectorList& selectors, const Element* element, const Element* scope) {
	for (const ComplexSelector& s : selectors)
		if (MatchSelector(s, element, scope))
			return true;
	return false;
}

} // namespace Rml
