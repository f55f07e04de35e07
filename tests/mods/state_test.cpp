/*
 * Checks how the mod order, enabled set and game mode are loaded from the state file, and how
 * later changes reach the disk. Changes are queued in the manager, whose writer saves them after a
 * quiet second or when the manager ends. The timing tests follow it in two ways:
 * config_save_passes() counts finished passes, and an inotify watch records the files renamed into
 * place. Mods have to be opened before the state is loaded, and a configuration value is changed
 * and queued under config_mutex.
 */
#include "mavlen/mods/mod_manager.h"
#include "mavlen/mods/mod_state.h"

#include "mod_fixtures.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace mods_test;
using mavlen::config::OptionValue;
using mavlen::mods::ModManager;
using Clock = std::chrono::steady_clock;

namespace {

// An unordered_set has no fixed iteration order, so it is sorted before being compared with a
// list.
std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
    std::vector<std::string> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ModState, TheFileOrderPutsNewModsFirstThenTheKnownOnesInStoredOrder) {
    // In the second case C is new and goes first, then B and A follow as stored, and "gone" is
    // dropped because no such mod is open. A is enabled by the list, C by its default, and B is
    // off because the file knows it but does not list it. A file or order that cannot be used
    // makes all three mods new, so they keep their opening order and are all enabled.
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> order;
        std::vector<std::string> enabled;
    } cases[] = {
        {"no file", "", {"A", "B", "C"}, {"A", "B", "C"}},
        {"stored order and enabled set",
         R"({"mod_order": ["B", "gone", "A"], "enabled_mods": ["A", "gone"], "latest_game_mode": "m"})",
         {"C", "B", "A"}, {"A", "C"}},
        {"a repeated id keeps its last place", R"({"mod_order": ["A", "B", "A"]})", {"C", "B", "A"}, {"C"}},
        {"enabled list with a number", R"({"mod_order": ["A"], "enabled_mods": ["B", 5]})", {"B", "C", "A"},
         {"B", "C"}},
        {"order of the wrong kind", R"({"mod_order": "A", "enabled_mods": ["A"]})", {"A", "B", "C"},
         {"A", "B", "C"}},
        {"not an object", "[1, 2]", {"A", "B", "C"}, {"A", "B", "C"}},
        {"not JSON", "{", {"A", "B", "C"}, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagerFixture f;
        // An empty text means that no file is written at all, which differs from writing an empty
        // one.
        if (!c.file.empty()) zip_test::writeText(f.state_path(), c.file);
        // The opening order matters, as new mods keep it among themselves.
        for (const char* id : {"A", "B", "C"}) f.open_folder_mod(manifest(id));
        f.manager.load_mods_config();
        EXPECT_EQ(f.order(), c.order);
        EXPECT_EQ(sorted(f.manager.enabled_mods), c.enabled);
        // mod_order maps a position to an opened index and mod_order_lookup maps it back. Both
        // must change together, or a lookup would give a stale position.
        for (std::size_t position = 0; position < f.manager.mod_order.size(); ++position) {
            EXPECT_EQ(f.manager.mod_order_lookup.at(f.manager.mod_order[position]), position);
        }
    }
}

// "known" is off although its manifest does not ask for that: being named in the stored order
// without being in the enabled list counts as switched off by the user.
TEST(ModState, EnabledByDefaultAppliesOnlyToModsTheFileDoesNotName) {
    ManagerFixture f;
    zip_test::writeText(f.state_path(), R"({"mod_order": ["known"], "enabled_mods": []})");
    f.open_folder_mod(manifest("known"));
    f.open_folder_mod(manifest("new_default"));
    f.open_folder_mod(manifest("new_off", {{"enabled_by_default", false}}));
    f.manager.load_mods_config();
    EXPECT_EQ(sorted(f.manager.enabled_mods), std::vector<std::string>{"new_default"});
}

TEST(ModState, LatestGameModeComesFromTheFile) {
    // A mode of the wrong kind clears the value, while a missing key or a missing file leaves what
    // the manager already had.
    struct Case {
        const char* file;
        const char* mode;
    } cases[] = {
        {R"({"latest_game_mode": "randomizer"})", "randomizer"},
        {R"({"latest_game_mode": 5})", ""},
        {R"({"mod_order": []})", "earlier"},
        {"", "earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ManagerFixture f;
        if (*c.file) zip_test::writeText(f.state_path(), c.file);
        f.manager.latest_game_mode = "earlier";
        f.manager.load_mods_config();
        EXPECT_EQ(f.manager.latest_game_mode, c.mode);
    }
}

TEST(ModState, TheWrittenFileIsSortedIndentedAndReadsBack) {
    TempFolder temp;
    const std::filesystem::path path = temp / "mods.json";
    // The arguments are the path, the mode, the enabled set and then the order. The exact text
    // below has sorted keys, four-space indents and no final newline, while the order list keeps
    // "b" before "a" because its sequence carries meaning.
    ASSERT_TRUE(mavlen::mods::write_mod_state_file(path, "mode", {"only"}, {"b", "a"}));
    EXPECT_EQ(zip_test::readBytes(path), bytes_of("{\n"
                                                  "    \"enabled_mods\": [\n"
                                                  "        \"only\"\n"
                                                  "    ],\n"
                                                  "    \"latest_game_mode\": \"mode\",\n"
                                                  "    \"mod_order\": [\n"
                                                  "        \"b\",\n"
                                                  "        \"a\"\n"
                                                  "    ]\n"
                                                  "}"));
    // Rewritten: the earlier file is kept as the backup the reader falls back on.
    ASSERT_TRUE(mavlen::mods::write_mod_state_file(path, "", {}, {"c"}));
    // With the main file gone only the backup is left. It holds the first write, so "mode" and b,
    // a are expected rather than the empty mode and c of the second.
    std::filesystem::remove(path);
    std::string mode = "x";
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    ASSERT_TRUE(mavlen::mods::read_mod_state_file(path, mode, enabled, order));
    EXPECT_EQ(mode, "mode");
    EXPECT_EQ(sorted(enabled), std::vector<std::string>{"only"});
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));

    // The writer does not create missing folders; it reports failure by returning false.
    EXPECT_FALSE(mavlen::mods::write_mod_state_file(temp / "no_folder" / "mods.json", "", {}, {}));
    // Neither the file nor a backup exists here, so there is nothing to fall back on.
    EXPECT_FALSE(mavlen::mods::read_mod_state_file(temp / "absent.json", mode, enabled, order));
}

namespace {

// The extra pair of braces around the option makes `options` an array holding one object; without
// it the id, name and type pairs would form a single object. manifest() merges this in at the top
// level.
const json bool_option = {{"config_schema", {{"options", {{{"id", "loud"}, {"name", "Loud"}, {"type", "Bool"}}}}}}};
const json number_option = {
    {"config_schema", {{"options", {{{"id", "level"}, {"name", "Level"}, {"type", "Number"}, {"max", 100}}}}}}};

// Parsing throws on incomplete text, so a half-written file fails the test instead of reading as
// empty.
json read_json(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = zip_test::readBytes(path);
    return json::parse(bytes.begin(), bytes.end());
}

} // namespace

// Covers both kinds of file, a mod's configuration and the state file, with a change pending for
// each when the manager ends.
TEST(ModState, QuittingRightAfterAChangeStillWritesIt) {
    ManagerFixture f;
    f.open_folder_mod(manifest("tuned", bool_option));
    f.open_folder_mod(manifest("other"));
    const std::size_t tuned = *f.manager.find_mod("tuned");
    {
        // One lock covers both setting the value and queueing the save. Its scope must end before
        // quit(), because destroying a locked mutex is undefined behaviour.
        std::lock_guard values(f.manager.config_mutex);
        f.manager.opened_mods[tuned].config->set_option_value("loud", true);
        f.manager.queue_save_mod("tuned");
    }
    f.manager.enable_mod("other", true, true);
    // The quiet second has hardly begun, so the files must come from the manager's shutdown. After
    // this, f.manager refers to a destroyed object, and just the paths of the fixture are used.
    f.quit();
    const json config = read_json(f.mod_config_path("tuned"));
    EXPECT_EQ(config["mod_id"], "tuned");
    EXPECT_EQ(config["mod_version"], "1.0.0");
    EXPECT_EQ(config["storage"]["loud"], true);
    EXPECT_EQ(read_json(f.state_path())["enabled_mods"], json({"other"}));
}

namespace {

// Counts the files renamed into a folder, as the safe-write scheme puts each finished file in place.
class WriteWatch {
public:
    // Non-blocking, so that poll() can read until nothing is left without hanging. The kernel
    // reports events from this point on, so a watch has to be created before the change it should
    // see.
    explicit WriteWatch(const std::filesystem::path& folder) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) throw std::runtime_error("inotify");
    }
    ~WriteWatch() { ::close(fd_); }
    // Writes of `name` seen so far, with the time each was first noticed.
    void poll() {
        // The buffer is read as inotify_event records, hence the alignment; one read may return
        // several of them.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            // Ends on an error too, which is the usual way out: with no events pending, a
            // non-blocking read returns -1.
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The time is taken at the poll, not at the rename, so it can be later than the
                // actual write but not earlier.
                if (event->len > 0) writes.push_back({event->name, Clock::now()});
                // Records vary in size: `len` counts the bytes of the name after the header,
                // padding included, so stepping by the header's size alone would land inside the
                // name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    std::size_t count(const std::string& name) const {
        return std::count_if(writes.begin(), writes.end(), [&](const auto& w) { return w.first == name; });
    }
    std::optional<Clock::time_point> first(const std::string& name) const {
        for (const auto& w : writes) {
            if (w.first == name) return w.second;
        }
        return std::nullopt;
    }
    // Polls until `name` was written or `limit` passed.
    void wait_for(const std::string& name, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            poll();
            if (count(name) > 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Grows at the end and is never cleared, so its size at one moment marks where later writes
    // begin.
    std::vector<std::pair<std::string, Clock::time_point>> writes;

private:
    int fd_ = -1;
};

} // namespace

// Waits for the configuration writer's next write; false after 10 s.
bool wait_for_config_pass(const mavlen::mods::ModManager& manager, std::uint64_t after) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    // `after` has to be read before the change is made. Read later, it could already include the
    // pass being waited for, and the wait would run into its limit.
    while (manager.config_save_passes() <= after) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Only the gaps between changes matter: a burst whose longest gap the scheduler
// stretched towards the quiet second proves nothing and is tried again; a
// machine that never gives one fails the test rather than skipping it.
TEST(ModStateTiming, TenChangesWithinHalfASecondGiveOneWriteAboutASecondLater) {
    ManagerFixture f;
    f.open_folder_mod(manifest("slider", number_option));
    WriteWatch config_writes(f.config.path() / "mod_config");
    const std::size_t slider = *f.manager.find_mod("slider");
    Clock::duration longest_gap{};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint64_t passes = f.manager.config_save_passes();
        // Takes in events left from an earlier attempt, so that `seen` separates them from the
        // writes of this burst.
        config_writes.poll();
        const std::size_t seen = config_writes.writes.size();
        Clock::time_point last_change = Clock::now();
        longest_gap = {};
        for (int step = 1; step <= 10; ++step) {
            // Measures from the end of one change to the start of the next, the sleep included.
            // Nine gaps of about 45 ms put the ten changes within some 405 ms, and the first round
            // adds next to nothing.
            longest_gap = std::max(longest_gap, Clock::now() - last_change);
            {
                std::lock_guard values(f.manager.config_mutex);
                // The values run from 10 to 100, so the 100 found in the file at the end shows
                // that the single write carried the last change.
                f.manager.opened_mods[slider].config->set_option_value("level", double(step * 10));
                f.manager.queue_save_mod("slider");
            }
            // Taken after the save was queued, so the writer's second began slightly earlier than
            // this time says. That is why the check below accepts 950 ms instead of a full 1000.
            last_change = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(45));
        }
        ASSERT_TRUE(wait_for_config_pass(f.manager, passes));
        // Kept 100 ms below the quiet second: with a longer gap the writer may have run in the
        // middle of the burst, and two writes would then be correct.
        if (longest_gap >= std::chrono::milliseconds(900)) {
            // A second pass may follow for the changes after the gap.
            wait_for_config_pass(f.manager, passes + 1);
            continue;
        }
        // The pass has ended and nothing is queued: no other write can follow.
        EXPECT_EQ(f.manager.config_save_passes(), passes + 1);
        config_writes.poll();
        // Just the writes of this attempt; entries before `seen` belong to bursts that were given
        // up.
        const std::vector<std::pair<std::string, Clock::time_point>> made(config_writes.writes.begin() + long(seen),
                                                                          config_writes.writes.end());
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].first, "slider.json");
        // The writer waits for a quiet second after the last change.
        EXPECT_GE(made[0].second - last_change, std::chrono::milliseconds(950));
        EXPECT_EQ(read_json(f.mod_config_path("slider"))["storage"]["level"], 100);
        return;
    }
    FAIL() << "no burst without a stall in 5 tries; the longest gap of the last was "
           << std::chrono::duration<double, std::milli>(longest_gap).count() << " ms";
}

// Three different changes share one pass and one file. Moving C to index 0 turns A, B, C into C,
// A, B. The stored state is never loaded here, so no mod is enabled by default and A is the only
// one in the list.
TEST(ModStateTiming, EnablingAndMovingWithinOneSecondWriteTheStateFileOnce) {
    ManagerFixture f;
    for (const char* id : {"A", "B", "C"}) f.open_folder_mod(manifest(id));
    // Created after the mods are opened, so it sees what the changes cause. A watch does not reach
    // into subfolders, so mod_config is checked separately at the end.
    WriteWatch writes(f.config.path());
    const std::uint64_t passes = f.manager.config_save_passes();
    f.manager.enable_mod("A", true, true);
    f.manager.set_mod_index(game_id, "C", 0);
    f.manager.set_latest_game_mode("mode");
    ASSERT_TRUE(wait_for_config_pass(f.manager, passes));
    // One pass for the three changes, and nothing left queued for another.
    EXPECT_EQ(f.manager.config_save_passes(), passes + 1);
    writes.poll();
    // Counted by exact name, so a backup renamed into the same folder would not add to it.
    EXPECT_EQ(writes.count("mods.json"), 1u);
    const json state = read_json(f.state_path());
    EXPECT_EQ(state["enabled_mods"], json({"A"}));
    EXPECT_EQ(state["mod_order"], json({"C", "A", "B"}));
    EXPECT_EQ(state["latest_game_mode"], "mode");
    // Nothing was queued for any mod's configuration.
    EXPECT_TRUE(std::filesystem::is_empty(f.config.path() / "mod_config"));
}
