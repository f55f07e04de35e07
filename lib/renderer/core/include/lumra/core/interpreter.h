#pragma once
// Runs one graphics task: detects the microcode, then walks the display list (or a raw
// RDP command stream) and hands every command to the handler of the detected family.
#include "lumra/core/gbi.h"

#include <cstdint>

namespace Lumra {

class State;

class DisplayListInterpreter {
public:
    DisplayListInterpreter();
    explicit DisplayListInterpreter(GBIDatabase database);

    void setState(State* state);
    void loadMicrocode(std::uint32_t textAddress, std::uint32_t dataAddress, bool fromTask);
    double runDisplayList(std::uint32_t address, DisplayList* first);
    double runRDPCommands(std::uint32_t address, const std::uint8_t* begin, const std::uint8_t* end);

    GBI* currentGBI() const { return currentGBI_; }
    GBIManager& gbiManager() { return gbiManager_; }
    std::uint8_t extendedCommandByte() const { return extendedCommandByte_; }
    void setExtendedCommandByte(std::uint8_t command) { extendedCommandByte_ = command; }

    // A list that runs this many commands without ending is taken for a loop and ended.
    // Fuzz builds lower it, so a looping list ends within the fuzzer's time limit.
#ifndef LUMRA_DISPLAY_LIST_STEP_BUDGET
#define LUMRA_DISPLAY_LIST_STEP_BUDGET (1u << 22)
#endif
    static constexpr std::uint64_t stepBudget = LUMRA_DISPLAY_LIST_STEP_BUDGET;
    static std::uint32_t rdpCommandWords(std::uint8_t id);

    std::uint32_t partialBufferedBytes() const { return bufferedBytes_; }
    std::uint32_t partialMissingBytes() const { return missingBytes_; }

private:
    State* state_ = nullptr;
    GBIManager gbiManager_;
    GBI* currentGBI_ = nullptr;
    std::uint8_t extendedCommandByte_ = 0;
    GBIHandler extendedHandler_ = nullptr;
    std::uint32_t lastTextAddress_ = 0;
    std::uint32_t lastDataAddress_ = 0;
    bool detected_ = false;

    // A raw RDP command split across two calls.
    alignas(8) std::uint8_t partial_[256] = {};
    std::uint32_t bufferedBytes_ = 0;
    std::uint32_t missingBytes_ = 0;
};

} // namespace Lumra
