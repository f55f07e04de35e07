/*
 * Feeds manifest texts to parse_mod_manifest and checks what comes back: an error code, a
 * parameter saying what was at fault, and the filled manifest. Most inputs start as a valid
 * manifest from the fixture, have fields added, replaced or removed, and are then dumped to bytes;
 * a few are raw text. A Config may be passed along; it receives the options of the manifest's
 * config_schema, and only then are the links between options examined. Dependency strings, error
 * texts and a freshly constructed manifest are also tested directly, without going through JSON.
 */
#include "mavlen/mods/mod_manifest.h"

#include "mavlen_config/config.h"
#include "mod_fixtures.h"

#include <gtest/gtest.h>

using namespace mods_test;
using mavlen::Version;
using mavlen::config::Config;
using mavlen::config::ConfigOptionType;
using mavlen::config::OptionValue;
using mavlen::mods::ModManifest;
using mavlen::mods::ModOpenError;
using mavlen::mods::parse_mod_manifest;

namespace {

// Gathers the return value and both output arguments of one parse, so a test can check them
// together. On failure, param holds a field name, the offending value or a short message,
// depending on the error.
struct Parsed {
    ModOpenError error;
    std::string param;
    ModManifest manifest;
};

// Takes the text as it stands, so input that is not valid JSON can be tested too. config may be
// null; the manifest is still parsed then, but its options are stored nowhere.
Parsed parse(const std::string& text, Config* config = nullptr) {
    Parsed out;
    out.error = parse_mod_manifest(out.manifest, bytes_of(text), out.param, config);
    return out;
}

// Serialises the value and hands it to the text overload. A std::string argument matches that
// overload exactly, so raw text is not turned into a quoted JSON string on the way.
Parsed parse(const json& m, Config* config = nullptr) { return parse(m.dump(), config); }

// Works on its own copy, so the caller's JSON keeps the field.
json without(json m, const char* key) {
    m.erase(key);
    return m;
}

// Wraps an options array in the nesting the parser expects, ready to be merged into a manifest as
// extra fields. In the calls below, the outermost braces form the array and the next level forms
// one option object.
json schema(const json& options) { return {{"config_schema", {{"options", options}}}}; }

} // namespace

// The fixture's manifest carries game_id, id, display_name, version, authors and
// minimum_mavlen_version, the same six whose absence is an error further down. Everything else
// must come out with a usable default.
TEST(ModManifest, TheSixRequiredFieldsAloneParseWithTheDefaults) {
    Config config;
    const Parsed p = parse(manifest("minimal"), &config);
    ASSERT_EQ(p.error, ModOpenError::Good) << p.param;
    const ModManifest& m = p.manifest;
    EXPECT_EQ(m.mod_game_ids, std::vector<std::string>{game_id});
    EXPECT_EQ(m.mod_id, "minimal");
    EXPECT_EQ(m.display_name, "Mod minimal");
    EXPECT_EQ(m.description, "");
    EXPECT_EQ(m.short_description, "");
    EXPECT_EQ(m.authors, std::vector<std::string>{"Someone"});
    EXPECT_EQ(m.version.to_string(), "1.0.0");
    EXPECT_EQ(m.minimum_mavlen_version.to_string(), "0.1.0");
    // This default comes from parsing: a ModManifest that was only constructed holds false here.
    EXPECT_TRUE(m.enabled_by_default);
    EXPECT_FALSE(m.custom_gamemode);
    EXPECT_TRUE(m.dependencies.empty());
    EXPECT_TRUE(m.native_libraries.empty());
    // A manifest without a config_schema is valid and leaves the passed Config without options.
    EXPECT_TRUE(config.get_schema().options.empty());
}

TEST(ModManifest, EveryFieldIsRead) {
    const Parsed p = parse(manifest("full", {{"description", "Long text"},
                                             {"short_description", "Short"},
                                             {"version", "2.3.4-beta"},
                                             {"authors", {"A", "B"}},
                                             {"enabled_by_default", false},
                                             {"custom_gamemode", true},
                                             {"dependencies", {"base:1.2.0", "other"}},
                                             {"optional_dependencies", {"_extra:0.0.1", "base"}},
                                             {"native_libraries", {{"zlib_helper", {"f1", "f2"}}, {"audio", json::array()}}}}));
    ASSERT_EQ(p.error, ModOpenError::Good) << p.param;
    const ModManifest& m = p.manifest;
    EXPECT_EQ(m.description, "Long text");
    EXPECT_EQ(m.short_description, "Short");
    EXPECT_EQ(m.version.to_string(), "2.3.4-beta");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(m.enabled_by_default);
    EXPECT_TRUE(m.custom_gamemode);
    // Both lists end up in one vector, the required entries first: base and other at 0 and 1, then
    // _extra and the second base at 2 and 3.
    ASSERT_EQ(m.dependencies.size(), 4u);
    EXPECT_EQ(m.dependencies[0].mod_id, "base");
    EXPECT_EQ(m.dependencies[0].version.to_string(), "1.2.0");
    EXPECT_FALSE(m.dependencies[0].optional);
    // "other" names no version. It reads as 0.0.0, the lowest release, so the entry sets no real
    // minimum.
    EXPECT_EQ(m.dependencies[1].version.to_string(), "0.0.0");
    EXPECT_EQ(m.dependencies[2].mod_id, "_extra");
    EXPECT_TRUE(m.dependencies[2].optional);
    // Listed as required and as optional: twice in the list, the lookup finds the required one.
    EXPECT_EQ(m.dependencies[3].mod_id, "base");
    EXPECT_TRUE(m.dependencies[3].optional);
    // base sits at index 0 as required and at 3 as optional. If the later entry replaced the first
    // in the lookup, a required dependency would be taken for an optional one.
    EXPECT_EQ(m.dependencies_by_id.at("base"), 0u);
    // Libraries in ascending name order.
    ASSERT_EQ(m.native_libraries.size(), 2u);
    // "audio" has an empty function list, which is accepted. It comes first here although the
    // manifest names it second.
    EXPECT_EQ(m.native_libraries[0].name, "audio");
    EXPECT_EQ(m.native_libraries[1].name, "zlib_helper");
    EXPECT_EQ(m.native_libraries[1].function_names, (std::vector<std::string>{"f1", "f2"}));
}

TEST(ModManifest, ErrorsNameTheFieldOrValueAtFault) {
    // One broken manifest per row, with the error it must give. For a missing field or a wrong
    // type, param is the field's name. For bad versions and dependencies it is the rejected string
    // itself, such as "1.2", and for names unfit for a path it is a short message quoting the
    // name.
    struct Case {
        const char* what;
        // Kept as text rather than json, because the first rows are not valid JSON and could not
        // be held as a value.
        std::string text;
        ModOpenError error;
        // A std::string rather than a char pointer, because one row expects a NUL in the middle of
        // the message. With a pointer the comparison would end at that NUL.
        std::string param;
    } cases[] = {
        {"not JSON", "{\"id\": ", ModOpenError::ManifestParseFailed, ""},
        {"comments are not JSON", "// x\n" + manifest("a").dump(), ModOpenError::ManifestParseFailed, ""},
        {"an array", "[1, 2]", ModOpenError::InvalidManifest, ""},
        {"no game id", without(manifest("a"), "game_id").dump(), ModOpenError::MissingField, "game_id"},
        {"no id", without(manifest("a"), "id").dump(), ModOpenError::MissingField, "id"},
        {"no display name", without(manifest("a"), "display_name").dump(), ModOpenError::MissingField, "display_name"},
        {"no version", without(manifest("a"), "version").dump(), ModOpenError::MissingField, "version"},
        {"no authors", without(manifest("a"), "authors").dump(), ModOpenError::MissingField, "authors"},
        {"no minimum version", without(manifest("a"), "minimum_mavlen_version").dump(), ModOpenError::MissingField,
         "minimum_mavlen_version"},
        {"id a number", manifest("a", {{"id", 5}}).dump(), ModOpenError::WrongFieldType, "id"},
        {"authors a string", manifest("a", {{"authors", "Someone"}}).dump(), ModOpenError::WrongFieldType, "authors"},
        {"authors with a number", manifest("a", {{"authors", {"A", 1}}}).dump(), ModOpenError::WrongFieldType,
         "authors"},
        {"description a list", manifest("a", {{"description", {"x"}}}).dump(), ModOpenError::WrongFieldType,
         "description"},
        {"enabled_by_default a string", manifest("a", {{"enabled_by_default", "yes"}}).dump(),
         ModOpenError::WrongFieldType, "enabled_by_default"},
        {"custom_gamemode a number", manifest("a", {{"custom_gamemode", 1}}).dump(), ModOpenError::WrongFieldType,
         "custom_gamemode"},
        {"version a number", manifest("a", {{"version", 1}}).dump(), ModOpenError::WrongFieldType, "version"},
        {"version without patch", manifest("a", {{"version", "1.2"}}).dump(), ModOpenError::InvalidVersion, "1.2"},
        {"minimum version bad", manifest("a", {{"minimum_mavlen_version", "one"}}).dump(),
         ModOpenError::InvalidMinimumVersion, "one"},
        {"dependency starting with a digit", manifest("a", {{"dependencies", {"9lives"}}}).dump(),
         ModOpenError::InvalidDependency, "9lives"},
        {"dependency with a hyphen", manifest("a", {{"dependencies", {"my-mod"}}}).dump(),
         ModOpenError::InvalidDependency, "my-mod"},
        {"dependency with an empty version", manifest("a", {{"dependencies", {"base:"}}}).dump(),
         ModOpenError::InvalidDependency, "base:"},
        {"empty dependency", manifest("a", {{"optional_dependencies", {""}}}).dump(), ModOpenError::InvalidDependency,
         ""},
        {"dependencies a string", manifest("a", {{"dependencies", "base"}}).dump(), ModOpenError::WrongFieldType,
         "dependencies"},
        {"native libraries a list", manifest("a", {{"native_libraries", {"lib"}}}).dump(),
         ModOpenError::WrongFieldType, "native_libraries"},
        {"native library functions a string", manifest("a", {{"native_libraries", {{"lib", "f"}}}}).dump(),
         ModOpenError::WrongFieldType, "native_libraries"},
        {"schema a list", manifest("a", {{"config_schema", json::array()}}).dump(), ModOpenError::WrongFieldType,
         "config_schema"},
        {"schema without options", manifest("a", {{"config_schema", json::object()}}).dump(),
         ModOpenError::MissingSchemaField, "options"},
        {"schema options an object", manifest("a", {{"config_schema", {{"options", json::object()}}}}).dump(),
         ModOpenError::WrongFieldType, "options"},
        {"option without id", manifest("a", schema({{{"name", "N"}, {"type", "Bool"}}})).dump(),
         ModOpenError::MissingSchemaField, "id"},
        {"option without name", manifest("a", schema({{{"id", "o"}, {"type", "Bool"}}})).dump(),
         ModOpenError::MissingSchemaField, "name"},
        {"option without type", manifest("a", schema({{{"id", "o"}, {"name", "N"}}})).dump(),
         ModOpenError::MissingSchemaField, "type"},
        {"option type in lower case", manifest("a", schema({{{"id", "o"}, {"name", "N"}, {"type", "enum"}}})).dump(),
         ModOpenError::WrongSchemaFieldType, "type"},
        {"option name a number", manifest("a", schema({{{"id", "o"}, {"name", 3}, {"type", "Bool"}}})).dump(),
         ModOpenError::WrongSchemaFieldType, "name"},
        {"option description a bool",
         manifest("a", schema({{{"id", "o"}, {"name", "N"}, {"description", true}, {"type", "Bool"}}})).dump(),
         ModOpenError::WrongSchemaFieldType, "description"},
        {"bool default a string",
         manifest("a", schema({{{"id", "o"}, {"name", "N"}, {"type", "Bool"}, {"default", "true"}}})).dump(),
         ModOpenError::WrongSchemaFieldType, "default"},
        {"number precision a fraction",
         manifest("a", schema({{{"id", "o"}, {"name", "N"}, {"type", "Number"}, {"precision", 1.5}}})).dump(),
         ModOpenError::WrongSchemaFieldType, "precision"},
        {"number min a string",
         manifest("a", schema({{{"id", "o"}, {"name", "N"}, {"type", "Number"}, {"min", "0"}}})).dump(),
         ModOpenError::WrongSchemaFieldType, "min"},
        {"enum options with a number",
         manifest("a", schema({{{"id", "o"}, {"name", "N"}, {"type", "Enum"}, {"options", {"A", 2}}}})).dump(),
         ModOpenError::WrongSchemaFieldType, "options"},
        {"enum strings equal but for case",
         manifest("a", schema({{{"id", "o"}, {"name", "N"}, {"type", "Enum"}, {"options", {"Fast", "fast"}}}})).dump(),
         ModOpenError::DuplicateEnumStrings, "options"},
        {"enum default naming no option",
         manifest("a",
                  schema({{{"id", "o"}, {"name", "N"}, {"type", "Enum"}, {"options", {"A", "B"}}, {"default", "C"}}}))
             .dump(),
         ModOpenError::InvalidOptionDefault, "default"},
        // Ids and library names become parts of file paths.
        {"id with a separator", manifest("../escape").dump(), ModOpenError::InvalidManifest,
         "id \"../escape\" is not a plain name"},
        {"id of two dots", manifest("..").dump(), ModOpenError::InvalidManifest, "id \"..\" is not a plain name"},
        {"id empty", manifest("").dump(), ModOpenError::InvalidManifest, "id \"\" is not a plain name"},
        {"id with a backslash", manifest("a\\b").dump(), ModOpenError::InvalidManifest,
         "id \"a\\b\" is not a plain name"},
        {"id with a NUL", manifest(std::string("a\0b", 3)).dump(), ModOpenError::InvalidManifest,
         "id \"" + std::string("a\0b", 3) + "\" is not a plain name"},
        {"library with a separator", manifest("a", {{"native_libraries", {{"../../bin/tool", {"f"}}}}}).dump(),
         ModOpenError::InvalidManifest, "native_libraries: \"../../bin/tool\" is not a plain name"},
        {"library of two dots", manifest("a", {{"native_libraries", {{"..", {"f"}}}}}).dump(),
         ModOpenError::InvalidManifest, "native_libraries: \"..\" is not a plain name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own Config, so options stored before one row fails cannot affect the
        // next.
        Config config;
        const Parsed p = parse(c.text, &config);
        // The error's text is added to the failure message because the enum value alone would say
        // little.
        EXPECT_EQ(p.error, c.error) << mavlen::mods::error_to_string(p.error);
        EXPECT_EQ(p.param, c.param);
    }
}

// Everything before the colon is the id and everything after it the version. Without a colon the
// version becomes 0.0.0, but "base:" is refused, since a colon promises a version. "a:1.0.0:2"
// fails too, because only one colon is allowed. An id may not start with a digit or contain a
// hyphen, while "*" and "." are accepted.
TEST(ModManifest, DependencyStringsGiveTheirVersion) {
    struct Case {
        const char* text;
        bool ok;
        const char* id;
        const char* version;
    } cases[] = {
        {"base:1.2.3", true, "base", "1.2.3"}, {"base", true, "base", "0.0.0"},   {"*", true, "*", "0.0.0"},
        {".", true, ".", "0.0.0"},             {"_x9:2.0.0-rc1", true, "_x9", "2.0.0-rc1"},
        {"9lives", false, "", ""},             {"my-mod", false, "", ""},         {"base:", false, "", ""},
        {":1.0.0", false, "", ""},             {"base:1.0", false, "", ""},       {"", false, "", ""},
        {"a:1.0.0:2", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mavlen::mods::ModDependency dependency;
        ASSERT_EQ(mavlen::mods::parse_dependency(c.text, dependency), c.ok);
        // For a refused string only the return value is checked; whatever is left in dependency is
        // not part of the test, and those rows carry empty strings.
        if (!c.ok) continue;
        EXPECT_EQ(dependency.mod_id, c.id);
        EXPECT_EQ(dependency.version.to_string(), c.version);
    }
}

// One option of each type goes through the parser into the Config. Together they cover explicit
// parameters, an enum default that differs from its option in case, and a Bool that gives no
// default.
TEST(ModManifest, ConfigSchemaOptionsReachTheConfiguration) {
    Config config;
    const Parsed p = parse(manifest("opts", schema({
                                                {{"id", "speed"},
                                                 {"name", "Speed"},
                                                 {"description", "How fast"},
                                                 {"type", "Enum"},
                                                 {"options", {"Slow", "Fast"}},
                                                 {"default", "fAST"}},
                                                {{"id", "volume"},
                                                 {"name", "Volume"},
                                                 {"type", "Number"},
                                                 {"min", 0},
                                                 {"max", 1.5},
                                                 {"step", 0.25},
                                                 {"precision", 2},
                                                 {"percent", true},
                                                 {"default", 0.75}},
                                                {{"id", "title"}, {"name", "Title"}, {"type", "String"}, {"default", "Hi"}},
                                                {{"id", "on"}, {"name", "On"}, {"type", "Bool"}},
                                            })),
                           &config);
    ASSERT_EQ(p.error, ModOpenError::Good) << p.param;
    const auto& options = config.get_schema().options;
    // Options keep the order of the schema, so the indices below are 0 speed, 1 volume, 2 title
    // and 3 on.
    ASSERT_EQ(options.size(), 4u);

    EXPECT_EQ(options[0].type, ConfigOptionType::Enum);
    EXPECT_EQ(options[0].description, "How fast");
    // params holds a different struct for each option type. std::get throws if the wrong one is
    // stored, which would fail the test here.
    const auto& e = std::get<mavlen::config::ConfigOptionEnumParams>(options[0].params);
    ASSERT_EQ(e.options.size(), 2u);
    EXPECT_EQ(e.options[1].key, "Fast");
    EXPECT_EQ(e.options[1].name, "Fast");
    // An enum option's value is its position in the list: Slow is 0 and Fast is 1. Its key and its
    // name are both the string as written in the manifest.
    EXPECT_EQ(e.options[1].value, 1u);
    EXPECT_EQ(e.default_value, 1u); // matched without regard to case

    const auto& n = std::get<mavlen::config::ConfigOptionNumberParams>(options[1].params);
    // The manifest writes min as the integer 0, so whole numbers are accepted where a fraction
    // would be.
    EXPECT_EQ(n.min, 0.0);
    EXPECT_EQ(n.max, 1.5);
    EXPECT_EQ(n.step, 0.25);
    EXPECT_EQ(n.precision, 2);
    EXPECT_TRUE(n.percent);
    EXPECT_EQ(n.default_value, 0.75);

    EXPECT_EQ(std::get<mavlen::config::ConfigOptionStringParams>(options[2].params).default_value, "Hi");
    EXPECT_FALSE(std::get<mavlen::config::ConfigOptionBoolParams>(options[3].params).default_value);
    for (const auto& option : options) EXPECT_FALSE(option.hidden);
    // Nothing has set these options, so reading them gives their defaults: "fAST" resolves to
    // Fast, which is 1, and "on", which names no default, gives false.
    EXPECT_EQ(config.get_option_value("speed"), OptionValue(uint32_t(1)));
    EXPECT_EQ(config.get_option_value("on"), OptionValue(false));
}

// Covers links in which one option's value disables or hides another. detail is disabled while
// master is true and hidden for certain values of mode. First the stored tables are checked, then
// their effect on a live Config, and last the links that must be refused.
TEST(ModManifest, OptionDependenciesDisableAndHideWithAConfiguration) {
    const json options = {
        {{"id", "master"}, {"name", "Master"}, {"type", "Bool"}},
        {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Off", "Low", "High"}}},
        {{"id", "detail"},
         {"name", "Detail"},
         {"type", "Number"},
         {"disabled_from", {{"id", "master"}, {"matches", true}}},
         {"hidden_from", {{"id", "mode"}, {"matches", {"high", "nonsense", "Low"}}}}},
    };
    Config config;
    const Parsed p = parse(manifest("deps", schema(options)), &config);
    ASSERT_EQ(p.error, ModOpenError::Good) << p.param;
    const auto& s = config.get_schema();
    const std::size_t master = s.options_by_id.at("master");
    const std::size_t mode = s.options_by_id.at("mode");
    const std::size_t detail = s.options_by_id.at("detail");
    // The two kinds of table are keyed from opposite ends: disable_dependencies by the controlling
    // option, listing those it affects, and disable_dependency_values by the affected option,
    // listing the values that trigger it. The hidden tables follow the same scheme.
    EXPECT_TRUE(s.disable_dependencies.at(master).contains(detail));
    // For a Bool, matches is a single value and is stored as a list of one.
    EXPECT_EQ(s.disable_dependency_values.at(detail), std::vector<OptionValue>{OptionValue(true)});
    EXPECT_TRUE(s.hidden_dependencies.at(mode).contains(detail));
    // The lookup stops at the first string that names no value.
    EXPECT_EQ(s.hidden_dependency_values.at(detail), std::vector<OptionValue>{OptionValue(uint32_t(2))});

    config.set_option_value("master", true);
    // The disabled state is worked out from the current values by this call, so it follows each
    // change of master before the state is read.
    config.update_all_dependencies();
    EXPECT_TRUE(config.is_option_disabled(detail));
    config.set_option_value("master", false);
    config.update_all_dependencies();
    EXPECT_FALSE(config.is_option_disabled(detail));

    // Each row is one bad link. An enum link needs at least one string that resolves: "nope" alone
    // is an error, whereas the unknown string after "high" above was tolerated.
    struct Case {
        const char* what;
        json dependency;
        // Selects which link the row breaks and is also the parameter the error must report.
        const char* key;
        ModOpenError error;
    } cases[] = {
        {"matches an array for a bool", {{"id", "master"}, {"matches", {true}}}, "disabled_from",
         ModOpenError::InvalidDisableDependency},
        {"naming no option", {{"id", "ghost"}, {"matches", true}}, "hidden_from", ModOpenError::InvalidHiddenDependency},
        {"without matches", {{"id", "master"}}, "disabled_from", ModOpenError::InvalidDisableDependency},
        {"no enum value matched", {{"id", "mode"}, {"matches", {"nope"}}}, "hidden_from",
         ModOpenError::InvalidHiddenDependency},
        {"controlling a number", {{"id", "detail"}, {"matches", 1}}, "disabled_from",
         ModOpenError::InvalidDisableDependency},
        {"not an object", "master", "hidden_from", ModOpenError::InvalidHiddenDependency},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a copy of the good options and strips both links from detail, the third
        // entry. The row's own link is then the only one present, so the error can come from
        // nothing else.
        json bad = options;
        bad[2].erase("disabled_from");
        bad[2].erase("hidden_from");
        bad[2][c.key] = c.dependency;
        Config with;
        const Parsed failed = parse(manifest("deps", schema(bad)), &with);
        EXPECT_EQ(failed.error, c.error);
        EXPECT_EQ(failed.param, c.key);
        // Without a configuration the dependencies are not examined.
        EXPECT_EQ(parse(manifest("deps", schema(bad))).error, ModOpenError::Good);
    }
}

// The numbers are written out instead of the enumerators, which ties each text to its numeric
// value: reordering the enum would fail here. 21 is the first value past the end and falls back to
// a text with the number. 4000000000 does not fit a signed 32-bit integer, so it shows that the
// number is printed as unsigned.
TEST(ModManifest, ErrorTextsCoverEveryValue) {
    const std::pair<uint32_t, const char*> texts[] = {
        {0, "Good"},
        {1, "Mod does not exist"},
        {2, "Mod is not a file or folder"},
        {3, "Error reading mod file(s)"},
        {4, "Mod is an invalid zip file"},
        {5, "Mod is missing a mod.json"},
        {6, "Failed to parse mod's mod.json"},
        {7, "Mod's mod.json has an invalid schema"},
        {8, "Incorrect type for field in mod.json"},
        {9, "Missing required field in config schema in mod.json"},
        {10, "Incorrect type for field in config schema in mod.json"},
        {11, "Invalid default for option in config schema in mod.json"},
        {12, "Invalid version string in mod.json"},
        {13, "Invalid minimum mavlen version string in mod.json"},
        {14, "Invalid dependency string in mod.json"},
        {15, "Missing required field in mod.json"},
        {16, "Duplicate mod found"},
        {17, "Mod is for a different game"},
        {18, "Invalid disable option dependency in mod.json"},
        {19, "Invalid hidden option dependency in mod.json"},
        {20, "Duplicate enum strings found in mod.json (enum strings are case insensitive)"},
        {21, "Unknown mod opening error: 21"},
        {4000000000u, "Unknown mod opening error: 4000000000"},
    };
    for (const auto& [value, text] : texts) EXPECT_EQ(mavlen::mods::error_to_string(ModOpenError(value)), text);
}

// The state before any parsing: version parts are -1, which cannot be confused with a real 0.0.0,
// and no file handle is held.
TEST(ModManifest, AFreshManifestHoldsUnsetVersions) {
    const ModManifest m;
    EXPECT_EQ(m.version.major, -1);
    EXPECT_EQ(m.minimum_mavlen_version.patch, -1);
    EXPECT_FALSE(m.enabled_by_default);
    EXPECT_EQ(m.file_handle, nullptr);
}
