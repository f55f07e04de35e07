// The prompt opened on one thread (as the quit prompt and the drop flow do on
// the main thread), with the drop flow's tab selection and opening of a
// tabbed modal, while UI frames on another press the prompt's buttons with
// the accept key and build the modal's pages: no deadlock within a timeout,
// and under ThreadSanitizer no race.
#include "mavlenui/core_flows.h"
#include "mavlenui/elements/prompt.h"
#include "mavlenui/elements/tabbed_modal.h"
#include "mavlenui/ui_frame.h"
#include "widget_fixture.h"

#include <SDL2/SDL_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace mavlenui;

namespace {

class PromptThreadsTest : public widget_test::WidgetTest {
public:
    void SetUp() override {
        WidgetTest::SetUp();
        c.close();
        init_prompt();
        modal = TabbedModal::create(ModalType::Fullscreen);
        ContextId m = modal->get_context();
        m.open();
        for (const char* id : {"general", "mods"})
            modal->add_tab(id, id, [this](ContextId context, Element* body) {
                pages_built++;
                context.create_element<Element>(body, 0u, "div", true)->set_text("page");
            });
        m.close();
        install_modal_flows(flows, modal);
        FrameServices services;
        services.is_game_started = [] { return false; };
        set_frame_services(services);
    }
    void TearDown() override {
        set_frame_services({});
        reset_frame_state();
        WidgetTest::TearDown();
    }
    TabbedModal* modal = nullptr;
    CoreFlowServices flows;
    std::atomic<int> pages_built{0};
};

void push_return() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.sym = SDLK_RETURN;
    queue_event(e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    queue_event(e);
}

TEST_F(PromptThreadsTest, OpeningWhileFramesPressNeverDeadlocks) {
    constexpr int rounds = 300;
    std::atomic<int> confirmed{0}, cancelled{0};
    std::atomic<bool> opener_done{false};
    std::atomic<int> frames{0};

    auto opener = std::async(std::launch::async, [&] {
        for (int i = 0; i < rounds; i++) {
            switch (i % 4) {
            case 0:
                open_choice_prompt("h", "round " + std::to_string(i), "Yes", "No", [&] { confirmed++; },
                                   [&] { cancelled++; }, ButtonStyle::Success, ButtonStyle::Danger, i % 8 == 0);
                break;
            case 1:
                open_info_prompt("info", "round " + std::to_string(i), "OK", [&] { cancelled++; });
                break;
            case 2:
                open_notification_prompt("Installing Mods", "Please Wait");
                break;
            case 3:
                close_prompt();
                break;
            }
            if (i % 5 == 0) {
                flows.set_modal_tab(i % 10 == 0 ? "mods" : "general");
                flows.open_modal();
            }
            (void)is_prompt_open();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        opener_done = true;
    });
    auto presenter = std::async(std::launch::async, [&] {
        while (!opener_done) {
            push_return();
            draw_ui(nullptr, nullptr);
            {
                std::lock_guard lock(ui_mutex());
                context->Update(); // layout and styles, as the frame's render would
            }
            frames++;
            // A frame every 100 us at most: the mutex is not fair, and the
            // opener must get it between frames, as the main thread does.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (opener.wait_until(deadline) != std::future_status::ready ||
        presenter.wait_until(deadline) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: the prompt's threads did not finish within 60 s\n");
        std::fflush(stderr);
        std::_Exit(1); // the threads are stuck; nothing can be joined
    }
    opener.get();
    presenter.get();
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(pages_built.load(), 0) << "the frames built the modal's pages";
    // Presses reached the buttons from the frames (not every round: a press
    // may come before the prompt shows, or after it is replaced).
    EXPECT_GT(confirmed.load() + cancelled.load(), 0);
}

} // namespace
