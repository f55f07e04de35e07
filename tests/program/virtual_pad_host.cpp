// The program with a virtual controller attached: SDL's virtual joysticks
// live in the process that made them, so this runs the program's entry after
// attaching one. Standard input drives it, one command a line:
//   button <index> <0|1>    axis <index> <value -32768..32767>
// The pad is the one the program's controller database maps (vendor 0x4D56,
// product 0x0001, 15 buttons, 6 axes).
#include "port/program.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0) {
        std::fprintf(stderr, "virtual pad: %s\n", SDL_GetError());
        return 2;
    }
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x4D56;
    desc.product_id = 0x0001;
    desc.name = "Mavlen Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (pad == nullptr) {
        std::fprintf(stderr, "virtual pad: %s\n", SDL_GetError());
        return 2;
    }
    std::thread([pad] {
        for (std::string line; std::getline(std::cin, line);) {
            std::istringstream in(line);
            std::string what;
            int which = 0, value = 0;
            if (!(in >> what >> which >> value)) continue;
            if (what == "button") SDL_JoystickSetVirtualButton(pad, which, static_cast<Uint8>(value));
            if (what == "axis") SDL_JoystickSetVirtualAxis(pad, which, static_cast<Sint16>(value));
        }
    }).detach();
    const int status = port::run_program(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
