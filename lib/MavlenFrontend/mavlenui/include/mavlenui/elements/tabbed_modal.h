#pragma once
// A modal whose header carries a tab set and whose body shows the page of
// the selected tab, built by the tab's create callback in the next UI frame.
// Each tab may veto being left and is told when it is left.
#include "mavlenui/elements/modal.h"
#include "mavlenui/elements/tabs.h"

#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

struct CoreFlowServices;

enum class TabCloseContext : int32_t { TabSwitch = 0, ModalClose = 1 };

struct TabContext {
    virtual ~TabContext() = default;
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> create_callback;
    std::function<bool(TabCloseContext)> can_close_callback;
    std::function<void(TabCloseContext)> close_callback;
};

class TabbedModal : public Modal {
public:
    TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type);
    ~TabbedModal() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TabbedModal"; }
    void open() override;
    bool close() override;

    static TabbedModal* create(ModalType type);

    void add_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create_callback,
                 std::function<bool(TabCloseContext)> can_close_callback = {},
                 std::function<void(TabCloseContext)> close_callback = {});
    void add_tab(const TabContext& tab);
    void set_selected_tab(int index);
    void set_selected_tab(const std::string& id);
    void set_tab_enabled(const std::string& id, bool enabled);
    void select_tab_offset(int step);

    TabSet* get_tab_set() const { return tab_set; }
    int get_shown_tab() const { return shown_tab; }
    int get_current_tab() const { return current_tab; }
    const std::vector<TabContext>& get_tabs() const { return tabs; }

protected:
    void initialize_tab(TabContext& tab);
    void on_tab_selected(int index);

private:
    int find_tab(const std::string& id) const;
    void build_page();

    std::vector<TabContext> tabs;
    TabSet* tab_set = nullptr;
    int shown_tab = -1;
    int current_tab = -1;
};

// The configuration modal's operations of the core flows, for a tabbed modal
// that stands in for it or is it: set_modal_tab selects a tab by id,
// open_modal opens the modal. Both run on the calling thread (the main thread
// in the drop flow) with the UI mutex taken and the modal's context open.
void install_modal_flows(CoreFlowServices& flows, TabbedModal* modal);

} // namespace mavlenui
