// Compiled programs run three ways on the same random inputs: the live
// generator's machine code, the C generator's text as the build-time tool
// writes it and the host compiler builds it, and unicorn running the original
// MIPS code. All three must agree on the registers and on the memory the code
// can touch. Both generators translate the one context the tool builds.
//
// The program, its C form and its cases are chosen when the test is built:
// PROGRAM_ELF, C_FORM_HEADER, C_FORM_TABLE and C_FORM_COUNT (the C form's
// section table), CORPUS_KIND ("integer", "floating" or "translator", the
// translator's own differential corpus) and RELOCATABLE (the tool placed the
// program's sections at run time, as for mods); CORPUS_SUITE names the tests,
// and WITH_MAPPED_CHECK adds the run through a TLB mapping (integer corpus).
#include C_FORM_HEADER
#include "corpus_inputs.h"
#include "mapped_check.h"
#include "mavlen_core/overlays.h"
#include "mips_harness/moved_image.h"
#include "mips_harness/unicorn_machine.h"
#include "runner.h"
#include "test_support/corpus_cases.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unistd.h>

using namespace jit_test;

// Test names carry the program, as several builds of this file run side by side.
#define CORPUS_TEST_IN(suite, name) TEST(suite, name)
#define CORPUS_TEST(name) CORPUS_TEST_IN(CORPUS_SUITE, name)

// The translator corpus's native, served by the runtime in its C form; the
// live side translates its MIPS body, which computes the same.
MAVLEN_FUNC void corpus_native_mavlen(std::uint8_t*, mavlen_context* ctx) {
    ctx->r2 = gpr(std::int64_t(std::int32_t(std::uint32_t(ctx->r4) * 3 + 1)));
}

namespace {

constexpr std::string_view kCorpus = CORPUS_KIND;

// ---- The cases ----------------------------------------------------------------------------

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
        {"paths_and_slots", n_words(4)},
        {"selects", n_words(4)},
        {"selects_pinned", n_words(4)},
        {"hilo_pressure", n_words(4)},
        {"hilo_divide_raw", [](Rng& rng, const Program&) {
             static const std::uint32_t divisors[] = {0, 0xFFFFFFFF, 1, 7, 0x80000000};
             return Words{rng() % 3 ? word(rng) : 0x80000000u, rng() % 2 ? divisors[rng() % 5] : word(rng), word(rng),
                          word(rng)};
         }, {}, Oracle::TranslatedForms},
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
        {"float_halves", floats(3)},
        {"float_upper_kept", floats(4)},
        // Held to the C form alone: where its truncations run out of range,
        // unicorn's results differ from the value both translated forms define.
        {"float_pressure",
         [](Rng& rng, const Program&) {
             return Words{finite_float(rng), finite_float(rng), finite_float(rng), word(rng)};
         },
         {}, Oracle::TranslatedForms},
    };
}

// The translator's differential corpus (tests/translator/mips/corpus), from
// the table its own harness runs too.
std::vector<Case> translator_cases() {
    auto args_of = [](const test_support::CorpusCase& c) -> std::function<Words(Rng&, const Program&)> {
        const int n = c.args;
        if (!c.nonzero_divisor) return [n](Rng& rng, const Program&) { return words(rng, n); };
        return [n](Rng& rng, const Program&) {
            Words w = words(rng, n);
            if (w[1] == 0) w[1] = 0xFFFFFFFF;
            return w;
        };
    };
    const std::vector<Fill> buffer{{"corpus_buffer", 256, false}};
    std::vector<Case> out;
    for (const test_support::CorpusCase& c : test_support::corpus_cases) {
        if (c.c_form_only) continue;
        out.push_back({c.function, args_of(c), c.uses_buffer ? buffer : std::vector<Fill>{},
                       c.translated_forms_only ? Oracle::TranslatedForms : Oracle::AllThree});
    }
    return out;
}

std::vector<Case> cases() {
    if (kCorpus == "integer") return integer_cases();
    if (kCorpus == "floating") return floating_cases();
    return translator_cases();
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
    std::vector<std::uint8_t> image = p.memory;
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

// The registers translated code left, the rounding mode put back.
void take_registers(const mavlen_context& ctx, Outcome& o) {
    std::fesetround(FE_TONEAREST);
    const gpr* regs = &ctx.r0;
    for (std::size_t i = 0; i < 32; ++i) o.gpr[i] = regs[i];
    const fpr* fprs = &ctx.f0;
    for (std::size_t i = 0; i < 32; i += 2) {
        o.fpr[i] = fprs[i].u32l;
        o.fpr[i + 1] = fprs[i].u32_upper;
    }
}

// `sections`: the section-address table the code reads, the program's own by default.
Outcome run_translated(mavlen_func_t function, const Program& p, const Words& args,
                       const std::vector<std::uint8_t>& image, const std::vector<mavlen_func_t>& form,
                       std::int32_t* sections = nullptr) {
    std::uint8_t* ram = rdram();
    register_functions(p.context, form);
    write_guest(ram, p.begin, image);
    write_guest(ram, kStackLow, std::vector<std::uint8_t>(kStackSpan));
    section_addresses = sections != nullptr ? sections : const_cast<std::int32_t*>(p.section_addresses.data());
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    call_translated(function, ctx, args);
    Outcome o;
    take_registers(ctx, o);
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
    if (value < p.text_begin + 8 || value > p.text_end || value % 4 != 0) return false;
    const std::uint32_t offset = value - 8 - p.begin;
    const auto& image = p.memory;
    const std::uint32_t call = std::uint32_t(image[offset]) << 24 | std::uint32_t(image[offset + 1]) << 16 |
                               std::uint32_t(image[offset + 2]) << 8 | image[offset + 3];
    const bool jal = (call >> 26) == 3;
    const bool jalr = (call >> 26) == 0 && (call & 0x3F) == 9;
    return jal || jalr;
}

// The first difference, described; empty when the outcomes agree. k0 and k1
// belong to the harness's stubs. `return_address` tells the return addresses
// unicorn saved on the stack; the image starts at `begin`.
std::string difference(const Outcome& a, const Outcome& b, std::uint32_t begin, Scope scope,
                       const std::function<bool(std::uint32_t)>& return_address) {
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
            return fmt::format("byte at 0x{:08X}: {:02X} vs {:02X}", begin + i, a.image[i], b.image[i]);
    }
    if (scope == Scope::ResultsAndImage) return {};
    for (std::size_t i = 0; i < a.stack.size(); i += 4) {
        std::uint32_t wa = 0, wb = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            wa = wa << 8 | a.stack[i + k];
            wb = wb << 8 | b.stack[i + k];
        }
        if (wa == wb || (scope == Scope::SavedReturnAddresses && return_address(wb))) continue;
        return fmt::format("stack word at 0x{:08X}: {:08X} vs {:08X}", kStackLow + i, wa, wb);
    }
    return {};
}

std::string difference(const Outcome& a, const Outcome& b, const Program& p, Scope scope = Scope::Everything) {
    return difference(a, b, p.begin, scope, [&p](std::uint32_t value) { return is_return_address(p, value); });
}

std::string show(const Words& args) {
    std::string s;
    for (std::uint32_t a : args) s += fmt::format("{:08X} ", a);
    return s;
}


std::vector<std::string> relocatable_sections() {
    if (!RELOCATABLE) return {};
    return {".text", ".rodata", ".data", ".bss"};
}

constexpr int kInputsPerFunction = 60;

// Functions the live generator is expected to leave out: a call into the
// middle of another function becomes a call by name, which it refuses.
const std::vector<std::string> kLeftOut = {"corpus_call_inner", "calls_inner"};

CORPUS_TEST(LiveCodeCFormAndUnicornAgree) {
    N64Mavlen::init_live_generation();
    const Program program = load_program(PROGRAM_ELF, relocatable_sections());
    std::vector<std::size_t> left_out;
    const auto live = translate_live(program.context, runtime_inputs(&program), &left_out);
    ASSERT_TRUE(live.good);
    for (std::size_t i : left_out) {
        const auto& vram = program.context.functions[i].vram;
        bool expected = false;
        for (const auto& name : kLeftOut) expected |= program.elf.symbol_address(name) == vram;
        EXPECT_TRUE(expected) << "left out: " << program.context.functions[i].name;
    }
    // The mod form also as the fixed form of base functions, when it differs.
    const Program fixed = load_program(PROGRAM_ELF);
    std::vector<std::size_t> fixed_left_out;
    const auto live_fixed = translate_live(fixed.context, runtime_inputs(&fixed), &fixed_left_out);
    ASSERT_TRUE(live_fixed.good);

    std::vector<mavlen_func_t> c_forms;
    for (const auto& f : program.context.functions) c_forms.push_back(table_function(C_FORM_TABLE, C_FORM_COUNT, f.vram));

    mips_harness::UnicornMachine machine(kRamSize);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.function);
        const std::size_t index = program.index(c.function);
        const std::uint32_t address = program.address(c.function);
        ASSERT_NE(c_forms[index], nullptr);
        ASSERT_NE(live.functions[index], nullptr);
        Rng rng(address ^ std::uint32_t(c.oracle));
        for (int n = 0; n < kInputsPerFunction; ++n) {
            const Words args = c.args(rng, program);
            const auto image = starting_image(program, c, rng);
            const Outcome from_live = run_translated(live.functions[index], program, args, image, live.functions);
            const Outcome from_fixed =
                run_translated(live_fixed.functions[index], fixed, args, image, live_fixed.functions);
            const Outcome from_c = run_translated(c_forms[index], program, args, image, c_forms);
            ASSERT_EQ(difference(from_live, from_c, program), "") << "live vs C form, inputs " << show(args);
            ASSERT_EQ(difference(from_fixed, from_c, program), "") << "fixed live vs C form, inputs " << show(args);
            if (c.oracle == Oracle::TranslatedForms) continue;
            std::string error;
            const Outcome original = run_unicorn(machine, program, address, args, image, error);
            ASSERT_EQ(error, "");
            const Scope scope =
                c.oracle == Oracle::ResultsOnly ? Scope::ResultsAndImage : Scope::SavedReturnAddresses;
            ASSERT_EQ(difference(from_live, original, program, scope), "")
                << "live vs unicorn, inputs " << show(args);
        }
    }
}

// ---- The C form placed by its own load function ------------------------------------------

#if RELOCATABLE
// Every section of these programs is placed at run time: the header's load
// function must place the data sections too, or the code reads and writes
// its globals at offsets from address 0.
CORPUS_TEST(CFormPlacedByItsLoadFunctionAgreesWithUnicorn) {
    const Program program = load_program(PROGRAM_ELF, relocatable_sections());
    c_form_load_at_link_addresses();
    std::int32_t* const runtime_sections = section_addresses;
    std::vector<mavlen_func_t> c_forms;
    for (const auto& f : program.context.functions) c_forms.push_back(table_function(C_FORM_TABLE, C_FORM_COUNT, f.vram));
    mips_harness::UnicornMachine machine(kRamSize);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.function);
        if (c.oracle == Oracle::TranslatedForms) continue;
        const std::size_t index = program.index(c.function);
        ASSERT_NE(c_forms[index], nullptr);
        Rng rng(program.address(c.function) + 1);
        for (int n = 0; n < 10; ++n) {
            const Words args = c.args(rng, program);
            const auto image = starting_image(program, c, rng);
            const Outcome from_c = run_translated(c_forms[index], program, args, image, c_forms, runtime_sections);
            std::string error;
            const Outcome original = run_unicorn(machine, program, program.address(c.function), args, image, error);
            ASSERT_EQ(error, "");
            const Scope scope = c.oracle == Oracle::ResultsOnly ? Scope::ResultsAndImage : Scope::SavedReturnAddresses;
            ASSERT_EQ(difference(from_c, original, program, scope), "") << "C form vs unicorn, inputs " << show(args);
        }
    }
}
#endif

// ---- Sections placed apart ---------------------------------------------------------------

#ifdef WITH_MOVED_CHECK
// Each section moved by a distance of its own, as the mod loader places a
// mod's sections apart: the live code reaches data and jump tables through
// the section table, and unicorn runs the original relocated as a loader
// following the ELF ABI would. The image compared is the moved sections'.
std::uint32_t moved_distance(const std::string& name) {
    if (name == ".text") return 0x200000;
    if (name == ".rodata") return 0x310000;
    if (name == ".data") return 0x420000;
    return 0x530000;
}

// Runs `call` on the moved sections, in unicorn with `machine`, else as translated code.
Outcome run_moved(const std::vector<mips_harness::MovedSection>& moved, const std::function<void(mavlen_context&)>& call,
                  mips_harness::UnicornMachine* machine) {
    std::uint8_t* ram = rdram();
    for (const auto& m : moved) machine ? machine->write(m.address, m.bytes) : write_guest(ram, m.address, m.bytes);
    const std::vector<std::uint8_t> stack(kStackSpan);
    machine ? machine->write(kStackLow, stack) : write_guest(ram, kStackLow, stack);
    Outcome o;
    if (machine) {
        for (int i = 1; i < 32; ++i) machine->set_gpr(i, 0);
        for (int i = 0; i < 32; ++i) machine->set_fpr(i, 0);
        machine->set_fcsr(0);
    }
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    call(ctx);
    if (machine) {
        for (int i = 0; i < 32; ++i) o.gpr[std::size_t(i)] = std::uint64_t(std::int64_t(std::int32_t(machine->gpr(i))));
        for (int i = 0; i < 32; ++i) o.fpr[std::size_t(i)] = machine->fpr(i);
    } else {
        take_registers(ctx, o);
    }
    for (const auto& m : moved) {
        const auto size = std::uint32_t(m.bytes.size());
        const auto bytes = machine ? machine->read(m.address, size) : read_guest(ram, m.address, size);
        o.image.insert(o.image.end(), bytes.begin(), bytes.end());
    }
    o.stack = machine ? machine->read(kStackLow, kStackSpan) : read_guest(ram, kStackLow, kStackSpan);
    return o;
}

CORPUS_TEST(LiveCodeAndUnicornAgreeWithEverySectionMoved) {
    N64Mavlen::init_live_generation();
    Program program = load_program(PROGRAM_ELF, {".text", ".rodata", ".data", ".bss"});
    for (std::size_t i = 0; i < program.context.sections.size(); ++i)
        program.section_addresses[i] = std::int32_t(program.context.sections[i].ram_addr +
                                                    moved_distance(program.context.sections[i].name));
    const auto moved = mips_harness::move_sections(program.elf, [](const auto& s) { return moved_distance(s.name); });
    std::vector<std::size_t> left_out;
    const auto live = translate_live(program.context, runtime_inputs(&program), &left_out);
    ASSERT_TRUE(live.good);
    const mips_harness::MovedSection* text = nullptr;
    for (const auto& m : moved)
        if (m.name == ".text") text = &m;
    ASSERT_NE(text, nullptr);
    auto return_address = [text](std::uint32_t value) {
        if (value < text->address + 8 || value > text->address + text->bytes.size() || value % 4 != 0) return false;
        const std::size_t at = value - 8 - text->address;
        const std::uint32_t call = std::uint32_t(text->bytes[at]) << 24 | std::uint32_t(text->bytes[at + 1]) << 16 |
                                   std::uint32_t(text->bytes[at + 2]) << 8 | text->bytes[at + 3];
        return (call >> 26) == 3 || ((call >> 26) == 0 && (call & 0x3F) == 9);
    };
    const std::uint32_t buffer_section = program.elf.symbol("corpus_buffer")->section;
    const std::uint32_t buffer = program.address("corpus_buffer") +
                                 moved_distance(program.elf.sections()[buffer_section].name);

    mips_harness::UnicornMachine machine(kRamSize);
    std::size_t tables = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.function);
        if (c.oracle == Oracle::TranslatedForms) continue;
        const std::size_t index = program.index(c.function);
        ASSERT_NE(live.functions[index], nullptr);
        tables += c.function == std::string_view("switch_dense");
        Rng rng(program.address(c.function));
        for (int n = 0; n < 20; ++n) {
            const Words args = c.args(rng, program);
            std::vector<mips_harness::MovedSection> start = moved;
            for (const Fill& fill : c.fills) {
                for (auto& m : start) {
                    if (buffer < m.address || buffer + fill.size > m.address + m.bytes.size()) continue;
                    for (std::uint32_t i = 0; i < fill.size; ++i) m.bytes[buffer - m.address + i] = std::uint8_t(rng());
                }
            }
            std::string error;
            // Functions where their code now lies, as the mod loader registers them.
            for (std::size_t i = 0; i < live.functions.size(); ++i)
                if (live.functions[i] != nullptr)
                    mavlen::overlays::add_loaded_function(program.context.functions[i].vram + moved_distance(".text"),
                                                          live.functions[i]);
            section_addresses = program.section_addresses.data();
            const Outcome from_live = run_moved(
                start, [&](mavlen_context& ctx) { call_translated(live.functions[index], ctx, args); }, nullptr);
            const Outcome original = run_moved(
                start,
                [&](mavlen_context&) {
                    const auto result = machine.call(program.address(c.function) + moved_distance(".text"), args);
                    if (!result.ok) error = result.error;
                },
                &machine);
            ASSERT_EQ(error, "");
            const Scope scope = c.oracle == Oracle::ResultsOnly ? Scope::ResultsAndImage : Scope::SavedReturnAddresses;
            ASSERT_EQ(difference(from_live, original, 0, scope, return_address), "")
                << "live vs unicorn, inputs " << show(args);
        }
    }
    EXPECT_EQ(tables, 1u);  // the dense switch, whose table lies in .rodata, was among them
}
#endif

// ---- Jumps within 32-byte blocks --------------------------------------------------------

// On this CPU family a jump, call or return that crosses or ends on a 32-byte
// boundary makes loops much slower, and so does a compare fused with its
// jump: objdump reads the produced code, and none may.
CORPUS_TEST(NoJumpCrossesA32ByteBlock) {
    N64Mavlen::init_live_generation();
    const Program program = load_program(PROGRAM_ELF, relocatable_sections());
    std::vector<std::size_t> left_out;
    const auto live = translate_live(program.context, runtime_inputs(&program), &left_out);
    ASSERT_TRUE(live.good);
    char path[] = "/tmp/live_code_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, live.code.executable, live.code_size), ssize_t(live.code_size));
    close(fd);
    std::FILE* pipe = popen(fmt::format("objdump -D -b binary -mi386:x86-64 --insn-width=16 {}", path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    struct Instruction {
        std::size_t start = 0, size = 0;
        std::string mnemonic;
    };
    std::vector<Instruction> code;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // "  4f0:\t48 89 fb \tmov    %rdi,%rbx"
        char* tab = std::strchr(line, '\t');
        if (tab == nullptr) continue;
        char* end = nullptr;
        const unsigned long offset = std::strtoul(line, &end, 16);
        if (end == line || *end != ':') continue;
        char* text = std::strchr(tab + 1, '\t');
        Instruction in{offset, 0, {}};
        for (char* p = tab + 1; p != text && *p != '\0' && *p != '\n'; ++p)
            if (std::isxdigit(static_cast<unsigned char>(p[0])) && std::isxdigit(static_cast<unsigned char>(p[1])))
                ++in.size, ++p;
        if (text != nullptr) {
            std::string_view mnemonic(text + 1);
            mnemonic = mnemonic.substr(0, mnemonic.find_first_of(" \n"));
            in.mnemonic = mnemonic;
        }
        code.push_back(in);
    }
    pclose(pipe);
    std::remove(path);
    ASSERT_GT(code.size(), 100u);
    std::size_t jumps = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::string& m = code[i].mnemonic;
        const bool jump = m.rfind("call", 0) == 0 || m.rfind("ret", 0) == 0 || (!m.empty() && m[0] == 'j');
        if (!jump) continue;
        ++jumps;
        std::size_t start = code[i].start;
        const bool conditional = m[0] == 'j' && m.rfind("jmp", 0) != 0;
        if (conditional && i > 0 && (code[i - 1].mnemonic.rfind("cmp", 0) == 0 || code[i - 1].mnemonic.rfind("test", 0) == 0))
            start = code[i - 1].start;
        const std::size_t end = code[i].start + code[i].size;
        EXPECT_EQ(start >> 5, end >> 5) << fmt::format("{} at 0x{:x}, from 0x{:x} to 0x{:x}", m, code[i].start, start, end);
    }
    EXPECT_GT(jumps, 20u);
}

// ---- Addresses outside the directly mapped RAM -------------------------------------------

// The same memory reached through a TLB mapping: every access width, the
// unaligned forms and the doublewords go through the runtime's address
// translation in both translated forms, and give what the direct addresses give.
#ifdef WITH_MAPPED_CHECK
CORPUS_TEST(EveryAccessTranslatesThroughTheMapping) {
    N64Mavlen::init_live_generation();
    const Program program = load_program(PROGRAM_ELF, relocatable_sections());
    const auto live = translate_live(program.context, runtime_inputs(&program));
    ASSERT_TRUE(live.good);
    std::vector<mavlen_func_t> c_forms;
    for (const auto& f : program.context.functions) c_forms.push_back(table_function(C_FORM_TABLE, C_FORM_COUNT, f.vram));
    expect_same_through_mapping(program, live.functions, c_forms, "buffer",
                                {"memory_widths", "unaligned", "copy_unaligned", "checksum", "sort_words",
                                 "string_length"});
}
#endif

} // namespace
