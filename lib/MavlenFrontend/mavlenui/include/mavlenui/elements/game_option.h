#pragma once
// One entry of the launcher's column of game options: a focusable button
// with a title whose text pulses while it has focus.
#include "mavlenui/elements/label.h"

#include <functional>
#include <string>

namespace mavlenui {

enum class GameOptionsMenuLayout : int32_t { Left = 0, Center = 1, Right = 2 };

class GameOption : public Element {
public:
    GameOption(ResourceId id, Element* parent, const std::string& title, std::function<void()> callback,
               GameOptionsMenuLayout layout);
    ~GameOption() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameOption"; }

    void set_title(const std::string& title);
    void set_callback(std::function<void()> callback);

    const std::string& get_title() const { return title; }
    Label* get_label() const { return label; }
    // The launcher restyles the looks of its options.
    Style& get_hover_style() { return hover_style; }
    Style& get_focus_style() { return focus_style; }
    Style& get_disabled_style() { return disabled_style; }
    Style& get_hover_disabled_style() { return hover_disabled_style; }

private:
    std::string title;
    std::function<void()> callback;
    Label* label = nullptr;
    Style hover_style{ResourceId(uint32_t(-1))};
    Style focus_style{ResourceId(uint32_t(-1))};
    Style disabled_style{ResourceId(uint32_t(-1))};
    Style hover_disabled_style{ResourceId(uint32_t(-1))};
};

} // namespace mavlenui
