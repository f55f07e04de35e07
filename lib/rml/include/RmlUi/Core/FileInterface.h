#pragma once
#include "Types.h"

namespace Rml {

// File access used for documents and style sheets; the default reads the local file system.
class FileInterface {
public:
	virtual ~FileInterface() = default;
	virtual FileHandle Open(const String& path) = 0;
	virtual void Close(FileHandle file) = 0;
	virtual size_t Read(void* buffer, size_t size, FileHandle file) = 0;
	virtual bool Seek(FileHandle file, long offset, int origin) = 0;
	virtual size_t Tell(FileHandle file) = 0;
	virtual size_t Length(FileHandle file);
	virtual bool LoadFile(const String& path, String& out_data);
};

} // namespace Rml
