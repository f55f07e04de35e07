#pragma once
#include "Types.h"

namespace Rml {

class Log {
public:
	enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };

	// Sends a formatted message to the system interface.
	static void Message(Type type, const char* format, ...)
#if defined(__GNUC__)
		__attribute__((format(printf, 2, 3)))
#endif
		;
	// A message about a line of a source file.
	static void ParseError(const String& filename, int line_number, const char* format, ...)
#if defined(__GNUC__)
		__attribute__((format(printf, 3, 4)))
#endif
		;
};

} // namespace Rml
