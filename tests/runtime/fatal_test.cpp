// Paths that end the process: their exact texts, streams and exit status.
#include "mavlen.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/thread_entry.h"
#include "mavlen_core/error_handling.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

using runtime_test::run_in_child;

MAVLEN_FUNC void fatal_native_a(std::uint8_t*, mavlen_context*) {}
MAVLEN_FUNC void fatal_native_b(std::uint8_t*, mavlen_context*) {}

std::string shown_message;
// Prints as well as stores, because a variable set in the child process is not visible to the
// parent, which sees only the captured output.
void remember_message(const std::string& text) {
    shown_message = text;
    std::printf("shown: %s\n", text.c_str());
}

// One way to end the process: body runs in a child, and out and err are the complete texts
// expected on its two streams.
struct FatalCase {
    const char* what;
    std::function<void()> body;
    std::string out, err;
};

TEST(Fatal, TrapsOfTranslatedCodePrintAndExitWithStatusOne) {
    const FatalCase cases[] = {
        {"missing function", [] { (void)get_function(0x80123450); }, "", "Failed to find function at 0x80123450\n"},
        {"break", [] { do_break(0x80000410); }, "Encountered break at original vram 0x80000410\n", ""},
        {"jump table",
         [] { switch_error("func_80001000_2000", 0x80001040, 0x80050000); },
         "Switch-case out of bounds in func_80001000_2000 at 0x80001040 for jump table at 0x80050000\n", ""},
        {"status bits other than FR",
         [] {
             mavlen_context ctx;
             mavlen_init_context(&ctx);
             // Bit 26 is FR, which the handler accepts, so the message lists only the remaining
             // bits, 0x00001001.
             cop0_status_write(&ctx, (1u << 26) | 0x1001u);
         },
         "Unhandled status register bits changed: 0x00001001\n", ""},
        {"syscall",
         [] {
             mavlen_context ctx;
             mavlen_init_context(&ctx);
             mavlen_syscall_handler(nullptr, &ctx, static_cast<std::int32_t>(0x80000500));
         },
         "Encountered syscall at original vram 0x80000500\n", ""},
    };
    for (const FatalCase& c : cases) {
        auto r = run_in_child(c.body);
        // Separates a normal exit from death by a signal, which would leave the status check
        // without meaning.
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(Fatal, DuplicateManualPatchSymbolEndsThroughTheFatalPath) {
    auto r = run_in_child([] {
        // Installed inside the child, so the callback does not stay behind in the test process.
        osmantle::error_handling::install_callbacks({remember_message});
        // The second and third entries share an address but name different functions. The zero
        // entry with a null function ends the list.
        const mavlen_ManualPatchSymbol list[] = {
            {0x8F000000, fatal_native_a}, {0x8F000008, fatal_native_b}, {0x8F000008, fatal_native_a}, {0, nullptr}};
        mavlen::overlays::register_manual_patch_symbols(list);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out,
              "Duplicate manual patch symbol address: 8F000008\n"
              "shown: Duplicate manual patch symbol address (syms.ld)!\n");
    // rfind with position 0 matches only at the start of the text. The comparison stops before the
    // file path because that depends on where the sources were built.
    EXPECT_EQ(r.err.rfind("Duplicate manual patch symbol address (syms.ld)!\n"
                          "Exiting with exit status '1'. Function mavlen::overlays::register_manual_patch_symbols, at "
                          "file ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("patch_symbols.cpp:"), std::string::npos) << r.err;
}

TEST(Fatal, FatalExitReportsItsCallerAndStatus) {
    auto r = run_in_child([] {
        // No callback is installed here, so the message is expected on stderr, and the call must
        // return for fatal_exit to run.
        osmantle::error_handling::message_box("Something the user must see");
        osmantle::error_handling::fatal_exit("some_file.cpp", 42, "some_function", 3);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err,
              "Something the user must see\n"
              "Exiting with exit status '3'. Function some_function, at file some_file.cpp:42\n");
}

TEST(Fatal, ThreadEntryWithoutACurrentGameIsAMissingValueError) {
    auto r = run_in_child([] {
        mavlen::set_current_game_hooks(std::nullopt);
        mavlen::run_thread_entry(nullptr, 0x80000400, 0x80100000, 0);
    });
    // Reading the empty optional throws std::bad_optional_access. Nothing catches it, so the
    // runtime aborts, and the child ends by SIGABRT instead of an exit status.
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("bad_optional_access"), std::string::npos) << r.err;
}

} // namespace
