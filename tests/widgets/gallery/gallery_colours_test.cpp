// The colour grid on screen: a numpy model blends each cell's theme colour,
// at the alpha the button table gives its style and state, over the page and
// checks the cell's border and background pixels.
#include "gallery.h"

#include "mavlenui/theme.h"

#include <RmlUi/Core/Context.h>

#include <cstdio>
#include <fstream>

using namespace mavlenui;

namespace gallery {
namespace {

class GalleryColours : public GalleryTest {};

uint8_t alpha_of(theme::color c) { return theme::get_theme_color(c).a; }

struct Alphas {
    int border, background;
};

// The button table, written out: per style its colour family and the
// alphas at rest, hovered or focused, disabled, hovered and disabled.
struct Row {
    theme::color family;
    Alphas rest, lit, disabled, lit_disabled;
};
std::vector<Row> table() {
    using theme::color;
    const int eb = alpha_of(color::ElevatedBorder), es = alpha_of(color::ElevatedSoft);
    const int ebh = alpha_of(color::ElevatedBorderHard), el = alpha_of(color::Elevated);
    const Alphas rest{204, 13}, lit{255, 77}, dis{51, 3}, lit_dis{63, 19};
    return {{color::Primary, rest, lit, dis, lit_dis},
            {color::Secondary, rest, lit, dis, lit_dis},
            {color::Elevated, {eb, es}, {ebh, el}, {eb / 4, es / 4}, {ebh / 4, el / 4}},
            {color::Success, rest, lit, dis, lit_dis},
            {color::Warning, rest, lit, dis, lit_dis},
            {color::Danger, rest, lit, dis, lit_dis},
            {color::Elevated, {0, 0}, {el, el}, {0, 0}, {el / 4, el / 4}}};
}

TEST_F(GalleryColours, GridMatchesBlendedThemeColours) {
    show_page("colours");
    frames(3);
    const Color page_colour = theme::get_theme_color(theme::color::Background1);
    const std::string cells_path = ::testing::TempDir() + "widgets_colour_cells.txt";
    std::ofstream cells(cells_path);
    const float px = float(H) / 1080.0f; // window pixels per dp
    const float bw = 6 * px;
    auto emit = [&](const std::string& name, float x, float y, theme::color family, int alpha) {
        const Color c = theme::get_theme_color(family);
        cells << name << " " << int(x) << " " << int(y) << " " << int(c.r) << " " << int(c.g) << " " << int(c.b) << " "
              << alpha << " " << int(page_colour.r) << " " << int(page_colour.g) << " " << int(page_colour.b) << "\n";
    };
    struct Box {
        float left, top, width, height;
    };
    auto box = [&](const std::string& id) {
        Element* e = by_id(id);
        EXPECT_NE(e, nullptr) << id;
        Box b{};
        if (!e)
            return b;
        with_ui(gallery, [&] {
            Rml::Element* r = e->get_rml_element();
            b = {r->GetAbsoluteOffset(Rml::BoxArea::Border).x, r->GetAbsoluteOffset(Rml::BoxArea::Border).y,
                 r->GetBox().GetSize(Rml::BoxArea::Border).x, r->GetBox().GetSize(Rml::BoxArea::Border).y};
            return 0;
        });
        return b;
    };
    const char* states[] = {"rest", "hover", "focus", "disabled", "hover-disabled"};
    const std::vector<Row> rows = table();
    for (int style = 0; style < 7; style++) {
        const Row& row = rows[size_t(style)];
        const Alphas by_state[] = {row.rest, row.lit, row.lit, row.disabled, row.lit_disabled};
        for (int state = 0; state < 5; state++) {
            const std::string id = "cell-button-" + std::to_string(style) + "-" + states[state];
            const Box b = box(id);
            const float y = b.top + b.height / 2;
            emit(id + "/border", b.left + bw / 2, y, row.family, by_state[state].border);
            emit(id + "/background", b.left + bw + 3, y, row.family, by_state[state].background);
        }
        // Icon buttons: sampled at the top of the circle, above the icon. A
        // disabled one keeps its resting colours at half opacity.
        const struct {
            const char* state;
            Alphas alphas;
            float opacity;
        } icon_states[] = {{"rest", row.rest, 1}, {"hover", row.lit, 1}, {"disabled", row.rest, 0.5f}};
        for (const auto& s : icon_states) {
            const std::string id = "cell-icon-" + std::to_string(style) + "-" + s.state;
            const Box b = box(id);
            const float x = b.left + b.width / 2;
            emit(id + "/border", x, b.top + bw / 2, row.family, int(s.alphas.border * s.opacity + 0.5f));
            emit(id + "/background", x, b.top + bw + 3, row.family, int(s.alphas.background * s.opacity + 0.5f));
        }
    }
    // Game options: transparent at rest and disabled, Elevated while lit.
    const struct {
        const char* state;
        int alpha;
    } option_states[] = {{"rest", 0}, {"hover", alpha_of(theme::color::Elevated)}, {"disabled", 0}};
    for (const auto& s : option_states) {
        const std::string id = std::string("cell-option-") + s.state;
        const Box b = box(id);
        emit(id + "/background", b.left + 4, b.top + b.height / 2, theme::color::Elevated, s.alpha);
    }
    cells.close();

    frames(2);
    const std::vector<uint8_t> pixels = capture();
    ASSERT_EQ(pixels.size(), size_t(W * H * 3));
    const std::string pixels_path = ::testing::TempDir() + "widgets_colour_grid.rgb";
    FILE* f = std::fopen(pixels_path.c_str(), "wb");
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    // 3 levels: 8-bit premultiplied blending and the resolve of the
    // multisampled target round twice.
    const std::string command = "/usr/bin/python3 " + std::string(COLOUR_MODEL) + " " + pixels_path + " " +
                                std::to_string(W) + " " + std::to_string(H) + " " + cells_path + " 3 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("cells checked"), std::string::npos) << out;
    expect_screenshot("colours");
}

} // namespace
} // namespace gallery
