/*
 * Turns the schema of a Config into a page of editable rows and keeps widgets and Config in step.
 * An edit travels from the widget through on_change to option_value_changed, which stores it in
 * the Config. Changes on the Config's side come back as entries in option_updates, which the page
 * applies to its rows on Update events. Focus or hover on a row travels through on_focus and shows
 * that option's description beside the list. Rows and page hold plain pointers to the Config, so
 * it has to outlive them.
 */
#include "mavlenui/screens/config_options.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/slider.h"
#include "mavlenui/elements/text_input.h"
#include "mavlenui/elements/toggle.h"
#include "mavlenui/events.h"
#include "mavlenui/screens/config_modal.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"

#include <cstdio>
#include <variant>

namespace mavlenui {

using mavlen::config::Config;
using mavlen::config::ConfigOptionEnumParams;
using mavlen::config::ConfigOptionNumberParams;
using mavlen::config::ConfigOptionType;
using mavlen::config::ConfigOptionUpdateType;
using mavlen::config::OptionValue;

namespace {

// The option at this index must hold enum parameters; for another kind std::get throws
// std::bad_variant_access.
const ConfigOptionEnumParams& enum_params(const Config* config, uint64_t index) {
    return std::get<ConfigOptionEnumParams>(config->get_option(size_t(index)).params);
}
} // namespace

// Rows.

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                         Config* config, OptionChangeFn on_change, OptionFocusFn on_focus)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Hover), "div", false),
      option_id(std::move(option_id)), option_index(option_index), config(config), on_change(std::move(on_change)),
      on_focus(std::move(on_focus)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12, Unit::Dp);
    set_height_auto();
    set_width(100, Unit::Percent);
    set_as_navigation_container(uint32_t(NavigationType::Auto));
    const std::string& name = config->get_option(size_t(option_index)).name;
    ContextId c = get_current_context();
    name_label = c.create_element<Label>(this, name, 4);
    if (!name.empty()) {
        name_label->set_margin_bottom(8, Unit::Dp);
    } else {
        // A row without a name drops its top padding, so its widget moves closer to the row above.
        set_padding_top(0, Unit::Dp);
    }
    update_hidden();
}

ConfigOptionElement::~ConfigOptionElement() = default;

// With confirmation the pending value is shown, so an edit stays visible before it is applied.
OptionValue ConfigOptionElement::current_value() const {
    return config->get_requires_confirmation() ? config->get_pending_option_value(option_id)
                                               : config->get_option_value(option_id);
}

bool ConfigOptionElement::option_disabled() const { return config->is_option_disabled(size_t(option_index)); }

// Hiding a row also disables it. The former state is read before set_enabled changes it, so
// on_shown runs when a disabled row becomes visible and not on repeated calls for a row already
// shown.
void ConfigOptionElement::update_hidden() {
    const bool hidden = config->is_option_hidden(size_t(option_index));
    const bool was_enabled = is_enabled();
    set_display(hidden ? Display::None : Display::Flex);
    set_enabled(!hidden);
    if (!hidden && !was_enabled) on_shown();
}

// Focus scrolls the row into view as well, while hover leaves the list still under the pointer.
// Losing either one does not clear the description here.
void ConfigOptionElement::process_event(const Event& event) {
    if (event.type == EventType::Focus) {
        if (std::get<EventFocus>(event.variant).active) {
            on_focus(option_id);
            scroll_into_view(false);
        }
    } else if (event.type == EventType::Hover) {
        if (std::get<EventHover>(event.variant).active) on_focus(option_id);
    }
}

ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                   Config* config, OptionChangeFn on_change, OptionFocusFn on_focus)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_focus)) {
    // Replaces the margin chosen by the base constructor, which has already run.
    name_label->set_margin_bottom(4, Unit::Dp);
    ContextId c = get_current_context();
    auto* line = c.create_element<Element>(this, 0u, "div", false);
    line->set_display(Display::Flex);
    line->set_flex_direction(FlexDirection::Row);
    line->set_align_items(AlignItems::Center);
    line->set_justify_content(JustifyContent::FlexStart);
    line->set_width(100, Unit::Percent);
    line->set_gap(12, Unit::Dp);
    radio = c.create_element<Radio>(line);
    // The widget takes the focus itself, so it has to pass it on for the description to appear.
    // Writing this-> matters: the bare names would mean the constructor's parameters, which have
    // been moved from and are gone when the callback runs.
    radio->set_focus_callback([this](bool active) {
        if (active) this->on_focus(this->option_id);
    });
    radio->add_index_changed_callback([this](uint32_t index) {
        const auto& choices = enum_params(this->config, this->option_index).options;
        // Filters out the position past the end that update_value uses for "no match". The option
        // stores the value of the choice, not its position in the radio.
        if (index < choices.size()) this->on_change(this->option_id, OptionValue(choices[index].value));
    });
    note_label = c.create_element<Label>(line, std::string(), 6);
    note_label->set_color(theme::color::Primary, theme_alpha);
    // Added in schema order, so a radio index and an index into the choices mean the same entry.
    // This has to happen before update_value selects one.
    for (const auto& choice : enum_params(config, option_index).options) radio->add_option(choice.name);
    update_value();
    update_note();
    update_choices();
}

ConfigOptionEnum::~ConfigOptionEnum() = default;

// Translates the stored value into a position. With choice values 2, 5 and 9, a current value of 5
// gives position 1; a value of 7 matches none and gives 3, one past the end.
void ConfigOptionEnum::update_value() {
    const auto& choices = enum_params(config, option_index).options;
    const OptionValue current = current_value();
    // Null when the option does not hold a uint32_t; the loop is then skipped and the position
    // stays past the end.
    const uint32_t* value = std::get_if<uint32_t>(&current);
    uint32_t position = uint32_t(choices.size());
    for (size_t i = 0; value && i < choices.size(); i++) {
        if (choices[i].value == *value) {
            position = uint32_t(i);
            break;
        }
    }
    radio->set_index(position);
}

void ConfigOptionEnum::update_note() { note_label->set_text(config->get_enum_option_details(size_t(option_index))); }

// Disabling the whole option wins over the single choices. Otherwise a choice is enabled unless
// the Config lists its value as disabled.
void ConfigOptionEnum::update_choices() {
    const auto& choices = enum_params(config, option_index).options;
    if (choices.empty()) return;
    const bool whole = option_disabled();
    const auto& options = radio->get_options();
    for (size_t i = 0; i < options.size() && i < choices.size(); i++)
        options[i]->set_enabled(!whole &&
                                !config->is_enum_option_value_disabled(size_t(option_index), choices[i].value));
}

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                       Config* config, OptionChangeFn on_change, OptionFocusFn on_focus)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_focus)) {
    const auto& p = std::get<ConfigOptionNumberParams>(config->get_option(size_t(option_index)).params);
    slider = get_current_context().create_element<Slider>(this, p.percent ? SliderType::Percent : SliderType::Double);
    slider->set_width(100, Unit::Percent);
    slider->set_max_width(512, Unit::Dp);
    // Range, step and precision are set before update_value below, so the first value meets the
    // final limits.
    slider->set_min_value(p.min);
    slider->set_max_value(p.max);
    slider->set_step_value(p.step);
    slider->set_precision(p.precision);
    slider->add_value_changed_callback([this](double v) { this->on_change(this->option_id, OptionValue(v)); });
    slider->set_focus_callback([this](bool active) {
        if (active) this->on_focus(this->option_id);
    });
    update_value();
    update_disabled();
}

ConfigOptionNumber::~ConfigOptionNumber() = default;
// std::get throws if the value is not a double; the page prevents this by picking the row class
// from the option's type.
void ConfigOptionNumber::update_value() { slider->set_value(std::get<double>(current_value())); }
void ConfigOptionNumber::update_disabled() { slider->set_enabled(!option_disabled()); }

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                       Config* config, OptionChangeFn on_change, OptionFocusFn on_focus)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_focus)) {
    name_label->set_margin_bottom(4, Unit::Dp);
    text_input = get_current_context().create_element<TextInput>(this, true);
    text_input->set_width(100, Unit::Percent);
    text_input->set_max_width(100, Unit::Percent);
    // Comes before the callback is attached, so filling in the stored text is not reported as an
    // edit by the user.
    update_value();
    text_input->add_text_changed_callback(
        [this](const std::string& text) { this->on_change(this->option_id, OptionValue(text)); });
    text_input->set_focus_callback([this](bool active) {
        if (active) this->on_focus(this->option_id);
    });
}

ConfigOptionString::~ConfigOptionString() = default;
void ConfigOptionString::update_value() { text_input->set_text(std::get<std::string>(current_value())); }
void ConfigOptionString::update_disabled() { text_input->set_enabled(!option_disabled()); }

ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                   Config* config, OptionChangeFn on_change, OptionFocusFn on_focus)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_focus)) {
    name_label->set_margin_bottom(4, Unit::Dp);
    toggle = get_current_context().create_element<Toggle>(this, 0);
    // As with the text row, the stored state is set before the callback is attached and so does
    // not count as an edit.
    update_value();
    toggle->add_checked_callback([this](bool checked) { this->on_change(this->option_id, OptionValue(checked)); });
}

ConfigOptionBool::~ConfigOptionBool() = default;
void ConfigOptionBool::update_value() { toggle->set_checked(std::get<bool>(current_value())); }
void ConfigOptionBool::update_disabled() { toggle->set_enabled(!option_disabled()); }

// The page.

ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, Config* config,
                                             bool descriptions_as_markup)
    : ConfigPage(id, parent,
                 event_bit(EventType::Hover) | event_bit(EventType::Update) | event_bit(EventType::MenuAction)),
      config(config), descriptions_as_markup(descriptions_as_markup) {
    set_as_navigation_container(uint32_t(NavigationType::Vertical));
    // The rows are built before description_element exists, which is why the description methods
    // check it for null.
    render_config_options();
    ContextId c = get_current_context();
    description_element = c.create_element<Element>(body->right, 0u, "p", true);
    description_element->set_typography(7);
    description_element->set_line_height(28, Unit::Dp);
    description_element->set_padding(8, Unit::Dp);
    set_description_text("");
    // Without confirmation no Apply button is created and apply_button stays null, so code shared
    // by both kinds of page checks it first.
    if (config->get_requires_confirmation()) {
        show_footer();
        render_confirmation_footer();
    }
}

ConfigPageOptionsMenu::~ConfigPageOptionsMenu() = default;

// Rebuilds the list from the schema. Clearing the children removes the old rows, so
// option_elements must be emptied as well before it is filled again.
void ConfigPageOptionsMenu::render_config_options() {
    Element* left = body->left;
    left->clear_children();
    left->set_padding(0, Unit::Dp);
    left->set_display(Display::Block);
    left->set_position(Position::Relative);
    left->set_height(100, Unit::Percent);
    ContextId c = get_current_context();
    auto* list = c.create_element<Element>(left, 0u, "div", false);
    list->set_display(Display::Block);
    list->set_width(100, Unit::Percent);
    // Equal minimum and maximum heights hold the list at the height of its column, so long content
    // scrolls inside it instead of stretching the page.
    list->set_min_height(100, Unit::Percent);
    list->set_max_height(100, Unit::Percent);
    list->set_padding(16, Unit::Dp);
    list->set_overflow_y(Overflow::Auto);
    list->set_as_navigation_container(uint32_t(NavigationType::Vertical));

    option_elements.clear();
    // Both callbacks must be set before the loop, because the rows take copies of them on
    // construction. They capture the page, which the rows sit inside.
    description_callback = [this](const std::string& option_id) { describe_option(option_id); };
    value_change_callback = [this](const std::string& option_id, OptionValue value) {
        option_value_changed(option_id, std::move(value));
    };
    // The position in the schema becomes the row's option_index, which it later uses to ask the
    // Config for state. The order of the two must therefore stay the same.
    const auto& options = config->get_schema().options;
    for (size_t i = 0; i < options.size(); i++) {
        ConfigOptionElement* row = nullptr;
        switch (options[i].type) {
        case ConfigOptionType::Number:
            row = c.create_element<ConfigOptionNumber>(list, options[i].id, uint64_t(i), config,
                                                       value_change_callback, description_callback);
            break;
        case ConfigOptionType::String:
            row = c.create_element<ConfigOptionString>(list, options[i].id, uint64_t(i), config,
                                                       value_change_callback, description_callback);
            break;
        case ConfigOptionType::Bool:
            row = c.create_element<ConfigOptionBool>(list, options[i].id, uint64_t(i), config, value_change_callback,
                                                     description_callback);
            break;
        // Enum options land here, as does any type without a case of its own; such a type would
        // need enum parameters to work.
        default:
            row = c.create_element<ConfigOptionEnum>(list, options[i].id, uint64_t(i), config, value_change_callback,
                                                     description_callback);
            break;
        }
        // String and bool rows do not set their disabled state while being constructed, so it is
        // applied here, once the widget exists.
        row->update_disabled();
        row->update_hidden();
        option_elements.push_back(row);
    }
}

void ConfigPageOptionsMenu::render_confirmation_footer() {
    footer->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    apply_button = get_current_context().create_element<Button>(footer->right, "Apply", ButtonStyle::Secondary);
    // Nothing is pending through this page yet; later edits and Update events enable the button.
    apply_button->set_enabled(false);
    apply_button->set_as_primary_focus(true);
    apply_button->add_pressed_callback([this] {
        config::save_config_reporting(*config);
        // Asks the Config again instead of simply disabling the button, so it stays usable if
        // changes are still pending after the save.
        apply_button->set_enabled(config->has_pending_changes());
    });
}

void ConfigPageOptionsMenu::describe_option(const std::string& option_id) {
    if (!description_element) return;
    // Remembered so that process_config_updates can tell whether a changed description is the one
    // on display.
    described_option_id = option_id;
    set_description_text(config->get_option(option_id).description);
}

void ConfigPageOptionsMenu::set_description_text(const std::string& text) {
    if (!description_element) return;
    // Pages made by create_config_tab pass true, so their descriptions are handed over as markup.
    if (descriptions_as_markup) {
        description_element->set_text_unsafe(text);
    } else {
        description_element->set_text(text);
    }
}

void ConfigPageOptionsMenu::option_value_changed(const std::string& option_id, OptionValue value) {
    config->set_option_value(option_id, std::move(value));
    // The Config decides whether anything is pending, so the button follows its answer and not the
    // mere fact of an edit.
    if (config->get_requires_confirmation() && apply_button) apply_button->set_enabled(config->has_pending_changes());
}

// Compares ids one by one and returns null when no row matches, which the caller has to check.
ConfigOptionElement* ConfigPageOptionsMenu::find_option_element(const std::string& option_id) {
    for (ConfigOptionElement* row : option_elements)
        if (row->get_option_id() == option_id) return row;
    return nullptr;
}

void ConfigPageOptionsMenu::process_config_updates() {
    // Requests the next Update first, so the polling goes on whatever the updates below contain.
    queue_update();
    // Loops over a copy, because updating a widget may run its change callback and reach the
    // Config again; the list can then change without breaking the iteration.
    const auto updates = config->option_updates;
    for (const auto& entry : updates) {
        const auto& option = config->get_option(size_t(entry.option_index));
        ConfigOptionElement* row = find_option_element(option.id);
        if (!row) {
            std::printf("Failed to update conf option: '%s'\n", option.id.c_str());
            // An option without a row is reported and passed over, so the remaining entries are
            // still applied.
            continue;
        }
        // Null for the other row classes; the two enum cases below then do nothing.
        auto* enum_row = dynamic_cast<ConfigOptionEnum*>(row);
        for (ConfigOptionUpdateType kind : entry.updates) {
            switch (kind) {
            case ConfigOptionUpdateType::Disabled: row->update_disabled(); break;
            case ConfigOptionUpdateType::Hidden: row->update_hidden(); break;
            case ConfigOptionUpdateType::EnumDetails:
                if (enum_row) enum_row->update_note();
                break;
            case ConfigOptionUpdateType::EnumDisabled:
                if (enum_row) enum_row->update_choices();
                break;
            case ConfigOptionUpdateType::Value: row->update_value(); break;
            case ConfigOptionUpdateType::Description:
                // Refreshes the text just when this option was the last one described, so an
                // update to another option does not replace what the user is reading.
                if (description_element && described_option_id == option.id) set_description_text(option.description);
                break;
            }
        }
    }
    config->option_updates.clear();
}

void ConfigPageOptionsMenu::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction:
        // The menu action saves like the Apply button but leaves the button alone; the next Update
        // brings it in line.
        if (std::get<EventMenuAction>(event.variant).action == MenuAction::Apply && config->get_requires_confirmation())
            config::save_config_reporting(*config);
        break;
    case EventType::Update:
        // Catches pending changes that did not come through this page's widgets, and touches the
        // button just when its state differs.
        if (apply_button && apply_button->is_enabled() != config->has_pending_changes())
            apply_button->set_enabled(config->has_pending_changes());
        process_config_updates();
        break;
    case EventType::Hover:
        // When the pointer leaves the page the description is cleared; entering a row fills it
        // again through on_focus.
        if (!std::get<EventHover>(event.variant).active) set_description_text("");
        break;
    default: break;
    }
}

} // namespace mavlenui
