// What the rows mean, checked against the CPU: a reference evaluator of the
// operation kinds runs each row on random register and memory states, and
// unicorn runs the real instruction on the same states. MIPS32 only, so rows
// of 64-bit instructions are left out.
#include "N64Mavlen/operations.h"
#include "mips_harness/unicorn_machine.h"
#include "decoder_config.h"
#include "mips_tools.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace N64Mavlen;
using Id = rabbitizer::InstrId::UniqueId;
using O = OperandKind;
using U = UnaryOpKind;
using T = TwoOperandOpKind;

namespace {

constexpr std::uint32_t kCode = 0x80400000;
// Every run takes 64 fresh bytes, so this has room for about 131,000 runs in one test.
constexpr std::uint32_t kCodeSpace = 8u << 20;
constexpr std::uint32_t kMemory = 0x80200000;
constexpr std::uint32_t kMemorySize = 1024;

// Gives the form a 64-bit CPU keeps words in: 0x80000000 becomes 0xFFFFFFFF80000000. The upper
// half of the input is ignored.
std::uint64_t sext32(std::uint64_t v) { return std::uint64_t(std::int64_t(std::int32_t(std::uint32_t(v)))); }
float f32(std::uint64_t bits) { return std::bit_cast<float>(std::uint32_t(bits)); }
double f64(std::uint64_t bits) { return std::bit_cast<double>(bits); }
// The upper half of the result is zero, which matches how FPU words are read from the state and
// from the machine.
std::uint64_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Machine state as the row kinds see it: 64-bit GPRs holding sign-extended
// 32-bit values, FPU registers as 32-bit words with doubles in even/odd pairs.
struct State {
    // Register 0 stays 0: random_state starts at 1 and write drops results aimed at it.
    std::array<std::uint64_t, 32> gpr{};
    // The even register of a pair holds the low word of the double, the odd one the high word.
    std::array<std::uint32_t, 32> fpr{};
    std::uint64_t hi = 0, lo = 0;
    bool c1cs = false;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kMemorySize);

    // The subtraction is unsigned, so an address below kMemory wraps to a huge offset and the one
    // comparison guards both ends.
    std::uint8_t& byte(std::uint32_t address) {
        const std::uint32_t offset = address - kMemory;
        if (offset >= kMemorySize) throw std::out_of_range("address outside the test memory");
        return memory[offset];
    }
    // Big-endian: the bytes 12 34 at the address load as 0x1234. The result is zero-extended, and
    // signed loads extend it themselves.
    std::uint64_t load(std::uint32_t address, int size) {
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) v = (v << 8) | byte(address + std::uint32_t(i));
        return v;
    }
    // Goes from the last byte to the first, so the lowest byte of v lands at the highest address,
    // mirroring load.
    void store(std::uint32_t address, int size, std::uint64_t v) {
        for (int i = size - 1; i >= 0; --i, v >>= 8) byte(address + std::uint32_t(i)) = std::uint8_t(v);
    }
};

// Returns the raw bits of an operand before its operand operation. A float comes as its 32-bit
// pattern, a double as the 64 bits of its register pair.
std::uint64_t read(const State& s, O kind, const InstructionOperands& o) {
    // Either register number of a pair selects the same pair: n | 1 is the high word and n with
    // bit 0 cleared the low one.
    auto pair = [&s](std::uint32_t n) { return std::uint64_t(s.fpr[n | 1]) << 32 | s.fpr[n & ~1u]; };
    switch (kind) {
    case O::Rd: return s.gpr[o.rd];
    case O::Rs: return s.gpr[o.rs];
    case O::Rt: return s.gpr[o.rt];
    case O::Fd: case O::FdLo32: return s.fpr[o.fd];
    case O::Fs: case O::FsLo32: return s.fpr[o.fs];
    case O::Ft: case O::FtLo32: return s.fpr[o.ft];
    case O::FdDouble: case O::FdRaw64: return pair(o.fd);
    case O::FsDouble: case O::FsRaw64: return pair(o.fs);
    case O::FtDouble: case O::FtRaw64: return pair(o.ft);
    case O::ImmU16: return o.imm16;
    // The immediate is sign-extended to 64 bits, so 0xFFFC reads as -4.
    case O::ImmS16: return std::uint64_t(std::int64_t(std::int16_t(o.imm16)));
    case O::Sa: return o.sa;
    case O::Sa32: return o.sa + 32;
    case O::C1cs: return s.c1cs;
    case O::Hi: return s.hi;
    case O::Lo: return s.lo;
    case O::Zero: return 0;
    default: throw std::logic_error("kind without a value");
    }
}

// Counterpart of read for outputs. Kinds that can only be inputs, such as immediates, throw, so a
// row that names one as its output fails instead of passing unnoticed.
void write(State& s, O kind, const InstructionOperands& o, std::uint64_t v) {
    auto set_pair = [&s, v](std::uint32_t n) {
        s.fpr[n & ~1u] = std::uint32_t(v);
        s.fpr[n | 1] = std::uint32_t(v >> 32);
    };
    switch (kind) {
    // Register 0 is hardwired to zero on the CPU, so the result is dropped.
    case O::Rd: if (o.rd) s.gpr[o.rd] = v; break;
    case O::Rt: if (o.rt) s.gpr[o.rt] = v; break;
    case O::Fd: case O::FdLo32: s.fpr[o.fd] = std::uint32_t(v); break;
    case O::Ft: case O::FtLo32: s.fpr[o.ft] = std::uint32_t(v); break;
    case O::Fs: case O::FsLo32: s.fpr[o.fs] = std::uint32_t(v); break;
    case O::FdDouble: case O::FdRaw64: set_pair(o.fd); break;
    case O::FsRaw64: set_pair(o.fs); break;
    case O::FtRaw64: set_pair(o.ft); break;
    case O::C1cs: s.c1cs = v != 0; break;
    case O::Hi: s.hi = v; break;
    case O::Lo: s.lo = v; break;
    default: throw std::logic_error("kind is no output");
    }
}

// Gives the integer word zero-extended, as an FPU register holds it. The conversion needs a value
// within 32-bit range; random_real stays within 2^21 in magnitude.
std::uint64_t to_w(double rounded) { return std::uint32_t(std::int32_t(rounded)); }

// Takes and returns raw bits, so a float or double operation unpacks its operand with f32 or f64
// and repacks the result. An operation without a case throws.
std::uint64_t apply(U op, std::uint64_t v) {
    switch (op) {
    case U::None: case U::ToS64: case U::ToU64: return v;
    case U::ToS32: case U::ToInt32: return sext32(v);
    case U::ToU32: return v & 0xFFFFFFFF;
    // The shifted word is sign-extended too: an immediate of 0x8000 gives 0xFFFFFFFF80000000.
    case U::Lui: return sext32(v << 16);
    case U::Mask5: return v & 31;
    case U::Mask6: return v & 63;
    case U::NegFloat: return bits(-f32(v));
    case U::NegDouble: return bits(-f64(v));
    case U::AbsFloat: return bits(std::fabs(f32(v)));
    case U::AbsDouble: return bits(std::fabs(f64(v)));
    case U::SqrtFloat: return bits(std::sqrt(f32(v)));
    case U::SqrtDouble: return bits(std::sqrt(f64(v)));
    // The source register holds an integer, not a float: the word 0xFFFFFFFF converts to -1.0.
    case U::CvtSW: return bits(float(std::int32_t(v)));
    case U::CvtDW: return bits(double(std::int32_t(v)));
    case U::CvtWS: return to_w(std::nearbyint(f32(v)));  // the current mode: to nearest
    case U::CvtWD: return to_w(std::nearbyint(f64(v)));
    case U::CvtDS: return bits(double(f32(v)));
    case U::CvtSD: return bits(float(f64(v)));
    case U::TruncWS: return to_w(std::trunc(f32(v)));
    case U::TruncWD: return to_w(std::trunc(f64(v)));
    // In the default host mode nearbyint sends ties to the even neighbour, so 2.5 gives 2 and -3.5
    // gives -4; std::round would give 3 for the first.
    case U::RoundWS: return to_w(std::nearbyint(f32(v)));
    case U::RoundWD: return to_w(std::nearbyint(f64(v)));
    case U::CeilWS: return to_w(std::ceil(f32(v)));
    case U::CeilWD: return to_w(std::ceil(f64(v)));
    case U::FloorWS: return to_w(std::floor(f32(v)));
    case U::FloorWD: return to_w(std::floor(f64(v)));
    default: throw std::logic_error("unary kind not modelled for 32-bit rows");
    }
}

// One operand marked ToS64 is enough to make the comparison signed.
bool is_signed(const std::array<U, 2>& ops) { return ops[0] == U::ToS64 || ops[1] == U::ToS64; }

// Gives 1 or 0. With all bits set in a and b = 1, Less holds when signed and fails when unsigned.
// The float and double cases ignore is_signed and are false for a NaN operand.
std::uint64_t compare(T op, std::uint64_t a, std::uint64_t b, bool is_signed) {
    const auto sa = std::int64_t(a), sb = std::int64_t(b);
    switch (op) {
    case T::Equal: return a == b;
    case T::NotEqual: return a != b;
    case T::Less: return is_signed ? sa < sb : a < b;
    case T::LessEq: return is_signed ? sa <= sb : a <= b;
    case T::Greater: return is_signed ? sa > sb : a > b;
    case T::GreaterEq: return is_signed ? sa >= sb : a >= b;
    case T::EqualFloat: return f32(a) == f32(b);
    case T::LessFloat: return f32(a) < f32(b);
    case T::LessEqFloat: return f32(a) <= f32(b);
    case T::EqualDouble: return f64(a) == f64(b);
    case T::LessDouble: return f64(a) < f64(b);
    case T::LessEqDouble: return f64(a) <= f64(b);
    case T::AlwaysTrue: return 1;
    case T::AlwaysFalse: return 0;
    // evaluate sends every operation it has no case for here, so an unmodelled one ends in this
    // throw.
    default: throw std::logic_error("not a comparison");
    }
}

// Both operands are read before the output is written, so a row may have its output in one of its
// source registers.
void evaluate(State& s, const TwoOperandOperation& row, const InstructionOperands& o) {
    const std::uint64_t a = apply(row.operand_operations[0], read(s, row.operands[0], o));
    const std::uint64_t b = apply(row.operand_operations[1], read(s, row.operands[1], o));
    // Only memory operations use this. Truncation drops the sign extension of the base:
    // 0xFFFFFFFF80200110 plus -16 gives 0x80200100.
    const auto address = std::uint32_t(a + b);
    std::uint64_t r;
    switch (row.operation) {
    // The sum wraps to 32 bits: 0x7FFFFFFF + 1 gives 0xFFFFFFFF80000000. Trials in which the CPU
    // would trap instead are filtered out by overflows.
    case T::Add32: r = sext32(a + b); break;
    case T::Sub32: r = sext32(a - b); break;
    case T::AddFloat: r = bits(f32(a) + f32(b)); break;
    case T::AddDouble: r = bits(f64(a) + f64(b)); break;
    case T::SubFloat: r = bits(f32(a) - f32(b)); break;
    case T::SubDouble: r = bits(f64(a) - f64(b)); break;
    case T::MulFloat: r = bits(f32(a) * f32(b)); break;
    case T::MulDouble: r = bits(f64(a) * f64(b)); break;
    case T::DivFloat: r = bits(f32(a) / f32(b)); break;
    case T::DivDouble: r = bits(f64(a) / f64(b)); break;
    case T::And: r = a & b; break;
    case T::Or: r = a | b; break;
    case T::Nor: r = ~(a | b); break;
    case T::Xor: r = a ^ b; break;
    case T::Sll32: r = sext32(a << b); break;
    // Shifts all 64 bits, so the row's operand operation has to clear the upper half first.
    // Otherwise 0x80000000 in its sign-extended form, shifted by 4, would give 0xF8000000 instead
    // of 0x08000000.
    case T::Srl32: r = sext32(a >> b); break;
    // Here the operand has to stay sign-extended, since its upper bits are what shifts in.
    case T::Sra32: r = sext32(std::uint64_t(std::int64_t(a) >> b)); break;
    case T::LoadWord: r = sext32(s.load(address, 4)); break;
    case T::LoadHalf: r = std::uint64_t(std::int64_t(std::int16_t(s.load(address, 2)))); break;
    case T::LoadHalfU: r = s.load(address, 2); break;
    case T::LoadByte: r = std::uint64_t(std::int64_t(std::int8_t(s.load(address, 1)))); break;
    case T::LoadByteU: r = s.load(address, 1); break;
    case T::LoadDword: r = s.load(address, 8); break;
    case T::LoadWordLeft: {
        // Bytes from the address to the end of its word, into the top of the register.
        const std::uint32_t shift = 8 * (address & 3);
        // With address & 3 = 1, a word of 0x11223344 and an old value of 0xAABBCCDD, the shift is
        // 8 and the result 0x223344DD.
        const auto word = std::uint32_t(s.load(address & ~3u, 4));
        // The output register is an input as well, because the bytes that are not loaded keep
        // their old value.
        const auto old = std::uint32_t(read(s, row.output, o));
        r = sext32((word << shift) | (old & ((1ull << shift) - 1)));
        break;
    }
    case T::LoadWordRight: {
        // Bytes from the start of the word to the address, into the bottom of the register.
        const std::uint32_t shift = 8 * (3 - (address & 3));
        // With address & 3 = 1 and the same values as for LoadWordLeft, the shift is 16 and the
        // result 0xAABB1122.
        const auto word = std::uint32_t(s.load(address & ~3u, 4));
        const auto old = std::uint32_t(read(s, row.output, o));
        r = sext32((word >> shift) | (old & ~(0xFFFFFFFFu >> shift)));
        break;
    }
    // The remaining operations are comparisons, whose 0 or 1 is the value written.
    default: r = compare(row.operation, a, b, is_signed(row.operand_operations)); break;
    }
    write(s, row.output, o, r);
}

// A store row names only its value and kind, so the address is always taken as Rs plus the signed
// immediate. Registers stay untouched; only the memory of the state changes.
void evaluate(State& s, const StoreOperation& row, const InstructionOperands& o) {
    const auto address = std::uint32_t(read(s, O::Rs, o) + read(s, O::ImmS16, o));
    const std::uint64_t v = read(s, row.value, o);
    switch (row.kind) {
    case StoreOpKind::StoreWord: case StoreOpKind::StoreWordFpu: s.store(address, 4, v); break;
    case StoreOpKind::StoreHalf: s.store(address, 2, v); break;
    case StoreOpKind::StoreByte: s.store(address, 1, v); break;
    case StoreOpKind::StoreDwordFpu: s.store(address, 8, v); break;
    // With address & 3 = 1 and a value of 0x11223344, the bytes 11 22 33 go to offsets 1, 2 and 3
    // of the word.
    case StoreOpKind::StoreWordLeft:
        // The top bytes of the register, from the address to the end of its word.
        for (std::uint32_t i = 0; i < 4 - (address & 3); ++i) s.store(address + i, 1, std::uint32_t(v) >> (24 - 8 * i));
        break;
    // With address & 3 = 1 and a value of 0x11223344, the bytes 33 44 go to offsets 0 and 1 of the
    // word.
    case StoreOpKind::StoreWordRight:
        // The bottom bytes of the register, from the start of the word to the address.
        for (std::uint32_t i = 0; i <= (address & 3); ++i)
            s.store((address & ~3u) + i, 1, std::uint32_t(v) >> (8 * ((address & 3) - i)));
        break;
    default: throw std::logic_error("store kind not modelled for 32-bit rows");
    }
}

// Rows of instructions that MIPS32 lacks.
const std::set<Id> k64BitOnly = {
    Id::cpu_daddu, Id::cpu_dadd,  Id::cpu_dsubu, Id::cpu_dsub,   Id::cpu_daddi,  Id::cpu_daddiu, Id::cpu_dsllv,
    Id::cpu_dsrlv, Id::cpu_dsrav, Id::cpu_dsll,  Id::cpu_dsll32, Id::cpu_dsrl,   Id::cpu_dsrl32, Id::cpu_dsra,
    Id::cpu_dsra32, Id::cpu_ld,   Id::cpu_ldl,   Id::cpu_ldr,    Id::cpu_lwu,    Id::cpu_dmtc1,  Id::cpu_dmfc1,
    Id::cpu_sd,    Id::cpu_sdl,   Id::cpu_sdr,   Id::cpu_cvt_d_l, Id::cpu_cvt_l_d, Id::cpu_cvt_s_l, Id::cpu_cvt_l_s};

// Holds what the row tests share. A trial varies an assembled word, decodes its operands, draws a
// state, evaluates the row on a copy and runs the word on the original. The word, operands and
// state must agree before the copy is taken, or the two sides compute different things.
class RowSemantics : public ::testing::Test {
protected:
    // Registers the varied fields may name. Those with a role in the surrounding code (the enum
    // below, 29 and 31) must stay out, or the instruction under test would clobber them. Register
    // 0 is out too, as a result written there would vanish.
    static constexpr std::uint32_t kPool[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22};
    // Registers reserved for the code around the tested instruction: sources and copies of HI and
    // LO for value rows, and the delay slot counter, path marker and saved return address for
    // branch rows.
    enum : int { kHiIn = 24, kLoIn = 25, kHiOut = 16, kLoOut = 17, kDelayCount = 3, kPath = 2, kSavedRa = 23 };

    void SetUp() override {
        // A word of each id, as the assembler made it, to vary the fields of.
        std::ifstream in(MNEMONIC_CORPUS);
        std::stringstream source;
        source << in.rdbuf();
        translator_test::TempDir dir;
        // emplace keeps the first word found for an id; later words of the same id are ignored.
        for (std::uint32_t w : translator_test::text_words(translator_test::assemble(dir.path(), "corpus", source.str())))
            templates_.emplace(rabbitizer::InstructionCpu(w, kCode).getUniqueId(), w);
    }
    // A quarter of the draws are edge values, a quarter lie in 0 to 63, which suits shift counts,
    // and half are uniform words.
    std::uint32_t random_gpr_value() {
        static const std::uint32_t edges[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 31, 32, 0x8000, 0xFFFF8000};
        switch (rng_() % 4) {
        case 0: return edges[rng_() % std::size(edges)];
        case 1: return rng_() % 64;
        default: return std::uint32_t(rng_());
        }
    }
    // A third of the draws are edge values; the others are a fraction in [-1, 1) scaled by 2^-8 to
    // 2^21. Operands are never NaN or infinite, though results can be, as with 0 / 0 or the root
    // of a negative number.
    double random_real() {
        static const double edges[] = {0.0, -0.0, 1.0, -1.0, 2.5, -3.5, 0.5, 1e-3, 12345.678, -98765.25};
        if (rng_() % 3 == 0) return edges[rng_() % std::size(edges)];
        return std::ldexp(double(std::int32_t(rng_())) / 2147483648.0, int(rng_() % 30) - 8);
    }

    // A word of the id with the fields the row reads or writes varied; a field
    // whose change would make it another instruction keeps its value.
    std::uint32_t vary(Id id, std::uint32_t word, const std::vector<O>& kinds, bool even_fprs) {
        // Accepted changes accumulate in word, so each field is tried on top of the earlier ones.
        // A candidate is kept only if it still decodes to the same id.
        auto set_field = [&](int shift, std::uint32_t mask, std::uint32_t value) {
            const std::uint32_t candidate = (word & ~(mask << shift)) | ((value & mask) << shift);
            if (rabbitizer::InstructionCpu(candidate, kCode).getUniqueId() == id) word = candidate;
        };
        auto gpr = [this] { return kPool[rng_() % std::size(kPool)]; };
        // Clearing bit 0 gives even numbers, which doubles need as they occupy an even/odd pair.
        auto fpr = [this, even_fprs] { return std::uint32_t(rng_() % 32) & (even_fprs ? ~1u : ~0u); };
        for (O k : kinds) {
            switch (k) {
            case O::Rs: set_field(21, 31, gpr()); break;
            case O::Rt: set_field(16, 31, gpr()); break;
            case O::Rd: set_field(11, 31, gpr()); break;
            case O::Sa: set_field(6, 31, std::uint32_t(rng_())); break;
            case O::Fs: case O::FsDouble: case O::FsLo32: case O::FsRaw64: set_field(11, 31, fpr()); break;
            case O::Ft: case O::FtDouble: case O::FtLo32: case O::FtRaw64: set_field(16, 31, fpr()); break;
            case O::Fd: case O::FdDouble: case O::FdLo32: case O::FdRaw64: set_field(6, 31, fpr()); break;
            case O::ImmU16: case O::ImmS16: set_field(0, 0xFFFF, std::uint32_t(rng_())); break;
            // Kinds such as Hi, Lo, C1cs and Zero have no field in the word to vary.
            default: break;
            }
        }
        return word;
    }

    // Random registers (FPU values read as the kinds view them) and memory.
    State random_state(const std::vector<O>& kinds, const InstructionOperands& o) {
        State s;
        // Starts at 1 so that register 0 reads as zero, as on the CPU.
        for (int r = 1; r < 32; ++r) s.gpr[r] = sext32(random_gpr_value());
        for (auto& f : s.fpr) f = std::uint32_t(rng_());
        for (auto& b : s.memory) b = std::uint8_t(rng_());
        // The machine gets HI and LO through mthi and mtlo from these two registers, so the state
        // has to start with the same values.
        s.hi = s.gpr[kHiIn];
        s.lo = s.gpr[kLoIn];
        s.c1cs = rng_() % 2;
        // Float and double operands replace the random bits with real numbers, since random words
        // would often be NaN or of extreme size. A register for which neither test holds keeps its
        // raw bits.
        for (O k : kinds) {
            if (auto reg = fpr_register(k, o)) {
                if (nan_check_is_double(k) == false) s.fpr[*reg] = std::uint32_t(bits(float(random_real())));
                if (nan_check_is_double(k) == true) {
                    const std::uint64_t d = bits(random_real());
                    // Low word first, which needs an even register number; vary picks one when a
                    // kind uses pairs.
                    s.fpr[*reg] = std::uint32_t(d);
                    s.fpr[*reg | 1] = std::uint32_t(d >> 32);
                }
            }
        }
        return s;
    }

    // Each run gets fresh code addresses: unicorn keeps translations of code
    // it has run, and rewriting the words in place does not drop them.
    mips_harness::CallResult run(State& s, const std::vector<std::uint32_t>& code) {
        code_at_ = next_code_;
        // 64 bytes hold 16 instructions; the longest sequence here, that of the branch test, has
        // 10.
        next_code_ += 64;
        if (next_code_ >= kCode + kCodeSpace) throw std::runtime_error("out of code space");
        for (std::size_t i = 0; i < code.size(); ++i) machine_.write32(code_at_ + std::uint32_t(4 * i), code[i]);
        machine_.write(kMemory, s.memory);
        // Registers 29 and 31 are left alone: they are the stack pointer and the return address,
        // and the code returns through the latter.
        for (int r = 1; r < 32; ++r)
            if (r != 29 && r != 31) machine_.set_gpr(r, std::uint32_t(s.gpr[r]));
        for (int f = 0; f < 32; ++f) machine_.set_fpr(f, s.fpr[f]);
        // Bit 23 is the FPU condition flag. The other bits are zero, which selects rounding to
        // nearest and leaves FPU traps disabled, in line with the host's default mode.
        machine_.set_fcsr(s.c1cs ? 1u << 23 : 0);
        return machine_.call(code_at_);
    }

    // Decodes the word after its fields were varied, so the evaluator sees the same registers and
    // immediate as the CPU.
    static InstructionOperands operands_of(std::uint32_t word) {
        rabbitizer::InstructionCpu in(word, kCode);
        InstructionOperands o;
        o.rd = std::uint32_t(in.GetO32_rd());
        o.rs = std::uint32_t(in.GetO32_rs());
        o.rt = std::uint32_t(in.GetO32_rt());
        o.sa = in.Get_sa();
        o.fd = std::uint32_t(in.GetO32_fd());
        o.fs = std::uint32_t(in.GetO32_fs());
        o.ft = std::uint32_t(in.GetO32_ft());
        o.cop1_cs = std::uint32_t(in.Get_cop1cs());
        o.imm16 = in.Get_immediate();
        return o;
    }

    // Points a memory row's base register into the test memory, aligned as the access needs.
    void point_into_memory(State& s, InstructionOperands& o, std::uint32_t& word, int alignment) {
        // ANDing with -alignment rounds down to a multiple: for 4, -126 becomes -128. The
        // immediate stays within -128 to 127.
        o.imm16 = std::uint16_t((std::int32_t(rng_() % 256) - 128) & -alignment);
        // The word must carry the new immediate as well, or the CPU would access another address
        // than the evaluator.
        word = (word & ~0xFFFFu) | o.imm16;
        // The target lies 256 to 767 bytes into the 1024, so accesses of up to 8 bytes stay
        // inside.
        const std::uint32_t offset = 256 + (std::uint32_t(rng_() % 512) & std::uint32_t(-alignment));
        // Subtracting the immediate makes base plus immediate hit the target: offset 300 with -8
        // needs a base of kMemory + 308. A store whose value register is also its base then stores
        // this new value, on both sides alike, as callers copy the state afterwards.
        s.gpr[o.rs] = sext32(kMemory + offset - std::uint32_t(std::int16_t(o.imm16)));
    }

    // The default of 1 covers byte loads and also lwl and lwr, which have to be tried at every
    // position within a word.
    static int alignment_of(T op) {
        switch (op) {
        case T::LoadWord: return 4;
        case T::LoadHalf: case T::LoadHalfU: return 2;
        case T::LoadDword: return 8;
        default: return 1;
        }
    }

    std::uint32_t next_code_ = kCode;
    std::uint32_t code_at_ = kCode;
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 rng_{20240611};
    mips_harness::UnicornMachine machine_;
    std::map<Id, std::uint32_t> templates_;
    translator_test::TranslatorDecoderConfig config_;
};

// jr ra; the zero word that follows it in each sequence is a nop for its delay slot.
constexpr std::uint32_t kJrRa = 0x03E00008;
// The moves to HI and LO take their register in the rs field at bit 21; the moves from them name
// it in rd, at bit 11.
std::uint32_t mthi(int r) { return std::uint32_t(r) << 21 | 0x11; }
std::uint32_t mtlo(int r) { return std::uint32_t(r) << 21 | 0x13; }
std::uint32_t mfhi(int r) { return std::uint32_t(r) << 11 | 0x10; }
std::uint32_t mflo(int r) { return std::uint32_t(r) << 11 | 0x12; }

// Apart from NaNs the comparison is of bits, so a zero of the wrong sign counts as a mismatch.
bool same_value(O kind, std::uint64_t expected, std::uint64_t actual) {
    // NaN payloads differ between the CPU's legacy NaNs and the host's.
    if (nan_check_is_double(kind) == false && std::isnan(f32(expected))) return std::isnan(f32(actual));
    if (nan_check_is_double(kind) == true && std::isnan(f64(expected))) return std::isnan(f64(actual));
    return expected == actual;
}

// Reads the output location back from the machine in the state's terms.
std::uint64_t machine_value(const mips_harness::UnicornMachine& m, O kind, const InstructionOperands& o, int hi_out,
                            int lo_out) {
    auto pair = [&m](std::uint32_t n) { return std::uint64_t(m.fpr(int(n | 1))) << 32 | m.fpr(int(n & ~1u)); };
    switch (kind) {
    // The machine's registers have 32 bits; sign extension brings them into the form the state
    // uses.
    case O::Rd: return sext32(m.gpr(int(o.rd)));
    case O::Rt: return sext32(m.gpr(int(o.rt)));
    // HI and LO are read from the general registers into which the test code copied them.
    case O::Hi: return sext32(m.gpr(hi_out));
    case O::Lo: return sext32(m.gpr(lo_out));
    case O::C1cs: return (m.fcsr() >> 23) & 1;
    case O::Fd: case O::FdLo32: return m.fpr(int(o.fd));
    case O::Fs: case O::FsLo32: return m.fpr(int(o.fs));
    case O::Ft: case O::FtLo32: return m.fpr(int(o.ft));
    case O::FdDouble: case O::FdRaw64: return pair(o.fd);
    case O::FtRaw64: return pair(o.ft);
    default: throw std::logic_error("kind is no output");
    }
}

// Computes in 64 bits, where the sum or difference cannot wrap, and checks whether it fits a word:
// 0x7FFFFFFF + 1 does not. Only the trapping add, sub and addi count; their unsigned forms wrap
// silently.
bool overflows(Id id, const State& s, const InstructionOperands& o) {
    const auto a = std::int64_t(std::int32_t(s.gpr[o.rs]));
    std::int64_t r;
    if (id == Id::cpu_add) r = a + std::int32_t(s.gpr[o.rt]);
    else if (id == Id::cpu_sub) r = a - std::int32_t(s.gpr[o.rt]);
    else if (id == Id::cpu_addi) r = a + std::int16_t(o.imm16);
    else return false;
    return r != std::int32_t(r);  // the CPU traps; the rows give the wrapped sum
}

constexpr int kTrials = 150;

// One operand in a register pair is enough for vary to make all FPU register numbers of the word
// even.
bool uses_pairs(const std::vector<O>& kinds) {
    for (O k : kinds)
        if (nan_check_is_double(k) == true || k == O::FdRaw64 || k == O::FsRaw64 || k == O::FtRaw64) return true;
    return false;
}

// Relies on the order of the enumeration: the loads have to stay contiguous from LoadDword to
// LoadWordRight.
bool is_load(T op) { return op >= T::LoadDword && op <= T::LoadWordRight; }

// Runs a row that produces a value on random states: the value in the output
// location must be what the CPU leaves there.
class ValueRows : public RowSemantics {
protected:
    // evaluate_row applies the row to the state it is given. A memory_alignment of 0 means that
    // the row touches no memory; 1 means a load from any address.
    void check(Id id, const std::vector<O>& kinds, O output, int memory_alignment,
               const std::function<void(State&, const InstructionOperands&)>& evaluate_row) {
        SCOPED_TRACE(rabbitizer::InstrId::getOpcodeName(id));
        ASSERT_TRUE(templates_.count(id));
        const bool even = uses_pairs(kinds);
        int failures = 0, runs = 0;
        // Stops after three failures, so that a wrong row does not flood the log.
        for (int trial = 0; trial < kTrials && failures < 3; ++trial) {
            std::uint32_t word = vary(id, templates_[id], kinds, even);
            InstructionOperands o = operands_of(word);
            State s = random_state(kinds, o);
            if (memory_alignment) point_into_memory(s, o, word, memory_alignment);
            // A trap would end the run without a result to compare; skipped trials do not count as
            // runs.
            if (overflows(id, s, o)) continue;
            State expected = s;
            evaluate_row(expected, o);
            // Loads HI and LO, runs the instruction under test, copies both out and returns. The
            // sequence is the same for all rows, whether or not they use HI and LO.
            const auto result = run(s, {mthi(kHiIn), mtlo(kLoIn), word, mfhi(kHiOut), mflo(kLoOut), kJrRa, 0});
            ASSERT_TRUE(result.ok) << result.error << " for " << rabbitizer::InstructionCpu(word, kCode).disassemble();
            ++runs;
            const std::uint64_t actual = machine_value(machine_, output, o, kHiOut, kLoOut);
            std::uint64_t want = read(expected, output, o);
            const bool gpr_out = output == O::Rd || output == O::Rt || output == O::Hi || output == O::Lo;
            // lwl and lwr leave the upper half to the 64-bit CPU; MIPS32 shows only the word.
            const bool partial = id == Id::cpu_lwl || id == Id::cpu_lwr;
            // A 64-bit CPU leaves word results sign-extended, which a 32-bit machine cannot show,
            // so the upper half of the row's result is checked on its own.
            if (gpr_out && !partial && want != sext32(want)) {
                ADD_FAILURE() << "the row's result is no sign-extended word: 0x" << std::hex << want;
                ++failures;
            }
            // Reduces the value to its low word in the form machine_value returns, so that the
            // comparison below covers what the machine can show.
            if (gpr_out) want = sext32(want);
            if (!same_value(output, want, actual)) {
                ADD_FAILURE() << rabbitizer::InstructionCpu(word, kCode).disassemble() << ": the row gives 0x" << std::hex
                              << want << ", the CPU 0x" << actual;
                ++failures;
            }
        }
        // Guards against a row that passes because nearly all its trials were skipped: at least 76
        // of the 150 must have run.
        EXPECT_GT(runs, kTrials / 2);
    }
};

TEST_F(ValueRows, UnaryRowsComputeWhatTheCpuComputes) {
    std::size_t rows = 0;
    for (const auto& [id, row] : unary_operations) {
        if (k64BitOnly.count(id)) continue;
        ++rows;
        const UnaryOperation r = row;
        check(id, {r.output, r.input}, r.output, 0, [r](State& s, const InstructionOperands& o) {
            write(s, r.output, o, apply(r.operation, read(s, r.input, o)));
        });
    }
    // Pins the number of rows tested, so one that is added or lost shows up here and the count has
    // to be updated with the table.
    EXPECT_EQ(rows, 29u);
}

TEST_F(ValueRows, TwoOperandRowsComputeWhatTheCpuComputes) {
    std::size_t rows = 0;
    for (const auto& [id, row] : two_operand_operations) {
        if (k64BitOnly.count(id)) continue;
        ++rows;
        const TwoOperandOperation r = row;
        // lwl and lwr get 1 from alignment_of, not 0, so their base still points into the test
        // memory.
        check(id, {r.output, r.operands[0], r.operands[1]}, r.output, is_load(r.operation) ? alignment_of(r.operation) : 0,
              [r](State& s, const InstructionOperands& o) { evaluate(s, r, o); });
    }
    EXPECT_EQ(rows, 73u);
}

TEST_F(RowSemantics, StoreRowsWriteWhatTheCpuWrites) {
    std::size_t rows = 0;
    for (const auto& [id, row] : store_operations) {
        if (k64BitOnly.count(id)) continue;
        ++rows;
        SCOPED_TRACE(rabbitizer::InstrId::getOpcodeName(id));
        // The immediate varied here is replaced by point_into_memory, which needs the base
        // register already chosen.
        const std::vector<O> kinds = {O::Rs, row.value, O::ImmS16};
        // Byte stores, swl and swr fall through to 1 and so meet every position within a word.
        const int alignment = row.kind == StoreOpKind::StoreWord || row.kind == StoreOpKind::StoreWordFpu ? 4
                              : row.kind == StoreOpKind::StoreHalf                                        ? 2
                              : row.kind == StoreOpKind::StoreDwordFpu                                    ? 8
                                                                                                          : 1;
        for (int trial = 0; trial < kTrials; ++trial) {
            std::uint32_t word = vary(id, templates_[id], kinds, uses_pairs(kinds));
            InstructionOperands o = operands_of(word);
            State s = random_state(kinds, o);
            point_into_memory(s, o, word, alignment);
            State expected = s;
            evaluate(expected, row, o);
            const auto result = run(s, {word, kJrRa, 0});
            ASSERT_TRUE(result.ok) << result.error;
            // Compares the whole test memory, so a byte written outside the intended place is
            // caught as well.
            ASSERT_EQ(machine_.read(kMemory, kMemorySize), expected.memory)
                << rabbitizer::InstructionCpu(word, kCode).disassemble();
        }
    }
    EXPECT_EQ(rows, 7u);
}

// Predicts from the state whether the branch is taken, then checks the path the CPU took, the
// delay slot and the return address of linking branches.
TEST_F(RowSemantics, BranchRowsBranchWhenTheCpuBranches) {
    for (const auto& [id, row] : branch_conditions) {
        SCOPED_TRACE(rabbitizer::InstrId::getOpcodeName(id));
        ASSERT_TRUE(templates_.count(id));
        const std::vector<O> kinds = {row.operands[0], row.operands[1]};
        int taken_count = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            // The branch at +8 goes to +0x1C; its delay slot counts in v1, the path ends up in v0.
            std::uint32_t word = (vary(id, templates_[id], kinds, false) & ~0xFFFFu) | 4;
            InstructionOperands o = operands_of(word);
            State s = random_state(kinds, o);
            // Two random words are seldom equal, so without this the equality branches would
            // hardly ever see that case.
            if (rng_() % 3 == 0) s.gpr[o.rt] = s.gpr[o.rs];  // equal operands now and then
            const bool taken =
                compare(row.comparison, apply(row.operand_operations[0], read(s, row.operands[0], o)),
                        apply(row.operand_operations[1], read(s, row.operands[1], o)), is_signed(row.operand_operations)) != 0;
            taken_count += taken;
            // A linking branch overwrites ra, so the address to return to is kept in s7 and both
            // paths return through it.
            const std::uint32_t save_ra = 31u << 21 | std::uint32_t(kSavedRa) << 11 | 0x25;  // or s7, ra, zero
            const std::uint32_t clear_count = 0x24000000u | std::uint32_t(kDelayCount) << 16;
            const std::uint32_t count = 0x24000001u | std::uint32_t(kDelayCount) << 21 | std::uint32_t(kDelayCount) << 16;
            // ori v0, zero, 1 marks the fall-through path; adding 1 to the word raises its
            // immediate to 2, for the target path.
            const std::uint32_t path1 = 0x34000001u | std::uint32_t(kPath) << 16, path2 = path1 + 1;
            const std::uint32_t ret = std::uint32_t(kSavedRa) << 21 | 0x08;
            // The branch is word 2 and its delay slot word 3. An offset of 4 counted from the
            // delay slot reaches word 7, path2, while falling through reaches path1 at word 4.
            const auto result = run(s, {save_ra, clear_count, word, count, path1, ret, 0, path2, ret, 0});
            ASSERT_TRUE(result.ok) << result.error;
            EXPECT_EQ(machine_.gpr(kPath), taken ? 2u : 1u) << rabbitizer::InstructionCpu(word, kCode).disassemble();
            // A likely branch that is not taken cancels its delay slot, leaving the counter at 0;
            // in all other cases the slot runs once.
            EXPECT_EQ(machine_.gpr(kDelayCount), taken || !row.likely ? 1u : 0u) << "delay slot";
            if (row.link) {
                // The link address is the one after the delay slot, 8 + 8 = 16 bytes into the
                // code. It is checked whether or not the branch was taken.
                EXPECT_EQ(machine_.gpr(31), code_at_ + 16) << "return address";
            }
        }
        // Both outcomes must occur among the trials, or one side of the condition would go
        // untested.
        EXPECT_GT(taken_count, 0);
        EXPECT_LT(taken_count, kTrials);
    }
}

} // namespace
