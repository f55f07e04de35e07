/*
 * Exercises ModManager through a fixture that holds one manager and opens small folder mods built
 * from manifest JSON. Each test makes its own fixture, so state carries over only in the texture
 * callback counters, which are globals. Tests register the extra games, content types or issues
 * they need first, then open mods, then switch or move them, and compare the manager's public
 * tables with the expected contents. Where a running game matters, active_game and
 * loaded_mods_by_id are filled by hand instead of starting one.
 */
#include "mavlen/mods/mod_manager.h"
#include "mavlen/mods/mods.h"

#include "mod_fixtures.h"

#include <gtest/gtest.h>

using namespace mods_test;
using mavlen::Version;
using mavlen::mods::CompatibilityIssueKind;
using mavlen::mods::DependencyStatus;
using mavlen::mods::ModCompatibilityIssue;
using mavlen::mods::ModContentType;
using mavlen::mods::ModHandle;
using mavlen::mods::ModManager;

namespace {

// Throws when the text does not parse, so a mistyped literal fails the test that uses it instead
// of comparing a half-filled Version.
Version version(const char* text) {
    Version v;
    if (!Version::from_string(text, v)) throw std::runtime_error(text);
    return v;
}

// An unordered_set has no fixed iteration order, so its contents are sorted before being compared
// with a literal vector.
std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
    std::vector<std::string> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ModManager, ContainerTypesAreKeyedByTheirExtension) {
    ManagerFixture f;
    ModManager& m = f.manager;
    EXPECT_TRUE(m.container_types.contains(".nmd"));
    EXPECT_TRUE(m.container_types.at(".nmd").requires_manifest);
    EXPECT_TRUE(m.container_types.at(".nmd").supported_content_types.empty());
    // The extension is given without its dot and stored with one: "tpz" becomes the key ".tpz".
    EXPECT_TRUE(m.register_mod_container_type("tpz", {m.rom_patch_content_type}, false));
    EXPECT_FALSE(m.container_types.at(".tpz").requires_manifest);
    // A second registration of the same extension is refused even though its other arguments
    // differ.
    EXPECT_FALSE(m.register_mod_container_type("tpz", {}, true));
    // The caller may not supply a dot, neither a leading one nor one inside the name as in
    // "tar.gz".
    EXPECT_FALSE(m.register_mod_container_type(".zip", {}, true));
    EXPECT_FALSE(m.register_mod_container_type("tar.gz", {}, true));
    // Content types are named by their index in content_types, so size() is the first index past
    // the end and must be refused.
    EXPECT_FALSE(m.register_mod_container_type("pak", {m.content_types.size()}, true));
    // Two entries are ".nmd" and ".tpz": none of the four refused calls left anything behind.
    EXPECT_EQ(m.container_types.size(), 2u);
    EXPECT_EQ(m.content_types.at(m.code_content_type).content_filename, "mod_syms.bin");
    EXPECT_EQ(m.content_types.at(m.rom_patch_content_type).content_filename, "patch.bps");
}

// The bound is inclusive: an issue at 1.1.0 covers 1.1.0 and everything below it, including the
// pre-release 1.1.0-beta, while 1.1.1 is already clear.
TEST(ModManager, CompatibilityIssuesApplyUpToTheirVersion) {
    const ModCompatibilityIssue issue{CompatibilityIssueKind::VersionCausesIssues, version("1.1.0")};
    for (const char* affected : {"1.0.9", "1.1.0", "1.1.0-beta", "0.0.0"}) {
        EXPECT_TRUE(mavlen::mods::compatibility_issue_applies(issue, version(affected))) << affected;
    }
    for (const char* fine : {"1.1.1", "1.2.0", "2.0.0"}) {
        EXPECT_FALSE(mavlen::mods::compatibility_issue_applies(issue, version(fine))) << fine;
    }
    // With an unset version there is no upper bound, so even a major number of 65535 is covered.
    // The kind None covers nothing, whatever its version.
    const ModCompatibilityIssue every{CompatibilityIssueKind::CausesIssues, mavlen::mods::unset_version()};
    EXPECT_TRUE(mavlen::mods::compatibility_issue_applies(every, version("65535.0.0")));
    const ModCompatibilityIssue none{CompatibilityIssueKind::None, mavlen::mods::unset_version()};
    EXPECT_FALSE(mavlen::mods::compatibility_issue_applies(none, version("1.0.0")));

    using mavlen::mods::get_compatibility_issue_text;
    EXPECT_EQ(get_compatibility_issue_text(CompatibilityIssueKind::None), "Reason is unknown");
    EXPECT_EQ(get_compatibility_issue_text(CompatibilityIssueKind::Integrated),
              "This mod has already been integrated into the game");
    EXPECT_EQ(get_compatibility_issue_text(CompatibilityIssueKind::VersionCausesIssues),
              "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(get_compatibility_issue_text(CompatibilityIssueKind::CausesIssues),
              "This mod is known to cause issues. Please uninstall it");
    // A value outside the enumerators gets the same text as None instead of failing.
    EXPECT_EQ(get_compatibility_issue_text(CompatibilityIssueKind(7)), "Reason is unknown");
}

// Runs the same steps with and without a registered issue, so the second pass proves that the
// missing state file in the first is due to the issue and not to the setup.
TEST(ModManager, AModWithAnIssueCanNeitherBeEnabledNorQueueASave) {
    for (bool with_issue : {true, false}) {
        SCOPED_TRACE(with_issue ? "with an issue" : "without an issue");
        ManagerFixture f;
        if (with_issue) {
            // Issues are keyed by mod id, so one can be registered before the mod it names has
            // been opened.
            f.manager.register_compatibility_issue("target", CompatibilityIssueKind::CausesIssues,
                                                   mavlen::mods::unset_version());
        }
        f.open_folder_mod(manifest("target"));
        // The last argument asks for the change to be saved. Other tests pass false because they
        // only look at the tables in memory.
        f.manager.enable_mod("target", true, true);
        EXPECT_EQ(f.manager.enabled_mods.contains("target"), !with_issue);
        // The manager's end writes whatever was queued.
        f.quit();
        EXPECT_EQ(std::filesystem::exists(f.state_path()), !with_issue);
    }
}

// The graph is A to B to C, D to C, and E to two versioned dependencies. B also names a mod that
// is not installed, and A names O as optional. enabled_mods holds what was asked for by name,
// auto_enabled_mods what those mods pull in.
TEST(ModManager, EnablingWalksRequiredDependenciesDepthFirst) {
    ManagerFixture f;
    f.manager.register_compatibility_issue("old_dep", CompatibilityIssueKind::VersionCausesIssues, version("1.0.0"));
    f.open_folder_mod(manifest("A", {{"dependencies", {"B"}}, {"optional_dependencies", {"O"}}}));
    f.open_folder_mod(manifest("B", {{"dependencies", {"C", "not_installed"}}}));
    f.open_folder_mod(manifest("C"));
    f.open_folder_mod(manifest("D", {{"dependencies", {"C"}}}));
    f.open_folder_mod(manifest("O"));
    f.open_folder_mod(manifest("E", {{"dependencies", {"old_dep:0.9.0", "newer_dep:2.0.0"}}}));
    f.open_folder_mod(manifest("old_dep"));
    ModManager& m = f.manager;

    m.enable_mod("A", true, false);
    EXPECT_EQ(sorted(m.enabled_mods), std::vector<std::string>{"A"});
    // A mod that is not installed is still recorded; an optional one never is.
    EXPECT_EQ(sorted(m.auto_enabled_mods), (std::vector<std::string>{"B", "C", "not_installed"}));
    m.enable_mod("D", true, false);
    m.enable_mod("A", false, false);
    // B and not_installed were needed only through A and drop out. C stays because D still
    // requires it, so switching a mod off must take the remaining enabled mods into account.
    EXPECT_EQ(sorted(m.auto_enabled_mods), std::vector<std::string>{"C"});
    EXPECT_TRUE(m.is_mod_active("C"));
    EXPECT_FALSE(m.is_mod_active("B"));
    m.enable_mod("D", false, false);
    EXPECT_TRUE(m.auto_enabled_mods.empty());

    // A dependency with an issue at the version asked for is left alone.
    m.enable_mod("E", true, false);
    // old_dep is asked for at 0.9.0, which lies under the issue's bound of 1.0.0, so it is
    // skipped. newer_dep has no issue and is recorded although it is not installed.
    EXPECT_EQ(sorted(m.auto_enabled_mods), std::vector<std::string>{"newer_dep"});
    // Unknown ids change nothing.
    m.enable_mod("nobody", true, false);
    EXPECT_EQ(sorted(m.enabled_mods), std::vector<std::string>{"E"});
}

namespace {

// The callbacks are plain functions that count in globals. The counters are not reset between
// steps, so each expectation below is a running total, not the effect of the last call alone.
int texture_enabled = 0;
int texture_disabled = 0;
int texture_reordered = 0;
void on_texture_enabled(ModManager&, ModHandle&) { ++texture_enabled; }
void on_texture_disabled(ModManager&, ModHandle&) { ++texture_disabled; }
void on_texture_reordered(ModManager&) { ++texture_reordered; }

} // namespace

TEST(ModManager, OnceAGameRunsOnlyItsToggleableModsSwitchAndRunTheirCallbacks) {
    ManagerFixture f;
    ModManager& m = f.manager;
    m.register_mod_game_id("other_game");
    ModContentType textures;
    // The file name ties a mod to this content type: folders holding lumra.json count as texture
    // mods, and the "code" folder does not.
    textures.content_filename = "lumra.json";
    textures.allow_runtime_toggle = true;
    textures.on_enabled = on_texture_enabled;
    textures.on_disabled = on_texture_disabled;
    textures.on_reordered = on_texture_reordered;
    m.register_mod_content_type(textures);
    f.open_folder_mod(manifest("pack"), {{"lumra.json", "{}"}});
    f.open_folder_mod(manifest("code"), {{"mod_syms.bin", "syms"}});
    f.open_folder_mod(manifest("elsewhere", {{"game_id", "other_game"}}), {{"lumra.json", "{}"}});
    f.open_folder_mod(manifest("needs_pack", {{"dependencies", {"pack"}}}), {{"lumra.json", "{}"}});

    // Before any game runs, switching runs no callbacks.
    m.enable_mod("code", true, false);
    EXPECT_EQ(texture_enabled, 0);

    // Stands in for a started game. loaded_mods_by_id maps an id to the mod's position in
    // opened_mods, which is what find_mod yields.
    m.active_game = m.game_index(game_id);
    m.loaded_mods_by_id["code"] = *m.find_mod("code");
    // While its game runs, the code mod cannot be switched off, so the request leaves enabled_mods
    // as it was. A mod of another game cannot be switched on either, even though its content is
    // toggleable.
    m.enable_mod("code", false, false);
    EXPECT_TRUE(m.enabled_mods.contains("code"));
    m.enable_mod("elsewhere", true, false);
    EXPECT_FALSE(m.enabled_mods.contains("elsewhere"));

    m.enable_mod("pack", true, false);
    EXPECT_EQ(texture_enabled, 1);
    // Enabling a mod that is already active must not run its callback again.
    m.enable_mod("pack", true, false);
    EXPECT_EQ(texture_enabled, 1);
    m.enable_mod("pack", false, false);
    EXPECT_EQ(texture_disabled, 1);

    // A dependency that becomes active runs its own callbacks, once.
    m.enable_mod("needs_pack", true, false);
    // The total goes from 1 to 3: one call for needs_pack and one for pack, which it pulls in.
    EXPECT_EQ(texture_enabled, 3);
    m.enable_mod("pack", true, false); // already active through needs_pack
    EXPECT_EQ(texture_enabled, 3);
    m.enable_mod("pack", false, false); // still required by needs_pack: stays active
    EXPECT_EQ(texture_disabled, 1);
    m.enable_mod("needs_pack", false, false);
    // Also 1 to 3. pack lost its own enabling earlier, so when needs_pack goes nothing keeps it
    // active and both are switched off.
    EXPECT_EQ(texture_disabled, 3);

    // pack was opened first and already sits at index 0. The reorder callback runs once all the
    // same.
    m.set_mod_index(game_id, "pack", 0);
    EXPECT_EQ(texture_reordered, 1);
}

TEST(ModManager, SetModIndexPlacesTheModAmongTheGamesMods) {
    // Mods are opened as A, B, C, D, and index is the place the mod has after the move. Moving A
    // to 2 takes it out, leaving B, C, D, and puts it back as B, C, A, D. An index past the end,
    // such as 10, means last.
    struct Case {
        const char* mod;
        std::size_t index;
        std::vector<std::string> order;
    } cases[] = {
        {"A", 2, {"B", "C", "A", "D"}}, {"D", 1, {"A", "D", "B", "C"}}, {"A", 0, {"A", "B", "C", "D"}},
        {"B", 10, {"A", "C", "D", "B"}}, {"D", 3, {"A", "B", "C", "D"}}, {"C", 0, {"C", "A", "B", "D"}},
    };
    for (const Case& c : cases) {
        // An empty game id addresses the mods of every game. With one game's mods open, both forms
        // must give the same order.
        for (const char* game : {game_id, ""}) {
            SCOPED_TRACE(std::string(c.mod) + " to " + std::to_string(c.index) + " in game \"" + game + "\"");
            ManagerFixture f;
            for (const char* id : {"A", "B", "C", "D"}) f.open_folder_mod(manifest(id));
            f.manager.set_mod_index(game, c.mod, c.index);
            EXPECT_EQ(f.order(), c.order);
            // mod_order_lookup is the inverse of mod_order. A move shifts the mods in between too,
            // so every entry is checked, not just that of the moved mod.
            for (std::size_t position = 0; position < f.manager.mod_order.size(); ++position) {
                EXPECT_EQ(f.manager.mod_order_lookup.at(f.manager.mod_order[position]), position);
            }
        }
    }
}

TEST(ModManager, SetModIndexCountsOnlyTheGamesModsAndKeepsEveryModOnce) {
    ManagerFixture f;
    f.manager.register_mod_game_id("other_game");
    f.open_folder_mod(manifest("A"));
    f.open_folder_mod(manifest("X", {{"game_id", "other_game"}}));
    f.open_folder_mod(manifest("B"));
    f.open_folder_mod(manifest("C"));
    // Index 1 among this game's mods (A, B, C) is B's place; X is passed over.
    f.manager.set_mod_index(game_id, "C", 1);
    EXPECT_EQ(f.order(), (std::vector<std::string>{"A", "X", "C", "B"}));
    // A mod of another game, or a game that is not registered: nothing moves.
    f.manager.set_mod_index(game_id, "X", 0);
    f.manager.set_mod_index("unregistered", "A", 3);
    f.manager.set_mod_index(game_id, "nobody", 0);
    EXPECT_EQ(f.order(), (std::vector<std::string>{"A", "X", "C", "B"}));
}

TEST(ModManager, DetailsCountsAndDependencyStatus) {
    ManagerFixture f;
    ModManager& m = f.manager;
    m.register_mod_game_id("other_game");
    f.open_folder_mod(manifest("mode_a", {{"custom_gamemode", true}, {"dependencies", {"lib:1.2.0"}},
                                          {"optional_dependencies", {"extra"}}, {"description", "desc"}}));
    f.open_folder_mod(manifest("mode_b", {{"custom_gamemode", true}}));
    f.open_folder_mod(manifest("lib", {{"version", "1.1.9"}}));
    f.open_folder_mod(manifest("extra", {{"game_id", "other_game"}, {"custom_gamemode", true}}));
    // Moves lib in front of mode_a, so the lists below show that details follow mod_order and not
    // the order of opening.
    m.set_mod_index("", "lib", 0);

    auto ids = [](const std::vector<mavlen::mods::ModDetails>& details) {
        std::vector<std::string> out;
        for (const auto& d : details) out.push_back(d.mod_id);
        return out;
    };
    EXPECT_EQ(ids(m.get_all_mod_details("")), (std::vector<std::string>{"lib", "mode_a", "mode_b", "extra"}));
    EXPECT_EQ(ids(m.get_all_mod_details(game_id)), (std::vector<std::string>{"lib", "mode_a", "mode_b"}));
    // An id that is not registered gives an empty list; it is not treated like the empty id, which
    // lists every game.
    EXPECT_TRUE(m.get_all_mod_details("unregistered").empty());

    const std::optional<mavlen::mods::ModDetails> details = m.get_mod_details("mode_a");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->display_name, "Mod mode_a");
    EXPECT_EQ(details->description, "desc");
    EXPECT_EQ(details->dependencies.size(), 2u);
    EXPECT_TRUE(details->custom_gamemode);
    EXPECT_TRUE(details->enabled_by_default);
    EXPECT_FALSE(m.get_mod_details("nobody"));

    // Only custom game modes are counted, so lib is left out. The flag includes those not enabled:
    // two exist, none is enabled yet, and opening a mod does not enable it despite
    // enabled_by_default.
    EXPECT_EQ(m.count_mods(game_id, true), 2u);
    EXPECT_EQ(m.count_mods(game_id, false), 0u);
    m.enable_mod("mode_b", true, false);
    EXPECT_EQ(m.count_mods(game_id, false), 1u);
    EXPECT_EQ(m.count_mods("", true), 3u);

    const std::size_t a = *m.find_mod("mode_a");
    EXPECT_EQ(m.is_dependency_met(a, "unrelated"), DependencyStatus::NotDeclared);
    // lib is installed but not loaded, and only loaded mods can meet a dependency. Once loaded,
    // its 1.1.9 falls short of the 1.2.0 asked for. extra was declared without a version, so its
    // presence is enough.
    EXPECT_EQ(m.is_dependency_met(a, "lib"), DependencyStatus::Missing);
    m.loaded_mods_by_id["lib"] = *m.find_mod("lib");
    EXPECT_EQ(m.is_dependency_met(a, "lib"), DependencyStatus::WrongVersion);
    m.loaded_mods_by_id["extra"] = *m.find_mod("extra");
    EXPECT_EQ(m.is_dependency_met(a, "extra"), DependencyStatus::Met);

    // The code content's callback lists loaded mods as code mods, and only those.
    const auto on_code_enabled = m.content_types.at(m.code_content_type).on_enabled;
    ASSERT_NE(on_code_enabled, nullptr);
    // Both mods are handed to the callback, but mode_b is not in loaded_mods_by_id and so must not
    // reach code_mods.
    on_code_enabled(m, m.opened_mods[*m.find_mod("lib")]);
    on_code_enabled(m, m.opened_mods[*m.find_mod("mode_b")]);
    EXPECT_EQ(m.code_mods, std::vector<std::size_t>{*m.find_mod("lib")});
}

// Closing clears what came from the opened mods: the list, the enabled set, the order and the
// accepted ids. Games, issues, container types and the latest game mode outlive it.
TEST(ModManager, ClosingForgetsModsButKeepsRegistrations) {
    ManagerFixture f;
    ModManager& m = f.manager;
    m.register_compatibility_issue("x", CompatibilityIssueKind::Integrated, version("1.0.0"));
    f.open_folder_mod(manifest("A"));
    m.enable_mod("A", true, false);
    m.set_latest_game_mode("speedrun");
    m.close_mods();
    EXPECT_EQ(m.mod_count(), 0u);
    EXPECT_TRUE(m.enabled_mods.empty());
    EXPECT_TRUE(m.mod_order.empty());
    EXPECT_TRUE(m.accepted_mod_ids.empty());
    EXPECT_EQ(m.game_index(game_id), 0u);
    EXPECT_TRUE(m.compatibility_issues.contains("x"));
    EXPECT_EQ(m.latest_game_mode, "speedrun");
    EXPECT_EQ(m.container_types.size(), 1u);
}
