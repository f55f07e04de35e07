// The walk of display lists: calls, branches and ends; the faults that must end a list
// with a message instead of hanging or reading outside RAM; the extended GBI; the
// microcode detection the interpreter runs per task.
#include "decode_fixture.h"

#include <cstring>

namespace {

using renderer_test::DecodeFixture;

class Interpreter : public DecodeFixture {};

TEST_F(Interpreter, CallReturnsAfterTheCallCommand) {
    run("call_and_return");
    // The RDP syncs are no-ops; what shows the order is the return stack left empty and
    // no messages. The texture sync of branch_target must not run.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(state->returnDepth(), 0u);
    EXPECT_EQ(state->displayListCount, 1u);
    EXPECT_EQ(state->displayListAddress, ram.symbol("call_and_return"));
}

// Counts the commands that reach handlers, through a recording table entry.
class CountingInterpreter : public Interpreter {
protected:
    static std::vector<std::uint8_t>* seen;
    static void record(Lumra::State&, Lumra::DisplayList*& c) { seen->push_back(c->command()); }
    void SetUp() override {
        seen = &commands;
        Lumra::GBI* gbi = interpreter->currentGBI();
        for (std::uint8_t c : {0xE6, 0xE7, 0xE8}) gbi->handlers[c] = &record;
    }
    std::vector<std::uint8_t> commands;
};
std::vector<std::uint8_t>* CountingInterpreter::seen = nullptr;

TEST_F(CountingInterpreter, CallsBranchesAndEnds) {
    run("call_and_return");
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{0xE7, 0xE6}));  // called list, then after the call
    commands.clear();
    run("branch_ends_all");
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{0xE8}));  // the branch never returns
    commands.clear();
    run("end_only");
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(CountingInterpreter, ListThatCallsItselfEndsAtTheDepthLimit) {
    run("calls_itself");
    EXPECT_TRUE(messageContains("calls nest deeper than 64 levels"));
    EXPECT_EQ(state->returnDepth(), 0u);
    // The next list runs normally.
    messages.clear();
    run("call_and_return");
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{0xE7, 0xE6}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(CountingInterpreter, ListThatBranchesToItselfEndsAtTheStepBudget) {
    run("branches_to_itself");
    EXPECT_TRUE(messageContains("commands without an end"));
    EXPECT_EQ(commands.size(), Lumra::DisplayListInterpreter::stepBudget / 2);
}

TEST_F(CountingInterpreter, ListThatJumpsOutsideRamEnds) {
    run("jumps_outside_ram");
    EXPECT_TRUE(messageContains("branch to 0x00F00000"));
    EXPECT_TRUE(messageContains("outside the emulated RAM"));
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{0xE7}));  // nothing after the call
}

TEST_F(Interpreter, CommandsAtTheEndOfRamAreNotRead) {
    // A list whose last command is the last 8 bytes of RAM, falling off the end.
    const std::uint32_t last = renderer_test::GuestRam::size - 8;
    ram.setWord(last, 0xE7000000u);
    runAt(last);
    EXPECT_TRUE(messageContains("lies outside the emulated RAM; the list is ended"));
}

TEST_F(Interpreter, StaleVertexIndicesAreRefused) {
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    run("stale_vertices");
    EXPECT_EQ(rspCalls(), (std::vector<std::string>{
                              "loadVertices 0x" + [&] {
                                  char b[16];
                                  std::snprintf(b, sizeof b, "%X", 0x80000000u | ram.symbol("vertex_data"));
                                  return std::string(b);
                              }() + " 3 0",
                              "triangle 0 1 2",
                              // after the full sync the slots belong to the workload handed over
                              rsp.calls[2],
                              "triangle 0 1 2",
                          }));
    EXPECT_EQ(rsp.calls[2].rfind("loadVertices", 0), 0u);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messageContains("vertex slot that holds no vertex of this workload (0)"));
    EXPECT_TRUE(messageContains("vertex slot that holds no vertex of this workload (3)"));
    EXPECT_EQ(miInterrupt & 0x20, 0x20u);  // the full sync raised the DP interrupt
}

TEST_F(Interpreter, VerticesOutsideRamAreNotLoaded) {
    run("vertices_outside_ram");
    EXPECT_TRUE(rspCalls().empty());
    EXPECT_TRUE(messageContains("vertices at 0x00FFFFF0"));
    EXPECT_TRUE(messageContains("vertex slot that holds no vertex"));
}

TEST_F(CountingInterpreter, ExtendedGBIControlAndDispatch) {
    run("extended_list");
    // Probe: 1 written at the probe word, as a host-order word.
    EXPECT_EQ(ram.word(ram.symbol("probe_word")), 1u);
    EXPECT_EQ(state->frameRateOverride, 30u);
    EXPECT_FLOAT_EQ(state->ditherNoiseStrength, 2.0f);
    EXPECT_FLOAT_EQ(state->texcoordWrap[0], 10.0f);
    EXPECT_FLOAT_EQ(state->texcoordWrap[1], 5.0f);
    // The call returned (pipe sync of called_list), then after disabling, 0x64 goes to
    // the family table again (no handler), operation 15 does nothing, and the branch
    // ends the list in branch_target (its tile sync), never reaching the load sync.
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{0xE7, 0xE8}));
    EXPECT_EQ(interpreter->extendedCommandByte(), 0u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Interpreter, ExtendedOpcodeZeroInterceptsNothing) {
    run("extended_enable_zero");
    EXPECT_EQ(interpreter->extendedCommandByte(), 0u);
    EXPECT_EQ(state->frameRateOverride, 0xFFFFu);
}

TEST_F(Interpreter, ExtendedValuesLastUntilTheFlush) {
    run("extended_list");
    ASSERT_EQ(state->frameRateOverride, 30u);
    interpreter->setExtendedCommandByte(0x64);
    state->flush();
    EXPECT_EQ(state->frameRateOverride, 0xFFFFu);
    EXPECT_FLOAT_EQ(state->ditherNoiseStrength, 1.0f);
    EXPECT_FLOAT_EQ(state->texcoordWrap[0], 8092.0f);
    EXPECT_EQ(interpreter->extendedCommandByte(), 0u);
}

TEST_F(Interpreter, DetectionRunsOncePerAddressPair) {
    testing::internal::CaptureStderr();
    rsp.calls.clear();
    interpreter->loadMicrocode(textAddress | 5, dataAddress | 3, true);  // low bits do not count
    EXPECT_EQ(std::count(rsp.calls.begin(), rsp.calls.end(), "setGBI"), 0);
    interpreter->loadMicrocode(0x720000, dataAddress, true);
    EXPECT_EQ(interpreter->currentGBI(), nullptr);
    interpreter->loadMicrocode(0x720000, dataAddress, true);
    const std::string err = testing::internal::GetCapturedStderr();
    // One failed detection, one message: the same pair is not tried again.
    std::size_t count = 0;
    for (std::size_t at = err.find("Unable to find a matching GBI"); at != std::string::npos;
         at = err.find("Unable to find a matching GBI", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    run("end_only");
    EXPECT_TRUE(messageContains("no graphics microcode was detected"));
    interpreter->loadMicrocode(textAddress, dataAddress, true);
    EXPECT_NE(interpreter->currentGBI(), nullptr);
    EXPECT_EQ(std::count(rsp.calls.begin(), rsp.calls.end(), "setGBI"), 1);
}

TEST_F(Interpreter, MicrocodeLoadFromAListUsesHalfWordOneAsData) {
    testing::internal::CaptureStderr();
    run("load_ucode");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state->rdpHalf1, 0x00300000u);
    EXPECT_EQ(interpreter->currentGBI(), nullptr);  // nothing known lives there
    // The microcode switch ends the list's dispatch: no handler table is left.
    interpreter->loadMicrocode(textAddress, dataAddress, false);
    ASSERT_NE(interpreter->currentGBI(), nullptr);
    // The load hook of F3DEX2 is the same reset as the task hook.
    EXPECT_EQ(std::count(rsp.calls.begin(), rsp.calls.end(), "setClipRatio 0 2"), 1);
}

} // namespace
