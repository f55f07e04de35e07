#pragma once
#include "PropertyDictionary.h"
#include "Types.h"

namespace Rml {

class Stream;

enum class MediaQueryModifier { None, Not };

// Style sheets by media block, compiled per context into one StyleSheet.
class StyleSheetContainer {
public:
	struct MediaBlock {
		PropertyDictionary properties; // media features by MediaQueryId
		MediaQueryModifier modifier = MediaQueryModifier::None;
		SharedPtr<StyleSheet> stylesheet;
	};

	StyleSheetContainer();
	~StyleSheetContainer();
	StyleSheetContainer(const StyleSheetContainer&) = delete;
	StyleSheetContainer& operator=(const StyleSheetContainer&) = delete;

	// Parses a style sheet; bad rules are skipped with a warning. False when nothing could be read.
	bool LoadStyleSheetContainer(Stream* stream, int begin_line_number = 1);
	bool LoadStyleSheetContainer(const String& text, const String& source_url, int begin_line_number = 1);

	// Recompiles when the set of active media blocks changed; true if it did.
	bool UpdateCompiledStyleSheet(const Context* context);
	StyleSheet* GetCompiledStyleSheet();
	SharedPtr<StyleSheet> GetSharedCompiledStyleSheet();
	// Changes whenever the compiled sheet is replaced.
	uint64_t GetCompiledVersion() const { return compiled_version_; }

	// A new container with this one's media blocks followed by those of the other.
	SharedPtr<StyleSheetContainer> CombineStyleSheetContainer(const StyleSheetContainer& container) const;
	// Appends the other container's media blocks to this one.
	void MergeStyleSheetContainer(const StyleSheetContainer& container);
	const std::vector<MediaBlock>& GetMediaBlocks() const { return media_blocks_; }

private:
	std::vector<MediaBlock> media_blocks_;
	SharedPtr<StyleSheet> compiled_;
	std::vector<bool> active_;
	bool dirty_ = true;
	uint64_t compiled_version_ = 0;
};

} // namespace Rml
