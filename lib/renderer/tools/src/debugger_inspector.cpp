/*
 * Draws an ImGui debugging panel for one captured frame (a Workload) and picks the draw calls
 * lying under a screen point. Picking or clicking a warning stores a selection and sets
 * selectionPending; inspect then draws the tree of framebuffer pairs, projections and calls, opens
 * the path to that selection for a single pass, and clears the flag. Tints are written into each
 * call's highlightColor: statisticsAndTints sets the base tint first, and hovering over headers
 * later in the same pass overwrites it. Work beyond drawing goes through optional callbacks in
 * actions, tested for presence before use.
 */
#include "lumra/tools/debugger_inspector.h"

#include "lumra/common/conversions.h"
#include "lumra/common/math.h"
#include "lumra/core/workload.h"
#include "lumra/rdp/rdp.h"
#include "lumra/tools/rdp_modes.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace Lumra {

namespace {

// Packs four float channels into the 32-bit form that highlightColor takes, so the tints below can
// be written as plain fractions.
std::uint32_t pack(float r, float g, float b, float a) { return float4ToRGBA8(float4{r, g, b, a}); }

// Returns either a string literal or the caller's buffer, so the result must be used before that
// buffer is reused or goes out of scope. The buffer is written only for values without a name,
// such as 1, which gives "Unknown (1)". The longest int needs 22 bytes with its terminator, so 32
// is enough.
const char* formatName(int value, char (&buffer)[32]) {
    switch (value) {
    case 0: return "G_IM_FMT_RGBA";
    case 2: return "G_IM_FMT_CI";
    case 3: return "G_IM_FMT_IA";
    case 4: return "G_IM_FMT_I";
    default: std::snprintf(buffer, sizeof(buffer), "Unknown (%d)", value); return buffer;
    }
}

// Same buffer contract as formatName: the pointer may refer to the caller's array.
const char* sizeName(int value, char (&buffer)[32]) {
    switch (value) {
    case 0: return "G_IM_SIZ_4b";
    case 1: return "G_IM_SIZ_8b";
    case 2: return "G_IM_SIZ_16b";
    case 3: return "G_IM_SIZ_32b";
    default: std::snprintf(buffer, sizeof(buffer), "Unknown (%d)", value); return buffer;
    }
}

// The value is a two-bit combination, with 1 for mirror and 2 for clamp, which is why 3 names both
// flags.
const char* addressModeName(int value, char (&buffer)[32]) {
    switch (value) {
    case 0: return "G_TX_WRAP";
    case 1: return "G_TX_MIRROR";
    case 2: return "G_TX_CLAMP";
    case 3: return "G_TX_MIRROR | G_TX_CLAMP";
    default: std::snprintf(buffer, sizeof(buffer), "Unknown (%d)", value); return buffer;
    }
}

// Both strings go through "%s", so a percent sign in either is printed and not taken as a format.
// The value lands on the same row as its label.
void labelled(const char* label, const char* value) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", value);
}

// Owns the scratch buffer for the length of the call, which suffices because ImGui::Text formats
// its arguments before it returns.
void formatLine(const char* label, int value) {
    char b[32];
    labelled(label, formatName(value, b));
}

void sizeLine(const char* label, int value) {
    char b[32];
    labelled(label, sizeName(value, b));
}

// A tile descriptor's fields, shared by the load operations and the texture tiles.
void tileDescriptorLines(const TileDescriptor& td) {
    // One buffer serves both addressing lines: the first text has been formatted by the time the
    // second call can overwrite it.
    char b[32];
    labelled("Addressing S", addressModeName(td.cms, b));
    labelled("Addressing T", addressModeName(td.cmt, b));
    ImGui::Text("Mask S %u", unsigned(td.masks));
    ImGui::Text("Mask T %u", unsigned(td.maskt));
    ImGui::Text("Shift S %u", unsigned(td.shifts));
    ImGui::Text("Shift T %u", unsigned(td.shiftt));
    // Tile corners are held in quarter texels, so the raw value is followed by its quotient by 4:
    // 62 shows as 62 (15.50).
    ImGui::Text("Upper left S %u (%0.2f)", unsigned(td.uls), double(td.uls) / 4);
    ImGui::Text("Upper left T %u (%0.2f)", unsigned(td.ult), double(td.ult) / 4);
    ImGui::Text("Lower right S %u (%0.2f)", unsigned(td.lrs), double(td.lrs) / 4);
    ImGui::Text("Lower right T %u (%0.2f)", unsigned(td.lrt), double(td.lrt) / 4);
    formatLine("Color format:", td.fmt);
    sizeLine("Pixel size:", td.siz);
    ImGui::Text("Line %u", unsigned(td.line));
    ImGui::Text("TMEM %u", unsigned(td.tmem));
    ImGui::Text("Palette %u", unsigned(td.palette));
}

// Draws lines that carry their own nesting depth. Each line undoes its indentation before the
// next, so depths need not rise or fall in steps and the caller's indentation is unchanged
// afterwards.
void modeLines(const std::vector<ModeLine>& lines) {
    for (const ModeLine& line : lines) {
        for (int i = 0; i < line.depth; ++i) ImGui::Indent();
        ImGui::Text("%s", line.text.c_str());
        for (int i = 0; i < line.depth; ++i) ImGui::Unindent();
    }
}

void matrixRows(const Matrix4& m) {
    ImGui::Indent();
    for (int r = 0; r < 4; ++r) ImGui::Text("%f %f %f %f", m.c[r].x, m.c[r].y, m.c[r].z, m.c[r].w);
    ImGui::Unindent();
}

void groupLine(const MatrixGroup& g) {
    ImGui::Text("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u EDIT %u)",
                g.id, g.POS, g.ROT, g.SCA, g.SKEW, g.PERSP, g.VERT, g.TC, g.TILE, g.LOOKAT, g.ORDER, g.ASPECT, g.EDIT);
}

// These numbers are also compared directly elsewhere: 1 is what starts the free camera and 3 makes
// a call be read as a rectangle. Zero falls to "Unknown", which projectionLabel relies on for an
// index out of range.
const char* projectionTypeName(std::uint32_t type) {
    switch (type) {
    case 1: return "Perspective";
    case 2: return "Orthographic";
    case 3: return "Rectangle";
    case 4: return "Triangle";
    default: return "Unknown";
    }
}

// Maps a bit position, not a mask, to its name. The numbering has gaps, and a set bit in a gap is
// listed as "Unknown" instead of being dropped.
const char* attributeName(int bit) {
    switch (bit) {
    case 0: return "Zero";
    case 1: return "UID";
    case 2: return "Tris";
    case 5: return "Scissor";
    case 7: return "Combine";
    case 8: return "Texture";
    case 9: return "OtherMode";
    case 11: return "GeometryMode";
    case 12: return "PrimColor";
    case 13: return "EnvColor";
    case 14: return "FogColor";
    case 15: return "FillColor";
    case 16: return "BlendColor";
    case 18: return "Lights";
    case 26: return "Extended";
    default: return "Unknown";
    }
}

// The pending selection opens exactly the nodes on its path for one pass.
void forceOpen(bool pending, bool open) {
    // The open state applies to the next header or tree node submitted, so this call has to stand
    // directly before it. While nothing is pending the user's own open and closed nodes are left
    // alone; while a selection is pending, nodes off its path are closed.
    if (pending) ImGui::SetNextItemOpen(open, ImGuiCond_Always);
}

// Checks indices from the outside in, so that each level is known to exist before it is used to
// reach the next. Both the stored count and the vector's size must admit the index, because the
// two are separate values and either may be the smaller one.
bool valid(const Workload& w, const CallIndices& c) {
    if (c.pair >= w.framebufferPairCount || c.pair >= w.framebufferPairs.size()) return false;
    const FramebufferPair& pair = w.framebufferPairs[c.pair];
    if (c.projection >= pair.projectionCount || c.projection >= pair.projections.size()) return false;
    const Projection& p = pair.projections[c.projection];
    return c.call < p.drawCallCount && c.call < p.drawCalls.size();
}

// The smaller of count and vector size bounds the loops. This is the same rule as in valid, so an
// index produced by looping to these limits also passes that check.
std::uint32_t pairCount(const Workload& w) {
    return std::min<std::uint32_t>(w.framebufferPairCount, std::uint32_t(w.framebufferPairs.size()));
}
std::uint32_t projectionCount(const FramebufferPair& p) {
    return std::min<std::uint32_t>(p.projectionCount, std::uint32_t(p.projections.size()));
}
std::uint32_t callCount(const Projection& p) {
    return std::min<std::uint32_t>(p.drawCallCount, std::uint32_t(p.drawCalls.size()));
}

} // namespace

// Half-transparent magenta, a hue that none of the group or sampler tints below use.
const std::uint32_t hoveredCallTint = pack(1, 0, 1, 0.5f);

// Chooses a hue family by the kind of id. Group 0 is grey, 0xFFFFFFFF is blue and seeded from the
// matrix index since the id itself tells nothing apart, and other ids are red to orange and seeded
// from the id.
std::uint32_t transformGroupTint(std::uint32_t groupId, std::uint32_t minWorldTransformIndex) {
    if (groupId == 0) return pack(0.25f, 0.25f, 0.25f, 0.5f);
    // A mutable copy, because the two draws below are made from this one state variable.
    std::uint32_t state = groupId == 0xFFFFFFFFu ? minWorldTransformIndex : groupId;
    const float r1 = nextRandom(state);
    const float r2 = nextRandom(state);
    // The main channel starts at 0.25, so a draw of 0 still leaves a visible tint: 0.5 gives 0.25
    // + 0.375 = 0.625.
    if (groupId == 0xFFFFFFFFu) return pack(0, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f);
    return pack(0.25f + 0.75f * r2, 0.25f * r1, 0, 0.5f);
}

// Green means that all tiles use a native sampler, blue that some do, red that none do, and grey
// that the call has no tiles. The zero test must come first: with 0 of 0 the equality below would
// report green.
std::uint32_t nativeSamplerTint(std::uint32_t nativeTiles, std::uint32_t tileCount) {
    if (tileCount == 0) return pack(0.25f, 0.25f, 0.25f, 0.5f);
    if (nativeTiles == tileCount) return pack(0.25f, 0.75f, 0.25f, 0.5f);
    if (nativeTiles > 0) return pack(0.25f, 0.25f, 0.75f, 0.5f);
    return pack(0.75f, 0.25f, 0.25f, 0.5f);
}

// Returns the calls covering the point (x, y), nearest first, with at most one entry for each
// call. The coordinates must be in the same space as screenPos and triPos. Nothing is returned for
// an empty frame or a point outside all geometry.
std::vector<CallIndices> drawCallsUnder(const Workload& w, float x, float y) {
    const DrawData& d = w.drawData;
    // Rectangles are stored in quarter pixels, so the point is scaled and rounded once for them: x
    // = 10.3 becomes 41. Triangles are tested with the unscaled floats.
    const std::int32_t X4 = std::int32_t(std::lroundf(x * 4)), Y4 = std::int32_t(std::lroundf(y * 4));
    const float total = float(w.drawCallCount);
    // Running number of the call within the whole frame. It advances in the innermost loop header,
    // so the continue for rectangles still counts.
    std::uint32_t n = 0;
    std::vector<CallHit> hits;
    for (std::uint32_t a = 0; a < pairCount(w); ++a) {
        const FramebufferPair& pair = w.framebufferPairs[a];
        for (std::uint32_t b = 0; b < projectionCount(pair); ++b) {
            const Projection& proj = pair.projections[b];
            for (std::uint32_t c = 0; c < callCount(proj); ++c, ++n) {
                const DrawCall& call = proj.drawCalls[c];
                // A rectangle has no vertex depth to compare, so its depth is made from draw
                // order: with 4 calls the first gets 1.0 and the last 0.25, which puts later
                // rectangles in front of earlier ones. All four edges count as inside.
                if (proj.type == 3) {
                    const FixedRect& r = call.rect;
                    if (!r.isNull() && r.ulx <= X4 && X4 <= r.lrx && r.uly <= Y4 && Y4 <= r.lry)
                        hits.push_back({{a, b, c}, total > 0 ? 1.0f - float(n) / total : 1.0f});
                    continue;
                }
                // Decides where vertices come from: projected geometry goes through faceIndices
                // into screenPos, while the rest reads positions straight out of triPos.
                const bool faces = proj.isPerspectiveOrOrthographic();
                for (std::uint32_t k = 0; k < call.triangleCount; ++k) {
                    float3 v[3];
                    bool inside = true;
                    for (std::uint32_t i = 0; i < 3 && inside; ++i) {
                        if (faces) {
                            // Computed in 64 bits, so a large start or triangle count cannot wrap
                            // round to a small index that would pass the range check.
                            const std::uint64_t f = std::uint64_t(call.faceIndicesStart) + 3ull * k + i;
                            if (f >= d.faceIndices.size() || d.faceIndices[f] >= d.screenPos.size()) {
                                inside = false;
                                break;
                            }
                            const float4& s = d.screenPos[d.faceIndices[f]];
                            v[i] = {s.x, s.y, s.z};
                        } else {
                            // triangleStart counts vertices and triPos holds four floats for each,
                            // hence the factor 4. With start 6, triangle 1 and corner 2 the offset
                            // is (6 + 3 + 2) * 4 = 44. The fourth float must exist too, though
                            // only three are read.
                            const std::uint64_t t = (std::uint64_t(call.triangleStart) + 3ull * k + i) * 4;
                            if (t + 3 >= d.triPos.size()) {
                                inside = false;
                                break;
                            }
                            v[i] = {d.triPos[t], d.triPos[t + 1], d.triPos[t + 2]};
                        }
                    }
                    // A corner that can't be read ends the search in this call, not just this
                    // triangle. Hits already found in other calls are kept.
                    if (!inside) break;
                    // Twice the signed area of the triangle. Dividing by it makes s and t
                    // independent of winding, so front and back faces can both be picked.
                    const float D = (v[2].x - v[1].x) * v[0].y - v[2].x * v[1].y + (v[1].y - v[2].y) * v[0].x +
                                    v[1].x * v[2].y;
                    // s and t are the weights of the second and third corner. For corners (0,0),
                    // (4,0), (0,4) and the point (1,1), D is 16 and both come out as 4 / 16 =
                    // 0.25, so the point is inside.
                    const float s =
                        (v[2].x * v[0].y - v[2].y * v[0].x + (v[2].y - v[0].y) * x + (v[0].x - v[2].x) * y) / D;
                    const float t =
                        (v[1].y * v[0].x - v[1].x * v[0].y + (v[0].y - v[1].y) * x + (v[1].x - v[0].x) * y) / D;
                    // The test is negated as a whole so that NaN is rejected as well. A triangle
                    // with zero area makes D zero, and the resulting NaN or infinite weights fail
                    // here without a separate check.
                    if (!(s >= 0 && t >= 0 && s + t <= 1)) continue;
                    // Interpolates depth from the same weights; the first corner's share is what s
                    // and t leave over.
                    const float z = v[0].z + (v[1].z - v[0].z) * s + (v[2].z - v[0].z) * t;
                    // Depths outside 0 to 1 are passed over and the next triangle is tried. The
                    // first triangle that qualifies supplies the call's depth and ends its loop,
                    // so a mesh with overlapping triangles still gives one hit.
                    if (z >= 0 && z <= 1) {
                        hits.push_back({{a, b, c}, z});
                        break;
                    }
                }
            }
        }
    }
    // The sort is stable, so calls of equal depth stay in the order in which the frame issued
    // them.
    std::stable_sort(hits.begin(), hits.end(), [](const CallHit& l, const CallHit& r) { return l.depth < r.depth; });
    std::vector<CallIndices> out;
    for (const CallHit& h : hits)
        if (std::find(out.begin(), out.end(), h.indices) == out.end()) out.push_back(h.indices);
    return out;
}

// Turns a chosen file into a path relative to the pack, or returns nothing when it isn't inside.
// With the pack at /packs/a, /packs/a/ui/x.png gives "ui/x.png", while /packs/b/x.png gives
// "../b/x.png" and is refused.
std::optional<std::string> packRelativePath(const std::filesystem::path& packDirectory,
                                            const std::filesystem::path& chosen) {
    std::error_code error;
    // Both paths are made canonical before they are compared, since lexically_relative works on
    // the text alone and would be misled by symbolic links or dot segments. The weak form accepts
    // a path whose last parts don't exist, and failures arrive in error instead of as an
    // exception.
    const std::filesystem::path pack = std::filesystem::weakly_canonical(packDirectory, error);
    if (error) return std::nullopt;
    const std::filesystem::path image = std::filesystem::weakly_canonical(chosen, error);
    if (error) return std::nullopt;
    const std::filesystem::path relative = image.lexically_relative(pack);
    // The result is empty when the paths share no root, as with two drives, and "." when the pack
    // directory itself was chosen; neither names an image.
    if (relative.empty() || relative == ".") return std::nullopt;
    // The pack reader refuses paths that leave the pack: so does the panel.
    for (const std::filesystem::path& part : relative)
        if (part == "..") return std::nullopt;
    // The generic form uses forward slashes on every platform, so the stored path doesn't depend
    // on where it was written.
    return relative.generic_string();
}

// Shows a texture's hash and, if it has a replacement, the settings of that replacement. Its
// widget labels are the same for every texture, so the caller has to be inside an ID scope of its
// own; the trees and the command list push one for each entry.
void DebuggerInspector::textureReplacementPanel(std::uint64_t hash, int defaultShift) {
    // Sixteen hexadecimal digits and the terminator. The text is also what "Copy hash" puts on the
    // clipboard, there without the 0x prefix.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    ImGui::Text("Hash: 0x%s", text);
    ImGui::SameLine();
    // Queried again on each pass. Without a callback the default record is used, and the tests
    // below treat it like any other answer.
    const ReplacementInfo info = actions.replacementInfo ? actions.replacementInfo(hash) : ReplacementInfo{};
    // The refusals are tested before the file chooser opens, so the user isn't asked for an image
    // that could not be used. A refusal only records the popup's name; replacementPopups opens it
    // later from a different ID scope.
    if (ImGui::Button("Replace")) {
        if (!info.singleDirectory) {
            replacementPopup = "Replace directory only";
        } else if (info.hashVersion <= 4) {
            replacementPopup = "Replace outdated";
        } else if (actions.chooseImage) {
            const std::filesystem::path chosen = actions.chooseImage();
            // An empty path means that nothing was chosen, so there is neither a replacement nor
            // an error popup.
            if (!chosen.empty()) {
                const std::optional<std::string> relative = packRelativePath(info.packDirectory, chosen);
                if (!relative)
                    replacementPopup = "Replace error";
                else if (actions.addReplacement)
                    actions.addReplacement(hash, *relative, defaultShift);
            }
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) ImGui::SetClipboardText(text);
    // What follows edits an existing replacement, so a hash without one ends here, before
    // BeginDisabled needs its matching end.
    if (!info.found) return;
    ImGui::BeginDisabled(!info.singleDirectory);
    ImGui::Text("Replacement: %s", info.path.c_str());
    static const char* shifts[] = {"None", "Half", "Auto"};
    // The value indexes the list of names, so it is held within it: a stored 7 is displayed as
    // entry 2. The clamped number is not written back by itself.
    int shift = std::clamp(info.shift, 0, 2);
    // Combo reports that an entry was picked; the comparison with the stored value then drops a
    // pick that changes nothing, so the callback runs only for a real difference.
    if (ImGui::Combo("Shift", &shift, shifts, 3) && shift != info.shift && actions.setShift) actions.setShift(hash, shift);
    static const char* operations[] = {"Preload", "Stream", "Stall", "Auto"};
    int operation = std::clamp(info.operation, 0, 3);
    if (ImGui::Combo("Operation", &operation, operations, 4) && operation != info.operation && actions.setOperation)
        actions.setOperation(hash, operation);
    ImGui::EndDisabled();
    if (!info.singleDirectory) ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
}

// Opens a requested popup and draws whichever is open. ImGui ties a popup to the ID stack at the
// time of the call, so OpenPopup and BeginPopupModal are both made here, outside the scopes in
// which the request was recorded.
void DebuggerInspector::replacementPopups() {
    if (replacementPopup != nullptr) ImGui::OpenPopup(replacementPopup);
    // Cleared at once so that a request opens its popup a single time; otherwise closing it would
    // bring it back on the next pass.
    replacementPopup = nullptr;
    struct Modal {
        const char* name;
        const char* text;
        const char* button;
    };
    // The names are the lookup keys and must match the strings that textureReplacementPanel
    // stores, letter for letter. The part of each button label after ## is not displayed and
    // serves only as an ID.
    static const Modal modals[] = {
        {"Replace error", "The texture must be relative to the current texture pack's directory.", "Close##replaceError"},
        {"Replace outdated",
         "The texture database must be upgraded before being able to do manual replacements (use the texture hasher "
         "tool).",
         "Close##replaceOutdated"},
        {"Replace directory only", "Textures can only be replaced when loading a texture pack as a single directory.",
         "Close##replaceDirectoryOnly"},
    };
    for (const Modal& m : modals) {
        // EndPopup may be called only after BeginPopupModal has returned true, hence the skip for
        // popups that aren't open.
        if (!ImGui::BeginPopupModal(m.name, nullptr)) continue;
        ImGui::Text("%s", m.text);
        if (ImGui::Button(m.button)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// Used both for the tree header and for the entries of the picking popup, so the same pair reads
// alike in both.
std::string DebuggerInspector::framebufferPairLabel(std::uint32_t pairIndex) {
    return "Framebuffers #" + std::to_string(pairIndex);
}

// Tolerates indices out of range, giving "Unknown #n". The text is also the header's ImGui ID in
// the tree, so a projection whose type changes between frames counts as a new header and loses its
// open state.
std::string DebuggerInspector::projectionLabel(const Workload& w, std::uint32_t pairIndex, std::uint32_t projectionIndex) {
    std::uint32_t type = 0;
    if (pairIndex < w.framebufferPairs.size() && projectionIndex < w.framebufferPairs[pairIndex].projections.size())
        type = w.framebufferPairs[pairIndex].projections[projectionIndex].type;
    return std::string(projectionTypeName(type)) + " #" + std::to_string(projectionIndex);
}

// Indices that don't exist in this workload are ignored, which lets callers pass ones kept from an
// earlier frame. The tint must be set after statisticsAndTints has run for the pass, since that
// rewrites the colours of the calls.
void DebuggerInspector::highlightDrawCall(Workload& w, const CallIndices& c) {
    if (!valid(w, c)) return;
    w.framebufferPairs[c.pair].projections[c.projection].drawCalls[c.call].highlightColor = hoveredCallTint;
}

// Reads the projection before any check, so pair and projection have to be in range already; only
// the call index is validated further on.
void DebuggerInspector::tintProjection(Workload& w, std::uint32_t pair, std::uint32_t projection) {
    const Projection& p = w.framebufferPairs[pair].projections[projection];
    for (std::uint32_t c = 0; c < callCount(p); ++c) highlightDrawCall(w, {pair, projection, c});
}

// Looks up the calls under the point and opens the popup listing them. A miss keeps the earlier
// list and opens nothing. It must run in the same ImGui ID scope as callIndicesPopup, or the popup
// opened here won't be the one begun there.
void DebuggerInspector::pickDrawCalls(const Workload& w, float x, float y) {
    std::vector<CallIndices> hits = drawCallsUnder(w, x, y);
    if (hits.empty()) return;
    callIndices = std::move(hits);
    ImGui::OpenPopup("##popupCallindices");
}

namespace {

// Names all three indices, which also keeps the entries apart for ImGui: two Selectables with
// equal text would share an ID.
std::string popupLabel(const Workload& w, const CallIndices& c) {
    return DebuggerInspector::framebufferPairLabel(c.pair) + " - " +
           DebuggerInspector::projectionLabel(w, c.pair, c.projection) + " - Call #" + std::to_string(c.call);
}

} // namespace

// Gives the popup's texts without drawing it, with the same filter and order as callIndicesPopup,
// so that entry n here is the nth row there.
std::vector<std::string> DebuggerInspector::popupEntries(const Workload& w) const {
    std::vector<std::string> out;
    for (const CallIndices& c : callIndices)
        if (valid(w, c)) out.push_back(popupLabel(w, c));
    return out;
}

// Draws the list of picked calls and returns whether a selection is waiting to be shown. The
// answer can be true with the popup closed, because selectionPending stays set until inspect has
// drawn the tree.
bool DebuggerInspector::callIndicesPopup(Workload& w) {
    // Hover is determined afresh on each pass. The value then persists until the next call, so
    // statisticsAndTints knows which tint it must leave in place.
    hoveredCall.reset();
    if (!ImGui::BeginPopup("##popupCallindices")) {
        // A closed popup drops its list, so old indices aren't carried along.
        callIndices.clear();
        return selectionPending;
    }
    for (const CallIndices& c : callIndices) {
        // The list was made from the workload at the time of the click, and the one passed now may
        // hold fewer calls.
        if (!valid(w, c)) continue;
        const bool clicked = ImGui::Selectable(popupLabel(w, c).c_str(), false);
        if (ImGui::IsItemHovered()) {
            highlightDrawCall(w, c);
            hoveredCall = c;
        }
        if (clicked) {
            selectedCall = c;
            // -1 means that no load or tile is selected. Without the reset, one left from an
            // earlier warning would be opened along with this call.
            selectedLoadOperation = selectedTile = -1;
            selectionPending = true;
            ImGui::CloseCurrentPopup();
            break;
        }
    }
    ImGui::EndPopup();
    return selectionPending;
}

// Walks the frame once to gather the counts, the address of the viewed framebuffer and the base
// tint of the calls.
void DebuggerInspector::statisticsAndTints(Workload& w) {
    const DrawData& d = w.drawData;
    statDrawCalls = statTriangles = statSynchronizations = 0;
    const std::uint32_t pairs = pairCount(w);
    for (std::uint32_t a = 0; a < pairs; ++a) {
        FramebufferPair& pair = w.framebufferPairs[a];
        // viewFramebuffer is -1 while the view is off, which matches no pair, so the address then
        // keeps its previous value.
        if (std::int32_t(a) == viewFramebuffer)
            viewFramebufferAddress = viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        // The last pair counts in any case, and an earlier one only if it asks for a write. With
        // three pairs of which just the first asks, the result is 2; a last pair that asks as well
        // is still counted once.
        if (a + 1 == pairs || pair.framebufferWriteNeeded) statSynchronizations += 1;
        for (std::uint32_t b = 0; b < projectionCount(pair); ++b) {
            Projection& proj = pair.projections[b];
            statDrawCalls += proj.drawCallCount;
            for (std::uint32_t c = 0; c < callCount(proj); ++c) {
                DrawCall& call = proj.drawCalls[c];
                statTriangles += call.triangleCount;
                // callIndicesPopup has already coloured this call, and assigning the base tint
                // would wipe that out. The counts above are taken before the skip, so hovering
                // doesn't alter them.
                if (hoveredCall && *hoveredCall == CallIndices{a, b, c}) continue;
                // Zero is assigned when no view is on, which removes a tint left by an earlier
                // pass.
                std::uint32_t tint = 0;
                // When both views are on, the sampler view wins. A tile index beyond rdpTiles adds
                // nothing to the native count but remains in tileCount, so such a call can't turn
                // green.
                if (viewNativeSamplers) {
                    std::uint32_t native = 0;
                    for (std::uint32_t k = 0; k < call.tileCount; ++k) {
                        const std::uint64_t t = std::uint64_t(call.tileIndex) + k;
                        if (t < d.rdpTiles.size() && d.rdpTiles[t].nativeSampler != 0) native += 1;
                    }
                    tint = nativeSamplerTint(native, call.tileCount);
                } else if (viewTransformGroups && proj.isPerspectiveOrOrthographic()) {
                    // The id is found in two steps, from matrix index to group index to group. If
                    // either step is out of range the value stays 0xFFFFFFFF, and the tint is then
                    // derived from the matrix index.
                    std::uint32_t id = 0xFFFFFFFFu;
                    if (call.minWorldTransformIndex < d.worldGroupIndices.size() &&
                        d.worldGroupIndices[call.minWorldTransformIndex] < d.matrixGroups.size())
                        id = d.matrixGroups[d.worldGroupIndices[call.minWorldTransformIndex]].id;
                    tint = transformGroupTint(id, call.minWorldTransformIndex);
                }
                call.highlightColor = tint;
            }
        }
    }
}

// Draws the whole panel and returns true on the pass in which "Create draw call mod" was pressed;
// presetCall then tells which call is meant. The order of the steps matters: controls, then base
// tints, then the sections that add hover tints.
bool DebuggerInspector::inspect(Workload& w, const VI& vi) {
    createPresetRequested = false;
    // EndChild has to be reached whatever BeginChild returns, so the body runs through to the end
    // without an early return.
    ImGui::BeginChild("##debugger");
    // The button and the key share one condition, so using both in the same pass toggles the state
    // once, not twice.
    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true))
        paused = !paused;
    const std::int32_t pairs = std::int32_t(pairCount(w));
    ImGui::SliderInt("View Framebuffer", &viewFramebuffer, -1, pairs - 1, "%d");
    // A later frame can have fewer pairs, and the slider by itself doesn't correct a value that
    // nobody drags. With no pairs at all this gives -1, which is the off position.
    viewFramebuffer = std::min(viewFramebuffer, pairs - 1);
    ImGui::SameLine();
    ImGui::BeginDisabled(viewFramebuffer < 0);
    ImGui::Checkbox("View Depth Buffer", &viewDepthBuffer);
    ImGui::EndDisabled();
    // The sliders work on signed integers, so the count is limited to the largest one before the
    // conversion could turn it negative.
    const std::int32_t calls = std::int32_t(std::min<std::uint32_t>(w.drawCallCount, 0x7FFFFFFF));
    ImGui::SliderInt("View Draw Call", &viewDrawCall, -1, calls, "%d");
    viewDrawCall = std::min(viewDrawCall, calls);
    ImGui::SliderFloat("Interpolation Weight", &interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::Separator();

    // Has to follow the controls, whose values it reads, and precede the tree, whose hover tints
    // it would otherwise overwrite.
    statisticsAndTints(w);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", statDrawCalls);
    ImGui::Text("Triangles: %u", statTriangles);
    ImGui::Text("Framebuffer Pairs: %u", std::uint32_t(pairs));
    ImGui::Text("RDRAM Synchronizations: %u", statSynchronizations);
    ImGui::Separator();

    // Checkbox is true only on the pass in which it is clicked, so the camera is set up when it is
    // switched on and not again while it stays on.
    if (ImGui::Checkbox("Free Camera Enabled", &freeCamera.enabled) && freeCamera.enabled) {
        for (std::uint32_t a = 0; a < std::uint32_t(pairs); ++a) {
            const FramebufferPair& pair = w.framebufferPairs[a];
            for (std::uint32_t b = 0; b < projectionCount(pair); ++b) {
                // Within a pair the first perspective projection is used. The break leaves only
                // the inner loop, so initialisation runs again for each later pair that has one,
                // and the last such pair is the final call.
                if (pair.projections[b].type != 1) continue;
                initFreeCamera(freeCamera, w, a, b);
                break;
            }
        }
    }

    viewVI(vi);
    // Comes before pairTree, so that a warning clicked in this pass opens its call in the same
    // pass.
    warnings(w);
    frameRecords(w);
    ImGui::Separator();
    pairTree(w);
    // Called after the sections that can request a popup and outside their ID scopes.
    replacementPopups();
    ImGui::EndChild();
    // The tree has now used the selection. If the flag stayed set, the nodes would be forced open
    // and closed on every pass and the user could not operate them.
    selectionPending = false;
    return createPresetRequested;
}

// Splits the packed video interface registers into their bit fields. As an example, a status of
// 0x311E reads as type 2 (16_BIT), gamma dither, gamma correction and divot on, anti-aliasing mode
// 1 and pixel advance 3.
void DebuggerInspector::viewVI(const VI& vi) {
    if (!ImGui::CollapsingHeader("VI", ImGuiTreeNodeFlags_DefaultOpen)) return;
    ImGui::Indent();
    ImGui::Text("Status:");
    ImGui::Indent();
    static const char* types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    // The mask leaves 0 to 3, which fits the table of four names; the anti-aliasing mode is looked
    // up in the same way.
    labelled("Type:", types[vi.status & 3]);
    ImGui::Text("Gamma Dither Enable: %u", (vi.status >> 2) & 1);
    ImGui::Text("Gamma Correction Enable: %u", (vi.status >> 3) & 1);
    ImGui::Text("Divot Enable: %u", (vi.status >> 4) & 1);
    ImGui::Text("V Bus Clock Enable: %u", (vi.status >> 5) & 1);
    ImGui::Text("Serrate: %u", (vi.status >> 6) & 1);
    ImGui::Text("Test Mode: %u", (vi.status >> 7) & 1);
    static const char* aa[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
    labelled("Anti-Aliasing Mode:", aa[(vi.status >> 8) & 3]);
    ImGui::Text("Reserved: %u", (vi.status >> 10) & 1);
    ImGui::Text("Diagnostics: %u", (vi.status >> 11) & 1);
    ImGui::Text("Pixel Advance: %u", (vi.status >> 12) & 15);
    ImGui::Text("Dither Filter: %u", (vi.status >> 16) & 1);
    ImGui::Unindent();
    ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
    ImGui::Text("Width: %u", vi.width);
    ImGui::Text("Intr: %u", vi.intr);
    ImGui::Text("V Current Line: %u", vi.current);
    // Both burst registers have this layout, so they share the code. 0x03E52239 gives an H sync
    // width of 57, a colour width of 34, a V sync width of 5 and a colour start of 62.
    auto burst = [](const char* title, std::uint32_t r) {
        ImGui::Text("%s", title);
        ImGui::Indent();
        ImGui::Text("H Sync Width: %u", r & 0xFF);
        ImGui::Text("Color Width: %u", (r >> 8) & 0xFF);
        ImGui::Text("V Sync Width: %u", (r >> 16) & 0xF);
        ImGui::Text("Color Start: %u", (r >> 20) & 0x3FF);
        ImGui::Unindent();
    };
    burst("Burst:", vi.burst);
    ImGui::Text("V Sync: %u", vi.vSync);
    ImGui::Text("H Sync:");
    ImGui::Indent();
    ImGui::Text("H Sync: %u", vi.hSync & 0xFFF);
    ImGui::Text("Leap: %u", (vi.hSync >> 16) & 0x1F);
    ImGui::Unindent();
    ImGui::Text("Leap:");
    ImGui::Indent();
    ImGui::Text("Leap A: %u", (vi.leap >> 16) & 0xFFF);
    ImGui::Text("Leap B: %u", vi.leap & 0xFFF);
    ImGui::Unindent();
    ImGui::Text("H Region:");
    ImGui::Indent();
    // Start is in the upper half and end in the lower one, ten bits each: 0x006C02EC shows 108 and
    // 748. The vertical region is split alike.
    ImGui::Text("H Start: %u", (vi.hStart >> 16) & 0x3FF);
    ImGui::Text("H End: %u", vi.hStart & 0x3FF);
    ImGui::Unindent();
    ImGui::Text("V Region:");
    ImGui::Indent();
    ImGui::Text("V Start: %u", (vi.vStart >> 16) & 0x3FF);
    ImGui::Text("V End: %u", vi.vStart & 0x3FF);
    ImGui::Unindent();
    burst("V Burst:", vi.vBurst);
    // A zero scale field divides by zero and shows as infinite, as the division gives.
    ImGui::Text("X Transform:");
    ImGui::Indent();
    // The low 12 bits hold the step in 1/1024 units and the panel shows its reciprocal: 0x400
    // gives 1.0 and 0x200 gives 2.0. The offset in the upper half uses the same unit but isn't
    // inverted.
    ImGui::Text("X Scale: %f", double(1024.0f / float(vi.xScaleRegister & 0xFFF)));
    ImGui::Text("X Offset: %f", double(float((vi.xScaleRegister >> 16) & 0xFFF) / 1024.0f));
    ImGui::Unindent();
    ImGui::Text("Y Transform:");
    ImGui::Indent();
    ImGui::Text("Y Scale: %f", double(1024.0f / float(vi.yScaleRegister & 0xFFF)));
    ImGui::Text("Y Offset: %f", double(float((vi.yScaleRegister >> 16) & 0xFFF) / 1024.0f));
    ImGui::Unindent();
    ImGui::Unindent();
}

// Lists the frame's messages, each of which can be clicked to jump to the call it concerns. What
// the message's indices mean depends on its kind.
void DebuggerInspector::warnings(Workload& w) {
    if (w.messages.empty() || !ImGui::CollapsingHeader("Warnings")) return;
    ImGui::Indent();
    for (std::size_t i = 0; i < w.messages.size(); ++i) {
        const WorkloadMessage& m = w.messages[i];
        // Messages can have identical text, so the position supplies the ID that tells them apart.
        ImGui::PushID(int(i));
        if (ImGui::Selectable(m.text.c_str())) {
            // This kind carries the pair, projection and call directly, so there is nothing to
            // search for.
            if (m.kind == 2) {
                selectedCall = {m.indices[0], m.indices[1], m.indices[2]};
                selectedLoadOperation = selectedTile = -1;
                selectionPending = true;
            } else if (m.kind == 0 || m.kind == 1) {
                // These kinds carry only a frame-wide index, of a tile for kind 1 and of a load
                // operation for kind 0. The call that owns it has to be found by going through the
                // whole frame.
                for (std::uint32_t a = 0; a < pairCount(w); ++a)
                    for (std::uint32_t b = 0; b < projectionCount(w.framebufferPairs[a]); ++b) {
                        const Projection& p = w.framebufferPairs[a].projections[b];
                        for (std::uint32_t c = 0; c < callCount(p); ++c) {
                            const DrawCall& call = p.drawCalls[c];
                            const std::uint64_t first = m.kind == 1 ? call.tileIndex : call.loadIndex;
                            const std::uint64_t count = m.kind == 1 ? call.tileCount : call.loadCount;
                            // A call owns the half-open range from first to first + count: with
                            // first 10 and count 3 that is 10, 11 and 12. The sum is 64-bit and
                            // can't wrap. The search goes on after a match, so if several calls
                            // share the index the last one stays selected.
                            if (m.indices[0] < first || m.indices[0] >= first + count) continue;
                            (m.kind == 1 ? selectedTile : selectedLoadOperation) = std::int32_t(m.indices[0]);
                            selectedCall = {a, b, c};
                            selectionPending = true;
                        }
                    }
            }
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

void DebuggerInspector::frameRecords(Workload& w) {
    const DrawData& d = w.drawData;
    // S2D commands: the groups of draw calls a background command made, tagged with
    // its texture hash.
    auto tintGroup = [&](const DrawCallGroup& g) {
        // A negative index becomes a very large unsigned one in the casts, and highlightDrawCall
        // ignores it, so a group that was never fully filled in tints nothing.
        for (std::int32_t k = 0; k < g.callCount; ++k)
            highlightDrawCall(w, {std::uint32_t(g.framebufferPairIndex), std::uint32_t(g.projectionIndex),
                                  std::uint32_t(g.drawCallIndex + k)});
    };
    if (!w.drawCallGroups.empty()) {
        const bool open = ImGui::CollapsingHeader("S2D Commands");
        // IsItemHovered refers to the item submitted last, so it is asked before the contents of
        // the section are drawn. Hovering over the section header marks the calls of all groups; a
        // single command's header marks only its own.
        if (ImGui::IsItemHovered())
            for (const DrawCallGroup& g : w.drawCallGroups) tintGroup(g);
        if (open) {
            ImGui::Indent();
            for (std::size_t k = 0; k < w.drawCallGroups.size(); ++k) {
                ImGui::PushID(int(k));
                const std::string label = "Command #" + std::to_string(k);
                const bool commandOpen = ImGui::CollapsingHeader(label.c_str());
                if (ImGui::IsItemHovered()) tintGroup(w.drawCallGroups[k]);
                // The panel is drawn for opened commands only, so the replacement lookup isn't
                // made for the closed ones.
                if (commandOpen) textureReplacementPanel(w.drawCallGroups[k].tag, 2);
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
    }
    if (!d.fogs.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (std::size_t i = 0; i < d.fogs.size(); ++i)
            ImGui::Text("Fog #%zu: Mul %f Offset %f", i, double(d.fogs[i].mul), double(d.fogs[i].offset));
        ImGui::Unindent();
    }
    if (!d.lights.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (std::size_t i = 0; i < d.lights.size(); ++i) {
            const RSPLight& l = d.lights[i];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i,
                        double(l.posDir[0]), double(l.posDir[1]), double(l.posDir[2]), double(l.col[0]),
                        double(l.col[1]), double(l.col[2]), double(l.colc[0]), double(l.colc[1]), double(l.colc[2]),
                        unsigned(l.kc), unsigned(l.kl), unsigned(l.kq));
        }
        ImGui::Unindent();
    }
    if (!d.lookAts.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (std::size_t i = 0; i < d.lookAts.size(); ++i) {
            const RSPLookAt& l = d.lookAts[i];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, double(l.x[0]), double(l.x[1]), double(l.x[2]),
                        double(l.y[0]), double(l.y[1]), double(l.y[2]));
        }
        ImGui::Unindent();
    }
    // The list consists of pairs of words, so a single leftover word shows no section, and one at
    // the end of a longer list is passed over.
    if (d.modifyPos.size() >= 2 && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        for (std::size_t i = 0; i + 1 < d.modifyPos.size(); i += 2) {
            // The lowest bit of the first word says whether Z or XY is changed, and the remaining
            // bits are the vertex number: 13 reads as "Modify Z #6". The second word is printed
            // undecoded.
            ImGui::Text("%s", (d.modifyPos[i] & 1) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", d.modifyPos[i] >> 1, d.modifyPos[i + 1]);
        }
        ImGui::Unindent();
    }
}

// Draws one header for each framebuffer pair. A closed pair tints its calls here when hovered; an
// open one passes the hover on to its projections, which pass it on to their calls.
void DebuggerInspector::pairTree(Workload& w) {
    char b[32];
    for (std::uint32_t f = 0; f < pairCount(w); ++f) {
        FramebufferPair& pair = w.framebufferPairs[f];
        ImGui::PushID(int(f));
        forceOpen(selectionPending, f == selectedCall.pair);
        const bool open = ImGui::CollapsingHeader(framebufferPairLabel(f).c_str());
        // Read now because the widgets below would become the last item and change the answer.
        const bool hovered = ImGui::IsItemHovered();
        if (!open) {
            if (hovered)
                for (std::uint32_t j = 0; j < projectionCount(pair); ++j) tintProjection(w, f, j);
            ImGui::PopID();
            continue;
        }
        ImGui::Indent();
        ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
        ImGui::Text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter));
        labelled("Flush Reason:", flushReasonText(pair.flushReason));
        ImGui::Separator();
        ImGui::Text("Color:");
        ImGui::Indent();
        ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
        labelled("Color format:", formatName(pair.colorFormat, b));
        labelled("Pixel size:", sizeName(pair.colorSize, b));
        ImGui::Text("Width: %u", unsigned(pair.colorWidth));
        ImGui::Unindent();
        ImGui::Text("Depth:");
        ImGui::Indent();
        ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
        ImGui::Text("Read: %d", int(pair.depthRead));
        ImGui::Text("Write: %d", int(pair.depthWrite));
        ImGui::Unindent();
        ImGui::Text("Draw Color Area: %d %d %d %d", pair.drawColorRect.ulx, pair.drawColorRect.uly,
                    pair.drawColorRect.lrx, pair.drawColorRect.lry);
        ImGui::Text("Draw Depth Area: %d %d %d %d", pair.drawDepthRect.ulx, pair.drawDepthRect.uly,
                    pair.drawDepthRect.lrx, pair.drawDepthRect.lry);
        ImGui::Unindent();
        ImGui::Separator();
        // The operations before and after the pair's draw calls are shown by the same code. The
        // list number is pushed as an ID, and an empty list is skipped before that push so that
        // pushes and pops stay balanced.
        const std::vector<FramebufferOperation>* lists[2] = {&pair.startOperations, &pair.endOperations};
        for (int l = 0; l < 2; ++l) {
            if (lists[l]->empty()) continue;
            ImGui::PushID(l);
            if (ImGui::TreeNode(l == 0 ? "Framebuffer Operations(Start)" : "Framebuffer Operations(End)")) {
                ImGui::Indent();
                for (std::size_t k = 0; k < lists[l]->size(); ++k) {
                    const std::string label = "Operation #" + std::to_string(k);
                    // A closed node pushed nothing, so skipping it here needs no TreePop.
                    if (!ImGui::TreeNode(label.c_str())) continue;
                    ImGui::Indent();
                    operationLines((*lists[l])[k]);
                    ImGui::Unindent();
                    ImGui::TreePop();
                }
                ImGui::Unindent();
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
        ImGui::Indent();
        for (std::uint32_t j = 0; j < projectionCount(pair); ++j) projectionView(w, f, j, hovered);
        ImGui::Unindent();
        ImGui::PopID();
    }
}

// Prints the kind of operation and then the fields that belong to it. With no callback to supply
// the fields, a known kind may show its name alone.
void DebuggerInspector::operationLines(const FramebufferOperation& operation) {
    const std::uint32_t type = operation.type;
    ImGui::Text("%s", type == 1 ? "WriteChanges" : type == 2 ? "CreateTileCopy" : type == 3 ? "ReinterpretTile" : "Unknown");
    // The fields only from a payload that is a record of its kind.
    const FramebufferOperationFields o =
        actions.operationFields ? actions.operationFields(operation) : FramebufferOperationFields{};
    // Guards the switch below: when the returned record is of another kind than the operation, its
    // fields would be unrelated values.
    if (o.type != type) return;
    const unsigned long long id = o.id;
    switch (type) {
    case 1:
        ImGui::Text("Address: 0x%08X", o.address);
        ImGui::Text("Tile ID: %llu", id);
        break;
    case 2:
        ImGui::Text("Address (Operation): 0x%08X", o.address);
        ImGui::Text("Tile ID: %llu", id);
        ImGui::Text("Address (Tile): 0x%08X", o.tileAddress);
        ImGui::Text("Left: %u", o.left);
        ImGui::Text("Top: %u", o.top);
        ImGui::Text("Right: %u", o.right);
        ImGui::Text("Bottom: %u", o.bottom);
        sizeLine("Pixel Size:", o.siz);
        formatLine("Pixel Format:", o.fmt);
        break;
    case 3:
        ImGui::Text("Source Tile ID: %llu", static_cast<unsigned long long>(o.srcId));
        sizeLine("Source Pixel Size:", o.srcSiz);
        formatLine("Source Pixel Format:", o.srcFmt);
        ImGui::Text("Destination Tile ID: %llu", static_cast<unsigned long long>(o.dstId));
        sizeLine("Destination Pixel Size:", o.dstSiz);
        formatLine("Destination Pixel Format:", o.dstFmt);
        ImGui::Text("UL Scale S: %d", int(o.ulScaleS));
        ImGui::Text("UL Scale T: %d", int(o.ulScaleT));
        ImGui::Text("Texel Shift: %u %u", o.texelShift[0], o.texelShift[1]);
        ImGui::Text("Texel Mask: 0x%X 0x%X", o.texelMask[0], o.texelMask[1]);
        ImGui::Text("TLUT Hash: 0x%016llx", static_cast<unsigned long long>(o.tlutHash));
        break;
    default: break;
    }
}

// Draws one projection with its viewport, matrices and calls. f and j must be in range, as they
// are in pairTree's loops.
void DebuggerInspector::projectionView(Workload& w, std::uint32_t f, std::uint32_t j, bool pairHovered) {
    const DrawData& d = w.drawData;
    Projection& proj = w.framebufferPairs[f].projections[j];
    ImGui::PushID(int(j));
    // The projection number alone would match in every pair, so the pair is compared as well.
    forceOpen(selectionPending, f == selectedCall.pair && j == selectedCall.projection);
    const bool open = ImGui::CollapsingHeader(projectionLabel(w, f, j).c_str());
    const bool hovered = pairHovered || ImGui::IsItemHovered();
    if (!open) {
        if (hovered) tintProjection(w, f, j);
        ImGui::PopID();
        return;
    }
    ImGui::Indent();
    ImGui::Text("Scissor: %d %d %d %d", proj.scissorRect.ulx, proj.scissorRect.uly, proj.scissorRect.lrx,
                proj.scissorRect.lry);
    ImGui::Separator();
    // One index addresses viewports, clip ratios, matrices and groups alike, but these are
    // separate vectors, so each is checked against its own size before it is read.
    const std::uint32_t i = proj.transformsIndex;
    if (proj.isPerspectiveOrOrthographic() && i < d.viewports.size() && i < d.clipRatios.size()) {
        const RSPViewport& v = d.viewports[i];
        const ClipRatio& r = d.clipRatios[i];
        // Each edge is translate - ratio * scale, converted to quarter pixels like the scissor
        // above. With translate and scale both 160, a ratio of 1 gives 0 and a ratio of -1 gives
        // 320, shown as 1280.
        const std::int32_t L = std::int32_t(std::lroundf((v.translate[0] - float(r.v[0]) * v.scale[0]) * 4));
        const std::int32_t T = std::int32_t(std::lroundf((v.translate[1] - float(r.v[1]) * v.scale[1]) * 4));
        const std::int32_t R = std::int32_t(std::lroundf((v.translate[0] - float(r.v[2]) * v.scale[0]) * 4));
        const std::int32_t B = std::int32_t(std::lroundf((v.translate[1] - float(r.v[3]) * v.scale[1]) * 4));
        ImGui::Separator();
        ImGui::Text("Viewport Scale: %f %f %f", double(v.scale[0]), double(v.scale[1]), double(v.scale[2]));
        ImGui::Text("Viewport Translate: %f %f %f", double(v.translate[0]), double(v.translate[1]),
                    double(v.translate[2]));
        ImGui::Text("Viewport Clip Ratios: %d %d %d %d", r.v[0], r.v[1], r.v[2], r.v[3]);
        // Which edge comes out smaller depends on the signs of ratio and scale, so the pairs are
        // put in order before printing.
        ImGui::Text("Viewport Rect: %d %d %d %d", std::min(L, R), std::min(T, B), std::max(L, R), std::max(T, B));
        ImGui::Separator();
        if (i < d.viewProjGroupIndices.size() && d.viewProjGroupIndices[i] < d.matrixGroups.size()) {
            ImGui::Text("Matrix group:");
            ImGui::Indent();
            groupLine(d.matrixGroups[d.viewProjGroupIndices[i]]);
            ImGui::Unindent();
        }
        const std::vector<Matrix4>* blocks[3] = {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms};
        const char* titles[3] = {"View (estimate):", "Projection (estimate):", "Merged projection (RSP):"};
        for (int k = 0; k < 3; ++k) {
            if (i >= blocks[k]->size()) continue;
            ImGui::Text("%s", titles[k]);
            matrixRows((*blocks[k])[i]);
            ImGui::Separator();
        }
        ImGui::Separator();
    }
    for (std::uint32_t c = 0; c < callCount(proj); ++c) drawCallView(w, f, j, c, hovered);
    ImGui::Unindent();
    ImGui::PopID();
}

// Draws one call with everything recorded for it and returns whether its header is open. The three
// indices must be in range. The hover state handed in covers the pair and the projection together.
bool DebuggerInspector::drawCallView(Workload& w, std::uint32_t f, std::uint32_t j, std::uint32_t c,
                                     bool projectionHovered) {
    const DrawData& d = w.drawData;
    const FramebufferPair& pair = w.framebufferPairs[f];
    const Projection& proj = pair.projections[j];
    const DrawCall& call = proj.drawCalls[c];
    char b[32];
    ImGui::PushID(int(c));
    const bool projectionSelected = f == selectedCall.pair && j == selectedCall.projection;
    const bool selected = projectionSelected && c == selectedCall.call;
    forceOpen(selectionPending, selected);
    // Scrolls to the current cursor position, so it has to come before the header in order to
    // bring the header itself to the top of the panel.
    if (selectionPending && selected) ImGui::SetScrollHereY(0);
    const std::string label = "Call #" + std::to_string(c);
    const bool open = ImGui::CollapsingHeader(label.c_str());
    if (projectionHovered || ImGui::IsItemHovered()) highlightDrawCall(w, {f, j, c});
    if (!open) {
        ImGui::PopID();
        return false;
    }
    ImGui::Indent();
    if (ImGui::Button("Create draw call mod")) {
        // Only noted here; inspect reports it to its caller once the whole panel has been drawn.
        presetCall = {f, j, c};
        createPresetRequested = true;
    }
    if (call.changedAttributes != 0) {
        ImGui::Text("Draw Attributes Changed");
        ImGui::Indent();
        // Covers bits 0 to 27; anything set above that isn't listed.
        for (int bit = 0; bit < 28; ++bit)
            if ((call.changedAttributes >> bit) & 1) ImGui::Text("%s", attributeName(bit));
        ImGui::Unindent();
    }
    if (proj.type == 3) {
        const FixedRect& r = call.rect;
        ImGui::Separator();
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, double(r.ulx) / 4,
                    double(r.uly) / 4, double(r.lrx) / 4, double(r.lry) / 4);
        // The steps are fixed-point numbers with ten fractional bits, so a raw 512 means 0.5
        // texels per pixel.
        ImGui::Text("Dsdx: %u (%0.6f)", unsigned(std::int32_t(call.rectDsdx)), double(call.rectDsdx) / 1024);
        ImGui::Text("Dtdy: %u (%0.6f)", unsigned(std::int32_t(call.rectDtdy)), double(call.rectDtdy) / 1024);
    }
    ImGui::Separator();
    ImGui::Text("Triangle count: %u", call.triangleCount);
    if (proj.isPerspectiveOrOrthographic()) {
        ImGui::Text("Face Indices Start: %u", call.faceIndicesStart);
        if (ImGui::TreeNode("Vertex contents")) {
            ImGui::Indent();
            // The end is held in 64 bits, and the loop also stops at the end of faceIndices, so an
            // oversized triangle count can't lead past it.
            const std::uint64_t end = std::uint64_t(call.faceIndicesStart) + 3ull * call.triangleCount;
            for (std::uint64_t k = call.faceIndicesStart; k < end && k < d.faceIndices.size(); ++k) {
                const std::uint32_t v = d.faceIndices[k];
                // Vertex attributes are spread over separate arrays with strides of 3, 2, 4 and 1,
                // and the line below needs them all. An incomplete vertex is skipped without
                // ending the loop, because the next index may refer to a complete one.
                if (3ull * v + 2 >= d.pos.size() || 2ull * v + 1 >= d.tc.size() || 4ull * v + 3 >= d.colNorm.size() ||
                    v >= d.viewProjIndices.size() || v >= d.worldIndices.size() || v >= d.fogIndices.size() ||
                    v >= d.lightIndices.size() || v >= d.lightCounts.size() || v >= d.lookAtIndices.size() ||
                    v >= d.transformedPos.size() || v >= d.screenPos.size())
                    continue;
                const float4& t = d.transformedPos[v];
                const float4& s = d.screenPos[v];
                ImGui::Text("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u "
                            "FOG %u LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                            unsigned(k), v, double(d.pos[3 * v]), double(d.pos[3 * v + 1]), double(d.pos[3 * v + 2]),
                            double(d.tc[2 * v]), double(d.tc[2 * v + 1]), d.colNorm[4 * v], d.colNorm[4 * v + 1],
                            d.colNorm[4 * v + 2], d.colNorm[4 * v + 3], d.viewProjIndices[v], d.worldIndices[v],
                            d.fogIndices[v], d.lightIndices[v], d.lightCounts[v], d.lookAtIndices[v], double(t.x),
                            double(t.y), double(t.z), double(t.w), double(s.x), double(s.y), double(s.z));
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        char minMax[64];
        std::snprintf(minMax, sizeof(minMax), "Min/Max model matrix: %u/%u", unsigned(call.minWorldTransformIndex),
                      unsigned(call.maxWorldTransformIndex));
        // The first argument is the ID and the second the visible text, so the node stays open
        // when the numbers in its title change from frame to frame. The mode nodes further down
        // use the same form.
        if (ImGui::TreeNode("Min/Max model matrix", "%s", minMax)) {
            ImGui::Indent();
            for (int m = 0; m < 2; ++m) {
                const std::uint32_t index = m == 0 ? call.minWorldTransformIndex : call.maxWorldTransformIndex;
                // The two ends are checked separately, so one can be shown when the other lies
                // beyond the recorded matrices.
                if (index >= d.worldTransforms.size()) continue;
                const char* which = m == 0 ? "Min" : "Max";
                if (index < d.worldSegmentedAddresses.size())
                    ImGui::Text("%s matrix segmented address: 0x%08X", which, d.worldSegmentedAddresses[index]);
                if (index < d.worldPhysicalAddresses.size())
                    ImGui::Text("%s matrix physical address: 0x%08X", which, d.worldPhysicalAddresses[index]);
                if (m == 0) ImGui::Text("Min matrix group:");
                if (index < d.worldGroupIndices.size() && d.worldGroupIndices[index] < d.matrixGroups.size()) {
                    ImGui::Indent();
                    groupLine(d.matrixGroups[d.worldGroupIndices[index]]);
                    ImGui::Unindent();
                }
                ImGui::Text("%s matrix:", which);
                matrixRows(d.worldTransforms[index]);
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::Separator();
    } else if (ImGui::TreeNode("Triangle contents")) {
        const std::uint64_t end = std::uint64_t(call.triangleStart) + 3ull * call.triangleCount;
        for (std::uint64_t k = call.triangleStart; k < end; ++k) {
            // Offsets only grow with k, so once one array runs out no later vertex can be complete
            // and the loop ends. In the indexed list above the order is arbitrary, which is why
            // that one continues instead.
            if (4 * k + 3 >= d.triPos.size() || 2 * k + 1 >= d.triTc.size() || 4 * k + 3 >= d.triCol.size()) break;
            ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", unsigned(k),
                        double(d.triPos[4 * k]), double(d.triPos[4 * k + 1]), double(d.triPos[4 * k + 2]),
                        double(d.triPos[4 * k + 3]), double(d.triTc[2 * k]), double(d.triTc[2 * k + 1]),
                        double(d.triCol[4 * k]), double(d.triCol[4 * k + 1]), double(d.triCol[4 * k + 2]),
                        double(d.triCol[4 * k + 3]));
        }
        ImGui::TreePop();
    }
    for (std::uint32_t k = 0; k < call.loadCount; ++k) {
        // The title shows the position within the call, while the selection is compared with this
        // frame-wide index, the one that a warning carries.
        const std::int32_t n = std::int32_t(call.loadIndex + k);
        ImGui::PushID(int(k));
        forceOpen(selectionPending, n == selectedLoadOperation);
        if (selectionPending && n == selectedLoadOperation) ImGui::SetScrollHereY(0);
        if (ImGui::TreeNode("##load", "Load operation #%d:", int(k))) {
            // Checked inside the node, so an index out of range still appears as an entry, only
            // without contents.
            if (n >= 0 && std::size_t(n) < d.loadOperations.size()) {
                const RDPLoadOperation op = RDPLoadOperation::unpack(d.loadOperations[std::size_t(n)]);
                const TileDescriptor& td = op.tile;
                ImGui::Indent();
                ImGui::Text("Texture");
                ImGui::Indent();
                ImGui::Text("Address: 0x%08X", op.textureImage.address);
                formatLine("Color format:", op.textureImage.fmt);
                sizeLine("Pixel size:", op.textureImage.siz);
                ImGui::Text("Width: %u", unsigned(op.textureImage.width));
                ImGui::Unindent();
                ImGui::Text("Tile");
                ImGui::Indent();
                tileDescriptorLines(td);
                ImGui::Unindent();
                ImGui::Text("Operation");
                ImGui::Indent();
                static const char* types[] = {"Tile", "Block", "TLUT"};
                // The bounds test guards the table; an unknown type leaves the text blank, and the
                // condition below then leaves out its coordinates as well.
                labelled("Type:", op.type >= 0 && op.type < 3 ? types[op.type] : "");
                if (op.type == 0 || op.type == 1 || op.type == 2) {
                    ImGui::Text("Tile #%u", unsigned(op.tileIndex));
                    ImGui::Text("Upper left S %u (%0.2f)", unsigned(op.uls), double(op.uls) / 4);
                    ImGui::Text("Upper left T %u (%0.2f)", unsigned(op.ult), double(op.ult) / 4);
                    ImGui::Text("Lower right S %u (%0.2f)", unsigned(op.lrs), double(op.lrs) / 4);
                    // A block's fourth word is its DXT.
                    if (op.type == 1)
                        ImGui::Text("DXT %u", unsigned(op.lrt));
                    else
                        ImGui::Text("Lower right T %u (%0.2f)", unsigned(op.lrt), double(op.lrt) / 4);
                }
                ImGui::Unindent();
                ImGui::Unindent();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    for (std::uint32_t k = 0; k < call.tileCount; ++k) {
        // Widened before the addition, and compared with the selection as a signed 64-bit number,
        // so a large index can't be mistaken for a small or negative one.
        const std::uint64_t t = std::uint64_t(call.tileIndex) + k;
        ImGui::PushID(int(k));
        forceOpen(selectionPending, std::int64_t(t) == selectedTile);
        if (selectionPending && std::int64_t(t) == selectedTile) ImGui::SetScrollHereY(0);
        if (ImGui::TreeNode("##tile", "Texture tile #%d:", int(k))) {
            if (t < d.callTiles.size()) {
                const DrawCallTile& ct = d.callTiles[t];
                const TileDescriptor& td = ct.tile;
                ImGui::Indent();
                tileDescriptorLines(td);
                ImGui::Text("Sample Width %u", unsigned(ct.sampleWidth));
                ImGui::Text("Sample Height %u", unsigned(ct.sampleHeight));
                // Bounds whose minimum lies above the maximum describe no range, so they aren't
                // printed.
                if (ct.maxS >= ct.minS && ct.maxT >= ct.minT) {
                    ImGui::Text("Min Texcoord: %d %d", ct.minS, ct.minT);
                    ImGui::Text("Max Texcoord: %d %d", ct.maxS, ct.maxT);
                }
                // A tile whose contents come from a framebuffer isn't an image from the game's
                // data, so it gets no replacement controls.
                if (ct.fromFramebuffer == 0) {
                    // Filtered sampling outside copy mode shifts by half a texel by default.
                    const std::uint32_t h = call.otherModeHigh();
                    // Bits 12 and 13 are the texture filter and bits 20 and 21 the cycle type,
                    // where 2 is copy. 0x002000 therefore counts as filtered, while 0x202000 has
                    // the same filter but does not.
                    const bool filtered = ((h >> 12) & 3) != 0 && ((h >> 20) & 3) != 2;
                    textureReplacementPanel(ct.texture, filtered ? 2 : 0);
                }
                // The button comes first in the condition so that it is drawn even without a
                // callback; pressing it then has no effect.
                if (ImGui::Button("Dump TMEM") && actions.dumpTMEM) actions.dumpTMEM(ct.texture);
                ImGui::Unindent();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    // The combiner is one 64-bit value, split into its low and high words for both the title and
    // the decoder.
    const std::uint32_t combineL = std::uint32_t(call.colorCombiner);
    const std::uint32_t combineH = std::uint32_t(call.colorCombiner >> 32);
    if (ImGui::TreeNode("Combine", "Combine: %u %u", combineL, combineH)) {
        ImGui::Indent();
        modeLines(combineLines(combineL, combineH));
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", call.otherModeLow())) {
        ImGui::Indent();
        // The low word is decoded together with the high one, unlike the high word below, which is
        // passed alone.
        modeLines(otherModeLowLines(call.otherModeLow(), call.otherModeHigh()));
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", call.otherModeHigh())) {
        ImGui::Indent();
        modeLines(otherModeHighLines(call.otherModeHigh()));
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", call.geometryMode)) {
        ImGui::Indent();
        modeLines(geometryModeLines(call.geometryMode, call.cullBothMask, call.shadingSmoothMask));
        ImGui::Unindent();
        ImGui::TreePop();
    }
    const RDPParams& p = call.rdpParams;
    ImGui::Text("Prim color: %f %f %f %f", double(p.primColor[0]), double(p.primColor[1]), double(p.primColor[2]),
                double(p.primColor[3]));
    ImGui::Text("Prim LOD (Frac/Min): %f %f", double(p.primLOD[0]), double(p.primLOD[1]));
    ImGui::Text("Prim depth (Z/DZ): %f %f", double(p.primDepth[0]), double(p.primDepth[1]));
    ImGui::Text("Env color: %f %f %f %f", double(p.envColor[0]), double(p.envColor[1]), double(p.envColor[2]),
                double(p.envColor[3]));
    ImGui::Text("Fog color: %f %f %f %f", double(p.fogColor[0]), double(p.fogColor[1]), double(p.fogColor[2]),
                double(p.fogColor[3]));
    // A 32-bit colour target (size 3) is filled with one RGBA8 value. For the other sizes the
    // register is read as 16-bit 5551 from its low half: 0xF801F801 is taken as 0xF801, which is
    // opaque red.
    const float4 fill = pair.colorSize == 3 ? rgba8ToFloat4(call.fillColor)
                                            : rgba5551ToFloat4(std::uint16_t(call.fillColor & 0xFFFF));
    ImGui::Text("Fill color: %f %f %f %f", double(fill.x), double(fill.y), double(fill.z), double(fill.w));
    ImGui::Text("Blend color: %f %f %f %f", double(p.blendColor[0]), double(p.blendColor[1]), double(p.blendColor[2]),
                double(p.blendColor[3]));
    ImGui::Text("Convert K: %d %d %d %d %d %d", p.convertK[0], p.convertK[1], p.convertK[2], p.convertK[3],
                p.convertK[4], p.convertK[5]);
    ImGui::Text("Key center: %f %f %f", double(p.keyCenter[0]), double(p.keyCenter[1]), double(p.keyCenter[2]));
    ImGui::Text("Key scale: %f %f %f", double(p.keyScale[0]), double(p.keyScale[1]), double(p.keyScale[2]));
    ImGui::Text("Scissor: %d %d %d %d", call.scissor.ulx, call.scissor.uly, call.scissor.lrx, call.scissor.lry);
    ImGui::Text("Scissor Mode: %u", unsigned(call.scissorMode));
    // Both results are stored before they are tested, because combining the calls with || would
    // skip drawing the second button on the pass in which the first is pressed.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    ImGui::SameLine();
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    // One callback serves both buttons; the flag is true for the pixel shader and false for the
    // vertex shader.
    if ((pixel || vertex) && actions.dumpShader) actions.dumpShader(call.shaderDescription, pixel);
    ImGui::Unindent();
    ImGui::PopID();
    return true;
}

} // namespace Lumra
