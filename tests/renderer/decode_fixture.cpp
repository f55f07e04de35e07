/*
 * Puts a program of display lists and one microcode of pseudo-random words into a test RAM, then
 * hashes that microcode so that the interpreter recognises it as the named family.
 */
#include "decode_fixture.h"

#include <random>
#include <xxhash.h>

namespace renderer_test {

DecodeFixture::DecodeFixture() : DecodeFixture("F3DEX2.fifo 2.08", DISPLAY_LISTS_ELF) {}

DecodeFixture::DecodeFixture(const char* descriptor, const char* elf) {
    ram.loadElf(elf);
    std::mt19937 random(7);
    for (std::uint32_t i = 0; i < 0x1900; i += 4) ram.setWord(textAddress + i, random());
    for (std::uint32_t i = 0; i < 0x1000; i += 4) ram.setWord(dataAddress + i, random());
    const Lumra::GBIDescriptor* family = Lumra::findGBIDescriptor(descriptor);
    // The hashes must follow the filling; they cover just the first 0x1000 bytes of text and 0x400
    // of data.
    textTable.push_back({0x1000, XXH3_64bits(ram.host(textAddress), 0x1000), {family}});
    dataTable.push_back({0x400, XXH3_64bits(ram.host(dataAddress), 0x400), {family}});

    state = std::make_unique<Lumra::State>(ram.data(), GuestRam::size, &miInterrupt, nullptr);
    state->attach(&rsp, &rdp);
    state->setMessageSink([this](const std::string& m) { messages.push_back(m); });
    state->setWorkload(&workload);
    // The database points at the member tables, which are declared before the interpreter and so
    // outlive it.
    interpreter = std::make_unique<Lumra::DisplayListInterpreter>(
        Lumra::GBIDatabase{&Lumra::gbiDescriptors(), &textTable, &dataTable});
    interpreter->setState(state.get());
    interpreter->loadMicrocode(textAddress, dataAddress, true);
    // Drops any calls recorded during loading, so that tests see those of their own lists.
    rsp.calls.clear();
}

void DecodeFixture::run(const std::string& symbol) { runAt(ram.symbol(symbol)); }

void DecodeFixture::runAt(std::uint32_t address) {
    interpreter->runDisplayList(address, reinterpret_cast<Lumra::DisplayList*>(ram.host(address)));
}

bool DecodeFixture::messageContains(const std::string& part) const {
    for (const auto& m : messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

} // namespace renderer_test
