// fuzz-libs: mavlen_zip
// The zip reader on arbitrary archives. An archive it opens must list only
// entries whose local header and data lie inside it, with safe names that
// locate finds again; an entry it extracts must have its declared size.
#include "zip/zip_reader.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "zip reader fuzz: %s\n", what);
        std::abort();
    }
}

// Entries larger than this are listed but not extracted, to stay inside the
// fuzzer's memory limit.
constexpr uint64_t kLargestExtracted = 16u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using mavlen::zip::ZipReader;
    std::string error;
    std::unique_ptr<ZipReader> reader = ZipReader::openMemory({data, size}, error);
    if (!reader) {
        check(!error.empty(), "refused without an error");
        return 0;
    }
    size_t extracted = 0;
    for (const mavlen::zip::ZipEntry& entry : reader->entries()) {
        check(entry.localHeaderOffset + 30 <= entry.dataOffset, "data before the end of the local header");
        check(entry.dataOffset <= size && entry.compressedSize <= size - entry.dataOffset, "data outside the archive");
        check(mavlen::zip::isSafeEntryName(entry.name), "unsafe name accepted");
        const std::optional<uint32_t> found = reader->locate(entry.name);
        check(found && reader->stat(*found).name == entry.name, "name not found again");
        if (entry.uncompressedSize > kLargestExtracted || extracted++ >= 64) {
            continue;
        }
        std::vector<uint8_t> out;
        if (reader->extract(entry.index, out, error)) {
            check(out.size() == entry.uncompressedSize, "extracted size differs from the declared size");
        } else {
            check(out.empty() && !error.empty(), "failed extraction left data or no error");
        }
    }
    return 0;
}
