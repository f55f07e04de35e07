// Specialises a parsed SPIR-V module: patches its specialisation constants
// and, optimising, folds the 32-bit integer and boolean values that follow
// from constants, turns constant branches into unconditional ones and removes
// the blocks and values nothing reaches any more.
#pragma once

#include <cstdint>
#include <vector>

#include "spirv_shader.h"

namespace Lumra {

struct SpirvSpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

struct SpirvResolution {
    enum Type : uint32_t { Unsolved = 0, Constant = 1, Variable = 2 };
    uint32_t type = Unsolved;
    uint32_t value = 0;
};

// One run's working memory; reused (capacity kept) by the next run on the
// same thread.
struct SpirvOptimizerContext {
    const SpirvShader* shader = nullptr;
    std::vector<uint32_t> inDegrees;
    std::vector<uint32_t> outDegrees;
    std::vector<SpirvResolution> resolutions;
    std::vector<uint32_t>* words = nullptr;
    uint32_t options = 0;
    std::vector<uint32_t> labelStack;
    std::vector<uint32_t> releaseStack;
    std::vector<uint32_t> collected;
    std::vector<uint32_t> pairs;
};

struct SpirvOptimizer {
    static constexpr uint32_t OptionOptimize = 1;
    static bool run(const SpirvShader& shader, const SpirvSpecConstant* constants, uint32_t constantCount,
                    std::vector<uint32_t>& output, uint32_t options);
};

} // namespace Lumra
