// fuzz-libs: mavlen
// The mod manifest parser on arbitrary bytes, with and without a
// configuration. A manifest it accepts must name one game, a plain mod id and
// plain library names, and index its dependencies correctly; with and without
// a configuration it must give the same result but for option dependencies.
#include "mavlen_config/config.h"
#include "mavlen/mods/mod_manifest.h"
#include "mavlen/safe_file.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "mod manifest fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mavlen::mods;
    const std::span<const uint8_t> bytes(data, size);
    ModManifest plain;
    std::string plain_param;
    const ModOpenError without = parse_mod_manifest(plain, bytes, plain_param, nullptr);

    mavlen::config::Config config;
    ModManifest manifest;
    std::string param;
    const ModOpenError with = parse_mod_manifest(manifest, bytes, param, &config);
    check(with == without || with == ModOpenError::InvalidDisableDependency ||
              with == ModOpenError::InvalidHiddenDependency,
          "a configuration changed the result beyond option dependencies");
    if (with != ModOpenError::Good) {
        check(!error_to_string(with).empty(), "no error text");
        return 0;
    }
    check(manifest.mod_game_ids.size() == 1, "not exactly one game id");
    check(mavlen::is_plain_file_name(manifest.mod_id), "mod id is not a plain name");
    for (const NativeLibraryManifest& library : manifest.native_libraries) {
        check(mavlen::is_plain_file_name(library.name), "library name is not a plain name");
    }
    for (const auto& [id, index] : manifest.dependencies_by_id) {
        check(index < manifest.dependencies.size() && manifest.dependencies[index].mod_id == id,
              "dependency index points elsewhere");
    }
    for (std::size_t i = 0; i < manifest.dependencies.size(); ++i) {
        check(manifest.dependencies_by_id.at(manifest.dependencies[i].mod_id) <= i, "a later entry won the lookup");
    }
    // The configuration can be written out.
    (void)config.to_json().dump();
    return 0;
}
