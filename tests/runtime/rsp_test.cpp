// RSP task execution: the tables against an independent computation, and a
// task staged in the data memory for a microcode of our own.
#include "mavlen_core/rdram.h"
#include "mavlen/rsp.h"
#include "support/emulated_ram.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

#include "fixtures/rsp_tables.inc"

TEST(RspTables, MatchExactIntegerArithmetic) {
    mavlen::rsp::init();
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(mavlen_rsp_reciprocals[i], expected_reciprocals[i]) << "reciprocal " << i;
        ASSERT_EQ(mavlen_rsp_inverse_square_roots[i], expected_inverse_square_roots[i]) << "inverse sqrt " << i;
    }
    EXPECT_EQ(mavlen_rsp_reciprocals[0], 0xFFFF);
    EXPECT_EQ(mavlen_rsp_reciprocals[1], 0xFF00);
    EXPECT_EQ(mavlen_rsp_reciprocals[511], 0x0040);
    EXPECT_EQ(mavlen_rsp_inverse_square_roots[1], 0xFFFF);
}

constexpr std::uint32_t kTask = 0x80100000;
constexpr std::uint32_t kUcode = 0x80110000;
constexpr std::uint32_t kData = 0x80120000;
constexpr std::uint32_t kOutput = 0x80130000;
constexpr std::uint32_t kTypeOurs = 2, kTypeFailing = 3, kTypeUnknown = 7;

std::uint32_t dmem_word(std::uint32_t offset) {
    std::uint32_t w;
    std::memcpy(&w, mavlen_rsp_dmem + offset, 4);
    return w;
}

// Reads the staged task and its data as microcode does, and writes a known
// result into the task's output buffer: the microcode address it was given,
// the sum of the staged data words, the output size from the staged record,
// the first staged data byte and a reciprocal.
int test_microcode(std::uint8_t* rdram, std::uint32_t ucode_address) {
    const std::uint32_t output = dmem_word(mavlen::rsp::task_offset + offsetof(OSTask_t, output_buff));
    std::uint32_t sum = 0;
    for (std::uint32_t j = 0; j < mavlen::rsp::data_copy_size; j += 4) sum += dmem_word(j);
    mavlen::write_u32(rdram, output, ucode_address);
    mavlen::write_u32(rdram, output + 4, sum);
    mavlen::write_u32(rdram, output + 8, dmem_word(mavlen::rsp::task_offset + offsetof(OSTask_t, output_buff_size)));
    mavlen::write_u32(rdram, output + 12, mavlen_rsp_dmem[0 ^ 3]);
    mavlen::write_u32(rdram, output + 16, mavlen_rsp_reciprocals[3]);
    return 1;
}

int failing_microcode(std::uint8_t*, std::uint32_t) { return 3; }

mavlen::rsp::RspUcodeFunc* microcode_for(const OSTask* task) {
    switch (task->t.type) {
        case kTypeOurs: return test_microcode;
        case kTypeFailing: return failing_microcode;
        default: return nullptr;
    }
}

class RspTask : public ::testing::Test {
protected:
    void SetUp() override {
        mavlen::rsp::init();
        mavlen::rsp::set_callbacks({microcode_for});
        for (std::uint32_t i = 0; i < 0x2000; i += 4) mavlen::write_u32(rdram, kData - 0x800 + i, 0x01000000u + i);
        for (std::uint32_t i = 0; i < 64; i += 4) mavlen::write_u32(rdram, kTask + i, 0);
        mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, type), kTypeOurs);
        mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, ucode), kUcode);
        // Not 8-aligned: the copy starts at the multiple of 8 below.
        mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, ucode_data), kData + 5);
        mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, output_buff), kOutput);
        mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, output_buff_size), 0x140);
        std::memset(mavlen_rsp_dmem, 0x5A, sizeof mavlen_rsp_dmem);
    }
    const OSTask* task() { return reinterpret_cast<const OSTask*>(mavlen::host_address(rdram, kTask)); }

    std::uint8_t* rdram = runtime_test::emulated_ram();
};

TEST_F(RspTask, StagesTheTaskAndItsDataThenRunsTheMicrocode) {
    ASSERT_TRUE(mavlen::rsp::run_task(rdram, task()));

    std::uint32_t sum = 0;
    for (std::uint32_t j = 0; j < 0xF80; j += 4) sum += 0x01000000u + 0x800 + j;
    EXPECT_EQ(mavlen::read_u32(rdram, kOutput), kUcode);
    EXPECT_EQ(mavlen::read_u32(rdram, kOutput + 4), sum);
    EXPECT_EQ(mavlen::read_u32(rdram, kOutput + 8), 0x140u);
    EXPECT_EQ(mavlen::read_u32(rdram, kOutput + 12), mavlen::read_u8(rdram, kData));
    EXPECT_EQ(mavlen::read_u32(rdram, kOutput + 16), expected_reciprocals[3]);
    // The record word for word at 0xFC0; the 64 bytes before it keep what they held.
    EXPECT_EQ(std::memcmp(mavlen_rsp_dmem + 0xFC0, task(), 64), 0);
    for (std::uint32_t j = 0xF80; j < 0xFC0; ++j) ASSERT_EQ(mavlen_rsp_dmem[j], 0x5A) << j;
    // Byte j of DMEM is RAM byte j of the data, under the same XOR rule.
    for (std::uint32_t j = 0; j < 0xF80; ++j) ASSERT_EQ(mavlen_rsp_dmem[j ^ 3], mavlen::read_u8(rdram, kData + j)) << j;
}

TEST_F(RspTask, UnknownTasksAndAbnormalExitsFail) {
    const std::array<std::uint8_t, MAVLEN_RSP_DMEM_SIZE> before = std::to_array(mavlen_rsp_dmem);
    mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, type), kTypeUnknown);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(mavlen::rsp::run_task(rdram, task()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No registered RSP ucode for 7 (returned `nullptr`)\n");
    EXPECT_EQ(std::memcmp(before.data(), mavlen_rsp_dmem, before.size()), 0);

    mavlen::write_u32(rdram, kTask + offsetof(OSTask_t, type), kTypeFailing);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(mavlen::rsp::run_task(rdram, task()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RSP ucode 3 exited unexpectedly. exit_reason: 3\n");
}

} // namespace
