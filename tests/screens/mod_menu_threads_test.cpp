// update_mod_list and queue_mod_menu_update from another thread (as the event
// pump and the install flow call them) while UI frames rebuild the menu and
// switch the modal between its tabs, destroying and building the menu: no
// deadlock within a timeout, and under ThreadSanitizer no race.
#include "mavlenui/core_flows.h"
#include "mavlenui/elements/tabbed_modal.h"
#include "mavlenui/launcher.h"
#include "mavlenui/screens/mod_menu.h"
#include "mavlenui/ui_frame.h"
#include "widget_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace mavlenui;

namespace {

// Puts the mod menu in a tab of a modal, so that switching tabs destroys and builds it as the
// program's UI would. Requests go in through the flows and the update functions, and UI frames
// carry them out, possibly on another thread. The two counters record what reached a frame and are
// atomic because the test reads them from its own thread.
class ModMenuThreadsTest : public widget_test::WidgetTest {
public:
    void SetUp() override {
        WidgetTest::SetUp();
        // The base fixture's context is closed so that the modal's own can be opened below and
        // frames can run from other threads.
        c.close();
        update_game_mod_id("dh64");
        ModMenuServices s;
        s.is_game_started = [] { return false; };
        s.scan_mods = [this] { scans++; };
        // Builds its answer from locals alone, giving mods A, B and C, so it needs no lock
        // whichever thread runs the frame.
        s.get_all_mod_details = [](const std::string&) {
            std::vector<mavlen::mods::ModDetails> out(3);
            for (std::size_t i = 0; i < out.size(); i++)
                out[i].mod_id = out[i].display_name = std::string(1, char('A' + i));
            return out;
        };
        s.get_mod_thumbnail = [](const std::string&) { return std::vector<std::uint8_t>{}; };
        s.is_mod_enabled = [](const std::string&) { return true; };
        s.is_mod_auto_enabled = [](const std::string&) { return false; };
        s.get_mod_compatibility_issue_kind = [](const std::string&) { return 0; };
        s.has_mod_compatibility_issue = [](const std::string&, const mavlen::Version&) { return false; };
        s.count_config_options = [](const std::string&) { return std::size_t(0); };
        set_mod_menu_services(std::move(s));

        modal = TabbedModal::create(ModalType::Fullscreen);
        ContextId m = modal->get_context();
        m.open();
        modal->add_tab("General", "general", [](ContextId context, Element* body) {
            context.create_element<Element>(body, 0u, "div", true)->set_text("page");
        });
        // Runs each time the tab's body is built, so a count above 1 means that the menu was
        // destroyed and made again.
        modal->add_tab("Mods", "mods", [this](ContextId context, Element* body) {
            menus_built++;
            context.create_element<ModMenu>(body);
        });
        m.close();
        install_modal_flows(flows, modal);
        FrameServices services;
        services.is_game_started = [] { return false; };
        set_frame_services(services);
    }
    // The frame services go first, so no frame state refers to the modal once the base destroys
    // it. The menu's services outlast the widgets.
    void TearDown() override {
        set_frame_services({});
        reset_frame_state();
        WidgetTest::TearDown();
        set_mod_menu_services({});
        update_game_mod_id("");
    }
    TabbedModal* modal = nullptr;
    CoreFlowServices flows;
    std::atomic<int> menus_built{0};
    std::atomic<int> scans{0};
};

TEST_F(ModMenuThreadsTest, UpdatesFromAnotherThreadWhileThePageIsRebuilt) {
    constexpr int rounds = 300;
    std::atomic<bool> caller_done{false};
    std::atomic<int> frames{0};
    flows.set_modal_tab("mods");
    flows.open_modal();

    auto caller = std::async(std::launch::async, [&] {
        for (int i = 0; i < rounds; i++) {
            // Mixes the three requests. Rounds 0 to 5 give rescan, plain, queued, plain, rescan,
            // queued, and then repeat.
            if (i % 3 == 2)
                queue_mod_menu_update();
            else
                update_mod_list(i % 2 == 0);
            // Switches at rounds 0, 25, 50 and so on up to 275, starting with "general" and
            // alternating.
            if (i % 25 == 0)
                flows.set_modal_tab(i % 50 == 0 ? "general" : "mods");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        flows.set_modal_tab("mods");
        // One rescan asked once the menu surely exists, so the check below
        // cannot depend on how the frames fell between the tab switches.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Both waits share one limit of 20 s, well inside the 60 s below, so a menu that fails to
        // appear ends in a failed check and not in the deadlock report.
        while (!with_mod_menu([](ModMenu&) {}) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        update_mod_list(true);
        update_mod_list(false);
        while (scans.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // This is the presenter's only way out. Set before the waits, it would stop the frames
        // that must still carry out the rescan.
        caller_done = true;
    });
    auto presenter = std::async(std::launch::async, [&] {
        while (!caller_done) {
            draw_ui(nullptr, nullptr);
            {
                // draw_ui is called outside this lock, and the block releases it before the sleep,
                // so the caller gets its turn.
                std::lock_guard lock(ui_mutex());
                context->Update();
            }
            frames++;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (caller.wait_until(deadline) != std::future_status::ready ||
        presenter.wait_until(deadline) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: the mod menu's threads did not finish within 60 s\n");
        std::fflush(stderr);
        // Ends the process without running destructors. The futures from std::async would wait for
        // their threads when destroyed, so a normal return would hang on the very deadlock just
        // reported.
        std::_Exit(1);
    }
    // get() also passes on an exception thrown in the thread.
    caller.get();
    presenter.get();
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(menus_built.load(), 1) << "switching tabs built the menu again";
    EXPECT_GT(scans.load(), 0) << "a rescan asked from the other thread reached a frame";
}

// Runs on one thread, so the outcome does not depend on timing. The modal gets up to three frames
// to build the menu.
TEST_F(ModMenuThreadsTest, APlainRefreshDoesNotCancelAnEarlierRescan) {
    flows.set_modal_tab("mods");
    flows.open_modal();
    for (int i = 0; i < 3 && !with_mod_menu([](ModMenu&) {}); i++) {
        draw_ui(nullptr, nullptr);
        std::lock_guard lock(ui_mutex());
        context->Update();
    }
    ASSERT_TRUE(with_mod_menu([](ModMenu&) {}));
    // Building the menu may already have scanned, so only the difference counts. Exactly one more
    // means the two requests were merged without losing the rescan or doing it twice.
    const int before = scans.load();
    update_mod_list(true);
    update_mod_list(false);
    draw_ui(nullptr, nullptr);
    {
        std::lock_guard lock(ui_mutex());
        context->Update();
    }
    EXPECT_EQ(scans.load(), before + 1);
}

} // namespace
