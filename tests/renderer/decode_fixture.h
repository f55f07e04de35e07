#pragma once
// The cross-compiled display lists in a test RAM, a draw state over recording doubles
// of the RSP and RDP, and an interpreter whose microcode database knows one synthetic
// F3DEX2 microcode placed in the same RAM.
#include "guest_ram.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "recording_doubles.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace renderer_test {

class DecodeFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t textAddress = 0x700000;
    static constexpr std::uint32_t dataAddress = 0x710000;

    DecodeFixture();
    // Another microcode family's descriptor and another program of display lists.
    DecodeFixture(const char* descriptor, const char* elf);

    // Runs the display list at the symbol, with the microcode loaded as a task does.
    void run(const std::string& symbol);
    void runAt(std::uint32_t address);
    Lumra::DisplayList* list(const std::string& symbol) {
        return reinterpret_cast<Lumra::DisplayList*>(ram.host(ram.symbol(symbol)));
    }
    // RSP and RDP calls in the order the handlers made them.
    std::vector<std::string> rspCalls() const { return rsp.calls; }
    std::vector<std::string> rdpCalls() const { return rdp.calls; }
    bool messageContains(const std::string& part) const;

    GuestRam ram;
    RecordingRSP rsp;
    RecordingRDP rdp;
    std::uint32_t miInterrupt = 0;
    std::vector<std::string> messages;
    std::vector<Lumra::GBISegmentHash> textTable;
    std::vector<Lumra::GBISegmentHash> dataTable;
    std::unique_ptr<Lumra::State> state;
    std::unique_ptr<Lumra::DisplayListInterpreter> interpreter;
    Lumra::Workload workload;
};

} // namespace renderer_test
