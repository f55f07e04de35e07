#pragma once
#include <RmlUi/Core/StyleSheetContainer.h>

namespace Rml {

// Reads RCSS text into media blocks. Rules with bad selectors and bad
// declarations are skipped with a warning naming the source and line.
class StyleSheetParser {
public:
	// Returns false only when the text held something that could not be read at all.
	static bool Parse(std::vector<StyleSheetContainer::MediaBlock>& blocks, const String& text, const String& source_url,
		int begin_line_number);
	// Declarations of a style attribute or a rule body, added to properties.
	static void ParseDeclarations(PropertyDictionary& properties, const String& text, const String& source_url, int line);
};

} // namespace Rml
