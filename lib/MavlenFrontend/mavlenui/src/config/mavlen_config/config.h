#pragma once
// One configuration: a settings page or a mod's options. It holds the option
// schema, the saved values and, for pages that need confirmation, the pending
// values that take effect only when applied; it notifies change callbacks,
// evaluates the rules that disable or hide options, queues display updates for
// the settings screens, and keeps its values in one JSON file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace mavlen::config {

// Hash maps keyed by text that can be searched with a string_view.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <typename Value> using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

// Alternatives in this order: empty, Enum, Number, String, Bool.
using OptionValue = std::variant<std::monostate, std::uint32_t, double, std::string, bool>;

enum class ConfigOptionType : std::uint32_t { None = 0, Enum = 1, Number = 2, String = 3, Bool = 4 };

struct ConfigOptionEnumOption {
    std::uint32_t value = 0;
    std::string key;  // written to the file
    std::string name; // shown to the user
};

struct ConfigOptionEnumParams {
    std::vector<ConfigOptionEnumOption> options;
    std::uint32_t default_value = 0;
};

struct ConfigOptionNumberParams {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    // Decimals shown; 0 also stores the value in the file as an integer.
    std::int32_t precision = 0;
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionStringParams {
    std::string default_value;
};

struct ConfigOptionBoolParams {
    bool default_value = false;
};

using ConfigOptionParams =
    std::variant<ConfigOptionEnumParams, ConfigOptionNumberParams, ConfigOptionStringParams, ConfigOptionBoolParams>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    // Never shown; hide rules leave it alone.
    bool hidden = false;
    ConfigOptionType type = ConfigOptionType::None;
    // The alternative matches `type`.
    ConfigOptionParams params;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;
    StringMap<std::size_t> options_by_id;
    // Controlling option index -> dependent option indices.
    std::unordered_map<std::size_t, std::unordered_set<std::size_t>> disable_dependencies;
    // Dependent option index -> controlling values that disable it.
    std::unordered_map<std::size_t, std::vector<OptionValue>> disable_dependency_values;
    std::unordered_map<std::size_t, std::unordered_set<std::size_t>> hidden_dependencies;
    std::unordered_map<std::size_t, std::vector<OptionValue>> hidden_dependency_values;
};

enum class OptionChangeContext { Load = 0, Temporary = 1, Permanent = 2 };

enum class ConfigOptionUpdateType : std::uint32_t {
    Disabled = 0,
    Hidden = 1,
    EnumDetails = 2,
    EnumDisabled = 3,
    Value = 4,
    Description = 5,
};

struct ConfigOptionUpdateContext {
    std::size_t option_index = 0;
    std::vector<ConfigOptionUpdateType> updates;
};

using ConfigChangeCallback =
    std::function<void(OptionValue new_value, OptionValue old_value, OptionChangeContext context)>;
using ConfigJsonReader = std::function<OptionValue(const nlohmann::json& json)>;
using ConfigJsonWriter = std::function<nlohmann::json(const OptionValue& value)>;

using EnumOptionList = std::vector<ConfigOptionEnumOption>;

// The first entry whose key equals `key` without regard to ASCII case, or end.
EnumOptionList::const_iterator find_enum_option_by_key(const EnumOptionList& list, std::string_view key);
EnumOptionList::const_iterator find_enum_option_by_value(const EnumOptionList& list, std::uint32_t value);
// True when the list is empty, or neither the key nor the value is taken.
bool is_new_enum_option(const EnumOptionList& list, std::string_view key, std::uint32_t value);

class Config {
public:
    // A settings page, kept in "<id>.json" in the configuration folder.
    Config(std::string name, std::string id, bool requires_confirmation);
    // A mod's configuration, kept in "mod_config/<id>.json"; set the id later.
    Config();

    void set_id(std::string id);
    void set_mod_version(std::string version);
    const std::string& get_name() const { return name; }
    const std::string& get_id() const { return id; }
    bool get_requires_confirmation() const { return requires_confirmation; }
    bool is_loaded() const { return loaded; }
    bool is_mod_config() const { return mod_config; }
    // Empty when the id cannot name a file inside the configuration folder.
    std::filesystem::path get_file_path() const;

    const ConfigSchema& get_schema() const { return schema; }
    const StringMap<OptionValue>& get_option_values() const { return values; }

    // Schema building, before `load`.
    void add_option(ConfigOption option);
    void add_enum_option(std::string id, std::string name, std::string description, EnumOptionList options,
                         std::uint32_t default_value, bool hidden = false);
    void add_number_option(std::string id, std::string name, std::string description, double min, double max,
                           double step, std::int32_t precision, bool percent, double default_value,
                           bool hidden = false);
    void add_percent_option(std::string id, std::string name, std::string description, double default_value,
                            bool hidden = false);
    void add_string_option(std::string id, std::string name, std::string description, std::string default_value,
                           bool hidden = false);
    void add_bool_option(std::string id, std::string name, std::string description, bool default_value,
                         bool hidden = false);
    // `dependent_id` is disabled (hidden) while `controlling_id` holds one of
    // `values`. Unknown ids throw std::out_of_range.
    void add_option_disable_dependency(std::string_view dependent_id, std::string_view controlling_id,
                                       std::vector<OptionValue> values);
    void add_option_hidden_dependency(std::string_view dependent_id, std::string_view controlling_id,
                                      std::vector<OptionValue> values);
    template <typename... Values>
        requires(sizeof...(Values) > 0 && (std::is_convertible_v<Values, std::uint32_t> && ...))
    void add_option_disable_dependency(std::string_view dependent_id, std::string_view controlling_id,
                                       Values... enum_values) {
        add_option_disable_dependency(dependent_id, controlling_id,
                                      std::vector<OptionValue>{OptionValue(static_cast<std::uint32_t>(enum_values))...});
    }
    template <typename... Values>
        requires(sizeof...(Values) > 0 && (std::is_convertible_v<Values, std::uint32_t> && ...))
    void add_option_hidden_dependency(std::string_view dependent_id, std::string_view controlling_id,
                                      Values... enum_values) {
        add_option_hidden_dependency(dependent_id, controlling_id,
                                     std::vector<OptionValue>{OptionValue(static_cast<std::uint32_t>(enum_values))...});
    }
    void set_option_json_reader(const std::string& option_id, ConfigJsonReader reader);
    void set_option_json_writer(const std::string& option_id, ConfigJsonWriter writer);
    void set_option_change_callback(const std::string& option_id, ConfigChangeCallback callback);

    // Lookups. An unknown id or an index past the end throws std::out_of_range.
    const ConfigOption& get_option(std::size_t index) const;
    const ConfigOption& get_option(std::string_view option_id) const;
    bool has_option(std::string_view option_id) const;
    // Empty values for ids that are not in the schema.
    OptionValue get_option_default_value(std::string_view option_id) const;
    OptionValue get_option_value(std::string_view option_id) const;
    OptionValue get_pending_option_value(std::string_view option_id) const;
    bool has_pending_changes() const { return !modified_options.empty(); }

    // Changing values. Unknown ids are ignored.
    void set_option_value(std::string_view option_id, OptionValue value);
    void set_option_value_and_update(std::string_view option_id, OptionValue value);
    void apply_option_value(std::string_view option_id);
    bool save();
    void revert_pending_changes();

    // Display state for the settings screens; changes queue display updates.
    void set_option_disabled(std::string_view option_id, bool disabled);
    void set_option_disabled(std::size_t index, bool disabled);
    bool is_option_disabled(std::size_t index) const;
    void set_option_hidden(std::string_view option_id, bool hidden);
    void set_option_hidden(std::size_t index, bool hidden);
    bool is_option_hidden(std::size_t index) const;
    void set_enum_option_details(std::string_view option_id, std::string details);
    std::string get_enum_option_details(std::size_t index) const;
    void set_enum_option_value_disabled(std::string_view option_id, std::uint32_t value, bool disabled);
    bool is_enum_option_value_disabled(std::size_t index, std::uint32_t value) const;
    void set_option_description(std::string_view option_id, std::string description);
    void add_option_update(std::size_t index, ConfigOptionUpdateType type);
    void update_option_dependencies(std::size_t controlling_index);
    void update_all_dependencies();

    // Files.
    nlohmann::json to_json() const;
    bool save_json(const nlohmann::json& json);
    // Reads the file (or its ".bak" copy). `check` sees the whole document and
    // may refuse it; returns false only then.
    bool load(const std::function<bool(const nlohmann::json&)>& check = {});

    // Public for the owner and the settings screens.
    std::function<void()> load_callback;
    std::function<void()> save_callback;
    std::vector<ConfigOptionUpdateContext> option_updates;

private:
    std::size_t index_of(std::string_view option_id) const;
    const std::size_t* find_index(std::string_view option_id) const;
    void notify_option_change(std::string_view option_id, const OptionValue& new_value, const OptionValue& old_value,
                              OptionChangeContext context);
    void apply_pending_value(const ConfigOption& option);
    OptionValue current_value(std::size_t index) const;
    OptionValue json_to_option_value(const nlohmann::json& json, const ConfigOption& option) const;
    nlohmann::json option_to_json(const ConfigOption& option, const OptionValue& value) const;
    void add_dependency(std::unordered_map<std::size_t, std::unordered_set<std::size_t>>& controllers,
                        std::unordered_map<std::size_t, std::vector<OptionValue>>& value_lists,
                        std::string_view dependent_id, std::string_view controlling_id,
                        std::vector<OptionValue> values);

    std::string name;
    std::string id;
    bool requires_confirmation = false;
    std::unordered_set<std::size_t> modified_options;
    bool loaded = false;
    bool mod_config = false;
    std::string file_name;
    std::string mod_version;
    ConfigSchema schema;
    StringMap<OptionValue> values;
    StringMap<OptionValue> pending_values;
    std::unordered_map<std::size_t, ConfigChangeCallback> change_callbacks;
    std::unordered_set<std::size_t> disabled_options;
    std::unordered_set<std::size_t> hidden_options;
    std::unordered_map<std::size_t, std::string> enum_details;
    std::unordered_map<std::size_t, std::unordered_set<std::uint32_t>> enum_disabled_values;
    StringMap<ConfigJsonReader> json_readers;
    StringMap<ConfigJsonWriter> json_writers;
};

} // namespace mavlen::config
