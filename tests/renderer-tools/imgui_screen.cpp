/*
 * Runs ImGui frames with no renderer and turns their vertices back into lines of text. Each frame
 * calls the body, renders, then rebuilds the lines, so searches and dumps see the last finished
 * frame. Input methods write to ImGui's IO state and run frames themselves to let it take effect.
 * All of them act on ImGui's current context, which the constructor creates and the destructor
 * destroys.
 */
#include "imgui_screen.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace imguiscreen {

namespace {

// Key indices of our own for ImGui's key map; no back end assigns them.
constexpr int keyA = 'A', keyBackspace = 8, keyEnter = 13, keyEscape = 27;

} // namespace

Screen::Screen(float width, float height) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.KeyMap[ImGuiKey_A] = keyA;
    io.KeyMap[ImGuiKey_Backspace] = keyBackspace;
    io.KeyMap[ImGuiKey_Enter] = keyEnter;
    io.KeyMap[ImGuiKey_Escape] = keyEscape;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels go unused: the call is made because it builds the font atlas, which NewFrame
    // needs and whose glyph corners read() matches against.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

Screen::~Screen() { ImGui::DestroyContext(); }

void Screen::frame() {
    // A fixed, positive step keeps ImGui's timing independent of how fast the frames really run.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    if (body) body();
    ImGui::Render();
    read();
}

void Screen::read() {
    // A glyph quad starts with the glyph's top-left texture corner and has its
    // bottom-right one two vertices later.
    const ImFont* font = ImGui::GetFont();
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) byCorner[{g.U0, g.V0}] = &g;
    // Cleared before the null check, so a frame without draw data leaves no stale lines.
    shown.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        std::vector<Glyph> glyphs;
        // Other shapes share the buffer, so the scan moves one vertex at a time until both corners
        // match a glyph, then skips that quad's four.
        for (int i = 0; i + 3 < v.Size; ++i) {
            const auto g = byCorner.find({v[i].uv.x, v[i].uv.y});
            if (g == byCorner.end() || v[i + 2].uv.x != g->second->U1 || v[i + 2].uv.y != g->second->V1) continue;
            glyphs.push_back({g->second->Codepoint, v[i].pos.x, v[i].pos.y, v[i + 2].pos.x, v[i + 2].pos.y, v[i].col});
            i += 3;
        }
        // Lines by the glyphs' baseline cell: equal top edges of the font's line.
        std::map<int, std::vector<Glyph>> rows;
        // Subtracting the glyph's own offset gives the line's top: quads at 23 and 25 with offsets
        // 3 and 5 both land in row 20.
        for (const Glyph& g : glyphs) {
            const float top = g.y0 - (font->FindGlyph(ImWchar(g.codepoint))->Y0);
            rows[int(std::lround(top))].push_back(g);
        }
        for (auto& [y, row] : rows) {
            std::stable_sort(row.begin(), row.end(), [](const Glyph& a, const Glyph& b) { return a.x0 < b.x0; });
            Line line;
            line.glyphs = row;
            // One char per glyph, '?' beyond ASCII, keeps text and glyph indices equal, which
            // find() relies on.
            for (const Glyph& g : row) line.text += char(g.codepoint < 128 ? g.codepoint : '?');
            shown.push_back(std::move(line));
        }
    }
}

std::optional<Found> Screen::find(const std::string& text, const std::string& within) const {
    std::string wanted;
    for (char c : text)
        if (c != ' ') wanted += c;
    std::string context;
    for (char c : within)
        if (c != ' ') context += c;
    for (const Line& line : shown) {
        if (!context.empty() && line.text.find(context) == std::string::npos) continue;
        const std::size_t at = line.text.find(wanted);
        if (at == std::string::npos || wanted.empty()) continue;
        const Glyph& first = line.glyphs[at];
        const Glyph& last = line.glyphs[at + wanted.size() - 1];
        // From the first glyph's top left to the last one's bottom right: x from 10 to 50 gives
        // 30.
        return Found{ImVec2((first.x0 + last.x1) / 2, (first.y0 + last.y1) / 2), first.color};
    }
    return std::nullopt;
}

std::string Screen::dump() const {
    std::ostringstream out;
    for (const Line& line : shown) out << line.text << "\n";
    return out.str();
}

void Screen::moveTo(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    frame();
}

void Screen::click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    // The pointer gets a frame of its own, so the item is already hovered when the press arrives.
    moveTo(at);
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
}

bool Screen::clickText(const std::string& text, const std::string& within, float dx) {
    const std::optional<Found> f = find(text, within);
    if (!f) return false;
    click(ImVec2(f->centre.x + dx, f->centre.y));
    return true;
}

void Screen::type(const std::string& text) {
    // The cast keeps bytes above 127 from becoming huge code points where char is signed.
    for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    // Auto-sized popups take a frame to fit what changed.
    frame();
    frame();
}

void Screen::pressKey(int imguiKey) {
    ImGuiIO& io = ImGui::GetIO();
    // Works for the keys mapped in the constructor; another key needs its mapping added there
    // first.
    const int index = io.KeyMap[imguiKey];
    io.KeysDown[index] = true;
    frame();
    io.KeysDown[index] = false;
    frame();
}

void Screen::clearField() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    pressKey(ImGuiKey_A);
    // Ctrl is held through both frames of A, then released so that Backspace arrives unmodified
    // and deletes the selection.
    io.KeyCtrl = false;
    pressKey(ImGuiKey_Backspace);
}

} // namespace imguiscreen
