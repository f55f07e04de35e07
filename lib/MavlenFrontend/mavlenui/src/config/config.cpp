/*
 * Holds an option's value from default, through edits, to the JSON file and back. Adding an option
 * gives it an index and a starting value; most other state, such as disabled flags and change
 * callbacks, is keyed by that index, while values are keyed by id. An edit goes to the pending map
 * when confirmation is required and to the saved map otherwise, then fires the change callback and
 * re-evaluates the options that depend on it. Saving first moves pending values into the saved
 * map, because the JSON is built from saved values. Options, callbacks and dependencies must be in
 * place before loading, which converts, notifies and evaluates from them.
 */
#include "mavlen_config/config.h"

#include "mavlen/config_path.h"
#include "mavlen/safe_file.h"
#include "mavlen/version.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace fs = std::filesystem;
using nlohmann::json;

namespace mavlen::config {
namespace {

// Reads the default out of the params alternative that belongs to the type. std::get throws
// std::bad_variant_access if type and params disagree, so both must be set together. A None option
// yields the empty value.
OptionValue default_value_of(const ConfigOption& option) {
    switch (option.type) {
    case ConfigOptionType::Enum: return std::get<ConfigOptionEnumParams>(option.params).default_value;
    case ConfigOptionType::Number: return std::get<ConfigOptionNumberParams>(option.params).default_value;
    case ConfigOptionType::String: return std::get<ConfigOptionStringParams>(option.params).default_value;
    case ConfigOptionType::Bool: return std::get<ConfigOptionBoolParams>(option.params).default_value;
    case ConfigOptionType::None: break;
    }
    return {};
}

// The value stored for a Number option without decimals: truncated toward zero
// into the signed 32-bit range.
std::int32_t to_stored_integer(double value) {
    // NaN is tested first because it fails both comparisons below and would reach the cast, which
    // is undefined for values that do not fit. For example, 2.9 gives 2, -2.9 gives -2 and
    // 3000000000.0 gives 2147483647.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// Looks up a key without throwing or inserting. A missing key or a non-object gives a shared null,
// so callers can chain lookups and let the later type checks pick the default. The reference
// otherwise points into the given object and lives no longer than it.
const json& member(const json& object, const std::string& key) {
    static const json null_value;
    if (!object.is_object()) return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// A configuration document is a JSON object; anything else counts as unreadable.
// Only a regular file of bounded size is read: a FIFO or a device in its place
// must not block or exhaust memory.
bool read_object(const fs::path& path, json& out) {
    // Parsing goes into a local document so that the caller's output stays untouched when the read
    // fails or the top level is not an object.
    json document;
    if (!read_json_file(path, document) || !document.is_object()) return false;
    out = std::move(document);
    return true;
}

// The backup is tried only when the main file cannot be read as an object. A main file that parses
// but holds odd values is still used, and its bad options fall back one by one during conversion.
bool read_object_with_backup(const fs::path& path, json& out) {
    return read_object(path, out) || read_object(backup_file_path(path), out);
}

// Variant equality compares the held type as well as the value, so an Enum value 1 does not match
// a Number 1.0. Lists must therefore be built with the same alternative as the controlling option.
template <typename Values> bool contains_value(const Values& list, const OptionValue& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

EnumOptionList::const_iterator find_enum_option_by_key(const EnumOptionList& list, std::string_view key) {
    return std::find_if(list.begin(), list.end(),
                        [&](const ConfigOptionEnumOption& entry) { return equals_ignore_case(entry.key, key); });
}

EnumOptionList::const_iterator find_enum_option_by_value(const EnumOptionList& list, std::uint32_t value) {
    return std::find_if(list.begin(), list.end(),
                        [&](const ConfigOptionEnumOption& entry) { return entry.value == value; });
}

// Both lookups must miss, since the key identifies an entry in the file and the value identifies
// it in memory. With an entry "Low" = 0, both "low" = 5 and "High" = 0 are refused.
bool is_new_enum_option(const EnumOptionList& list, std::string_view key, std::uint32_t value) {
    return list.empty() ||
           (find_enum_option_by_key(list, key) == list.end() && find_enum_option_by_value(list, value) == list.end());
}

// The file name is built from the member id, not from the parameter, which has already been moved
// from. This relies on id being declared before file_name in the class, because members are
// initialized in declaration order.
Config::Config(std::string name_, std::string id_, bool requires_confirmation_)
    : name(std::move(name_)), id(std::move(id_)), requires_confirmation(requires_confirmation_),
      file_name(id + ".json") {}

Config::Config() : name("Mod Config"), mod_config(true), file_name(".json") {}

// The file name is derived from the id, so the two have to change together. Call this before
// loading or saving, as both compute the path from the file name at that moment.
void Config::set_id(std::string id_) {
    id = std::move(id_);
    file_name = id + ".json";
}

void Config::set_mod_version(std::string version) { mod_version = std::move(version); }

// An empty result means there is no usable file: loading then goes on as if nothing could be read,
// and saving reports failure without writing.
fs::path Config::get_file_path() const {
    // The id of a mod comes from its package: it must not lead out of the folder.
    if (!is_plain_file_name(file_name)) return {};
    fs::path folder = get_config_path();
    if (mod_config) folder /= "mod_config";
    return folder / file_name;
}

// The option's index is the schema size before the push, and the other index-keyed maps rely on it
// staying fixed. The option is moved into the schema last because its id and default are still
// needed above. The pending map is filled only for pages with confirmation, and set_option_value
// ignores ids missing from the map it edits.
void Config::add_option(ConfigOption option) {
    const OptionValue initial = default_value_of(option);
    schema.options_by_id[option.id] = schema.options.size();
    values[option.id] = initial;
    if (requires_confirmation) pending_values[option.id] = initial;
    schema.options.push_back(std::move(option));
}

void Config::add_enum_option(std::string option_id, std::string option_name, std::string description,
                             EnumOptionList options, std::uint32_t default_value, bool hidden) {
    // The default is not checked against the entries. A value that matches no entry has no key to
    // write, so option_to_json leaves the option out of the file.
    add_option({std::move(option_id), std::move(option_name), std::move(description), hidden, ConfigOptionType::Enum,
                ConfigOptionEnumParams{std::move(options), default_value}});
}

void Config::add_number_option(std::string option_id, std::string option_name, std::string description, double min,
                               double max, double step, std::int32_t precision, bool percent, double default_value,
                               bool hidden) {
    add_option({std::move(option_id), std::move(option_name), std::move(description), hidden,
                ConfigOptionType::Number,
                ConfigOptionNumberParams{min, max, step, precision, percent, default_value}});
}

void Config::add_percent_option(std::string option_id, std::string option_name, std::string description,
                                double default_value, bool hidden) {
    // The range is 0 to 100 in steps of 1. Precision 0 means the file gets an integer, so 50.7 is
    // stored as 50.
    add_number_option(std::move(option_id), std::move(option_name), std::move(description), 0.0, 100.0, 1.0, 0, true,
                      default_value, hidden);
}

void Config::add_string_option(std::string option_id, std::string option_name, std::string description,
                               std::string default_value, bool hidden) {
    add_option({std::move(option_id), std::move(option_name), std::move(description), hidden,
                ConfigOptionType::String, ConfigOptionStringParams{std::move(default_value)}});
}

void Config::add_bool_option(std::string option_id, std::string option_name, std::string description,
                             bool default_value, bool hidden) {
    add_option({std::move(option_id), std::move(option_name), std::move(description), hidden, ConfigOptionType::Bool,
                ConfigOptionBoolParams{default_value}});
}

void Config::add_dependency(std::unordered_map<std::size_t, std::unordered_set<std::size_t>>& controllers,
                            std::unordered_map<std::size_t, std::vector<OptionValue>>& value_lists,
                            std::string_view dependent_id, std::string_view controlling_id,
                            std::vector<OptionValue> dependency_values) {
    // Both ids are resolved before either map is touched, so an unknown id throws without leaving
    // half a rule behind. Both options must already have been added.
    const std::size_t dependent = index_of(dependent_id);
    const std::size_t controlling = index_of(controlling_id);
    controllers[controlling].insert(dependent);
    value_lists[dependent] = std::move(dependency_values);
}

void Config::add_option_disable_dependency(std::string_view dependent_id, std::string_view controlling_id,
                                           std::vector<OptionValue> dependency_values) {
    add_dependency(schema.disable_dependencies, schema.disable_dependency_values, dependent_id, controlling_id,
                   std::move(dependency_values));
}

void Config::add_option_hidden_dependency(std::string_view dependent_id, std::string_view controlling_id,
                                          std::vector<OptionValue> dependency_values) {
    add_dependency(schema.hidden_dependencies, schema.hidden_dependency_values, dependent_id, controlling_id,
                   std::move(dependency_values));
}

// The id is not checked here, so a reader or writer can be registered before its option is added.
// It replaces the built-in conversion for that option entirely.
void Config::set_option_json_reader(const std::string& option_id, ConfigJsonReader reader) {
    json_readers[option_id] = std::move(reader);
}

void Config::set_option_json_writer(const std::string& option_id, ConfigJsonWriter writer) {
    json_writers[option_id] = std::move(writer);
}

// Callbacks are stored by index, so unlike the JSON hooks this needs the option to exist already
// and throws std::out_of_range otherwise.
void Config::set_option_change_callback(const std::string& option_id, ConfigChangeCallback callback) {
    change_callbacks[index_of(option_id)] = std::move(callback);
}

// The tolerant lookup, giving null for an unknown id, for callers that ignore such ids. index_of
// builds on it for callers that must throw instead.
const std::size_t* Config::find_index(std::string_view option_id) const {
    const auto it = schema.options_by_id.find(option_id);
    return it == schema.options_by_id.end() ? nullptr : &it->second;
}

std::size_t Config::index_of(std::string_view option_id) const {
    if (const std::size_t* index = find_index(option_id)) return *index;
    throw std::out_of_range("Option ID not found: " + std::string(option_id));
}

const ConfigOption& Config::get_option(std::size_t index) const {
    if (index >= schema.options.size()) throw std::out_of_range("Option index out of range: " + std::to_string(index));
    return schema.options[index];
}

const ConfigOption& Config::get_option(std::string_view option_id) const { return schema.options[index_of(option_id)]; }

bool Config::has_option(std::string_view option_id) const { return find_index(option_id) != nullptr; }

OptionValue Config::get_option_default_value(std::string_view option_id) const {
    const std::size_t* index = find_index(option_id);
    return index ? default_value_of(schema.options[*index]) : OptionValue{};
}

// add_option stores a value for each option, so an id absent from the map normally also has no
// default, and the result is then the empty value.
OptionValue Config::get_option_value(std::string_view option_id) const {
    const auto it = values.find(option_id);
    return it == values.end() ? get_option_default_value(option_id) : it->second;
}

OptionValue Config::get_pending_option_value(std::string_view option_id) const {
    // Without confirmation nothing is ever pending: the saved value is current.
    if (!requires_confirmation) return get_option_value(option_id);
    const auto it = pending_values.find(option_id);
    return it == pending_values.end() ? get_option_default_value(option_id) : it->second;
}

// Dependency rules use the pending value on pages with confirmation, so options are disabled or
// hidden while the user edits, before anything is applied.
OptionValue Config::current_value(std::size_t index) const {
    const std::string& option_id = schema.options[index].id;
    return requires_confirmation ? get_pending_option_value(option_id) : get_option_value(option_id);
}

void Config::notify_option_change(std::string_view option_id, const OptionValue& new_value,
                                  const OptionValue& old_value, OptionChangeContext context) {
    const std::size_t* index = find_index(option_id);
    if (index == nullptr) return;
    const auto it = change_callbacks.find(*index);
    if (it == change_callbacks.end()) return;
    // A load reports even an unchanged value, because load passes the same value as old and new
    // and the owner still has to learn the starting state. Other contexts stay silent unless the
    // value differs.
    if (context == OptionChangeContext::Load || new_value != old_value) it->second(new_value, old_value, context);
}

// Edits one map only and leaves the display queue alone as far as the value itself goes;
// set_option_value_and_update queues that as well. The type of the value is not compared with the
// option's type, so callers must pass the matching alternative.
void Config::set_option_value(std::string_view option_id, OptionValue value) {
    StringMap<OptionValue>& changed = requires_confirmation ? pending_values : values;
    const auto it = changed.find(option_id);
    if (it == changed.end()) return;
    // The new value is copied in rather than moved, as it is still compared and reported below. It
    // is stored before the callback runs, so a callback that reads the option back sees the new
    // value.
    const OptionValue old_value = std::exchange(it->second, value);
    const std::size_t index = index_of(option_id);
    if (requires_confirmation) {
        // Tracks the difference from the saved value, not the fact that an edit took place. With 5
        // saved, setting 7 marks the option as modified and setting 5 again clears the mark, so
        // has_pending_changes becomes false.
        if (value != get_option_value(option_id)) {
            modified_options.insert(index);
        } else {
            modified_options.erase(index);
        }
        notify_option_change(option_id, value, old_value, OptionChangeContext::Temporary);
    } else {
        notify_option_change(option_id, value, old_value, OptionChangeContext::Permanent);
    }
    // Runs after the value is stored, since the rules read the controlling value from the map
    // again.
    update_option_dependencies(index);
}

void Config::set_option_value_and_update(std::string_view option_id, OptionValue value) {
    set_option_value(option_id, std::move(value));
    // The Value update is queued for any known id, even when the value did not change.
    if (const std::size_t* index = find_index(option_id)) add_option_update(*index, ConfigOptionUpdateType::Value);
}

// Copies the pending value over the saved one and keeps the pending entry, so the two are equal
// afterwards. The callback compares against the previously saved value, so an option already
// reported as Temporary is reported again as Permanent if it really changed.
void Config::apply_pending_value(const ConfigOption& option) {
    const OptionValue pending = get_pending_option_value(option.id);
    const OptionValue saved = std::exchange(values[option.id], pending);
    notify_option_change(option.id, pending, saved, OptionChangeContext::Permanent);
}

// Makes one option's pending value current in memory only. The file does not change until save is
// called.
void Config::apply_option_value(std::string_view option_id) {
    // Only a page with confirmation has pending values to apply.
    if (!requires_confirmation) return;
    const std::size_t* index = find_index(option_id);
    if (index == nullptr) return;
    apply_pending_value(schema.options[*index]);
    modified_options.erase(*index);
}

bool Config::save() {
    if (requires_confirmation) {
        // Must come before to_json, which reads saved values only. Options whose pending value
        // equals the saved one pass through without a callback.
        for (const ConfigOption& option : schema.options) apply_pending_value(option);
        modified_options.clear();
    }
    return save_json(to_json());
}

// Each pending value is replaced by the saved one and its callback told with the Temporary
// context, so that a previewed change can be undone. The dependencies are evaluated last because
// controlling values may have gone back.
void Config::revert_pending_changes() {
    if (!requires_confirmation) return;
    modified_options.clear();
    for (const ConfigOption& option : schema.options) {
        const OptionValue saved = get_option_value(option.id);
        const OptionValue pending = std::exchange(pending_values[option.id], saved);
        notify_option_change(option.id, saved, pending, OptionChangeContext::Temporary);
    }
    // Each option gets a Value update whether or not it differed, so the screens redraw the whole
    // page from the restored values.
    for (std::size_t index = 0; index < schema.options.size(); ++index) {
        add_option_update(index, ConfigOptionUpdateType::Value);
    }
    update_all_dependencies();
}

void Config::set_option_disabled(std::string_view option_id, bool disabled) {
    if (const std::size_t* index = find_index(option_id)) set_option_disabled(*index, disabled);
}

void Config::set_option_disabled(std::size_t index, bool disabled) {
    // Called only for its bounds check: an index past the end throws before it can enter the set.
    get_option(index);
    // insert and erase report whether the set really changed, so repeating the same state queues
    // no further update.
    const bool changed = disabled ? disabled_options.insert(index).second : disabled_options.erase(index) > 0;
    if (changed) add_option_update(index, ConfigOptionUpdateType::Disabled);
}

bool Config::is_option_disabled(std::size_t index) const { return disabled_options.contains(index); }

void Config::set_option_hidden(std::string_view option_id, bool hidden) {
    if (const std::size_t* index = find_index(option_id)) set_option_hidden(*index, hidden);
}

void Config::set_option_hidden(std::size_t index, bool hidden) {
    // An option hidden by its schema never enters hidden_options, so a rule that turns false
    // cannot reveal it. The call also throws for an index past the end.
    if (get_option(index).hidden) return;
    const bool changed = hidden ? hidden_options.insert(index).second : hidden_options.erase(index) > 0;
    if (changed) add_option_update(index, ConfigOptionUpdateType::Hidden);
}

// Combines the fixed flag from the schema with the state set at run time. It throws for an index
// past the end, whereas is_option_disabled just returns false.
bool Config::is_option_hidden(std::size_t index) const {
    return get_option(index).hidden || hidden_options.contains(index);
}

void Config::set_enum_option_details(std::string_view option_id, std::string details) {
    const std::size_t* index = find_index(option_id);
    if (index == nullptr) return;
    enum_details[*index] = std::move(details);
    add_option_update(*index, ConfigOptionUpdateType::EnumDetails);
}

std::string Config::get_enum_option_details(std::size_t index) const {
    const auto it = enum_details.find(index);
    return it == enum_details.end() ? std::string() : it->second;
}

// Disables a single choice of an Enum option, not the option itself. The value is not matched
// against the entries, and an update is queued even if the state was already the same.
void Config::set_enum_option_value_disabled(std::string_view option_id, std::uint32_t value, bool disabled) {
    const std::size_t* index = find_index(option_id);
    if (index == nullptr) return;
    std::unordered_set<std::uint32_t>& disabled_values = enum_disabled_values[*index];
    if (disabled) {
        disabled_values.insert(value);
    } else {
        disabled_values.erase(value);
    }
    add_option_update(*index, ConfigOptionUpdateType::EnumDisabled);
}

bool Config::is_enum_option_value_disabled(std::size_t index, std::uint32_t value) const {
    const auto it = enum_disabled_values.find(index);
    return it != enum_disabled_values.end() && it->second.contains(value);
}

void Config::set_option_description(std::string_view option_id, std::string description) {
    const std::size_t* index = find_index(option_id);
    if (index == nullptr) return;
    // Overwrites the text in the schema itself, so the earlier description is not kept.
    schema.options[*index].description = std::move(description);
    add_option_update(*index, ConfigOptionUpdateType::Description);
}

// Groups updates by option: Value and then Disabled for option 3 become one entry with both types
// in that order. Options keep the order in which they were first queued, and a type can occur more
// than once within an entry.
void Config::add_option_update(std::size_t index, ConfigOptionUpdateType type) {
    const auto it = std::find_if(option_updates.begin(), option_updates.end(),
                                 [&](const ConfigOptionUpdateContext& entry) { return entry.option_index == index; });
    if (it != option_updates.end()) {
        it->updates.push_back(type);
    } else {
        option_updates.push_back({index, {type}});
    }
}

// Evaluates the rules that the given option controls, in both directions. With the list {1, 2}, a
// controlling value of 2 disables the dependent and a change to 3 enables it again, which also
// overrides a state set by hand. Rules look at values only, so a dependent becoming disabled does
// not trigger its own dependents.
void Config::update_option_dependencies(std::size_t controlling_index) {
    const OptionValue value = current_value(controlling_index);
    // Dependents in index order, so the queued updates come in a stable order.
    auto dependents_of = [&](const std::unordered_map<std::size_t, std::unordered_set<std::size_t>>& controllers) {
        std::vector<std::size_t> dependents;
        if (const auto it = controllers.find(controlling_index); it != controllers.end()) {
            dependents.assign(it->second.begin(), it->second.end());
            std::sort(dependents.begin(), dependents.end());
        }
        return dependents;
    };
    auto matches = [&](const std::unordered_map<std::size_t, std::vector<OptionValue>>& lists, std::size_t dependent) {
        const auto it = lists.find(dependent);
        return it != lists.end() && contains_value(it->second, value);
    };
    for (std::size_t dependent : dependents_of(schema.disable_dependencies)) {
        set_option_disabled(dependent, matches(schema.disable_dependency_values, dependent));
    }
    for (std::size_t dependent : dependents_of(schema.hidden_dependencies)) {
        set_option_hidden(dependent, matches(schema.hidden_dependency_values, dependent));
    }
}

void Config::update_all_dependencies() {
    for (std::size_t index = 0; index < schema.options.size(); ++index) update_option_dependencies(index);
}

json Config::option_to_json(const ConfigOption& option, const OptionValue& value) const {
    // The discarded value means "leave this member out". A plain null would not do, as it would be
    // written to the file.
    const json none(json::value_t::discarded);
    switch (option.type) {
    // Enums are stored by key, so the numeric values can be renumbered without changing what a
    // saved file means, as long as the keys stay.
    case ConfigOptionType::Enum: {
        const auto* number = std::get_if<std::uint32_t>(&value);
        if (number == nullptr) return none;
        const EnumOptionList& entries = std::get<ConfigOptionEnumParams>(option.params).options;
        const auto entry = find_enum_option_by_value(entries, *number);
        return entry == entries.end() ? none : json(entry->key);
    }
    case ConfigOptionType::Number: {
        const auto* number = std::get_if<double>(&value);
        if (number == nullptr) return none;
        // With a precision other than 0 the double is written unrounded; with 0 it goes through
        // to_stored_integer, so 7.9 is stored as 7.
        if (std::get<ConfigOptionNumberParams>(option.params).precision != 0) return *number;
        return to_stored_integer(*number);
    }
    case ConfigOptionType::String: {
        const auto* text = std::get_if<std::string>(&value);
        return text ? json(*text) : none;
    }
    case ConfigOptionType::Bool: {
        const auto* flag = std::get_if<bool>(&value);
        return flag ? json(*flag) : none;
    }
    case ConfigOptionType::None: break;
    }
    return none;
}

// Serializes saved values, so unapplied edits do not appear. A custom writer's result is stored as
// it is, while the built-in conversion may omit a member, which then reads back as the default.
json Config::to_json() const {
    json page = json::object();
    for (const ConfigOption& option : schema.options) {
        const OptionValue value = get_option_value(option.id);
        if (const auto writer = json_writers.find(option.id); writer != json_writers.end()) {
            page[option.id] = writer->second(value);
            continue;
        }
        json member_value = option_to_json(option, value);
        if (!member_value.is_discarded()) page[option.id] = std::move(member_value);
    }
    if (!mod_config) return page;
    // A mod's options sit one level down under "storage", next to the id and versions. load
    // unwraps the same key, so the two must stay in step.
    return json{
        {"mod_id", id},
        {"mod_version", mod_version},
        {"mavlen_version", get_project_version().to_string()},
        {"storage", std::move(page)},
    };
}

// Turns one JSON member into a value; a missing member arrives as null, fails the type checks and
// gives the default. A custom reader receives that null too and its result is used unchecked, so
// it has to handle null itself.
OptionValue Config::json_to_option_value(const json& value, const ConfigOption& option) const {
    if (const auto reader = json_readers.find(option.id); reader != json_readers.end()) return reader->second(value);
    switch (option.type) {
    case ConfigOptionType::Number: {
        if (!value.is_number()) return default_value_of(option);
        // Checked before it is used: a range of max <= min declares none.
        const double number = value.get<double>();
        const auto& params = std::get<ConfigOptionNumberParams>(option.params);
        // Out-of-range numbers are replaced by the default, not clamped: with a range of 0 to 100
        // and a default of 50, a stored 150 becomes 50. The bounds themselves are accepted, and a
        // range of 0 to 0 lets any finite number through.
        if (!std::isfinite(number) || (params.max > params.min && (number < params.min || number > params.max))) {
            std::fprintf(stderr, "[WARN] %s: \"%s\" is out of range; using its default.\n", file_name.c_str(),
                         option.id.c_str());
            return default_value_of(option);
        }
        return OptionValue(number);
    }
    case ConfigOptionType::String:
        return value.is_string() ? OptionValue(value.get<std::string>()) : default_value_of(option);
    case ConfigOptionType::Bool:
        return value.is_boolean() ? OptionValue(value.get<bool>()) : default_value_of(option);
    case ConfigOptionType::Enum: {
        if (!value.is_string()) return default_value_of(option);
        const EnumOptionList& entries = std::get<ConfigOptionEnumParams>(option.params).options;
        // The key is matched without regard to case, so "high" in a hand-edited file finds "High".
        // An unknown key gives the default.
        const auto entry = find_enum_option_by_key(entries, value.get_ref<const std::string&>());
        return entry == entries.end() ? default_value_of(option) : OptionValue(entry->value);
    }
    case ConfigOptionType::None: break;
    }
    return {};
}

bool Config::save_json(const json& document) {
    const fs::path path = get_file_path();
    const bool written = !path.empty() && write_json_with_backup(path, document);
    // The callback runs after the attempt whatever its outcome; only the return value tells
    // whether the file was written.
    if (save_callback) save_callback();
    return written;
}

bool Config::load(const std::function<bool(const json&)>& check) {
    const fs::path path = get_file_path();
    json document;
    if (!path.empty() && read_object_with_backup(path, document)) {
        // The check comes before any option is touched, so a refusal leaves values, callbacks and
        // the loaded flag as they were.
        if (check && !check(document)) return false;
        const json& storage = mod_config ? member(document, "storage") : document;
        // Goes through the schema, not the file, so unknown members are ignored and missing ones
        // take their default. Saved and pending values are set alike, leaving no difference to
        // confirm.
        for (const ConfigOption& option : schema.options) {
            const OptionValue value = json_to_option_value(member(storage, option.id), option);
            values[option.id] = value;
            if (requires_confirmation) pending_values[option.id] = value;
            notify_option_change(option.id, value, value, OptionChangeContext::Load);
        }
        // Sets the initial disabled and hidden states, then drops the updates this queued, since
        // they describe the starting state and not a change. The queue is emptied before
        // load_callback runs, so updates queued by that callback survive.
        update_all_dependencies();
        option_updates.clear();
        loaded = true;
        if (load_callback) load_callback();
        return true;
    }
    // Nothing readable: defaults, and a settings page writes them out.
    if (requires_confirmation) revert_pending_changes();
    // A mod's configuration gets no file until it is saved explicitly. The result is ignored, so
    // the configuration counts as loaded even when the defaults could not be written.
    if (!mod_config) save();
    update_all_dependencies();
    option_updates.clear();
    loaded = true;
    return true;
}

} // namespace mavlen::config
