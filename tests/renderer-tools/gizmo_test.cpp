// The light editor's gizmo layer against the numpy model of a pinhole camera: cursor
// rays through the present viewport, world sizes of pixels, ray-sphere hits, which
// translation handle the cursor picks, and where a drag moves the position.
#include "lumra/tools/gizmo.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

using namespace Lumra;

namespace {

const nlohmann::json& model() {
    static const nlohmann::json cases = [] {
        std::ifstream in(GIZMO_MODEL);
        return nlohmann::json::parse(in);
    }();
    return cases;
}

float3 vec3(const nlohmann::json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }

Matrix4 matrix(const nlohmann::json& j) {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) m.data()[i] = j[i].get<float>();
    return m;
}

Gizmo::AppData view(const nlohmann::json& c, const nlohmann::json& cursor, bool down) {
    return Gizmo::appDataFromView(matrix(c["view"]), matrix(c["projection"]), {c["origin"][0], c["origin"][1]},
                                  {c["size"][0], c["size"][1]}, {cursor[0].get<float>(), cursor[1].get<float>()}, down);
}

float distance(float3 a, float3 b) { return std::sqrt(square(a.x - b.x) + square(a.y - b.y) + square(a.z - b.z)); }

// One frame of the layer alone, as the host and the inspector run it.
void frame(Gizmo::Context& g, const Gizmo::AppData& data, float3& position) {
    g.newFrame();
    g.setAppData(data);
    g.gizmoTranslation(Gizmo::makeId("GizmoPosition"), position);
    g.endFrame(nullptr);
}

} // namespace

TEST(Gizmo, CursorRaysAndPixelSizesFollowTheCamera) {
    const auto& rays = model()["rays"];
    ASSERT_EQ(rays.size(), 40u);
    for (const auto& r : rays) {
        const Gizmo::AppData a = view(r["camera"], r["cursor"], false);
        ASSERT_TRUE(a.hasView);
        // Float matrices and their inverses: a thousandth of a unit at a few hundred.
        EXPECT_LT(distance(a.viewOrigin, vec3(r["origin"])), 2e-2f) << r;
        EXPECT_LT(distance(a.cursorRayOrigin, vec3(r["origin"])), 2e-2f) << r;
        EXPECT_LT(distance(a.cursorRayDirection, vec3(r["direction"])), 1e-4f) << r;
        EXPECT_LT(distance(a.viewDirection, vec3(r["camera"]["forward"])), 1e-4f) << r;
        Gizmo::Context g;
        g.setAppData(a);
        EXPECT_NEAR(g.pixelsToWorldSize(vec3(r["point"]), 10.0f), r["tenPixels"].get<float>(),
                    1e-4f * r["tenPixels"].get<float>())
            << r;
    }
}

TEST(Gizmo, RaysHitBallsOnlyAheadOfTheirOrigin) {
    const auto& spheres = model()["spheres"];
    ASSERT_EQ(spheres.size(), 200u);
    int hits = 0;
    for (const auto& s : spheres) {
        const bool hit = Gizmo::intersect({vec3(s["origin"]), vec3(s["direction"])},
                                          {vec3(s["centre"]), s["radius"].get<float>()});
        EXPECT_EQ(hit, s["hit"].get<bool>()) << s;
        hits += hit;
    }
    EXPECT_GT(hits, 20);
    EXPECT_LT(hits, 180);
    // Behind the origin, and the origin inside the ball.
    EXPECT_FALSE(Gizmo::intersect({{0, 0, 0}, {0, 0, 1}}, {{0, 0, -5}, 1}));
    EXPECT_TRUE(Gizmo::intersect({{0, 0, -5.5f}, {0, 0, 1}}, {{0, 0, -5}, 1}));
}

TEST(Gizmo, TheCursorPicksTheHandleTheModelPicks) {
    const auto& picks = model()["picks"];
    ASSERT_EQ(picks.size(), 120u);
    int kinds[5] = {};
    for (const auto& p : picks) {
        Gizmo::Context g;
        float3 position = vec3(p["position"]);
        frame(g, view(p["camera"], p["cursor"], false), position);
        EXPECT_EQ(g.hotHandle, p["hot"].get<int>()) << p;
        kinds[p["hot"].get<int>() + 1]++;
    }
    for (int k : kinds) EXPECT_GT(k, 3) << "every answer is among the cases";
}

TEST(Gizmo, DraggingAHandleKeepsTheGrabbedPointUnderTheCursor) {
    const auto& drags = model()["drags"];
    ASSERT_EQ(drags.size(), 60u);
    for (const auto& d : drags) {
        Gizmo::Context g;
        const float3 start = vec3(d["position"]);
        float3 position = start;
        const Gizmo::Id id = Gizmo::makeId("GizmoPosition");
        frame(g, view(d["camera"], d["start"], false), position);
        ASSERT_EQ(g.hotHandle, d["handle"].get<int>()) << d;
        frame(g, view(d["camera"], d["start"], true), position);
        EXPECT_EQ(g.activeId, id);
        EXPECT_LT(distance(position, start), 1e-3f * d["length"].get<float>()) << "the press alone moves nothing";
        frame(g, view(d["camera"], d["end"], true), position);
        const float3 moved = vec3(d["moved"]);
        EXPECT_LT(distance(position, moved), 2e-3f * (d["length"].get<float>() + distance(moved, start))) << d;
        // Released, the position stays where the drag left it and the gizmo lets go.
        const float3 left = position;
        frame(g, view(d["camera"], d["start"], false), position);
        EXPECT_EQ(g.activeId, Gizmo::invalidId);
        EXPECT_EQ(distance(position, left), 0.0f);
    }
}

TEST(Gizmo, OutputLandsWhereTheCursorRayPoints) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 900);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const auto& r : model()["rays"]) {
        ImGui::NewFrame();
        Gizmo::Context g;
        g.newFrame();
        g.setAppData(view(r["camera"], r["cursor"], false));
        // A ball on the cursor's ray is drawn around the cursor, a line along the ray
        // ends on it; a ball behind the eye is not drawn.
        const float3 point = vec3(r["point"]);
        const float3 eye = vec3(r["origin"]);
        g.drawSphereFilled(point, g.pixelsToWorldSize(point, 10.0f), 16);
        g.drawSphereFilled({2 * eye.x - point.x, 2 * eye.y - point.y, 2 * eye.z - point.z}, 1.0f, 16);
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        const int before = list->VtxBuffer.Size;
        g.endFrame(list);
        ASSERT_GT(list->VtxBuffer.Size, before);
        ImVec2 sum(0, 0);
        for (int i = before; i < list->VtxBuffer.Size; ++i) {
            sum.x += list->VtxBuffer[i].pos.x;
            sum.y += list->VtxBuffer[i].pos.y;
        }
        const float n = float(list->VtxBuffer.Size - before);
        EXPECT_NEAR(sum.x / n, r["cursor"][0].get<float>(), 0.05f) << r;
        EXPECT_NEAR(sum.y / n, r["cursor"][1].get<float>(), 0.05f) << r;
        // 16 segments with their anti-aliased fringe: one ball only.
        EXPECT_EQ(list->VtxBuffer.Size - before, 32);
        ImGui::Render();
    }
    ImGui::DestroyContext();
}
