#pragma once
// A MIPS program loaded into unicorn beside the emulated RAM: both memories
// get the same guest bytes, and what each leaves is compared through the
// runtime's byte rule.
#include "support/emulated_ram.h"

#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace runtime_test {

class UnicornOracle : public ::testing::Test {
protected:
    // Fails fatally when the program cannot be read; wrap in ASSERT_NO_FATAL_FAILURE.
    void load_program(const char* path) {
        std::string error;
        auto loaded = mips_harness::ElfFile::load(path, &error);
        ASSERT_TRUE(loaded) << error;
        elf = std::move(*loaded);
        machine.load(elf);
        rdram = emulated_ram();
    }

    std::uint32_t sym(const char* name) {
        auto a = elf.symbol_address(name);
        EXPECT_TRUE(a) << name;
        return a.value_or(0);
    }

    void seed(std::uint32_t address, std::uint32_t size, std::mt19937& gen) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
        machine.write(address, bytes);
        fill_guest(rdram, address, bytes.data(), size);
    }

    void expect_same_guest_bytes(std::uint32_t address, std::uint32_t size, const std::string& what) {
        const auto oracle = machine.read(address, size);
        for (std::uint32_t i = 0; i < size; ++i) {
            ASSERT_EQ(mavlen::read_u8(rdram, address + i), oracle[i]) << what << ": guest byte +" << i;
        }
    }

    mips_harness::ElfFile elf;
    mips_harness::UnicornMachine machine;
    std::uint8_t* rdram = nullptr;
};

} // namespace runtime_test
