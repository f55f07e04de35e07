#pragma once
#include "rabbitizer/InstructionBase.hpp"

namespace rabbitizer {

// A word of the VR4300 CPU instruction set, decoded at the address it sits at.
// Words that are no instruction of the set decode as cpu_invalid.
class InstructionCpu : public InstructionBase {
public:
    InstructionCpu(std::uint32_t word, std::uint32_t vram);
};

} // namespace rabbitizer
