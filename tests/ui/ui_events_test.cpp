// Engine events turned into UI events: bubbling, target-only kinds, buttons,
// keys, the switch to the element's own context and back, and the mod
// callbacks queued with their guest records.
#include "context_fixture.h"
#include "mavlenui/ui_callbacks.h"

#include <RmlUi/Core/Input.h>

#include <cstring>

using namespace mavlenui;
using ui_test::Recorder;

namespace {

// Dispatches engine events straight at a Recorder's engine element and checks the UI events and
// queued mod callbacks that come out. A log line holds the element's name, the event type number,
// a short form of the payload and the slot id of the context. Each case starts with one context
// already open, so elements can be created at once. Cases clear the log after creating their
// elements where only the dispatched events should count.
class UIEventsTest : public ui_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        // The callback queue outlives a single test, so entries left by an earlier one are drained
        // before anything is counted.
        while (take_ui_callback()) {
        }
        c = create_context();
        c.open();
        at = "@" + std::to_string(c.slot_id);
    }
    void TearDown() override {
        // A case may end with a context still open; it is closed here before the base fixture
        // tears down.
        try_close_current_context();
        set_menu_action_lookup(nullptr);
        ContextTest::TearDown();
    }
    static void dispatch(Element* e, const char* type, Rml::Dictionary params = {}) {
        e->get_rml_element()->DispatchEvent(type, params);
    }
    ContextId c;
    std::string at;
};

// Bits 1 to 10 are set and bit 0 is clear, matching the event type numbers 1 to 10 that appear in
// the expected values here.
constexpr uint32_t all_events = 0x7FE;

TEST_F(UIEventsTest, ClicksBubbleHoverStaysAtTheTarget) {
    auto* parent = c.create_element<Recorder>(c.get_root_element(), all_events, &log, "p");
    auto* child = c.create_element<Recorder>(parent, all_events, &log, "c");
    log.clear();
    dispatch(child, "click", {{"mouse_x", Rml::Variant(3.f)}, {"mouse_y", Rml::Variant(4.f)}});
    // Both elements ask for all events, so the missing parent line for hover below comes from the
    // event kind and not from the mask.
    EXPECT_EQ(log, (std::vector<std::string>{"c:1" + at, "p:1" + at}));
    log.clear();
    dispatch(child, "mouseover");
    dispatch(child, "mouseout");
    EXPECT_EQ(log, (std::vector<std::string>{"c:3+" + at, "c:3-" + at}));
}

TEST_F(UIEventsTest, MouseButtons) {
    auto* e = c.create_element<Recorder>(c.get_root_element(), event_bit(EventType::MouseButton), &log, "e");
    log.clear();
    // The engine's button number is kept in the log, followed by d for down or u for up. Only 0, 1
    // and 2 produce an event; 3 and 7 are dropped.
    const struct {
        const char* type;
        int button;
        const char* want; // "" = nothing sent
    } cases[] = {{"mousedown", 2, "e:9b2d"}, {"mouseup", 0, "e:9b0u"}, {"mousedown", 1, "e:9b1d"},
                 {"mousedown", 3, ""},       {"mouseup", 7, ""}};
    for (const auto& k : cases) {
        log.clear();
        dispatch(e, k.type, {{"button", Rml::Variant(k.button)}});
        if (*k.want)
            EXPECT_EQ(log, (std::vector<std::string>{k.want + at})) << k.type << k.button;
        else
            EXPECT_TRUE(log.empty()) << k.type << k.button;
    }
    log.clear();
    dispatch(e, "mousedown"); // no button parameter: counts as 3
    EXPECT_TRUE(log.empty());
}

TEST_F(UIEventsTest, ArrowKeysAndMenuActions) {
    // The lookup is replaced with one that knows a single key, so the results do not depend on the
    // real menu key table.
    set_menu_action_lookup([](int key) { return key == Rml::Input::KI_RETURN ? MenuAction::Accept : MenuAction::None; });
    const uint32_t mask = event_bit(EventType::Navigate) | event_bit(EventType::MenuAction);
    auto* e = c.create_element<Recorder>(c.get_root_element(), mask, &log, "e");
    auto key = [&](int k) {
        log.clear();
        dispatch(e, "keydown", {{"key_identifier", Rml::Variant(k)}});
        return log;
    };
    // Directions are numbered clockwise from up: up 0, right 1, down 2, left 3.
    EXPECT_EQ(key(Rml::Input::KI_LEFT), (std::vector<std::string>{"e:8n3" + at}));
    EXPECT_EQ(key(Rml::Input::KI_UP), (std::vector<std::string>{"e:8n0" + at}));
    EXPECT_EQ(key(Rml::Input::KI_RIGHT), (std::vector<std::string>{"e:8n1" + at}));
    EXPECT_EQ(key(Rml::Input::KI_DOWN), (std::vector<std::string>{"e:8n2" + at}));
    EXPECT_EQ(key(Rml::Input::KI_RETURN), (std::vector<std::string>{"e:10m1" + at}));
    // Neither an arrow nor a key the lookup knows, so no event is sent.
    EXPECT_TRUE(key(Rml::Input::KI_A).empty());
    e->consume_navigation = true;
    EXPECT_TRUE(key(Rml::Input::KI_LEFT).empty());
    EXPECT_TRUE(key(Rml::Input::KI_RETURN).empty()); // consumed: no menu action either
}

TEST_F(UIEventsTest, TextChangeNeedsAValueAttribute) {
    auto* e = c.create_element<Recorder>(c.get_root_element(), event_bit(EventType::Text), &log, "e");
    log.clear();
    dispatch(e, "change");
    EXPECT_TRUE(log.empty());
    e->set_input_text("abc");
    dispatch(e, "change");
    EXPECT_EQ(log, (std::vector<std::string>{"e:6tabc" + at}));
}

// The handler runs with the element's context open; whatever the thread had
// open before is open again afterwards.
TEST_F(UIEventsTest, DispatchSwitchesToTheElementsContextAndBack) {
    auto* e = c.create_element<Recorder>(c.get_root_element(), event_bit(EventType::Click), &log, "e");
    // Closed on purpose, so the dispatch below has to open the element's context itself while
    // another one is current.
    c.close();
    ContextId other = create_context();
    other.open();
    log.clear();
    dispatch(e, "click");
    EXPECT_EQ(log, (std::vector<std::string>{"e:1" + at}));
    EXPECT_EQ(get_current_context(), other);
    other.close();
    dispatch(e, "click"); // none open before: none open after
    EXPECT_EQ(try_close_current_context(), no_context);
    c.open();
    dispatch(e, "click"); // its own context open already: stays open
    EXPECT_EQ(get_current_context(), c);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(UIEventsTest, FocusGainRecordsTheLastFocusedElementAtTheNextUpdate) {
    auto* e = c.create_element<Recorder>(c.get_root_element(), event_bit(EventType::Focus), &log, "e");
    e->enable_focus();
    c.process_updates();
    c.get_document()->Show();
    // The document starts hidden, so it is shown and the engine updated before the element is
    // asked to take focus.
    context->Update();
    log.clear();
    e->focus();
    EXPECT_EQ(log, (std::vector<std::string>{"e:2+" + at}));
    // The focus event arrives at once, but the context records the element only in
    // process_updates, so it is still null here.
    EXPECT_EQ(c.get_last_focused_element(), nullptr);
    c.process_updates();
    EXPECT_EQ(c.get_last_focused_element(), e);
    EXPECT_EQ(c.get_focused_element(), e);
    c.destroy_element(e);
    EXPECT_EQ(c.get_last_focused_element(), nullptr); // forgotten with the element
}

TEST_F(UIEventsTest, CallbacksAreQueuedInRegistrationOrderWithGuestRecords) {
    auto* e = c.create_element<Recorder>(c.get_root_element(), all_events, &log, "e");
    e->register_callback(c.slot_id, 0x80001000, 11);
    e->register_callback(c.slot_id, 0x80002000, 22);
    dispatch(e, "click", {{"mouse_x", Rml::Variant(1.5f)}, {"mouse_y", Rml::Variant(-2.f)}});
    auto first = take_ui_callback();
    auto second = take_ui_callback();
    // One click gives one queue entry for each registration, oldest first, and the queue is empty
    // after these two.
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(take_ui_callback());
    EXPECT_EQ(first->callback.callback, 0x80001000u);
    EXPECT_EQ(second->callback.userdata, 22u);
    EXPECT_EQ(first->element, e->get_resource_id());
    auto record = guest_event_record(first->event);
    ASSERT_TRUE(record);
    float x, y;
    // Coordinates travel as the raw bits of a float inside 32-bit words, so they are copied out
    // bytewise; a numeric conversion would give a different value. Word 0 holds the event type.
    std::memcpy(&x, &record->words[1], 4);
    std::memcpy(&y, &record->words[2], 4);
    EXPECT_EQ(record->words[0], 1u);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, -2.f);

    // Word 0 is the type number and the rest is payload: a flag or menu action sits in word 1, and
    // the drag phase in word 3, after the two coordinates. Text, navigation and mouse button
    // events have no guest record, so their words are left empty and not compared.
    const struct {
        Event event;
        bool has_record;
        std::array<uint32_t, 4> words;
    } cases[] = {
        {{EventType::Focus, EventFocus{true}}, true, {2, 1, 0, 0}},
        {{EventType::Focus, EventFocus{false}}, true, {2, 0, 0, 0}},
        {{EventType::Enable, EventEnable{true}}, true, {4, 1, 0, 0}},
        {{EventType::Drag, EventDrag{0, 0, DragPhase::End}}, true, {5, 0, 0, 3}},
        {{EventType::Update, std::monostate{}}, true, {7, 0, 0, 0}},
        {{EventType::MenuAction, EventMenuAction{MenuAction::Back}}, true, {10, 3, 0, 0}},
        {{EventType::Text, EventText{"x"}}, false, {}},
        {{EventType::Navigate, EventNavigate{NavDirection::Up}}, false, {}},
        {{EventType::MouseButton, EventMouseButton{0, 0, MouseButton::Left, true}}, false, {}},
    };
    for (const auto& k : cases) {
        auto r = guest_event_record(k.event);
        ASSERT_EQ(r.has_value(), k.has_record) << uint32_t(k.event.type);
        if (r) {
            EXPECT_EQ(r->words, k.words) << uint32_t(k.event.type);
        }
    }
}

} // namespace
