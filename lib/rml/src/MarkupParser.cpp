/*
 * Turns markup text into a tree of nodes in one forward pass. The main loop hands each '<' to the
 * markup reader and the stretches between to the text reader. A stack of open elements, with the
 * caller's root at the bottom, decides where a new node goes: opening tags push, closing tags pop.
 * Text gathers in a pending buffer that has to be flushed before the stack changes, or it would
 * land in the wrong element. Errors are logged and make the result false, but reading goes on.
 */
#include "MarkupParser.h"
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>
#include <cctype>
#include <cstring>

namespace Rml {

namespace {
	bool IsNameStart(char c) { return std::isalpha((unsigned char)c) || c == '_' || (unsigned char)c >= 0x80; }
	bool IsNameChar(char c) {
		return std::isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.' || c == ':' || (unsigned char)c >= 0x80;
	}

	class Parser {
	public:
		Parser(const String& text, const String& source, int line, MarkupNode& root) : s_(text), source_(source), line_(line) {
			stack_.push_back(&root);
		}

		bool Run() {
			while (pos_ < s_.size()) {
				if (s_[pos_] == '<')
					ReadMarkup();
				else
					ReadText();
			}
			// Index 0 is the root, which has no tag to close, so the loop stops at 1.
			for (size_t i = stack_.size(); i-- > 1;)
				Error(stack_[i]->line, "<" + stack_[i]->tag + "> is not closed");
			FlushText();
			return ok_;
		}

	private:
		void Error(int line, const String& message) {
			ok_ = false;
			Log::ParseError(source_, line, "Markup error: %s.", message.c_str());
		}
		// All movement goes through here so that line_ counts the newlines passed; setting pos_
		// directly would make later error lines wrong. The bound check lets callers ask for more
		// than is left.
		void Advance(size_t n = 1) {
			for (size_t i = 0; i < n && pos_ < s_.size(); i++, pos_++)
				if (s_[pos_] == '\n')
					line_++;
		}
		bool StartsWith(const char* token) const { return s_.compare(pos_, std::strlen(token), token) == 0; }
		void SkipSpace() {
			while (pos_ < s_.size() && StringUtilities::IsWhitespace(s_[pos_]))
				Advance();
		}
		// Moves past the terminator; false when the text ends first.
		bool SkipPast(const char* terminator) {
			size_t end = s_.find(terminator, pos_);
			if (end == String::npos) {
				Advance(s_.size() - pos_);
				return false;
			}
			Advance(end + std::strlen(terminator) - pos_);
			return true;
		}

		void AddText(const String& text) {
			if (text.empty())
				return;
			if (pending_text_.empty())
				pending_line_ = line_;
			pending_text_ += text;
		}
		void FlushText() {
			if (pending_text_.empty())
				return;
			MarkupNode node;
			node.is_text = true;
			node.text = pending_text_;
			node.line = pending_line_;
			stack_.back()->children.push_back(std::move(node));
			pending_text_.clear();
		}

		void ReadText() {
			size_t end = s_.find('<', pos_);
			if (end == String::npos)
				end = s_.size();
			String raw = s_.substr(pos_, end - pos_);
			int start_line = line_;
			Advance(end - pos_);
			if (pending_text_.empty())
				pending_line_ = start_line;
			pending_text_ += StringUtilities::DecodeRml(raw);
		}

		void ReadMarkup() {
			int start_line = line_;
			// Comments and CDATA sections also begin with "<!", so they must be tested before the
			// declaration branch, which would end them at the first '>'.
			if (StartsWith("<!--")) {
				FlushText();
				Advance(4);
				if (!SkipPast("-->"))
					Error(start_line, "comment is not closed");
				return;
			}
			// There is no flush and no entity decoding here, so the section's characters join the
			// text before and after it in one node.
			if (StartsWith("<![CDATA[")) {
				Advance(9);
				size_t end = s_.find("]]>", pos_);
				if (end == String::npos) {
					Error(start_line, "CDATA section is not closed");
					AddText(s_.substr(pos_));
					Advance(s_.size() - pos_);
					return;
				}
				AddText(s_.substr(pos_, end - pos_));
				Advance(end + 3 - pos_);
				return;
			}
			if (StartsWith("<?") || StartsWith("<!")) {
				FlushText();
				if (!SkipPast(">"))
					Error(start_line, "declaration is not closed");
				return;
			}
			if (StartsWith("</")) {
				FlushText();
				Advance(2);
				String name = ReadName();
				SkipSpace();
				if (pos_ < s_.size() && s_[pos_] == '>')
					Advance();
				else {
					// A closing tag with junk after its name is reported but still closes its
					// element, so the rest of the document is not left nested inside it.
					Error(start_line, "bad closing tag </" + name + ">");
					SkipPast(">");
				}
				CloseTag(StringUtilities::ToLower(name), start_line);
				return;
			}
			// A '<' before a space, a digit or the end of the text is kept as a character: a < b
			// stays one text node, although Parse then returns false.
			if (pos_ + 1 >= s_.size() || !IsNameStart(s_[pos_ + 1])) {
				Error(start_line, "'<' that starts no tag (write &lt;)");
				AddText("<");
				Advance();
				return;
			}
			FlushText();
			Advance();
			MarkupNode node;
			node.line = start_line;
			node.tag = StringUtilities::ToLower(ReadName());
			bool self_closing = false;
			while (true) {
				SkipSpace();
				if (pos_ >= s_.size()) {
					Error(start_line, "tag <" + node.tag + "> is not closed");
					break;
				}
				char c = s_[pos_];
				if (c == '>') {
					Advance();
					break;
				}
				if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
					Advance(2);
					self_closing = true;
					break;
				}
				if (!IsNameStart(c)) {
					Error(line_, "unexpected '" + String(1, c) + "' in tag <" + node.tag + ">");
					Advance();
					continue;
				}
				String name = ReadName();
				SkipSpace();
				String value;
				if (pos_ < s_.size() && s_[pos_] == '=') {
					Advance();
					SkipSpace();
					if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
						char quote = s_[pos_];
						Advance();
						size_t end = s_.find(quote, pos_);
						if (end == String::npos) {
							Error(line_, "attribute '" + name + "' is not closed");
							end = s_.size();
						}
						value = StringUtilities::DecodeRml(s_.substr(pos_, end - pos_));
						// The + 1 steps over the closing quote. When the quote is absent, end is
						// the text size and Advance cuts the extra step off.
						Advance(end - pos_ + 1);
					} else {
						size_t start = pos_;
						// A slash belongs to the value unless '>' follows it: src=a/b/> gives a/b
						// and then a self-closing tag.
						while (pos_ < s_.size() && !StringUtilities::IsWhitespace(s_[pos_]) && s_[pos_] != '>' &&
							!(s_[pos_] == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>'))
							Advance();
						value = StringUtilities::DecodeRml(s_.substr(start, pos_ - start));
					}
				}
				// The first of two equal names wins. Names are compared as written because, unlike
				// tags, they are not lower-cased.
				if (node.attributes.count(name))
					Error(line_, "attribute '" + name + "' given twice");
				else
					node.attributes.emplace(name, Variant(value));
			}
			// ReadRawText stores the content undecoded and also consumes the closing tag, so the
			// node is appended as closed and does not go on the stack.
			if (node.tag == "style" || node.tag == "script") {
				if (!self_closing)
					ReadRawText(node);
				AppendNode(std::move(node), true);
				return;
			}
			AppendNode(std::move(node), self_closing);
		}

		void ReadRawText(MarkupNode& node) {
			String closing = "</" + node.tag;
			size_t end = pos_;
			while (true) {
				end = s_.find("</", end);
				if (end == String::npos)
					break;
				if (StringUtilities::ToLower(s_.substr(end, closing.size())) == closing)
					break;
				// Some other "</" inside the raw text is stepped over and the search goes on.
				end += 2;
			}
			if (end == String::npos) {
				Error(node.line, "<" + node.tag + "> is not closed");
				end = s_.size();
			}
			MarkupNode text;
			text.is_text = true;
			text.line = line_;
			text.text = s_.substr(pos_, end - pos_);
			node.children.push_back(std::move(text));
			Advance(end - pos_);
			if (pos_ < s_.size()) {
				Advance(closing.size());
				SkipSpace();
				if (pos_ < s_.size() && s_[pos_] == '>')
					Advance();
			}
		}

		String ReadName() {
			size_t start = pos_;
			while (pos_ < s_.size() && IsNameChar(s_[pos_]))
				Advance();
			return s_.substr(start, pos_ - start);
		}

		// The stack points into children vectors. That holds because nodes are added only to the
		// element on top, none of whose children is open, so a reallocation there moves no node
		// the stack refers to.
		void AppendNode(MarkupNode node, bool closed) {
			MarkupNode* parent = stack_.back();
			// stack_ counts the root too, so 256 elements can be open at once. The next one is
			// stored closed, and the content that follows it goes to its parent.
			if (!closed && int(stack_.size()) > MarkupParser::kMaxDepth) {
				Error(node.line, "elements nested too deeply; <" + node.tag + "> is kept flat");
				closed = true;
			}
			parent->children.push_back(std::move(node));
			if (!closed)
				stack_.push_back(&parent->children.back());
		}

		void CloseTag(const String& name, int line) {
			// Searches from the innermost element outwards. With b open inside a, closing a
			// reports b and cuts the stack at a's index, which drops both.
			for (size_t i = stack_.size(); i-- > 1;) {
				if (stack_[i]->tag == name) {
					for (size_t j = stack_.size() - 1; j > i; j--)
						Error(stack_[j]->line, "<" + stack_[j]->tag + "> is closed by </" + name + ">");
					stack_.resize(i);
					return;
				}
			}
			Error(line, "</" + name + "> closes nothing");
		}

		const String& s_;
		const String& source_;
		size_t pos_ = 0;
		int line_;
		bool ok_ = true;
		std::vector<MarkupNode*> stack_;
		String pending_text_;
		int pending_line_ = 0;
	};
} // namespace

bool MarkupParser::Parse(const String& text, const String& source_url, int begin_line, MarkupNode& root) {
	Parser parser(text, source_url, begin_line, root);
	return parser.Run();
}

} // namespace Rml
