#pragma once
// Readable forms of a draw call's combiner, other modes and geometry mode, in the
// graphics library's own vocabulary, for the debugger's draw-call view.
#include <cstdint>
#include <string>
#include <vector>

namespace Lumra {

// One text line of a decoded node; depth counts the indents below the node.
struct ModeLine {
    int depth = 0;
    std::string text;
    bool operator==(const ModeLine&) const = default;
};

const char* colorCombinerInputName(std::uint32_t input);
const char* alphaCombinerInputName(std::uint32_t field, bool multiplier);

// combineL is the command's first word (colour A and C of cycle 0), combineH its second.
std::string colorCombinerFormula(std::uint32_t combineL, std::uint32_t combineH, int cycle);
std::string alphaCombinerFormula(std::uint32_t combineL, std::uint32_t combineH, int cycle);

struct BlenderCycleFlags {
    bool passthrough = false;
    bool numeratorCanOverflow = false;
    bool usesFramebufferColor = false;
};

// The blender set-up as the renderer's blender emulation sees it.
struct BlenderAnalysis {
    int cyclesUsed = 0;
    int cyclesComputed = 0;
    bool simpleEmulation = true;
    int approximation = 0;
    BlenderCycleFlags cycle[2];
};

BlenderAnalysis analyzeBlender(std::uint32_t otherModeL, std::uint32_t otherModeH);

// Contents of the "Combine", "Other mode low", "Other mode high" and "Geometry mode" nodes.
std::vector<ModeLine> combineLines(std::uint32_t combineL, std::uint32_t combineH);
std::vector<ModeLine> otherModeLowLines(std::uint32_t otherModeL, std::uint32_t otherModeH);
std::vector<ModeLine> otherModeHighLines(std::uint32_t otherModeH);
std::vector<ModeLine> geometryModeLines(std::uint32_t geometryMode, std::uint32_t cullFlagMask,
                                        std::uint32_t smoothShadingMask);

} // namespace Lumra
