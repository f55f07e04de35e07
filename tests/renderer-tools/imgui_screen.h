#pragma once
// A back-end-less ImGui context driven like a user: frames are built on the CPU, the
// text on screen is read back from the glyph quads of the frame's draw lists (so
// popups and disabled items are seen as they look), and clicks and keys go in
// through ImGui's input state.
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace imguiscreen {

struct Glyph {
    unsigned codepoint;
    float x0, y0, x1, y1;
    ImU32 color;
};

// One line of text of one draw list, its glyphs left to right; spaces are not drawn,
// so text holds none.
struct Line {
    std::string text;
    std::vector<Glyph> glyphs;
};

struct Found {
    ImVec2 centre;
    ImU32 color;  // of its first glyph
};

class Screen {
public:
    Screen(float width, float height);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // One frame: body runs between NewFrame and Render; the text is read afterwards.
    void frame();
    std::function<void()> body;

    const std::vector<Line>& lines() const { return shown; }
    // Text (spaces ignored) on one line; with within, only on lines also holding that.
    std::optional<Found> find(const std::string& text, const std::string& within = "") const;
    bool shows(const std::string& text) const { return find(text).has_value(); }
    std::string dump() const;

    void moveTo(ImVec2 at);
    // Move, press and release over three frames.
    void click(ImVec2 at);
    // Clicks the text's centre; false when it is not on screen.
    bool clickText(const std::string& text, const std::string& within = "", float dx = 0.0f);
    void type(const std::string& text);
    // Ctrl+A and Backspace in the focused text field.
    void clearField();
    void pressKey(int imguiKey);

private:
    void read();
    std::vector<Line> shown;
};

// The colour's alpha, 0 to 255.
inline unsigned alpha(ImU32 color) { return (color >> IM_COL32_A_SHIFT) & 0xFF; }

} // namespace imguiscreen
