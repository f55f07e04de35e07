#pragma once
#include "Types.h"

namespace Rml {

// Location of a resource; kept as text.
class URL {
public:
	URL() = default;
	URL(const String& url) : url_(url) {}
	URL(const char* url) : url_(url) {}
	const String& GetURL() const { return url_; }
	// Last component of the path.
	String GetFileName() const;
	String GetPath() const;

private:
	String url_;
};

class Stream {
public:
	virtual ~Stream() = default;
	virtual size_t Read(void* buffer, size_t bytes) const = 0;
	virtual size_t Length() const = 0;
	virtual size_t Tell() const = 0;
	virtual bool Seek(long offset, int origin) const = 0;
	virtual bool IsEOS() const { return Tell() >= Length(); }
	const URL& GetSourceURL() const { return url_; }
	void SetSourceURL(const URL& url) { url_ = url; }
	// Reads what is left of the stream.
	void ReadAll(String& out) const;

private:
	URL url_;
};

class StreamMemory final : public Stream {
public:
	StreamMemory();
	explicit StreamMemory(size_t initial_size);
	// Reads the buffer in place, without copying; it must outlive the stream.
	StreamMemory(const byte* buffer, size_t buffer_size);
	~StreamMemory() override;

	size_t Read(void* buffer, size_t bytes) const override;
	size_t Write(const void* buffer, size_t bytes);
	size_t Length() const override { return size_; }
	size_t Tell() const override { return position_; }
	bool Seek(long offset, int origin) const override;
	const byte* RawStream() const { return data_; }

private:
	std::vector<byte> owned_;
	const byte* data_ = nullptr;
	size_t size_ = 0;
	mutable size_t position_ = 0;
	bool read_only_ = false;
};

} // namespace Rml
