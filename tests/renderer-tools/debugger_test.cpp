// The debugger tab on an ImGui context of its own (no window, no GPU): picking and
// tints against the Python model (picking_model.py), the views' texts through ImGui's
// text log, the selection that opens exactly one path of the tree, and the popup of
// picked calls driven with the mouse.
#include "lumra/tools/debugger_inspector.h"
#include "lumra/tools/plot_lines.h"

#include "lumra/core/workload.h"
#include "lumra/rdp/rdp.h"
#include "shader_description.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <map>
#include <optional>
#include <tuple>
#include <sstream>

using namespace Lumra;

namespace {

// The calls of a fixture by their indices: pairs, projections and calls in order.
struct FixtureCall {
    CallIndices id;
    std::string kind;
    FixedRect rect;
    std::vector<float> coords;  // 9 per triangle
};

void buildWorkload(Workload& w, const std::vector<FixtureCall>& calls) {
    std::uint32_t pairs = 0;
    for (const FixtureCall& c : calls) pairs = std::max(pairs, c.id.pair + 1);
    w.framebufferPairs.assign(pairs, FramebufferPair{});
    w.framebufferPairCount = pairs;
    w.drawCallCount = 0;
    DrawData& d = w.drawData;
    for (const FixtureCall& c : calls) {
        FramebufferPair& pair = w.framebufferPairs[c.id.pair];
        if (pair.projections.size() <= c.id.projection) pair.projections.resize(c.id.projection + 1);
        pair.projectionCount = std::uint32_t(pair.projections.size());
        Projection& p = pair.projections[c.id.projection];
        p.type = c.kind == "rect" ? 3 : c.kind == "faces" ? 1 : 4;
        DrawCall call;
        call.triangleCount = std::uint32_t(c.coords.size() / 9);
        call.rect = c.rect;
        if (c.kind == "faces") {
            call.faceIndicesStart = std::uint32_t(d.faceIndices.size());
            for (std::size_t k = 0; k < c.coords.size(); k += 3) {
                d.faceIndices.push_back(std::uint32_t(d.screenPos.size()));
                d.screenPos.push_back({c.coords[k], c.coords[k + 1], c.coords[k + 2], 1});
            }
        } else if (c.kind == "raw") {
            call.triangleStart = std::uint32_t(d.triPos.size() / 4);
            for (std::size_t k = 0; k < c.coords.size(); k += 3)
                d.triPos.insert(d.triPos.end(), {c.coords[k], c.coords[k + 1], c.coords[k + 2], 1});
        }
        p.drawCalls.push_back(call);
        p.drawCallCount = std::uint32_t(p.drawCalls.size());
        pair.drawCallCount += 1;
        w.drawCallCount += 1;
    }
}

struct PickCase {
    float x, y;
    std::vector<CallIndices> want;
};

struct ModelFile {
    std::vector<std::pair<std::vector<FixtureCall>, std::vector<PickCase>>> fixtures;
    std::vector<std::array<std::uint32_t, 3>> groupTints, nativeTints;
};

ModelFile readModel() {
    ModelFile m;
    std::ifstream in(PICKING_MODEL);
    std::string line;
    std::vector<FixtureCall> calls;
    std::vector<PickCase> picks;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "call") {
            FixtureCall c;
            s >> c.id.pair >> c.id.projection >> c.id.call >> c.kind;
            if (c.kind == "rect") {
                s >> c.rect.ulx >> c.rect.uly >> c.rect.lrx >> c.rect.lry;
            } else {
                int count = 0;
                s >> count;
                c.coords.resize(std::size_t(count) * 9);
                for (float& v : c.coords) s >> v;
            }
            calls.push_back(c);
        } else if (word == "pick") {
            PickCase p;
            std::string colon;
            s >> p.x >> p.y >> colon;
            std::string hit;
            while (s >> hit) {
                CallIndices c;
                char slash;
                std::istringstream h(hit);
                h >> c.pair >> slash >> c.projection >> slash >> c.call;
                p.want.push_back(c);
            }
            picks.push_back(p);
        } else if (word == "end") {
            m.fixtures.emplace_back(calls, picks);
            calls.clear();
            picks.clear();
        } else if (word == "tint") {
            std::string kind;
            std::array<std::uint32_t, 3> t{};
            s >> kind >> t[0] >> t[1] >> t[2];
            (kind == "group" ? m.groupTints : m.nativeTints).push_back(t);
        }
    }
    return m;
}

std::string names(const std::vector<CallIndices>& calls) {
    std::string out;
    for (const CallIndices& c : calls)
        out += " " + std::to_string(c.pair) + "/" + std::to_string(c.projection) + "/" + std::to_string(c.call);
    return out;
}

TEST(DebuggerPicking, CallsUnderTheCursorAsTheModelOrdersThem) {
    const ModelFile model = readModel();
    ASSERT_EQ(model.fixtures.size(), 21u);
    std::size_t picks = 0, hits = 0;
    for (const auto& [calls, cases] : model.fixtures) {
        Workload w;
        buildWorkload(w, calls);
        for (const PickCase& p : cases) {
            EXPECT_EQ(names(drawCallsUnder(w, p.x, p.y)), names(p.want)) << "at " << p.x << "," << p.y;
            picks++;
            hits += p.want.size();
        }
    }
    // Most random points are decided; many hit something.
    EXPECT_GT(picks, 600u);
    EXPECT_GT(hits, 500u);
}

TEST(DebuggerPicking, IndicesOutsideTheListsAreSkipped) {
    Workload w;
    buildWorkload(w, {{{0, 0, 0}, "faces", {}, {0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f}},
                      {{0, 1, 0}, "raw", {}, {0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f}}});
    ASSERT_EQ(drawCallsUnder(w, 10, 10).size(), 2u);
    // A face index naming no vertex, a raw triangle past the list's end, and counts
    // that claim more pairs, projections and calls than the lists hold.
    w.drawData.faceIndices[1] = 1000;
    w.framebufferPairs[0].projections[1].drawCalls[0].triangleStart = 500;
    w.framebufferPairCount = 5;
    w.framebufferPairs[0].projectionCount = 9;
    w.framebufferPairs[0].projections[0].drawCallCount = 4;
    EXPECT_TRUE(drawCallsUnder(w, 10, 10).empty());
}

TEST(DebuggerTints, TransformGroupsAndNativeSamplersAsTheModelColoursThem) {
    const ModelFile model = readModel();
    ASSERT_GT(model.groupTints.size(), 60u);
    for (const auto& t : model.groupTints)
        EXPECT_EQ(transformGroupTint(t[0], t[1]), t[2]) << "group " << t[0] << " min matrix " << t[1];
    ASSERT_EQ(model.nativeTints.size(), 4u);
    for (const auto& t : model.nativeTints) EXPECT_EQ(nativeSamplerTint(t[0], t[1]), t[2]) << t[0] << " of " << t[1];
    // The hovered call's magenta, half transparent (127.5 packs down).
    EXPECT_EQ(hoveredCallTint, 0xFF00FF7Fu);
}

// An ImGui context without back ends: frames are built and ended on the CPU only.
class DebuggerView : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 60000);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One pass; with autoOpen every tree node is logged open. Returns the window's text.
    std::string pass(Workload& w, bool autoOpen = true, bool popup = false) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        // The order of the inspector pass: the pick, the popup, the window.
        if (pickAt) debugger.pickDrawCalls(w, (*pickAt)[0], (*pickAt)[1]);
        pickAt.reset();
        if (popup) debugger.callIndicesPopup(w);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1500, 59000));
        ImGui::Begin("Game editor");
        // Ending a window ends the log: it is read before.
        ImGui::LogToBuffer(autoOpen ? 100 : 0);
        presetAsked |= debugger.inspect(w, vi);
        std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream s(text);
        std::string line;
        while (std::getline(s, line)) {
            const auto start = line.find_first_not_of(' ');
            if (start != std::string::npos) out.push_back(plain(line.substr(start)));
        }
        return out;
    }
    // Headers are logged between "###" marks and tree nodes after "> ".
    static std::string plain(std::string l) {
        if (l.rfind("### ", 0) == 0 && l.size() >= 8 && l.compare(l.size() - 4, 4, " ###") == 0)
            return l.substr(4, l.size() - 8);
        if (l.rfind("> ", 0) == 0) return l.substr(2);
        return l;
    }
    static bool has(const std::string& text, const std::string& line) {
        for (const std::string& l : lines(text))
            if (l == line) return true;
        return false;
    }
    static std::size_t count(const std::string& text, const std::string& prefix) {
        std::size_t n = 0;
        for (const std::string& l : lines(text)) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    DebuggerInspector debugger;
    VI vi;
    std::optional<std::array<float, 2>> pickAt;
    bool presetAsked = false;
};

// Two pairs: a perspective projection with two calls and a rectangle projection, then
// a triangle projection.
void sceneWorkload(Workload& w) {
    buildWorkload(w, {{{0, 0, 0}, "faces", {}, {0, 0, 0.625f, 100, 0, 0.625f, 0, 100, 0.625f}},
                      {{0, 0, 1}, "faces", {}, {0, 0, 0.25f, 50, 0, 0.25f, 0, 50, 0.25f, 0, 0, 0.25f, 5, 0, 0.25f, 0, 5, 0.25f}},
                      {{0, 1, 0}, "rect", {8, 12, 400, 404}, {}},
                      {{1, 0, 0}, "raw", {}, {1, 2, 0.5f, 3, 4, 0.5f, 5, 6, 0.5f}}});
    FramebufferPair& p0 = w.framebufferPairs[0];
    p0.colorAddress = 0x100000;
    p0.colorFormat = 1;
    p0.colorSize = 2;
    p0.colorWidth = 320;
    p0.flushReason = 0;
    p0.endOperations.push_back({7, {}});
    w.framebufferPairs[1].flushReason = 5;
    w.framebufferPairs[1].startOperations.push_back({1, {}});
    // The perspective projection's viewport, its clip ratios reversed left to right.
    DrawData& d = w.drawData;
    p0.projections[0].transformsIndex = std::uint32_t(d.viewports.size());
    d.viewports.push_back({{160, 120, 511}, {160, 120, 511}});
    d.clipRatios.push_back({{-1, 1, 1, -1}});
    DrawCall& rect = p0.projections[1].drawCalls[0];
    rect.rectDsdx = -1024;
    rect.changedAttributes = (1u << 7) | (1u << 3);
    rect.colorCombiner = 0x00504000u;
}

// Collapsing headers do not open for the log: each pass opens the path to one call
// through a pending selection, as a pick or a warning does.
TEST_F(DebuggerView, TheTreeShowsPairsProjectionsAndCalls) {
    Workload w;
    sceneWorkload(w);
    auto open = [&](CallIndices c) {
        debugger.selectedCall = c;
        debugger.selectionPending = true;
        return pass(w);
    };
    struct Case {
        CallIndices call;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {{0, 0, 0},
         {"Framebuffers #0", "Framebuffers #1", "Perspective #0", "Rectangle #1", "Draw calls: 4", "Triangles: 4",
          "Framebuffer Pairs: 2", "RDRAM Synchronizations: 1", "Flush Reason: No valid reason provided.",
          "Color format: Unknown (1)", "Pixel size: G_IM_SIZ_16b", "Width: 320", "Framebuffer Operations(End)",
          "Operation #0", "Unknown", "Viewport Rect: 0 0 1280 960", "Viewport Clip Ratios: -1 1 1 -1",
          "Face Indices Start: 0", "Triangle count: 1", "Vertex contents", "Min/Max model matrix: 0/0"}},
        {{0, 0, 1}, {"Face Indices Start: 3", "Triangle count: 2"}},
        {{0, 1, 0},
         {"Rect: 8 12 400 404 (2.00 3.00 100.00 101.00)", "Dsdx: 4294966272 (-1.000000)", "Draw Attributes Changed",
          "Combine", "Unknown", "Combine: 5259264 0", "Other mode low: 0", "Other mode high: 0", "Geometry mode: 0"}},
        {{1, 0, 0},
         {"Flush Reason: All display lists were processed.", "Framebuffer Operations(Start)", "WriteChanges",
          "Triangle #0", "Triangle contents"}},
    };
    for (const Case& c : cases) {
        const std::string text = open(c.call);
        for (const char* line : c.lines) EXPECT_TRUE(has(text, line)) << "missing: " << line << "\n" << text;
        // Only the selected pair's projections are listed, and only the open one's calls.
        const std::size_t calls = c.call.pair == 1 ? 1 : c.call.projection == 0 ? 2 : 1;
        EXPECT_EQ(count(text, "Call #"), calls) << text;
        EXPECT_EQ(count(text, "Framebuffer Operations"), 1u);
        if (c.call.pair == 1) {
            // A triangle projection's call lists no faces or model matrices.
            EXPECT_EQ(count(text, "Face Indices Start"), 0u);
            EXPECT_EQ(count(text, "Min/Max model matrix"), 0u);
        } else if (c.call.projection == 0) {
            EXPECT_EQ(count(text, "Triangle contents"), 0u);
        } else {
            // Rectangles are no faces: their vertices are the raw ones.
            EXPECT_EQ(count(text, "Triangle contents"), 1u);
            EXPECT_EQ(count(text, "Vertex contents"), 0u);
        }
        // Headers appear only for records the workload has: the VI always, here no
        // fog, lights, look-ats, modifications or warnings.
        EXPECT_TRUE(has(text, "VI"));
        for (const char* header : {"S2D Commands", "Fog", "Lights", "LookAt", "Modify", "Warnings"})
            EXPECT_FALSE(has(text, header)) << header;
    }
    // A pass without a pending selection keeps what the last one opened.
    EXPECT_TRUE(has(pass(w), "Triangle contents"));
}

// Framebuffer operations with their fields as the framebuffer code reads them: each
// kind's lines, and a payload that is no record of its kind shows the kind alone.
TEST_F(DebuggerView, FramebufferOperationsShowTheirFields) {
    Workload w;
    sceneWorkload(w);
    FramebufferPair& p1 = w.framebufferPairs[1];
    p1.startOperations = {{1, {1}}, {2, {2}}, {3, {3}}, {2, {}}};
    debugger.actions.operationFields = [](const FramebufferOperation& op) {
        FramebufferOperationFields f;
        if (op.payload.empty()) return f;
        f.type = op.payload[0];
        f.address = 0x80200000u, f.id = 17;
        f.tileAddress = 0x00201000u, f.left = 4, f.top = 8, f.right = 36, f.bottom = 40, f.siz = 2, f.fmt = 3;
        f.srcId = 21, f.srcSiz = 3, f.srcFmt = 0, f.dstId = 22, f.dstSiz = 1, f.dstFmt = 2;
        f.ulScaleS = 0, f.ulScaleT = 1, f.texelShift[0] = 1, f.texelShift[1] = 0;
        f.texelMask[0] = 0xFFFFFFFEu, f.texelMask[1] = 0xFFFFFFFFu, f.tlutHash = 0x0123456789ABCDEFull;
        return f;
    };
    debugger.selectedCall = {1, 0, 0};
    debugger.selectionPending = true;
    const std::vector<std::string> got = lines(pass(w));
    const std::vector<std::string> want = {
        "Framebuffer Operations(Start)",
        "Operation #0", "WriteChanges", "Address: 0x80200000", "Tile ID: 17",
        "Operation #1", "CreateTileCopy", "Address (Operation): 0x80200000", "Tile ID: 17", "Address (Tile): 0x00201000",
        "Left: 4", "Top: 8", "Right: 36", "Bottom: 40", "Pixel Size: G_IM_SIZ_16b", "Pixel Format: G_IM_FMT_IA",
        "Operation #2", "ReinterpretTile", "Source Tile ID: 21", "Source Pixel Size: G_IM_SIZ_32b",
        "Source Pixel Format: G_IM_FMT_RGBA", "Destination Tile ID: 22", "Destination Pixel Size: G_IM_SIZ_8b",
        "Destination Pixel Format: G_IM_FMT_CI", "UL Scale S: 0", "UL Scale T: 1", "Texel Shift: 1 0",
        "Texel Mask: 0xFFFFFFFE 0xFFFFFFFF", "TLUT Hash: 0x0123456789abcdef",
        "Operation #3", "CreateTileCopy"};
    const auto start = std::find(got.begin(), got.end(), want.front());
    ASSERT_NE(start, got.end()) << ::testing::PrintToString(got);
    const std::vector<std::string> section(start, start + std::min<std::ptrdiff_t>(got.end() - start, want.size() + 1));
    EXPECT_EQ(std::vector<std::string>(section.begin(), section.begin() + std::min(section.size(), want.size())), want);
    // The undecodable record ends the list with its kind alone: the pair's projections follow.
    ASSERT_GT(section.size(), want.size());
    EXPECT_EQ(section.back(), "Triangle #0");
}

// Load operations opened by a pending selection: the texture image, the tile the load
// wrote and the load's coordinates; a block shows its DXT, an unknown kind nothing.
TEST_F(DebuggerView, LoadOperationsShowTheirRecords) {
    Workload w;
    sceneWorkload(w);
    DrawCall& call = w.framebufferPairs[0].projections[1].drawCalls[0];
    call.loadIndex = std::uint32_t(w.drawData.loadOperations.size());
    call.loadCount = 2;
    RDPLoadOperation block;
    block.type = RDPLoadOperation::Block;
    block.textureImage = {0x280000, 2, 2, 32};
    block.tile.cms = 2;
    block.tile.cmt = 3;
    block.tile.line = 8;
    block.tileIndex = 7;
    block.uls = 4;
    block.lrs = 1023;
    block.lrt = 77;
    w.drawData.loadOperations.push_back(block.pack());
    RDPLoadOperation odd = block;
    odd.type = 3;
    w.drawData.loadOperations.push_back(odd.pack());
    for (std::int32_t k = 0; k < 2; ++k) {
        debugger.selectedCall = {0, 1, 0};
        debugger.selectedLoadOperation = std::int32_t(call.loadIndex) + k;
        debugger.selectionPending = true;
        const std::string text = pass(w, false);
        for (const char* line : {"Address: 0x00280000", "Color format: G_IM_FMT_CI", "Addressing S G_TX_CLAMP",
                                 "Addressing T G_TX_MIRROR | G_TX_CLAMP", "Line 8"})
            EXPECT_TRUE(has(text, line)) << line << "\n" << text;
        if (k == 0) {
            for (const char* line : {"Type: Block", "Tile #7", "Upper left S 4 (1.00)", "Lower right S 1023 (255.75)",
                                     "DXT 77"})
                EXPECT_TRUE(has(text, line)) << line << "\n" << text;
        } else {
            EXPECT_TRUE(has(text, "Type:")) << text;
            EXPECT_EQ(count(text, "Tile #"), 0u);
            EXPECT_EQ(count(text, "DXT"), 0u);
        }
        // Only the selected load's node is open.
        EXPECT_EQ(count(text, "Address: 0x00280000"), 1u);
    }
}

// The S2D header lists its commands; hovering it paints every call of every command.
TEST_F(DebuggerView, S2DCommandsTintTheirCallsWhenHovered) {
    Workload w;
    sceneWorkload(w);
    DrawCallGroup group;
    group.framebufferPairIndex = 0;
    group.projectionIndex = 0;
    group.drawCallIndex = 0;
    group.callCount = 2;
    group.tag = 0x5151;
    w.drawCallGroups.push_back(group);
    // A command whose calls lie past the lists tints nothing and breaks nothing.
    group.drawCallIndex = 40;
    w.drawCallGroups.push_back(group);
    const std::string text = pass(w, false);
    EXPECT_TRUE(has(text, "S2D Commands")) << text;
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string(window->Name).rfind("Game editor/##debugger", 0) == 0) child = window;
    ASSERT_NE(child, nullptr);
    const ImGuiID header = ImHashStr("S2D Commands", 0, child->ID);
    ImGuiIO& io = ImGui::GetIO();
    bool hovered = false;
    for (float y = 0; y < 3000 && !hovered; y += 6) {
        io.MousePos = ImVec2(100, y);
        pass(w, false);
        hovered = GImGui->HoveredId == header;
    }
    ASSERT_TRUE(hovered);
    const Projection& p = w.framebufferPairs[0].projections[0];
    EXPECT_EQ(p.drawCalls[0].highlightColor, hoveredCallTint);
    EXPECT_EQ(p.drawCalls[1].highlightColor, hoveredCallTint);
    EXPECT_EQ(w.framebufferPairs[0].projections[1].drawCalls[0].highlightColor, 0u);
}

TEST_F(DebuggerView, LimitsFollowTheWorkload) {
    Workload w;
    sceneWorkload(w);
    debugger.viewFramebuffer = 7;
    debugger.viewDrawCall = 99;
    pass(w);
    EXPECT_EQ(debugger.viewFramebuffer, 1);
    EXPECT_EQ(debugger.viewDrawCall, 4);
    EXPECT_EQ(debugger.viewFramebufferAddress, 0u);
    debugger.viewFramebuffer = 0;
    pass(w);
    EXPECT_EQ(debugger.viewFramebufferAddress, 0x100000u);
    // A workload without pairs: the slider ends at -1, the viewed address stays.
    Workload empty;
    const std::string text = pass(empty);
    EXPECT_EQ(debugger.viewFramebuffer, -1);
    EXPECT_EQ(debugger.viewFramebufferAddress, 0x100000u);
    EXPECT_TRUE(has(text, "Draw calls: 0"));
    EXPECT_TRUE(has(text, "Framebuffer Pairs: 0"));
}

TEST_F(DebuggerView, TintsByGroupOrSamplerAndHoverWins) {
    Workload w;
    sceneWorkload(w);
    DrawData& d = w.drawData;
    // Call 0/0/0 uses matrix 1 of group 0x42, call 0/0/1 matrix 2 of no group.
    d.matrixGroups.push_back({0x42, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    d.worldGroupIndices = {0, std::uint32_t(d.matrixGroups.size() - 1), 0};
    w.framebufferPairs[0].projections[0].drawCalls[0].minWorldTransformIndex = 1;
    w.framebufferPairs[0].projections[0].drawCalls[1].minWorldTransformIndex = 2;
    DrawCall& tiled = w.framebufferPairs[0].projections[1].drawCalls[0];
    tiled.tileIndex = std::uint32_t(d.rdpTiles.size());
    tiled.tileCount = 2;
    d.rdpTiles.resize(d.rdpTiles.size() + 2);
    d.rdpTiles[tiled.tileIndex].nativeSampler = 1;
    auto color = [&](std::uint32_t p, std::uint32_t j, std::uint32_t c) {
        return w.framebufferPairs[p].projections[j].drawCalls[c].highlightColor;
    };
    debugger.viewTransformGroups = true;
    pass(w, false);
    EXPECT_EQ(color(0, 0, 0), transformGroupTint(0x42, 1));
    EXPECT_EQ(color(0, 0, 1), transformGroupTint(0xFFFFFFFFu, 2));
    EXPECT_EQ(color(0, 1, 0), 0u) << "rectangles have no transform group";
    // Native samplers win over groups; the hovered call keeps magenta.
    debugger.viewNativeSamplers = true;
    debugger.hoveredCall = CallIndices{0, 0, 0};
    w.framebufferPairs[0].projections[0].drawCalls[0].highlightColor = hoveredCallTint;
    pass(w, false);
    EXPECT_EQ(color(0, 0, 0), hoveredCallTint);
    EXPECT_EQ(color(0, 0, 1), nativeSamplerTint(0, 0));
    EXPECT_EQ(color(0, 1, 0), nativeSamplerTint(1, 2));
}

TEST_F(DebuggerView, ASelectionOpensItsPathForOnePass) {
    Workload w;
    sceneWorkload(w);
    debugger.selectedCall = {0, 1, 0};
    debugger.selectionPending = true;
    std::string text = pass(w, false);
    EXPECT_FALSE(debugger.selectionPending);
    EXPECT_TRUE(has(text, "Rectangle #1"));
    EXPECT_TRUE(has(text, "Rect: 8 12 400 404 (2.00 3.00 100.00 101.00)")) << text;
    EXPECT_EQ(count(text, "Call #"), 1u) << "only the selected projection is open";
    EXPECT_TRUE(has(text, "Framebuffers #1"));
    EXPECT_FALSE(has(text, "Triangle #0")) << "the other pair stays closed";
    // The nodes keep their state afterwards.
    text = pass(w, false);
    EXPECT_TRUE(has(text, "Rect: 8 12 400 404 (2.00 3.00 100.00 101.00)"));
    // Warnings get their header only when there are some.
    EXPECT_FALSE(has(text, "Warnings"));
    w.messages.push_back({2, "a call warning", {0, 0, 1}});
    EXPECT_TRUE(has(pass(w), "Warnings"));
}

TEST_F(DebuggerView, ThePopupListsPickedCallsAndChoosingOneSelectsIt) {
    Workload w;
    sceneWorkload(w);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(900, 40000);
    // The window is there before the popup opens over it, as in the inspector.
    pass(w, false, true);
    pickAt = {3, 4};
    pass(w, false, true);
    // Depths 0.25, then the rectangle's 1 - 2 / 4, then 0.625.
    ASSERT_EQ(names(debugger.callIndices), " 0/0/1 0/1/0 0/0/0");
    EXPECT_EQ(debugger.popupEntries(w),
              (std::vector<std::string>{"Framebuffers #0 - Perspective #0 - Call #1",
                                        "Framebuffers #0 - Rectangle #1 - Call #0",
                                        "Framebuffers #0 - Perspective #0 - Call #0"}));
    // A pick that hits nothing keeps the list.
    pickAt = {1000, 1000};
    pass(w, false, true);
    EXPECT_EQ(debugger.callIndices.size(), 3u);

    // Hover the first entry: its call turns magenta and is the hovered call.
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* popup = GImGui->OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    const ImVec2 entry(popup->Pos.x + 20, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 4);
    io.MousePos = entry;
    pass(w, false, true);
    pass(w, false, true);
    ASSERT_TRUE(debugger.hoveredCall.has_value());
    EXPECT_EQ(*debugger.hoveredCall, (CallIndices{0, 0, 1}));
    EXPECT_EQ(w.framebufferPairs[0].projections[0].drawCalls[1].highlightColor, hoveredCallTint);
    // Click it: the call is selected and the popup closes.
    io.MouseDown[0] = true;
    pass(w, false, true);
    io.MouseDown[0] = false;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    const bool pending = debugger.callIndicesPopup(w);
    ImGui::Render();
    EXPECT_TRUE(pending);
    EXPECT_EQ(debugger.selectedCall, (CallIndices{0, 0, 1}));
    // The popup is closed: the next pass empties the list.
    pass(w, false, true);
    EXPECT_TRUE(debugger.callIndices.empty());
}

TEST_F(DebuggerView, PopupEntriesOfCallsNoLongerPresentAreNotShown) {
    Workload w;
    sceneWorkload(w);
    pass(w, false, true);
    pickAt = {3, 4};
    pass(w, false, true);
    ASSERT_EQ(debugger.callIndices.size(), 3u);
    w.framebufferPairs[0].projections[0].drawCallCount = 1;
    EXPECT_EQ(debugger.popupEntries(w), (std::vector<std::string>{"Framebuffers #0 - Rectangle #1 - Call #0",
                                                                  "Framebuffers #0 - Perspective #0 - Call #0"}));
    w.framebufferPairCount = 0;
    EXPECT_TRUE(debugger.popupEntries(w).empty());
}

// "Create draw call mod" is reported for its call, and the dump buttons reach the
// actions the renderer core sets: found by moving the mouse
// over the open call until ImGui hovers each, then clicked.
TEST_F(DebuggerView, DumpButtonsCallTheirActions) {
    Workload w;
    sceneWorkload(w);
    DrawCall& call = w.framebufferPairs[0].projections[1].drawCalls[0];
    call.tileIndex = std::uint32_t(w.drawData.callTiles.size());
    call.tileCount = 1;
    w.drawData.callTiles.push_back({});
    w.drawData.callTiles.back().texture = 0xABCDEF0123ull;
    call.shaderDescription.ccL = 0x1234;
    std::vector<std::uint64_t> tmem;
    std::vector<std::pair<std::uint32_t, bool>> shaders;
    debugger.actions.dumpTMEM = [&](std::uint64_t hash) { tmem.push_back(hash); };
    debugger.actions.dumpShader = [&](const ShaderDescription& d, bool pixel) { shaders.emplace_back(d.ccL, pixel); };
    debugger.selectedCall = {0, 1, 0};
    debugger.selectedTile = std::int32_t(call.tileIndex);
    debugger.selectionPending = true;
    pass(w, false);
    ImGuiIO& io = ImGui::GetIO();
    auto click = [&](ImVec2 at) {
        io.MousePos = at;
        pass(w, false);
        io.MouseDown[0] = true;
        pass(w, false);
        io.MouseDown[0] = false;
        pass(w, false);
    };
    // The buttons' IDs in the debugger's child window: pair 0, projection 1, call 0,
    // and tile 0's open node for "Dump TMEM".
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string(window->Name).rfind("Game editor/##debugger", 0) == 0) child = window;
    ASSERT_NE(child, nullptr);
    auto push = [](int n, ImGuiID seed) { return ImHashData(&n, sizeof(n), seed); };
    const ImGuiID callSeed = push(0, push(1, push(0, child->ID)));
    const ImGuiID tileSeed = ImHashStr("##tile", 0, push(0, callSeed));
    const std::map<ImGuiID, std::string> ids = {{ImHashStr("Create draw call mod", 0, callSeed), "preset"},
                                                {ImHashStr("Dump Pixel Shader", 0, callSeed), "pixel"},
                                                {ImHashStr("Dump Vertex Shader", 0, callSeed), "vertex"},
                                                {ImHashStr("Dump TMEM", 0, tileSeed), "tmem"}};
    // Each button's point, found by sweeping the window.
    std::map<std::string, ImVec2> found;
    for (float y = 0; y < 2400 && found.size() < ids.size(); y += 6)
        for (float x = 30; x < 330 && found.size() < ids.size(); x += 25) {
            io.MousePos = ImVec2(x, y);
            pass(w, false);
            const auto id = ids.find(GImGui->HoveredId);
            if (id != ids.end() && !found.count(id->second)) found[id->second] = io.MousePos;
        }
    ASSERT_EQ(found.size(), 4u);
    EXPECT_FALSE(presetAsked);
    click(found["preset"]);
    EXPECT_TRUE(presetAsked) << "the pass reports the request";
    EXPECT_EQ(debugger.presetCall, (CallIndices{0, 1, 0}));
    click(found["tmem"]);
    EXPECT_EQ(tmem, std::vector<std::uint64_t>{0xABCDEF0123ull});
    click(found["pixel"]);
    click(found["vertex"]);
    EXPECT_EQ(shaders, (std::vector<std::pair<std::uint32_t, bool>>{{0x1234, true}, {0x1234, false}}));
    // Without actions the buttons do nothing.
    debugger.actions = {};
    click(found["pixel"]);
    EXPECT_EQ(shaders.size(), 2u);
}

TEST(DebuggerReplacement, OnlyImagesInsideThePackFolderHaveARelativePath) {
    const std::filesystem::path pack = std::filesystem::temp_directory_path() / "no-such-pack-52" / "pack";
    struct Case {
        std::filesystem::path chosen;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {pack / "tex" / "a.png", "tex/a.png"},
        {pack / ".." / "pack" / "b.dds", "b.dds"},
        {pack.parent_path() / "other.png", std::nullopt},
        {pack / ".." / ".." / "c.png", std::nullopt},
        {pack, std::nullopt},
        {"/elsewhere/d.png", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(packRelativePath(pack, c.chosen), c.want) << c.chosen;
}

// "Replace" on an open tile: the popups for a pack that is no single directory, an
// outdated hash version and an image outside the pack; an image inside it becomes a
// replacement with the filtered tile's default shift.
TEST_F(DebuggerView, ReplaceTakesOnlyImagesInsideThePack) {
    Workload w;
    sceneWorkload(w);
    DrawCall& call = w.framebufferPairs[0].projections[1].drawCalls[0];
    call.tileIndex = std::uint32_t(w.drawData.callTiles.size());
    call.tileCount = 1;
    call.otherMode = std::uint64_t(2u << 12) << 32;  // bilinear, one cycle
    w.drawData.callTiles.push_back({});
    w.drawData.callTiles.back().texture = 0x77ull;
    ReplacementInfo info;
    info.packDirectory = "/packs/mine";
    std::filesystem::path chosen;
    std::vector<std::tuple<std::uint64_t, std::string, int>> added;
    debugger.actions.replacementInfo = [&](std::uint64_t) { return info; };
    debugger.actions.chooseImage = [&] { return chosen; };
    debugger.actions.addReplacement = [&](std::uint64_t h, const std::string& p, int shift) {
        added.emplace_back(h, p, shift);
    };
    debugger.selectedCall = {0, 1, 0};
    debugger.selectedTile = std::int32_t(call.tileIndex);
    debugger.selectionPending = true;
    pass(w, false);
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string(window->Name).rfind("Game editor/##debugger", 0) == 0) child = window;
    ASSERT_NE(child, nullptr);
    auto push = [](int n, ImGuiID seed) { return ImHashData(&n, sizeof(n), seed); };
    const ImGuiID tileSeed = ImHashStr("##tile", 0, push(0, push(0, push(1, push(0, child->ID)))));
    const ImGuiID replace = ImHashStr("Replace", 0, tileSeed);
    ImGuiIO& io = ImGui::GetIO();
    ImVec2 at(-1, -1);
    for (float y = 0; y < 2400 && at.x < 0; y += 6)
        for (float x = 30; x < 400 && at.x < 0; x += 20) {
            io.MousePos = ImVec2(x, y);
            pass(w, false);
            if (GImGui->HoveredId == replace) at = io.MousePos;
        }
    ASSERT_GE(at.x, 0) << "no Replace button";
    auto clickReplace = [&]() -> std::string {
        GImGui->OpenPopupStack.resize(0);
        io.MousePos = at;
        pass(w, false);
        io.MouseDown[0] = true;
        pass(w, false);
        io.MouseDown[0] = false;
        pass(w, false);
        pass(w, false);
        if (GImGui->OpenPopupStack.empty()) return "";
        for (const char* name : {"Replace error", "Replace outdated", "Replace directory only"})
            if (GImGui->OpenPopupStack[0].PopupId == ImHashStr(name, 0, child->ID)) return name;
        return "?";
    };
    EXPECT_EQ(clickReplace(), "Replace directory only");
    info.singleDirectory = true;
    info.hashVersion = 4;
    EXPECT_EQ(clickReplace(), "Replace outdated");
    info.hashVersion = 5;
    chosen = "/packs/other/x.png";
    EXPECT_EQ(clickReplace(), "Replace error");
    chosen = "/packs/mine/../x.png";
    EXPECT_EQ(clickReplace(), "Replace error");
    chosen.clear();
    EXPECT_EQ(clickReplace(), "") << "a cancelled dialog does nothing";
    EXPECT_TRUE(added.empty());
    chosen = "/packs/mine/tiles/y.png";
    EXPECT_EQ(clickReplace(), "");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], std::make_tuple(std::uint64_t(0x77), std::string("tiles/y.png"), 2));
}

TEST(PlotLines, ValuesMapIntoTheRangeClamped) {
    struct Case {
        double value, yMin, yMax;
        float want;
    };
    for (const Case c : {Case{0, 0, 20, 160}, Case{20, 0, 20, 0}, Case{10, 0, 20, 80}, Case{25, 0, 20, 0},
                         Case{-5, 0, 20, 160}, Case{5, 5, 5, 160}, Case{7, 10, 2, 160}})
        EXPECT_FLOAT_EQ(plotY(c.value, c.yMin, c.yMax, 160), c.want) << c.value << " in " << c.yMin << ".." << c.yMax;
}

TEST(DebuggerLabels, PairsAndProjections) {
    Workload w;
    buildWorkload(w, {{{0, 2, 0}, "rect", {0, 0, 1, 1}, {}}});
    w.framebufferPairs[0].projections[2].type = 2;
    w.framebufferPairs[0].projections[1].type = 9;
    EXPECT_EQ(DebuggerInspector::framebufferPairLabel(12), "Framebuffers #12");
    EXPECT_EQ(DebuggerInspector::projectionLabel(w, 0, 2), "Orthographic #2");
    EXPECT_EQ(DebuggerInspector::projectionLabel(w, 0, 1), "Unknown #1");
}

} // namespace
