// Registration of the mod UI natives: every name of the mods' header, in its
// order, and a name that something registered before keeps that first native.
#include "mavlenui/ui_api.h"

#include <mavlen_core/overlays.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#include "mips/modui_natives.h"

#define MODUI_NAME(name, result, params) #name,
const char* const names_in_header[] = {MODUI_NATIVES(MODUI_NAME)};
#undef MODUI_NAME

void earlier_native(uint8_t*, mavlen_context*) {}
void other_earlier_native(uint8_t*, mavlen_context*) {}

TEST(ModUiRegistration, TheNamesInOrderAndAnEarlierNativeKept) {
    // Both calls must come before register_ui_exports, since the test is about which registration
    // wins. One name is a UI export and the other an image export.
    mavlen::overlays::register_base_export("mavlenui_set_left", earlier_native);
    mavlen::overlays::register_base_export("mavlenui_set_imageview_texture", other_earlier_native);
    mavlenui::register_ui_exports();

    std::vector<std::string> registered;
    for (const mavlenui::UiExport& e : mavlenui::ui_exports())
        registered.push_back(e.name);
    EXPECT_EQ(registered.size(), 98u);
    // Appending to the same vector fixes the order: UI names first, then image names.
    for (const mavlenui::UiExport& e : mavlenui::image_exports())
        registered.push_back(e.name);
    EXPECT_EQ(registered, std::vector<std::string>(std::begin(names_in_header), std::end(names_in_header)));

    EXPECT_EQ(mavlen::overlays::get_base_export("mavlenui_set_left"), earlier_native);
    EXPECT_EQ(mavlen::overlays::get_base_export("mavlenui_set_imageview_texture"), other_earlier_native);
    for (auto list : {mavlenui::ui_exports(), mavlenui::image_exports()})
        for (const mavlenui::UiExport& e : list) {
            const std::string name = e.name;
            if (name == "mavlenui_set_left" || name == "mavlenui_set_imageview_texture")
                continue;
            EXPECT_EQ(mavlen::overlays::get_base_export(name), e.native) << name;
        }
}

} // namespace
