// fuzz-libs: lumra_presets
// Preset library documents of every kind on arbitrary text. A document that reads
// must write a document that reads back to the same library (floats beyond a
// float's range write as null, which reads as an error, not as another value).
#include "lumra/presets/preset_libraries.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "preset library fuzz: %s\n", what);
        std::abort();
    }
}

template <typename Preset> void roundTrip(const nlohmann::json& document) {
    Lumra::PresetMap<Preset> library;
    try {
        Lumra::presetLibraryFromJson(library, document);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    nlohmann::json written;
    Lumra::presetLibraryToJson(library, written);
    const std::string text = written.dump(4);
    Lumra::PresetMap<Preset> again;
    try {
        Lumra::presetLibraryFromJson(again, nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception&) {
        check(text.find("null") != std::string::npos, "a written library does not read back");
        return;
    }
    nlohmann::json rewritten;
    Lumra::presetLibraryToJson(again, rewritten);
    check(rewritten == written, "a library read back differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(data, data + size, nullptr, true, false);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    roundTrip<Lumra::PresetMaterial>(document);
    roundTrip<Lumra::PresetLights>(document);
    roundTrip<Lumra::PresetDrawCall>(document);
    roundTrip<Lumra::PresetScene>(document);
    return 0;
}
