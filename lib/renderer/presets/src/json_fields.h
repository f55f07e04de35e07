#pragma once
// The presets' records are flat: each field is one JSON key of one shape (a float, a
// colour or vector of floats, an unsigned word, a flag, a name). A table of the fields reads
// and writes a record, each key with its default when missing; the keys are read in
// the table's order, so the first faulty key is the one an error names.
#include "textures/core_records_json.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace Lumra::jsonfields {

template <typename Record> struct Field {
    template <typename T> struct Of {
        T Record::*member;
        T fallback;
    };
    const char* key;
    std::variant<Of<float>, Of<float3>, Of<std::array<float, 4>>, Of<std::uint32_t>, Of<bool>, Of<std::string>> shape;
};

template <typename Record, typename T>
Field<Record> field(const char* key, T Record::*member, std::type_identity_t<T> fallback) {
    return {key, typename Field<Record>::template Of<T>{member, fallback}};
}

// A four-float value is an array of four numbers, as float4's own form writes it.
inline nlohmann::json toJson(const std::array<float, 4>& v) {
    return nlohmann::json::array({double(v[0]), double(v[1]), double(v[2]), double(v[3])});
}
template <typename T> nlohmann::json toJson(const T& v) {
    return nlohmann::json(v);
}

template <typename T> T read(const nlohmann::json& j, const char* key, const T& fallback) {
    return j.value(key, fallback);
}
inline std::array<float, 4> read(const nlohmann::json& j, const char* key, const std::array<float, 4>& fallback) {
    const float4 v = j.value(key, float4{fallback[0], fallback[1], fallback[2], fallback[3]});
    return {v.x, v.y, v.z, v.w};
}

template <typename Record>
void write(nlohmann::json& j, const Record& record, const std::vector<Field<Record>>& fields) {
    for (const Field<Record>& f : fields)
        std::visit([&](const auto& of) { j[f.key] = toJson(record.*of.member); }, f.shape);
}

template <typename Record>
void read(const nlohmann::json& j, Record& record, const std::vector<Field<Record>>& fields) {
    for (const Field<Record>& f : fields)
        std::visit([&](const auto& of) { record.*of.member = read(j, f.key, of.fallback); }, f.shape);
}

} // namespace Lumra::jsonfields
