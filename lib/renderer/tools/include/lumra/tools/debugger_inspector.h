#pragma once
// The "Debugger" tab of the inspector: pause, view limits, statistics and tints, the
// frame's views and its framebuffer-pair tree down to one draw call, and the picking
// of draw calls under the cursor. Runs on the Gfx thread inside the inspector pass,
// over the workload about to be submitted; its tints and limits show in that picture.
#include "lumra/common/vi.h"
#include "lumra/tools/free_camera.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Lumra {

struct ShaderDescription;
struct Workload;
struct FramebufferOperation;
struct FramebufferOperationFields;

struct CallIndices {
    std::uint32_t pair = 0;
    std::uint32_t projection = 0;
    std::uint32_t call = 0;
    auto operator<=>(const CallIndices&) const = default;
};

// A draw call found under the cursor, with its depth (smaller is nearer).
struct CallHit {
    CallIndices indices;
    float depth = 0;
};

// Draw calls under (x, y), native framebuffer pixels, nearest first and each once.
// Indices into the workload's lists that lie outside them are skipped.
std::vector<CallIndices> drawCallsUnder(const Workload& workload, float x, float y);

// The tint of a call by its transform group ID (the call's minimum model-matrix index
// seeds ungrouped calls), and by how many of its tiles are native samplers.
std::uint32_t transformGroupTint(std::uint32_t groupId, std::uint32_t minWorldTransformIndex);
std::uint32_t nativeSamplerTint(std::uint32_t nativeTiles, std::uint32_t tileCount);
extern const std::uint32_t hoveredCallTint;

// What the replacement panel shows of the texture cache for one hash.
struct ReplacementInfo {
    bool singleDirectory = false;
    std::uint32_t hashVersion = 0;
    std::filesystem::path packDirectory;
    bool found = false;
    std::string path;
    int operation = 0;  // 0 Preload, 1 Stream, 2 Stall, 3 Auto
    int shift = 0;      // 0 None, 1 Half, 2 Auto
};

// The chosen image's path inside the pack folder, in UTF-8; none when it lies outside
// it (another root, or a path that climbs out with "..").
std::optional<std::string> packRelativePath(const std::filesystem::path& packDirectory,
                                            const std::filesystem::path& chosen);

class DebuggerInspector {
public:
    DebuggerInspector() = default;

    // Draws the tab; true when "Create draw call mod" was pressed, for presetCall.
    bool inspect(Workload& workload, const VI& vi);
    void pickDrawCalls(const Workload& workload, float x, float y);
    // The popup of picked calls; returns selectionPending (the caller then shows the tab).
    bool callIndicesPopup(Workload& workload);
    void highlightDrawCall(Workload& workload, const CallIndices& call);
    // The popup's entries for the calls still in the workload, in the list's order.
    std::vector<std::string> popupEntries(const Workload& workload) const;

    static std::string framebufferPairLabel(std::uint32_t pairIndex);
    static std::string projectionLabel(const Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex);

    std::int32_t selectedLoadOperation = -1;
    std::int32_t selectedTile = -1;
    CallIndices selectedCall;
    std::optional<CallIndices> hoveredCall;
    bool selectionPending = false;
    std::vector<CallIndices> callIndices;
    bool paused = false;
    bool viewDepthBuffer = false;
    std::int32_t viewFramebuffer = -1;
    std::uint32_t viewFramebufferAddress = 0;
    std::int32_t viewDrawCall = -1;
    float interpolationWeight = 1.0f;
    FreeCamera freeCamera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;

    // The call whose "Create draw call mod" was pressed last.
    CallIndices presetCall;

    // What the dump buttons do; the renderer core sets them (they need its texture
    // cache, shader generator and dialogs). Empty ones do nothing.
    struct Actions {
        // "Dump TMEM": the texture-memory bytes of the tile's texture (its hash).
        std::function<void(std::uint64_t hash)> dumpTMEM;
        // "Dump Pixel Shader" (pixel true) and "Dump Vertex Shader".
        std::function<void(const ShaderDescription& description, bool pixel)> dumpShader;
        // The replacement panel: the cache's state for a hash, the image dialog, and
        // the edits.
        std::function<ReplacementInfo(std::uint64_t hash)> replacementInfo;
        std::function<std::filesystem::path()> chooseImage;
        std::function<void(std::uint64_t hash, const std::string& relativePath, int shift)> addReplacement;
        std::function<void(std::uint64_t hash, int shift)> setShift;
        std::function<void(std::uint64_t hash, int operation)> setOperation;
        // A framebuffer operation's fields, read by the framebuffer code; without it
        // every operation shows "Unknown".
        std::function<FramebufferOperationFields(const FramebufferOperation& operation)> operationFields;
    } actions;

    // The texture replacement panel for one hash; defaultShift goes to a new replacement.
    void textureReplacementPanel(std::uint64_t hash, int defaultShift);
    // One framebuffer operation's kind and fields, as the pair tree shows them.
    void operationLines(const FramebufferOperation& operation);

    // Statistics of the last pass.
    std::uint32_t statDrawCalls = 0, statTriangles = 0, statSynchronizations = 0;

private:
    void statisticsAndTints(Workload& workload);
    void warnings(Workload& workload);
    void viewVI(const VI& vi);
    void frameRecords(Workload& workload);
    void pairTree(Workload& workload);
    void projectionView(Workload& workload, std::uint32_t pair, std::uint32_t projection, bool pairHovered);
    bool drawCallView(Workload& workload, std::uint32_t pair, std::uint32_t projection, std::uint32_t call,
                      bool projectionHovered);
    void tintProjection(Workload& workload, std::uint32_t pair, std::uint32_t projection);
    bool createPresetRequested = false;
    // A popup the replacement panel asks for, opened at the tab's level.
    const char* replacementPopup = nullptr;
    void replacementPopups();
};

} // namespace Lumra
