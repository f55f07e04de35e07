#pragma once
// The text of the menus: a block showing one escaped text in one of the
// theme's typography entries.
#include "mavlenui/element.h"

#include <cstdint>
#include <string>

namespace mavlenui {

enum class LabelStyle : int32_t { Small = 0, Normal = 1, Large = 2, Header = 3 };

// The typography entry of a label style; -1 for a value outside the four,
// which sets no typography (the label inherits its text properties).
int label_style_typography(LabelStyle style);

class Label : public Element {
public:
    Label(ResourceId id, Element* parent, LabelStyle style);
    Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style);
    Label(ResourceId id, Element* parent, int typography);
    Label(ResourceId id, Element* parent, const std::string& text, int typography);
    ~Label() override;
    std::string_view get_type_name() override { return "Label"; }
};

} // namespace mavlenui
