// Compiled programs run three ways on the same random inputs: the live
// generator's machine code, the C generator's text built by the host
// compiler, and unicorn running the original MIPS code. All three must agree
// on the registers and on the memory the code can touch. The 64-bit program
// cannot run in unicorn; its translated forms are held to a host reference.
#include "mips_harness/unicorn_machine.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cfenv>
#include <cstring>
#include <functional>
#include <random>

using namespace jit_test;

namespace {

using Words = std::vector<std::uint32_t>;
// Random words; a bit generator for the standard distributions too.
struct Rng {
    using result_type = std::uint32_t;
    explicit Rng(std::uint32_t seed) : engine(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    result_type operator()() { return result_type(engine()); }
    std::mt19937 engine;
};

struct CFunction {
    std::uint32_t vram;
    mavlen_func_t func;
};

} // namespace

extern "C" {
extern const CFunction jit_integer_c[];
extern const std::size_t jit_integer_c_count;
extern const CFunction jit_integer_O0_c[];
extern const std::size_t jit_integer_O0_c_count;
extern const CFunction jit_floating_c[];
extern const std::size_t jit_floating_c_count;
extern const CFunction jit_wide_c[];
extern const std::size_t jit_wide_c_count;
}

namespace {

mavlen_func_t c_function(const CFunction* table, std::size_t count, std::uint32_t vram) {
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].vram == vram) return table[i].func;
    }
    return nullptr;
}

// ---- Inputs ---------------------------------------------------------------------------

std::uint32_t word(Rng& rng) {
    static const std::uint32_t special[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x8000, 0xFFFF,
                                            0x10000, 31, 32, 33, 63, 64};
    switch (rng() % 4) {
    case 0: return special[rng() % std::size(special)];
    case 1: return rng() % 256;
    case 2: return std::uint32_t(-std::int32_t(rng() % 256));
    default: return rng();
    }
}

std::uint32_t finite_float(Rng& rng) {
    static const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -2.5f, 3.5f, 1e-40f, -1e-42f, 16777217.0f,
                                    2147483520.0f, -2147483648.0f};
    if (rng() % 4 == 0) return std::bit_cast<std::uint32_t>(special[rng() % std::size(special)]);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    return std::bit_cast<std::uint32_t>(value(rng));
}

// Anything: NaNs, infinities, denormals, values no integer holds.
std::uint32_t any_float(Rng& rng) {
    static const std::uint32_t special[] = {0x7FC00000, 0x7F800001, 0xFFC00000, 0x7F800000, 0xFF800000,
                                            0x4F000000, 0xCF000001, 0x5F000000, 0x00000001, 0x80000000};
    if (rng() % 3 == 0) return special[rng() % std::size(special)];
    return rng() % 2 ? finite_float(rng) : rng();
}

std::uint64_t finite_double(Rng& rng) {
    static const double special[] = {0.0, -0.0, 1.0, -1.5, 0.5, 2.5, 1e-310, 2147483647.5, -2147483648.75, 1e300};
    if (rng() % 4 == 0) return std::bit_cast<std::uint64_t>(special[rng() % std::size(special)]);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    return std::bit_cast<std::uint64_t>(value(rng));
}

std::uint64_t any_double(Rng& rng) {
    static const std::uint64_t special[] = {0x7FF8000000000000ull, 0x7FF0000000000001ull, 0xFFF0000000000000ull,
                                            0x7FF0000000000000ull, 0x41E0000000000000ull, 0xC3E0000000000001ull};
    if (rng() % 3 == 0) return special[rng() % std::size(special)];
    return rng() % 2 ? finite_double(rng) : (std::uint64_t(rng()) << 32 | rng());
}

void push_double(Words& w, std::uint64_t bits) {
    w.push_back(std::uint32_t(bits));
    w.push_back(std::uint32_t(bits >> 32));
}

// ---- The corpus -------------------------------------------------------------------------

// Which sides must agree. unicorn divides by zero as its host emulator does,
// not as the processor this code was written for: where the code keeps what a
// zero divisor leaves in lo and hi, only the two translated forms are held to
// each other, and where it only leaves them in scratch registers and stack
// slots, unicorn is held to the results and the program's memory.
enum class Oracle { AllThree, ResultsOnly, TranslatedForms };

struct Fill {
    const char* symbol;
    std::uint32_t size;
    bool floats;  // finite single-precision values instead of random bytes
};

struct Case {
    const char* function;
    std::function<Words(Rng&, const Program&)> args;
    std::vector<Fill> fills{};
    Oracle oracle = Oracle::AllThree;
};

Words words(Rng& rng, int n) {
    Words w;
    for (int i = 0; i < n; ++i) w.push_back(word(rng));
    return w;
}

std::vector<Case> integer_cases() {
    auto n_words = [](int n) { return [n](Rng& rng, const Program&) { return words(rng, n); }; };
    auto buffer_then = [](int n) {
        return [n](Rng& rng, const Program& p) {
            Words w{p.address("buffer") + std::uint32_t(rng() % 64) * 4};
            for (int i = 0; i < n; ++i) w.push_back(word(rng));
            return w;
        };
    };
    auto divisor = [](Rng& rng, const Program&) {
        static const std::uint32_t divisors[] = {0, 0xFFFFFFFF, 1, 2, 7, 0x80000000};
        Words w{rng() % 3 ? word(rng) : 0x80000000u, rng() % 2 ? divisors[rng() % 6] : word(rng)};
        return w;
    };
    const std::vector<Fill> buffer{{"buffer", 1024, false}};
    return {
        {"arith", n_words(3)},
        {"shifts", n_words(3)},
        {"compares", n_words(4)},
        {"branches", n_words(2)},
        {"multiply", n_words(2)},
        {"divide_guarded", divisor, {}, Oracle::ResultsOnly},
        {"divide_raw", divisor, {}, Oracle::TranslatedForms},
        {"divide_raw_unsigned", divisor, {}, Oracle::TranslatedForms},
        {"memory_widths", buffer_then(1), buffer},
        {"unaligned", buffer_then(2), buffer},
        {"copy_unaligned", buffer_then(3), buffer},
        {"jump_table", n_words(2)},
        {"gcd", n_words(2)},
        {"fib", [](Rng& rng, const Program&) { return Words{rng() % 16}; }},
        {"collatz", n_words(1)},
        {"calls", n_words(6), {{"counters", 64, false}}},
        {"checksum", buffer_then(1), buffer},
        {"sort_words", buffer_then(1), buffer},
        {"wide_arith", n_words(4)},
        {"string_length", buffer_then(1), buffer},
    };
}

std::vector<Case> floating_cases() {
    auto floats = [](int n) {
        return [n](Rng& rng, const Program&) {
            Words w;
            for (int i = 0; i < n; ++i) w.push_back(finite_float(rng));
            return w;
        };
    };
    return {
        {"single_arith", floats(3)},
        {"double_arith",
         [](Rng& rng, const Program&) {
             Words w;
             push_double(w, finite_double(rng));
             push_double(w, finite_double(rng));
             return w;
         }},
        {"roots",
         [](Rng& rng, const Program&) {
             Words w{finite_float(rng)};
             push_double(w, finite_double(rng));
             return w;
         }},
        {"conversions",
         [](Rng& rng, const Program&) {
             Words w{finite_float(rng), word(rng)};
             push_double(w, finite_double(rng));
             return w;
         }},
        {"compare_single", [](Rng& rng, const Program&) { return Words{any_float(rng), any_float(rng)}; }},
        {"compare_double",
         [](Rng& rng, const Program&) {
             Words w;
             push_double(w, any_double(rng));
             push_double(w, rng() % 4 ? any_double(rng) : std::uint64_t(w[1]) << 32 | w[0]);
             return w;
         }},
        {"rounding", [](Rng& rng, const Program&) { return Words{rng() % 4, finite_float(rng), finite_float(rng)}; }},
        {"rounding_double",
         [](Rng& rng, const Program&) {
             Words w{rng() % 4};
             push_double(w, finite_double(rng));
             w.push_back(word(rng));
             return w;
         }},
        {"transform", floats(4), {{"vectors", 256, true}}},
    };
}

// ---- Running ---------------------------------------------------------------------------

constexpr std::uint32_t kStackBytes = 8192;
constexpr std::uint32_t kStackLow = kStackPointer - kStackBytes;
constexpr std::uint32_t kStackSpan = kStackBytes + 64;

struct Outcome {
    std::array<std::uint64_t, 32> gpr{};
    std::array<std::uint32_t, 32> fpr{};  // as FR = 0 registers: doubles in even/odd pairs
    std::vector<std::uint8_t> image;      // the program's loaded range after the call
    std::vector<std::uint8_t> stack;
};

// The memory a call starts from: the program's image with the case's fills.
std::vector<std::uint8_t> starting_image(const Program& p, const Case& c, Rng& rng) {
    std::vector<std::uint8_t> image = p.context.image;
    for (const Fill& fill : c.fills) {
        const std::uint32_t at = p.address(fill.symbol) - p.begin;
        for (std::uint32_t i = 0; i < fill.size; i += 4) {
            const std::uint32_t v = fill.floats ? finite_float(rng) : rng();
            for (int b = 0; b < 4; ++b) image[at + i + std::uint32_t(b)] = std::uint8_t(v >> (24 - 8 * b));
        }
    }
    return image;
}

Outcome run_unicorn(mips_harness::UnicornMachine& m, const Program& p, std::uint32_t address, const Words& args,
                    const std::vector<std::uint8_t>& image, std::string& error) {
    m.write(p.begin, image);
    m.write(kStackLow, std::vector<std::uint8_t>(kStackSpan));
    for (int i = 1; i < 32; ++i) m.set_gpr(i, 0);
    for (int i = 0; i < 32; ++i) m.set_fpr(i, 0);
    m.set_fcsr(0);
    const auto result = m.call(address, args);
    if (!result.ok) error = result.error;
    Outcome o;
    for (int i = 0; i < 32; ++i) o.gpr[std::size_t(i)] = std::uint64_t(std::int64_t(std::int32_t(m.gpr(i))));
    for (int i = 0; i < 32; ++i) o.fpr[std::size_t(i)] = m.fpr(i);
    o.image = m.read(p.begin, p.end - p.begin);
    o.stack = m.read(kStackLow, kStackSpan);
    return o;
}

Outcome run_translated(mavlen_func_t function, const Program& p, const Words& args,
                       const std::vector<std::uint8_t>& image) {
    std::uint8_t* ram = rdram();
    write_guest(ram, p.begin, image);
    write_guest(ram, kStackLow, std::vector<std::uint8_t>(kStackSpan));
    section_addresses = const_cast<std::int32_t*>(p.section_addresses.data());
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    call_translated(function, ctx, args);
    std::fesetround(FE_TONEAREST);
    Outcome o;
    const gpr* regs = &ctx.r0;
    for (std::size_t i = 0; i < 32; ++i) o.gpr[i] = regs[i];
    const fpr* fprs = &ctx.f0;
    for (std::size_t i = 0; i < 32; i += 2) {
        o.fpr[i] = fprs[i].u32l;
        o.fpr[i + 1] = fprs[i].u32_upper;
    }
    o.image = read_guest(ram, p.begin, p.end - p.begin);
    o.stack = read_guest(ram, kStackLow, kStackSpan);
    return o;
}

// What the comparison with unicorn leaves out. Translated calls do not write
// the return address register (a call is a host call), so the return
// addresses that non-leaf functions save on the stack differ; and where
// unicorn's division by zero differs from the processor's, only the results
// are held to it.
enum class Scope { Everything, SavedReturnAddresses, ResultsAndImage };

// A word unicorn leaves on the stack that is a return address: it points
// just after a call instruction (and its delay slot) in the program's code.
bool is_return_address(const Program& p, std::uint32_t value) {
    if (value < p.begin + 8 || value >= p.data_begin || value % 4 != 0) return false;
    const std::uint32_t offset = value - 8 - p.begin;
    const auto& image = p.context.image;
    const std::uint32_t call = std::uint32_t(image[offset]) << 24 | std::uint32_t(image[offset + 1]) << 16 |
                               std::uint32_t(image[offset + 2]) << 8 | image[offset + 3];
    const bool jal = (call >> 26) == 3;
    const bool jalr = (call >> 26) == 0 && (call & 0x3F) == 9;
    return jal || jalr;
}

// The first difference, described; empty when the outcomes agree. k0 and k1
// belong to the harness's stubs.
std::string difference(const Outcome& a, const Outcome& b, const Program& p, Scope scope = Scope::Everything) {
    for (int i = 1; i < 32; ++i) {
        if (i == 26 || i == 27) continue;
        if (scope == Scope::ResultsAndImage && i != 2 && i != 3) continue;
        if (a.gpr[std::size_t(i)] != b.gpr[std::size_t(i)])
            return fmt::format("r{}: {:016X} vs {:016X}", i, a.gpr[std::size_t(i)], b.gpr[std::size_t(i)]);
    }
    for (int i = 0; i < 32 && scope != Scope::ResultsAndImage; ++i) {
        if (a.fpr[std::size_t(i)] != b.fpr[std::size_t(i)])
            return fmt::format("f{}: {:08X} vs {:08X}", i, a.fpr[std::size_t(i)], b.fpr[std::size_t(i)]);
    }
    for (std::size_t i = 0; i < a.image.size(); ++i) {
        if (a.image[i] != b.image[i])
            return fmt::format("byte at 0x{:08X}: {:02X} vs {:02X}", p.begin + i, a.image[i], b.image[i]);
    }
    if (scope == Scope::ResultsAndImage) return {};
    for (std::size_t i = 0; i < a.stack.size(); i += 4) {
        std::uint32_t wa = 0, wb = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            wa = wa << 8 | a.stack[i + k];
            wb = wb << 8 | b.stack[i + k];
        }
        if (wa == wb || (scope == Scope::SavedReturnAddresses && is_return_address(p, wb))) continue;
        return fmt::format("stack word at 0x{:08X}: {:08X} vs {:08X}", kStackLow + i, wa, wb);
    }
    return {};
}

std::string show(const Words& args) {
    std::string s;
    for (std::uint32_t a : args) s += fmt::format("{:08X} ", a);
    return s;
}

struct Corpus {
    const char* elf;
    const CFunction* c_table;
    const std::size_t* c_count;
    std::vector<Case> (*cases)();
};

void PrintTo(const Corpus& c, std::ostream* out) { *out << c.elf; }

class ThreeWay : public ::testing::TestWithParam<Corpus> {};

constexpr int kInputsPerFunction = 60;

TEST_P(ThreeWay, LiveCodeCFormAndUnicornAgree) {
    const Corpus& corpus = GetParam();
    N64Mavlen::init_live_generation();
    // The mod form (relocations read from the section table when the code
    // runs) and the fixed form of base functions.
    const Program relocatable = load_program(corpus.elf, true);
    const Program fixed = load_program(corpus.elf, false);
    std::vector<std::size_t> failed;
    const auto live = translate_live(relocatable.context, runtime_inputs(&relocatable), &failed);
    const auto live_fixed = translate_live(fixed.context, runtime_inputs(&fixed), &failed);
    ASSERT_TRUE(failed.empty()) << relocatable.context.functions[failed.front()].name;
    ASSERT_TRUE(live.good);
    ASSERT_TRUE(live_fixed.good);

    mips_harness::UnicornMachine machine(kRamSize);
    for (const Case& c : corpus.cases()) {
        SCOPED_TRACE(c.function);
        const std::size_t index = relocatable.index(c.function);
        const std::uint32_t address = relocatable.address(c.function);
        const mavlen_func_t c_form = c_function(corpus.c_table, *corpus.c_count, address);
        ASSERT_NE(c_form, nullptr);
        Rng rng(address);
        for (int n = 0; n < kInputsPerFunction; ++n) {
            const Words args = c.args(rng, relocatable);
            const auto image = starting_image(relocatable, c, rng);
            const Outcome from_live = run_translated(live.functions[index], relocatable, args, image);
            const Outcome from_fixed = run_translated(live_fixed.functions[index], fixed, args, image);
            const Outcome from_c = run_translated(c_form, relocatable, args, image);
            ASSERT_EQ(difference(from_live, from_c, relocatable), "") << "live vs C form, inputs " << show(args);
            ASSERT_EQ(difference(from_fixed, from_c, relocatable), "") << "fixed live vs C form, inputs " << show(args);
            if (c.oracle == Oracle::TranslatedForms) continue;
            std::string error;
            const Outcome original = run_unicorn(machine, relocatable, address, args, image, error);
            ASSERT_EQ(error, "");
            const Scope scope =
                c.oracle == Oracle::ResultsOnly ? Scope::ResultsAndImage : Scope::SavedReturnAddresses;
            ASSERT_EQ(difference(from_live, original, relocatable, scope), "")
                << "live vs unicorn, inputs " << show(args);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ThreeWay,
                         ::testing::Values(Corpus{INTEGER_ELF, jit_integer_c, &jit_integer_c_count, integer_cases},
                                           Corpus{INTEGER_O0_ELF, jit_integer_O0_c, &jit_integer_O0_c_count,
                                                  integer_cases},
                                           Corpus{FLOATING_ELF, jit_floating_c, &jit_floating_c_count,
                                                  floating_cases}),
                         [](const auto& info) {
                             const std::string elf = info.param.elf;
                             const auto slash = elf.find_last_of('/');
                             std::string name = elf.substr(slash + 1, elf.size() - slash - 5);
                             for (char& ch : name)
                                 if (ch == '-' || ch == '.') ch = '_';
                             return name;
                         });

} // namespace

// ---- 64-bit code: the two translated forms and a host reference ----------------------

namespace wide {

using u64 = std::uint64_t;
using s64 = std::int64_t;

u64 be64(const std::vector<std::uint8_t>& b, std::size_t at) {
    u64 v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[at + i];
    return v;
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, u64 v) {
    for (std::size_t i = 8; i-- > 0; v >>= 8) b[at + i] = std::uint8_t(v);
}

u64 ops(u64 a, u64 b, u64 n) {
    u64 r = a + b;
    r ^= a - (b << 3);
    r += (a << (n & 63)) ^ (b >> ((n >> 6) & 63)) ^ u64(s64(a) >> (n & 63));
    r ^= a << 40;
    r += u64(s64(b) >> 35) + (b >> 33);
    r |= u64(a < b) | (u64(s64(a) < s64(b)) << 1);
    return r;
}

u64 multiply(u64 a, u64 b) { return a * b + (a >> 32) * (b & 0xFFFFFFFFu); }

// The processor leaves a zero divisor's results unpredictable; translated
// code gives the dividend as remainder and -1 (1 for a negative signed
// dividend) as quotient, and the most negative value over -1 gives itself.
u64 divide(s64 a, s64 b) {
    s64 q, r;
    u64 uq, ur;
    if (b == 0) {
        q = a < 0 ? 1 : -1;
        r = a;
        uq = ~u64(0);
        ur = u64(a);
    } else {
        q = (a == INT64_MIN && b == -1) ? a : a / b;
        r = (a == INT64_MIN && b == -1) ? 0 : a % b;
        uq = u64(a) / u64(b);
        ur = u64(a) % u64(b);
    }
    return u64(q) ^ (u64(r) << 1) ^ (uq << 2) ^ (ur << 3);
}

u64 memory(std::vector<std::uint8_t>& buffer, std::size_t p, u64 offset, u64 v) {
    const std::size_t s = p + (offset & 15);
    const u64 old = be64(buffer, s + 1) ^ be64(buffer, s + 9);
    put64(buffer, s + 1, v);
    put64(buffer, s + 9, old + v);
    const std::size_t aligned = p + 256 + ((offset >> 4) & 7) * 8;
    const u64 w = be64(buffer, aligned);
    put64(buffer, aligned, w ^ v);
    return old + w;
}

u64 select(u64 selector, u64 x) {
    switch (selector & 7) {
    case 0: return x * 5;
    case 1: return x >> 17;
    case 2: return x ^ 0x123456789ABCDEFull;
    case 3: return ~x;
    case 4: return x + 0x100000000ull;
    case 5: return u64(s64(x) >> 60);
    default: return selector;
    }
}

u64 value(Rng& rng) {
    static const u64 special[] = {0, 1, 2, ~u64(0), 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFull,
                                  0x80000000ull, 0xFFFFFFFF80000000ull, 63, 64, 32};
    if (rng() % 3 == 0) return special[rng() % std::size(special)];
    return u64(rng()) << 32 | rng();
}

} // namespace wide

TEST(WideCode, TranslatedFormsAgreeWithTheHostReference) {
    N64Mavlen::init_live_generation();
    const Program program = load_program(WIDE_ELF, true);
    std::vector<std::size_t> failed;
    const auto live = translate_live(program.context, runtime_inputs(&program), &failed);
    ASSERT_TRUE(failed.empty()) << program.context.functions[failed.front()].name;
    ASSERT_TRUE(live.good);
    const std::uint32_t buffer = program.address("wide_buffer");

    using Reference = std::function<wide::u64(const std::array<wide::u64, 3>&, std::vector<std::uint8_t>&)>;
    struct WideCase {
        const char* function;
        int arguments;
        Reference reference;
    };
    const WideCase cases[] = {
        {"wide_ops", 3, [](const auto& a, auto&) { return wide::ops(a[0], a[1], a[2]); }},
        {"wide_multiply", 2, [](const auto& a, auto&) { return wide::multiply(a[0], a[1]); }},
        {"wide_divide", 2, [](const auto& a, auto&) { return wide::divide(wide::s64(a[0]), wide::s64(a[1])); }},
        {"wide_memory", 3,
         [buffer](const auto& a, auto& image) {
             return wide::memory(image, std::size_t(std::uint32_t(a[0]) - buffer), a[1], a[2]);
         }},
        {"wide_switch", 2, [](const auto& a, auto&) { return wide::select(a[0], a[1]); }},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.function);
        const std::uint32_t address = program.address(c.function);
        const mavlen_func_t c_form = c_function(jit_wide_c, jit_wide_c_count, address);
        ASSERT_NE(c_form, nullptr);
        Rng rng(address);
        for (int n = 0; n < 200; ++n) {
            std::array<wide::u64, 3> args{wide::value(rng), wide::value(rng), wide::value(rng)};
            if (std::string(c.function) == "wide_memory") args[0] = wide::u64(std::int32_t(buffer + 8 * (rng() % 16)));
            if (std::string(c.function) == "wide_divide" && rng() % 4 == 0) args[1] = rng() % 2 ? 0 : ~wide::u64(0);
            std::vector<std::uint8_t> image = program.context.image;
            const std::uint32_t at = buffer - program.begin;
            for (std::uint32_t i = 0; i < 512; ++i) image[at + i] = std::uint8_t(rng());
            std::vector<std::uint8_t> expected_image(image.begin() + at, image.begin() + at + 512);
            const wide::u64 expected = c.reference(args, expected_image);

            std::vector<std::uint8_t> images[2];
            wide::u64 results[2];
            const mavlen_func_t forms[2] = {live.functions[program.index(c.function)], c_form};
            for (int form = 0; form < 2; ++form) {
                write_guest(rdram(), program.begin, image);
                section_addresses = const_cast<std::int32_t*>(program.section_addresses.data());
                mavlen_context ctx;
                mavlen_init_context(&ctx);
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
            ASSERT_EQ(images[0], expected_image);
            ASSERT_EQ(images[1], expected_image);
        }
    }
}

// ---- Addresses outside the directly mapped RAM -------------------------------------------

// The same memory reached through a TLB mapping: every access width, the
// unaligned and the doubleword forms go through the runtime's address
// translation in both translated forms, and give what the direct addresses give.
TEST(MappedAddresses, TranslatedFormsTranslateEveryAccess) {
    N64Mavlen::init_live_generation();
    constexpr std::uint32_t kVirtual = 0x00400000;
    struct Source {
        const char* elf;
        const CFunction* table;
        const std::size_t* count;
        const char* buffer;
        std::vector<const char*> functions;
    };
    const Source sources[] = {
        {INTEGER_ELF, jit_integer_c, &jit_integer_c_count, "buffer",
         {"memory_widths", "unaligned", "copy_unaligned", "checksum", "sort_words", "string_length"}},
        {WIDE_ELF, jit_wide_c, &jit_wide_c_count, "wide_buffer", {"wide_memory"}},
    };
    for (const Source& source : sources) {
        const Program program = load_program(source.elf, true);
        const auto live = translate_live(program.context, runtime_inputs(&program));
        ASSERT_TRUE(live.good);
        const std::uint32_t buffer = program.address(source.buffer);
        // A 64 KiB page pair whose even page holds the buffer.
        const std::uint32_t physical = (buffer - 0x80000000u) & ~0xFFFFu;
        tlb_entries[0] = TlbEntry{0x1E000, 0x10000, kVirtual, physical, MAVLEN_INVALID_PAGE};
        for (const char* function : source.functions) {
            SCOPED_TRACE(function);
            const std::uint32_t address = program.address(function);
            const mavlen_func_t forms[2] = {live.functions[program.index(function)],
                                            c_function(source.table, *source.count, address)};
            Rng rng(address);
            for (int n = 0; n < 40; ++n) {
                const std::uint32_t pointer = buffer + 8 * (rng() % 16);
                const std::uint32_t mapped = kVirtual + (pointer - 0x80000000u - physical);
                const Words rest = words(rng, 3);
                std::vector<std::uint8_t> image = program.context.image;
                for (std::uint32_t i = 0; i < 512; ++i) image[buffer - program.begin + i] = std::uint8_t(rng());
                gpr results[3];
                std::vector<std::uint8_t> after[3];
                for (int run = 0; run < 3; ++run) {
                    write_guest(rdram(), program.begin, image);
                    section_addresses = const_cast<std::int32_t*>(program.section_addresses.data());
                    mavlen_context ctx;
                    mavlen_init_context(&ctx);
                    const std::uint32_t p = run == 0 ? pointer : mapped;
                    call_translated(run < 2 ? forms[0] : forms[1], ctx, {p, rest[0], rest[1], rest[2]});
                    results[run] = ctx.r2;
                    after[run] = read_guest(rdram(), program.begin, program.end - program.begin);
                }
                ASSERT_EQ(results[1], results[0]) << "live code through the mapping";
                ASSERT_EQ(results[2], results[0]) << "C form through the mapping";
                ASSERT_EQ(after[1], after[0]);
                ASSERT_EQ(after[2], after[0]);
            }
        }
        tlb_entries[0] = TlbEntry{};
    }
}
