/*
 * Formats, splits, joins and searches strings, and converts text to and from RML entities. The
 * functions keep no state between calls. Case and whitespace handling knows ASCII only, so the
 * bytes of other UTF-8 characters pass unchanged, and DecodeRml reads back what EncodeRml writes.
 */
#include <RmlUi/Core/StringUtilities.h>
#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <cstdlib>

namespace Rml {

String CreateString(const char* format, ...) {
	va_list args;
	va_start(args, format);
	va_list copy;
	va_copy(copy, args);
	// This first pass only measures and uses up its argument list, hence the copy. The extra byte
	// below holds the terminator and is cut off again: "abc" takes 4 and ends at 3. A format error
	// gives an empty string.
	int length = std::vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	String result;
	if (length > 0) {
		result.resize(size_t(length) + 1);
		std::vsnprintf(result.data(), result.size(), format, args);
		result.resize(size_t(length));
	}
	va_end(args);
	return result;
}

namespace StringUtilities {

	bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

	String StripWhitespace(const String& string) {
		size_t begin = 0, end = string.size();
		while (begin < end && IsWhitespace(string[begin]))
			begin++;
		while (end > begin && IsWhitespace(string[end - 1]))
			end--;
		return string.substr(begin, end - begin);
	}

	// Appends to string_list without clearing it. Quotes stay in the item and protect delimiters:
	// the text a, "b,c", split at commas gives a, then "b,c", then an empty item after the last
	// comma.
	void ExpandString(StringList& string_list, const String& string, char delimiter) {
		String item;
		char quote = 0;
		bool any_delimiter = false;
		for (char c : string) {
			if (quote) {
				item += c;
				if (c == quote)
					quote = 0;
				continue;
			}
			if (c == delimiter) {
				any_delimiter = true;
				string_list.push_back(StripWhitespace(item));
				item.clear();
				continue;
			}
			// Only a quote at the start of an item opens a quoted part, so the apostrophe in don't
			// is plain text.
			if ((c == '"' || c == '\'') && StripWhitespace(item).empty())
				quote = c;
			item += c;
		}
		String last = StripWhitespace(item);
		// An empty string adds nothing, while one of blanks adds one empty item.
		if (!any_delimiter && last.empty() && string.empty())
			return;
		string_list.push_back(last);
	}

	void JoinString(String& string, const StringList& string_list, char delimiter) {
		for (size_t i = 0; i < string_list.size(); i++) {
			if (i)
				string += delimiter;
			string += string_list[i];
		}
	}

	String ToLower(String string) {
		for (char& c : string)
			if (c >= 'A' && c <= 'Z')
				c = char(c - 'A' + 'a');
		return string;
	}

	String ToUpper(String string) {
		for (char& c : string)
			if (c >= 'a' && c <= 'z')
				c = char(c - 'a' + 'A');
		return string;
	}

	bool StartsWith(const String& string, const String& start) { return string.compare(0, start.size(), start) == 0; }
	bool EndsWith(const String& string, const String& end) {
		return string.size() >= end.size() && string.compare(string.size() - end.size(), end.size(), end) == 0;
	}

	String Replace(String subject, const String& search, const String& replace) {
		if (search.empty())
			return subject;
		size_t pos = 0;
		while ((pos = subject.find(search, pos)) != String::npos) {
			subject.replace(pos, search.size(), replace);
			// Steps over the inserted text, so replacing a by aa comes to an end.
			pos += replace.size();
		}
		return subject;
	}

	String EncodeRml(const String& string) {
		String result;
		result.reserve(string.size());
		for (char c : string) {
			switch (c) {
			case '<': result += "&lt;"; break;
			case '>': result += "&gt;"; break;
			case '&': result += "&amp;"; break;
			case '"': result += "&quot;"; break;
			default: result += c;
			}
		}
		return result;
	}

	String FromCodePoint(uint32_t cp) {
		String out;
		// Surrogates, values past the Unicode range and 0 become the replacement character.
		if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0)
			cp = 0xFFFD;
		if (cp < 0x80) {
			out += char(cp);
		} else if (cp < 0x800) {
			out += char(0xC0 | (cp >> 6));
			out += char(0x80 | (cp & 0x3F));
		} else if (cp < 0x10000) {
			// Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
			out += char(0xE0 | (cp >> 12));
			out += char(0x80 | ((cp >> 6) & 0x3F));
			out += char(0x80 | (cp & 0x3F));
		} else {
			out += char(0xF0 | (cp >> 18));
			out += char(0x80 | ((cp >> 12) & 0x3F));
			out += char(0x80 | ((cp >> 6) & 0x3F));
			out += char(0x80 | (cp & 0x3F));
		}
		return out;
	}

	String DecodeRml(const String& string) {
		String result;
		result.reserve(string.size());
		for (size_t i = 0; i < string.size(); i++) {
			if (string[i] != '&') {
				result += string[i];
				continue;
			}
			size_t end = string.find(';', i + 1);
			// Allows 9 characters between & and ; so at most 8 digits reach strtoul and the value
			// fits 32 bits.
			if (end == String::npos || end - i > 10) {
				result += '&';
				continue;
			}
			String name = string.substr(i + 1, end - i - 1);
			String decoded;
			if (name == "lt") decoded = "<";
			else if (name == "gt") decoded = ">";
			else if (name == "amp") decoded = "&";
			else if (name == "quot") decoded = "\"";
			else if (name == "apos") decoded = "'";
			else if (name == "nbsp") decoded = FromCodePoint(0xA0);
			else if (name.size() >= 2 && name[0] == '#') {
				bool hex = name[1] == 'x' || name[1] == 'X';
				String digits = name.substr(hex ? 2 : 1);
				bool valid = !digits.empty();
				// Checked one by one because strtoul would also accept a sign or leading blanks.
				for (char c : digits)
					valid = valid && (hex ? std::isxdigit((unsigned char)c) : std::isdigit((unsigned char)c));
				if (valid)
					decoded = FromCodePoint(uint32_t(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)));
			}
			// An unknown or malformed entity keeps its & and the rest is copied as plain text.
			if (decoded.empty()) {
				result += '&';
				continue;
			}
			result += decoded;
			// Continues after the semicolon, so decoded text is not read again: &amp;lt; gives
			// &lt;
			i = end;
		}
		return result;
	}

} // namespace StringUtilities
} // namespace Rml
