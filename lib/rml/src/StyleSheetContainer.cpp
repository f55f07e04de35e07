/*
 * Keeps parsed style sheets as a list of media blocks and compiles those whose queries hold for a
 * context into one sheet. Loading and merging append rules or blocks and mark the container dirty;
 * an update evaluates the queries and rebuilds only if the container is dirty, nothing was
 * compiled yet or a query changed its answer. The code also splits URLs and implements the
 * in-memory stream.
 */
#include "StyleSheetParser.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ID.h>
#include <RmlUi/Core/Stream.h>
#include <RmlUi/Core/StyleSheet.h>
#include <RmlUi/Core/StyleSheetContainer.h>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace Rml {

namespace {
	std::atomic<uint64_t> next_version{1};

	// A block without features holds whatever its modifier. Without a context the dimensions are 0
	// by 0, the pixel ratio is 1 and a theme feature fails.
	bool QueryHolds(const StyleSheetContainer::MediaBlock& block, const Context* context) {
		if (block.properties.GetNumProperties() == 0)
			return true;
		Vector2i dims = context ? context->GetDimensions() : Vector2i(0, 0);
		float dp = context ? context->GetDensityIndependentPixelRatio() : 1.f;
		float w = float(dims.x), h = float(dims.y);
		bool all = true;
		for (const auto& [id, p] : block.properties.GetProperties()) {
			float v = p.value.Get<float>();
			// At a pixel ratio of 1.5, a min-width of 400dp becomes 600, so a context 800 wide
			// passes.
			if (p.unit == Unit::DP)
				v *= dp;
			float ratio = h > 0 ? w / h : 0.f;
			Vector2f r = p.unit == Unit::RATIO ? p.value.Get<Vector2f>() : Vector2f(1, 1);
			float want_ratio = r.y > 0 ? r.x / r.y : 0.f;
			bool holds = true;
			switch (MediaQueryId(int(id))) {
			case MediaQueryId::Width: holds = w == v; break;
			case MediaQueryId::MinWidth: holds = w >= v; break;
			case MediaQueryId::MaxWidth: holds = w <= v; break;
			case MediaQueryId::Height: holds = h == v; break;
			case MediaQueryId::MinHeight: holds = h >= v; break;
			case MediaQueryId::MaxHeight: holds = h <= v; break;
			case MediaQueryId::AspectRatio: holds = ratio == want_ratio; break;
			case MediaQueryId::MinAspectRatio: holds = ratio >= want_ratio; break;
			case MediaQueryId::MaxAspectRatio: holds = ratio <= want_ratio; break;
			case MediaQueryId::Resolution: holds = dp == v; break;
			case MediaQueryId::MinResolution: holds = dp >= v; break;
			case MediaQueryId::MaxResolution: holds = dp <= v; break;
			// A square context counts as landscape, which the parser stores as 0.
			case MediaQueryId::Orientation: holds = (w >= h ? 0 : 1) == p.value.Get<int>(); break;
			case MediaQueryId::Theme: holds = context && context->IsThemeActive(p.value.Get<String>()); break;
			default: holds = false;
			}
			all = all && holds;
		}
		// Not negates the whole conjunction: one failed feature is enough to make the block hold.
		return block.modifier == MediaQueryModifier::Not ? !all : all;
	}
} // namespace

StyleSheetContainer::StyleSheetContainer() = default;
StyleSheetContainer::~StyleSheetContainer() = default;

bool StyleSheetContainer::LoadStyleSheetContainer(Stream* stream, int begin_line_number) {
	if (!stream)
		return false;
	String text;
	stream->ReadAll(text);
	return LoadStyleSheetContainer(text, stream->GetSourceURL().GetURL(), begin_line_number);
}

bool StyleSheetContainer::LoadStyleSheetContainer(const String& text, const String& source_url, int begin_line_number) {
	bool ok = StyleSheetParser::Parse(media_blocks_, text, source_url, begin_line_number);
	dirty_ = true;
	return ok;
}

// Returns true when a new sheet was built. It replaces the old object instead of changing it, so
// shared pointers handed out earlier keep the former rules.
bool StyleSheetContainer::UpdateCompiledStyleSheet(const Context* context) {
	std::vector<bool> active;
	active.reserve(media_blocks_.size());
	for (const MediaBlock& block : media_blocks_)
		active.push_back(QueryHolds(block, context));
	if (!dirty_ && compiled_ && active == active_)
		return false;
	auto compiled = MakeShared<StyleSheet>();
	// Merging in list order lets later blocks win over earlier ones at equal specificity.
	for (size_t i = 0; i < media_blocks_.size(); i++)
		if (active[i] && media_blocks_[i].stylesheet)
			compiled->MergeStyleSheet(*media_blocks_[i].stylesheet);
	compiled_ = std::move(compiled);
	active_ = std::move(active);
	dirty_ = false;
	// The counter is shared by all containers, so no two builds get the same version.
	compiled_version_ = next_version++;
	return true;
}

StyleSheet* StyleSheetContainer::GetCompiledStyleSheet() { return GetSharedCompiledStyleSheet().get(); }

SharedPtr<StyleSheet> StyleSheetContainer::GetSharedCompiledStyleSheet() {
	// If nothing was compiled before, the queries are evaluated without a context.
	if (!compiled_)
		UpdateCompiledStyleSheet(nullptr);
	return compiled_;
}

SharedPtr<StyleSheetContainer> StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& container) const {
	auto combined = MakeShared<StyleSheetContainer>();
	combined->media_blocks_ = media_blocks_;
	combined->MergeStyleSheetContainer(container);
	return combined;
}

void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& container) {
	media_blocks_.insert(media_blocks_.end(), container.media_blocks_.begin(), container.media_blocks_.end());
	dirty_ = true;
}

String URL::GetFileName() const {
	size_t slash = url_.find_last_of("/\\");
	return slash == String::npos ? url_ : url_.substr(slash + 1);
}

String URL::GetPath() const {
	size_t slash = url_.find_last_of("/\\");
	return slash == String::npos ? String() : url_.substr(0, slash + 1);
}

// Appends the text from the current position to the end, then trims the string to the bytes that
// Read delivered.
void Stream::ReadAll(String& out) const {
	size_t remaining = Length() > Tell() ? Length() - Tell() : 0;
	size_t start = out.size();
	out.resize(start + remaining);
	size_t read = remaining ? Read(out.data() + start, remaining) : 0;
	out.resize(start + read);
}

StreamMemory::StreamMemory() = default;
StreamMemory::StreamMemory(size_t initial_size) { owned_.reserve(initial_size); }
// Borrows the buffer without copying it, so the caller must keep it alive while the stream is
// read.
StreamMemory::StreamMemory(const byte* buffer, size_t buffer_size) : data_(buffer), size_(buffer_size), read_only_(true) {}
StreamMemory::~StreamMemory() = default;

size_t StreamMemory::Read(void* buffer, size_t bytes) const {
	size_t available = size_ > position_ ? size_ - position_ : 0;
	size_t n = bytes < available ? bytes : available;
	const byte* source = read_only_ ? data_ : owned_.data();
	if (n)
		std::memcpy(buffer, source + position_, n);
	position_ += n;
	return n;
}

// Overwrites from the position that reading uses too, and grows the buffer where needed. To read
// the data back, seek first.
size_t StreamMemory::Write(const void* buffer, size_t bytes) {
	if (read_only_)
		return 0;
	if (position_ + bytes > owned_.size())
		owned_.resize(position_ + bytes);
	if (bytes)
		std::memcpy(owned_.data() + position_, buffer, bytes);
	position_ += bytes;
	size_ = owned_.size();
	return bytes;
}

// An origin other than SEEK_SET and SEEK_CUR counts from the end: with size 10, offset -4 lands on
// 6. The end itself is a valid target; one outside the data leaves the position unchanged.
bool StreamMemory::Seek(long offset, int origin) const {
	long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(position_) : long(size_);
	long target = base + offset;
	if (target < 0 || size_t(target) > size_)
		return false;
	position_ = size_t(target);
	return true;
}

} // namespace Rml
