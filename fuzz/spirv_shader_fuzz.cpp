// fuzz-libs: lumra_shaders
// The SPIR-V parser on arbitrary modules; a module it accepts is specialised
// with values taken from the input, with and without optimisation. A run that
// succeeds must give a well-formed instruction stream, the same on a rerun.
#include "spirv_optimizer.h"
#include "spirv_shader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "spirv fuzz: %s\n", what);
        std::abort();
    }
}

void checkStream(const std::vector<uint32_t>& words) {
    check(words.size() >= 5, "header lost");
    size_t pos = 5;
    while (pos < words.size()) {
        const uint32_t count = words[pos] >> 16;
        check(words[pos] != 0xFFFFFFFFu, "removed instruction left in the output");
        check(count != 0 && count <= words.size() - pos, "instruction runs past the end");
        pos += count;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Words must be aligned; the module is copied like the renderer's static data.
    std::vector<uint32_t> words(size / 4);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
    Lumra::SpirvShader shader;
    if (!shader.parse(words.data(), words.size() * 4)) return 0;
    check(shader.instructionOrder.size() == shader.instructions.size(), "order incomplete");

    std::vector<Lumra::SpirvSpecConstant> constants;
    uint32_t seed = size > 0 ? data[size - 1] : 0;
    for (uint32_t id = 0; id < shader.specializations.size(); id++) {
        const uint32_t ins = shader.specializations[id].constantInstructionIndex;
        if (ins == Lumra::SpirvNone) continue;
        const uint32_t count = shader.words[shader.instructions[ins].wordIndex] >> 16;
        Lumra::SpirvSpecConstant c;
        c.specId = id;
        for (uint32_t k = 3; k < count; k++) {
            seed = seed * 1103515245u + 12345u;
            c.values.push_back(seed >> 28); // small values hit the compared cases
        }
        constants.push_back(c);
    }
    for (uint32_t options : {0u, 1u}) {
        std::vector<uint32_t> first, second;
        const bool ok = Lumra::SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), first, options);
        const bool again = Lumra::SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), second, options);
        check(ok == again, "runs disagree");
        if (ok) {
            checkStream(first);
            check(first == second, "outputs differ");
        }
    }
    return 0;
}
