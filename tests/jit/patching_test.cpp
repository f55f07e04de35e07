// Linking of live-generated code after generation: import and reference
// jump slots patched in place, hook trampolines, calls to functions that were
// never translated, and exceptions thrown by natives passing through
// produced frames.
#include "decoder_config.h"
#include "mips_tools.h"
#include "runner.h"

#include "mavlen_core/overlays.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace N64Mavlen;
using namespace jit_test;
using translator_test::assemble_lines;

namespace {

// The assembly strings in the tests below spell out 0x80001100, which is kBase + 0x100, so moving
// this base means editing those strings too.
constexpr std::uint32_t kBase = 0x80001000;
constexpr std::uint32_t kSectionSize = 0x1000;

// Natives that patched calls reach: each leaves its mark in r2 and counts.
std::vector<int> reached;
// The three natives add 1, 10 and 100, so the digits of r2 tell how often each one ran, while
// `reached` keeps the order of the calls. Three runs of native_a and one of native_b leave 13.
void native_a(std::uint8_t*, mavlen_context* ctx) {
    reached.push_back(1);
    ctx->r2 += 1;
}
void native_b(std::uint8_t*, mavlen_context* ctx) {
    reached.push_back(2);
    ctx->r2 += 10;
}
void native_c(std::uint8_t*, mavlen_context* ctx) {
    reached.push_back(3);
    ctx->r2 += 100;
}

// Fixture that builds a one-section context by hand, so a test can choose exactly which calls
// carry relocations. The usual order is add() for each function, then translate, then patch the
// slots of the output, then call its functions with `ctx`.
class Linking : public ::testing::Test {
protected:
    // Functions are filed under section 0, so `section_functions` needs its one entry before add()
    // runs. The tests name the two imports by the order they are added here, 0 and 1. `reached` is
    // a global that outlives the fixture and has to be emptied for each test. The stack pointer is
    // sign-extended to 0xFFFFFFFF80200000, the form a 32-bit address takes in a 64-bit register.
    Linking() {
        TranslatedSection section;
        section.ram_addr = kBase;
        section.size = kSectionSize;
        context.sections.push_back(section);
        context.section_functions.emplace_back();
        context.image.resize(kSectionSize);
        context.add_dependency("other_mod");
        context.add_import_symbol("first_import", 0);
        context.add_import_symbol("second_import", 0);
        reached.clear();
        mavlen_init_context(&ctx);
        ctx.r29 = std::uint64_t(std::int64_t(std::int32_t(0x80200000)));
    }

    // A function at `vram`; every `jal` in it calls the reference named by
    // the matching entry of `targets` ({section, symbol or offset}).
    std::size_t add(std::uint32_t vram, const std::vector<std::string>& lines,
                    const std::vector<std::pair<std::uint16_t, std::uint32_t>>& targets = {}) {
        // The assembler's words are used as plain values for the opcode test and byte-swapped only
        // when stored in the function.
        const auto words = assemble_lines(lines);
        TranslatedFunction f;
        f.vram = vram;
        f.rom = vram - kBase;
        f.name = "function_" + std::to_string(context.functions.size());
        std::size_t next_target = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            f.words.push_back(__builtin_bswap32(words[i]));
            // Opcode 3 is `jal`: 0x0C000000 >> 26 gives 3. Calls take their targets in order, and
            // a `jal` left over once `targets` runs out gets no relocation, so its destination is
            // the one encoded in the instruction. `jalr` has opcode 0 and never uses up a target.
            if ((words[i] >> 26) == 3 && next_target < targets.size()) {
                SectionReloc r;
                r.address = vram + 4 * std::uint32_t(i);
                r.type = R_MIPS_26;
                r.target_section = targets[next_target].first;
                r.reference_symbol = true;
                // An import is identified by its symbol index, while a reference into another
                // section is identified by its offset there.
                if (r.target_section == SectionImport) r.symbol_index = targets[next_target].second;
                else r.target_section_offset = targets[next_target].second;
                context.sections[0].relocs.push_back(r);
                ++next_target;
            }
        }
        // The index is read before the push, so it is the position the function is about to take.
        // The address map, the section's list and the caller all refer to the function by it.
        const std::size_t index = context.functions.size();
        context.functions.push_back(std::move(f));
        context.functions_by_vram[vram].push_back(index);
        context.section_functions[0].push_back(index);
        return index;
    }

    // Translates the chosen functions into one output. The generator is sized for the whole
    // context even when `which` is shorter, because functions are passed to it by context index.
    // Text printed during translation is captured and dropped. A failed translation is recorded
    // without stopping the loop, and problems that span functions show up in the `good` flag of
    // the finished output.
    LiveGeneratorOutput translate(const std::vector<std::size_t>& which) {
        LiveGenerator generator(context.functions.size(), runtime_inputs(nullptr));
        StaticFunctionLists statics(1);
        std::ostringstream scratch;
        testing::internal::CaptureStdout();
        for (std::size_t i : which) EXPECT_TRUE(translate_function_live(generator, context, i, scratch, statics, true));
        testing::internal::GetCapturedStdout();
        return generator.finish();
    }
    // Goes in index order, that is, the order of the add() calls, which the slot numbers in the
    // reference test depend on.
    LiveGeneratorOutput translate_all() {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < context.functions.size(); ++i) all.push_back(i);
        return translate(all);
    }

    // Builds a function that makes `calls` calls. Each `jal` overwrites r31, so the return address
    // is kept in a 24-byte frame. The `nop` fills the call's delay slot, and the last `addiu` sits
    // in the delay slot of `jr`, so the frame is released before the return completes. With two
    // calls this is 9 instructions, 36 bytes, well within the 0x100 spacing the tests use.
    static std::vector<std::string> calling(int calls) {
        std::vector<std::string> lines{"addiu $29, $29, -24", "sw $31, 16($29)"};
        for (int i = 0; i < calls; ++i) {
            lines.push_back("jal 0");
            lines.push_back("nop");
        }
        lines.insert(lines.end(), {"lw $31, 16($29)", "jr $31", "addiu $29, $29, 24"});
        return lines;
    }

    // Declared first, so it is constructed before the context and destroyed after it.
    translator_test::TranslatorDecoderConfig decoder_;
    TranslationContext context;
    mavlen_context ctx;
};

// Import 0 has three call sites across two functions and import 1 has one. A single populate call
// per import must reach all of them: 1 + 1 + 1 + 10 = 13.
TEST_F(Linking, OneImportPatchedOnceReachesEveryCallSite) {
    add(kBase, calling(2), {{SectionImport, 0}, {SectionImport, 0}});
    add(kBase + 0x100, calling(1), {{SectionImport, 0}});
    add(kBase + 0x200, calling(1), {{SectionImport, 1}});
    auto out = translate_all();
    ASSERT_TRUE(out.good);
    EXPECT_EQ(out.import_symbol_jumps.count(0), 3u);
    EXPECT_EQ(out.import_symbol_jumps.count(1), 1u);
    EXPECT_TRUE(out.populate_import_symbol_jumps(0, reinterpret_cast<const void*>(&native_a)));
    EXPECT_TRUE(out.populate_import_symbol_jumps(1, reinterpret_cast<const void*>(&native_b)));
    EXPECT_TRUE(out.populate_import_symbol_jumps(7, reinterpret_cast<const void*>(&native_c)));  // no call site: nothing
    out.functions[0](rdram(), &ctx);
    out.functions[1](rdram(), &ctx);
    out.functions[2](rdram(), &ctx);
    EXPECT_EQ(reached, (std::vector<int>{1, 1, 1, 2}));
    EXPECT_EQ(ctx.r2, 13u);
    // Patching again replaces the target in place.
    EXPECT_TRUE(out.populate_import_symbol_jumps(0, reinterpret_cast<const void*>(&native_c)));
    // Runs the code translated earlier, with no new translation in between, so a 3 at the end of
    // `reached` can come only from the replaced target.
    out.functions[1](rdram(), &ctx);
    EXPECT_EQ(reached.back(), 3);
}

// Slots are numbered by call site, not by target section: the two calls of the first function take
// 0 and 1, and the second function's call takes 2 although it names section 3 again.
TEST_F(Linking, ReferenceSlotsComeInTranslationOrder) {
    add(kBase, calling(2), {{3, 0x40}, {5, 0x80}});
    add(kBase + 0x100, calling(1), {{3, 0x1C}});
    auto out = translate_all();
    ASSERT_TRUE(out.good);
    ASSERT_EQ(out.num_reference_symbol_jumps(), 3u);
    using Slot = std::pair<std::uint16_t, std::uint32_t>;
    EXPECT_EQ(out.get_reference_symbol_jump(0), (Slot{3, 0x40}));
    EXPECT_EQ(out.get_reference_symbol_jump(1), (Slot{5, 0x80}));
    EXPECT_EQ(out.get_reference_symbol_jump(2), (Slot{3, 0x1C}));
    void (*const natives[])(std::uint8_t*, mavlen_context*) = {native_a, native_b, native_c};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(out.set_reference_symbol_jump(i, reinterpret_cast<const void*>(natives[i])));
    // A slot that does not exist, or a call site outside the code, is a failure to report.
    EXPECT_FALSE(out.set_reference_symbol_jump(3, reinterpret_cast<const void*>(natives[0])));
    // The address one past the end of the code stands for a bad call site. It makes slot 3 exist,
    // so the next failure comes from the range and not from a missing index.
    out.reference_symbol_jumps.push_back({0, out.code.executable + out.code.size});
    EXPECT_FALSE(out.set_reference_symbol_jump(3, reinterpret_cast<const void*>(natives[0])));
    out.import_symbol_jumps.emplace(9, out.code.executable + out.code.size);
    // Unlike an import with no call sites, which succeeds with nothing to do, an import whose site
    // lies outside the code must fail.
    EXPECT_FALSE(out.populate_import_symbol_jumps(9, reinterpret_cast<const void*>(natives[0])));
    // The made-up entries are taken out again before the code is run.
    out.reference_symbol_jumps.pop_back();
    out.import_symbol_jumps.erase(9);
    out.functions[0](rdram(), &ctx);
    out.functions[1](rdram(), &ctx);
    EXPECT_EQ(reached, (std::vector<int>{1, 2, 3}));
}

// No targets are passed, so the `jal` has no relocation and is resolved from its own address. The
// result also checks both delay slots: r2 becomes 4 before the callee starts, and the shift beside
// `jr` makes it 4 << 3 = 32.
TEST_F(Linking, LocalCallsGoStraightToTheCallee) {
    add(kBase, {"addiu $29, $29, -24", "sw $31, 16($29)", "jal 0x80001100", "addiu $2, $0, 4", "lw $31, 16($29)",
                "jr $31", "addiu $29, $29, 24"});
    add(kBase + 0x100, {"jr $31", "sll $2, $2, 3"});
    auto out = translate_all();
    ASSERT_TRUE(out.good);
    out.functions[0](rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 32u);
}

// The callee is in the context but is left out of the first translation, so the call has nowhere
// to go. Function 0 by itself still translates; the failure appears at finish(), which must then
// hand out neither functions nor code. Translating both from the same context succeeds.
TEST_F(Linking, CallToAFunctionNeverBegunFailsTheOutput) {
    add(kBase, {"addiu $29, $29, -24", "sw $31, 16($29)", "jal 0x80001100", "nop", "lw $31, 16($29)", "jr $31",
                "addiu $29, $29, 24"});
    add(kBase + 0x100, {"jr $31", "nop"});
    const auto partial = translate({0});
    EXPECT_FALSE(partial.good);
    EXPECT_TRUE(partial.functions.empty());
    EXPECT_EQ(partial.code.executable, nullptr);
    const auto whole = translate({0, 1});
    EXPECT_TRUE(whole.good);
}

std::vector<std::uint64_t> trampoline_arguments;
// Records the argument and the memory pointer as a pair, so the test can see that both arrive
// intact beside the context.
void extended_native(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t argument) {
    trampoline_arguments.push_back(argument);
    trampoline_arguments.push_back(reinterpret_cast<std::uint64_t>(rdram));
    ctx->r2 = argument * 2;
}

// The second argument needs 53 bits, so a trampoline that kept just 32 of them would fail.
// Doubling it in the native gives the same number shifted by 21 instead of 20.
TEST(Trampolines, PassTheirArgumentAndReturnToTheCaller) {
    LiveTrampoline five = compile_hook_trampoline(&extended_native, 5);
    LiveTrampoline wide = compile_hook_trampoline(&extended_native, 0x123456789ull << 20);
    ASSERT_NE(five.entry, nullptr);
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    trampoline_arguments.clear();
    reinterpret_cast<mavlen_func_t>(five.entry)(rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 10u);
    reinterpret_cast<mavlen_func_t>(wide.entry)(rdram(), &ctx);
    EXPECT_EQ(ctx.r2, 0x123456789ull << 21);
    const auto ram = reinterpret_cast<std::uint64_t>(rdram());
    EXPECT_EQ(trampoline_arguments, (std::vector<std::uint64_t>{5, ram, 0x123456789ull << 20, ram}));
    // Freeing also clears the pointers, so both trampolines have to be called before this point.
    five.free();
    wide.free();
    EXPECT_EQ(five.entry, nullptr);
    EXPECT_EQ(five.code.executable, nullptr);
}

// A game thread ends by an exception thrown from a native deep in its call
// chain; it has to pass the produced functions on its way out.
void throwing_native(std::uint8_t*, mavlen_context* ctx) {
    // r4 chooses between returning and throwing, so the same translated code serves both runs.
    if (ctx->r4 == 1) throw std::runtime_error("thread ended");
}

// Two produced frames lie between the test and the native: function 0 calls function 1 directly,
// and that one calls through r25. `lui` with 0x8050 builds 0x80500000, the address the native is
// registered under.
TEST_F(Linking, ExceptionsFromNativesPassThroughProducedFrames) {
    mavlen::overlays::add_loaded_function(0x80500000, &throwing_native);
    add(kBase, {"addiu $29, $29, -24", "sw $31, 16($29)", "jal 0x80001100", "nop", "lw $31, 16($29)", "jr $31",
                "addiu $29, $29, 24"});
    add(kBase + 0x100, {"addiu $29, $29, -24", "sw $31, 16($29)", "lui $25, 0x8050", "jalr $25", "nop",
                        "lw $31, 16($29)", "jr $31", "addiu $29, $29, 24"});
    const auto out = translate_all();
    ASSERT_TRUE(out.good);
    // The first run returns normally, which shows that the call chain works before the throw is
    // tried.
    ctx.r4 = 0;
    out.functions[0](rdram(), &ctx);
    ctx.r4 = 1;
    // Values the unwinder must restore in the host's saved registers.
    volatile std::uint64_t kept = 0x5EED;
    bool caught = false;
    try {
        out.functions[0](rdram(), &ctx);
    } catch (const std::runtime_error& e) {
        caught = std::string(e.what()) == "thread ended";
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(kept, 0x5EEDu);
}

} // namespace
