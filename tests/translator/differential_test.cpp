// Translated code against the CPU: every corpus function, translated at build
// time and compiled natively, runs on random inputs beside unicorn running the
// original MIPS code; the registers and every byte of data and stack must agree.
#include "corpus_code.h"
#include "mavlen/mods/jump_patch.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"
#include "test_support/corpus_cases.h"
#include "test_support/guest_ram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>

namespace {

using mips_harness::ElfFile;
using mips_harness::UnicornMachine;

constexpr int kInputs = 10'000;
constexpr std::uint32_t kStackWindow = 4096;

gpr sext(std::uint32_t v) { return gpr(std::int64_t(std::int32_t(v))); }

std::string fmt_hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X ", v);
    return text;
}

int native_calls = 0;

} // namespace

MAVLEN_FUNC void corpus_replacement(std::uint8_t*, mavlen_context* ctx) { ctx->r2 = 1000; }

// The runtime's stand-in for corpus_native: what its MIPS body computes.
MAVLEN_FUNC void corpus_native_mavlen(std::uint8_t*, mavlen_context* ctx) {
    ++native_calls;
    ctx->r2 = sext(std::uint32_t(ctx->r4) * 3 + 1);
}

namespace {

// One emulated RAM with the corpus loaded and its tables registered.
struct Translated {
    std::uint8_t* rdram = nullptr;
    const ElfFile& elf;

    explicit Translated(const ElfFile& e) : elf(e) {
        rdram = test_support::guest_ram();
        test_support::load_sections(rdram, elf);
        corpus_code_load_at_link_addresses();
    }
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        test_support::write_guest(rdram, address, bytes);
    }
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size) {
        return test_support::read_guest(rdram, address, size);
    }
};

const ElfFile& corpus_elf() {
    static const ElfFile elf = [] {
        std::string error;
        auto e = ElfFile::load(CORPUS_ELF, &error);
        if (!e) throw std::runtime_error(error);
        return *e;
    }();
    return elf;
}

Translated& translated() {
    static Translated t(corpus_elf());
    return t;
}

std::uint32_t symbol(const char* name) {
    auto a = corpus_elf().symbol_address(name);
    if (!a) throw std::runtime_error(std::string("no symbol ") + name);
    return *a;
}

// The data the corpus writes: its writable sections, which lie apart from the code.
struct DataRange {
    std::uint32_t begin = 0xFFFFFFFF, end = 0;
};
DataRange data_range() {
    DataRange r;
    for (const auto& s : corpus_elf().sections()) {
        if (!(s.flags & 2) || !(s.flags & 1) || s.size == 0) continue;  // allocated and writable
        r.begin = std::min(r.begin, s.address);
        r.end = std::max(r.end, s.address + s.size);
    }
    return r;
}

struct Case {
    const char* name;
    int args;
    // Adjusts generated arguments (e.g. keeps a divisor away from zero).
    void (*fix)(std::vector<std::uint32_t>&) = nullptr;
};

const std::uint32_t specials[] = {0, 1, 2, 3, 31, 32, 63, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                  0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 12, 100, 1000};

void nonzero_divisor(std::vector<std::uint32_t>& a) {
    if (a[1] == 0) a[1] = 0xFFFFFFFF;
}

// The shared corpus table, less what only the translated forms can agree on.
std::vector<Case> unicorn_cases() {
    std::vector<Case> out;
    for (const test_support::CorpusCase& c : test_support::corpus_cases) {
        if (c.translated_forms_only) continue;
        out.push_back({c.function, c.args, c.nonzero_divisor ? nonzero_divisor : nullptr});
    }
    return out;
}
const std::vector<Case> cases = unicorn_cases();

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Differential : public ::testing::TestWithParam<Case> {};

TEST_P(Differential, AgreesWithTheCpu) {
    const Case& c = GetParam();
    const ElfFile& elf = corpus_elf();
    Translated& t = translated();
    UnicornMachine cpu;
    cpu.load(elf);
    const std::uint32_t address = symbol(c.name);
    const mavlen_func_t translated_fn = get_function(address);
    const DataRange data = data_range();
    const std::uint32_t buffer = symbol("corpus_buffer");
    const std::uint32_t sp = (UnicornMachine::kKseg0 + cpu.ram_size() - 64) & ~7u;
    const std::uint32_t stack_low = sp - kStackWindow;
    const auto* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    const std::uint32_t text_begin = text->address, text_end = text->address + text->size;

    // The program's initial data, with the buffer randomised per call.
    std::vector<std::uint8_t> initial = cpu.read(data.begin, data.end - data.begin);
    const std::vector<std::uint8_t> zero_stack(kStackWindow + 64, 0);

    std::mt19937 rng(0xC0FFEE ^ std::uint32_t(std::hash<std::string>{}(c.name)));
    auto pick = [&rng]() -> std::uint32_t {
        const std::uint32_t r = rng();
        if (r % 4 == 0) return specials[rng() % std::size(specials)];
        if (r % 4 == 1) return rng() % 200 - 100;
        return rng();
    };
    int failures = 0;
    for (int input = 0; input < kInputs && failures < 5; ++input) {
        std::vector<std::uint32_t> args(std::size_t(c.args));
        for (auto& a : args) a = input < 22 ? specials[(std::size_t(input) * 7 + (&a - args.data())) % std::size(specials)] : pick();
        if (c.fix) c.fix(args);
        std::vector<std::uint8_t> memory = initial;
        for (std::uint32_t i = 0; i < 256; ++i) memory[buffer - data.begin + i] = std::uint8_t(rng());

        cpu.write(data.begin, memory);
        cpu.write(stack_low, zero_stack);
        cpu.track_writes(true);
        for (int r = 1; r < 31; ++r)
            if (r != 26 && r != 27 && r != 29) cpu.set_gpr(r, 0);  // the translated side starts from zeros too
        for (int f = 0; f < 32; ++f) cpu.set_fpr(f, 0);
        cpu.set_fcsr(0);
        const auto expected = cpu.call(address, args);
        ASSERT_TRUE(expected.ok) << c.name << ": " << expected.error;

        t.write(data.begin, memory);
        t.write(stack_low, zero_stack);
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        for (std::size_t i = 0; i < args.size() && i < 4; ++i) (&ctx.r4)[i] = sext(args[i]);
        ctx.r29 = sext(sp);
        translated_fn(t.rdram, &ctx);

        std::string args_text;
        for (std::uint32_t a : args) args_text += fmt_hex(a);
        const gpr* regs = &ctx.r0;
        for (int r = 1; r < 31; ++r) {
            if (r == 26 || r == 27) continue;  // the harness's own registers
            if (regs[r] != sext(cpu.gpr(r))) {
                ADD_FAILURE() << c.name << "(" << args_text << "): r" << r << " is " << std::hex << regs[r]
                              << ", the CPU has " << cpu.gpr(r);
                ++failures;
            }
        }
        for (int f = 0; f < 32; ++f) {
            const fpr* fprs = &ctx.f0;
            const std::uint32_t word = f % 2 == 0 ? fprs[f].u32l : fprs[f - 1].u32_upper;
            if (word != cpu.fpr(f)) {
                ADD_FAILURE() << c.name << "(" << args_text << "): f" << f << " is " << std::hex << word
                              << ", the CPU has " << cpu.fpr(f);
                ++failures;
            }
        }
        // Translated calls keep no return address, so the words the CPU saved
        // $ra into (code addresses stored on the stack) are not compared.
        std::set<std::uint32_t> return_address_slots;
        for (const auto& w : cpu.writes()) {
            const bool code_address = (w.value >= text_begin && w.value < text_end) ||
                                      w.value == UnicornMachine::kStopAddress;
            if (w.size == 4 && w.address >= stack_low && code_address)
                for (std::uint32_t b = 0; b < 4; ++b) return_address_slots.insert(w.address + b);
        }
        for (const auto& [begin, size] : {std::pair{data.begin, data.end - data.begin},
                                          std::pair{stack_low, kStackWindow + 64}}) {
            const auto mine = t.read(begin, size);
            const auto theirs = cpu.read(begin, size);
            for (std::uint32_t i = 0; i < size; ++i) {
                if (mine[i] != theirs[i] && !return_address_slots.contains(begin + i)) {
                    ADD_FAILURE() << c.name << "(" << args_text << "): byte at 0x" << std::hex << begin + i << " is "
                                  << int(mine[i]) << ", the CPU wrote " << int(theirs[i]);
                    ++failures;
                    break;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CORPUS_VARIANT, Differential, ::testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(TranslatedProgram, NativesReplaceTheirMipsBodies) {
    Translated& t = translated();
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = 5;
    ctx.r5 = 9;
    ctx.r29 = sext(0x80F00000);
    const int before = native_calls;
    get_function(symbol("calls_native"))(t.rdram, &ctx);
    EXPECT_EQ(native_calls - before, 2);
    EXPECT_EQ(ctx.r2, 16u + 37u);
    // The native stands at the stub's address with ROM size 0.
    EXPECT_EQ(get_function(symbol("corpus_native")), &corpus_native_mavlen);
    bool found = false;
    for (std::uint64_t s = 0; s < corpus_code_num_code_sections; ++s) {
        const auto& section = corpus_code_section_table[s];
        for (std::uint64_t f = 0; f < section.num_funcs; ++f) {
            if (section.funcs[f].func != &corpus_native_mavlen) continue;
            found = true;
            EXPECT_EQ(section.funcs[f].rom_size, 0u);
            EXPECT_EQ(section.ram_addr + section.funcs[f].offset, symbol("corpus_native"));
        }
    }
    EXPECT_TRUE(found);
}

// The zero divisor is unpredictable on the processor; the VR4300 gives these.
TEST(TranslatedProgram, DivideByZeroGivesTheVr4300Results) {
    Translated& t = translated();
    const struct {
        std::uint32_t a;
        std::uint32_t div_lo, div_hi, divu_lo, divu_hi;
    } cases[] = {
        {7, 0xFFFFFFFF, 7, 0xFFFFFFFF, 7},
        {0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0},
        {0xFFFFFFF9, 1, 0xFFFFFFF9, 0xFFFFFFFF, 0xFFFFFFF9},
        {0x80000000, 1, 0x80000000, 0xFFFFFFFF, 0x80000000},
    };
    for (const auto& c : cases) {
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r4 = sext(c.a);
        ctx.r5 = 0;
        get_function(symbol("corpus_div_edges"))(t.rdram, &ctx);
        // v0 = div lo ^ divu hi, v1 = div hi ^ divu lo
        EXPECT_EQ(ctx.r2, sext(c.div_lo ^ c.divu_hi)) << std::hex << c.a;
        EXPECT_EQ(ctx.r3, sext(c.div_hi ^ c.divu_lo)) << std::hex << c.a;
    }
}

// The FPU register mode changed by callees and by the function itself: known
// answers (see corpus_asm.S). unicorn follows Status.FR, but keeps a word that
// an odd register gets under FR = 0 in that register's own half, not in the
// high half of the even register below, so across a mode switch it is no oracle.
TEST(TranslatedProgram, OddRegistersFollowTheModeAcrossCalls) {
    Translated& t = translated();
    const auto fn = get_function(symbol("corpus_fr_calls"));
    for (const auto& [a, b] : {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {0x12345678, 0x0F0F0F0F},
                               {0xFFFFFFFF, 0x80000000}}) {
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r4 = sext(a);
        ctx.r5 = sext(b);
        ctx.r29 = sext(0x80F00000);
        fn(t.rdram, &ctx);
        const std::uint32_t sum = a + b;
        EXPECT_EQ(ctx.r2, sext(((sum ^ b) + a) + sum)) << std::hex << a << " " << b;
        EXPECT_EQ(ctx.r3, sext(b));
        EXPECT_EQ(ctx.f0.u32l, b);
        EXPECT_EQ(ctx.f0.u32_upper, a) << "written under FR = 0 before the calls";
        EXPECT_EQ(ctx.f1.u32l, sum) << "f1 of its own, written by the callee under FR = 1";
        EXPECT_EQ(ctx.f5.u32l, sum ^ b);
        EXPECT_EQ(ctx.f4.u32_upper, 0u) << "f5 under FR = 1 is not the high half of f4";
        EXPECT_EQ(ctx.f6.u32_upper, a);
        EXPECT_EQ(ctx.f7.u32l, b);
        EXPECT_EQ(ctx.fr_mode, 0u);
        EXPECT_EQ(ctx.f_odd, &ctx.f0.u32_upper);
    }
}

TEST(TranslatedProgram, JumpTableIndexPastTheTableIsFatal) {
    Translated& t = translated();
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    const auto fn = get_function(symbol("corpus_unchecked_switch"));
    ctx.r4 = 1;
    fn(t.rdram, &ctx);
    EXPECT_EQ(ctx.r2, 20u);
    ctx.r4 = 2;
    EXPECT_EXIT(fn(t.rdram, &ctx), ::testing::ExitedWithCode(1), "")
        << "an index past the table ends the process";
}

// Mods replace a function by writing a jump over its first bytes, so every
// translated function must be a real, separate function that callers reach.
TEST(TranslatedProgram, FunctionsStaySeparateAndPatchable) {
    std::set<mavlen_func_t> seen;
    for (std::uint64_t s = 0; s < corpus_code_num_code_sections; ++s) {
        const auto& section = corpus_code_section_table[s];
        for (std::uint64_t f = 0; f < section.num_funcs; ++f) {
            const auto fn = section.funcs[f].func;
            EXPECT_TRUE(seen.insert(fn).second) << "two entries share one host function";
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fn) % 16, 0u);
        }
    }
}

// The runtime's own patch, the one mods replace and hook functions with: a
// direct caller reaches the replacement.
TEST(TranslatedProgram, APatchedFunctionIsWhatItsCallersReach) {
    Translated& t = translated();
    const auto callee = reinterpret_cast<void*>(get_function(symbol("corpus_call_inner")));
    const mavlen::mods::SavedBytes saved = mavlen::mods::save_patched_bytes(callee);
    mavlen::mods::write_jump_patch(callee, reinterpret_cast<const void*>(&corpus_replacement));

    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = 4;
    ctx.r29 = sext(0x80F00000);
    get_function(symbol("calls_inner"))(t.rdram, &ctx);
    const gpr patched = ctx.r2;

    mavlen::mods::restore_patched_bytes(callee, saved);
    EXPECT_EQ(patched, 3000u);
    ctx.r4 = 4;
    get_function(symbol("calls_inner"))(t.rdram, &ctx);
    EXPECT_EQ(ctx.r2, 3u * ((4 + 2 + 0x100) ^ 0x55));
}

} // namespace
