#pragma once
#include "Types.h"

namespace Rml {
namespace StringUtilities {

	// Splits at the delimiter and trims white space around the items; an item that
	// starts with a quote keeps delimiters up to its closing quote.
	void ExpandString(StringList& string_list, const String& string, char delimiter = ',');
	void JoinString(String& string, const StringList& string_list, char delimiter = ',');
	String ToLower(String string);
	String ToUpper(String string);
	String StripWhitespace(const String& string);
	bool IsWhitespace(char c);
	bool StartsWith(const String& string, const String& start);
	bool EndsWith(const String& string, const String& end);
	String Replace(String subject, const String& search, const String& replace);
	// Escapes &, <, > and " for markup.
	String EncodeRml(const String& string);
	// Decodes the character entities of markup; unknown entities stay as written.
	String DecodeRml(const String& string);
	String FromCodePoint(uint32_t code_point);

} // namespace StringUtilities

// printf-style formatting into a String.
String CreateString(const char* format, ...)
#if defined(__GNUC__)
	__attribute__((format(printf, 1, 2)))
#endif
	;

} // namespace Rml
