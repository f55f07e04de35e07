// The live generator's direct encoder against asmjit's own encoding of the
// same operands (every register, the bases that need a SIB byte or a
// displacement, displacements and immediates at their size boundaries), and
// against objdump's reading of the bytes.
#include "live_direct.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <type_traits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace x = asmjit::x86;
using N64Mavlen::live::DirectAssembler;

// One instruction form, written against either assembler.
struct Form {
    // Shown when a comparison fails, and it has no effect on the encoding. Names need not be
    // unique.
    std::string name;
    // Writes the form with asmjit's own assembler, and these bytes are the expected result. It
    // must describe exactly the instruction that the other closure writes, since nothing but the
    // bytes ties the two together.
    std::function<void(x::Assembler&)> plain;
    // Writes the same form through the direct encoder. It is a separate closure because the calls
    // that take register numbers exist only there and have no twin of the same name in asmjit.
    std::function<void(DirectAssembler&)> direct;
};

// One form from a body written once for both assemblers.
template <typename Emit>
Form form_of(std::string name, Emit emit) {
    // The generic body is instantiated once for each assembler type, so both sides get the same
    // operands by construction. Each closure holds its own copy of the body, which must therefore
    // capture by value: it runs long after the loop that built it has moved on.
    return {std::move(name), [emit](x::Assembler& a) { emit(a); }, [emit](DirectAssembler& a) { emit(a); }};
}

// Flattens the holder, then copies the bytes of section 0, the default code section and the only
// one used here. The copy matters because the callers' holder, and its buffer with it, is gone
// when they return.
std::vector<std::uint8_t> bytes_of(asmjit::CodeHolder& code) {
    code.flatten();
    const asmjit::CodeBuffer& b = code.sectionById(0)->buffer();
    return {b.data(), b.data() + b.size()};
}

// Starts from an empty holder each time, so a form begins at offset 0 and no label or option
// carries over from the one before.
std::vector<std::uint8_t> encode_plain(const Form& f) {
    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    x::Assembler a(&code);
    f.plain(a);
    return bytes_of(code);
}

// Same steps as the plain side. The optional out parameter receives how many instructions took the
// direct path, which the bytes alone cannot tell, because a fallback to asmjit gives equal bytes
// as well.
std::vector<std::uint8_t> encode_direct(const Form& f, std::size_t* direct = nullptr) {
    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    DirectAssembler a(&code);
    f.direct(a);
    if (direct != nullptr) *direct = a.direct_count();
    return bytes_of(code);
}

std::string hex(const std::vector<std::uint8_t>& v) {
    std::string s;
    // Two digits, a space and the terminator fill the four characters exactly. The space also
    // follows the last byte, so expected strings written by hand must end in one.
    char b[4];
    for (std::uint8_t c : v) {
        std::snprintf(b, sizeof b, "%02x ", c);
        s += b;
    }
    return s;
}

// In order of hardware number, so that kGpq[n].id() == n. Code below relies on this when it picks
// a register by a computed index, so the entries must not be reordered.
const std::array<x::Gp, 16> kGpq = {x::rax, x::rcx, x::rdx, x::rbx, x::rsp, x::rbp, x::rsi, x::rdi,
                                     x::r8,  x::r9,  x::r10, x::r11, x::r12, x::r13, x::r14, x::r15};
// 127 and -128 are the last values that fit a one-byte displacement, 128 and -129 the first that
// need four bytes. Zero can be left out altogether, except with rbp or r13 as the base, where the
// encoding without a displacement means something else.
const std::array<std::int32_t, 8> kDisps = {0, 8, -8, 127, -128, 128, -129, INT32_MIN};
// The same one-byte edges for immediates, then both ends of the signed 32-bit range, which is as
// far as a sign-extended immediate reaches.
const std::array<std::int64_t, 10> kImms = {0, 1, -1, 127, -128, 128, -129, INT32_MAX, INT32_MIN, 0x12345678};

// Pairs an instruction id with its printable name, so that one loop can cover operations that
// asmjit otherwise exposes as separate methods.
struct AluOp {
    const char* name;
    asmjit::InstId id;
};
const std::array<AluOp, 6> kAlu = {{{"add", x::Inst::kIdAdd},
                                    {"or", x::Inst::kIdOr},
                                    {"and", x::Inst::kIdAnd},
                                    {"sub", x::Inst::kIdSub},
                                    {"xor", x::Inst::kIdXor},
                                    {"cmp", x::Inst::kIdCmp}}};

// The same register number seen as 64 or 32 bits wide. Both branches are wrapped in x::Gp to give
// the conditional a single type.
x::Gp sized(const x::Gp& r, bool wide) { return wide ? x::Gp(r.r64()) : x::Gp(r.r32()); }

// An ALU operation by instruction id: asmjit's emit(), or the direct alu().
template <typename A, typename S>
void alu(A& a, asmjit::InstId id, const x::Gp& d, const S& s) {
    // The choice has to be made at compile time: asmjit's assembler has no alu(), so the branch
    // not taken must be discarded and not compiled.
    if constexpr (std::is_same_v<A, DirectAssembler>) a.alu(id, d, s);
    else a.emit(id, d, s);
}

// Every form the direct path writes, each in the sizes it takes.
std::vector<Form> forms() {
    std::vector<Form> out;
    // Only for bodies that compile against both assemblers. Forms whose two sides are spelled
    // differently are pushed with two closures instead.
    auto add = [&](std::string name, auto emit) { out.push_back(form_of(std::move(name), emit)); };
    for (bool wide : {true, false}) {
        const std::string w = wide ? "64 " : "32 ";
        for (const x::Gp& r : kGpq)
            for (const x::Gp& b : kGpq)
                for (std::int32_t d : kDisps) {
                    // The operand carries an explicit size that matches the register, so both
                    // encoders see the same width on either side.
                    const x::Mem m = wide ? x::qword_ptr(b, d) : x::dword_ptr(b, d);
                    const x::Gp g = sized(r, wide);
                    // Register numbers, not names: rbx with [r12 - 8] reads as "3,[12+-8]".
                    const std::string at = std::to_string(r.id()) + ",[" + std::to_string(b.id()) + "+" +
                                           std::to_string(d) + "]";
                    add(w + "mov r,m " + at, [=](auto& a) { a.mov(g, m); });
                    add(w + "mov m,r " + at, [=](auto& a) { a.mov(m, g); });
                    // These forms do not depend on the outer width, so they are added in one of
                    // its two passes only. Otherwise each would be listed twice.
                    if (wide) {
                        add("movsxd r,m " + at, [=](auto& a) { a.movsxd(g, x::dword_ptr(b, d)); });
                        add("lea r,m " + at, [=](auto& a) { a.lea(g, x::ptr(b, d)); });
                    }
                    // One displacement of one byte and one of four are enough here, as the address
                    // bytes are already covered by the moves above. This keeps six operations from
                    // multiplying the full list.
                    if (d == 8 || d == INT32_MIN)
                        for (const AluOp& op : kAlu)
                            add(w + op.name + " r,m " + at, [=](auto& a) { alu(a, op.id, g, m); });
                    // The same by register numbers, against asmjit's operand forms.
                    const std::uint32_t ri = r.id(), bi = b.id();
                    // The direct side gets the width as a flag and the registers as plain numbers,
                    // and has to arrive at the bytes asmjit derives from typed operands.
                    out.push_back({w + "load_at " + at, [=](x::Assembler& a) { a.mov(g, m); },
                                   [=](DirectAssembler& a) { a.load_at(wide, ri, bi, d); }});
                    out.push_back({w + "store_at " + at, [=](x::Assembler& a) { a.mov(m, g); },
                                   [=](DirectAssembler& a) { a.store_at(wide, ri, bi, d); }});
                    if (wide) {
                        out.push_back({"lea_at " + at, [=](x::Assembler& a) { a.lea(g, x::ptr(b, d)); },
                                       [=](DirectAssembler& a) { a.lea_at(true, ri, bi, d); }});
                        // The narrow lea is tested inside the wide pass, where g is the 64-bit
                        // register, hence the r32() on asmjit's side and the false on the direct
                        // side.
                        out.push_back({"32 lea_at " + at, [=](x::Assembler& a) { a.lea(g.r32(), x::ptr(b, d)); },
                                       [=](DirectAssembler& a) { a.lea_at(false, ri, bi, d); }});
                    }
                    // [base + index + disp], every index but rsp (here r with b as the index).
                    if (r.id() != 4 && (d == 0 || d == 127 || d == INT32_MIN))
                        for (const x::Gp& v : {x::rax, x::rcx, x::r11, x::r13}) {
                            // The index field value 4 without its extension bit means "no index",
                            // which rules out rsp. r12 shares the low three bits but sets the
                            // extension bit, so it stays in.
                            const std::uint32_t vi = v.id(), ix = r.id();
                            // Shift 0 means a scale of one. The order of base and index must be
                            // kept as given: swapping them names the same address but gives
                            // different bytes.
                            const x::Mem im = x::ptr(b, r, 0, d, wide ? 8 : 4);
                            const x::Gp gv = sized(v, wide);
                            const std::string ia = std::to_string(vi) + ",[" + std::to_string(bi) + "+" +
                                                   std::to_string(ix) + "+" + std::to_string(d) + "]";
                            out.push_back({w + "load_indexed " + ia, [=](x::Assembler& a) { a.mov(gv, im); },
                                           [=](DirectAssembler& a) { a.load_indexed(wide, vi, bi, ix, d); }});
                            out.push_back({w + "store_indexed " + ia, [=](x::Assembler& a) { a.mov(im, gv); },
                                           [=](DirectAssembler& a) { a.store_indexed(wide, vi, bi, ix, d); }});
                            if (wide) {
                                // Builds its own operand because the source is four bytes wide,
                                // while im is eight bytes wide in this pass.
                                out.push_back({"movsxd_indexed " + ia,
                                               [=](x::Assembler& a) { a.movsxd(gv, x::ptr(b, r, 0, d, 4)); },
                                               [=](DirectAssembler& a) { a.movsxd_indexed(vi, bi, ix, d); }});
                            }
                            // lea_sum takes no displacement, so the other values of d would only
                            // repeat the same form. With rbp or r13 as the base, a zero
                            // displacement byte still has to be written.
                            if (d == 0) {
                                out.push_back({w + "lea_sum " + ia, [=](x::Assembler& a) { a.lea(gv, x::ptr(b, r)); },
                                               [=](DirectAssembler& a) { a.lea_sum(wide, vi, bi, ix); }});
                            }
                        }
                    // Adds the missing cases to the 8 and INT32_MIN used for the operand forms
                    // above: no displacement, and the first negative one that no longer fits a
                    // byte.
                    if (d == 0 || d == -129)
                        for (const AluOp& op : kAlu)
                            out.push_back({w + op.name + "_at " + at, [=](x::Assembler& a) { a.emit(op.id, g, m); },
                                           [=](DirectAssembler& a) { a.alu_at(op.id, wide, ri, bi, d); }});
                }
        for (const x::Gp& r : kGpq) {
            const x::Gp d = sized(r, wide);
            for (const x::Gp& s : kGpq) {
                const x::Gp g = sized(s, wide);
                const std::string at = std::to_string(r.id()) + "," + std::to_string(s.id());
                // A move between registers has two valid encodings, one for each direction of the
                // operands. Comparing bytes, and not meaning, holds the direct path to the one
                // asmjit picks.
                add(w + "mov r,r " + at, [=](auto& a) { a.mov(d, g); });
                add(w + "test r,r " + at, [=](auto& a) { a.test(d, g); });
                for (const AluOp& op : kAlu) add(w + op.name + " r,r " + at, [=](auto& a) { alu(a, op.id, d, g); });
                const std::uint32_t di = r.id(), si = s.id();
                out.push_back({w + "mov_rr " + at, [=](x::Assembler& a) { a.mov(d, g); },
                               [=](DirectAssembler& a) { a.mov_rr(wide, di, si); }});
                for (const AluOp& op : kAlu)
                    out.push_back({w + op.name + "_rr " + at, [=](x::Assembler& a) { a.emit(op.id, d, g); },
                                   [=](DirectAssembler& a) { a.alu_rr(op.id, wide, di, si); }});
                // The source is always the 32-bit register, and the destination the 64-bit one, so
                // this form belongs to the wide pass only.
                if (wide) add("movsxd r,r " + at, [=](auto& a) { a.movsxd(d, g.r32()); });
                add(w + "imul r,r " + at, [=](auto& a) { a.imul(d, g); });
            }
            // An index scaled without a base (lea), and a memory compare with an immediate.
            if (r.id() != 4)
                for (std::uint32_t shift : {1u, 2u, 3u})
                    for (std::int32_t disp : {0, -8, 0x1000}) {
                        // The name shows the scale and not the shift: shifts 1, 2 and 3 print as
                        // 2, 4 and 8.
                        const std::string at = std::to_string(r.id()) + "*" + std::to_string(1 << shift) + "+" +
                                               std::to_string(disp);
                        // Without a base, the encoding has room for a four-byte displacement only,
                        // so even 0 and -8 take four bytes. The destination 15 - id lies in the
                        // other half of the register file from the index, so just one of the two
                        // needs its extension bit.
                        add(w + "lea r,[i*s] " + at,
                            [=](auto& a) { a.lea(sized(kGpq[std::size_t(15 - r.id())], wide), x::ptr(x::Gp(), r, shift, disp)); });
                        // Flipping bits 0 and 3 of the number again picks a register from the
                        // other half: index 1 loads register 8, index 9 loads register 0.
                        add(w + "mov r,[i*s] " + at, [=](auto& a) {
                            a.mov(sized(kGpq[std::size_t(r.id() ^ 9)], wide), x::ptr(x::Gp(), r, shift, disp, wide ? 8 : 4));
                        });
                    }
            for (std::int32_t disp : {0, 8, -129, 0x1000})
                for (std::int64_t v : {0LL, 1LL, -128LL, 128LL, 0x12345678LL, -0x80000000LL}) {
                    // Displacement and immediate vary independently, so one may take a byte while
                    // the other takes four. The immediate follows the displacement, and a mistake
                    // in the length of one would shift the other.
                    const x::Mem m = wide ? x::qword_ptr(r, disp) : x::dword_ptr(r, disp);
                    add(w + "cmp m,i [" + std::to_string(r.id()) + "+" + std::to_string(disp) + "]," + std::to_string(v),
                        [=](auto& a) { a.cmp(m, asmjit::Imm(v)); });
                }
            for (std::int64_t v : kImms) {
                const std::string at = std::to_string(r.id()) + "," + std::to_string(v);
                add(w + "mov r,i " + at, [=](auto& a) { a.mov(d, asmjit::Imm(v)); });
                for (const AluOp& op : kAlu)
                    add(w + op.name + " r,i " + at, [=](auto& a) { alu(a, op.id, d, asmjit::Imm(v)); });
            }
            if (!wide) {
                // Narrow operations are handed their immediate as a 32-bit pattern.
                add("32 add r,i " + std::to_string(r.id()) + ",0xffffffff",
                    [=](auto& a) { alu(a, x::Inst::kIdAdd, d, asmjit::Imm(std::uint32_t(0xFFFFFFFF))); });
                add("32 mov r,i " + std::to_string(r.id()) + ",0x80000000",
                    [=](auto& a) { a.mov(d, asmjit::Imm(std::uint32_t(0x80000000))); });
            } else {
                // Too large for any shorter form, so all eight bytes of the immediate must be
                // written.
                add("64 mov r,i " + std::to_string(r.id()) + ",imm64",
                    [=](auto& a) { a.mov(d, asmjit::Imm(std::int64_t(0x123456789ABCDEF0))); });
                // This must not become a sign-extended 32-bit immediate, which would load all ones
                // into the upper half of the register as well.
                add("64 mov r,i " + std::to_string(r.id()) + ",0xffffffff",
                    [=](auto& a) { a.mov(d, asmjit::Imm(std::int64_t(0xFFFFFFFF))); });
            }
        }
    }
    // Indexed operands, as guest memory is reached ([rbx + rax - 0x80000000]),
    // with every base and index, and the narrow forms.
    const std::array<x::Gpw, 4> words = {x::ax, x::cx, x::r9w, x::r15w};
    // The spread is by prefix: al and cl need none, spl and sil need an empty REX prefix, as the
    // same numbers mean ah and dh without it, and r8b and r13b need its extension bit.
    const std::array<x::GpbLo, 6> bytes = {x::al, x::cl, x::spl, x::sil, x::r8b, x::r13b};
    for (const x::Gp& b : kGpq)
        for (const x::Gp& i : kGpq) {
            // Number 4 cannot be encoded as an index, so rsp is left out.
            if (i.id() == 4) continue;
            for (std::int32_t d : {0, 16, INT32_MIN})
                for (std::uint32_t sh : {0u, 3u}) {
                    const std::string at = "[" + std::to_string(b.id()) + "+" + std::to_string(i.id()) + "<<" +
                                           std::to_string(sh) + "+" + std::to_string(d) + "]";
                    // Two registers from each half, so the extension bit for the data register is
                    // seen both set and clear beside those for base and index.
                    for (const x::Gp& r : {x::rax, x::rdx, x::r11, x::r14}) {
                        add("mov r64,m " + at, [=](auto& a) { a.mov(r, x::ptr(b, i, sh, d, 8)); });
                        add("mov r32,m " + at, [=](auto& a) { a.mov(r.r32(), x::ptr(b, i, sh, d, 4)); });
                        add("mov m,r64 " + at, [=](auto& a) { a.mov(x::ptr(b, i, sh, d, 8), r); });
                        add("mov m,r32 " + at, [=](auto& a) { a.mov(x::ptr(b, i, sh, d, 4), r.r32()); });
                        add("movsxd r,m " + at, [=](auto& a) { a.movsxd(r, x::ptr(b, i, sh, d, 4)); });
                        add("lea r32,m " + at, [=](auto& a) { a.lea(r.r32(), x::ptr(b, i, sh, d)); });
                        // One and two bytes differ in the opcode only. The size comes from the
                        // memory operand, as the destination register does not tell it.
                        for (std::uint32_t size : {1u, 2u}) {
                            add("movzx r32,m " + at, [=](auto& a) { a.movzx(r.r32(), x::ptr(b, i, sh, d, size)); });
                            add("movsx r64,m " + at, [=](auto& a) { a.movsx(r, x::ptr(b, i, sh, d, size)); });
                            add("movsx r32,m " + at, [=](auto& a) { a.movsx(r.r32(), x::ptr(b, i, sh, d, size)); });
                        }
                    }
                    // A 16-bit store takes an operand-size prefix, which must come before any REX
                    // prefix. r9w and r15w check that order.
                    for (const x::Gpw& w : words) add("mov m,r16 " + at, [=](auto& a) { a.mov(x::ptr(b, i, sh, d, 2), w); });
                    for (const x::GpbLo& v : bytes) add("mov m,r8 " + at, [=](auto& a) { a.mov(x::ptr(b, i, sh, d, 1), v); });
                }
        }
    for (bool wide : {true, false})
        for (const x::Gp& r : kGpq) {
            const x::Gp d = sized(r, wide);
            const std::string at = (wide ? "64 " : "32 ") + std::to_string(r.id());
            // A count of one has a shorter opcode of its own without an immediate. 32 and 63 go
            // past the width of a 32-bit register, and there too both encoders have to agree on
            // the byte written.
            for (std::int64_t v : {1, 3, 16, 31, 32, 63}) {
                const std::string n = at + "," + std::to_string(v);
                add("rol r,i " + n, [=](auto& a) { a.rol(d, asmjit::Imm(v)); });
                add("shl r,i " + n, [=](auto& a) { a.shl(d, asmjit::Imm(v)); });
                add("shr r,i " + n, [=](auto& a) { a.shr(d, asmjit::Imm(v)); });
                add("sar r,i " + n, [=](auto& a) { a.sar(d, asmjit::Imm(v)); });
            }
            add("shl r,cl " + at, [=](auto& a) { a.shl(d, x::cl); });
            add("shr r,cl " + at, [=](auto& a) { a.shr(d, x::cl); });
            add("sar r,cl " + at, [=](auto& a) { a.sar(d, x::cl); });
        }
    // Forms reached through emit() by id and asmjit's own named instructions.
    add("ret", [](auto& a) { a.ret(); });
    // The condition is a four-bit field in the opcode, so 0 to 15 covers it completely.
    for (std::uint8_t cc = 0; cc < 16; ++cc)
        for (const x::GpbLo& b : {x::al, x::cl, x::bl, x::spl, x::sil, x::dil, x::r8b, x::r13b, x::r15b})
            add("set" + std::to_string(cc) + " " + std::to_string(b.id()),
                [=](auto& a) { a.set(x::CondCode(cc), b); });
    const std::array<x::GpbLo, 8> low_bytes = {x::al, x::cl, x::dl, x::bl, x::spl, x::dil, x::r8b, x::r15b};
    const std::array<x::Gpw, 3> low_words = {x::ax, x::si, x::r12w};
    for (const x::Gp& r : kGpq) {
        const std::string at = std::to_string(r.id());
        // Push, pop and an indirect call are 64 bits wide by default in this mode, so a prefix is
        // needed for r8 to r15 only.
        add("push " + at, [=](auto& a) { a.push(r); });
        add("pop " + at, [=](auto& a) { a.pop(r); });
        add("call " + at, [=](auto& a) { a.call(r); });
        // The same instruction as the named push, but entered through emit() with an id, which
        // must be recognised and written directly too.
        add("emit push " + at, [=](auto& a) { a.emit(x::Inst::kIdPush, r); });
        for (bool wide : {true, false}) {
            const x::Gp d = sized(r, wide);
            const std::string w = (wide ? "64 " : "32 ") + at;
            add("not " + w, [=](auto& a) { a.not_(d); });
            add("neg " + w, [=](auto& a) { a.neg(d); });
            add("emit shl i " + w, [=](auto& a) { a.emit(x::Inst::kIdShl, d, asmjit::Imm(5)); });
            add("emit sar cl " + w, [=](auto& a) { a.emit(x::Inst::kIdSar, d, x::cl); });
            add("emit mov r,i " + w, [=](auto& a) { a.emit(x::Inst::kIdMov, d, asmjit::Imm(-3)); });
            // A fixed base and displacement are enough, since this checks that the id reaches the
            // direct path and not how addresses are encoded.
            add("emit mov r,m " + w, [=](auto& a) { a.emit(x::Inst::kIdMov, d, x::ptr(x::rbp, 40, wide ? 8 : 4)); });
            add("emit add r,r " + w, [=](auto& a) { a.emit(x::Inst::kIdAdd, d, sized(x::r9, wide)); });
            for (const x::GpbLo& b : low_bytes) {
                add("movzx r,r8 " + w, [=](auto& a) { a.movzx(d, b); });
                add("movsx r,r8 " + w, [=](auto& a) { a.movsx(d, b); });
            }
            for (const x::Gpw& h : low_words) {
                add("movzx r,r16 " + w, [=](auto& a) { a.movzx(d, h); });
                add("movsx r,r16 " + w, [=](auto& a) { a.movsx(d, h); });
            }
        }
        // Numbers 0 and 3 need no extension bit, 8 and 15 do. Combined with every general
        // register, this shows a mix-up between the two register fields.
        for (int xr : {0, 3, 8, 15}) {
            const x::Xmm v = x::xmm(std::uint32_t(xr));
            const std::string n = std::to_string(xr) + "," + at;
            add("movd x,r " + n, [=](auto& a) { a.movd(v, r.r32()); });
            add("movd r,x " + n, [=](auto& a) { a.movd(r.r32(), v); });
            add("movq x,r " + n, [=](auto& a) { a.movq(v, r); });
            add("movq r,x " + n, [=](auto& a) { a.movq(r, v); });
        }
    }
    for (int i = 0; i < 16; ++i)
        for (int j : {0, 1, 7, 8, 12, 15}) {
            // j serves as an xmm number here and as a base register in the memory forms below: 12
            // is xmm12 and then r12, a base that needs a SIB byte.
            const x::Xmm u = x::xmm(std::uint32_t(i)), v = x::xmm(std::uint32_t(j));
            const std::string n = std::to_string(i) + "," + std::to_string(j);
            add("movaps x,x " + n, [=](auto& a) { a.movaps(u, v); });
            add("movss x,x " + n, [=](auto& a) { a.movss(u, v); });
            add("movsd x,x " + n, [=](auto& a) { a.movsd(u, v); });
            add("xorps x,x " + n, [=](auto& a) { a.xorps(u, v); });
            // Displacements run from 0 to 60 here and down to -60 in the store below, so they are
            // either left out or one byte long, with both signs covered.
            add("movss x,m " + n, [=](auto& a) { a.movss(u, x::dword_ptr(kGpq[std::size_t(j)], 4 * i)); });
            add("movss m,x " + n, [=](auto& a) { a.movss(x::dword_ptr(kGpq[std::size_t(j)], -4 * i), u); });
        }
    for (int xr = 0; xr < 16; ++xr)
        for (const x::Gp& b : kGpq)
            for (std::int32_t d : {0, 8, -200, 0x1000}) {
                // Of the displacements, -200 is the one that is small and negative yet does not
                // fit a signed byte.
                const x::Xmm v = x::xmm(std::uint32_t(xr));
                const std::string at = std::to_string(xr) + ",[" + std::to_string(b.id()) + "+" + std::to_string(d) + "]";
                add("movsd x,m " + at, [=](auto& a) { a.movsd(v, x::qword_ptr(b, d)); });
                add("movsd m,x " + at, [=](auto& a) { a.movsd(x::qword_ptr(b, d), v); });
            }
    return out;
}

TEST(DirectEncoding, SameBytesAsAsmjitForEveryRegisterAndSize) {
    int checked = 0;
    for (const Form& f : forms()) {
        const auto want = encode_plain(f);
        // An operand combination that asmjit refuses would leave no bytes, and two empty results
        // would compare as equal.
        ASSERT_FALSE(want.empty()) << f.name;
        std::size_t direct = 0;
        EXPECT_EQ(hex(encode_direct(f, &direct)), hex(want)) << f.name;
        // Matching bytes are not enough: a count of zero means that the form went through asmjit,
        // and the comparison above would then have tested asmjit against itself.
        EXPECT_EQ(direct, 1u) << f.name << ": not written directly";
        ++checked;
    }
    // Guards against a list that has shrunk by accident. The first loops alone give 2 * 16 * 16 *
    // 8 = 4096 operand pairs with two moves each, or 8192 forms.
    EXPECT_GT(checked, 5000);
}

TEST(DirectEncoding, FallsBackForOtherFormsAndPendingOptions) {
    // Segments, byte registers, rip-relative operands and options for the
    // next instruction are asmjit's: the result is what asmjit writes.
    const Form f = form_of("fallbacks", [](auto& a) {
        // The literal is unsigned and negates to itself, then converts to the lowest 32-bit
        // displacement, the same as INT32_MIN elsewhere.
        x::Mem m = x::ptr(x::rbx, x::rcx, 0, -0x80000000, 8);
        m.setSegment(x::fs);
        a.mov(x::rax, m);
        a.mov(x::al, x::byte_ptr(x::rbp, 4));
        // long_() applies to the next instruction only and asks for a longer encoding than the
        // shortest. A direct write that ignored it would give different bytes.
        a.long_().add(x::eax, asmjit::Imm(1));
        a.mov(x::ecx, x::dword_ptr(x::rip, 16));
        a.movsxd(x::rax, x::ecx);
    });
    std::size_t direct = 0;
    EXPECT_EQ(hex(encode_direct(f, &direct)), hex(encode_plain(f)));
    EXPECT_EQ(direct, 1u);  // the movsxd alone

    // The forms by register numbers take asmjit's path with options pending too.
    const Form numbered{"numbered with options",
                        [](x::Assembler& a) {
                            // Each line pairs with one long_() and one call in the direct body
                            // below, in the same order and with the same operands.
                            a.long_().mov(x::rax, x::qword_ptr(x::rbp, 8));
                            a.long_().mov(x::dword_ptr(x::rbp, -8), x::r9d);
                            a.long_().emit(x::Inst::kIdAdd, x::r12, x::qword_ptr(x::rbp, 16));
                            a.long_().emit(x::Inst::kIdImul, x::ecx, x::dword_ptr(x::rbp, 24));
                            a.long_().mov(x::rdx, x::ptr(x::rbx, x::rax, 0, INT32_MIN, 8));
                            a.long_().lea(x::eax, x::ptr(x::r13, x::r9));
                            a.long_().mov(x::rbx, x::r12);
                            a.long_().xor_(x::r9d, x::eax);
                        },
                        [](DirectAssembler& a) {
                            // Sets the option for the call that follows. That call has to consume
                            // it: left pending, it would spill over to a later instruction.
                            a.long_();
                            // Numbers 0 and 5 are rax and rbp, so this is the load of rax from
                            // [rbp + 8].
                            a.load_at(true, 0, 5, 8);
                            a.long_();
                            a.store_at(false, 9, 5, -8);
                            a.long_();
                            a.alu_at(x::Inst::kIdAdd, true, 12, 5, 16);
                            a.long_();
                            // alu_at takes imul as well, although it is not one of the six
                            // operations in kAlu.
                            a.alu_at(x::Inst::kIdImul, false, 1, 5, 24);
                            a.long_();
                            // Value 2, base 3, index 0: rdx from [rbx + rax - 0x80000000].
                            a.load_indexed(true, 2, 3, 0, INT32_MIN);
                            a.long_();
                            a.lea_sum(false, 0, 13, 9);
                            a.long_();
                            a.mov_rr(true, 3, 12);
                            a.long_();
                            a.alu_rr(x::Inst::kIdXor, false, 9, 0);
                        }};
    EXPECT_EQ(hex(encode_direct(numbered, &direct)), hex(encode_plain(numbered)));
    // Zero shows that every one of the eight was handed on, not merely that the bytes happen to
    // agree.
    EXPECT_EQ(direct, 0u);
}

TEST(DirectEncoding, GrowsTheBufferAndKeepsLabelsRight) {
    // Many direct writes past the first buffer, mixed with labels and
    // backward jumps: both buffers come out equal.
    const Form f = form_of("long", [](auto& a) {
        asmjit::Label top = a.newLabel();
        a.bind(top);
        for (int i = 0; i < 20000; ++i) {
            // Displacements run from 0 to 2392 in steps of 8. The first sixteen of each round, up
            // to 120, fit one byte and the rest take four, so instruction lengths vary.
            a.mov(kGpq[std::size_t(i % 16)], x::qword_ptr(x::rbp, 8 * (i % 300)));
            // Taken at i = 0, 97, 194 and so on. Since top stays at the start, the early jumps are
            // near and the later ones far.
            if (i % 97 == 0) a.jnz(top);
        }
    });
    std::size_t count = 0;
    const auto direct = encode_direct(f, &count);
    // The second term is 20000 / 97 rounded up, which is 207, because i = 0 counts too.
    EXPECT_EQ(count, 20000u + (20000u + 96u) / 97u);  // the moves and the jumps
    // Makes sure that the buffer really had to grow. The moves take 4 or 7 bytes each, about
    // 136,800 in total.
    EXPECT_GT(direct.size(), 100000u);
    EXPECT_EQ(direct, encode_plain(f));
}

TEST(DirectEncoding, JumpsAndCallsToLabelsAsAsmjitWritesThem) {
    // Backward jumps on both sides of the short form's reach, forward jumps,
    // conditional ones of every condition, calls, and the named forms that
    // reach the assembler by instruction id.
    for (int gap : {0, 125, 126, 127, 128, 300}) {
        const Form f = form_of("jumps over " + std::to_string(gap), [gap](auto& a) {
            const asmjit::Label back = a.newLabel(), ahead = a.newLabel(), later = a.newLabel();
            a.bind(back);
            for (int i = 0; i < gap; ++i) a.nop();
            // The short form is two bytes long and counts from its own end, so the distance is
            // -(gap + 2). A gap of 126 gives -128, the last that fits, and 127 gives -129, which
            // needs the long form.
            a.jmp(back);
            for (int i = 0; i < gap; ++i) a.nop();
            a.j(x::CondCode::kNotEqual, back);
            // Alternates a target whose place is known with one that is not, so backward and
            // forward encodings of each condition sit side by side.
            for (std::uint8_t cc = 0; cc < 16; ++cc) {
                a.j(x::CondCode(cc), back);
                a.j(x::CondCode(cc), ahead);
            }
            a.jmp(ahead);
            // A near call has no short form, so even a bound label nearby gets a four-byte
            // distance.
            a.call(back);
            a.call(ahead);
            a.call(later);
            a.jz(later);
            a.jmp(later);
            a.bind(ahead);
            a.mov(x::rcx, x::rdx);
            // The label has been bound by now, three bytes back, so a jump to it can be short,
            // unlike the earlier ones to the same label.
            a.jnz(ahead);
            a.bind(later);
            a.ret();
        });
        std::size_t direct = 0;
        EXPECT_EQ(hex(encode_direct(f, &direct)), hex(encode_plain(f))) << f.name;
        // Two jumps between the gaps, 32 in the loop, six jumps and calls after it, then the mov,
        // the jnz and the ret.
        EXPECT_EQ(direct, 2u + 32u + 6u + 3u) << f.name;  // all but the nops
    }
}

TEST(DirectEncoding, JumpsWaitForTheirLabel) {
    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    DirectAssembler a(&code);
    const asmjit::Label target = a.newLabel(), other = a.newLabel();
    a.jmp(target);
    a.j(x::CondCode::kZero, target);
    a.call(other);
    // A jump to an unbound label is written with room for its distance and counted as pending
    // until bind() fills it in.
    EXPECT_EQ(a.pending_jumps(), 3u);
    a.bind(target);
    // One bind() settles both jumps to this label and leaves the call to the other one waiting.
    EXPECT_EQ(a.pending_jumps(), 1u);
    a.bind(other);
    EXPECT_EQ(a.pending_jumps(), 0u);
    // Each reaches the code's end, where both labels stand.
    EXPECT_EQ(hex(bytes_of(code)), "e9 0b 00 00 00 0f 84 05 00 00 00 e8 00 00 00 00 ");
}

TEST(DirectEncoding, AlignsWithAsmjitsNops) {
    // Every padding up to the largest alignment asked for, in both modes:
    // the multi-byte NOPs and plain ones, and nothing when aligned already.
    for (std::uint32_t alignment : {2u, 4u, 16u, 32u, 64u}) {
        // Runs past the largest alignment, so each remainder occurs, including zero, where no
        // padding is due.
        for (int before = 0; before < 70; ++before) {
            for (bool optimized : {true, false}) {
                const Form f = form_of("align " + std::to_string(alignment) + " after " + std::to_string(before),
                                       [=](auto& a) {
                                           if (optimized) a.addEncodingOptions(asmjit::EncodingOptions::kOptimizedAlign);
                                           // int3 is a single byte, so the offset equals the
                                           // count: after 5 of them, alignment to 16 needs 11
                                           // bytes of padding.
                                           for (int i = 0; i < before; ++i) a.int3();
                                           a.align(asmjit::AlignMode::kCode, alignment);
                                           // Something after the padding shows that writing goes
                                           // on at the right place, and keeps the result from
                                           // being empty when no padding is needed.
                                           a.ret();
                                       });
                EXPECT_EQ(hex(encode_direct(f)), hex(encode_plain(f))) << f.name << (optimized ? " optimized" : "");
            }
        }
    }
}

// The labels are the assembler's own: misuse is reported through the
// holder's error handler and writes nothing, as asmjit's own labels do.
TEST(DirectEncoding, OwnLabelsReportMisuseAndKeepTheirOffsets) {
    // Records errors and returns, without throwing, so the test can go on after each misuse and
    // check what was left behind.
    struct Errors : asmjit::ErrorHandler {
        std::vector<asmjit::Error> seen;
        void handleError(asmjit::Error error, const char*, asmjit::BaseEmitter*) override { seen.push_back(error); }
    } errors;
    // Declared after the error handler and so destroyed before it, as the holder keeps a pointer
    // to the handler.
    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    code.setErrorHandler(&errors);
    DirectAssembler a(&code);
    const asmjit::Label first = a.newLabel(), second = a.newLabel();
    EXPECT_NE(first.id(), second.id());
    EXPECT_FALSE(a.is_bound(first));
    a.mov(x::rax, x::rcx);
    a.bind(first);
    EXPECT_TRUE(a.is_bound(first));
    // The move between 64-bit registers is three bytes: prefix, opcode and operand byte.
    EXPECT_EQ(a.label_offset(first), 3u);
    a.mov(x::rax, x::rcx);
    // Bound twice: an error, and the first place stays.
    a.bind(first);
    EXPECT_EQ(a.label_offset(first), 3u);
    const std::size_t before = a.offset();
    // A label this assembler never made, and a short form asked for.
    a.jmp(asmjit::Label(1000));
    a.short_().jmp(second);
    // Neither jump may leave a partial instruction or a pending entry. The short one is refused
    // because its label is unbound, so whether one byte would reach is not yet known.
    EXPECT_EQ(a.offset(), before);
    EXPECT_EQ(a.pending_jumps(), 0u);
    // In order: the second bind, the unknown label and the short jump. An assertion, because the
    // lines below index the list.
    ASSERT_EQ(errors.seen.size(), 3u);
    EXPECT_EQ(errors.seen[0], asmjit::kErrorLabelAlreadyBound);
    EXPECT_EQ(errors.seen[1], asmjit::kErrorInvalidLabel);
    EXPECT_EQ(errors.seen[2], asmjit::kErrorInvalidState);
    // A jump back to the first label still takes the short form.
    a.jmp(first);
    a.bind(second);
    EXPECT_EQ(a.label_offset(second), a.offset());
    EXPECT_EQ(errors.seen.size(), 3u);
    EXPECT_EQ(hex(bytes_of(code)), "48 89 c8 48 89 c8 eb fb ");
}

// objdump's Intel reading of a few forms, as an oracle beside asmjit.
TEST(DirectEncoding, ObjdumpReadsTheBytes) {
    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    DirectAssembler a(&code);
    // r12 has the low three bits of rsp and needs a SIB byte as a base. r13 on the next line has
    // those of rbp and needs a displacement even when it is zero.
    a.mov(x::r12, x::qword_ptr(x::r12, 0));
    a.mov(x::qword_ptr(x::r13, 0), x::r9);
    a.mov(x::esp, x::dword_ptr(x::rsp, -129));
    a.movsxd(x::r15, x::r8d);
    a.movsxd(x::rdi, x::dword_ptr(x::rbp, 0x7ffffff0));
    a.add(x::r10, asmjit::Imm(-128));
    a.cmp(x::eax, asmjit::Imm(0x1000));
    a.sub(x::r11d, x::edx);
    a.xor_(x::r14, x::qword_ptr(x::rbx, 128));
    a.mov(x::r8, asmjit::Imm(-2));
    a.mov(x::r9d, asmjit::Imm(0xdeadbeefu));
    a.movsd(x::xmm12, x::qword_ptr(x::rbp, 0x108));
    a.lea(x::rsi, x::ptr(x::rbx, INT32_MIN));
    a.movzx(x::r10d, x::ptr(x::rbx, x::rax, 0, INT32_MIN, 2));
    // The shift of 3 is printed by objdump as a scale of 8.
    a.movsx(x::rdx, x::ptr(x::r13, x::r12, 3, 0, 1));
    a.mov(x::ptr(x::rbx, x::rax, 0, INT32_MIN, 1), x::sil);
    a.mov(x::ptr(x::rbx, x::r9, 0, -4, 2), x::cx);
    a.lea(x::eax, x::ptr(x::r11, 0x1234));
    a.rol(x::rcx, asmjit::Imm(32));
    a.shr(x::r8d, x::cl);
    a.push(x::r13);
    a.movzx(x::eax, x::sil);
    a.movq(x::r10, x::xmm9);
    a.movss(x::xmm1, x::xmm14);
    const auto bytes = bytes_of(code);

    // A writable array, because mkstemp replaces the six X characters in place with the name it
    // chose.
    char path[] = "/tmp/direct_encoding_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    // The file is raw code without a header, so the format and machine must be named. Leaving out
    // the raw bytes puts the instruction straight after the address, which the parsing below
    // depends on.
    const std::string cmd = std::string("objdump -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn ") + path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
    // Waits for objdump to finish, so the file is removed only after it has been read.
    pclose(p);
    unlink(path);

    std::vector<std::string> got;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Instruction lines have the offset, a colon and a tab, as in "0:". Titles and blank lines
        // lack that pair and are skipped.
        const auto colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::string ins = line.substr(colon + 2);
        // One space between mnemonic and operands.
        const auto sp = ins.find(' ');
        // objdump pads the mnemonic to a column. Only that first run of spaces is collapsed, so
        // those inside "QWORD PTR" stay as they are.
        if (sp != std::string::npos) ins = ins.substr(0, sp) + " " + ins.substr(ins.find_first_not_of(' ', sp));
        got.push_back(ins);
    }
    // In the order the instructions were written above, one entry for each. Negative immediates
    // appear as 64-bit patterns, so -128 reads as 0xffffffffffffff80, while displacements keep
    // their sign.
    const std::vector<std::string> want = {
        "mov r12,QWORD PTR [r12]",
        "mov QWORD PTR [r13+0x0],r9",
        "mov esp,DWORD PTR [rsp-0x81]",
        "movsxd r15,r8d",
        "movsxd rdi,DWORD PTR [rbp+0x7ffffff0]",
        "add r10,0xffffffffffffff80",
        "cmp eax,0x1000",
        "sub r11d,edx",
        "xor r14,QWORD PTR [rbx+0x80]",
        "mov r8,0xfffffffffffffffe",
        "mov r9d,0xdeadbeef",
        "movsd xmm12,QWORD PTR [rbp+0x108]",
        "lea rsi,[rbx-0x80000000]",
        "movzx r10d,WORD PTR [rbx+rax*1-0x80000000]",
        "movsx rdx,BYTE PTR [r13+r12*8+0x0]",
        "mov BYTE PTR [rbx+rax*1-0x80000000],sil",
        "mov WORD PTR [rbx+r9*1-0x4],cx",
        "lea eax,[r11+0x1234]",
        "rol rcx,0x20",
        "shr r8d,cl",
        "push r13",
        "movzx eax,sil",
        "movq r10,xmm9",
        "movss xmm1,xmm14",
    };
    // Compares the whole list, so a wrong length that makes objdump lose its place also shows up
    // as extra or missing lines. The full listing is printed on failure.
    EXPECT_EQ(got, want) << text;
}

} // namespace
