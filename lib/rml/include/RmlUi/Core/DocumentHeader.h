#pragma once
#include "Types.h"

namespace Rml {

// What the head of a document holds: title, source and style sheets.
class DocumentHeader {
public:
	struct Resource {
		String path;
		String content;
		bool is_inline = false;
		int line = 0;
	};
	using ResourceList = std::vector<Resource>;

	String title;
	String source;
	ResourceList rcss;
	ResourceList scripts;

	void MergeHeader(const DocumentHeader& header) {
		if (title.empty())
			title = header.title;
		if (source.empty())
			source = header.source;
		rcss.insert(rcss.end(), header.rcss.begin(), header.rcss.end());
		scripts.insert(scripts.end(), header.scripts.begin(), header.scripts.end());
	}
};

} // namespace Rml
