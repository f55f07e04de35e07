// Parsing "mod.json".
#include "mavlen/mods/mod_manifest.h"

#include "mavlen_config/config.h"
#include "mavlen/safe_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

using nlohmann::json;

namespace mavlen::mods {

// The switch has no default, which lets a compiler warn about an enumerator without a text. A
// value outside the cases falls through to the last line and is reported by its number.
std::string error_to_string(ModOpenError error) {
    switch (error) {
    case ModOpenError::Good: return "Good";
    case ModOpenError::ModDoesNotExist: return "Mod does not exist";
    case ModOpenError::NotFileOrFolder: return "Mod is not a file or folder";
    case ModOpenError::ReadError: return "Error reading mod file(s)";
    case ModOpenError::InvalidZip: return "Mod is an invalid zip file";
    case ModOpenError::MissingManifest: return "Mod is missing a mod.json";
    case ModOpenError::ManifestParseFailed: return "Failed to parse mod's mod.json";
    case ModOpenError::InvalidManifest: return "Mod's mod.json has an invalid schema";
    case ModOpenError::WrongFieldType: return "Incorrect type for field in mod.json";
    case ModOpenError::MissingSchemaField: return "Missing required field in config schema in mod.json";
    case ModOpenError::WrongSchemaFieldType: return "Incorrect type for field in config schema in mod.json";
    case ModOpenError::InvalidOptionDefault: return "Invalid default for option in config schema in mod.json";
    case ModOpenError::InvalidVersion: return "Invalid version string in mod.json";
    case ModOpenError::InvalidMinimumVersion: return "Invalid minimum mavlen version string in mod.json";
    case ModOpenError::InvalidDependency: return "Invalid dependency string in mod.json";
    case ModOpenError::MissingField: return "Missing required field in mod.json";
    case ModOpenError::DuplicateMod: return "Duplicate mod found";
    case ModOpenError::DifferentGame: return "Mod is for a different game";
    case ModOpenError::InvalidDisableDependency: return "Invalid disable option dependency in mod.json";
    case ModOpenError::InvalidHiddenDependency: return "Invalid hidden option dependency in mod.json";
    case ModOpenError::DuplicateEnumStrings:
        return "Duplicate enum strings found in mod.json (enum strings are case insensitive)";
    }
    return "Unknown mod opening error: " + std::to_string(static_cast<std::uint32_t>(error));
}

namespace {

// The ranges are spelled out so that the result does not depend on the locale, and so that
// negative char values are simply rejected, where std::isalpha would have undefined behaviour.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Apart from the two one-character names, an id has the form of a C identifier: "_mod2" passes,
// while "2mod", "my-mod" and an empty text fail. The emptiness test must precede the access to the
// first character.
bool is_valid_dependency_id(std::string_view id) {
    if (id == "*" || id == ".") return true;
    if (id.empty() || !(is_letter(id[0]) || id[0] == '_')) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return is_letter(c) || is_digit(c) || c == '_'; });
}

// The pointer refers into the parsed document and is valid as long as that lives. A member whose
// value is JSON null is found, not treated as absent, so it goes on to fail the type check of its
// field.
const json* find_member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An empty array passes, so callers that need at least one entry have to test for that themselves.
bool is_string_list(const json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_string(); });
}

// Check the value with is_string_list first, because get throws on an element that is not a
// string.
std::vector<std::string> to_strings(const json& value) {
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const json& e : value) out.push_back(e.get<std::string>());
    return out;
}

// A top-level field: Good when present and of the right kind (or absent and
// optional), with `present` telling which.
template <typename Check>
ModOpenError top_field(const json& root, const char* key, bool required, Check is_kind, const json*& out,
                       std::string& error_param) {
    // The pointer is overwritten on each call, so a null after Good means the optional field is
    // absent and cannot be left over from the field read before.
    out = find_member(root, key);
    if (out == nullptr) {
        if (!required) return ModOpenError::Good;
        error_param = key;
        return ModOpenError::MissingField;
    }
    if (!is_kind(*out)) {
        error_param = key;
        return ModOpenError::WrongFieldType;
    }
    return ModOpenError::Good;
}

// These predicates run before get, which throws on a mismatched type. Checking first turns a wrong
// type into an error code that carries the field's name.
const auto kind_string = [](const json& v) { return v.is_string(); };
const auto kind_bool = [](const json& v) { return v.is_boolean(); };
const auto kind_list = [](const json& v) { return is_string_list(v); };
const auto kind_object = [](const json& v) { return v.is_object(); };

// Option fields of the config schema: missing is MissingSchemaField when required.
template <typename Check>
ModOpenError schema_field(const json& option, const char* key, bool required, Check is_kind, const json*& out,
                          std::string& error_param) {
    // This follows the same steps as top_field but answers with the schema variants of the two
    // errors, so the message tells the mod's author which part of the manifest to look at.
    out = find_member(option, key);
    if (out == nullptr) {
        if (!required) return ModOpenError::Good;
        error_param = key;
        return ModOpenError::MissingSchemaField;
    }
    if (!is_kind(*out)) {
        error_param = key;
        return ModOpenError::WrongSchemaFieldType;
    }
    return ModOpenError::Good;
}

// The macro returns from the enclosing function on the first error, so it fits just in functions
// that return ModOpenError. The do-while makes it a single statement, which lets it stand behind
// an if without braces, as at the end of parse_mod_manifest.
#define MAVLEN_TRY(expression)                                                                                          \
    do {                                                                                                               \
        if (const ModOpenError tried = (expression); tried != ModOpenError::Good) return tried;                        \
    } while (false)

// The option is filled in as the fields are read, so after an error it is incomplete.
// parse_config_schema returns at that point and does not add it.
ModOpenError parse_option(const json& element, config::ConfigOption& option, std::string& error_param) {
    if (!element.is_object()) {
        error_param = "options";
        return ModOpenError::WrongSchemaFieldType;
    }
    // One pointer serves the fields in turn, so a value has to be copied out before the next
    // lookup replaces it.
    const json* value = nullptr;
    MAVLEN_TRY(schema_field(element, "id", true, kind_string, value, error_param));
    option.id = value->get<std::string>();
    MAVLEN_TRY(schema_field(element, "name", true, kind_string, value, error_param));
    option.name = value->get<std::string>();
    MAVLEN_TRY(schema_field(element, "description", false, kind_string, value, error_param));
    if (value != nullptr) option.description = value->get<std::string>();
    MAVLEN_TRY(schema_field(element, "type", true, kind_string, value, error_param));
    const std::string type = value->get<std::string>();
    // Options start out visible; a "hidden_from" entry is handled later, in the second pass of
    // parse_config_schema.
    option.hidden = false;

    const auto kind_number = [](const json& v) { return v.is_number(); };
    const auto kind_integer = [](const json& v) { return v.is_number_integer(); };
    // Type names are compared exactly, so "enum" in lower case ends in the error branch below.
    if (type == "Enum") {
        option.type = config::ConfigOptionType::Enum;
        config::ConfigOptionEnumParams params;
        MAVLEN_TRY(schema_field(element, "options", false, kind_list, value, error_param));
        if (value != nullptr) {
            for (const json& text : *value) {
                const std::string name = text.get<std::string>();
                for (const config::ConfigOptionEnumOption& earlier : params.options) {
                    // Keys must differ by more than case: "Fast" and "fast" in the same list are
                    // refused.
                    if (equals_ignore_case(earlier.key, name)) {
                        error_param = "options";
                        return ModOpenError::DuplicateEnumStrings;
                    }
                }
                // The value is the position in the list, and the text serves as both key and name:
                // "Low", "High" become 0 and 1. Reordering the list in a manifest therefore
                // changes the numbers.
                params.options.push_back({static_cast<std::uint32_t>(params.options.size()), name, name});
            }
        }
        MAVLEN_TRY(schema_field(element, "default", false, kind_string, value, error_param));
        if (value != nullptr) {
            // The choices have to be read before this point, since the default is given as text
            // and must match one of them. A default without a list of choices is therefore an
            // error.
            const auto found = config::find_enum_option_by_key(params.options, value->get<std::string>());
            if (found == params.options.end()) {
                error_param = "default";
                return ModOpenError::InvalidOptionDefault;
            }
            // The default is kept as the choice's number, not its text: with "Low", "High" a
            // default of "High" is stored as 1.
            params.default_value = found->value;
        }
        option.params = std::move(params);
    } else if (type == "Number") {
        option.type = config::ConfigOptionType::Number;
        config::ConfigOptionNumberParams params;
        MAVLEN_TRY(schema_field(element, "min", false, kind_number, value, error_param));
        // For a number option, an absent field leaves the initial value from the parameter struct
        // in place; the same goes for the optional fields that follow.
        if (value != nullptr) params.min = value->get<double>();
        MAVLEN_TRY(schema_field(element, "max", false, kind_number, value, error_param));
        if (value != nullptr) params.max = value->get<double>();
        MAVLEN_TRY(schema_field(element, "step", false, kind_number, value, error_param));
        if (value != nullptr) params.step = value->get<double>();
        // Integer here refers to how the number is written: 2 is accepted, while 2.0 is a
        // floating-point value to the JSON library and gives WrongSchemaFieldType.
        MAVLEN_TRY(schema_field(element, "precision", false, kind_integer, value, error_param));
        if (value != nullptr) {
            // Kept within 32 bits rather than wrapped.
            const std::int64_t precision = value->is_number_unsigned() && value->get<std::uint64_t>() > INT32_MAX
                                               ? INT32_MAX
                                               : value->get<std::int64_t>();
            // Large unsigned values were capped above, before a conversion to a signed type could
            // turn them negative: 5000000000 becomes 2147483647. The clamp handles the other end,
            // so -5000000000 becomes -2147483648, while -3 passes unchanged.
            params.precision = static_cast<std::int32_t>(std::clamp<std::int64_t>(precision, INT32_MIN, INT32_MAX));
        }
        MAVLEN_TRY(schema_field(element, "percent", false, kind_bool, value, error_param));
        if (value != nullptr) params.percent = value->get<bool>();
        MAVLEN_TRY(schema_field(element, "default", false, kind_number, value, error_param));
        if (value != nullptr) params.default_value = value->get<double>();
        option.params = params;
    } else if (type == "String") {
        option.type = config::ConfigOptionType::String;
        config::ConfigOptionStringParams params;
        MAVLEN_TRY(schema_field(element, "default", false, kind_string, value, error_param));
        if (value != nullptr) params.default_value = value->get<std::string>();
        option.params = std::move(params);
    } else if (type == "Bool") {
        option.type = config::ConfigOptionType::Bool;
        config::ConfigOptionBoolParams params;
        MAVLEN_TRY(schema_field(element, "default", false, kind_bool, value, error_param));
        if (value != nullptr) params.default_value = value->get<bool>();
        option.params = params;
    } else {
        // An unknown type is reported under the same code as a field of the wrong JSON type, with
        // "type" as the parameter.
        error_param = "type";
        return ModOpenError::WrongSchemaFieldType;
    }
    return ModOpenError::Good;
}

// The values of a "disabled_from" or "hidden_from" object, or nullopt when it is malformed.
std::optional<std::pair<std::string, std::vector<config::OptionValue>>> parse_option_dependency(
    const json& dependency, const config::Config& config) {
    if (!dependency.is_object()) return std::nullopt;
    const json* id = find_member(dependency, "id");
    if (id == nullptr || !id->is_string()) return std::nullopt;
    const std::string controlling_id = id->get<std::string>();
    // The controlling option must already be in the config, which is why this runs after the
    // options have been added. The check also guards the get_option call below.
    if (!config.has_option(controlling_id)) return std::nullopt;
    const json* matches = find_member(dependency, "matches");
    if (matches == nullptr) return std::nullopt;
    const config::ConfigOption& controlling = config.get_option(controlling_id);
    std::vector<config::OptionValue> values;
    if (controlling.type == config::ConfigOptionType::Bool) {
        // For a Bool the match is a single true or false, whereas an Enum takes a list of its
        // keys, even for one key.
        if (!matches->is_boolean()) return std::nullopt;
        values.emplace_back(matches->get<bool>());
    } else if (controlling.type == config::ConfigOptionType::Enum) {
        if (!is_string_list(*matches)) return std::nullopt;
        const auto& options = std::get<config::ConfigOptionEnumParams>(controlling.params).options;
        for (const json& text : *matches) {
            const auto found = config::find_enum_option_by_key(options, text.get<std::string>());
            if (found == options.end()) break;
            values.emplace_back(found->value);
        }
    }
    // An empty result counts as malformed. This also catches an empty list and a controlling
    // option of type Number or String, for which neither branch above adds a value.
    if (values.empty()) return std::nullopt;
    return std::make_pair(controlling_id, std::move(values));
}

// With a null config the options are still checked one by one, but nothing is stored and the
// dependencies between them are not examined, since that requires the stored options.
ModOpenError parse_config_schema(const json& schema, std::string& error_param, config::Config* config) {
    const json* options = find_member(schema, "options");
    if (options == nullptr) {
        error_param = "options";
        return ModOpenError::MissingSchemaField;
    }
    if (!options->is_array()) {
        error_param = "options";
        return ModOpenError::WrongFieldType;
    }
    for (const json& element : *options) {
        config::ConfigOption option;
        MAVLEN_TRY(parse_option(element, option, error_param));
        if (config != nullptr) config->add_option(std::move(option));
    }
    if (config == nullptr) return ModOpenError::Good;
    // Dependencies get a second pass because an option may refer to one declared further down.
    // Resolving them in the first pass would reject such a forward reference.
    for (const json& element : *options) {
        // at() cannot throw here, because the first pass has already required a string "id" in
        // each element.
        const std::string dependent = element.at("id").get<std::string>();
        struct Kind {
            const char* key;
            ModOpenError error;
            bool hidden;
        };
        // The two kinds share one path and differ in key, error code and target. An option may
        // carry both; when both are malformed, "disabled_from" is the one reported.
        for (const Kind kind : {Kind{"disabled_from", ModOpenError::InvalidDisableDependency, false},
                                Kind{"hidden_from", ModOpenError::InvalidHiddenDependency, true}}) {
            const json* dependency = find_member(element, kind.key);
            if (dependency == nullptr) continue;
            auto parsed = parse_option_dependency(*dependency, *config);
            if (!parsed) {
                error_param = kind.key;
                return kind.error;
            }
            // The dependent option comes first and the one that controls it second. Both are ids,
            // so swapping them would compile and reverse the relation.
            if (kind.hidden) config->add_option_hidden_dependency(dependent, parsed->first, std::move(parsed->second));
            else config->add_option_disable_dependency(dependent, parsed->first, std::move(parsed->second));
        }
    }
    return ModOpenError::Good;
}

// Mod ids name the mod's configuration file and save folders, and library
// names name files beside the package: neither may lead elsewhere.
bool is_plain_name(const std::string& name) { return is_plain_file_name(name); }

} // namespace

// The text is an id, optionally followed by a colon and a version: "some_mod:1.2.0" or just
// "some_mod". The output's id and version are written after both parts have passed, so a failed
// call leaves it as it was.
bool parse_dependency(const std::string& text, ModDependency& out) {
    const std::size_t colon = text.find(':');
    // Without a colon the position is npos, and substr then yields the whole text, so both forms
    // go through the same line. The version then stays default-constructed.
    const std::string id = text.substr(0, colon);
    if (!is_valid_dependency_id(id)) return false;
    Version version;
    if (colon != std::string::npos && !Version::from_string(std::string_view(text).substr(colon + 1), version)) {
        return false;
    }
    out.mod_id = id;
    out.version = std::move(version);
    return true;
}

// Fields are written as they are read, so the manifest is usable just when the result is Good.
// Pass a fresh one, because dependencies and native_libraries are appended to and not cleared
// first.
ModOpenError parse_mod_manifest(ModManifest& manifest, std::span<const std::uint8_t> manifest_data,
                                std::string& error_param, config::Config* config) {
    // The arguments after the range mean no callback, no exceptions and no comments in the JSON. A
    // syntax error therefore comes back as a discarded value, which the next line tests.
    const json root = json::parse(manifest_data.begin(), manifest_data.end(), nullptr, false, false);
    if (root.is_discarded()) return ModOpenError::ManifestParseFailed;
    // Valid JSON can still be a list or a bare number, and the field lookups below need an object.
    if (!root.is_object()) return ModOpenError::InvalidManifest;

    const json* value = nullptr;
    MAVLEN_TRY(top_field(root, "game_id", true, kind_string, value, error_param));
    manifest.mod_game_ids = {value->get<std::string>()};
    MAVLEN_TRY(top_field(root, "id", true, kind_string, value, error_param));
    manifest.mod_id = value->get<std::string>();
    if (!is_plain_name(manifest.mod_id)) {
        error_param = "id \"" + manifest.mod_id + "\" is not a plain name";
        return ModOpenError::InvalidManifest;
    }
    MAVLEN_TRY(top_field(root, "display_name", true, kind_string, value, error_param));
    manifest.display_name = value->get<std::string>();
    MAVLEN_TRY(top_field(root, "description", false, kind_string, value, error_param));
    manifest.description = value != nullptr ? value->get<std::string>() : std::string();
    MAVLEN_TRY(top_field(root, "short_description", false, kind_string, value, error_param));
    manifest.short_description = value != nullptr ? value->get<std::string>() : std::string();
    MAVLEN_TRY(top_field(root, "version", true, kind_string, value, error_param));
    if (!Version::from_string(value->get<std::string>(), manifest.version)) {
        // For versions and dependencies, error_param carries the offending text and not the key,
        // since the error code already tells which field is meant.
        error_param = value->get<std::string>();
        return ModOpenError::InvalidVersion;
    }
    MAVLEN_TRY(top_field(root, "authors", true, kind_list, value, error_param));
    manifest.authors = to_strings(*value);
    MAVLEN_TRY(top_field(root, "minimum_mavlen_version", true, kind_string, value, error_param));
    if (!Version::from_string(value->get<std::string>(), manifest.minimum_mavlen_version)) {
        error_param = value->get<std::string>();
        return ModOpenError::InvalidMinimumVersion;
    }
    MAVLEN_TRY(top_field(root, "enabled_by_default", false, kind_bool, value, error_param));
    // A manifest that does not mention the field enables the mod, unlike custom_gamemode below,
    // where absence means false.
    manifest.enabled_by_default = value != nullptr ? value->get<bool>() : true;
    MAVLEN_TRY(top_field(root, "custom_gamemode", false, kind_bool, value, error_param));
    manifest.custom_gamemode = value != nullptr ? value->get<bool>() : false;

    // The required list is read first, so for a mod named in both lists the index below refers to
    // the required entry.
    for (const auto& [key, optional] : {std::pair{"dependencies", false}, std::pair{"optional_dependencies", true}}) {
        MAVLEN_TRY(top_field(root, key, false, kind_list, value, error_param));
        if (value == nullptr) continue;
        for (const json& text : *value) {
            ModDependency dependency;
            if (!parse_dependency(text.get<std::string>(), dependency)) {
                error_param = text.get<std::string>();
                return ModOpenError::InvalidDependency;
            }
            // parse_dependency sets the id and version alone; whether the dependency is optional
            // depends on which list it came from.
            dependency.optional = optional;
            // The index is the size before the push below, so the two lines must keep this order.
            // A repeated id is still appended, but try_emplace leaves the lookup on the first
            // entry, which is the one is_dependency_met reads.
            manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
            manifest.dependencies.push_back(std::move(dependency));
        }
    }

    MAVLEN_TRY(top_field(root, "native_libraries", false, kind_object, value, error_param));
    if (value != nullptr) {
        // The keys are library names and the values lists of function names. An empty list is
        // accepted; a value that is not a list of strings is reported under the name of the whole
        // field.
        for (const auto& [name, functions] : value->items()) {
            if (!is_string_list(functions)) {
                error_param = "native_libraries";
                return ModOpenError::WrongFieldType;
            }
            if (!is_plain_name(name)) {
                error_param = "native_libraries: \"" + name + "\" is not a plain name";
                return ModOpenError::InvalidManifest;
            }
            manifest.native_libraries.push_back({name, to_strings(functions)});
        }
    }

    MAVLEN_TRY(top_field(root, "config_schema", false, kind_object, value, error_param));
    // The config may be null, in which case the schema is checked but nothing is recorded. This
    // comes last, so an error in another field is reported ahead of one in the schema.
    if (value != nullptr) MAVLEN_TRY(parse_config_schema(*value, error_param, config));
    return ModOpenError::Good;
}

} // namespace mavlen::mods
