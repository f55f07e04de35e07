// Arrow-key navigation on laid-out documents: key presses go through the
// engine context to the focused element and bubble to the context's root,
// which moves focus over the navigation containers. Also the focus memory of
// the root and the tab-order search over engine elements.
#include "context_fixture.h"
#include "mavlenui/layout_elements.h"

#include <RmlUi/Core/Input.h>

using namespace mavlenui;

namespace {

// Each test builds its tree inside one open UI context. focus and press update the engine before
// acting, because moves are worked out from laid-out boxes and fresh elements have none until
// then.
class NavigationTest : public ui_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        c = create_context();
        c.open();
        c.get_document()->Show();
        root = c.get_root_element();
    }
    void TearDown() override {
        try_close_current_context();
        ContextTest::TearDown();
    }
    Element* cell(Element* parent, float w = 50, float h = 30) {
        auto* e = c.create_element<Element>(parent, 0u, "div", false);
        e->enable_focus();
        e->set_width(w, Unit::Px);
        e->set_height(h, Unit::Px);
        return e;
    }
    // The coordinates count from the nearest positioned ancestor, so the parent should be
    // positioned, as area is in the geometric test.
    Element* placed(Element* parent, float x, float y, float w = 50, float h = 30) {
        Element* e = cell(parent, w, h);
        e->set_position(Position::Absolute);
        e->set_left(x, Unit::Px);
        e->set_top(y, Unit::Px);
        return e;
    }
    Container* box(Element* parent, FlexDirection d, NavigationType t) {
        auto* k = c.create_element<Container>(parent, d, JustifyContent::FlexStart, 0u);
        k->set_as_navigation_container(uint32_t(t));
        return k;
    }
    // The assertion only leaves this helper: on failure the test itself goes on.
    void focus(Element* e) {
        context->Update();
        e->focus();
        ASSERT_EQ(c.get_focused_element(), e);
    }
    // True when the key was consumed (its propagation stopped).
    bool press(Rml::Input::KeyIdentifier key) {
        // ProcessKeyDown returns true when the event was not consumed, hence the negation. A
        // consumed key doesn't mean that focus moved, so the tests check both.
        context->Update();
        return !context->ProcessKeyDown(key, 0);
    }
    Element* focused() { return c.get_focused_element(); }

    ContextId c;
    Document* root = nullptr;
};

using K = Rml::Input::KeyIdentifier;

// With a, b, z in order, Down from z stays put until wrapping is on; then it goes to a, and Up
// from a comes back to z, which shows that both ends wrap.
TEST_F(NavigationTest, VerticalListWrapsOnlyWhenAsked) {
    Container* list = box(root, FlexDirection::Column, NavigationType::Vertical);
    Element* a = cell(list);
    Element* b = cell(list);
    Element* z = cell(list);
    focus(z);
    EXPECT_TRUE(press(K::KI_DOWN)) << "without wrapping: tried in the root, which consumes it";
    EXPECT_EQ(focused(), z);
    list->set_nav_wrapping(true);
    EXPECT_TRUE(press(K::KI_DOWN));
    EXPECT_EQ(focused(), a);
    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), z);
    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), b);
}

// The column is taken from the cell being left, and no wider column is remembered: from column 3
// the two-cell row gives 1, and the next row of four keeps 1 rather than returning to 3.
TEST_F(NavigationTest, GridKeepsTheColumnAcrossShortRows) {
    Container* grid = box(root, FlexDirection::Column, NavigationType::VerticalGrid);
    std::vector<std::vector<Element*>> cells;
    for (int n : {4, 2, 4}) {
        Container* row = box(grid, FlexDirection::Row, NavigationType::HorizontalGrid);
        cells.emplace_back();
        for (int i = 0; i < n; ++i)
            cells.back().push_back(cell(row));
    }
    focus(cells[0][3]);
    EXPECT_TRUE(press(K::KI_DOWN));
    EXPECT_EQ(focused(), cells[1][1]) << "min(3, 1): the short row's last cell";
    EXPECT_TRUE(press(K::KI_DOWN));
    EXPECT_EQ(focused(), cells[2][1]) << "the column carried up is now 1";
    EXPECT_TRUE(press(K::KI_RIGHT));
    EXPECT_EQ(focused(), cells[2][2]);
    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), cells[1][1]);
    EXPECT_TRUE(press(K::KI_LEFT));
    EXPECT_EQ(focused(), cells[1][0]);

    // The last cell of the last row has no neighbour to the right or below; the key is consumed
    // all the same and focus stays.
    focus(cells[2][3]);
    EXPECT_TRUE(press(K::KI_RIGHT)) << "off the row's end: passed up to the root, consumed";
    EXPECT_EQ(focused(), cells[2][3]);
    EXPECT_TRUE(press(K::KI_DOWN)) << "below the last row";
    EXPECT_EQ(focused(), cells[2][3]);
}

TEST_F(NavigationTest, AutoContainerSearchesGeometrically) {
    Container* area = box(root, FlexDirection::Column, NavigationType::Auto);
    area->set_position(Position::Relative);
    area->set_width(1000, Unit::Px);
    area->set_height(600, Unit::Px);
    Element* origin = placed(area, 0, 100);       // x 0-50, y 100-130
    Element* far_same_row = placed(area, 300, 100);
    Element* near_low = placed(area, 100, 400);   // gap 50, secondary 270
    Element* near_high = placed(area, 100, 30);   // gap 50, secondary 40 (above)
    Element* near_below = placed(area, 100, 170); // gap 50, secondary 40 (below): after near_high in list order
    Element* left_of = placed(area, 600, 100);
    (void)far_same_row;
    (void)near_low;
    (void)near_below;
    (void)left_of;
    focus(origin);
    // From the right edge at 50, far_same_row is 250 away and the three cells at x 100 are 50
    // away, so the gap decides before alignment does. near_high and near_below then tie at 40, and
    // near_high was created first.
    EXPECT_TRUE(press(K::KI_RIGHT));
    EXPECT_EQ(focused(), near_high) << "equal gap: smaller secondary distance, then list order";

    focus(near_low);
    // near_low starts at y 400. near_below ends at 200, origin at 130 and near_high at 60, so the
    // gaps are 200, 270 and 340.
    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), near_below) << "nearest wholly above";
    EXPECT_TRUE(press(K::KI_LEFT));
    EXPECT_EQ(focused(), origin);
    EXPECT_TRUE(press(K::KI_LEFT)) << "nothing to the left: the root consumes it";
    EXPECT_EQ(focused(), origin);
}

// What an entered container focuses depends on its axis, its primary focus and the side it is
// entered from. outer stacks top, row and column, so Down and Up cross them in that order.
TEST_F(NavigationTest, EnteringContainers) {
    Container* outer = box(root, FlexDirection::Column, NavigationType::Vertical);
    Element* top = cell(outer);
    Container* row = box(outer, FlexDirection::Row, NavigationType::Horizontal);
    Element* r0 = cell(row);
    Element* r1 = cell(row);
    Element* r2 = cell(row);
    Container* column = box(outer, FlexDirection::Column, NavigationType::Vertical);
    Element* c0 = cell(column);
    cell(column);
    Element* c2 = cell(column);
    (void)r1;

    // Across the row's axis, no primary focus: the entry nearest the origin.
    focus(top);
    EXPECT_TRUE(press(K::KI_DOWN));
    EXPECT_EQ(focused(), r0);
    // With one: that entry.
    r2->set_as_primary_focus(true);
    focus(top);
    EXPECT_TRUE(press(K::KI_DOWN));
    EXPECT_EQ(focused(), r2);
    // Along the column's axis: its near end.
    EXPECT_TRUE(press(K::KI_DOWN));
    EXPECT_EQ(focused(), c0);
    focus(c0);
    // c0 is the column's first entry, so Up leaves the column, and the row's primary focus also
    // holds when it is entered from below.
    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), r2);
    Element* bottom = cell(outer);
    focus(bottom);
    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), c2) << "entering a vertical list from below starts at its last entry";
}

TEST_F(NavigationTest, DisabledHiddenAndUnfocusedCases) {
    Container* outer = box(root, FlexDirection::Column, NavigationType::Vertical);
    Element* a = cell(outer);
    Container* dead = box(outer, FlexDirection::Column, NavigationType::Vertical);
    Element* d0 = cell(dead);
    Element* d1 = cell(dead);
    Element* b = cell(outer);
    d0->set_enabled(false);
    d1->set_enabled(false);
    focus(a);
    EXPECT_TRUE(press(K::KI_DOWN));
    EXPECT_EQ(focused(), b) << "a container whose entries are all disabled is left out";
    d1->set_enabled(true);
    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), d1);

    // A focused element in a part of the tree the rebuild skips: left alone.
    Container* skipped = box(outer, FlexDirection::Column, NavigationType::Vertical);
    Element* h = cell(skipped);
    // Focus is given before the container is disabled, which leaves the focused element inside a
    // disabled part. The key then goes unconsumed, unlike a move that finds no target, which the
    // root consumes.
    focus(h);
    skipped->set_enabled(false);
    EXPECT_FALSE(press(K::KI_UP)) << "left to the engine's own navigation";

    // The engine's focus on an element that is none of the context's elements.
    Rml::Element* plain = c.get_document()->AppendChild(c.get_document()->CreateElement("div"));
    plain->SetProperty("tab-index", "auto");
    context->Update();
    ASSERT_TRUE(plain->Focus());
    EXPECT_EQ(focused(), nullptr);
    EXPECT_FALSE(press(K::KI_DOWN));
    EXPECT_EQ(context->GetFocusElement(), plain);
    // Not an arrow key.
    focus(a);
    // a can take an arrow key here, so the refusal comes from the key alone.
    EXPECT_FALSE(press(K::KI_A));
}

TEST_F(NavigationTest, FocusIsRecordedAtTheNextFrame) {
    Container* list = box(root, FlexDirection::Column, NavigationType::Vertical);
    auto* a = c.create_element<ui_test::Recorder>(list, event_bit(EventType::Focus), &log, "a");
    auto* b = c.create_element<ui_test::Recorder>(list, event_bit(EventType::Focus), &log, "b");
    for (Element* e : {static_cast<Element*>(a), static_cast<Element*>(b)}) {
        e->enable_focus();
        e->set_height(20, Unit::Px);
    }
    c.process_updates(); // the first frame's updates of new elements
    focus(a);
    focus(b);
    // Two focus changes fall within one frame; the next update records the later one, b, not a.
    EXPECT_EQ(root->get_last_focused_element(), nullptr) << "recorded only at the next frame";
    log.clear();
    c.process_updates();
    EXPECT_EQ(root->get_last_focused_element(), b);

    EXPECT_TRUE(press(K::KI_UP));
    EXPECT_EQ(focused(), a);
    c.process_updates();
    EXPECT_EQ(root->get_last_focused_element(), a) << "a navigation move is recorded too";

    EXPECT_EQ(root->record_hovered_element(b), 1);
    EXPECT_EQ(root->get_last_hovered_element(), b);
    // Destroying a remembered element clears the root's memory of it, so neither getter can return
    // a dangling pointer.
    c.destroy_element(b);
    EXPECT_EQ(root->get_last_hovered_element(), nullptr);
    c.destroy_element(a);
    EXPECT_EQ(root->get_last_focused_element(), nullptr);
}

TEST_F(NavigationTest, TabOrderWrapsAndSkipsUnfocusableSubtrees) {
    Rml::ElementDocument* doc = Load(R"(<rml><body>
        <div id="first" style="tab-index: auto">1</div>
        <div id="box"><div id="inner" style="tab-index: auto">2</div></div>
        <div id="sealed" style="focus: none"><div id="hidden_target" style="tab-index: auto">3</div></div>
        <div id="last" style="tab-index: auto">4</div>
        </body></rml>)");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    context->Update();
    Rml::Element* first = doc->GetElementById("first");
    Rml::Element* inner = doc->GetElementById("inner");
    Rml::Element* last = doc->GetElementById("last");
    // The states read: 0 for an element that is a tab target, 1 for one that is not but whose
    // children are searched, 2 for one whose whole subtree is left out.
    EXPECT_EQ(get_tab_state(doc->GetElementById("sealed")), 2);
    EXPECT_EQ(get_tab_state(doc->GetElementById("box")), 1);
    EXPECT_EQ(get_tab_state(first), 0);
    EXPECT_EQ(find_first_tab_target(doc, true), first);
    EXPECT_EQ(find_first_tab_target(doc, false), last);
    // The search goes down into box, which is no target itself, and finds inner.
    EXPECT_EQ(find_next_tab_target(first, true), inner);
    EXPECT_EQ(find_next_tab_target(inner, true), last) << "the focus: none subtree is skipped";
    EXPECT_EQ(find_next_tab_target(last, true), first) << "wraps to the first";
    EXPECT_EQ(find_next_tab_target(first, false), last) << "and backwards to the last";
    // Backwards, sealed lies between last and inner and is skipped too.
    EXPECT_EQ(find_next_tab_target(last, false), inner);
    EXPECT_EQ(find_next_tab_target(doc, true), first);
}

} // namespace
