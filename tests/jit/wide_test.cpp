// 64-bit code (compiled for 64-bit registers) cannot run in unicorn: its two
// translated forms, live code and the C form, are held to the same program
// built for the host, and through a TLB mapping to their direct runs.
#include "c_form.h"
#include "corpus_inputs.h"
#include "mapped_check.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

// mips/wide.c built for the host.
extern "C" {
// C linkage carries no parameter types, so the linker would accept a mismatch: these declarations
// have to be kept in step with mips/wide.c.
unsigned long long wide_ops(unsigned long long a, unsigned long long b, unsigned long long n);
unsigned long long wide_multiply(unsigned long long a, unsigned long long b);
unsigned long long wide_divide(long long a, long long b);
unsigned long long wide_memory(unsigned char* p, unsigned long long offset, unsigned long long v);
unsigned long long wide_switch(unsigned long long selector, unsigned long long x);
}

using namespace jit_test;

namespace {

namespace wide {

using u64 = std::uint64_t;
using s64 = std::int64_t;

// A zero divisor and the most negative value over -1 are undefined in C (the
// host traps on them), so these take known answers: the processor leaves a
// zero divisor's results unpredictable; translated code gives the dividend as
// remainder and -1 (1 for a negative signed dividend) as quotient, and the
// most negative value over -1 gives itself.
u64 divide(s64 a, s64 b) {
    if (b != 0 && !(a == INT64_MIN && b == -1)) return ::wide_divide(a, b);
    const s64 q = b == 0 ? (a < 0 ? 1 : -1) : a;
    const s64 r = b == 0 ? a : 0;
    // The unsigned division needs its own answer for a zero divisor alone. The most negative value
    // over -1 is plain here: 2^63 / (2^64 - 1) gives quotient 0 and remainder 2^63.
    const u64 uq = b == 0 ? ~u64(0) : u64(a) / u64(b);
    const u64 ur = b == 0 ? u64(a) : u64(a) % u64(b);
    // Has to mix the four results as wide_divide does, because both answers are held to the same
    // translated function. For 5 over 0 it is -1 ^ 10 ^ (~0 << 2) ^ 40 = 33.
    return u64(q) ^ (u64(r) << 1) ^ (uq << 2) ^ (ur << 3);
}

u64 value(Rng& rng) {
    static const u64 special[] = {0, 1, 2, ~u64(0), 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFull,
                                  0x80000000ull, 0xFFFFFFFF80000000ull, 63, 64, 32};
    // Draws divisible by three pick an edge value, which two random halves would hardly ever form.
    if (rng() % 3 == 0) return special[rng() % std::size(special)];
    return u64(rng()) << 32 | rng();
}

} // namespace wide

TEST(WideCode, TranslatedFormsAgreeWithTheHostBuild) {
    N64Mavlen::init_live_generation();
    const Program program = load_program(WIDE_ELF, {".text", ".rodata", ".data", ".bss"});
    const auto live = translate_live(program.context, runtime_inputs(&program));
    ASSERT_TRUE(live.good);
    const std::uint32_t buffer = program.address("wide_buffer");

    using Reference = std::function<wide::u64(const std::array<wide::u64, 3>&, std::vector<std::uint8_t>&)>;
    // The reference gets the same arguments as the translated forms, and a host copy of the buffer
    // that it may change in place.
    struct WideCase {
        const char* function;
        int arguments;
        Reference reference;
    };
    const WideCase cases[] = {
        {"wide_ops", 3, [](const auto& a, auto&) { return ::wide_ops(a[0], a[1], a[2]); }},
        {"wide_multiply", 2, [](const auto& a, auto&) { return ::wide_multiply(a[0], a[1]); }},
        {"wide_divide", 2, [](const auto& a, auto&) { return wide::divide(wide::s64(a[0]), wide::s64(a[1])); }},
        {"wide_memory", 3,
         [buffer](const auto& a, auto& image) {
             // Turns the guest address back into an offset in the host copy. Cutting it to 32 bits
             // first drops the sign extension: 0xFFFFFFFF80002018 with the buffer at 0x80002000
             // gives 24.
             return ::wide_memory(image.data() + (std::uint32_t(a[0]) - buffer), a[1], a[2]);
         }},
        {"wide_switch", 2, [](const auto& a, auto&) { return ::wide_switch(a[0], a[1]); }},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.function);
        const std::uint32_t address = program.address(c.function);
        const mavlen_func_t c_form = table_function(c_form_section_table, c_form_num_code_sections, address);
        ASSERT_NE(c_form, nullptr);
        // Seeding with the function's address repeats the same inputs on every run of the same
        // build.
        Rng rng(address);
        for (int n = 0; n < 200; ++n) {
            std::array<wide::u64, 3> args{wide::value(rng), wide::value(rng), wide::value(rng)};
            // The address must lie in the buffer, so the random value gives way to one of 16
            // doubleword-aligned places, 0 to 120 bytes in, sign-extended as a 64-bit register
            // holds it.
            if (std::string(c.function) == "wide_memory") args[0] = wide::u64(std::int32_t(buffer + 8 * (rng() % 16)));
            // Random divisors would seldom be 0 or -1, the two that divide treats specially, so
            // some rounds force them.
            if (std::string(c.function) == "wide_divide" && rng() % 4 == 0) args[1] = rng() % 2 ? 0 : ~wide::u64(0);
            std::vector<std::uint8_t> image = program.memory;
            const std::uint32_t at = buffer - program.begin;
            for (std::uint32_t i = 0; i < 512; ++i) image[at + i] = std::uint8_t(rng());
            std::vector<std::uint8_t> expected_image(image.begin() + at, image.begin() + at + 512);
            // The reference runs first and leaves its stores in expected_image, which then serves
            // as the expected memory for both forms.
            const wide::u64 expected = c.reference(args, expected_image);

            std::vector<std::uint8_t> images[2];
            wide::u64 results[2];
            // Index 0 is the live code and 1 the C form, here as in results and images.
            const mavlen_func_t forms[2] = {live.functions[program.index(c.function)], c_form};
            for (int form = 0; form < 2; ++form) {
                // Writes the whole image again before each form, so that the second does not start
                // from the first one's stores.
                write_guest(rdram(), program.begin, image);
                section_addresses = const_cast<std::int32_t*>(program.section_addresses.data());
                mavlen_context ctx;
                mavlen_init_context(&ctx);
                // Indexing from r4 relies on the argument registers lying next to each other in
                // the context. They are filled here because call_translated takes 32-bit words and
                // would lose the upper halves.
                gpr* regs = &ctx.r4;
                for (int i = 0; i < c.arguments; ++i) regs[i] = args[std::size_t(i)];
                ctx.r29 = gpr(std::int64_t(std::int32_t(kStackPointer)));
                ctx.r31 = gpr(std::int64_t(std::int32_t(kReturnAddress)));
                forms[form](rdram(), &ctx);
                results[form] = ctx.r2;
                images[form] = read_guest(rdram(), buffer, 512);
            }
            ASSERT_EQ(results[0], expected) << fmt::format("live, inputs {:X} {:X} {:X}", args[0], args[1], args[2]);
            ASSERT_EQ(results[1], expected) << fmt::format("C form, inputs {:X} {:X} {:X}", args[0], args[1], args[2]);
            // Compares all 512 bytes, so a store to the wrong place within the buffer shows up
            // even when the returned value is right.
            ASSERT_EQ(images[0], expected_image);
            ASSERT_EQ(images[1], expected_image);
        }
    }
}


TEST(WideCode, DoublewordAccessesTranslateThroughTheMapping) {
    N64Mavlen::init_live_generation();
    const Program program = load_program(WIDE_ELF, {".text", ".rodata", ".data", ".bss"});
    const auto live = translate_live(program.context, runtime_inputs(&program));
    ASSERT_TRUE(live.good);
    std::vector<mavlen_func_t> c_forms;
    // Keeps the order of the context's functions, so that an index means the same function here
    // and in live.functions. A function that the table lacks leaves a null entry in its place.
    for (const auto& f : program.context.functions)
        c_forms.push_back(table_function(c_form_section_table, c_form_num_code_sections, f.vram));
    expect_same_through_mapping(program, live.functions, c_forms, "wide_buffer", {"wide_memory"});
}

} // namespace
