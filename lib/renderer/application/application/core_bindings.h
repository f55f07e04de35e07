#pragma once
// What the renderer application reads and writes of the emulated console: its memory,
// the RSP's memories and the interface registers, and how it raises interrupts.
#include "lumra/common/vi.h"

#include <array>
#include <cstdint>

struct SDL_Window;

namespace Lumra {

struct CoreBindings {
    SDL_Window* window = nullptr; // null: the application makes its own
    std::uint8_t* header = nullptr;
    std::uint8_t* rdram = nullptr;
    std::uint32_t rdramSize = 0x800000;
    std::uint8_t* dmem = nullptr;
    std::uint8_t* imem = nullptr;
    std::uint32_t* miInterruptRegister = nullptr;
    std::array<std::uint32_t*, 8> dpRegisters{};
    std::array<std::uint32_t*, 14> viRegisters{};
    void (*checkInterrupts)() = nullptr;

    VI snapshotVI() const;
};

} // namespace Lumra
