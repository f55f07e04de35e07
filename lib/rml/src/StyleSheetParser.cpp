/*
 * Turns RCSS text into media blocks, each a query with the style sheet that its rules go to. A
 * reader walks the text once: it cuts each rule into prelude and body, has the selector code parse
 * the prelude and the declaration splitter the body, and adds one rule per selector to the block
 * for the current query. A media at-rule parses its query and runs the rule loop again for its
 * contents. Problems are logged with a line number, and reading goes on behind them.
 */
#include "StyleSheetParser.h"
#include <cstring>
#include "PropertyParsers.h"
#include "StyleSheetSelector.h"
#include <RmlUi/Core/ID.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheet.h>
#include <RmlUi/Core/StyleSheetSpecification.h>

namespace Rml {

namespace {
	// Caps the mutual recursion of ReadRules and ReadAtRule, so nested media blocks in the text
	// cannot drive the stack ever deeper.
	constexpr int kMaxNesting = 16;

	class Reader {
	public:
		Reader(const String& text, const String& source, int line) : s_(text), source_(source), line_(line) {}

		void Run(std::vector<StyleSheetContainer::MediaBlock>& blocks) { ReadRules(blocks, nullptr, 0); }

	private:
		void Warn(int line, const String& message) { Log::ParseError(source_, line, "%s", message.c_str()); }

		bool AtEnd() const { return pos_ >= s_.size(); }
		// The only place that moves pos_, which keeps line_ in step with it. Callers must rule out
		// the end of the text first.
		void Advance() {
			if (s_[pos_] == '\n')
				line_++;
			pos_++;
		}
		void SkipSpaceAndComments() {
			while (!AtEnd()) {
				if (StringUtilities::IsWhitespace(s_[pos_]))
					Advance();
				else if (s_.compare(pos_, 2, "/*") == 0) {
					size_t end = s_.find("*/", pos_ + 2);
					size_t stop = end == String::npos ? s_.size() : end + 2;
					while (pos_ < stop)
						Advance();
				} else
					break;
			}
		}
		// Text up to (not including) one of the stop characters at nesting level 0,
		// skipping comments and quoted strings.
		String ReadUntil(const char* stops) {
			// pos_ is left on the stop character, or at the end if none was found, so callers test
			// AtEnd before they look at it.
			String out;
			int parens = 0;
			while (!AtEnd()) {
				char c = s_[pos_];
				if (s_.compare(pos_, 2, "/*") == 0) {
					SkipSpaceAndComments();
					out += ' ';
					continue;
				}
				if (c == '"' || c == '\'') {
					out += c;
					Advance();
					while (!AtEnd() && s_[pos_] != c) {
						// A newline ends an unclosed string, so a stray quote does not swallow the
						// lines that follow.
						if (s_[pos_] == '\n')
							break;
						out += s_[pos_];
						Advance();
					}
					if (!AtEnd() && s_[pos_] == c) {
						out += c;
						Advance();
					}
					continue;
				}
				// Stop characters inside parentheses are plain text, like the semicolon in
				// url(a;b).
				if (c == '(')
					parens++;
				else if (c == ')' && parens > 0)
					parens--;
				// strchr also finds the terminator of stops, so without the extra test a zero byte
				// in the text would pass for a stop character.
				if (parens == 0 && c != '\0' && std::strchr(stops, c))
					break;
				out += c;
				Advance();
			}
			return out;
		}
		// Skips a block whose '{' was just read.
		void SkipBlock() {
			// For the remaining text a{b}c} the level goes 1, 2, 1, 0, and reading ends behind the
			// last brace.
			int level = 1;
			while (!AtEnd() && level > 0) {
				ReadUntil("{}");
				if (AtEnd())
					break;
				level += s_[pos_] == '{' ? 1 : -1;
				Advance();
			}
		}

		// Returns the last block if its query equals the wanted one, else appends a new block.
		// Looking at the last block alone keeps the source order: a plain rule, a media rule and
		// another plain rule give three blocks. The reference is valid until blocks grows again.
		StyleSheetContainer::MediaBlock& CurrentBlock(std::vector<StyleSheetContainer::MediaBlock>& blocks,
			const StyleSheetContainer::MediaBlock* query) {
			bool need_new = true;
			if (!blocks.empty() && blocks.back().stylesheet) {
				const auto& last = blocks.back();
				if (query)
					need_new = last.modifier != query->modifier || !SameQuery(last.properties, query->properties);
				else
					need_new = last.properties.GetNumProperties() != 0 || last.modifier != MediaQueryModifier::None;
			}
			if (need_new) {
				StyleSheetContainer::MediaBlock block;
				if (query) {
					block.properties = query->properties;
					block.modifier = query->modifier;
				}
				block.stylesheet = MakeShared<StyleSheet>();
				blocks.push_back(std::move(block));
			}
			return blocks.back();
		}
		static bool SameQuery(const PropertyDictionary& a, const PropertyDictionary& b) {
			if (a.GetNumProperties() != b.GetNumProperties())
				return false;
			// With equal counts, checking in one direction is enough.
			for (const auto& [id, p] : a.GetProperties()) {
				const Property* q = b.GetProperty(id);
				if (!q || !(*q == p))
					return false;
			}
			return true;
		}

		// Rules until the end of the text, or until the '}' that closes an enclosing block.
		void ReadRules(std::vector<StyleSheetContainer::MediaBlock>& blocks, const StyleSheetContainer::MediaBlock* query, int depth) {
			// Each pass must consume text or return, or the loop would not end.
			while (true) {
				SkipSpaceAndComments();
				if (AtEnd())
					return;
				if (s_[pos_] == '}') {
					if (depth > 0) {
						Advance();
						return;
					}
					Warn(line_, "Unexpected '}' in style sheet.");
					Advance();
					continue;
				}
				int rule_line = line_;
				if (s_[pos_] == '@') {
					ReadAtRule(blocks, depth);
					continue;
				}
				String prelude = ReadUntil("{};");
				if (AtEnd() || s_[pos_] != '{') {
					Warn(rule_line, "Expected '{' after selector '" + StringUtilities::StripWhitespace(prelude) + "'.");
					// Inside a media block the closing brace stays unread, since the next pass
					// needs it to end that block. At depth 0 it is consumed here, which avoids a
					// second warning.
					if (!AtEnd() && s_[pos_] == ';')
						Advance();
					else if (!AtEnd() && s_[pos_] == '}' && depth == 0)
						Advance();
					continue;
				}
				Advance();
				int body_line = line_;
				String body = ReadUntil("{}");
				if (!AtEnd() && s_[pos_] == '{') {
					Warn(line_, "Nested blocks are not allowed in a rule; the rule is skipped.");
					Advance();
					SkipBlock();
					ReadUntil("}");
					if (!AtEnd())
						Advance();
					continue;
				}
				// A rule cut off by the end of the text is still parsed with the declarations read
				// so far.
				if (AtEnd())
					Warn(rule_line, "Style sheet ended inside a rule.");
				else
					Advance();

				SelectorList selectors;
				String error;
				String selector_text = StringUtilities::StripWhitespace(prelude);
				if (!ParseSelectorList(selector_text, selectors, error)) {
					Warn(rule_line, "Invalid selector '" + selector_text + "' (" + error + "); the rule is skipped.");
					continue;
				}
				// All selectors of the list share this one dictionary, while each gets its own
				// rule, because specificity belongs to the single selector.
				auto properties = MakeShared<PropertyDictionary>();
				StyleSheetParser::ParseDeclarations(*properties, body, source_, body_line);
				properties->SetSourceOfAllProperties(MakeShared<const PropertySource>(source_, rule_line, selector_text));
				// Fetched only after the selectors parsed, so a media block whose rules are all
				// rejected leaves no empty entry.
				StyleSheetContainer::MediaBlock& block = CurrentBlock(blocks, query);
				for (ComplexSelector& selector : selectors) {
					auto rule = MakeShared<StyleSheetRule>();
					rule->selector = std::move(selector);
					rule->properties = properties;
					rule->source = source_;
					rule->line = rule_line;
					block.stylesheet->AddRule(std::move(rule));
				}
			}
		}

		void ReadAtRule(std::vector<StyleSheetContainer::MediaBlock>& blocks, int depth) {
			int at_line = line_;
			Advance();
			String prelude = ReadUntil("{};");
			// The name also ends at a parenthesis, so @media(width: 1px) is read as media.
			size_t name_end = 0;
			while (name_end < prelude.size() && !StringUtilities::IsWhitespace(prelude[name_end]) && prelude[name_end] != '(')
				name_end++;
			String name = StringUtilities::ToLower(prelude.substr(0, name_end));
			String rest = StringUtilities::StripWhitespace(prelude.substr(name_end));
			if (AtEnd() || s_[pos_] != '{') {
				if (!AtEnd() && s_[pos_] == ';')
					Advance();
				Warn(at_line, "Unsupported at-rule '@" + name + "' is skipped.");
				return;
			}
			Advance();
			if (name == "media") {
				if (depth + 1 > kMaxNesting) {
					Warn(at_line, "Media blocks nested too deeply; the block is skipped.");
					SkipBlock();
					return;
				}
				StyleSheetContainer::MediaBlock query;
				if (!ParseMediaQuery(rest, query)) {
					Warn(at_line, "Invalid media query '" + rest + "'; the block is skipped.");
					SkipBlock();
					return;
				}
				// ReadRules consumes the closing brace. It gets a pointer to the local query,
				// which lives until the call returns.
				ReadRules(blocks, &query, depth + 1);
				return;
			}
			Warn(at_line, "At-rule '@" + name + "' is not supported yet; its block is skipped.");
			SkipBlock();
		}

		// Accepts an optional leading not, then features in parentheses that may be joined by and.
		// A feature needs a known name, a colon and a valid value, so screen or (width) makes the
		// whole query invalid.
		bool ParseMediaQuery(String text, StyleSheetContainer::MediaBlock& query) {
			text = StringUtilities::ToLower(StringUtilities::StripWhitespace(text));
			if (StringUtilities::StartsWith(text, "not ")) {
				query.modifier = MediaQueryModifier::Not;
				text = StringUtilities::StripWhitespace(text.substr(4));
			}
			if (text.empty())
				return false;
			size_t pos = 0;
			while (pos < text.size()) {
				while (pos < text.size() && StringUtilities::IsWhitespace(text[pos]))
					pos++;
				if (text.compare(pos, 3, "and") == 0 && pos > 0) {
					pos += 3;
					continue;
				}
				if (pos >= text.size())
					break;
				if (text[pos] != '(')
					return false;
				size_t close = text.find(')', pos);
				if (close == String::npos)
					return false;
				String feature = text.substr(pos + 1, close - pos - 1);
				pos = close + 1;
				size_t colon = feature.find(':');
				if (colon == String::npos)
					return false;
				String name = StringUtilities::StripWhitespace(feature.substr(0, colon));
				String value = StringUtilities::StripWhitespace(feature.substr(colon + 1));
				if (!AddFeature(query.properties, name, value))
					return false;
			}
			return query.properties.GetNumProperties() > 0;
		}

		// Stores the value under the feature's id cast to a PropertyId. QueryHolds casts it back
		// and expects matching value types: a vector for ratios, 0 or 1 for orientation, a string
		// for themes.
		static bool AddFeature(PropertyDictionary& properties, const String& name, const String& value) {
			struct Feature {
				const char* name;
				MediaQueryId id;
				int kind; // 0 length, 1 ratio, 2 resolution, 3 orientation, 4 theme
			};
			static const Feature features[] = {{"width", MediaQueryId::Width, 0}, {"min-width", MediaQueryId::MinWidth, 0},
				{"max-width", MediaQueryId::MaxWidth, 0}, {"height", MediaQueryId::Height, 0},
				{"min-height", MediaQueryId::MinHeight, 0}, {"max-height", MediaQueryId::MaxHeight, 0},
				{"aspect-ratio", MediaQueryId::AspectRatio, 1}, {"min-aspect-ratio", MediaQueryId::MinAspectRatio, 1},
				{"max-aspect-ratio", MediaQueryId::MaxAspectRatio, 1}, {"resolution", MediaQueryId::Resolution, 2},
				{"min-resolution", MediaQueryId::MinResolution, 2}, {"max-resolution", MediaQueryId::MaxResolution, 2},
				{"orientation", MediaQueryId::Orientation, 3}, {"theme", MediaQueryId::Theme, 4}};
			for (const Feature& f : features) {
				if (name != f.name)
					continue;
				Property p;
				ParameterMap none;
				bool ok = false;
				switch (f.kind) {
				case 0: ok = PropertyParserNumber(Unit::LENGTH, Unit::PX).ParseValue(p, value, none); break;
				case 1: ok = PropertyParserRatio().ParseValue(p, value, none); break;
				case 2: ok = PropertyParserNumber(Unit::X).ParseValue(p, value, none); break;
				case 3:
					if (value == "landscape" || value == "portrait") {
						p = Property(value == "landscape" ? 0 : 1, Unit::KEYWORD);
						ok = true;
					}
					break;
				case 4: p = Property(value, Unit::STRING); ok = !value.empty(); break;
				}
				if (ok)
					properties.SetProperty(PropertyId(int(f.id)), p);
				return ok;
			}
			return false;
		}

		const String& s_;
		const String& source_;
		size_t pos_ = 0;
		int line_;
	};
} // namespace

// Appends to blocks, and may continue the last one already there if its query matches. Problems
// are logged and do not change the result.
bool StyleSheetParser::Parse(std::vector<StyleSheetContainer::MediaBlock>& blocks, const String& text, const String& source_url,
	int begin_line_number) {
	Reader reader(text, source_url, begin_line_number);
	reader.Run(blocks);
	return true;
}

void StyleSheetParser::ParseDeclarations(PropertyDictionary& properties, const String& text, const String& source_url, int line) {
	// Split at semicolons outside quotes and parentheses.
	size_t start = 0;
	int parens = 0;
	char quote = 0;
	int current_line = line, declaration_line = line;
	// Runs one step past the end and treats that as a semicolon, so the last declaration needs
	// none. The text color: red; width: 5px has 22 characters and is cut at 10 and 22.
	for (size_t i = 0; i <= text.size(); i++) {
		char c = i < text.size() ? text[i] : ';';
		if (c == '\n')
			current_line++;
		if (quote) {
			if (c == quote)
				quote = 0;
			// At the end, an open quote falls through here and an open parenthesis is ignored
			// below, so the last declaration is still handled.
			if (i < text.size())
				continue;
		}
		if (c == '"' || c == '\'') {
			quote = c;
			continue;
		}
		if (c == '(')
			parens++;
		else if (c == ')' && parens > 0)
			parens--;
		if (c != ';' || (parens > 0 && i < text.size()))
			continue;
		String declaration = StringUtilities::StripWhitespace(text.substr(start, i - start));
		start = i + 1;
		int this_line = declaration_line;
		declaration_line = current_line;
		if (declaration.empty())
			continue;
		// Splitting at the first colon lets a value hold further ones.
		size_t colon = declaration.find(':');
		if (colon == String::npos) {
			Log::ParseError(source_url, this_line, "Declaration '%s' has no ':'; it is skipped.", declaration.c_str());
			continue;
		}
		String name = StringUtilities::ToLower(StringUtilities::StripWhitespace(declaration.substr(0, colon)));
		String value = StringUtilities::StripWhitespace(declaration.substr(colon + 1));
		const PropertySpecification& spec = StyleSheetSpecification::GetPropertySpecification();
		// Tested before parsing, so that a misspelt name is reported as such and not as a bad
		// value.
		if (spec.GetPropertyId(name) == PropertyId::Invalid && spec.GetShorthandId(name) == ShorthandId::Invalid) {
			Log::ParseError(source_url, this_line, "Unknown property '%s'; the declaration is skipped.", name.c_str());
			continue;
		}
		if (!spec.ParsePropertyDeclaration(properties, name, value))
			Log::ParseError(source_url, this_line, "Invalid value '%s' for '%s'; the declaration is skipped.", value.c_str(),
				name.c_str());
	}
}

} // namespace Rml
