#pragma once
// Inline text coloured by a theme colour chosen with a bare attribute, as in
// <mavlen-color primary>On</mavlen-color>.
#include <RmlUi/Core/Element.h>

namespace mavlenui {

class ElementColor : public Rml::Element {
public:
    explicit ElementColor(const Rml::String& tag);
    ~ElementColor() override;

protected:
    void OnAttributeChange(const Rml::ElementAttributes& changed_attributes) override;
};

// Registers the element under "mavlen-color" with the engine's factory.
void register_element_color();

} // namespace mavlenui
