// fuzz-libs: lumra_textures
// The low-mip cache reader on arbitrary files. A file it accepts must consist
// of entries whose levels start 512-aligned inside the file and follow one
// another; paths use forward slashes only.
#include "textures/low_mip_cache.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "low-mip cache fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Lumra::LowMipEntry> entries;
    if (!Lumra::parseLowMipCache(data, size, entries)) {
        check(entries.empty(), "a refused file left entries");
        return 0;
    }
    uint64_t previousEnd = 0;
    for (const Lumra::LowMipEntry& entry : entries) {
        check(entry.version <= Lumra::kLowMipCacheMaxVersion, "version");
        check(entry.path.find('\\') == std::string::npos, "backslash in a path");
        check(!entry.levels.empty() && entry.width >= 1 && entry.height >= 1, "empty entry");
        for (const Lumra::LowMipLevel& level : entry.levels) {
            check(level.offset % 512 == 0, "level alignment");
            check(level.offset >= previousEnd, "levels overlap");
            check(level.offset + level.size <= size, "level past the end");
            previousEnd = level.offset + level.size;
            // Touch the level's bytes as the staging copy would.
            volatile uint8_t sink = 0;
            if (level.size > 0) sink = data[level.offset] ^ data[level.offset + level.size - 1];
            (void)sink;
        }
    }
    check(entries.empty() ? size == 0 : previousEnd == size, "bytes after the last entry");
    return 0;
}
