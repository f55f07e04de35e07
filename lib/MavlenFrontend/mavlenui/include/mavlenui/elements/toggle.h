#pragma once
// An on/off switch: a pill whose round thumb slides right when checked and
// left when unchecked (740 dp/s). The icon toggle shows an icon at each end,
// the left one for unchecked, the right one for checked.
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/layout_elements.h"

#include <array>
#include <functional>
#include <vector>

namespace mavlenui {

struct ToggleColors {
    theme::color border;
    theme::color hover_background; // hover and focus
    theme::color thumb;
    theme::color disabled_thumb;
};

class Toggle : public Element {
public:
    Toggle(ResourceId id, Element* parent, int32_t large);
    ~Toggle() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Toggle"; }
    virtual ToggleColors get_unchecked_colors();
    virtual ToggleColors get_checked_colors();
    virtual void set_checked_internal(bool checked, bool animate, bool force, bool notify);

    void set_checked(bool value) { set_checked_internal(value, false, false, false); }
    bool is_checked() const { return checked; }
    void add_checked_callback(std::function<void(bool)> callback);

    Element* get_thumb() const { return thumb; }
    Element* get_outline() const { return pseudo_border; }
    float get_thumb_position() const { return thumb_position; }
    // The thumb's left offset (dp) for a state.
    float target_offset(bool for_checked) const;

protected:
    // The state styles of one part, in the order they are registered.
    enum Slot { Hover, Focus, Disabled, Checked, CheckedHover, CheckedFocus, CheckedDisabled, SlotCount };
    struct PartStyles {
        std::array<Style, SlotCount> styles{Style(no_resource), Style(no_resource), Style(no_resource),
                                            Style(no_resource), Style(no_resource), Style(no_resource),
                                            Style(no_resource)};
    };
    void fill_styles(const ToggleColors& colors, bool checked_group);
    void set_state_on_parts(const std::string& state, bool on);

    Element* thumb = nullptr;
    PseudoBorder* pseudo_border = nullptr;
    FocusBorder* focus_border = nullptr;
    float thumb_position = 0;
    int64_t last_update_time = 0;
    std::vector<std::function<void(bool)>> checked_callbacks;
    PartStyles pill_styles, outline_styles, thumb_styles;
    bool checked = false;
    int32_t large;

private:
    void animate_step();
};

class IconToggle : public Toggle {
public:
    IconToggle(ResourceId id, Element* parent, std::string_view left_icon_path, std::string_view right_icon_path,
               int32_t large);
    ~IconToggle() override;
    std::string_view get_type_name() override { return "IconToggle"; }
    ToggleColors get_unchecked_colors() override;
    void set_checked_internal(bool checked, bool animate, bool force, bool notify) override;

    Svg* get_left_icon() const { return left_icon; }
    Svg* get_right_icon() const { return right_icon; }

private:
    Svg* left_icon = nullptr;
    Svg* right_icon = nullptr;
};

} // namespace mavlenui
