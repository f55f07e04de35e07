// A renderer factory that returns no context at all: the start fails as for
// a renderer that cannot initialise, instead of the Gfx Thread crashing.
#include "osmantle/callbacks.h"
#include "support/child_process.h"
#include "support/game_world.h"
#include "support/layer_doubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace runtime_test;

// The start runs in a child process, so a crash there becomes a signal number in the result
// instead of ending the test program.
TEST(GfxThread, NoRenderContextIsASetupFailureNotACrash) {
    auto r = run_in_child([] {
        std::uint8_t* rdram = make_game_world({});
        DoubleSets d = layer_double_sets();
        d.renderer.create_render_context = [](std::uint8_t*, mavlen::WindowHandle,
                                              bool) -> std::unique_ptr<osmantle::renderer::RendererContext> {
            // Logged before the null is returned, so the output proves that the start got as far
            // as calling the factory.
            call_log().add("factory gave nothing");
            return nullptr;
        };
        osmantle::set_callbacks(d.rsp, d.renderer, d.audio, {}, {}, d.events, d.error_handling, {});
        start_layer(rdram);
        // Leaves other threads a moment to add their entries before the log is printed for the
        // parent to read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const std::string& e : call_log().entries()) std::printf("%s\n", e.c_str());
    });
    EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Each text is searched for on its own, so their order in the output is not checked.
    EXPECT_NE(r.out.find("factory gave nothing\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Unable to initialize"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("start threw Failed to initialize the renderer\n"), std::string::npos) << r.out;
}

} // namespace
