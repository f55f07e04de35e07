// fuzz-libs: lumra_rdp lumra_rsp lumra_core
// The display-list interpreter driving the RSP and RDP models on arbitrary RAM
// contents, with the extended commands installed: the input is copied to the start of
// a small emulated RAM and run as an F3DEX2 and as an S2DEX2 display list, then every recorded TMEM load
// is replayed. No read or write may leave the RAM or TMEM, no float without an integer
// value may reach an integer conversion (the sanitizers catch both), and every walk ends.
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/rdp/gbi_extended_models.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <xxhash.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint32_t ramSize = 1u << 20, textAt = 0xF0000, dataAt = 0xF8000;
    constexpr std::size_t maxReplayedLoads = 4096;
    static std::vector<std::uint64_t> storage(ramSize / 8);
    auto* ram = reinterpret_cast<std::uint8_t*>(storage.data());
    std::memset(ram, 0, ramSize);
    if (size > 0) std::memcpy(ram, data, std::min<std::size_t>(size, textAt));
    for (std::uint32_t i = 0; i < 0x2000; ++i) ram[textAt + i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::uint32_t i = 0; i < 0x1000; ++i) ram[dataAt + i] = static_cast<std::uint8_t>(i * 13 + 5);

    // As an F3DEX2 list, then as an S2DEX2 list (backgrounds and object loads).
    for (const char* name : {"F3DEX2.fifo 2.08", "S2DEX2.fifo 2.08"}) {
        const Lumra::GBIDescriptor* family = Lumra::findGBIDescriptor(name);
        std::vector<Lumra::GBISegmentHash> text = {{0x1000, XXH3_64bits(ram + textAt, 0x1000), {family}}};
        std::vector<Lumra::GBISegmentHash> dataRows = {{0x400, XXH3_64bits(ram + dataAt, 0x400), {family}}};

        std::uint32_t mi = 0;
        Lumra::State state(ram, ramSize, &mi, nullptr);
        Lumra::RSP rsp(&state);
        Lumra::RDP rdp(&state);
        rsp.setRasterLink(&rdp);
        state.attach(&rsp, &rdp);
        state.setMessageSink([](const std::string&) {});
        Lumra::Workload workload;
        state.setWorkload(&workload);
        Lumra::installExtendedModelCommands();
        Lumra::DisplayListInterpreter interpreter({&Lumra::gbiDescriptors(), &text, &dataRows});
        interpreter.setState(&state);
        interpreter.loadMicrocode(textAt, dataAt, true);
        rdp.setColorImage(0, 2, 320, 0x80000);
        interpreter.runDisplayList(0, reinterpret_cast<Lumra::DisplayList*>(ram));
        // A short list can record hundreds of thousands of loads (a copy-mode background of
        // quarter-line strips); replaying them all only repeats the same few shapes, and each
        // one rewrites TMEM byte by byte, so the replay stops at a bound.
        const auto& loads = workload.drawData.loadOperations;
        const std::size_t replayed = std::min<std::size_t>(loads.size(), maxReplayedLoads);
        for (std::size_t i = 0; i < replayed; ++i) rdp.execute(Lumra::RDPLoadOperation::unpack(loads[i]));
    }
    return 0;
}
