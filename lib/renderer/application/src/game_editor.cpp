/*
 * Draws the in-game inspector with ImGui and applies what the user edits in it. One call to pass
 * makes one inspector frame: under the present queue's inspector mutex it updates the free camera,
 * picks draw calls, sets up the gizmo and draws the tabs and the library window. The tabs edit the
 * application's settings in place and report through flags what changed. After the mutex is
 * released, pass writes the optional logs, hands the changed settings on and publishes the
 * debugger's view. The debugger reaches the texture cache, shader text and file dialogs through
 * callbacks set in the constructor.
 */
#include "application/game_editor.h"

#include "application/application.h"
#include "frames/present_pass.h"
#include "gpu/render_target.h"
#include "lumra/core/workload.h"
#include "lumra/core/state.h"
#include "raster_shader.h"
#include "gpu/cached_tile_textures.h"
#include "gpu/framebuffer_operations.h"
#include "gpu/render_to_ram.h"
#include "lumra/tools/file_dialog.h"
#include "lumra/tools/gizmo.h"
#include "lumra/tools/imgui_host.h"
#include "lumra/tools/plot_lines.h"
#include "textures/texture_cache.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace Lumra {

namespace {

// Goes through an int because ImGui::Combo edits an index, so the enum's values must match the
// positions in names. The value is written back only when the user picks an entry.
template <typename E>
bool combo(const char* label, E& value, const char* const* names, int count) {
    int index = int(value);
    const bool changed = ImGui::Combo(label, &index, names, count);
    if (changed) value = E(index);
    return changed;
}

void heading(const char* text) {
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::Text("%s", text);
    ImGui::Spacing();
    ImGui::Separator();
}

} // namespace

GameEditor::GameEditor(Application& app) : app(app) {
    // An empty variable counts as unset. logText is kept beside the path because it also decides
    // whether pass captures the window's text at all.
    if (const char* log = std::getenv("MAVLEN_INSPECTOR_TEXT_LOG"); log != nullptr && log[0] != '\0') {
        textLogPath = log;
        logText = true;
    }
    if (const char* log = std::getenv("MAVLEN_WORKLOAD_MATERIAL_LOG"); log != nullptr && log[0] != '\0')
        materialLogPath = log;
    // These callbacks capture this, so they hold only while the editor stays at the same address.
    debugger.actions.dumpTMEM = [this](std::uint64_t hash) { dumpTextureMemory(hash); };
    debugger.actions.dumpShader = [this](const ShaderDescription& d, bool pixel) { dumpShader(d, pixel); };
    // Starts from a default ReplacementInfo, which is what comes back when there is no cache. With
    // a cache but no entry for the hash, the store's general fields are still filled in and found
    // is not set. hashIndex gives a position in the textures list, not the texture itself.
    debugger.actions.replacementInfo = [this](std::uint64_t hash) {
        ReplacementInfo info;
        if (this->app.textureCache == nullptr) return info;
        return this->app.textureCache->withTable([&](TextureTable& table) {
            const ReplacementStore& store = table.replacementStore;
            info.singleDirectory = store.editable;
            info.hashVersion = store.directoryDatabase.config.hashVersion;
            if (!store.directories.empty()) info.packDirectory = store.directories.front().path;
            const auto entry = store.directoryDatabase.hashIndex.find(hash);
            if (entry != store.directoryDatabase.hashIndex.end()) {
                const ReplacementTexture& t = store.directoryDatabase.textures[entry->second];
                info.found = true;
                info.path = t.path;
                info.operation = int(t.operation);
                info.shift = int(t.shift);
            }
            return info;
        });
    };
    debugger.actions.operationFields = [](const FramebufferOperation& operation) {
        return framebufferOperationFields(operation);
    };
    debugger.actions.chooseImage = [] { return FileDialog::getOpenFilename({{"Image Files", "dds,png"}}); };
    debugger.actions.addReplacement = [this](std::uint64_t hash, const std::string& path, int shift) {
        if (this->app.textureCache != nullptr) this->app.textureCache->addReplacement(hash, path, ReplacementShift(shift));
    };
    debugger.actions.setShift = [this](std::uint64_t hash, int shift) {
        if (this->app.textureCache != nullptr) this->app.textureCache->setReplacementShift(hash, ReplacementShift(shift));
    };
    debugger.actions.setOperation = [this](std::uint64_t hash, int operation) {
        if (this->app.textureCache != nullptr)
            this->app.textureCache->setReplacementOperation(hash, ReplacementOperation(operation));
    };
}

namespace {

// Whole or not at all: a reader never sees half a pass.
bool replaceFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays within one directory and can
    // replace the old file in one step.
    std::filesystem::path part = path;
    part += ".part";
    {
        // The inner scope closes the stream, and so flushes it, before the file is renamed.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(part, path, error);
    return !error;
}

} // namespace

void GameEditor::writeTextLog() {
    // Unchanged text is not written again. textLogWritten moves on only after a successful
    // replacement, so a failed write is tried again on the next pass.
    if (textLogPath.empty() || lastText == textLogWritten) return;
    if (replaceFile(textLogPath, lastText)) textLogWritten = lastText;
}

void GameEditor::writeMaterialLog(const Workload& workload) {
    if (materialLogPath.empty()) return;
    // Words in hex: a line per draw call (pair, projection, call, index, other mode
    // low, then its material) and per scene light.
    std::string text;
    // Holds a space, eight hex digits and the terminator, ten characters in all.
    char word[16];
    // Appends count four-byte words starting at data; a word of 26 becomes " 0000001a". The memcpy
    // lets any structure be read this way without alignment or aliasing trouble.
    auto words = [&](const void* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t w = 0;
            std::memcpy(&w, static_cast<const std::uint8_t*>(data) + 4 * i, 4);
            std::snprintf(word, sizeof word, " %08x", w);
            text += word;
        }
    };
    // Each of these nested loops stops at the smaller of the stored count and the vector's size: a
    // count of 2 with 5 entries visits 2, and a count of 5 with 2 entries also visits 2.
    for (std::uint32_t p = 0; p < workload.framebufferPairCount && p < workload.framebufferPairs.size(); ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); ++j) {
            const Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); ++c) {
                const DrawCall& call = projection.drawCalls[c];
                text += "call " + std::to_string(p) + " " + std::to_string(j) + " " + std::to_string(c) + " " +
                        std::to_string(call.index);
                const std::uint32_t low = call.otherModeLow();
                words(&low, 1);
                // Reads 27 words, or 108 bytes, so a material must be at least that large. A call
                // whose index has no material still gets its line, ending after the other mode
                // word.
                if (call.index < workload.drawData.materials.size())
                    words(workload.drawData.materials[call.index].data(), 27);
                text += "\n";
            }
        }
    }
    for (const SceneLight& light : workload.sceneLights) {
        text += "light";
        // Dumps the raw structure, so a change to the layout of SceneLight changes the log. The
        // division drops a remainder smaller than four bytes.
        words(&light, sizeof light / 4);
        text += "\n";
    }
    // The whole text is rebuilt on each pass but reaches the disk only when it differs from what
    // was last written successfully.
    if (text != materialLogWritten && replaceFile(materialLogPath, text)) materialLogWritten = text;
}

// The texture is looked up before the save dialog opens, so the user is not asked for a path when
// there is nothing to save. An empty path means the dialog was cancelled.
void GameEditor::dumpTextureMemory(std::uint64_t hash) {
    TextureCache* cache = app.textureCache.get();
    if (cache == nullptr || app.state == nullptr) return;
    std::uint32_t index = 0;
    if (!cache->useTextureIndex(hash, app.state->evictionFrame, index)) return;
    const Texture* texture = cache->getTexture(index);
    if (texture == nullptr) return;
    const std::filesystem::path path = FileDialog::getSaveFilename({{"BIN Files", "bin"}});
    if (path.empty()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(texture->bytes.data()), std::streamsize(texture->bytes.size()));
}

// Text for both stages is generated from the description, and pixel picks the one that is written.
void GameEditor::dumpShader(const ShaderDescription& description, bool pixel) {
    const RasterShaderText text = RasterShader::generateShaderText(description);
    const std::filesystem::path path = FileDialog::getSaveFilename({{"HLSL", "hlsl"}});
    if (path.empty()) return;
    std::ofstream out(path, std::ios::trunc);
    if (out) out << (pixel ? text.pixelShader : text.vertexShader);
}

// Edits go straight into the application's configurations. The four flags are only ever raised
// here, so the caller must clear them before the call.
void GameEditor::configurationTab(bool& userChanged, bool& needsReset, bool& enhancementChanged,
                                  bool& emulatorChanged) {
    UserConfiguration& u = app.userConfig;
    heading("User Configuration (persistent)");
    ImGui::Indent();
    static const char* apis[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
    userChanged |= combo("Graphics API", u.graphicsAPI, apis, 4);
    // The choice is resolved before it is compared with the running API, so picking Automatic
    // shows no restart message when it resolves to the API already in use.
    if (!UserConfiguration::isGraphicsAPISupported(u.graphicsAPI))
        ImGui::Text("This API is not available on this platform!");
    else if (UserConfiguration::resolveGraphicsAPI(u.graphicsAPI) != app.graphicsAPI)
        ImGui::Text("You must restart the application for this change to be applied.");
    static const char* resolutions[] = {"Original", "Window Integer Scale", "Manual"};
    // Collects the changes that need a reset: resolution mode and multiplier, aspect ratio mode
    // and target. It is merged into both userChanged and needsReset further down, so a reset is
    // never reported without a user change.
    bool reset = combo("Resolution Mode", u.resolution, resolutions, 3);
    if (u.resolution == UserConfiguration::Resolution::Manual)
        reset |= ImGui::InputDouble("Resolution Multiplier", &u.resolutionMultiplier, 0.0, 0.0, "%.6f");
    userChanged |= ImGui::InputInt("Downsample Multiplier", &u.downsampleMultiplier, 1, 100);
    static const char* antialiasing[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    const bool sampleLocations = app.device != nullptr && app.device->getCapabilities().sampleLocations;
    ImGui::BeginDisabled(!sampleLocations);
    // The clamp keeps the preview label inside the four names even if the stored setting is out of
    // range.
    if (ImGui::BeginCombo("Antialiasing", antialiasing[std::clamp(int(u.antialiasing), 0, 3)])) {
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t samples = UserConfiguration::sampleCountFromAntialiasing(UserConfiguration::Antialiasing(k));
            // None is offered whatever the device supports. Another level needs its bit in both
            // the color and the depth mask: with samples at 4, a color mask of 7 and a depth mask
            // of 3, 7 & 3 & 4 is 0 and the level is left out.
            bool supported = k == 0;
            if (!supported && app.device != nullptr)
                supported = (app.device->getSampleCountsSupported(renderTargetColorFormat(app.usesHDR)) &
                             app.device->getSampleCountsSupported(renderTargetDepthFormat()) & samples) != 0;
            if (supported && ImGui::Selectable(antialiasing[k], int(u.antialiasing) == k)) {
                u.antialiasing = UserConfiguration::Antialiasing(k);
                userChanged = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    static const char* filters[] = {"Nearest", "Linear", "Pixel Scaling"};
    userChanged |= combo("Filtering", u.filtering, filters, 3);
    static const char* aspects[] = {"Original", "Expand", "Manual"};
    reset |= combo("Aspect Ratio Mode", u.aspectRatio, aspects, 3);
    if (u.aspectRatio == UserConfiguration::AspectRatio::Manual)
        reset |= ImGui::InputDouble("Aspect Ratio", &u.aspectTarget, 0.0, 0.0, "%.6f");
    userChanged |= combo("Extended GBI Aspect Ratio Mode", u.extAspectRatio, aspects, 3);
    if (u.extAspectRatio == UserConfiguration::AspectRatio::Manual)
        userChanged |= ImGui::InputDouble("Extended GBI Aspect Ratio", &u.extAspectTarget, 0.0, 0.0, "%.6f");
    static const char* upscale[] = {"Original", "Scaled Only", "All"};
    userChanged |= combo("Upscale 2D Mode", u.upscale2D, upscale, 3);
    static const char* rates[] = {"Original", "Display", "Manual"};
    userChanged |= combo("Refresh Rate Mode", u.refreshRate, rates, 3);
    if (u.refreshRate == UserConfiguration::RefreshRate::Manual)
        userChanged |= ImGui::InputInt("Refresh Rate Target", &u.refreshRateTarget, 1, 100);
    static const char* colorFormats[] = {"Standard", "High", "Automatic"};
    // A stored 3 is one past the last choice and stands for "not captured yet", so the current
    // format replaces it. Later choices are compared with that first one, and the restart message
    // disappears again when the user goes back to it.
    if (firstColorFormat == 3) firstColorFormat = int(u.internalColorFormat);
    userChanged |= combo("Color Format", u.internalColorFormat, colorFormats, 3);
    if (int(u.internalColorFormat) != firstColorFormat)
        ImGui::Text("You must restart the application for this change to be applied.");
    static const char* resolves[] = {"Disabled", "Enabled", "Automatic"};
    userChanged |= combo("Hardware Resolve", u.hardwareResolve, resolves, 3);
    userChanged |= ImGui::Checkbox("Three-Point Filtering", &u.threePointFiltering);
    userChanged |= ImGui::Checkbox("High Performance State", &u.idleWorkActive);
    ImGui::Unindent();
    userChanged |= reset;
    needsReset |= reset;

    EmulatorConfiguration& e = app.emulatorConfig;
    heading("Emulator Configuration (not persistent)");
    ImGui::Indent();
    ImGui::Text("Dither");
    emulatorChanged |= ImGui::Checkbox("Post Blend Noise", &e.dither.postBlendNoise);
    emulatorChanged |= ImGui::Checkbox("Post Blend Noise Negative", &e.dither.postBlendNoiseNegative);
    ImGui::Text("Framebuffer");
    emulatorChanged |= ImGui::Checkbox("Render to RAM", &e.framebuffer.renderToRAM);
    emulatorChanged |= ImGui::Checkbox("Copy with GPU", &e.framebuffer.copyWithGPU);
    ImGui::Unindent();

    // Only the controls that raise enhancementChanged make pass copy this configuration to the
    // shared one. The other checkboxes change app.enhancementConfig alone until such a copy
    // happens.
    EnhancementConfiguration& h = app.enhancementConfig;
    heading("Enhancement Configuration (not persistent)");
    ImGui::Indent();
    ImGui::Text("Framebuffer");
    ImGui::Checkbox("Reinterpretation Fix ULS", &h.framebuffer.reinterpretationFixULS);
    ImGui::Text("Presentation");
    static const char* modes[] = {"Console", "Skip Buffering", "Present Early"};
    enhancementChanged |= combo("Mode##Presentation", h.presentation.mode, modes, 3);
    enhancementChanged |= ImGui::Checkbox("Remove Black Borders", &h.presentation.removeBlackBorders);
    ImGui::Text("Rect");
    enhancementChanged |= ImGui::Checkbox("Fix LR with Scissor", &h.rect.fixRectLR);
    ImGui::Text("F3DEX");
    ImGui::Checkbox("Force Branch", &h.f3dex.forceBranch);
    ImGui::Text("S2DEX");
    ImGui::Checkbox("Fix Bilerp Mismatch", &h.s2dex.fixBilerpMismatch);
    ImGui::Checkbox("Framebuffer Fast Path", &h.s2dex.framebufferFastPath);
    ImGui::Text("Textures");
    bool scaleLOD = h.textures.scaleLOD;
    if (ImGui::Checkbox("Scale LOD", &scaleLOD)) {
        h.textures.scaleLOD = scaleLOD;
        enhancementChanged = true;
    }
    ImGui::Unindent();
}

void GameEditor::texturesTab() {
    TextureCache* cache = app.textureCache.get();
    if (cache == nullptr) return;
    // Works on a copy of the list, so the buttons below can load or unload directories without
    // disturbing the loop. The copy is not refreshed within the frame, so the buttons that depend
    // on it follow a change one frame later.
    const std::vector<ReplacementDirectory> loaded =
        cache->withTable([](TextureTable& table) { return table.replacementStore.directories; });
    for (const ReplacementDirectory& d : loaded) ImGui::Text("Texture replacement path: %s", d.path.string().c_str());
    const std::vector<FileFilter> packs = {{"TPZ Files", "tpz"}};
    if (ImGui::Button("Load pack")) {
        const std::filesystem::path path = FileDialog::getOpenFilename(packs);
        if (!path.empty()) cache->loadReplacementDirectory(ReplacementDirectory(path));
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directory")) {
        const std::filesystem::path path = FileDialog::getDirectoryPath();
        if (!path.empty()) cache->loadReplacementDirectory(ReplacementDirectory(path));
    }
    ImGui::SameLine();
    if (ImGui::Button("Save directory")) cache->saveReplacementDatabase();
    ImGui::SameLine();
    // The folder doubles as the on/off state: empty means no dumping. Being a reference, it
    // changes the state's own setting.
    std::filesystem::path& dumpFolder = app.state->textureDumpFolder;
    if (ImGui::Button(dumpFolder.empty() ? "Start dumping textures" : "Stop dumping textures")) {
        if (!dumpFolder.empty()) {
            dumpFolder.clear();
        } else {
            const std::filesystem::path folder = FileDialog::getDirectoryPath();
            // Every texture is hashed, queued and dumped again.
            if (!folder.empty()) {
                dumpFolder = folder;
                if (app.renderToRAM != nullptr && app.renderToRAM->cachedTextures() != nullptr)
                    app.renderToRAM->cachedTextures()->loadedSet().loadedHashes.clear();
            }
        }
    }
    if (loaded.size() == 1) {
        ImGui::SameLine();
        if (ImGui::Button("Remove unused entries")) cache->removeUnusedEntries();
    }
    if (!loaded.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("Unload textures")) cache->clearReplacementDirectories();
    }
    // The dialog repeats until it is cancelled; everything chosen loads in order.
    auto loadAll = [&](bool folders) {
        std::vector<ReplacementDirectory> chosen;
        while (true) {
            const std::filesystem::path path = folders ? FileDialog::getDirectoryPath() : FileDialog::getOpenFilename(packs);
            if (path.empty()) break;
            chosen.emplace_back(path);
        }
        if (!chosen.empty()) cache->loadReplacementDirectories(chosen);
    };
    if (ImGui::Button("Load packs")) loadAll(false);
    ImGui::SameLine();
    if (ImGui::Button("Load directories")) loadAll(true);
}

void GameEditor::renderTab() {
    // Copies of the rings: the queues' threads write theirs under their timer locks.
    struct Timer {
        const char* series;
        // A printf format that is given two doubles, the mean in milliseconds and the matching
        // frame rate, so each string must hold exactly two floating-point conversions in that
        // order.
        const char* average;
        ProfilingTimer copy{0};
    };
    std::vector<Timer> timers;
    {
        // Each queue's lock is held only while its timers are copied, and this one is released
        // before the next is taken, so drawing does not hold up the queues and no lock order
        // arises.
        std::lock_guard lock(app.presentQueue->timerMutex);
        timers.push_back({"Present", "Average Present (OS): %fms (%.1f FPS)\n", app.presentQueue->presentTimer});
    }
    {
        std::lock_guard lock(app.workloadQueue->timerMutex);
        timers.push_back({"Renderer (CPU)", "Average Renderer (CPU): %fms (%.1f FPS)\n", app.workloadQueue->rendererTimer});
        timers.push_back({"Renderer (GPU)", "Average Renderer (GPU): %fms (%.1f FPS)\n", app.workloadQueue->rendererGpuTimer});
        timers.push_back({"Matching", "Average Matching (CPU): %fms (%.1f FPS)\n", app.workloadQueue->matchingTimer});
        timers.push_back({"Workload", "Average Workload: %fms (%.1f FPS)\n", app.workloadQueue->workloadTimer});
    }
    timers.push_back({"Display List (API)", "Average Display List (API): %fms (%.1f FPS)\n", app.displayListTimer});
    timers.push_back({"Display List (CPU)", "Average Display List (CPU): %fms (%.1f FPS)\n", app.state->displayListTimer});
    timers.push_back({"Update Screen (API)", "Average Update Screen (API): %fms (%.1f FPS)\n", app.updateScreenTimer});
    timers.push_back({"Update Screen (VI Changed)", "Average Update Screen (VI Changed): %fms (%.1f FPS)\n",
                      app.state->viChangeTimer});
    timers.push_back({"Update Screen (CPU)", "Average Update Screen (CPU): %fms (%.1f FPS)\n",
                      app.state->updateScreenTimer});
    std::vector<PlotSeries> series;
    // The series refer to the data of the copies in timers. They are therefore built after the
    // last push_back, since growing the vector could move the copies, and timers must stay alive
    // until plotLines returns.
    for (const Timer& t : timers) series.push_back({t.series, t.copy.data(), t.copy.size(), t.copy.index()});
    plotLines("Frametimes", "ms", 0.0, 20.0, 160.0f, series);
    for (const Timer& t : timers) {
        // A mean of 16 ms is shown as 1000 / 16 = 62.5 FPS. With no time recorded the rate is
        // shown as 0 instead of dividing by zero.
        const double average = t.copy.average();
        ImGui::Text(t.average, average, average > 0 ? 1000.0 / average : 0.0);
    }
    if (app.textureCache != nullptr) {
        std::uint64_t used = 0, cached = 0, limit = 0;
        app.textureCache->getTexturePoolStats(used, cached, limit);
        // The pool statistics are in bytes and are divided by 1024 * 1024, so 268435456 is shown
        // as 256.0.
        ImGui::Text("Texture Pool Used: %.1f MB\n", double(used) / 1048576.0);
        ImGui::Text("Texture Pool Cached: %.1f MB\n", double(cached) / 1048576.0);
        ImGui::Text("Texture Pool Limit: %1.f MB\n", double(limit) / 1048576.0);
    }
    // The checkboxes edit local copies, and the queue's own flags are written only on a click.
    bool only = app.workloadQueue->ubershadersOnly, visible = app.workloadQueue->ubershadersVisible;
    if (ImGui::Checkbox("Ubershaders Only", &only)) app.workloadQueue->ubershadersOnly = only;
    if (ImGui::Checkbox("Ubershaders Visible", &visible)) app.workloadQueue->ubershadersVisible = visible;
    ImGui::Text("Frames Shown: %llu", static_cast<unsigned long long>(app.presentQueue->framesShown.load()));
    static const char* apis[] = {"Graphics API: D3D12", "Graphics API: Vulkan", "Graphics API: Metal"};
    // The range test keeps an unexpected value from reading past the three names.
    const int api = int(app.graphicsAPI);
    ImGui::Text("%s", api >= 0 && api < 3 ? apis[api] : "Graphics API: Unknown");
    ImGui::Text("Display Refresh Rate (OS): %d\n", int(app.window.getRefreshRate()));
    if (app.device != nullptr) {
        const tavel::RenderDeviceDescription& d = app.device->getDescription();
        const tavel::RenderDeviceCapabilities& c = app.device->getCapabilities();
        ImGui::Text("Vendor ID: 0x%08x", unsigned(d.vendor));
        ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(d.driverVersion));
        ImGui::Text("Raytracing: %d", int(c.raytracing));
        ImGui::Text("Raytracing State Update: %d", int(c.raytracingStateUpdate));
        ImGui::Text("Sample Locations: %d", int(c.sampleLocations));
        ImGui::Text("Descriptor Indexing: %d", int(c.descriptorIndexing));
        ImGui::Text("Scalar Block Layout: %d", int(c.scalarBlockLayout));
        ImGui::Text("Sampler Mirror Clamp To Edge: %d", int(c.samplerMirrorClampToEdge));
        ImGui::Text("Present Wait: %d", int(c.presentWait));
        ImGui::Text("Display Timing: %d", int(c.displayTiming));
        ImGui::Text("Prefer HDR: %d", int(c.preferHDR));
    }
}

// Computes where the present pass puts the game image in the window, so that mouse positions can
// be mapped back onto it. False means there is no usable rectangle, and the caller must then not
// divide by its width or height.
bool GameEditor::presentViewport(tavel::RenderViewport& viewport) const {
    if (app.swapChain == nullptr || app.shared == nullptr) return false;
    const VI vi = app.lastScreenVI();
    float scale[2];
    bool removeBorders;
    {
        // The shared values are copied under the lock, which is released before the rectangle is
        // computed.
        std::lock_guard config(app.shared->configMutex);
        scale[0] = app.shared->resolutionScale[0];
        scale[1] = app.shared->resolutionScale[1];
        removeBorders = app.shared->enhancementConfig.presentation.removeBlackBorders;
    }
    tavel::RenderRect scissor;
    // The multiplier is raised to at least 1 before the unsigned conversion, since -1 would
    // otherwise become 4294967295.
    PresentPass::computeViewportAndScissor(app.swapChain->getWidth(), app.swapChain->getHeight(), vi, scale,
                                           std::uint32_t(std::max(1, app.userConfig.downsampleMultiplier)),
                                           removeBorders, viewport, scissor);
    return viewport.width > 0 && viewport.height > 0;
}

// Chooses the camera the gizmo is drawn with. An enabled free camera comes first; otherwise the
// first projection of type 1 whose index is valid in both transform lists supplies the view and
// projection matrices as a pair.
void GameEditor::gizmoView(const Workload& workload, const tavel::RenderViewport* viewport) {
    const ImGuiIO& io = ImGui::GetIO();
    Gizmo::AppData data;
    const Matrix4* view = nullptr;
    const Matrix4* projection = nullptr;
    if (debugger.freeCamera.enabled) {
        view = &debugger.freeCamera.viewMatrix;
        projection = &debugger.freeCamera.projMatrix;
    } else {
        const DrawData& d = workload.drawData;
        // The break below leaves only the inner loop; the test of view in this condition ends the
        // outer one.
        for (std::uint32_t p = 0; p < workload.framebufferPairCount && p < workload.framebufferPairs.size() && !view; ++p) {
            const FramebufferPair& pair = workload.framebufferPairs[p];
            for (std::uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); ++j) {
                const std::uint32_t t = pair.projections[j].transformsIndex;
                if (pair.projections[j].type != 1 || t >= d.viewTransforms.size() || t >= d.projTransforms.size())
                    continue;
                view = &d.viewTransforms[t];
                projection = &d.projTransforms[t];
                break;
            }
        }
    }
    if (view != nullptr && viewport != nullptr) {
        // The mouse button counts as pressed only when ImGui does not want the mouse, so a click
        // on an inspector window does not also grab the gizmo.
        data = Gizmo::appDataFromView(*view, *projection, {viewport->x, viewport->y}, {viewport->width, viewport->height},
                                      {io.MousePos.x, io.MousePos.y}, io.MouseDown[0] && !io.WantCaptureMouse);
    }
    // Set even when no camera or viewport was found, so that default data replaces what the
    // previous frame left behind.
    Gizmo::context().setAppData(data);
}

void GameEditor::pass(Workload& workload) {
    if (app.presentQueue == nullptr) return;
    std::unique_lock lock(app.presentQueue->inspectorMutex);
    ImGuiHost* host = app.presentQueue->inspectorHost.get();
    if (host == nullptr) return;
    // Kept so that the sample count can be compared after the tabs have edited the live
    // configuration.
    const UserConfiguration before = app.userConfig;
    host->frameBegin();
    const ImGuiIO& io = ImGui::GetIO();
    // A newly opened inspector starts with the free camera off. The flag is cleared here, so this
    // happens once for each opening.
    if (app.inspectorOpened) {
        debugger.freeCamera.enabled = false;
        app.inspectorOpened = false;
    }
    if (debugger.freeCamera.enabled)
        FreeCamera::update(freeCameraCursor, debugger.freeCamera,
                           {std::int32_t(io.MousePos.x), std::int32_t(io.MousePos.y)},
                           {std::int32_t(io.DisplaySize.x), std::int32_t(io.DisplaySize.y)}, readFreeCameraInput());

    tavel::RenderViewport viewport;
    const bool hasViewport = presentViewport(viewport);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) && !io.WantCaptureMouse && hasViewport) {
        const std::array<std::int32_t, 4> view = app.lastScreenVI().viewRectangle();
        // Turns the window position into a fraction of the image, then into the size given by the
        // view rectangle. With the viewport at x 100 and 800 wide, a click at 500 gives u = 0.5,
        // which is 160 on a view 320 wide.
        const float u = (io.MousePos.x - viewport.x) / viewport.width;
        const float v = (io.MousePos.y - viewport.y) / viewport.height;
        debugger.pickDrawCalls(workload, u * float(view[0]), v * float(view[1]));
    }
    gizmoView(workload, hasViewport ? &viewport : nullptr);
    // A true result makes the Debugger tab the selected one for this frame.
    const bool showDebugger = debugger.callIndicesPopup(workload);

    bool userChanged = false, needsReset = false, enhancementChanged = false, emulatorChanged = false;
    bool editorLogged = false;
    // ImGui::Begin returns false for a collapsed window, yet ImGui::End must still be called, so
    // that call stands outside this block.
    if (ImGui::Begin("Game editor")) {
        // Ending the window ends the log, so it is read before.
        if (logText) ImGui::LogToBuffer(0);
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) {
                configurationTab(userChanged, needsReset, enhancementChanged, emulatorChanged);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) {
                texturesTab();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Debugger", nullptr, showDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                if (debugger.inspect(workload, app.lastScreenVI())) {
                    const CallIndices& c = debugger.presetCall;
                    // The indices are tested from the outside in, because each test reads the
                    // container that the one before it has proved to exist.
                    if (c.pair < workload.framebufferPairs.size() &&
                        c.projection < workload.framebufferPairs[c.pair].projections.size() &&
                        c.call < workload.framebufferPairs[c.pair].projections[c.projection].drawCalls.size()) {
                        // The key is built while the workload is at hand and stored in a member,
                        // so the library window can use it after the tabs are done.
                        presetKey = DrawCallKey(workload.framebufferPairs[c.pair].projections[c.projection].drawCalls[c.call],
                                                workload.drawData.callTiles);
                        presetRequested = true;
                    }
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                renderTab();
                ImGui::EndTabItem();
            }
            presets.tabs(*app.presets);
            ImGui::EndTabBar();
        }
        if (logText) {
            // Copied before LogFinish, which empties ImGui's buffer.
            lastText = GImGui->LogBuffer.c_str();
            editorLogged = true;
            ImGui::LogFinish();
        }
    }
    ImGui::End();
    // The debugger's "Create draw call mod" opens the library window's popup.
    std::string libraryText;
    // Drawn outside the editor window, so it still appears when that window is collapsed. It gets
    // the key only in the pass where a preset was requested; the flag is cleared right after.
    presets.libraryWindow(*app.presets, presetRequested && presetKey ? &*presetKey : nullptr,
                          logText ? &libraryText : nullptr);
    // The library text is appended only to text captured in this pass. With the editor collapsed,
    // lastText still holds the previous capture and would grow by another copy each frame.
    if (editorLogged && presets.showLibraryWindow) lastText += "### Draw call library ###\n" + libraryText;
    presetRequested = false;
    host->frameEnd();
    // The edits are applied outside the lock: a multisampling change waits for the
    // present thread, which takes the lock to draw.
    lock.unlock();
    writeTextLog();
    writeMaterialLog(workload);

    if (app.userConfig.msaaSampleCount() != before.msaaSampleCount()) app.updateMultisampling();
    // A reset is recorded only together with a user change.
    lastPublication = {userChanged, userChanged && needsReset};
    if (userChanged) {
        // Validation comes first, so updateConfigs works with the corrected values.
        app.userConfig.validate();
        app.updateConfigs(needsReset);
    }
    // The shared configurations are replaced whole under their mutex, each only if its own flag
    // was raised.
    if ((enhancementChanged || emulatorChanged) && app.shared != nullptr) {
        std::lock_guard config(app.shared->configMutex);
        if (enhancementChanged) app.shared->enhancementConfig = app.enhancementConfig;
        if (emulatorChanged) app.shared->emulatorConfig = app.emulatorConfig;
    }
    publishDebuggerState();
}

// Copies the debugger's choices into the screen update. It runs at the end of pass, after the tabs
// and the popup may have changed them.
void GameEditor::publishDebuggerState() {
    if (app.screenUpdate == nullptr) return;
    ScreenUpdate::Debugger& d = app.screenUpdate->debugger;
    d.paused = debugger.paused;
    // The viewed framebuffer and its address are stored here and again in viewedPair and
    // viewedAddress, so both places must be kept in step. The address becomes a signed 32-bit
    // value: 0x80000000 is stored as -2147483648, with the same bits.
    d.view = {debugger.viewDepthBuffer ? 1 : 0, debugger.viewFramebuffer,
              std::int32_t(debugger.viewFramebufferAddress), debugger.viewDrawCall};
    d.weight = debugger.interpolationWeight;
    d.viewedPair = debugger.viewFramebuffer;
    d.viewedAddress = std::int32_t(debugger.viewFramebufferAddress);
    const FreeCamera& c = debugger.freeCamera;
    d.freeCamera.enabled = c.enabled;
    d.freeCamera.groupPosition = c.groupIndex;
    d.freeCamera.view = c.viewMatrix;
    d.freeCamera.projection = c.projMatrix;
    d.freeCamera.nearPlane = c.nearPlane;
    d.freeCamera.farPlane = c.farPlane;
    d.freeCamera.fov = c.fovRadians;
}

} // namespace Lumra
