// fuzz-libs: lumra_textures
// The DDS header parser on arbitrary files. A header it accepts must describe
// levels that lie inside the file, and the loader's staging copy of them (done
// here into memory instead of a GPU buffer) must stay inside both.
#include "textures/dds.h"
#include "textures/texture.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "dds fuzz: %s\n", what);
        std::abort();
    }
}

// Staging buffers larger than this are laid out but not filled.
constexpr uint64_t kLargestStaging = 64u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lumra::DDSInfo info;
    if (Lumra::parseDDSHeader(data, size, info)) return 0;
    check(info.headerSize == 128 || info.headerSize == 148, "header size");
    check(size >= info.headerSize, "header past the end");
    check(info.width >= 1 && info.height >= 1 && info.mipCount >= 1, "zero dimension");
    check(info.width <= Lumra::kMaxDDSDimension && info.height <= Lumra::kMaxDDSDimension, "absurd dimension");
    std::vector<Lumra::DDSUploadLevel> levels;
    const uint64_t stagingSize = Lumra::layoutDDSUpload(info, levels);
    for (const Lumra::DDSUploadLevel& level : levels) {
        check(level.offset % 512 == 0 && level.pitch % 256 == 0, "upload alignment");
        check(level.source.sourceOffset + level.source.rows * level.source.rowBytes <= size - info.headerSize,
              "level past the end of the file");
        check(level.offset + level.source.rows * level.pitch <= stagingSize, "level past the staging buffer");
    }
    if (stagingSize > kLargestStaging) return 0;
    std::vector<uint8_t> staging(stagingSize);
    for (const Lumra::DDSUploadLevel& level : levels) {
        Lumra::copyRows(staging.data() + level.offset, level.pitch, data + info.headerSize + level.source.sourceOffset,
                        level.source.rowBytes, level.source.rows);
    }
    return 0;
}
