// Misuse of the mod UI natives, each case from translated mod code in a child
// process: the process ends with status 1 (never by a signal), after the
// message box line "[ERROR] <text>" and the fatal exit naming the function.
#include "modui_fixture.h"
#include "support/child_process.h"

#include <mavlen_core/rdram.h>

#include <cstdlib>
#include <functional>

namespace {

using modui_test::ModUiTest;

// One row per translated function to run. Rows in the tables below give three or four values; a
// row that stops at function gets the default empty prepare.
struct MisuseCase {
    // Name of a function in the cross-compiled cases program, looked up in its ELF symbols by
    // run(). It also labels the failures of the case.
    const char* symbol;
    // What this holds differs by test: the whole expected line in the element test, the bare
    // message in the context test, and nothing that is read in the address test, which builds its
    // text from function.
    const char* text;
    // The function named by the exit line, which is not always the native the mod called. Context
    // errors end in context_error and texture release in release_texture, so those names are
    // expected there.
    const char* function;
    // Optional setup of guest RAM, called in the child just before the translated function.
    std::function<void()> prepare = nullptr;
};

// Context errors end with a full stop that the tables leave out. "Attempted to open an invalid UI
// context" becomes "Fatal error in mod - Attempted to open an invalid UI context."
std::string context_text(const char* message) { return std::string("Fatal error in mod - ") + message + "."; }
// The native's name is part of this message, with a space before the colon and no full stop:
// "Fatal error in mod - mavlenui_set_text : address is invalid".
std::string address_text(const char* native) {
    return std::string("Fatal error in mod - ") + native + " : address is invalid";
}

// Adds the child-process check to the fixture, so each case starts with the guest data and heap
// that SetUp prepared.
class ModUiMisuse : public ModUiTest {
protected:
    // Takes the full text separately from the case, because each test completes it in its own way.
    // A failed ASSERT leaves only this function, so the calling loop still goes on to the
    // remaining cases.
    void expect_fatal(const MisuseCase& c, const std::string& text) {
        // The cases run in a loop and share the same checks, so without this trace a failure would
        // not say which case it belongs to.
        SCOPED_TRACE(c.symbol);
        // The fatal path ends the whole process. Run directly, the first case would take the test
        // program down with it; in a child it only yields a status and captured output.
        runtime_test::ChildResult r = runtime_test::run_in_child([&] {
            // The message box has no display to wait on.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            // Most cases have no prepare, and calling an empty std::function throws.
            if (c.prepare)
                c.prepare();
            run(c.symbol);
            // Reached only when the native came back to the mod code, which no misuse case may do.
            // The last check below looks for this line.
            std::printf("case returned\n");
        });
        // A child killed by a signal has no exit status to compare, so the check stops here and
        // prints the signal with both outputs.
        ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.out << r.err;
        EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
        // The newline is part of the match, so a message with extra words at its end fails.
        EXPECT_NE(r.out.find("[ERROR] " + text + "\n"), std::string::npos) << r.out << r.err;
        // The match stops right before the file path, so it holds wherever the source tree lies
        // and whatever line the exit comes from.
        EXPECT_NE(r.err.find(std::string("Exiting with exit status '1'. Function ") + c.function + ", at file "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("case returned"), std::string::npos);
    }
};

// Most cases give a style or no resource where an element is needed; the others cover a wrong
// parent, textures that do not exist and style natives given -1. Several natives share one
// wording, such as the u32 and float getters, so there the function column is what tells them
// apart.
TEST_F(ModUiMisuse, ElementNativesOnWhatIsNotAnElement) {
    const MisuseCase cases[] = {
        {"case_destroy_from_none",
         "Fatal error in mod - attempted to remove child from non-element or element not found in context",
         "mavlenui_destroy_element"},
        {"case_destroy_from_style",
         "Fatal error in mod - attempted to remove child from non-element or element not found in context",
         "mavlenui_destroy_element"},
        {"case_destroy_wrong_parent", "Fatal error in mod - attempted to remove child from wrong parent",
         "mavlenui_destroy_element"},
        {"case_set_text_style",
         "Fatal error in mod - attempted to set text of non-element or element not found in context",
         "mavlenui_set_text"},
        {"case_get_value_none",
         "Fatal error in mod - attempted to get value of non-element or element not found in context",
         "mavlenui_get_input_value_u32"},
        {"case_get_float_style",
         "Fatal error in mod - attempted to get value of non-element or element not found in context",
         "mavlenui_get_input_value_float"},
        {"case_get_text_style",
         "Fatal error in mod - attempted to get input text of non-element or element not found in context",
         "mavlenui_get_input_text"},
        {"case_set_value_none",
         "Fatal error in mod - attempted to set value of non-element or element not found in context",
         "mavlenui_set_input_value_u32"},
        {"case_set_float_style",
         "Fatal error in mod - attempted to set value of non-element or element not found in context",
         "mavlenui_set_input_value_float"},
        {"case_set_input_text_none",
         "Fatal error in mod - attempted to set input text of non-element or element not found in context",
         "mavlenui_set_input_text"},
        {"case_register_style",
         "Fatal error in mod - attempted to register callback on non-element or element not found in context",
         "mavlenui_register_callback"},
        {"case_nav_auto_none",
         "Fatal error in mod - attempted to set navigation on non-element or element not found in context",
         "mavlenui_set_nav_auto"},
        {"case_nav_none_style",
         "Fatal error in mod - attempted to set navigation on non-element or element not found in context",
         "mavlenui_set_nav_none"},
        {"case_nav_target_style",
         "Fatal error in mod - attempted to set element navigation to non-element or target element not found in "
         "context",
         "mavlenui_set_nav"},
        {"case_nav_target_none",
         "Fatal error in mod - attempted to set element navigation to non-element or target element not found in "
         "context",
         "mavlenui_set_nav"},
        {"case_destroy_texture_twice", "Fatal error in mod - attempted to destroy texture that doesn't exist!",
         "release_texture"},
        {"case_destroy_texture_never", "Fatal error in mod - attempted to destroy texture that doesn't exist!",
         "release_texture"},
        {"case_imageview_texture_style", "Fatal error in mod - attempted to set texture of non-element",
         "mavlenui_set_imageview_texture"},
        {"case_imageview_texture_none", "Fatal error in mod - attempted to set texture of non-element",
         "mavlenui_set_imageview_texture"},
        // A style given as the parent of a new element.
        {"case_parent_style", "Fatal error in mod - attempted to create element under non-element parent",
         "mavlenui_create_element"},
        // -1 given to style natives.
        {"case_style_none_left",
         "Fatal error in mod - attempted to set style of non-resource or resource not found in context",
         "mavlenui_set_left"},
        {"case_style_none_color",
         "Fatal error in mod - attempted to set style of non-resource or resource not found in context",
         "mavlenui_set_background_color"},
        {"case_style_none_auto",
         "Fatal error in mod - attempted to set style of non-resource or resource not found in context",
         "mavlenui_set_margin_auto"},
        {"case_style_none_weight",
         "Fatal error in mod - attempted to set style of non-resource or resource not found in context",
         "mavlenui_set_font_weight"},
    };
    // The texts in this table are complete, so they go in unchanged.
    for (const MisuseCase& c : cases)
        expect_fatal(c, c.text);
}

// All of these cases end in context_error, so the function name cannot separate them and the
// message carries the check. Some messages are shared on purpose: creating a context while another
// is open must fail with the same text as opening one twice.
TEST_F(ModUiMisuse, ContextErrorsAndBadHandlesThroughTheNatives) {
    const MisuseCase cases[] = {
        {"case_open_twice", "Attempted to open a UI context without closing another UI context", "context_error"},
        {"case_create_context_while_open", "Attempted to open a UI context without closing another UI context",
         "context_error"},
        {"case_open_invalid", "Attempted to open an invalid UI context", "context_error"},
        {"case_close_none", "Attempted to close a UI context without one being open", "context_error"},
        {"case_close_other", "Attempted to close a different UI context than the one that's open", "context_error"},
        {"case_create_without_open", "Attempted to create a UI resource with no open UI context", "context_error"},
        {"case_create_in_other", "Attempted to create a UI resource in a different UI context than the one that's open",
         "context_error"},
        {"case_root_without_open", "Attempted to get the current UI context with no UI context open",
         "context_error"},
        {"case_handle_without_open", "Attempted to get a UI resource with no open UI context", "context_error"},
        {"case_nav_without_open", "Attempted to get the current UI context with no UI context open", "context_error"},
        {"case_register_without_open", "Attempted to get the current UI context with no UI context open",
         "context_error"},
        // Handles stale after mavlenui_destroy_element, or never issued.
        {"case_stale_handle", "Failed to get a UI resource from the current open UI context", "context_error"},
        {"case_stale_slot_reused", "Failed to get a UI resource from the current open UI context", "context_error"},
        {"case_never_issued", "Failed to get a UI resource from the current open UI context", "context_error"},
        {"case_label_in_other_context",
         "Attempted to create a UI resource in a different UI context than the one that's open", "context_error"},
    };
    for (const MisuseCase& c : cases)
        expect_fatal(c, context_text(c.text));
}

// Covers null, addresses below RAM, ranges that run past its end, and sizes or counts too large to
// fit. Each must be reported as an invalid address by the native that was called, not crash the
// host.
TEST_F(ModUiMisuse, GuestAddressesOutsideRamEndThroughTheErrorPath) {
    // Fills the last 16 bytes before 0xA0000000 with a non-zero character, so a string that starts
    // among them has no terminator inside RAM. Two cases need this for their text to run off the
    // end.
    auto fill_ram_end = [] {
        for (std::uint32_t a = 0x9FFFFFF0u; a != 0xA0000000u; ++a)
            mavlen::write_u8(modui_test::rdram(), a, 'A');
    };
    const MisuseCase cases[] = {
        {"case_text_null", "", "mavlenui_set_text"},
        {"case_text_below_ram", "", "mavlenui_set_input_text"},
        {"case_color_below_ram", "", "mavlenui_set_background_color"},
        {"case_color_at_ram_end", "", "mavlenui_set_color"},
        {"case_text_runs_off_ram", "", "mavlenui_set_input_text", fill_ram_end},
        {"case_texture_huge", "", "mavlenui_create_texture_rgba32"},
        {"case_texture_wraps", "", "mavlenui_create_texture_rgba32"},
        {"case_texture_past_ram", "", "mavlenui_create_texture_rgba32"},
        {"case_texture_null", "", "mavlenui_create_texture_rgba32"},
        {"case_image_bytes_past_ram", "", "mavlenui_create_texture_image_bytes"},
        {"case_image_bytes_below_ram", "", "mavlenui_create_texture_image_bytes"},
        {"case_radio_count_huge", "", "mavlenui_create_labelradio"},
        {"case_radio_option_bad", "", "mavlenui_create_labelradio"},
        {"case_radio_list_null", "", "mavlenui_create_labelradio"},
        {"case_label_text_bad", "", "mavlenui_create_label"},
        {"case_button_text_runs_off_ram", "", "mavlenui_create_button", fill_ram_end},
        {"case_slider_stack_at_ram_end", "", "mavlenui_create_slider"},
    };
    // The function column serves twice here: it names the native inside the message and again in
    // the exit line.
    for (const MisuseCase& c : cases)
        expect_fatal(c, address_text(c.function));
}

} // namespace
