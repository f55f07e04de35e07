#pragma once
// The inspector's "Game editor" window: the renderer's configurations, texture packs,
// the debugger, the frame timers and the material, light and scene preset editors,
// with the "Draw call library" window beside it. Built on the Gfx thread under the present queue's
// inspector mutex, once per flushed workload and on every paused screen update; the
// present thread draws the frame it leaves.
#include "lumra/tools/debugger_inspector.h"
#include "lumra/presets/draw_call_preset.h"
#include "lumra/tools/free_camera.h"
#include "lumra/tools/preset_inspectors.h"

#include "render_interface_types.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Lumra {

class Application;
struct Workload;

class GameEditor {
public:
    explicit GameEditor(Application& app);

    // One inspector pass over the workload about to be submitted; nothing without a host.
    void pass(Workload& workload);
    // The debugger's settings as the stamps of the next workload and present carry them.
    void publishDebuggerState();
    // The debugger's dumps, each through a save dialog; an empty answer writes nothing.
    void dumpTextureMemory(std::uint64_t hash);
    void dumpShader(const ShaderDescription& description, bool pixel);

    DebuggerInspector debugger;
    FreeCameraCursor freeCameraCursor;
    // Set by "Create draw call mod": the key of the call a preset is to be made from,
    // for the draw-call preset editor.
    bool presetRequested = false;
    std::optional<DrawCallKey> presetKey;
    PresetEditors presets;
    // What the last pass published of the user configuration: whether it changed, and
    // whether the change discards the framebuffers.
    struct Publication {
        bool user = false;
        bool reset = false;
    } lastPublication;
    // When set, the window's text of each pass is kept in lastText (ImGui's text log).
    bool logText = false;
    std::string lastText;
    // With MAVLEN_INSPECTOR_TEXT_LOG naming a file, each pass's text replaces its
    // contents when it changed (a developer's or a script's view of the window).
    std::filesystem::path textLogPath;
    // With MAVLEN_WORKLOAD_MATERIAL_LOG naming a file, each pass writes there the
    // workload's draw-call materials and scene lights when they changed.
    std::filesystem::path materialLogPath;

private:
    void configurationTab(bool& userChanged, bool& needsReset, bool& enhancementChanged, bool& emulatorChanged);
    void texturesTab();
    void renderTab();
    bool presentViewport(tavel::RenderViewport& viewport) const;
    // The gizmos' view: the free camera while it is on, otherwise the workload's first
    // perspective projection; the cursor through the present viewport (none: no view).
    void gizmoView(const Workload& workload, const tavel::RenderViewport* viewport);
    Application& app;
    // The colour format at the window's first display (3: not seen yet).
    int firstColorFormat = 3;
    std::string textLogWritten;
    std::string materialLogWritten;
    void writeTextLog();
    void writeMaterialLog(const Workload& workload);
};

} // namespace Lumra
