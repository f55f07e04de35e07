/*
 * Runs a modal whose body shows the page of the tab selected in its header. A selection travels
 * from the TabSet to on_tab_selected(), which asks the old tab for permission, closes it and
 * records current_tab; the page is built later, when an Update event finds that shown_tab differs.
 * tabs and the TabSet grow together, so one index serves both. install_modal_flows() lets outside
 * code drive a modal with its context opened and the UI lock held.
 */
#include "mavlenui/elements/tabbed_modal.h"

#include "mavlenui/core_flows.h"
#include "mavlenui/ui_state.h"

namespace mavlenui {

TabbedModal::TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Modal(id, parent, context, type) {
    add_input_action(MenuAction::Back, [this] {
        if (tab_set)
            tab_set->focus_selected_tab();
    }, "Back");
    add_input_action(MenuAction::TabLeft, [this] { select_tab_offset(-1); }, "Previous Tab");
    add_input_action(MenuAction::TabRight, [this] { select_tab_offset(+1); }, "Next Tab");
}

TabbedModal::~TabbedModal() = default;

TabbedModal* TabbedModal::create(ModalType type) { return create_modal_in_new_context<TabbedModal>(type); }

void TabbedModal::add_tab(const std::string& name, const std::string& id,
                          std::function<void(ContextId, Element*)> create_callback,
                          std::function<bool(TabCloseContext)> can_close_callback,
                          std::function<void(TabCloseContext)> close_callback) {
    TabContext tab;
    tab.name = name;
    tab.id = id;
    tab.create_callback = std::move(create_callback);
    tab.can_close_callback = std::move(can_close_callback);
    tab.close_callback = std::move(close_callback);
    add_tab(tab);
}

void TabbedModal::add_tab(const TabContext& tab) {
    tabs.push_back(tab);
    initialize_tab(tabs.back());
}

void TabbedModal::initialize_tab(TabContext& tab) {
    // The TabSet is created with the first tab, so a modal without tabs has none and the other
    // methods test tab_set. Adding the first tab selects it without a callback; open() makes up
    // for that by calling on_tab_selected() itself.
    if (!tab_set) {
        header->set_padding_left(0, Unit::Dp);
        tab_set = get_current_context().create_element<TabSet>(header->left);
        tab_set->set_on_select_callback([this](int index) { on_tab_selected(index); });
    }
    tab_set->add_tab(tab.name);
}

int TabbedModal::find_tab(const std::string& id) const {
    for (size_t i = 0; i < tabs.size(); i++)
        if (tabs[i].id == id)
            return int(i);
    return -1;
}

void TabbedModal::set_selected_tab(int index) {
    if (tab_set)
        tab_set->set_selected_tab(index, true);
}

void TabbedModal::set_selected_tab(const std::string& id) {
    const int index = find_tab(id);
    if (index >= 0)
        set_selected_tab(index);
}

void TabbedModal::set_tab_enabled(const std::string& id, bool enabled) {
    const int index = find_tab(id);
    if (index >= 0 && tab_set)
        tab_set->set_tab_enabled(index, enabled);
}

void TabbedModal::select_tab_offset(int step) {
    if (tabs.empty() || !tab_set)
        return;
    const int next = tab_set->get_next_enabled_tab(tab_set->get_selected_tab(), step);
    tab_set->set_selected_tab(next, true);
    // The selection callback has already run here. If the old tab refused to close, current_tab
    // still names it and the focus stays where it was.
    if (current_tab == next)
        tab_set->focus_selected_tab();
}

void TabbedModal::on_tab_selected(int index) {
    if (current_tab >= 0 && current_tab < int(tabs.size())) {
        TabContext& tab = tabs[size_t(current_tab)];
        if (tab.can_close_callback && !tab.can_close_callback(TabCloseContext::TabSwitch)) {
            // Puts the tab row back without notifying; a notification would enter this method
            // again.
            tab_set->set_selected_tab(current_tab, false);
            return;
        }
        if (tab.close_callback)
            tab.close_callback(TabCloseContext::TabSwitch);
    }
    current_tab = index;
}

void TabbedModal::open() {
    Modal::open();
    if (tab_set) {
        tab_set->focus_selected_tab();
        on_tab_selected(tab_set->get_selected_tab());
    }
}

// The current tab can refuse: false is returned before its close_callback runs, so the tab has not
// been told to close.
bool TabbedModal::close() {
    if (current_tab >= 0 && current_tab < int(tabs.size())) {
        TabContext& tab = tabs[size_t(current_tab)];
        if (tab.can_close_callback && !tab.can_close_callback(TabCloseContext::ModalClose))
            return false;
        if (tab.close_callback)
            tab.close_callback(TabCloseContext::ModalClose);
    }
    return Modal::close();
}

void TabbedModal::build_page() {
    body->clear_children();
    if (current_tab >= 0 && current_tab < int(tabs.size())) {
        // A copy: the callback may add tabs.
        std::function<void(ContextId, Element*)> create = tabs[size_t(current_tab)].create_callback;
        if (create)
            create(context, body);
    }
    shown_tab = current_tab;
}

void TabbedModal::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        // Building here and not in the selection callback means that several switches between two
        // updates build just the last page.
        if (shown_tab != current_tab)
            build_page();
        queue_update();
    }
    Modal::process_event(event);
}

void install_modal_flows(CoreFlowServices& flows, TabbedModal* modal) {
    auto in_modal = [modal](const std::function<void()>& step) {
        // The caller's context is closed before the lock is taken and reopened after the inner
        // block has released it. The step lambdas capture by reference, which works because
        // in_modal runs them before it returns; modal is a raw pointer and must outlive the use of
        // these flows.
        ContextId previous = try_close_current_context();
        {
            std::lock_guard lock(ui_mutex());
            ContextId c = modal->get_context();
            c.open();
            step();
            c.close();
        }
        if (!(previous == no_context))
            previous.open();
    };
    flows.set_modal_tab = [in_modal, modal](const std::string& id) { in_modal([&] { modal->set_selected_tab(id); }); };
    flows.open_modal = [in_modal, modal] { in_modal([&] { modal->open(); }); };
}

} // namespace mavlenui
