/*
 * Saves the binding profiles and the controller table as one JSON document and reads it back in
 * two phases. Loading makes the single-player profiles, then tries the file and its backup in
 * turn: each is read into memory, checked and gathered into a parsed structure, and only then
 * written to the shared profile tables. The first candidate that gets through ends the search; if
 * neither does, the two single-player profiles get the default bindings. A document without a
 * version member takes a shorter path that fills just those two profiles.
 */
#include "mavleninput/controls_file.h"
#include "mavleninput/profiles.h"

#include <mavlen/safe_file.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <optional>
#include <string>
#include <vector>

namespace mavleninput {
namespace {

using nlohmann::json;

json binding_to_json(const InputField& f) { return json{{"input_type", f.input_type}, {"input_id", f.input_id}}; }

// What one document holds, read completely before anything is applied, so a
// document that turns out to be malformed half-way changes nothing.
struct ParsedProfile {
    std::string key, name;
    std::int32_t device = Controller;
    bool custom = false;
    // Points into the JSON tree given to parse, so that tree must stay alive and unchanged until
    // apply is done; load_input_profiles keeps both in one loop pass.
    const json* mappings_owner = nullptr;  // the element, for its "mappings"
};
struct ParsedController {
    // A profile key, not an index: apply resolves it once the document's own profiles are in the
    // table.
    std::string profile;
    ControllerIdentity identity;
};
struct ParsedControls {
    // When set, both lists stay empty and apply reads the bindings straight from the root.
    bool old_layout = false;
    std::vector<ParsedProfile> profiles;
    std::vector<ParsedController> controllers;
    bool has_controllers = false;
};

// An integer member that fits T; anything else (a fraction, a number out of
// range, another type) makes the document malformed, never a cast out of range.
template <typename T> T integer_member(const json& object, const char* name) {
    const json& value = object.at(name);
    // The library stores a parsed non-negative whole number as unsigned, and is_number_integer is
    // true for signed and unsigned alike, so this test comes first. For std::uint32_t, 4294967295
    // passes, 4294967296 fails the unsigned comparison and -1 the signed one; the last two reach
    // the throw, as does 5.0.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= std::uint64_t(std::numeric_limits<T>::max())) return T(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // Widening the limits to std::int64_t is exact for the 32-bit types used here; the maximum
        // of a 64-bit unsigned T would turn into -1.
        if (v >= std::int64_t(std::numeric_limits<T>::min()) && v <= std::int64_t(std::numeric_limits<T>::max()))
            return T(v);
    }
    throw std::runtime_error(std::string("\"") + name + "\" is not a " +
                             (std::is_signed_v<T> ? "signed" : "unsigned") + " 32-bit integer");
}

InputField binding_from_json(const json& b) {
    return {integer_member<std::uint32_t>(b, "input_type"), integer_member<std::int32_t>(b, "input_id")};
}

template <typename T> T member_or(const json& object, const char* name, T fallback) {
    // Only an absent member gives the fallback. One of another type makes get throw, so "custom":
    // 1 rejects the whole document instead of reading as true.
    const auto it = object.find(name);
    return it == object.end() ? fallback : it->get<T>();
}

// Checks the types of one mappings object: every member that is an array
// holds binding objects with numeric fields.
void check_mappings(const json& mappings) {
    // Any other type passes, because load_profile_mappings then gives every input its default
    // bindings.
    if (!mappings.is_object()) return;
    for (int i = 0; i < game_input_count; ++i) {
        const auto it = mappings.find(get_game_input_enum_name(i));
        if (it == mappings.end() || !it->is_array()) continue;
        // The same bound of two slots as in load_profile_mappings, so each binding converted there
        // has already been converted once here and cannot throw while the tables are changing. A
        // third binding is ignored.
        for (std::size_t j = 0; j < std::min<std::size_t>(it->size(), 2); ++j) {
            static_cast<void>(binding_from_json((*it)[j]));
        }
    }
}

// Throws a JSON error for a malformed document.
ParsedControls parse(const json& root) {
    ParsedControls out;
    // Only the presence of "version" is tested, not its value.
    if (!root.is_object() || !root.contains("version")) {
        out.old_layout = true;
        if (root.is_object()) {
            for (const char* name : {"keyboard", "controller"})
                if (root.contains(name)) check_mappings(root[name]);
        }
        return out;
    }
    const auto profiles = root.find("profiles");
    if (profiles == root.end() || !profiles->is_array()) throw std::runtime_error("no \"profiles\" array");
    for (const json& element : *profiles) {
        if (!element.is_object()) throw std::runtime_error("a profile is not an object");
        ParsedProfile p;
        p.key = member_or<std::string>(element, "key", "");
        p.name = member_or<std::string>(element, "name", "");
        const auto device = element.find("device");
        // A missing device becomes NoDevice, which drops the profile below; a device that is not a
        // string counts as a controller.
        p.device = device == element.end() ? NoDevice
                   : device->is_string()   ? input_device_from_name(device->get<std::string>())
                                           : Controller;
        p.custom = member_or<bool>(element, "custom", false);
        // An incomplete profile is skipped before its mappings are checked, so a malformed binding
        // inside it does not reject the document.
        if (p.key.empty() || p.name.empty() || p.device == NoDevice) continue;
        if (const auto m = element.find("mappings"); m != element.end()) check_mappings(*m);
        p.mappings_owner = &element;
        out.profiles.push_back(std::move(p));
    }
    const auto controllers = root.find("controllers");
    if (controllers == root.end() || !controllers->is_array()) return out;
    out.has_controllers = true;
    for (const json& element : *controllers) {
        // Entries without a guid or a textual profile are passed over, but once both are there, a
        // missing or mistyped guid field throws and rejects the document.
        if (!element.is_object() || !element.contains("guid") || !element.contains("profile")) continue;
        if (!element["profile"].is_string()) continue;
        const json& guid = element.at("guid");
        ParsedController c;
        c.profile = element["profile"].get<std::string>();
        c.identity = make_controller_identity(
            guid.at("serial").get<std::string>(), integer_member<std::uint32_t>(guid, "vendor"),
            integer_member<std::uint32_t>(guid, "product"), integer_member<std::uint32_t>(guid, "version"),
            integer_member<std::uint32_t>(guid, "crc16"));
        out.controllers.push_back(std::move(c));
    }
    return out;
}

bool apply(const json& root, const ParsedControls& parsed) {
    const int keyboard = get_sp_keyboard_profile();
    const int controller = get_sp_controller_profile();
    if (parsed.old_layout) {
        if (!load_profile_mappings(root, keyboard, Keyboard, "keyboard")) apply_default_bindings(keyboard, Keyboard);
        if (!load_profile_mappings(root, controller, Controller, "controller"))
            apply_default_bindings(controller, Controller);
        return true;
    }
    bool listed_keyboard = false, listed_controller = false;
    for (const ParsedProfile& p : parsed.profiles) {
        const int index = add_input_profile(p.key, p.name, p.device, p.custom);
        if (index < 0) continue;
        if (!load_profile_mappings(*p.mappings_owner, index, p.device, "mappings")) apply_default_bindings(index, p.device);
        listed_keyboard |= index == keyboard;
        listed_controller |= index == controller;
    }
    // The player's profiles never stay without bindings because a file left them out.
    if (!listed_keyboard) apply_default_bindings(keyboard, Keyboard);
    if (!listed_controller) apply_default_bindings(controller, Controller);
    if (!parsed.has_controllers) return false;
    for (const ParsedController& c : parsed.controllers) {
        // This needs the profile loop above to have run, since a key can only be found once its
        // profile is in the table. A controller with an unknown key is dropped.
        const int index = find_input_profile(c.profile);
        if (index < 0) continue;
        set_controller_profile(c.identity, index);
    }
    return true;
}

// The document, or nothing with `why` set: a bounded read of a regular file
// only, so a FIFO in its place does not block and a huge file is not parsed.
std::optional<json> read_document(const std::filesystem::path& path, std::string& why) {
    const std::optional<std::vector<std::uint8_t>> bytes =
        mavlen::read_regular_file(path, {mavlen::max_json_file_size}, &why);
    if (!bytes) return std::nullopt;
    try {
        // With exceptions on, a syntax error arrives as json::exception and is turned into a
        // reason text; comments in the file count as syntax errors.
        return json::parse(bytes->begin(), bytes->end(), nullptr, true, false);
    } catch (const json::exception&) {
        why = "it is not valid JSON";
        return std::nullopt;
    }
}

} // namespace

bool save_input_profiles(const std::filesystem::path& path) {
    json root = json::object();
    root["version"] = 3;
    json profiles = json::array();
    for (int i = 0; i < get_profile_count(); ++i) {
        json mappings = json::object();
        for (int input = 0; input < game_input_count; ++input) {
            // Both slots are written even when unbound (type 0, id 0), because loading leaves a
            // slot that the array lacks as it was.
            mappings[get_game_input_enum_name(input)] =
                json::array({binding_to_json(get_input_binding(i, input, 0)), binding_to_json(get_input_binding(i, input, 1))});
        }
        profiles.push_back(json{{"key", get_profile_key(i)},
                                {"name", get_profile_name(i)},
                                {"device", input_device_name(get_profile_device(i))},
                                {"custom", is_custom_profile(i)},
                                {"mappings", std::move(mappings)}});
    }
    root["profiles"] = std::move(profiles);
    json controllers = json::array();
    for (int i = 0; i < get_controller_entry_count(); ++i) {
        const ControllerEntry entry = get_controller_entry(i);
        const ControllerIdentity& id = entry.identity;
        // The hash is not stored; parse passes these five parts to make_controller_identity. The
        // profile is stored by key because its index depends on the order of additions.
        controllers.push_back(json{{"guid",
                                    {{"serial", id.serial},
                                     {"vendor", id.vendor},
                                     {"product", id.product},
                                     {"version", id.version},
                                     {"crc16", id.crc16}}},
                                   {"profile", get_profile_key(entry.profile)}});
    }
    root["controllers"] = std::move(controllers);
    return mavlen::write_json_with_backup(path, root);
}

bool load_input_profiles(const std::filesystem::path& path) {
    // Must come first: apply and the fallback below both ask for the indexes of these profiles.
    create_sp_profiles();
    const std::filesystem::path candidates[2] = {path, mavlen::backup_file_path(path)};
    for (const std::filesystem::path& candidate : candidates) {
        std::string why;
        const std::optional<json> root = read_document(candidate, why);
        if (!root) {
            // Compares the exact reason text, so a missing file stays silent only as long as the
            // wording matches.
            if (why != "it does not exist") {
                std::fprintf(stderr, "[WARN] Could not read the controls file %s: %s\n", candidate.string().c_str(),
                             why.c_str());
            }
            continue;
        }
        try {
            const ParsedControls parsed = parse(*root);
            return apply(*root, parsed);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[WARN] Ignoring the malformed controls file %s: %s\n", candidate.string().c_str(),
                         e.what());
        }
    }
    // With neither file present, as on a first start, nothing is printed. The error_code overloads
    // return false on a failed check instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || std::filesystem::exists(candidates[1], ec)) {
        std::fprintf(stderr, "[WARN] Using the default controls\n");
    }
    apply_default_bindings(get_sp_keyboard_profile(), Keyboard);
    apply_default_bindings(get_sp_controller_profile(), Controller);
    return false;
}

// Returns false with nothing changed when the member cannot be found, and the callers in apply
// then set all defaults. Bindings should have passed check_mappings first: a throw half-way would
// leave the earlier inputs already written.
bool load_profile_mappings(const nlohmann::json& json_value, int profile, std::int32_t device, const char* member) {
    if (!json_value.is_object()) return false;
    const auto it = json_value.find(member);
    if (it == json_value.end()) return false;
    const json& m = *it;
    for (int i = 0; i < game_input_count; ++i) {
        const json* value = nullptr;
        if (m.is_object()) {
            const auto found = m.find(get_game_input_enum_name(i));
            if (found != m.end()) value = &*found;
        }
        // An empty array is not treated as missing: it gets no defaults and writes nothing. With
        // one binding, only slot 0 is written.
        if (value == nullptr || !value->is_array()) {
            const std::vector<InputField>& defaults = get_default_mapping(device, i);
            for (std::size_t slot = 0; slot < std::min<std::size_t>(defaults.size(), 2); ++slot)
                set_input_binding(profile, i, int(slot), defaults[slot]);
            continue;
        }
        for (std::size_t j = 0; j < std::min<std::size_t>(value->size(), 2); ++j) {
            set_input_binding(profile, i, int(j), binding_from_json((*value)[j]));
        }
    }
    return true;
}

} // namespace mavleninput
