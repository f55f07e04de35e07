// Texture-pack actions: what reaches the texture cache after each drain, in
// which order, and the mod's own enable option.
#include "mavlenui/texture_pack_actions.h"
#include "mavlenui/theme.h"

#include <mavlen/mods/mod_manager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

using namespace mavlenui::renderer;
namespace fs = std::filesystem;

namespace {

class Recorder : public TexturePackSink {
public:
    void load(const std::vector<Lumra::ReplacementDirectory>& packs) override {
        // Writes the whole list as one line, so a comparison checks the order of the packs as well
        // as which ones are there. A pack with a subdirectory appears as path!subdirectory.
        std::string line = "load";
        for (const auto& p : packs)
            line += " " + p.path.string() + (p.subdirectory.empty() ? "" : "!" + p.subdirectory);
        calls.push_back(line);
    }
    void clear() override { calls.push_back("clear"); }
    std::vector<std::string> calls;
};

class TexturePackActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Option errors are expected on standard output alone, so no display is offered for a
        // window. The program name is set because reading an unset one throws.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        mavlenui::programconfig::set_program_name("UI test");
        // The positions do not follow the alphabet, so sorting by name would give a different load
        // order. A higher position is loaded earlier, and the pack loaded last wins.
        order = {{"a", 0}, {"b", 3}, {"c", 1}};
        // The lookup reads `order` at the time of the call, so a test can move a mod and see it at
        // the next drain. An unknown id gives no_index here and an empty path below.
        lookups.mod_index = [this](const std::string& id) {
            auto it = order.find(id);
            return it == order.end() ? mavlen::mods::no_index : it->second;
        };
        lookups.mod_path = [this](const std::string& id) {
            return order.count(id) ? fs::path("/mods/" + id + ".nmd") : fs::path();
        };
        state.apply_texture_pack_actions(sink, lookups); // what earlier tests left
        sink.calls.clear();
    }
    // Clears the recorder first, so the result holds the calls of this drain alone. An empty
    // result means the cache was not touched at all.
    std::vector<std::string> drain() {
        sink.calls.clear();
        state.apply_texture_pack_actions(sink, lookups);
        return sink.calls;
    }
    using V = std::vector<std::string>;
    std::map<std::string, std::size_t> order;
    ModOrderLookups lookups;
    TexturePackState state;
    Recorder sink;
};

TEST_F(TexturePackActionsTest, DrainsInOrderAndHandsTheCacheTheActivePacks) {
    EXPECT_EQ(drain(), V{}) << "an empty queue leaves the cache alone";

    disable_texture_pack("a"); // nothing enabled: still a change, so the cache is cleared
    EXPECT_EQ(drain(), V{"clear"});

    enable_texture_pack("a", nullptr);
    enable_texture_pack("b", nullptr);
    EXPECT_EQ(drain(), V{"load /mods/b.nmd /mods/a.nmd"}) << "position 3 first, position 0 last (it wins)";

    trigger_texture_pack_update();
    EXPECT_EQ(drain(), V{"load /mods/b.nmd /mods/a.nmd"}) << "an update reloads the unchanged list";

    // Moves a from 0 to 5, past b at 3, so b is now loaded last and wins. Changing the map queues
    // nothing; the trigger below is what makes the next drain read the positions again.
    order["a"] = 5; // the mod order changed
    trigger_texture_pack_update();
    EXPECT_EQ(drain(), V{"load /mods/a.nmd /mods/b.nmd"});

    // Both actions fall into one drain. They cancel out, yet the queue was not empty, so the
    // unchanged list is loaded once more.
    enable_texture_pack("c", nullptr);
    disable_texture_pack("c");
    EXPECT_EQ(drain(), V{"load /mods/a.nmd /mods/b.nmd"}) << "enabled and disabled before the task";

    secondary_enable_texture_pack("c"); // never enabled: nothing visible
    EXPECT_EQ(drain(), V{"load /mods/a.nmd /mods/b.nmd"});

    // The secondary switch hides a pack without disabling it: a stays enabled but leaves the list.
    // Once b is disabled too, the visible list is empty and becomes a clear.
    secondary_disable_texture_pack("a");
    EXPECT_EQ(drain(), V{"load /mods/b.nmd"});
    disable_texture_pack("b");
    EXPECT_EQ(drain(), V{"clear"}) << "no pack left";
}

TEST_F(TexturePackActionsTest, UnknownModsNeverBecomeEmptyPaths) {
    enable_texture_pack("gone", nullptr); // the runtime knows no such mod
    enable_texture_pack("a", nullptr);
    EXPECT_EQ(drain(), V{"load /mods/a.nmd"});
    disable_texture_pack("a");
    EXPECT_EQ(drain(), V{"clear"}) << "not a load of one empty path";
    // An unknown mod is left out only when the list is built. It stays in the enabled set, so a
    // clear does not mean that nothing is enabled.
    EXPECT_EQ(state.enabled(), std::set<std::string>{"gone"});
}

mavlen::config::ConfigOption option(mavlen::config::ConfigOptionType type, std::size_t choices = 2,
                                    std::string id = texture_pack_enable_option_id) {
    // The parameter type has to match the option type, so each branch fills in its own. `choices`
    // matters for enums only: 3 gives the values 0, 1 and 2 with keys k0, k1 and k2.
    mavlen::config::ConfigOption o;
    o.id = std::move(id);
    o.type = type;
    if (type == mavlen::config::ConfigOptionType::Enum) {
        mavlen::config::ConfigOptionEnumParams p;
        for (std::size_t i = 0; i < choices; ++i)
            p.options.push_back({uint32_t(i), "k" + std::to_string(i), "n" + std::to_string(i)});
        o.params = p;
    } else if (type == mavlen::config::ConfigOptionType::Bool) {
        o.params = mavlen::config::ConfigOptionBoolParams{};
    } else if (type == mavlen::config::ConfigOptionType::String) {
        o.params = mavlen::config::ConfigOptionStringParams{};
    } else {
        o.params = mavlen::config::ConfigOptionNumberParams{};
    }
    return o;
}

TEST_F(TexturePackActionsTest, SpecialOptionForms) {
    using T = mavlen::config::ConfigOptionType;
    const std::string two = "[ERROR] Mod has the special config option id for enabling an HD texture pack "
                            "(\"_mavlen_texture_pack_enabled\"), but the config option doesn't have exactly 2 values.\n";
    const std::string not_enum = "[ERROR] Mod has the special config option id for enabling an HD texture pack "
                                 "(\"_mavlen_texture_pack_enabled\"), but the config option is not an enum.\n";
    // `reported` is expected only when reporting is on. An option with another id is not valid
    // either, but it is just an ordinary option, so it reports nothing.
    struct Case {
        mavlen::config::ConfigOption option;
        bool valid;
        std::string reported;
    } cases[] = {
        {option(T::Bool), true, ""},
        {option(T::Enum, 2), true, ""},
        {option(T::Enum, 3), false, two},
        {option(T::String), false, not_enum},
        {option(T::Number), false, not_enum},
        {option(T::Bool, 2, "texture_pack_enabled"), false, ""},
    };
    for (const Case& k : cases) {
        for (bool report : {false, true}) {
            testing::internal::CaptureStdout();
            const bool valid = is_texture_pack_enable_config_option(k.option, report);
            // The capture ends before the checks, since a failure message printed during it would
            // be swallowed.
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(valid, k.valid) << k.option.id;
            EXPECT_EQ(out, report ? k.reported : "") << k.option.id;
        }
    }
}

TEST_F(TexturePackActionsTest, ModOptionSettledAtLoad) {
    using T = mavlen::config::ConfigOptionType;
    // Builds a mod config holding one option and its stored value. The caller keeps the returned
    // pointer alive while the enable call reads it through a raw pointer.
    auto config_with = [](mavlen::config::ConfigOption o, mavlen::config::OptionValue v) {
        auto c = std::make_unique<mavlen::config::Config>();
        c->set_id("mod");
        c->add_option(std::move(o));
        c->set_option_value(texture_pack_enable_option_id, std::move(v));
        return c;
    };
    auto off = config_with(option(T::Bool), false);
    enable_texture_pack("a", off.get());
    EXPECT_EQ(drain(), V{"clear"}) << "enabled, but its own option switches the pack off";
    // The pack was enabled all along and only its switch was off, so turning that on is enough to
    // load it.
    secondary_enable_texture_pack("a");
    EXPECT_EQ(drain(), V{"load /mods/a.nmd"}) << "no new enable action needed";

    auto enum_on = config_with(option(T::Enum, 2), uint32_t(1));
    enable_texture_pack("b", enum_on.get());
    EXPECT_EQ(drain(), V{"load /mods/b.nmd /mods/a.nmd"});
    // For the enum form, 1 is on and 0 is off. Enabling b a second time reads its option again, so
    // the pack drops out without a disable.
    auto enum_off = config_with(option(T::Enum, 2), uint32_t(0));
    enable_texture_pack("b", enum_off.get());
    EXPECT_EQ(drain(), V{"load /mods/a.nmd"});

    // A malformed option is ignored at load: the secondary state stays as it was.
    secondary_disable_texture_pack("c");
    // With three choices the option is not a valid switch, so its value 2 must not count as on. c
    // was switched off beforehand, which makes a wrong reading visible as an extra pack.
    auto three = config_with(option(T::Enum, 3), uint32_t(2));
    testing::internal::CaptureStdout();
    enable_texture_pack("c", three.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "silent at load";
    EXPECT_EQ(drain(), V{"load /mods/a.nmd"});
    EXPECT_TRUE(state.option_disabled().count("c"));
}

TEST_F(TexturePackActionsTest, ModRuntimeCallbacksReadTheHandle) {
    mavlen::mods::ModContentType type = texture_pack_content_type();
    EXPECT_EQ(type.content_filename, "lumra.json");
    // Asserted because the callbacks are called directly below.
    ASSERT_TRUE(type.on_enabled && type.on_disabled && type.on_reordered);
    mavlen::mods::ModManager manager;
    mavlen::mods::ModManifest manifest;
    manifest.mod_id = "c";
    auto config = std::make_shared<mavlen::config::Config>();
    config->set_id("c");
    config->add_option(option(mavlen::config::ConfigOptionType::Bool));
    config->set_option_value(texture_pack_enable_option_id, true);
    // The handle carries all that the callbacks need: the mod id from the manifest and the switch
    // from the config.
    mavlen::mods::ModHandle handle(manager, std::move(manifest), config, {}, {}, {});
    type.on_enabled(manager, handle);
    EXPECT_EQ(drain(), V{"load /mods/c.nmd"});
    // This callback gets no mod handle; it asks for a reload of the whole list.
    type.on_reordered(manager);
    EXPECT_EQ(drain(), V{"load /mods/c.nmd"});
    type.on_disabled(manager, handle);
    EXPECT_EQ(drain(), V{"clear"});
}

TEST_F(TexturePackActionsTest, ProducersOnSeveralThreads) {
    // Each thread's own actions keep their order; together, every pack arrives.
    std::vector<std::thread> threads;
    // Each thread queues 200 enable and disable pairs and a last enable. If two actions of one
    // thread changed places at the end, its pack would be missing from the load line.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            const std::string id = "t" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                enable_texture_pack(id, nullptr);
                disable_texture_pack(id);
            }
            enable_texture_pack(id, nullptr);
        });
    // All threads must finish before the drain, so that it sees the complete queue and `order` is
    // changed with no other thread running.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        order["t" + std::to_string(t)] = std::size_t(10 + t);
    // All 4 * 401 = 1604 actions end in a single load, with t3 at position 13 first and t0 at
    // position 10 last.
    EXPECT_EQ(drain(), V{"load /mods/t3.nmd /mods/t2.nmd /mods/t1.nmd /mods/t0.nmd"});
}

} // namespace
