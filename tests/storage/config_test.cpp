/*
 * Checks how Config keeps option values in memory and in JSON files, using a fresh temporary
 * folder per test as the process-wide configuration path. A shared helper builds a page with four
 * options, and a recorder turns option callbacks into a list that tests compare as a whole, so the
 * order, the old and new values and the context of the calls are all checked. Tests then set,
 * apply, revert, save or load, and look at the getters, the queue of option updates and the text
 * on disk. Reloading is done through a second Config on the same path, so nothing kept in memory
 * can hide a storage error.
 */
#include "mavlen_config/config.h"
#include "mavlen/config_path.h"
#include "mavlen/safe_file.h"
#include "mavlen/version.h"
#include "temp_folder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using mavlen::config::Config;
using mavlen::config::ConfigOptionUpdateType;
using mavlen::config::OptionChangeContext;
using mavlen::config::OptionValue;
using nlohmann::json;
using storage_test::read_text;
using storage_test::TempFolder;
using storage_test::write_text;
using Update = ConfigOptionUpdateType;

// Here the numeric values equal the list positions. Memory holds the number while the file holds
// the lower-case key, so value 2 is saved as "auto".
const mavlen::config::EnumOptionList modes = {{0, "off", "Off"}, {1, "on", "On"}, {2, "auto", "Automatic"}};

// One recorded callback call. The defaulted comparison also compares which alternative the
// variants hold, so an expected 50 given as an integer would not equal a stored 50.0; expected
// values must be written with the exact type.
struct Change {
    std::string id;
    OptionValue new_value, old_value;
    OptionChangeContext context;
    bool operator==(const Change&) const = default;
};

// GoogleTest finds this operator by argument lookup when a comparison fails. It prints the index
// of the alternative each value holds, not the value itself, which is enough to spot a type
// mix-up.
std::ostream& operator<<(std::ostream& out, const Change& c) {
    return out << c.id << " ctx " << static_cast<int>(c.context) << " new#" << c.new_value.index() << " old#"
               << c.old_value.index();
}

// GoogleTest builds a new fixture object per test, so the folder and the recorded changes start
// empty. The configuration path is global, so SetUp must point it at this folder even if an
// earlier test redirected it.
class ConfigStorage : public ::testing::Test {
protected:
    void SetUp() override { mavlen::set_config_path(dir.path()); }

    // mode (Enum), volume (Number, no decimals), name (String), flag (Bool).
    Config make_page(bool confirmation, std::string id = "general") {
        // The order of the add calls fixes the indices used throughout the tests: mode is 0,
        // volume 1, name 2 and flag 3. Adding an option before the end would shift them.
        Config config("General", std::move(id), confirmation);
        config.add_enum_option("mode", "Mode", "", modes, 0);
        config.add_number_option("volume", "Volume", "", 0, 100, 1, 0, false, 80);
        config.add_string_option("name", "Name", "", "player");
        config.add_bool_option("flag", "Flag", "", true);
        return config;
    }

    void record(Config& config, std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            // The callback keeps its own string copy of the id and a pointer to the fixture. All
            // recorded options append to the same vector, so the order of calls across options is
            // visible too. A Config recorded this way must not run callbacks after the fixture is
            // gone.
            config.set_option_change_callback(id, [this, id = std::string(id)](OptionValue n, OptionValue o,
                                                                               OptionChangeContext ctx) {
                changes.push_back({id, std::move(n), std::move(o), ctx});
            });
        }
    }

    TempFolder dir;
    std::vector<Change> changes;
};

TEST_F(ConfigStorage, ConfirmationKeepsChangesPendingUntilApplied) {
    Config config = make_page(true);
    record(config, {"mode", "volume", "name", "flag"});
    using C = OptionChangeContext;

    // With confirmation on, a set changes only the pending value. The callback still runs at once
    // with the Temporary context, and its old value is the previous pending one.
    config.set_option_value("mode", std::uint32_t{1});
    EXPECT_EQ(config.get_option_value("mode"), OptionValue(std::uint32_t{0}));
    EXPECT_EQ(config.get_pending_option_value("mode"), OptionValue(std::uint32_t{1}));
    EXPECT_TRUE(config.has_pending_changes());
    // Going back to the applied value 0 leaves nothing pending, yet the callback runs a second
    // time because the pending value moved from 1 to 0.
    config.set_option_value("mode", std::uint32_t{0});
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(changes, (std::vector<Change>{{"mode", std::uint32_t{1}, std::uint32_t{0}, C::Temporary},
                                            {"mode", std::uint32_t{0}, std::uint32_t{1}, C::Temporary}}));

    changes.clear();
    config.set_option_value("volume", 50.0);
    config.set_option_value("mode", std::uint32_t{2});
    // Saving first commits what is pending. The Permanent calls report mode before volume although
    // volume was set first, and their old values are the last applied ones, 0 and 80.
    ASSERT_TRUE(config.save());
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(changes, (std::vector<Change>{{"volume", 50.0, 80.0, C::Temporary},
                                            {"mode", std::uint32_t{2}, std::uint32_t{0}, C::Temporary},
                                            {"mode", std::uint32_t{2}, std::uint32_t{0}, C::Permanent},
                                            {"volume", 50.0, 80.0, C::Permanent}}));
    EXPECT_EQ(json::parse(read_text(dir / "general.json"))["mode"], "auto");

    changes.clear();
    // Empties the queue so that the counts below cover only what follows.
    config.option_updates.clear();
    config.set_option_value("mode", std::uint32_t{1});
    config.set_option_value("flag", false);
    // Reverting is reported as another Temporary change, from the pending value back to the
    // applied one: mode goes from 1 to 2, because the save above made 2 the applied value.
    config.revert_pending_changes();
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(config.get_pending_option_value("mode"), OptionValue(std::uint32_t{2}));
    EXPECT_EQ(changes, (std::vector<Change>{{"mode", std::uint32_t{1}, std::uint32_t{2}, C::Temporary},
                                            {"flag", false, true, C::Temporary},
                                            {"mode", std::uint32_t{2}, std::uint32_t{1}, C::Temporary},
                                            {"flag", true, false, C::Temporary}}));
    // A revert queues a Value update for all four options, including volume and name, which had
    // nothing pending. The entries come in index order.
    ASSERT_EQ(config.option_updates.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(config.option_updates[i].option_index, i);
        EXPECT_EQ(config.option_updates[i].updates, std::vector<Update>{Update::Value});
    }
}

TEST_F(ConfigStorage, ApplyingOneOptionCommitsOnlyIt) {
    Config config = make_page(true);
    record(config, {"mode", "volume"});
    config.set_option_value("mode", std::uint32_t{1});
    config.set_option_value("volume", 10.0);
    // Drops the two Temporary calls made by the sets, so that the list shows only what applying
    // reports.
    changes.clear();
    config.apply_option_value("mode");
    // An unknown id is ignored: no exception and no callback.
    config.apply_option_value("no such option");
    EXPECT_EQ(changes, (std::vector<Change>{{"mode", std::uint32_t{1}, std::uint32_t{0}, OptionChangeContext::Permanent}}));
    EXPECT_EQ(config.get_option_value("mode"), OptionValue(std::uint32_t{1}));
    // Volume still has 10 pending while its applied value stays at the default 80, so committing
    // mode did not touch it.
    EXPECT_EQ(config.get_option_value("volume"), OptionValue(80.0));
    EXPECT_TRUE(config.has_pending_changes());
    config.apply_option_value("volume");
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_FALSE(fs::exists(dir / "general.json")) << "applying does not write the file";

    // Without confirmation nothing is pending, so applying changes nothing.
    Config direct = make_page(false, "sound");
    direct.set_option_value("volume", 33.0);
    direct.apply_option_value("volume");
    EXPECT_EQ(direct.get_option_value("volume"), OptionValue(33.0));
    EXPECT_EQ(direct.get_pending_option_value("volume"), OptionValue(33.0));
}

TEST_F(ConfigStorage, UnchangedValueRunsNoCallbackButReevaluatesRules) {
    Config config = make_page(false);
    record(config, {"mode"});
    config.add_option_disable_dependency("flag", "mode", 0u);
    // Adding a rule does not evaluate it. Mode is already 0, the value that disables flag, but
    // flag stays enabled until a value is set.
    EXPECT_FALSE(config.is_option_disabled(3));
    // Setting the value that is already held skips the callback but still runs the rules, which is
    // what disables flag here. Only the dependent option gets a queue entry, not mode.
    config.set_option_value("mode", std::uint32_t{0});
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(config.is_option_disabled(3));
    ASSERT_EQ(config.option_updates.size(), 1u);
    EXPECT_EQ(config.option_updates[0].option_index, 3u);
    EXPECT_EQ(config.option_updates[0].updates, std::vector<Update>{Update::Disabled});

    config.set_option_value("mode", std::uint32_t{1});
    EXPECT_EQ(changes, (std::vector<Change>{{"mode", std::uint32_t{1}, std::uint32_t{0}, OptionChangeContext::Permanent}}));
    EXPECT_FALSE(config.is_option_disabled(3));
}

TEST_F(ConfigStorage, DisableRuleQueuesOneUpdatePerChange) {
    Config config = make_page(false);
    config.add_enum_option("b", "B", "", modes, 0);
    // The trailing values are alternatives: name is disabled while b is 1 or 2, and enabled at 0.
    config.add_option_disable_dependency("name", "b", 1u, 2u);
    // Returns the updates queued for name, which has index 2, or an empty list if it has no entry.
    // Stopping at the first match is enough because updates of one option are gathered in a single
    // entry.
    auto updates_of_name = [&] {
        for (const auto& entry : config.option_updates) {
            if (entry.option_index == 2) return entry.updates;
        }
        return std::vector<Update>{};
    };
    config.set_option_value("b", std::uint32_t{2});
    EXPECT_TRUE(config.is_option_disabled(2));
    EXPECT_EQ(updates_of_name(), std::vector<Update>{Update::Disabled});
    // The rule is evaluated again but name is already disabled, so no second update is queued.
    config.set_option_value("b", std::uint32_t{2});
    EXPECT_EQ(updates_of_name(), std::vector<Update>{Update::Disabled});
    // A Disabled update marks that the state changed, not which way. Disabling and enabling again
    // therefore leave the same update twice, and a reader of the queue has to ask
    // is_option_disabled for the current state.
    config.set_option_value("b", std::uint32_t{0});
    EXPECT_FALSE(config.is_option_disabled(2));
    EXPECT_EQ(updates_of_name(), (std::vector<Update>{Update::Disabled, Update::Disabled}));

    // A second rule for the same dependent replaces its values.
    config.add_option_disable_dependency("name", "mode", 2u);
    // Under the first rule b at 1 would have disabled name. It stays enabled because the rule now
    // watches mode for the value 2.
    config.set_option_value("b", std::uint32_t{1});
    EXPECT_FALSE(config.is_option_disabled(2));
    config.set_option_value("mode", std::uint32_t{2});
    EXPECT_TRUE(config.is_option_disabled(2));

    // Unlike the setters, adding a rule for an unknown dependent throws, so a mistyped id shows up
    // while the page is being built.
    EXPECT_THROW(config.add_option_hidden_dependency("nope", "b", 1u), std::out_of_range);
}

TEST_F(ConfigStorage, HideRulesLeaveDeclaredHiddenOptionsAlone) {
    Config config("Graphics", "graphics", false);
    // The last argument declares the option hidden from the start. Such an option stays hidden
    // whatever its rule or set_option_hidden says.
    config.add_bool_option("secret", "Secret", "", false, true);
    config.add_bool_option("shown", "Shown", "", false);
    config.add_bool_option("ctl", "Control", "", false);
    config.add_option_hidden_dependency("secret", "ctl", std::vector<OptionValue>{false});
    config.add_option_hidden_dependency("shown", "ctl", std::vector<OptionValue>{true});

    // Trying to show secret has no effect and queues nothing.
    config.set_option_hidden(std::size_t{0}, false);
    config.set_option_value("ctl", false);
    EXPECT_TRUE(config.is_option_hidden(0));
    EXPECT_FALSE(config.is_option_hidden(1));
    EXPECT_TRUE(config.option_updates.empty());
    // The value true no longer matches the rule of secret, which would show an ordinary option,
    // but only shown changes state. The single queue entry, for index 1, proves that secret was
    // left alone.
    config.set_option_value("ctl", true);
    EXPECT_TRUE(config.is_option_hidden(1));
    ASSERT_EQ(config.option_updates.size(), 1u);
    EXPECT_EQ(config.option_updates[0].option_index, 1u);
    EXPECT_EQ(config.option_updates[0].updates, std::vector<Update>{Update::Hidden});
}

TEST_F(ConfigStorage, DisplayStateQueuesItsUpdatesInOrder) {
    Config config = make_page(false);
    config.set_enum_option_details("mode", "Some modes need a restart.");
    config.set_enum_option_value_disabled("mode", 2, true);
    // Repeating this call queues a second EnumDisabled update even though the state is the same.
    // The repeated set_option_disabled further down queues only one, because it compares with the
    // current state.
    config.set_enum_option_value_disabled("mode", 2, true);
    config.set_option_description("flag", "New help");
    // This variant also queues a Value update. A plain set_option_value does not, so code that
    // must refresh the shown value needs this one.
    config.set_option_value_and_update("mode", std::uint32_t{1});
    config.set_option_disabled("flag", true);
    config.set_option_disabled("flag", true);
    config.set_enum_option_details("no such option", "ignored");

    EXPECT_EQ(config.get_enum_option_details(0), "Some modes need a restart.");
    // Asking for enum details or disabled enum values on an option of another type gives an empty
    // string or false rather than an exception.
    EXPECT_EQ(config.get_enum_option_details(1), "");
    EXPECT_TRUE(config.is_enum_option_value_disabled(0, 2));
    EXPECT_FALSE(config.is_enum_option_value_disabled(0, 1));
    EXPECT_FALSE(config.is_enum_option_value_disabled(3, 2));
    EXPECT_EQ(config.get_option("flag").description, "New help");
    // One entry per option, ordered by the first update each received, with its updates inside in
    // call order. The unknown id adds no entry.
    ASSERT_EQ(config.option_updates.size(), 2u);
    EXPECT_EQ(config.option_updates[0].option_index, 0u);
    EXPECT_EQ(config.option_updates[0].updates,
              (std::vector<Update>{Update::EnumDetails, Update::EnumDisabled, Update::EnumDisabled, Update::Value}));
    EXPECT_EQ(config.option_updates[1].option_index, 3u);
    EXPECT_EQ(config.option_updates[1].updates, (std::vector<Update>{Update::Description, Update::Disabled}));

    config.set_enum_option_value_disabled("mode", 2, false);
    EXPECT_FALSE(config.is_enum_option_value_disabled(0, 2));
}

TEST_F(ConfigStorage, LookupsOfUnknownOptions) {
    Config config = make_page(false);
    try {
        // The page has four options, so 4 is the first index past the end. The exception is caught
        // by hand because EXPECT_THROW checks only its type, not its message.
        config.get_option(std::size_t{4});
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option index out of range: 4");
    }
    try {
        config.get_option("nope");
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option ID not found: nope");
    }
    EXPECT_FALSE(config.has_option("nope"));
    EXPECT_TRUE(config.has_option("flag"));
    // Reading a value by an unknown id is lenient and returns a default-constructed OptionValue,
    // while get_option throws. Callers that need to tell the cases apart use has_option.
    EXPECT_EQ(config.get_option_value("nope"), OptionValue{});
    EXPECT_EQ(config.get_option_default_value("nope"), OptionValue{});
    EXPECT_EQ(config.get_option_default_value("volume"), OptionValue(80.0));
    config.set_option_value("nope", true);
    EXPECT_FALSE(config.has_option("nope"));
    // The parameters are a variant holding the alternative that fits the option's type, so asking
    // an enum option for bool parameters throws.
    EXPECT_THROW(std::get<mavlen::config::ConfigOptionBoolParams>(config.get_option("mode").params),
                 std::bad_variant_access);
}

TEST_F(ConfigStorage, FileHoldsOneSortedObjectWithTypedMembers) {
    Config config = make_page(false);
    config.add_percent_option("gain", "Gain", "", 59.9);
    config.add_number_option("ratio", "Ratio", "", 0, 100, 0.1, 1, false, 59.9);
    ASSERT_TRUE(config.save());
    // Members are sorted by id, not by the order they were added, because nlohmann's default
    // object is an ordered map. Gain is written as 59 since a percent option keeps no decimals,
    // while ratio has one decimal and stays 59.9. The text ends without a newline.
    EXPECT_EQ(read_text(dir / "general.json"), "{\n"
                                               "    \"flag\": true,\n"
                                               "    \"gain\": 59,\n"
                                               "    \"mode\": \"off\",\n"
                                               "    \"name\": \"player\",\n"
                                               "    \"ratio\": 59.9,\n"
                                               "    \"volume\": 80\n"
                                               "}");
    EXPECT_EQ(config.get_option("gain").type, mavlen::config::ConfigOptionType::Number);
    const auto& gain = std::get<mavlen::config::ConfigOptionNumberParams>(config.get_option("gain").params);
    EXPECT_EQ(gain.max, 100.0);
    EXPECT_TRUE(gain.percent);
}

TEST_F(ConfigStorage, NumbersWithoutDecimalsAreTruncatedIntoTheIntegerRange) {
    // The cut is towards zero, so -59.9 becomes -59 and not -60. Values beyond 32 bits stop at the
    // nearest limit, 1e12 giving 2147483647, and NaN becomes 0.
    const struct { double value; json stored; } cases[] = {
        {59.9, 59}, {-59.9, -59}, {0.5, 0}, {1e12, std::numeric_limits<std::int32_t>::max()},
        {-1e12, std::numeric_limits<std::int32_t>::min()}, {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        Config config("T", "t", false);
        config.add_number_option("n", "N", "", 0, 0, 0, 0, false, 0);
        // The option's own range is 0 to 0, yet -59.9 is stored as -59: neither setting nor
        // writing limits a value to that range.
        config.set_option_value("n", c.value);
        const json page = config.to_json();
        // Checked on its own because nlohmann's comparison treats 59 and 59.0 as equal, so the
        // next check alone would accept a floating-point number.
        EXPECT_TRUE(page["n"].is_number_integer()) << c.value;
        EXPECT_EQ(page["n"], c.stored) << c.value;
    }
}

TEST_F(ConfigStorage, EnumValuesAndKeys) {
    Config config = make_page(false);
    // No entry of modes has the value 7, so there is no key to write. The member is left out, and
    // a later load finds nothing and uses the default 0.
    config.set_option_value("mode", std::uint32_t{7});
    EXPECT_FALSE(config.to_json().contains("mode"));
    ASSERT_TRUE(config.save());
    Config reread = make_page(false);
    reread.load();
    EXPECT_EQ(reread.get_option_value("mode"), OptionValue(std::uint32_t{0}));

    // Keys are matched without regard to case, but the whole key must match: "onn" below is not
    // found.
    write_text(dir / "general.json", R"({"mode": "AUTO"})");
    Config upper = make_page(false);
    upper.load();
    EXPECT_EQ(upper.get_option_value("mode"), OptionValue(std::uint32_t{2}));

    using mavlen::config::find_enum_option_by_key;
    EXPECT_EQ(find_enum_option_by_key(modes, "On")->value, 1u);
    EXPECT_EQ(find_enum_option_by_key(modes, "onn"), modes.end());
    EXPECT_EQ(mavlen::config::find_enum_option_by_value(modes, 2)->key, "auto");
    // An entry counts as new only if both its key and its value are unused. "OFF" with 3 fails on
    // the key, again ignoring case, and "max" with 1 fails on the value.
    EXPECT_TRUE(mavlen::config::is_new_enum_option({}, "off", 0));
    EXPECT_TRUE(mavlen::config::is_new_enum_option(modes, "max", 3));
    EXPECT_FALSE(mavlen::config::is_new_enum_option(modes, "OFF", 3));
    EXPECT_FALSE(mavlen::config::is_new_enum_option(modes, "max", 1));
}

TEST_F(ConfigStorage, LoadNotifiesEveryCallbackOnceAndValuesOfTheWrongKindFallBack) {
    // Three members have the wrong kind: mode is a number where a key string is expected, volume
    // is a string and flag is a number. Each falls back to its own default while name still loads,
    // and the unknown member is ignored.
    write_text(dir / "general.json",
               R"({"mode": 1, "volume": "loud", "name": "Ann", "flag": 0, "extra": 5})");
    Config config = make_page(true);
    record(config, {"mode", "name"});
    bool load_callback_ran = false;
    config.load_callback = [&] { load_callback_ran = true; };
    EXPECT_TRUE(config.load());
    EXPECT_TRUE(config.is_loaded());
    EXPECT_TRUE(load_callback_ran);
    // In the Load context both arguments carry the loaded value: the old value of name is "Ann",
    // not the earlier "player". A callback cannot use the pair to detect a change here.
    EXPECT_EQ(changes, (std::vector<Change>{{"mode", std::uint32_t{0}, std::uint32_t{0}, OptionChangeContext::Load},
                                            {"name", std::string("Ann"), std::string("Ann"), OptionChangeContext::Load}}));
    EXPECT_EQ(config.get_option_value("volume"), OptionValue(80.0));
    EXPECT_EQ(config.get_option_value("flag"), OptionValue(true));
    EXPECT_EQ(config.get_pending_option_value("name"), OptionValue(std::string("Ann")));
    EXPECT_FALSE(config.has_pending_changes());
}

// A number outside its option's range (0 to 100 here) loads as the default,
// with a warning; the range's ends themselves are kept.
TEST_F(ConfigStorage, NumbersOutsideTheirRangeLoadAsTheDefaultWithAWarning) {
    const std::string warning = "[WARN] general.json: \"volume\" is out of range; using its default.\n";
    const struct {
        const char* stored;
        double loaded;
        bool warns;
    } cases[] = {
        {"101", 80, true},
        {"-0.5", 80, true},
        {"5.5e88", 80, true},
        {"-34.4", 80, true},
        {"18446744073709551615", 80, true},
        {"1e308", 80, true},
        {"0", 0, false},
        {"100", 100, false},
        {"42.5", 42.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The text is spliced in unquoted, so the parser sees the number exactly as written in the
        // table.
        write_text(dir / "general.json", std::string(R"({"volume": )") + c.stored + "}");
        Config config = make_page(false);
        // Each capture must be collected before the next one starts, as GoogleTest allows only one
        // active stderr capture.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(config.load());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warns ? warning : std::string());
        // 42.5 comes back whole although volume has no decimals: loading checks the range but does
        // not truncate.
        EXPECT_EQ(config.get_option_value("volume"), OptionValue(c.loaded));
    }
}

// An unparseable file larger than anything read back is not copied to ".bak"
// before the defaults are written: the file itself becomes the backup.
TEST_F(ConfigStorage, AHugeUnparseableFileBecomesTheBackupWithoutACopy) {
    const fs::path file = dir / "general.json";
    write_text(file, "{\"volume\": ");
    fs::resize_file(file, std::uint64_t(64) << 20);  // sparse: past the 16 MiB read limit
    // The file's identity is noted before loading, to be compared with the backup afterwards.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    Config config = make_page(false);
    EXPECT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("volume"), OptionValue(80.0));
    EXPECT_EQ(json::parse(read_text(file))["volume"], 80);
    struct stat backup {};
    ASSERT_EQ(::stat(mavlen::backup_file_path(file).c_str(), &backup), 0);
    // The same inode means the backup is the original file under another name. The equal block
    // count shows that its hole was not filled, which writing out 64 MiB of zeros could have done.
    EXPECT_EQ(backup.st_ino, before.st_ino);
    EXPECT_EQ(backup.st_size, before.st_size);
    EXPECT_EQ(backup.st_blocks, before.st_blocks);
    // A leftover temporary file would mean that the backup had been written as a copy.
    EXPECT_FALSE(fs::exists(mavlen::temp_file_path(mavlen::backup_file_path(file))));
    // The folder holds the file and its backup, nothing else.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(ConfigStorage, LoadEvaluatesRulesAndStartsWithNoQueuedUpdates) {
    write_text(dir / "general.json", R"({"mode": "auto"})");
    Config config = make_page(false);
    // Volume is hidden while mode is 2, the value that "auto" loads as. The rule takes effect
    // during the load, and the resulting change is not left in the queue for the first reader.
    config.add_option_hidden_dependency("volume", "mode", 2u);
    config.load();
    EXPECT_TRUE(config.is_option_hidden(1));
    EXPECT_TRUE(config.option_updates.empty());
}

// Unreadable files fall back to ".bak", then to defaults, which a settings page writes out.
TEST_F(ConfigStorage, UnusableFilesFallBackToBackupThenDefaults) {
    // A volume of 80 marks the cases that end in defaults, so a usable file or backup in this
    // table must not store 80. Valid JSON that is not an object, such as [1, 2] or 42, is as
    // unusable as broken text.
    const struct {
        const char* name;
        const char* file;   // null: no file
        const char* backup; // null: no backup
        double volume;
    } cases[] = {
        {"array", "[1, 2]", R"({"volume": 7})", 7},
        {"number", "42", R"({"volume": 7})", 7},
        {"string", "\"text\"", nullptr, 80},
        {"not json", "{\"volume\": ", R"({"volume": 7})", 7},
        {"both bad", "{", "[]", 80},
        {"missing", nullptr, nullptr, 80},
        {"missing with backup", nullptr, R"({"volume": 9})", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps a file or backup of one case from being picked up by the next.
        TempFolder folder;
        mavlen::set_config_path(folder.path());
        const fs::path file = folder / "general.json";
        if (c.file) write_text(file, c.file);
        if (c.backup) write_text(mavlen::backup_file_path(file), c.backup);
        Config config = make_page(false);
        bool load_callback_ran = false;
        config.load_callback = [&] { load_callback_ran = true; };
        EXPECT_TRUE(config.load());
        EXPECT_TRUE(config.is_loaded());
        EXPECT_EQ(config.get_option_value("volume"), OptionValue(c.volume));
        const bool defaults = c.volume == 80;
        // The load callback runs when a file or its backup was read, but not when load falls back
        // to defaults, although load returns true in both cases.
        EXPECT_EQ(load_callback_ran, !defaults);
        if (defaults) {
            EXPECT_EQ(json::parse(read_text(file))["volume"], 80);
        }
    }

    // A folder where the file should be cannot be read, nor replaced.
    mavlen::set_config_path(dir.path());
    fs::create_directory(dir / "general.json");
    write_text(dir / "general.json.bak", R"({"volume": 5})");
    Config config = make_page(false);
    // Load succeeds from the backup although the main path is a directory. Once the backup is
    // removed, the defaults are used, and failing to write them neither changes the result nor
    // removes the directory.
    EXPECT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("volume"), OptionValue(5.0));
    fs::remove(dir / "general.json.bak");
    Config defaults = make_page(false);
    EXPECT_TRUE(defaults.load());
    EXPECT_EQ(defaults.get_option_value("volume"), OptionValue(80.0));
    EXPECT_TRUE(fs::is_directory(dir / "general.json"));
}

TEST_F(ConfigStorage, ModConfigurationsUseTheirFolderAndWrapper) {
    // A Config built without a name or id is a mod configuration and keeps its file in this
    // subfolder, named after the id set later.
    fs::create_directory(dir / "mod_config");
    mavlen::set_project_version({0, 5, 0, ""});
    Config config;
    config.set_id("some_mod");
    config.set_mod_version("1.2.0");
    config.add_bool_option("fast", "Fast", "", false);
    EXPECT_EQ(config.get_name(), "Mod Config");
    EXPECT_TRUE(config.is_mod_config());
    EXPECT_EQ(config.get_file_path(), dir / "mod_config" / "some_mod.json");

    // No file: defaults, and nothing is written for a mod.
    EXPECT_TRUE(config.load());
    EXPECT_FALSE(fs::exists(dir / "mod_config" / "some_mod.json"));

    config.set_option_value("fast", true);
    // A mod's values sit under "storage", next to its id, its version and the project version set
    // above, whereas a settings page writes its values at the top level.
    EXPECT_EQ(config.to_json(), json({{"mod_id", "some_mod"},
                                      {"mod_version", "1.2.0"},
                                      {"mavlen_version", "0.5.0"},
                                      {"storage", {{"fast", true}}}}));
    ASSERT_TRUE(config.save_json(config.to_json()));

    // The check receives the whole document with its wrapper, not just the stored values, so it
    // can test the members around them.
    auto check = [](const json& document) { return document.contains("mod_id") && document.contains("storage"); };
    Config reread;
    reread.set_id("some_mod");
    reread.add_bool_option("fast", "Fast", "", false);
    EXPECT_TRUE(reread.load(check));
    EXPECT_EQ(reread.get_option_value("fast"), OptionValue(true));

    // Without "mod_id" the check refuses the document. Load then returns false, the option keeps
    // its default and the file stays as it was, unlike an unparseable settings file, which is
    // replaced by defaults.
    write_text(dir / "mod_config" / "some_mod.json", R"({"storage": {"fast": true}})");
    Config refused;
    refused.set_id("some_mod");
    refused.add_bool_option("fast", "Fast", "", false);
    EXPECT_FALSE(refused.load(check));
    EXPECT_FALSE(refused.is_loaded());
    EXPECT_EQ(refused.get_option_value("fast"), OptionValue(false));
    EXPECT_EQ(read_text(dir / "mod_config" / "some_mod.json"), R"({"storage": {"fast": true}})");
}

TEST_F(ConfigStorage, IdsThatWouldLeaveTheFolderGetNoFile) {
    fs::create_directories(dir / "mod_config");
    // A path separator of either kind makes the id unusable as a file name. The configuration
    // still works in memory: load returns true with defaults, and only saving reports failure.
    for (const char* id : {"../escape", "a/b", "a\\b"}) {
        Config config;
        config.set_id(id);
        config.add_bool_option("x", "X", "", true);
        EXPECT_TRUE(config.get_file_path().empty()) << id;
        EXPECT_TRUE(config.load());
        EXPECT_FALSE(config.save_json(config.to_json()));
    }
    Config page("Evil", "../evil", false);
    page.add_bool_option("x", "X", "", true);
    EXPECT_TRUE(page.load());
    EXPECT_FALSE(page.save());
    // Joined to the folder as it stands, the id "../evil" would have put the file here, one level
    // up.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.json"));
}

TEST_F(ConfigStorage, FailedWritesStillRunTheSaveCallback) {
    // This folder is not created, so writing a file in it fails.
    mavlen::set_config_path(dir / "missing folder");
    Config config = make_page(false);
    int saves = 0;
    config.save_callback = [&] { ++saves; };
    EXPECT_FALSE(config.save());
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(config.load()); // defaults; writing them fails quietly
    // Load found no file and went through saving to write the defaults, so the save callback ran
    // again.
    EXPECT_EQ(saves, 2);
}

TEST_F(ConfigStorage, CustomJsonConversionsReplaceTheBuiltInOnes) {
    Config config = make_page(false);
    config.set_option_json_writer("volume", [](const OptionValue& v) { return json{{"level", std::get<double>(v)}}; });
    // The reader halves the level on purpose: 64 is written but 32 is read back, which shows that
    // this function ran and not the built-in conversion. Its value() call needs a JSON object,
    // which the writer above produces.
    config.set_option_json_reader("volume", [](const json& j) { return OptionValue(j.value("level", 0.0) / 2); });
    config.set_option_value("volume", 64.0);
    ASSERT_TRUE(config.save());
    EXPECT_EQ(json::parse(read_text(dir / "general.json"))["volume"], json({{"level", 64.0}}));
    Config reread = make_page(false);
    // Conversions belong to the Config object and are not stored in the file, so a second one must
    // be given its reader before loading.
    reread.set_option_json_reader("volume", [](const json& j) { return OptionValue(j.value("level", 0.0) / 2); });
    reread.load();
    EXPECT_EQ(reread.get_option_value("volume"), OptionValue(32.0));
}

TEST_F(ConfigStorage, CopiesCarryTheirCallbacks) {
    Config config = make_page(false);
    record(config, {"flag"});
    Config copy = config;
    // The copied callback still points to this fixture, so the change lands in the same list,
    // while the option values of the two objects are separate.
    copy.set_option_value("flag", false);
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(config.get_option_value("flag"), OptionValue(true));
}

} // namespace
