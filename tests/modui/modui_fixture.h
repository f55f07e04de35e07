#pragma once
// Translated mod code calling the UI natives: the cross-compiled cases program
// is translated at build time, its natives are bound at fixed guest addresses
// (one word apart, in registration order) to what register_ui_exports put in
// the export map, and an engine hosts the UI contexts' documents.
#include "context_fixture.h"
#include "mips_harness/elf_file.h"

#include "mavlenui/ui_api.h"

#include <mavlen.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modui_test {

// The natives' names in the order the mods' header lists them.
const std::vector<std::string>& header_native_names();
constexpr std::uint32_t native_base = 0x8F100000u;
constexpr std::uint32_t free_address = 0x8F100400u;
constexpr std::uint32_t stack_top = 0x80480000u;
constexpr std::uint32_t heap_start = 0x80600000u;

std::uint8_t* rdram();

class ModUiTest : public ui_test::ContextTest {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::uint32_t sym(const std::string& name) const;
    // Runs the translated function of that symbol on this thread.
    void run(const std::string& symbol);
    std::uint32_t out(int i) const;
    std::string guest_string(std::uint32_t address) const;

    static inline std::optional<mips_harness::ElfFile>* elf_ = nullptr;
    static inline std::map<std::string, std::uint32_t>* symbols_ = nullptr;
};

} // namespace modui_test
