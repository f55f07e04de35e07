/*
 * Builds a modal dialog with a grid of player cards and a footer of buttons, and keeps it in step
 * with the player assignment that mavleninput runs. The free functions at the end create the modal
 * in a context of its own, then show and hide it. While open it polls: an Update event refreshes
 * the cards and buttons from mavleninput and queues the next one. The footer switches between an
 * assigning state, with Retry and Confirm, and a reviewing state, with Keep players and Reassign.
 * init_assign_players_modal has to run first, since opening and closing do nothing without a
 * modal.
 */
#include "mavlenui/screens/assign_players.h"

#include "mavleninput/players.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/player_card.h"
#include "mavlenui/events.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_state.h"

namespace mavlenui {

// Set by the constructor and cleared by the destructor, so the free functions can test it for
// null.
AssignPlayersModal* assign_players_modal = nullptr;
ContextId assign_players_context = no_context;

namespace {

Element* div(Element* parent) { return get_current_context().create_element<Element>(parent, 0u, "div", false); }

// Pinning the four edges to 0 stretches the element over its containing block without giving it a
// size.
void fill(Element* e) {
    e->set_position(Position::Absolute);
    e->set_top(0, Unit::Dp);
    e->set_right(0, Unit::Dp);
    e->set_bottom(0, Unit::Dp);
    e->set_left(0, Unit::Dp);
}

// Auto width and basis let a group shrink to its buttons, so the footer's SpaceBetween can push
// the two groups to opposite ends.
Container* footer_group(Element* footer, JustifyContent justify) {
    auto* group = get_current_context().create_element<Container>(footer, FlexDirection::Row, justify, 0u);
    group->set_align_items(AlignItems::Center);
    group->set_width_auto();
    group->set_height_auto();
    group->set_flex_basis_auto();
    group->set_gap(12, Unit::Dp);
    return group;
}
} // namespace

AssignPlayersModal::AssignPlayersModal(ResourceId id, Document* parent)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(theme::color::Transparent, theme_alpha);
    // Replaces the Flex set above: the modal stays hidden until open() gives it a display again.
    set_display(Display::None);
    set_as_navigation_container(uint32_t(NavigationType::Auto));
    assign_players_modal = this;
    ContextId c = get_current_context();

    Element* overlay = div(this);
    overlay->set_background_color(theme::color::BGOverlay, theme_alpha);
    fill(overlay);
    // Created after the overlay, so the dialog inside it is painted on top.
    Element* centring = div(this);
    centring->set_display(Display::Flex);
    fill(centring);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);
    Element* dialog = div(centring);
    dialog->set_display(Display::Flex);
    dialog->set_position(Position::Relative);
    dialog->set_flex(1, 1, 100, Unit::Percent);
    dialog->set_flex_direction(FlexDirection::Column);
    dialog->set_width(100, Unit::Percent);
    dialog->set_gap(20, Unit::Dp);
    // With the 100 percent width, the dialog fills a narrow screen and stops growing at 700 dp.
    dialog->set_max_width(700, Unit::Dp);
    dialog->set_height_auto();
    dialog->set_margin_auto();
    dialog->set_border_width(theme::border_width, Unit::Dp);
    dialog->set_border_radius(theme::border_radius_large, Unit::Dp);
    dialog->set_border_color(theme::color::Border, theme_alpha);
    dialog->set_background_color(theme::color::ModalOverlay, theme_alpha);

    // An invisible button that holds the focus while no footer button can be used. Its absolute
    // position takes it out of the column, so the 20 dp gap is not spent on it.
    focus_catcher = c.create_element<Element>(dialog, 0u, "button", false);
    focus_catcher->set_position(Position::Absolute);
    focus_catcher->set_width(0, Unit::Dp);
    focus_catcher->set_height(0, Unit::Dp);
    focus_catcher->set_opacity(0);
    focus_catcher->enable_focus();

    Element* title = div(dialog);
    title->set_display(Display::Block);
    title->set_width(100, Unit::Percent);
    title->set_height_auto();
    title->set_padding_top(16, Unit::Dp);
    title->set_padding_left(20, Unit::Dp);
    title->set_padding_right(20, Unit::Dp);
    c.create_element<Label>(title, "Assign Players", 2);

    card_area = div(dialog);
    card_area->set_width(100, Unit::Percent);
    card_area->set_padding_left(20, Unit::Dp);
    card_area->set_padding_right(20, Unit::Dp);
    card_area->set_padding_top(0, Unit::Dp);
    card_area->set_padding_bottom(0, Unit::Dp);

    Element* footer = div(dialog);
    footer->set_display(Display::Flex);
    footer->set_position(Position::Relative);
    footer->set_flex_direction(FlexDirection::Row);
    footer->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    footer->set_align_items(AlignItems::Center);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_width(100, Unit::Percent);
    footer->set_height_auto();
    footer->set_padding_top(0, Unit::Dp);
    footer->set_padding_bottom(20, Unit::Dp);
    footer->set_padding_left(20, Unit::Dp);
    footer->set_padding_right(20, Unit::Dp);
    Container* left = footer_group(footer, JustifyContent::FlexStart);
    Container* right = footer_group(footer, JustifyContent::FlexEnd);

    keep_players_button = c.create_element<Button>(left, "Keep players", ButtonStyle::Tertiary);
    keep_players_button->set_enabled(false);
    keep_players_button->add_pressed_callback([] { mavleninput::finish_player_assignment(); });
    retry_button = c.create_element<Button>(right, "Retry", ButtonStyle::Warning);
    retry_button->set_enabled(false);
    retry_button->add_pressed_callback([this] { retry(); });
    confirm_button = c.create_element<Button>(right, "Confirm", ButtonStyle::Primary);
    confirm_button->set_enabled(false);
    confirm_button->add_pressed_callback([] { mavleninput::commit_player_assignment(); });
}

AssignPlayersModal::~AssignPlayersModal() {
    // The comparison keeps a modal that is destroyed late from clearing the pointer to a newer
    // one.
    if (assign_players_modal == this) assign_players_modal = nullptr;
}

// Needs an open context, because it creates elements. The vector holds plain pointers to the
// cards, so it is cleared together with the children they point to.
void AssignPlayersModal::rebuild_cards() {
    card_area->clear_children();
    cards.clear();
    const uint64_t n = mavleninput::get_max_players();
    // Up to 12 players fit in three rows of four; from 13 on, a bordered area of at most 528 dp
    // scrolls. Both branches set the same properties, so a rebuild with another count keeps
    // nothing of the former layout.
    if (n < 13) {
        card_area->set_max_height(1080, Unit::Dp);
        card_area->set_overflow_y(Overflow::Auto);
        card_area->set_padding_top(0, Unit::Dp);
        card_area->set_padding_bottom(0, Unit::Dp);
        card_area->set_border_top_width(0, Unit::Dp);
        card_area->set_border_bottom_width(0, Unit::Dp);
        card_area->set_border_color(theme::color::Transparent, theme_alpha);
    } else {
        card_area->set_overflow_y(Overflow::Auto);
        card_area->set_max_height(528, Unit::Dp);
        card_area->set_padding_top(20, Unit::Dp);
        card_area->set_padding_bottom(20, Unit::Dp);
        card_area->set_border_top_width(theme::border_width, Unit::Dp);
        card_area->set_border_bottom_width(theme::border_width, Unit::Dp);
        card_area->set_border_color(theme::color::Border, theme_alpha);
    }
    ContextId c = get_current_context();
    Element* row = nullptr;
    for (uint64_t i = 0; i < n; i++) {
        // True for i = 0, so row is set before the first card needs it, and again at 4, 8 and so
        // on.
        if (i % 4 == 0) {
            row = div(card_area);
            row->set_display(Display::Flex);
            row->set_flex_direction(FlexDirection::Row);
            row->set_justify_content(JustifyContent::SpaceBetween);
            row->set_align_items(AlignItems::Center);
            row->set_width(100, Unit::Percent);
            row->set_gap(12, Unit::Dp);
            row->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
        }
        auto* card = c.create_element<PlayerCard>(row, int(i), true);
        if (n >= 13) {
            // The negative margin overlaps neighbouring rows: 20 below one card plus 20 above the
            // next, less 20, leaves 20 dp between their contents.
            card->set_margin_top(-20, Unit::Dp);
            card->set_padding_top(20, Unit::Dp);
            card->set_padding_bottom(20, Unit::Dp);
        } else if (i + 4 < n) {
            // Pads a card that has another one below it in its column: with n = 8, cards 0 to 3
            // are padded and 4 to 7 are not.
            card->set_padding_bottom(20, Unit::Dp);
        }
        cards.push_back(card);
    }
    // Fills up a short last row so that SpaceBetween keeps its cards under those above. For n = 6
    // the remainder is 2, so two spacers of 128 dp are added. A single row has no columns to match
    // and gets none.
    if (n > 4 && n % 4 != 0)
        for (uint64_t s = 0; s < 4 - n % 4; s++) div(row)->set_width(128, Unit::Dp);
}

// Called when the state changes and not on each Update, because the reviewing branch moves the
// focus and would keep pulling it away from the user.
void AssignPlayersModal::update_buttons() {
    if (mavleninput::is_assigning_players()) {
        keep_players_button->set_display(Display::None);
        keep_players_button->set_enabled(false);
        retry_button->set_enabled(false);
        retry_button->set_text("Retry");
        // Whether Confirm can be pressed is left to the Update handler, which knows when enough
        // players are assigned.
        confirm_button->set_display(Display::Flex);
    } else {
        keep_players_button->set_display(Display::Flex);
        retry_button->set_enabled(true);
        retry_button->set_text("Reassign");
        const bool keep = mavleninput::has_enough_players();
        // Has to come before the focus call, since a disabled button cannot take the focus;
        // without enough players the focus goes to Reassign instead.
        keep_players_button->set_enabled(keep);
        (keep ? static_cast<Element*>(keep_players_button) : retry_button)->focus();
        confirm_button->set_display(Display::None);
    }
    was_assigning = mavleninput::is_assigning_players();
}

void AssignPlayersModal::retry() {
    // The catcher takes the focus first, because update_buttons below disables the Retry button
    // that was just pressed.
    focus_catcher->set_enabled(true);
    focus_catcher->enable_focus();
    focus_catcher->focus();
    // Must precede update_buttons, which picks the footer by asking whether an assignment is
    // running.
    mavleninput::start_player_assignment();
    update_buttons();
}

void AssignPlayersModal::update_focus_catcher(bool wanted) {
    if (wanted) {
        if (!focus_catcher->is_enabled()) {
            focus_catcher->set_enabled(true);
            focus_catcher->enable_focus();
        }
        focus_catcher->focus();
    } else if (focus_catcher->is_enabled() && get_current_context().get_focused_element() != focus_catcher) {
        // Reached once the focus has moved elsewhere. Until then the catcher stays enabled, so the
        // focused element is not switched off under the user; afterwards navigation cannot land on
        // it.
        focus_catcher->set_enabled(false);
        focus_catcher->set_focusable(false);
    }
}

// Expects the modal's context to be open, which open_assign_players_modal takes care of, as the
// cards are created here.
void AssignPlayersModal::open() {
    is_open = true;
    set_display(Display::Block);
    rebuild_cards();
    update_buttons();
    // Starts the chain of Update events that process_event keeps going.
    queue_update();
}

void AssignPlayersModal::close() {
    set_display(Display::None);
    // Ends the polling too: process_event returns early when closed and queues no further update.
    is_open = false;
}

void AssignPlayersModal::process_event(const Event& event) {
    if (!is_open) return;
    if (event.type == EventType::Update) {
        // The player limit can change while the dialog is open, which makes the present cards
        // stale.
        if (cards.empty() || cards.size() != mavleninput::get_max_players()) rebuild_cards();
        for (PlayerCard* card : cards) card->update_assignment_display();
        const bool assigning = mavleninput::is_assigning_players();
        if (assigning) {
            // Focus catcher and buttons work in opposition: until enough players are assigned the
            // catcher holds the focus and both buttons are disabled, then the catcher lets go and
            // they are enabled.
            const bool enough = mavleninput::has_enough_assigned_players();
            update_focus_catcher(!enough);
            confirm_button->set_enabled(enough);
            retry_button->set_enabled(enough);
        } else {
            update_focus_catcher(false);
            // The assignment ended without finishing (Escape): back to the
            // reviewing footer, so the user can keep the players or reassign.
            if (was_assigning) update_buttons();
        }
        // Stored after the comparison above, which needs the value from the previous update.
        was_assigning = assigning;
        queue_update();
    } else if (event.type == EventType::MenuAction) {
        if (mavleninput::assignment_waiting_for_players()) return;
        if (std::get<EventMenuAction>(event.variant).action != MenuAction::Back) return;
        // "Keep players" disabled cannot take the focus: Back leaves at once.
        if (!keep_players_button->is_enabled() ||
            get_current_context().get_focused_element() == keep_players_button) {
            mavleninput::finish_player_assignment();
        } else {
            // The first Back moves to Keep players, and a second one, with that button focused,
            // finishes.
            keep_players_button->focus();
        }
    }
}

void init_assign_players_modal() {
    // One context is open at a time here, so the caller's is closed for the duration and reopened
    // at the end, if there was one.
    ContextId previous = try_close_current_context();
    assign_players_context = create_context();
    assign_players_context.open();
    assign_players_context.create_element<AssignPlayersModal>(assign_players_context.get_root_element());
    assign_players_context.close();
    if (!(previous == no_context)) previous.open();
}

void open_assign_players_modal() {
    if (!assign_players_modal) return;
    ContextId previous = try_close_current_context();
    if (!is_context_shown(assign_players_context)) show_context(assign_players_context);
    assign_players_context.open();
    assign_players_modal->open();
    assign_players_context.close();
    if (!(previous == no_context)) previous.open();
}

void close_assign_players_modal() {
    if (!assign_players_modal) return;
    if (is_context_shown(assign_players_context)) {
        assign_players_modal->set_display(Display::None);
        hide_context(assign_players_context);
    }
    // Stands outside the check so that is_open is reset even when the context was already hidden.
    assign_players_modal->close();
}

} // namespace mavlenui
