// The shown-context stack: show and hide with their messages, the queries,
// and where focus goes when the top context is hidden.
#include "context_fixture.h"
#include "mavlenui/ui_state.h"

#include <cstdlib>

using namespace mavlenui;

namespace {

// Shows and hides three contexts and checks the result in four places: the list of shown contexts,
// the printed messages, document visibility and the element that has the engine's focus. SetUp
// installs a UIState pointing at the engine context, which the show and hide calls need, and
// creates a, b and c with none of them shown or open. Helpers open a context only for as long as
// they need it, so tests start their calls with no context open.
class ContextStackTest : public ui_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        unsetenv("DISPLAY"); // the message box only prints
        unsetenv("WAYLAND_DISPLAY");
        auto s = std::make_unique<UIState>();
        s->context = context;
        set_ui_state(std::move(s));
        for (ContextId* id : {&a, &b, &c})
            *id = create_context();
    }
    void TearDown() override {
        // Covers a test that stopped with a context open. A plain close() would end the process
        // when none is open.
        try_close_current_context();
        set_ui_state(nullptr);
        ContextTest::TearDown();
    }
    // A focusable element in the context, optionally its autofocus element.
    Element* button(ContextId id, bool autofocus = false) {
        // Creating an element outside its open context is a fatal error, hence the open and close
        // around the whole body.
        id.open();
        auto* e = id.create_element<Element>(id.get_root_element(), event_bit(EventType::Focus), "div", false);
        e->enable_focus();
        // The div has no content, so without a set height its box would be zero high.
        e->set_height(20, Unit::Px);
        if (autofocus)
            id.set_autofocus_element(e);
        id.close();
        return e;
    }
    // Returns what the body printed to standard output, or an empty string if it printed nothing.
    // Captures cannot be nested, so the body must not call this again.
    std::string messages(const std::function<void()>& body) {
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }
    // Keeps the order of the list and its duplicates: showing a twice gives its slot id twice.
    std::vector<uint32_t> stack() {
        std::vector<uint32_t> out;
        for (const ShownContext& s : get_ui_state()->shown)
            out.push_back(s.context.slot_id);
        return out;
    }
    Rml::Element* engine_focus() {
        // Lets the engine finish pending work first, so the focus read is the settled one.
        context->Update();
        return context->GetFocusElement();
    }
    ContextId a, b, c;
};

TEST_F(ContextStackTest, ShowTwiceHideOnceAndHideUnshown) {
    EXPECT_EQ(messages([&] { show_context(a); }), "");
    EXPECT_EQ(messages([&] { show_context(a); }), "[ERROR] Attemped to show the same context twice\n");
    // The error is only a message: the second show still adds an entry.
    EXPECT_EQ(stack(), (std::vector<uint32_t>{a.slot_id, a.slot_id}));
    EXPECT_TRUE(a.get_document()->IsVisible());
    EXPECT_EQ(messages([&] { hide_context(a); }), "") << "one hide removes both";
    EXPECT_TRUE(stack().empty());
    EXPECT_FALSE(a.get_document()->IsVisible());

    show_context(b);
    EXPECT_EQ(messages([&] { hide_context(c); }), "[ERROR] Attemped to hide a context that isn't shown\n");
    EXPECT_EQ(stack(), std::vector<uint32_t>{b.slot_id});
    EXPECT_TRUE(is_context_shown(b));
    EXPECT_FALSE(is_context_shown(c));
}

// A query is true if at least one shown context has the flag, wherever it stands in the stack. In
// the second row only a captures input, and the answer is true although b was shown after it.
TEST_F(ContextStackTest, QueriesFollowTheCaptureFlags) {
    struct Case {
        bool input_a, mouse_a, input_b, mouse_b;
        bool input, mouse;
    } cases[] = {
        {false, false, false, false, false, false}, // drawn, but the game keeps its input
        {true, false, false, false, true, false},
        {false, false, false, true, false, true},
        {true, true, false, false, true, true},
    };
    show_context(a);
    show_context(b);
    // The contexts stay shown from row to row, so the queries must read the flags at the time of
    // the call and not as they were when shown.
    for (const Case& k : cases) {
        a.set_captures_input(k.input_a);
        a.set_captures_mouse(k.mouse_a);
        b.set_captures_input(k.input_b);
        b.set_captures_mouse(k.mouse_b);
        EXPECT_TRUE(is_any_context_shown());
        EXPECT_EQ(is_context_capturing_input(), k.input);
        EXPECT_EQ(is_context_capturing_mouse(), k.mouse);
    }
    hide_all_contexts();
    EXPECT_FALSE(is_any_context_shown());
    EXPECT_FALSE(a.get_document()->IsVisible());
    EXPECT_FALSE(b.get_document()->IsVisible());
}

TEST_F(ContextStackTest, FocusComesBackWhenTheTopIsHidden) {
    Element* a_auto = button(a, true);
    Element* a_other = button(a);
    Element* b_auto = button(b, true);
    Element* c_auto = button(c, true);

    show_context(a);
    EXPECT_EQ(engine_focus(), a_auto->get_rml_element()) << "controller mode: the autofocus element";
    a_other->focus();
    a.open();
    // focus() moves the engine's focus, but the context remembers the element only when it
    // processes updates, and that needs the context open. Without this step a would have no record
    // of a_other to restore later.
    a.process_updates(); // the next frame records the focused element
    a.close();
    ASSERT_EQ(a.get_last_focused_element(), a_other);

    show_context(b);
    EXPECT_EQ(engine_focus(), b_auto->get_rml_element());
    show_context(c);
    EXPECT_EQ(engine_focus(), c_auto->get_rml_element());

    // Takes b out of the middle, so that a lies directly under c and is the one to get focus when
    // c goes.
    hide_context(b); // below the top: nothing moves
    EXPECT_EQ(engine_focus(), c_auto->get_rml_element());

    get_ui_state()->mouse_active = true; // restoring happens in mouse mode too
    hide_context(c);
    EXPECT_EQ(engine_focus(), a_other->get_rml_element()) << "the last focused element, still tabbable";

    // When it is no longer tabbable, the autofocus element instead.
    show_context(c);
    EXPECT_NE(engine_focus(), c_auto->get_rml_element()) << "showing in mouse mode gives no autofocus";
    a.open();
    // Disabling makes a_other unfit for focus while a still remembers it, which forces the
    // fallback to a_auto when c is hidden. Element updates need the context open.
    a_other->set_enabled(false);
    a.close();
    hide_context(c);
    EXPECT_EQ(engine_focus(), a_auto->get_rml_element());

    // A shown context that does not capture the mouse is never the top one.
    a.open();
    // With a_other enabled again, a restore would choose it. Focus is put on a_auto by hand, so
    // finding it still there after b is hidden shows that no restore took place.
    a_other->set_enabled(true);
    a.close();
    show_context(b);
    b.set_captures_mouse(false);
    a_auto->focus(); // a still remembers a_other, which restoring would pick
    hide_context(b);
    EXPECT_EQ(engine_focus(), a_auto->get_rml_element());
}

// Two contexts cannot be open at once, so working on b while a is open means a has to be closed in
// between and opened again before the call returns.
TEST_F(ContextStackTest, CallerKeepsItsOpenContext) {
    a.open();
    show_context(b);
    EXPECT_EQ(get_current_context(), a) << "closed around the stack change, then reopened";
    hide_context(b);
    EXPECT_EQ(get_current_context(), a);
    a.close();
}

// Without a UIState the calls neither print nor touch a document, and each query answers false.
TEST_F(ContextStackTest, WithoutStateNothingHappens) {
    set_ui_state(nullptr);
    EXPECT_EQ(messages([&] {
                  show_context(a);
                  hide_context(a);
                  hide_all_contexts();
              }),
              "");
    EXPECT_FALSE(is_context_shown(a));
    EXPECT_FALSE(is_any_context_shown());
    EXPECT_FALSE(is_context_capturing_input());
    EXPECT_FALSE(is_context_capturing_mouse());
    EXPECT_FALSE(a.get_document()->IsVisible());
}

} // namespace

namespace {
TEST_F(ContextStackTest, DestroyingAllContextsEmptiesTheStack) {
    show_context(a);
    show_context(b);
    // Neither context is hidden first, so the destruction itself has to drop their entries.
    destroy_all_contexts();
    EXPECT_FALSE(is_any_context_shown());
}
} // namespace
