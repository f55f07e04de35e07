// The mod runtime's public functions over the program's one manager, and game
// registration reaching it.
#include "mavlen/game.h"
#include "mavlen/mods/mods.h"

#include "mod_fixtures.h"

#include <gtest/gtest.h>

using namespace mods_test;
namespace mods = mavlen::mods;

namespace {

// Fills in three fields and leaves the rest of the entry at its defaults. An empty `mod_game_id`
// stands for a game that takes no mods.
mavlen::GameEntry game(const std::string& id, const std::string& mod_game_id) {
    mavlen::GameEntry entry;
    entry.game_id = id;
    entry.display_name = "Game " + id;
    entry.mod_game_id = mod_game_id;
    return entry;
}

} // namespace

// Four games yield two mod game ids, since the repeated and the empty one add nothing. Indices
// follow the order of registration, so the exact numbers also need a manager that held no ids
// before this test.
TEST(ModPublicApi, RegisteringAGameRegistersItsModGameId) {
    ASSERT_TRUE(mavlen::register_game(game("first", "dh64")));
    ASSERT_TRUE(mavlen::register_game(game("second", "dh64_extra")));
    ASSERT_TRUE(mavlen::register_game(game("third", "dh64")));     // shares the first one's mod game id
    ASSERT_TRUE(mavlen::register_game(game("no_mods", "")));       // takes no mods
    // Held to the end of the test, because the manager is reached by reference and its fields are
    // read directly.
    std::lock_guard lock(mods::mod_mutex());
    const mods::ModManager& manager = mods::mod_manager();
    EXPECT_EQ(manager.mod_game_ids.size(), 2u);
    EXPECT_EQ(manager.game_index("dh64"), 0u);
    EXPECT_EQ(manager.game_index("dh64_extra"), 1u);
}

// The folders, the game and the state file have to be in place before the scan, which opens the
// packages and then applies the stored order and enabled set.
TEST(ModPublicApi, ScanEnableConfigureAndQuery) {
    TempFolder config;
    mavlen::set_config_path(config.path());
    mods::set_mod_folders(config.path());
    std::filesystem::create_directories(config.path() / "mod_config");
    std::filesystem::create_directories(config.path() / "mods");
    ASSERT_TRUE(mavlen::register_game(game("first", game_id)));
    const std::filesystem::path folder = mods::get_mods_directory();
    EXPECT_EQ(folder, config.path() / "mods");
    write_python_zip(folder / "tuning.nmd",
                     {{"mod.json", manifest("tuning", {{"config_schema",
                                                        {{"options", {{{"id", "loud"}, {"name", "Loud"},
                                                                       {"type", "Bool"}}}}}}})
                                       .dump()},
                      {"thumb.png", "PNG"}});
    write_folder(folder / "helper", {{"mod.json", manifest("helper", {{"enabled_by_default", false}}).dump()}});
    // A manifest that does not parse costs this package alone: it gets no index and the scan goes
    // on to open the others.
    write_folder(folder / "broken", {{"mod.json", "{"}});
    // Names helper but not tuning. So tuning counts as new, goes first and is enabled by default,
    // while helper is known, comes second and stays off because the enabled list is empty.
    zip_test::writeText(config.path() / "mods.json", R"({"mod_order": ["helper"], "enabled_mods": []})");

    mods::scan_mods();
    EXPECT_EQ(mods::get_mod_index("tuning"), 0u);
    EXPECT_EQ(mods::get_mod_index("helper"), 1u);
    EXPECT_EQ(mods::get_mod_index("broken"), mods::no_index);
    EXPECT_TRUE(mods::is_mod_enabled("tuning"));
    EXPECT_FALSE(mods::is_mod_enabled("helper"));
    EXPECT_EQ(mods::get_mod_id_from_filename("tuning.nmd"), "tuning");
    EXPECT_EQ(mods::get_mod_id_from_filename("absent.nmd"), "");
    EXPECT_EQ(mods::get_mod_path("helper"), folder / "helper");
    EXPECT_EQ(mods::get_mod_path("nobody"), std::filesystem::path());
    EXPECT_EQ(mods::get_mod_thumbnail("tuning"), bytes_of("PNG"));
    EXPECT_TRUE(mods::get_mod_thumbnail("nobody").empty());
    // Unknown ids give a neutral value of the return type: null here, and an empty path, list or
    // schema in the neighbouring calls.
    EXPECT_EQ(mods::get_mod_config("nobody"), nullptr);
    EXPECT_TRUE(mods::get_mod_config_schema("nobody").options.empty());
    EXPECT_EQ(mods::get_mod_config_schema("tuning").options.size(), 1u);
    EXPECT_EQ(mods::get_all_mod_details(game_id).size(), 2u);
    // Stops the test when there are no details, since the next line dereferences them.
    ASSERT_TRUE(mods::get_mod_details("helper"));
    EXPECT_FALSE(mods::get_mod_details("helper")->enabled_by_default);

    // Opened indices follow the folder listing.
    const std::size_t tuning = mods::get_mod_id_by_index(0) == "tuning" ? 0 : 1;
    // This index is not the one get_mod_index() gave above, which is the place in the mod order.
    // The listing order is not fixed, so the test first finds out which of the two opened mods is
    // tuning.
    EXPECT_EQ(mods::get_mod_id_by_index(tuning), "tuning");
    EXPECT_EQ(mods::get_mod_version_by_index(tuning).to_string(), "1.0.0");
    EXPECT_EQ(mods::get_mod_display_name(tuning), "Mod tuning");
    // Set by id, then read back by id and by opened index, so both ways must reach the same stored
    // value.
    mods::set_mod_config_value("tuning", "loud", true);
    EXPECT_EQ(mods::get_mod_config_value_by_id("tuning", "loud"), mavlen::config::OptionValue(true));
    EXPECT_EQ(mods::get_mod_config_value(tuning, "loud"), mavlen::config::OptionValue(true));
    // An index out of range and an unknown id both read as a default-constructed value.
    EXPECT_EQ(mods::get_mod_config_value(99, "loud"), mavlen::config::OptionValue());
    EXPECT_EQ(mods::get_mod_config_value_by_id("nobody", "loud"), mavlen::config::OptionValue());
    mods::set_mod_config_value_by_index(99, "loud", false); // out of range: nothing

    mods::enable_mod("helper", true);
    mods::set_latest_game_mode("speedrun");
    EXPECT_EQ(mods::get_latest_game_mode(), "speedrun");

    // A rescan starts from the state file again, which the writer has not written yet.
    mods::scan_mods();
    // The file still has helper in its order and out of its enabled list, so the change made in
    // memory is lost. This needs the rescan to come before the writer's quiet second is over.
    EXPECT_FALSE(mods::is_mod_enabled("helper"));
    mods::close_mods();
    EXPECT_EQ(mods::get_mod_index("tuning"), mods::no_index);
}
