/*
 * Converts texture loading records, vectors and the preset flag to and from nlohmann::json. The
 * library finds the free to_json and from_json functions by argument type. Integer records become
 * objects whose missing keys read as zero, while vectors become plain arrays whose elements must
 * all be present.
 */
#include "textures/core_records_json.h"

namespace Lumra {

namespace {

// Each key is optional; the value is cut to the field's width.
template <typename T> T field(const nlohmann::json& j, const char* key) {
    // Reads 64 bits before narrowing, so 300 in a uint8_t field comes back as 44. A key that is
    // present but holds a string throws.
    return static_cast<T>(j.value(key, uint64_t(0)));
}

} // namespace

void to_json(nlohmann::json& j, const LoadTile& tile) {
    j = nlohmann::json{{"fmt", tile.fmt},       {"siz", tile.siz},       {"line", tile.line},   {"tmem", tile.tmem},
                       {"palette", tile.palette}, {"cms", tile.cms},     {"cmt", tile.cmt},     {"masks", tile.masks},
                       {"maskt", tile.maskt},   {"shifts", tile.shifts}, {"shiftt", tile.shiftt}, {"uls", tile.uls},
                       {"ult", tile.ult},       {"lrs", tile.lrs},       {"lrt", tile.lrt}};
}

// Overwrites every field, so a missing key resets it to zero instead of keeping the earlier value.
// Keys must match those in to_json, or the value is silently lost.
void from_json(const nlohmann::json& j, LoadTile& tile) {
    tile.fmt = field<uint8_t>(j, "fmt");
    tile.siz = field<uint8_t>(j, "siz");
    tile.line = field<uint16_t>(j, "line");
    tile.tmem = field<uint16_t>(j, "tmem");
    tile.palette = field<uint8_t>(j, "palette");
    tile.cms = field<uint8_t>(j, "cms");
    tile.cmt = field<uint8_t>(j, "cmt");
    tile.masks = field<uint8_t>(j, "masks");
    tile.maskt = field<uint8_t>(j, "maskt");
    tile.shifts = field<uint8_t>(j, "shifts");
    tile.shiftt = field<uint8_t>(j, "shiftt");
    tile.uls = field<uint16_t>(j, "uls");
    tile.ult = field<uint16_t>(j, "ult");
    tile.lrs = field<uint16_t>(j, "lrs");
    tile.lrt = field<uint16_t>(j, "lrt");
}

void to_json(nlohmann::json& j, const TextureImage& image) {
    j = nlohmann::json{{"address", image.address}, {"fmt", image.fmt}, {"siz", image.siz}, {"width", image.width}};
}

void from_json(const nlohmann::json& j, TextureImage& image) {
    image.address = field<uint32_t>(j, "address");
    image.fmt = field<uint8_t>(j, "fmt");
    image.siz = field<uint8_t>(j, "siz");
    image.width = field<uint16_t>(j, "width");
}

void to_json(nlohmann::json& j, const LoadType& type) {
    switch (type) {
    case LoadType::Block:
        j = "Block";
        break;
    case LoadType::TLUT:
        j = "TLUT";
        break;
    // Any value other than Block and TLUT is also written as Tile.
    default:
        j = "Tile";
        break;
    }
}

void to_json(nlohmann::json& j, const TLUTType& type) {
    switch (type) {
    case TLUTType::RGBA16:
        j = "RGBA16";
        break;
    case TLUTType::IA16:
        j = "IA16";
        break;
    default:
        j = "None";
        break;
    }
}

void to_json(nlohmann::json& j, const float3& v) {
    j = nlohmann::json::array({double(v.x), double(v.y), double(v.z)});
}

void from_json(const nlohmann::json& j, float3& v) {
    // at() throws when the array is too short, leaving components already read changed; extra
    // elements are ignored.
    v.x = j.at(0).get<float>();
    v.y = j.at(1).get<float>();
    v.z = j.at(2).get<float>();
}

void to_json(nlohmann::json& j, const float4& v) {
    j = nlohmann::json::array({double(v.x), double(v.y), double(v.z), double(v.w)});
}

void from_json(const nlohmann::json& j, float4& v) {
    v.x = j.at(0).get<float>();
    v.y = j.at(1).get<float>();
    v.z = j.at(2).get<float>();
    v.w = j.at(3).get<float>();
}

bool PresetBase::fromJson(const nlohmann::json& j) {
    // A missing key disables the preset; a value that is not a boolean throws instead of returning
    // false.
    enabled = j.value("enabled", false);
    return true;
}

bool PresetBase::toJson(nlohmann::json& j) const {
    // Sets one key and keeps the others already in j, unlike the to_json functions, which replace
    // j.
    j["enabled"] = enabled;
    return true;
}

} // namespace Lumra
