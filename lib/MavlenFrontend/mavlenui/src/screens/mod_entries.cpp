/*
 * Builds the pieces of a mod list screen: rows with a thumbnail and text, a box whose height
 * slides towards a target, and a panel with details and controls for one mod. A ModEntryButton
 * takes the input events, passes selection and drags to its callbacks together with its index, and
 * leaves the drawing to the ModEntryView it creates. Animation runs on Update events that an
 * element queues for itself, so the focus pulse and the height change each stop once a handler no
 * longer queues another. ModDetailsPanel shows what set_mod_details gives it and reports toggling
 * and configuring through callbacks.
 */
#include "mavlenui/screens/mod_entries.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_clock.h"
#include "mavlenui/ui_context.h"

#include <mavlen/mods/mods.h>

#include <algorithm>
#include <cmath>

namespace mavlenui {

namespace {

constexpr float spacer_speed_dp_per_s = 1000.0f;
// Differences below this many dp count as arrived, so the float comparison always ends the
// animation and the height finishes exactly on the target.
constexpr float spacer_snap_dp = 0.01f;

// Frame clock ticks are 100 ns long here, so 10,000,000 ticks make one second. The spacer relies
// on this when it divides by 1e9.
int64_t clock_ns() { return frame_clock_ticks() * 100; }

} // namespace

// Joins the names behind a fixed prefix: {"A", "B"} gives "Authors: A, B". The separator goes
// before each name, a space for the first and a comma for the rest, so an empty list gives just
// "Authors:" with nothing trailing.
std::string mod_authors_text(const std::vector<std::string>& authors) {
    std::string text = "Authors:";
    for (std::size_t i = 0; i < authors.size(); i++)
        text += (i == 0 ? " " : ", ") + authors[i];
    return text;
}

// Subscribes to Update alone; clicks, hover and focus arrive at the owning ModEntryButton, which
// switches the named styles on this element. The base look is set first, and the styles registered
// below override parts of it while their names are enabled.
ModEntryView::ModEntryView(ResourceId id, Element* parent)
    : Element(id, parent, event_bit(EventType::Update), "div", false) {
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(4, Unit::Dp);
    set_border_left_width(2, Unit::Dp);
    set_border_color(theme::color::WhiteA5, theme_alpha);
    set_background_color(theme::color::WhiteA5, theme_alpha);
    set_cursor(Cursor::Pointer);
    set_color(theme::color::Text, theme_alpha);

    checked_style.set_border_color(theme::color::BorderSolid, theme_alpha);
    checked_style.set_color(theme::color::White, theme_alpha);
    checked_style.set_background_color(theme::color::WhiteA20, theme_alpha);
    hover_style.set_border_color(theme::color::BorderHard, theme_alpha);
    checked_hover_style.set_border_color(theme::color::Text, theme_alpha);
    focus_style.set_border_color(theme::color::SecondaryA80, theme_alpha);
    // The styles are registered by address and are members of this object, so they must stay in
    // place as long as the element uses them. process_event depends on this too: it edits
    // focus_style in place and then reapplies the styles.
    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    // This style is tied to both names together, which gives a selected row under the pointer its
    // own border instead of the plain hover one.
    add_style(&checked_hover_style, std::vector<std::string>{"checked", "hover"});
    add_style(&focus_style, "focus");

    thumbnail = context.create_element<Image>(this, "");
    // All four setters share one signature, so a loop over member pointers fixes the size at 120
    // dp. Setting the minimums as well keeps the flex row from squeezing the image when the text
    // is long.
    for (auto setter : {&Style::set_width, &Style::set_height, &Style::set_min_width, &Style::set_min_height})
        (thumbnail->*setter)(120, Unit::Dp);
    thumbnail->set_background_color(theme::color::BGOverlay, theme_alpha);

    text_column = context.create_element<Element>(this, 0u, "div", false);
    text_column->set_width_auto();
    text_column->set_margin_left(16, Unit::Dp);
    text_column->set_padding_top(8, Unit::Dp);
    text_column->set_padding_bottom(8, Unit::Dp);
    // The cap equals the thumbnail height and the overflow is hidden, so a long description is
    // clipped rather than making the row taller than its neighbours.
    text_column->set_max_height(120, Unit::Dp);
    text_column->set_overflow_y(Overflow::Hidden);
    name_label = context.create_element<Label>(text_column, LabelStyle::Large);
    description_label = context.create_element<Label>(text_column, LabelStyle::Normal);
    description_label->set_margin_top(4, Unit::Dp);
    description_label->set_color(theme::color::TextDim, theme_alpha);
}

ModEntryView::~ModEntryView() = default;

// Drives the focus pulse one frame at a time: it recolours focus_style, reapplies the styles and
// queues the next update. When "focus" is disabled the early return queues nothing, which ends the
// loop. Something else has to queue the first update, and ModEntryButton::set_focused does so.
void ModEntryView::process_event(const Event& event) {
    if (event.type != EventType::Update || !is_style_enabled("focus"))
        return;
    focus_style.set_color(get_pulse_color(750));
    apply_styles();
    queue_update();
}

void ModEntryView::set_mod_details(const mavlen::mods::ModDetails& details) {
    name_label->set_text(details.display_name);
    description_label->set_text(details.short_description);
}

void ModEntryView::set_mod_thumbnail(const std::string& name) { thumbnail->set_src(name); }
// A disabled mod is drawn at half opacity. This touches no named style, so it combines freely with
// checked, hover and focus.
void ModEntryView::set_mod_enabled(bool enabled) { set_opacity(enabled ? 1.0f : 0.5f); }
void ModEntryView::set_selected(bool selected) { set_style_enabled("checked", selected); }
void ModEntryView::set_focus(bool focus) { set_style_enabled("focus", focus); }

// The index is handed back through both callbacks as uint32_t, so it must not be negative and has
// to match the position the callback's owner expects.
ModEntryButton::ModEntryButton(ResourceId id, Element* parent, int index_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Drag),
              "div", false),
      index(index_) {
    set_drag(Drag::Drag);
    enable_focus();
    view = get_current_context().create_element<ModEntryView>(this);
}

ModEntryButton::~ModEntryButton() = default;

void ModEntryButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        if (selected_callback)
            selected_callback(uint32_t(index));
        set_focused(active);
        break;
    }
    case EventType::Hover:
        // Hover is received by the button but drawn by the view, so the style is switched on the
        // child.
        view->set_style_enabled("hover", std::get<EventHover>(event.variant).active);
        break;
    case EventType::Drag:
        if (drag_callback)
            drag_callback(uint32_t(index), std::get<EventDrag>(event.variant));
        break;
    default:
        break;
    }
}

// Besides restyling the row, this marks the button as primary focus while it is selected and
// clears that mark when it is not.
void ModEntryButton::set_selected(bool selected) {
    view->set_selected(selected);
    set_as_primary_focus(selected);
}

void ModEntryButton::set_focused(bool focused) {
    view->set_focus(focused);
    // set_focus only switches the style; this queued update is what starts the pulse in
    // ModEntryView::process_event. When focus is lost, the same update finds the style off and
    // returns without queuing another.
    view->queue_update();
    if (focused)
        scroll_into_view(false);
}

ModEntrySpacer::ModEntrySpacer(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    // The border keeps its width at all times and is transparent when not highlighted, so
    // set_highlighted changes colours without shifting the layout.
    set_border_width(theme::border_width, Unit::Dp);
    set_border_color(theme::color::Transparent, theme_alpha);
}

ModEntrySpacer::~ModEntrySpacer() = default;

// Ends or continues the animation. Within the snap distance it takes over the exact target and
// queues nothing; otherwise it asks for another Update, whose handler calls this again.
void ModEntrySpacer::check_height_animation() {
    if (std::fabs(target_height - current_height) < spacer_snap_dp) {
        current_height = target_height;
        set_height(current_height, Unit::Dp);
    } else {
        queue_update();
    }
}

// Without animation the height jumps at once, and an update still queued from an earlier animation
// does no harm because current and target are then equal. With animation, the current height is
// kept as the starting point, so a new target in mid-slide continues smoothly.
void ModEntrySpacer::set_target_height(float height, bool animate) {
    target_height = height;
    if (!animate) {
        current_height = height;
        set_height(height, Unit::Dp);
        return;
    }
    // The clock must be restarted here. Otherwise the first step would cover all the time since
    // the last animation and jump straight to the target.
    last_update_time = clock_ns();
    check_height_animation();
}

void ModEntrySpacer::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    const int64_t now = clock_ns();
    // The step depends on elapsed time, not on the frame count: 16 ms moves the height by 16 dp,
    // so 100 dp takes about a tenth of a second. A clock that steps back is clamped to zero, which
    // keeps the height from moving away from the target.
    const float dt = std::max(0.0f, float(double(now - last_update_time) / 1e9));
    last_update_time = now;
    const float step = spacer_speed_dp_per_s * dt;
    if (current_height < target_height)
        current_height = std::min(target_height, current_height + step);
    else
        current_height = std::max(target_height, current_height - step);
    set_height(current_height, Unit::Dp);
    check_height_animation();
}

void ModEntrySpacer::set_highlighted(bool on) {
    highlighted = on;
    if (on) {
        set_border_color(theme::color::PrimaryL, theme_alpha);
        set_background_color(theme::color::PrimaryL, 63);
    } else {
        set_border_color(theme::color::Transparent, theme_alpha);
        set_background_color(theme::color::Transparent, theme_alpha);
    }
}

ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    ContextId context = get_current_context();
    // Marks the version as not set until set_mod_details replaces the whole struct.
    mod_details.version.major = mod_details.version.minor = mod_details.version.patch = -1;
    set_flex(1, 1, 200, Unit::Percent);
    set_height(100, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(theme::color::BGOverlay, theme_alpha);

    header = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    header->set_flex(0, 0);
    header->set_padding(16, Unit::Dp);
    header->set_gap(16, Unit::Dp);
    header->set_background_color(theme::color::BGShadow, theme_alpha);
    header->set_border_bottom_width(theme::border_width, Unit::Dp);
    header->set_border_bottom_color(theme::color::BorderSoft, theme_alpha);

    thumbnail_column = context.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly, 0u);
    thumbnail_column->set_flex(0, 0);
    thumbnail = context.create_element<Image>(thumbnail_column, "");
    thumbnail->set_width(100, Unit::Dp);
    thumbnail->set_height(100, Unit::Dp);
    thumbnail->set_background_color(theme::color::BGOverlay, theme_alpha);

    title_column = context.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly, 0u);
    title_column->set_flex(1, 1, 100, Unit::Percent);
    title_column->set_text_align(TextAlign::Left);
    title_label = context.create_element<Label>(title_column, LabelStyle::Header);
    version_label = context.create_element<Label>(title_column, LabelStyle::Large);

    body = context.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body->set_text_align(TextAlign::Left);
    body->set_padding(16, Unit::Dp);
    authors_label = context.create_element<Label>(body, LabelStyle::Large);
    authors_label->set_margin_bottom(16, Unit::Dp);
    description_label = context.create_element<Label>(body, LabelStyle::Large);

    footer = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceBetween, 0u);
    footer->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    footer->set_flex(0, 0);
    footer->set_padding(16, Unit::Dp);
    footer->set_border_top_width(theme::border_width, Unit::Dp);
    footer->set_border_top_color(theme::color::BorderSoft, theme_alpha);
    footer->set_background_color(theme::color::BGShadow, theme_alpha);

    toggle_row = context.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    toggle_row->set_align_items(AlignItems::Center);
    toggle_row->set_gap(16, Unit::Dp);
    enable_toggle = context.create_element<Toggle>(toggle_row, 1);
    // The callback member is looked up when the toggle changes, not now, so it may be assigned or
    // replaced after construction, and an empty one is ignored. The lambda captures this, which
    // ties it to the panel's lifetime; the toggle sits inside the panel.
    enable_toggle->add_checked_callback([this](bool checked) {
        if (mod_toggled_callback)
            mod_toggled_callback(checked);
    });
    toggle_label = context.create_element<Label>(toggle_row, "", LabelStyle::Small);
    toggle_label->set_color(theme::color::Primary, theme_alpha);

    configure_button = context.create_element<Button>(footer, "Configure", ButtonStyle::Secondary, 72);
    configure_button->add_pressed_callback([this] {
        if (mod_configure_callback)
            mod_configure_callback();
    });
}

ModDetailsPanel::~ModDetailsPanel() = default;

// Refreshes the whole panel from one call, so nothing from the previously shown mod remains.
// toggle_enabled and toggle_locked are independent: the first decides whether the toggle reacts,
// the second whether the reason label is shown. Callers that lock the toggle have to pass both.
void ModDetailsPanel::set_mod_details(const mavlen::mods::ModDetails& details, const std::string& thumbnail_name,
                                      bool mod_enabled, bool toggle_enabled, bool toggle_locked,
                                      bool configure_enabled, int issue_kind) {
    mod_details = details;
    thumbnail->set_src(thumbnail_name);
    title_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(mod_authors_text(details.authors));
    description_label->set_text(details.description);
    enable_toggle->set_checked(mod_enabled);
    enable_toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(configure_enabled);
    toggle_label->set_display(toggle_locked ? Display::Block : Display::None);
    // The text is set only while the label is visible. A nonzero issue_kind picks the matching
    // compatibility text, and zero means the lock comes from another enabled mod that depends on
    // this one.
    if (toggle_locked)
        toggle_label->set_text(issue_kind != 0 ? mavlen::mods::get_compatibility_issue_text(
                                                     mavlen::mods::CompatibilityIssueKind(uint32_t(issue_kind)))
                                               : std::string("A currently enabled mod requires this mod"));
}

void ModDetailsPanel::disable_toggle() { enable_toggle->set_enabled(false); }

} // namespace mavlenui
