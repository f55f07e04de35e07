// Every misuse of the context interface ends the process with status 1 and
// its own text, each provoked for real in a child process.
#include "child_process.h"
#include "context_fixture.h"

#include <functional>

using namespace mavlenui;

namespace {

// Runs a table of wrong calls, one child process per row, and checks in the parent that the child
// ended with status 1 and printed exactly the expected line. The two contexts are created in the
// parent before the child starts, but they are opened and misused only in the child, so a fatal
// exit there leaves the parent free to go on to the next row. A second test calls the error
// function directly with indexes that no row uses.
class ContextErrorTest : public ui_test::ContextTest {};

TEST_F(ContextErrorTest, EachMisuseEndsWithItsText) {
    // The index only labels a failing row; what is checked is the text. Each misuse gets two valid
    // contexts, and rows that need an invalid one build a ContextId from a number.
    struct Case {
        unsigned index;
        const char* text;
        std::function<void(ContextId a, ContextId b)> misuse;
    };
    const Case cases[] = {
        {0, "Attempted to open a UI context without closing another UI context", [](ContextId a, ContextId) { a.open(); a.open(); }},
        {1, "Attempted to open an invalid UI context", [](ContextId, ContextId) { ContextId{12345}.open(); }},
        {2, "Attempted to close a UI context without one being open", [](ContextId a, ContextId) { a.close(); }},
        {3, "Attempted to close a different UI context than the one that's open", [](ContextId a, ContextId b) { a.open(); b.close(); }},
        {4, "Attempted to destroy an invalid UI element", [](ContextId a, ContextId) { destroy_context(a); destroy_context(a); }},
        {5, "Attempted to get the current UI context with no UI context open", [](ContextId, ContextId) { get_current_context(); }},
        {6, "Attempted to create a UI resource with no open UI context", [](ContextId a, ContextId) { a.create_style(); }},
        {7, "Attempted to create a UI resource in a different UI context than the one that's open", [](ContextId a, ContextId b) { b.open(); a.create_style(); }},
        {8, "Attempted to update a UI element with no open UI context", [](ContextId a, ContextId) { a.queue_element_update(ResourceId(1)); }},
        {9, "Attempted to update a UI element in a different UI context than the one that's open", [](ContextId a, ContextId) { a.open(); a.queue_element_update(ResourceId(0x40000000u | (1u << 20) | 77)); }},
        {10, "Attempted to set the text of a UI element with no open UI context", [](ContextId a, ContextId) { a.queue_set_text(nullptr, "x"); }},
        {11, "Attempted to set the text of a UI element in a different UI context than the one that's open", [](ContextId a, ContextId b) { b.open(); a.queue_set_text(nullptr, "x"); }},
        {12, "Attempted to get a UI resource with no open UI context", [](ContextId, ContextId) { ResourceId(1u << 20).get(); }},
        {13, "Failed to get a UI resource from the current open UI context", [](ContextId a, ContextId) {
             // Creating and destroying the style in the same open context leaves an id that was
             // once valid, so the lookup itself fails and not the check for an open context.
             a.open();
             Style* s = a.create_style();
             ResourceId id = s->get_resource_id();
             a.destroy_resource(id);
             id.get();
         }},
        {14, "Attempted to destroy a UI resource with no open UI context", [](ContextId a, ContextId) { a.destroy_resource(ResourceId(1)); }},
        {15, "Attempted to destroy a UI resource in a different UI context than the one that's open", [](ContextId a, ContextId b) { b.open(); a.destroy_all_resources(); }},
        {16, "Attempted to destroy a UI resource that doesn't exist in the current context", [](ContextId a, ContextId) {
             // The root gives up the child first, then the element is destroyed, so the last call
             // names an id that the context no longer holds. The context stays open throughout;
             // otherwise the error of row 14 would come first.
             a.open();
             Element* e = a.create_element<Element>(a.get_root_element(), 0u, "div", false);
             ResourceId id = e->get_resource_id();
             a.get_root_element()->remove_child(id, false);
             a.destroy_element(e);
             a.destroy_resource(id); // a second time
         }},
        {17, "Attempted to get the document of an invalid UI context", [](ContextId, ContextId) { ContextId{999}.get_document(); }},
        {18, "Attempted to get the autofocus element of an invalid UI context", [](ContextId, ContextId) { ContextId{999}.get_autofocus_element(); }},
        {19, "Attempted to set the autofocus element of an invalid UI context", [](ContextId, ContextId) { ContextId{999}.set_autofocus_element(nullptr); }},
        {20, "Internal error in UI context", [](ContextId a, ContextId) { a.process_updates(); }},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so nothing done for one row can change the outcome of another.
        ContextId a = create_context();
        ContextId b = create_context();
        auto r = ui_test::run_child([&] {
            // Without a display and with SDL's dummy video driver, the fatal error cannot put up a
            // window and wait for a click. Both are set inside the child, so the test process
            // keeps its own environment.
            unsetenv("DISPLAY");
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            c.misuse(a, b);
            // Reached only if the misuse returns. The extra word then breaks the comparison of the
            // output, even if the child should end with status 1 for another reason.
            std::printf("survived");
        });
        EXPECT_EQ(r.exit_code, 1) << c.index;
        // The whole output must match, so a second message would fail too. Row 2 expects "[ERROR]
        // Fatal error in mod - Attempted to close a UI context without one being open." and a line
        // break.
        EXPECT_EQ(r.out, std::string("[ERROR] Fatal error in mod - ") + c.text + ".\n") << c.index;
        // The parent's own contexts are untouched by what the child did and have to be removed
        // here.
        destroy_all_contexts();
    }
}

TEST_F(ContextErrorTest, IndexBeyondTheTableIsUnknown) {
    // The table above ends at index 20, so 21 is the first value past it and 1000 is one far
    // beyond.
    for (unsigned index : {21u, 1000u}) {
        auto r = ui_test::run_child([&] {
            unsetenv("DISPLAY");
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            context_error(index);
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "[ERROR] Fatal error in mod - Unknown UI context error.\n");
    }
}

} // namespace
