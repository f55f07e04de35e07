/*
 * Creates text elements whose font settings come from a theme typography index, given either
 * directly or through a named label style.
 */
#include "mavlenui/elements/label.h"

#include "mavlenui/theme.h"

namespace mavlenui {

int label_style_typography(LabelStyle style) {
    switch (style) {
    case LabelStyle::Small: return 6;
    case LabelStyle::Normal: return 7;
    case LabelStyle::Large: return 4;
    case LabelStyle::Header: return 2;
    }
    // Stands for "no typography": apply_typography skips negative values, so the label keeps the
    // settings it already has.
    return -1;
}

namespace {
// An index outside the theme's table is ignored without an error. The sign is tested before the
// cast, as -1 would turn into a huge unsigned number.
void apply_typography(Label& label, int typography) {
    if (typography >= 0 && uint32_t(typography) < theme::typography_count)
        label.set_typography(uint32_t(typography));
}
} // namespace

Label::Label(ResourceId id, Element* parent, LabelStyle style) : Element(id, parent, 0, "div", true) {
    apply_typography(*this, label_style_typography(style));
}

Label::Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style) : Label(id, parent, style) {
    set_text(text);
}

Label::Label(ResourceId id, Element* parent, int typography) : Element(id, parent, 0, "div", true) {
    apply_typography(*this, typography);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, int typography)
    : Label(id, parent, typography) {
    set_text(text);
}

Label::~Label() = default;

} // namespace mavlenui
