#pragma once
// The translator's VR4300 CPU instruction decoder.
#include "rabbitizer/InstrId.hpp"
#include "rabbitizer/InstructionCpu.hpp"
#include "rabbitizer/RabbitizerConfig.h"
#include "rabbitizer/Registers.hpp"
