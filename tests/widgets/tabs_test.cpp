// The tab set and the tabbed modal as tables of cases: selection, vetoes on
// switch and close, disabling the selected or the only tab, reopening, and
// searches for the next enabled tab from negative starts.
#include "mavlenui/elements/tabbed_modal.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;

namespace {

// Base fixture for both test groups here. It builds tab sets and reads the resting look of a tab:
// whether it is displayed and the colour of its indicator bar.
class TabsTest : public widget_test::WidgetTest {
public:
    // Tabs are numbered from 0 in the order they are added. The callback is set only after that,
    // so the first tab becoming the selection is not logged. The list must outlive the set, which
    // keeps the pointer in its callback.
    TabSet* make_set(int count, std::vector<int>* selections) {
        auto* set = c.create_element<TabSet>(root);
        for (int i = 0; i < count; i++)
            EXPECT_EQ(set->add_tab("Tab " + std::to_string(i)), i);
        set->set_on_select_callback([selections](int i) { selections->push_back(i); });
        frame();
        return set;
    }
    std::vector<bool> selected(TabSet* set) {
        std::vector<bool> out;
        for (Tab* t : set->get_tabs())
            out.push_back(t->is_selected());
        return out;
    }
    bool hidden(Tab* t) {
        // The display value is a computed one and may be stale until the context has updated, so
        // the update comes first.
        context->Update();
        return t->get_rml_element()->GetComputedValues().display() == Rml::Style::Display::None;
    }
    Color indicator(Tab* t) {
        context->Update();
        return as_color(t->get_indicator()->get_rml_element()->GetComputedValues().background_color());
    }
};

// Each row runs one step on a fresh set of three tabs and checks the selection, the reported
// indices and the look of every tab. An index past the end is ignored, whereas any negative one
// deselects: -7 is stored and reported as -1.
TEST_F(TabsTest, TabSetCases) {
    const Color solid = theme::get_theme_color(theme::color::BorderSolid);
    const Color clear = theme::get_theme_color(theme::color::Transparent);
    struct Case {
        const char* name;
        std::vector<bool> enabled;                                 // before the step
        std::function<void(TabsTest&, TabSet*)> step;
        int selection;                                             // after
        std::vector<int> callbacks;
    } cases[] = {
        {"three new tabs", {true, true, true}, [](TabsTest&, TabSet*) {}, 0, {}},
        {"click on the selected tab", {true, true, true},
         [](TabsTest& t, TabSet* s) { t.click(s->get_tabs()[0]); }, 0, {}},
        {"click on another tab", {true, true, true},
         [](TabsTest& t, TabSet* s) { t.click(s->get_tabs()[2]); }, 2, {2}},
        {"disable an unselected tab", {true, true, true},
         [](TabsTest&, TabSet* s) { s->set_tab_enabled(1, false); }, 0, {}},
        {"disable the selected tab", {true, true, true},
         [](TabsTest&, TabSet* s) { s->set_tab_enabled(0, false); }, 1, {1}},
        {"disable the selected last tab: wraps", {true, true, true},
         [](TabsTest&, TabSet* s) {
             // The false keeps this preparing step out of the log. Disabling tab 2 then searches
             // on from 3, which wraps to 0, so 0 is the only index reported.
             s->set_selected_tab(2, false);
             s->set_tab_enabled(2, false);
         },
         0, {0}},
        {"disable the only enabled tab", {true, false, false},
         [](TabsTest&, TabSet* s) { s->set_tab_enabled(0, false); }, -1, {-1}},
        {"select past the end", {true, true, true}, [](TabsTest&, TabSet* s) { s->set_selected_tab(3, true); }, 0, {}},
        {"select a negative index", {true, true, true},
         [](TabsTest&, TabSet* s) { s->set_selected_tab(-7, true); }, -1, {-1}},
        {"selecting ignores the enabled flags", {true, false, true},
         [](TabsTest&, TabSet* s) { s->set_selected_tab(1, true); }, 1, {1}},
        {"enable out of range", {true, true, true},
         [](TabsTest&, TabSet* s) {
             // One index just below the range and one just past it; neither may touch a tab or run
             // the callback.
             s->set_tab_enabled(-1, false);
             s->set_tab_enabled(3, false);
         },
         0, {}},
    };
    for (const Case& k : cases) {
        std::vector<int> selections;
        TabSet* set = make_set(3, &selections);
        // The flags are set on the tabs themselves and not through the set. Tab 0, the selection
        // of a new set, is enabled in every row, so this never disables the selected tab.
        for (size_t i = 0; i < k.enabled.size(); i++)
            if (!k.enabled[i])
                set->get_tabs()[i]->set_enabled(false);
        frame();
        k.step(*this, set);
        // A focused tab's bar pulses; the checks are of the resting look.
        for (Tab* t : set->get_tabs())
            t->blur();
        frame();
        EXPECT_EQ(set->get_selected_tab(), k.selection) << k.name;
        EXPECT_EQ(selections, k.callbacks) << k.name;
        // With a selection of -1 no index matches, so all three tabs must be unselected and their
        // bars transparent.
        for (int i = 0; i < 3; i++) {
            Tab* t = set->get_tabs()[size_t(i)];
            EXPECT_EQ(t->is_selected(), i == k.selection) << k.name << " tab " << i;
            EXPECT_EQ(indicator(t), i == k.selection ? solid : clear) << k.name << " tab " << i;
            // Visibility follows the enabled flag and not the selection: in the row that selects
            // disabled tab 1, that tab is selected and still hidden.
            EXPECT_EQ(hidden(t), !t->is_tab_enabled()) << k.name << " tab " << i;
        }
        // The click rows leave the pointer on a tab, and the next set should start without it.
        move_away();
        // Destroyed within the iteration, because its callback points at the list that ends with
        // it.
        c.destroy_element(set);
    }
}

TEST_F(TabsTest, ReenabledTabShowsWithoutBeingSelected) {
    std::vector<int> selections;
    TabSet* set = make_set(3, &selections);
    // Tab 2 is not the selected one, so switching it off and on again may change its visibility
    // but must report nothing.
    set->set_tab_enabled(2, false);
    frame();
    EXPECT_TRUE(hidden(set->get_tabs()[2]));
    set->set_tab_enabled(2, true);
    frame();
    EXPECT_FALSE(hidden(set->get_tabs()[2]));
    EXPECT_FALSE(set->get_tabs()[2]->is_selected());
    EXPECT_EQ(indicator(set->get_tabs()[2]), theme::get_theme_color(theme::color::Transparent));
    EXPECT_TRUE(selections.empty());
}

// The search starts one step away from the given index and wraps at both ends, so the starting tab
// itself is looked at last. From 1 going up it visits 2, 3, 0 and 1, which is how a lone enabled
// tab 1 finds itself. With nothing enabled the answer is -1.
TEST_F(TabsTest, NextEnabledTabFromAnyStart) {
    std::vector<int> selections;
    TabSet* set = make_set(4, &selections);
    struct Case {
        std::vector<bool> enabled;
        // The start need not be a valid index: -1 going up begins at 0, and -1 going down reaches
        // -2, which wraps to 3 and then goes on to 2.
        int from, step, expected;
    } cases[] = {
        {{true, true, true, true}, 0, +1, 1},
        {{true, true, true, true}, 3, +1, 0},   // wraps to the first
        {{true, true, true, true}, 0, -1, 3},   // wraps to the last
        {{false, true, false, true}, 1, +1, 3},
        {{false, true, false, false}, 1, +1, 1}, // only itself
        {{false, false, false, false}, 1, +1, -1},
        {{false, false, false, false}, -1, +1, -1},
        {{false, false, false, false}, -1, -1, -1},
        {{false, false, true, false}, -1, +1, 2},
        {{false, false, true, false}, -1, -1, 2},
        // Negative starts other than -1: below 0 wraps to the last tab.
        {{false, false, false, false}, -3, +1, -1},
        {{false, false, false, false}, -3, -1, -1},
        {{true, false, false, false}, -3, +1, 0},  // -2 -> 3, 0
        {{false, true, false, false}, -5, -1, 1},  // -6 -> 3, 2, 1
        {{false, false, false, false}, 9, +1, -1}, // past the end
        {{false, false, true, false}, 9, +1, 2},   // 10 -> 0, 1, 2
    };
    // One set serves all rows, so every flag is written each time, including those that are true.
    for (const Case& k : cases) {
        for (size_t i = 0; i < 4; i++)
            set->get_tabs()[i]->set_enabled(k.enabled[i]);
        EXPECT_EQ(set->get_next_enabled_tab(k.from, k.step), k.expected) << k.from << " " << k.step;
    }
    // A set without tabs has nowhere to wrap to and must still end with -1.
    TabSet* empty = c.create_element<TabSet>(root);
    EXPECT_EQ(empty->get_next_enabled_tab(-1, 1), -1);
    EXPECT_EQ(empty->get_next_enabled_tab(-4, -1), -1);
}

// Adds a modal that lives in a context of its own beside the fixture's. Its tab callbacks write to
// the log, so a test can check which ran, for which tab, for what reason and in what order. The
// members are public because the case tables reach them through a reference to this class.
class TabbedModalTest : public TabsTest {
public:
    void SetUp() override {
        TabsTest::SetUp();
        make_modal();
    }
    // A new modal of three tabs whose callbacks log, and whose can-close
    // callback vetoes for veto_tab (for veto_why, or any reason when -1).
    void make_modal() {
        // The fixture's context is closed while the modal is made and its own context is open, and
        // reopened at the end, so that the tests start as they would without a modal.
        c.close();
        modal = TabbedModal::create(ModalType::Fullscreen);
        modal_context = modal->get_context();
        modal_context.open();
        for (int i = 0; i < 3; i++) {
            const std::string id = "tab" + std::to_string(i);
            // A tab gets three callbacks: one that fills the body, one that may refuse to leave
            // the tab, and one told that it is being left.
            modal->add_tab("Tab " + std::to_string(i), id,
                           [this, i](ContextId, Element* body) {
                               log.push_back("build " + std::to_string(i));
                               built_page = c_create_label(body, i);
                           },
                           [this, i](TabCloseContext why) {
                               // The reason is logged as a number: 0 when another tab is selected
                               // or the modal opens, 1 when the modal closes.
                               log.push_back("can_close " + std::to_string(i) + " " + std::to_string(int(why)));
                               // With veto_tab 0 and veto_why 1, tab 0 refuses a close but allows
                               // a switch. A veto_tab of -1 equals no tab's index, so nothing is
                               // refused.
                               return !(veto_tab == i && (veto_why < 0 || veto_why == int(why)));
                           },
                           [this, i](TabCloseContext why) {
                               log.push_back("close " + std::to_string(i) + " " + std::to_string(int(why)));
                           });
        }
        modal_context.close();
        c.open();
    }
    void drop_modal() {
        // The modal may still be shown or may have been closed by the step just run, so it is
        // hidden only if needed before its context goes. Call make_modal next: modal and
        // modal_context still name the old one.
        if (is_context_shown(modal_context))
            hide_context(modal_context);
        c.close();
        destroy_context(modal_context);
        c.open();
    }
    // Makes an empty div, not a text label. Its id, such as "page1", is what page() reads to tell
    // which tab's content is in the body.
    Element* c_create_label(Element* body, int i) {
        Element* e = modal_context.create_element<Element>(body, 0u, "div", true);
        e->set_id("page" + std::to_string(i));
        return e;
    }
    // Runs f with the modal's context as the open one. Whatever was open before is closed first
    // and reopened afterwards; if nothing was open, nothing is reopened.
    template <typename F>
    void in_modal(F&& f) {
        ContextId previous = try_close_current_context();
        modal_context.open();
        f();
        modal_context.close();
        if (!(previous == no_context))
            previous.open();
    }
    // Joins the ids of all children of the body, so a page that was not removed would show up as
    // "page1page2", and an empty body gives an empty string.
    std::string page() {
        std::string ids;
        for (Element* e : modal->get_body()->get_children())
            ids += e->get_id();
        return ids;
    }
    std::vector<std::string> take() {
        // A vector that has been moved from is valid but its content is unspecified, so it is
        // cleared explicitly. Each call thus returns only what was logged since the last one.
        std::vector<std::string> out = std::move(log);
        log.clear();
        return out;
    }
    TabbedModal* modal = nullptr;
    ContextId modal_context;
    Element* built_page = nullptr;
    int veto_tab = -1, veto_why = -1;
};

TEST_F(TabbedModalTest, SelectingAndOpening) {
    // Tab 0 is the tab set's selection already: nothing is accepted yet.
    in_modal([&] { modal->set_selected_tab(0); });
    // The modal's current tab is kept apart from the tab set's highlighted one: the set already
    // shows 0 while the modal has accepted none.
    EXPECT_EQ(modal->get_current_tab(), -1);
    in_modal([&] { modal->set_selected_tab(1); });
    EXPECT_EQ(modal->get_current_tab(), 1);
    // Selecting the current tab again must log nothing; the entries expected below come from
    // open() alone, which leaves and re-enters tab 1.
    in_modal([&] { modal->set_selected_tab(1); });
    in_modal([&] { modal->open(); });
    EXPECT_EQ(take(), (std::vector<std::string>{"can_close 1 0", "close 1 0"}));
    EXPECT_EQ(page(), "") << "built in the next frame";
    frame();
    EXPECT_EQ(page(), "page1");
    EXPECT_EQ(take(), (std::vector<std::string>{"build 1"}));
    // A further frame must not build the page again, as the pending build is used up.
    frame();
    EXPECT_TRUE(take().empty()) << "built once";
    EXPECT_EQ(focused_id(), modal->get_tab_set()->get_tabs()[1]->get_id());

    // By id; an unknown id changes nothing.
    in_modal([&] { modal->set_selected_tab(std::string("nope")); });
    // Tab 1 is asked and told to close right away, and page 2 is built in the frame that follows,
    // hence the order in the log.
    in_modal([&] { modal->set_selected_tab(std::string("tab2")); });
    frame();
    EXPECT_EQ(page(), "page2");
    EXPECT_EQ(take(), (std::vector<std::string>{"can_close 1 0", "close 1 0", "build 2"}));

    // Reopening runs the switch checks of the same tab and keeps its page.
    in_modal([&] { EXPECT_TRUE(modal->close()); });
    EXPECT_FALSE(is_context_shown(modal_context));
    in_modal([&] { modal->open(); });
    frame();
    // The close gives reason 1 and the reopening reason 0. There is no "build 2", because the page
    // from before is still in the body.
    EXPECT_EQ(take(), (std::vector<std::string>{"can_close 2 1", "close 2 1", "can_close 2 0", "close 2 0"}));
    EXPECT_EQ(page(), "page2");
}

// Each row starts from an open modal on tab 0 and gives the exact log of one step. A refused
// request logs only can_close; an accepted one logs can_close, close and then the build of the new
// page.
TEST_F(TabbedModalTest, VetoesAndDisabledTabs) {
    struct Case {
        const char* name;
        std::function<void(TabbedModalTest&)> step;
        int current;
        std::string page;
        bool shown;
        std::vector<std::string> log;
    } cases[] = {
        {"veto on switch keeps the tab", [](TabbedModalTest& t) {
             t.veto_tab = 0;
             t.veto_why = 0;
             t.in_modal([&] { t.modal->set_selected_tab(2); });
         }, 0, "page0", true, {"can_close 0 0"}},
        {"veto on close keeps the modal open", [](TabbedModalTest& t) {
             t.veto_tab = 0;
             t.veto_why = 1;
             t.in_modal([&] { EXPECT_FALSE(t.modal->close()); });
         }, 0, "page0", true, {"can_close 0 1"}},
        {"close without a veto", [](TabbedModalTest& t) { t.in_modal([&] { EXPECT_TRUE(t.modal->close()); }); },
         0, "page0", false, {"can_close 0 1", "close 0 1"}},
        {"disabling the selected tab moves on", [](TabbedModalTest& t) {
             // Disabling the selected tab counts as a switch, reason 0, and goes to the next
             // enabled tab, here 1.
             t.in_modal([&] { t.modal->set_tab_enabled("tab0", false); });
         }, 1, "page1", true, {"can_close 0 0", "close 0 0", "build 1"}},
        {"TabRight skips a disabled tab", [](TabbedModalTest& t) {
             t.in_modal([&] {
                 // Tab 1 is not selected, so disabling it logs nothing. The step from 0 then
                 // passes over 1 and lands on 2.
                 t.modal->set_tab_enabled("tab1", false);
                 t.modal->select_tab_offset(+1);
             });
         }, 2, "page2", true, {"can_close 0 0", "close 0 0", "build 2"}},
        {"TabLeft on the first wraps to the last", [](TabbedModalTest& t) {
             t.in_modal([&] { t.modal->select_tab_offset(-1); });
         }, 2, "page2", true, {"can_close 0 0", "close 0 0", "build 2"}},
        {"disabling every tab empties the body", [](TabbedModalTest& t) {
             t.in_modal([&] {
                 // Tab 0 goes last on purpose of the log: the other two are unselected and leave
                 // no entries, and the final call finds no enabled tab to move to. Disabling it
                 // first would move the selection through the others and log more closes.
                 t.modal->set_tab_enabled("tab1", false);
                 t.modal->set_tab_enabled("tab2", false);
                 t.modal->set_tab_enabled("tab0", false);
             });
         }, -1, "", true, {"can_close 0 0", "close 0 0"}},
        {"a negative index deselects", [](TabbedModalTest& t) { t.in_modal([&] { t.modal->set_selected_tab(-2); }); },
         -1, "", true, {"can_close 0 0", "close 0 0"}},
        {"an index past the end does nothing", [](TabbedModalTest& t) {
             t.in_modal([&] { t.modal->set_selected_tab(5); });
         }, 0, "page0", true, {}},
    };
    for (const Case& k : cases) {
        // A fresh modal each time: open on tab 0 with its page built.
        drop_modal();
        make_modal();
        in_modal([&] { modal->open(); });
        frame();
        // Throws away what opening and the first build logged, so that only the step's own entries
        // are compared.
        take();
        k.step(*this);
        // A page is built one frame after its tab is selected, so both the body and the log are
        // complete only after this.
        frame();
        EXPECT_EQ(modal->get_current_tab(), k.current) << k.name;
        EXPECT_EQ(page(), k.page) << k.name;
        EXPECT_EQ(is_context_shown(modal_context), k.shown) << k.name;
        EXPECT_EQ(take(), k.log) << k.name;
        // Matters most after a refused switch, where the highlight has to be on tab 0 and not on
        // the requested tab 2. It is compared only when there is a current tab.
        if (k.current >= 0)
            EXPECT_EQ(modal->get_tab_set()->get_selected_tab(), k.current) << k.name << ": the highlighted tab";
        // Otherwise a veto set by one row would still refuse in the next.
        veto_tab = veto_why = -1;
    }
}

TEST_F(TabbedModalTest, BackFocusesTheSelectedTab) {
    in_modal([&] { modal->open(); });
    frame();
    // Opening has put the focus on the tab, so it is taken away first; otherwise the back key
    // would have nothing to show.
    modal->get_tab_set()->get_tabs()[0]->blur();
    EXPECT_NE(focused_id(), modal->get_tab_set()->get_tabs()[0]->get_id());
    // F15, the controller's back key, pressed inside the modal.
    key(Rml::Input::KI_F15);
    EXPECT_EQ(focused_id(), modal->get_tab_set()->get_tabs()[0]->get_id());
    // F17 is the next tab.
    key(Rml::Input::KI_F17);
    frame();
    EXPECT_EQ(modal->get_current_tab(), 1);
    // Moving on by key takes the focus along to the newly selected tab.
    EXPECT_EQ(focused_id(), modal->get_tab_set()->get_tabs()[1]->get_id());
    // Escape closes.
    key(Rml::Input::KI_ESCAPE);
    EXPECT_FALSE(is_context_shown(modal_context));
}

} // namespace
