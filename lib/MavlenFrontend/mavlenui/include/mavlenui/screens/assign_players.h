#pragma once
// The assign-players modal: one compact player card per slot while the input
// library fills the slots from presses, with "Keep players", "Retry" or
// "Reassign" and "Confirm" in its footer. It lives alone in a context of its
// own, shown above the others while open.
#include "mavlenui/document.h"
#include "mavlenui/element.h"
#include "mavlenui/ui_context.h"

#include <vector>

namespace mavlenui {

class Button;
class PlayerCard;

class AssignPlayersModal : public Element {
public:
    AssignPlayersModal(ResourceId id, Document* parent);
    ~AssignPlayersModal() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "AssignPlayersModal"; }

    void open();
    void close();
    bool get_is_open() const { return is_open; }
    const std::vector<PlayerCard*>& get_cards() const { return cards; }
    Element* get_card_area() const { return card_area; }
    Element* get_focus_catcher() const { return focus_catcher; }
    Button* get_keep_players_button() const { return keep_players_button; }
    Button* get_retry_button() const { return retry_button; }
    Button* get_confirm_button() const { return confirm_button; }

private:
    void rebuild_cards();
    void update_buttons();
    void update_focus_catcher(bool wanted);
    void retry();

    bool is_open = false;
    bool was_assigning = false;
    Element* card_area = nullptr;
    Element* focus_catcher = nullptr;
    std::vector<PlayerCard*> cards;
    Button* keep_players_button = nullptr;
    Button* retry_button = nullptr;
    Button* confirm_button = nullptr;
};

extern AssignPlayersModal* assign_players_modal;
extern ContextId assign_players_context;

void init_assign_players_modal();
void open_assign_players_modal();
void close_assign_players_modal();

} // namespace mavlenui
