// The audio microcode stand-in on hand-made tasks, through the runtime's task
// runner (which stages the task in DMEM as for the translated microcode):
// the tone it renders against a sine model of the command format, and the
// lists it must refuse.
#include "mavlen_core/rdram.h"
#include "mavlen/rsp.h"
#include "rsp/n_aspMain.h"
#include "test_support/guest_ram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t list_address = 0x80400000, out_address = 0x80410000;

mavlen::rsp::RspUcodeFunc* microcode(const OSTask*) { return n_aspMain; }

struct Command {
    std::uint32_t w0, w1;
};

// Runs a task whose data is the commands; true at a normal end.
bool run(const std::vector<Command>& commands, std::uint32_t size_override = 0, std::uint32_t data = list_address) {
    std::uint8_t* ram = test_support::guest_ram();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        mavlen::write_u32(ram, list_address + 8 * std::uint32_t(i), commands[i].w0);
        mavlen::write_u32(ram, list_address + 8 * std::uint32_t(i) + 4, commands[i].w1);
    }
    OSTask task{};
    task.t.type = 2;
    task.t.ucode = 0x00300000;
    task.t.ucode_data = 0x00300000;
    task.t.data_ptr = data & 0x1FFFFFFFu;  // tasks carry physical addresses
    task.t.data_size = size_override != 0 ? size_override : 8 * std::uint32_t(commands.size());
    mavlen::rsp::set_callbacks({microcode});
    return mavlen::rsp::run_task(ram, &task);
}

std::int16_t sample(std::uint32_t frame, int channel) {
    return static_cast<std::int16_t>(mavlen::read_u16(test_support::guest_ram(), out_address + 4 * frame + 2 * channel));
}

TEST(AudioMicrocode, RendersTheToneItIsGiven) {
    // 440 Hz at 32000 Hz, peak 12000, from a quarter turn in; two renders in a row
    // go on where the first stopped.
    const double rate = 32000, hz = 440, peak = 12000;
    const auto step = static_cast<std::uint32_t>(std::llround(hz / rate * 4294967296.0));
    const std::uint32_t start = 0x40000000u;
    ASSERT_TRUE(run({{0x01000000u | std::uint32_t(peak), step},
                     {0x02000000u, start},
                     {0x03000000u | 300, out_address & 0x1FFFFFFFu},
                     {0x03000000u | 200, (out_address + 1200) | 0x80000000u},
                     {0, 0}}));
    int worst = 0;
    for (std::uint32_t i = 0; i < 500; ++i) {
        const double model = peak * std::cos(2 * M_PI * hz * i / rate);  // a quarter turn ahead of the sine
        for (int c = 0; c < 2; ++c) worst = std::max(worst, int(std::lround(std::fabs(sample(i, c) - model))));
    }
    EXPECT_LE(worst, 1) << "both channels follow the model, across the two renders";
    // Frequency from the sign changes over the 500 frames.
    int crossings = 0;
    for (std::uint32_t i = 1; i < 500; ++i) crossings += (sample(i - 1, 0) < 0) != (sample(i, 0) < 0);
    EXPECT_NEAR(crossings / 2.0 / (500 / rate), hz, 40.0);
}

TEST(AudioMicrocode, NegativeAmplitudeAndWrappingPhase) {
    ASSERT_TRUE(run({{0x0100FF00u, 0x80000000u}, {0x02000000u, 0x40000000u}, {0x03000004u, out_address}, {0, 0}}));
    // -256 at phases 1/4, 3/4, 1/4 + 1, ...: -256, 256, -256, 256.
    EXPECT_EQ(sample(0, 0), -256);
    EXPECT_EQ(sample(1, 1), 256);
    EXPECT_EQ(sample(2, 0), -256);
    EXPECT_EQ(sample(3, 1), 256);
}

TEST(AudioMicrocode, RefusesBadLists) {
    struct Case {
        const char* what;
        std::vector<Command> commands;
        std::uint32_t size;
        std::uint32_t data;
    };
    const std::vector<Case> cases = {
        {"no end", {{0x01000100u, 1}, {0x03000001u, out_address}}, 0, list_address},
        {"unknown opcode", {{0x07000000u, 0}, {0, 0}}, 0, list_address},
        {"output past the RAM", {{0x0300FFFFu, 0x1FFFFF00u}, {0, 0}}, 0, list_address},
        {"list past the RAM", {{0, 0}}, 0x100, 0x9FFFFFF8u},
        {"a size that cuts the end command", {{0x01000100u, 1}, {0, 0}}, 12, list_address},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(run(c.commands, c.size, c.data)) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Audio task: "), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find("exit_reason: 3"), std::string::npos) << c.what << ": " << err;
    }
}

} // namespace
