#pragma once
// Reads the XHTML-like markup of documents into a node tree. Malformed markup
// is reported and the parser recovers, so the tree holds what could be read.
#include <RmlUi/Core/Dictionary.h>

namespace Rml {

struct MarkupNode {
	bool is_text = false;
	String tag;
	XMLAttributes attributes;
	String text;
	int line = 0;
	std::vector<MarkupNode> children;
};

class MarkupParser {
public:
	static constexpr int kMaxDepth = 256;
	// Returns false when errors were found (they are logged); root holds the partial tree.
	static bool Parse(const String& text, const String& source_url, int begin_line, MarkupNode& root);
};

} // namespace Rml
