/*
 * Defines a custom engine tag whose attribute names pick a theme text colour. The engine builds
 * the node through the registered instancer and reports attribute changes, which are matched
 * against the variant table. register_element_color must run before a document that uses the tag
 * is loaded.
 */
#include "mavlenui/element_color.h"

#include "mavlenui/element.h"
#include "mavlenui/theme.h"

#include <RmlUi/Core/ElementInstancer.h>
#include <RmlUi/Core/Factory.h>

namespace mavlenui {
namespace {

const struct {
    const char* attribute;
    theme::color color;
} variants[] = {
    {"primary", theme::color::Primary}, {"secondary", theme::color::Secondary}, {"warning", theme::color::Warning},
    {"danger", theme::color::Danger},   {"success", theme::color::Success},
};

// Keyword of "inline" in the engine's display list.
constexpr int display_inline = 2;

// The factory keeps only the pointer, so the instancer is a static that outlives the registration.
Rml::ElementInstancerGeneric<ElementColor>& instancer() {
    static Rml::ElementInstancerGeneric<ElementColor> generic;
    return generic;
}

} // namespace

ElementColor::ElementColor(const Rml::String& tag) : Rml::Element(tag) {
    SetProperty(Rml::PropertyId::Display, Rml::Property(display_inline, Rml::Unit::KEYWORD));
}

ElementColor::~ElementColor() = default;

void ElementColor::OnAttributeChange(const Rml::ElementAttributes& changed_attributes) {
    Rml::Element::OnAttributeChange(changed_attributes);
    for (const auto& [name, value] : changed_attributes) {
        for (const auto& v : variants) {
            if (name == v.attribute) {
                // A temporary wrapper gives access to the theme setters; its destructor leaves the
                // node alone, so the colour stays. An alpha of uint32_t(-1) keeps the theme's own.
                mavlenui::Element wrapped(ResourceId(0), this);
                wrapped.set_color(v.color, uint32_t(-1));
            }
        }
    }
}

void register_element_color() { Rml::Factory::RegisterElementInstancer("mavlen-color", &instancer()); }

} // namespace mavlenui
