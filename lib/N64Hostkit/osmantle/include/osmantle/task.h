#pragma once
// The game's signal-processor task record, as it stands in emulated RAM: 16
// words, each in host order (the contract's word rule), pointers as 32-bit
// guest addresses.
#include <cstddef>
#include <cstdint>

struct OSTask_t {
    std::uint32_t type;  // 1: graphics task, 2: audio task
    std::uint32_t flags;
    std::uint32_t ucode_boot;
    std::uint32_t ucode_boot_size;
    std::uint32_t ucode;
    std::uint32_t ucode_size;
    std::uint32_t ucode_data;
    std::uint32_t ucode_data_size;
    std::uint32_t dram_stack;
    std::uint32_t dram_stack_size;
    std::uint32_t output_buff;
    std::uint32_t output_buff_size;
    std::uint32_t data_ptr;  // a graphics task's display list
    std::uint32_t data_size;
    std::uint32_t yield_data_ptr;
    std::uint32_t yield_data_size;
};

union OSTask {
    OSTask_t t;
    std::uint64_t force_structure_alignment;
};

static_assert(sizeof(OSTask) == 64, "OSTask is 16 words");
static_assert(offsetof(OSTask_t, ucode) == 0x10 && offsetof(OSTask_t, ucode_data) == 0x18 &&
                  offsetof(OSTask_t, data_ptr) == 0x30,
              "OSTask field offsets");

namespace osmantle {
constexpr std::uint32_t graphics_task = 1;
} // namespace osmantle
