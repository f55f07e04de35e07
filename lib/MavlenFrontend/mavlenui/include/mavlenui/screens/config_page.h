#pragma once
// The frame of every page of the configuration modal: an optional header
// bar, a body of two columns and an optional footer bar. The modal's own
// header bar is a header of this kind.
#include "mavlenui/layout_elements.h"

namespace mavlenui {

class ConfigHeaderFooter : public Element {
public:
    ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header);
    ~ConfigHeaderFooter() override;
    std::string_view get_type_name() override { return "ConfigHeaderFooter"; }

    Container* left = nullptr;
    Container* right = nullptr;
};

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    ~ConfigBody() override;
    std::string_view get_type_name() override { return "ConfigBody"; }

    Element* left = nullptr;
    Element* right = nullptr;
};

class ConfigPage : public Element {
public:
    ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled);
    ~ConfigPage() override;
    std::string_view get_type_name() override { return "ConfigPage"; }

    ConfigHeaderFooter* show_header();
    void hide_header();
    // The footer takes the page's bottom rounding while it shows.
    ConfigHeaderFooter* show_footer();
    void hide_footer();

    ConfigHeaderFooter* header = nullptr;
    ConfigBody* body = nullptr;
    ConfigHeaderFooter* footer = nullptr;
};

} // namespace mavlenui
