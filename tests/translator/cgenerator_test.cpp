// The C text of single instructions: names, operand forms and expressions,
// from words the cross assembler made, through the operation tables.
#include "N64Mavlen/cgenerator.h"
#include "N64Mavlen/driver.h"
#include "decoder_config.h"
#include "mips_tools.h"

#include <gtest/gtest.h>

#include <bitset>
#include <sstream>
#include <stdexcept>

using namespace N64Mavlen;
using Id = rabbitizer::InstrId::UniqueId;

namespace {

// Feeds single instructions or direct calls to the C generator and compares the text exactly,
// spacing included. The text helper assembles one line, decodes it and chooses the writer by
// looking its id up in four operation tables; other tests build a generator over their own string
// stream, where output gathers in call order. Without a register use the generator names registers
// but declares none. Once set_register_use is called, which must come before begin_function,
// registers become locals that are saved and loaded around calls, and results outside the written
// set are refused. One test checks how that register use is gathered from instructions.
class CGeneratorText : public ::testing::Test {
protected:
    // The text the generator writes for one instruction's table row, with an
    // optional relocation (type, section, offset, tagged).
    static std::string text(const std::string& line, std::uint8_t reloc_type = 0, std::uint32_t section = 0,
                            std::uint32_t offset = 0, bool tagged = false) {
        const auto words = translator_test::assemble_lines({line});
        rabbitizer::InstructionCpu instr(words.at(0), 0x80001000);
        InstructionOperands o = operands_of(instr);
        // A lone assembled word carries no relocation, so the fields are filled in by hand. The
        // default type 0 is R_MIPS_NONE and leaves the immediate as it is.
        o.reloc_type = reloc_type;
        o.reloc_section_index = section;
        o.reloc_target_section_offset = offset;
        o.reloc_tag_as_reference = tagged;
        std::ostringstream out;
        CGenerator gen(out);
        const Id id = instr.getUniqueId();
        // The first table that holds the id decides the writer. An id with no row throws, so an
        // empty result means that the writer chose to write nothing, which the zero register test
        // relies on.
        if (auto it = two_operand_operations.find(id); it != two_operand_operations.end())
            gen.write_two_operand_op(it->second, o);
        else if (auto it = unary_operations.find(id); it != unary_operations.end())
            gen.write_unary_op(it->second, o);
        else if (auto it = branch_conditions.find(id); it != branch_conditions.end())
            gen.begin_branch(it->second, o);
        else if (auto it = store_operations.find(id); it != store_operations.end())
            gen.write_store(it->second, o);
        else
            throw std::logic_error("no row for " + line);
        return out.str();
    }

    // Held only for its lifetime: gtest builds a new fixture, and so a new one of these, for each
    // test.
    translator_test::TranslatorDecoderConfig config_;
};

// Immediates follow each instruction's own extension: 0xFFFF is -0X1 for addiu, which
// sign-extends, but 0XFFFF for andi, which does not. Results of 32-bit operations pass through
// ADD32 or S32 to be sign-extended, while daddu and the doubleword shifts are left at full width.
// Register 0 is written as the constant 0.
TEST_F(CGeneratorText, RowsOfTheTables) {
    // An odd float register has its word in one of two places: in itself when fr_mode is set,
    // otherwise in the upper half of the even register below. So f5 pairs with f4, and f3 with f2,
    // for moves, loads, stores and conversions alike.
    const struct {
        // The 8 in the branch lines does not show in the expected text, because begin_branch
        // writes only the condition and the opening brace. For the same reason bnel reads like a
        // plain comparison and bgezal shows no link.
        const char* line;
        // Argument order differs by direction: MEM_W takes base then offset in a load, but offset
        // then base in a store. Variable shifts mask their count with 31 or 63, and dsll32 by 3
        // shifts by 3 + 32 = 35.
        const char* text;
    } cases[] = {
        {"addiu $4, $29, -24", "r4 = ADD32(r29, -0X18);\n"},
        {"addiu $4, $5, 0xFFFF", "r4 = ADD32(r5, -0X1);\n"},
        {"andi $4, $5, 0xFFFF", "r4 = r5 & 0XFFFF;\n"},
        {"ori $4, $0, 0", "r4 = 0 | 0X0;\n"},
        {"lui $4, 0x8000", "r4 = S32(0X8000 << 16);\n"},
        {"slt $4, $5, $0", "r4 = SIGNED(r5) < SIGNED(0) ? 1 : 0;\n"},
        {"sltiu $4, $5, -1", "r4 = r5 < -0X1 ? 1 : 0;\n"},
        {"nor $4, $5, $6", "r4 = ~(r5 | r6);\n"},
        {"sll $4, $5, 31", "r4 = S32(r5 << 31);\n"},
        {"srl $4, $5, 4", "r4 = S32(U32(r5) >> 4);\n"},
        {"srav $4, $5, $6", "r4 = S32(SIGNED(r5) >> (r6 & 31));\n"},
        {"dsrl $9, $8, 4", "r9 = r8 >> 4;\n"},
        {"dsll32 $9, $8, 3", "r9 = r8 << (3 + 32);\n"},
        {"dsrav $9, $8, $7", "r9 = SIGNED(r8) >> (r7 & 63);\n"},
        {"daddu $2, $4, $5", "r2 = r4 + r5;\n"},
        {"lw $4, -4($5)", "r4 = MEM_W(r5, -0X4);\n"},
        {"lbu $4, 7($5)", "r4 = MEM_BU(r5, 0X7);\n"},
        {"ld $4, 8($5)", "r4 = LD(r5, 0X8);\n"},
        {"lwl $4, 1($5)", "r4 = do_lwl(rdram, r4, r5, 0X1);\n"},
        {"lwr $4, 4($5)", "r4 = do_lwr(rdram, r4, r5, 0X4);\n"},
        {"lwc1 $f5, 0($4)", "{ uint32_t odd_word = MEM_W(r4, 0X0); if (fr_mode) f5.fl = BITS_FL(odd_word); else f4.u32_upper = odd_word; }\n"},
        {"ldc1 $f4, 0($4)", "f4.u64 = LD(r4, 0X0);\n"},
        {"mtc1 $4, $f5", "{ uint32_t odd_word = r4; if (fr_mode) f5.fl = BITS_FL(odd_word); else f4.u32_upper = odd_word; }\n"},
        {"mtc1 $4, $f4", "f4.fl = BITS_FL(r4);\n"},
        {"mfc1 $4, $f7", "r4 = (int32_t)(fr_mode ? FL_BITS(f7.fl) : f6.u32_upper);\n"},
        {"mflo $4", "r4 = lo;\n"},
        {"add.s $f0, $f12, $f14", "f0.fl = f12.fl + f14.fl;\n"},
        {"mul.d $f0, $f12, $f14", "f0.d = MUL_D(f12.d, f14.d);\n"},
        {"neg.s $f0, $f2", "f0.fl = -f2.fl;\n"},
        {"sqrt.d $f0, $f2", "f0.d = sqrt(f2.d);\n"},
        {"cvt.s.w $f0, $f3", "f0.fl = CVT_S_W((fr_mode ? FL_BITS(f3.fl) : f2.u32_upper));\n"},
        {"trunc.w.d $f0, $f2", "f0.fl = BITS_FL(TRUNC_W_D(f2.d));\n"},
        {"round.w.s $f0, $f2", "f0.fl = BITS_FL(ROUND_W_S(f2.fl));\n"},
        {"floor.w.d $f0, $f2", "f0.fl = BITS_FL(FLOOR_W_D(f2.d));\n"},
        {"c.lt.s $f12, $f14", "c1cs = f12.fl < f14.fl;\n"},
        {"c.f.s $f12, $f14", "c1cs = 0;\n"},
        {"c.eq.d $f12, $f14", "c1cs = f12.d == f14.d;\n"},
        {"bltz $4, 8", "if (SIGNED(r4) < 0) {\n"},
        {"bgezal $4, 8", "if (SIGNED(r4) >= 0) {\n"},
        {"beq $4, $0, 8", "if (r4 == 0) {\n"},
        {"bnel $4, $5, 8", "if (r4 != r5) {\n"},
        {"bc1f 8", "if (!c1cs) {\n"},
        {"bc1t 8", "if (c1cs) {\n"},
        {"sw $5, 0($4)", "MEM_W(0X0, r4) = r5;\n"},
        {"sh $6, 4($4)", "MEM_H(0X4, r4) = r6;\n"},
        {"sb $0, -1($4)", "MEM_B(-0X1, r4) = 0;\n"},
        {"sd $7, 16($4)", "SD(r7, 0X10, r4);\n"},
        {"swl $5, 9($4)", "do_swl(rdram, 0X9, r4, r5);\n"},
        {"sdr $5, 7($4)", "do_sdr(rdram, 0X7, r4, r5);\n"},
        {"swc1 $f3, 0($29)", "MEM_W(0X0, r29) = (fr_mode ? FL_BITS(f3.fl) : f2.u32_upper);\n"},
        {"sdc1 $f2, 8($29)", "SD(f2.u64, 0X8, r29);\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.line), c.text) << c.line;
}

TEST_F(CGeneratorText, ResultsForTheZeroRegisterAreDiscarded) {
    // Register 0 is hardwired to zero, so the whole statement goes, including the memory read of
    // lw and lwl. This holds for results only: a store from register 0 still writes its 0.
    for (const char* line : {"addu $0, $4, $5", "lui $0, 1", "lw $0, 0($4)", "lwl $0, 1($4)", "mfc1 $0, $f2", "mflo $0"})
        EXPECT_EQ(text(line), "") << line;
    std::ostringstream out;
    CGenerator gen(out);
    // These two writers are called directly, not through a table row, so each needs its own check
    // of the zero register.
    gen.read_status(0);
    gen.read_rounding_mode(0);
    EXPECT_EQ(out.str(), "");
}

TEST_F(CGeneratorText, RelocatedImmediates) {
    // The relocation replaces the immediate with a macro naming the section and offset, and the
    // word's own immediate 0 disappears. The tag adds the REF_ prefix.
    EXPECT_EQ(text("lui $4, 0", R_MIPS_HI16, 3, 0x120, true), "r4 = S32(REF_RELOC_HI16(3, 0X120) << 16);\n");
    // The low half is cast to int16_t because MIPS adds it as a signed offset; without the cast, a
    // low half of 0x8000 or more would be added as a positive number.
    EXPECT_EQ(text("lw $4, 0($5)", R_MIPS_LO16, 3, 0x120, false),
              "r4 = MEM_W(r5, (int16_t)RELOC_LO16(3, 0X120));\n");
    EXPECT_EQ(text("addiu $4, $4, 0", R_MIPS_LO16, 1, 0x7FF8, false),
              "r4 = ADD32(r4, (int16_t)RELOC_LO16(1, 0X7FF8));\n");
    EXPECT_EQ(text("sw $5, 0($4)", R_MIPS_LO16, 2, 0x10, true), "MEM_W((int16_t)REF_RELOC_LO16(2, 0X10), r4) = r5;\n");
    try {
        // R_MIPS_26 has the ELF number 4, which is the number in the message. It describes a jump
        // target and has no meaning for a 16-bit immediate.
        text("addiu $4, $4, 0", R_MIPS_26, 1, 0);
        FAIL() << "a jal relocation on an immediate must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected reloc type 4\n");
    }
}

TEST_F(CGeneratorText, StoreKindOutsideTheTableThrows) {
    std::ostringstream out;
    CGenerator gen(out);
    try {
        // The cast makes a kind that has no entry in the table. It must end in an exception, not
        // in missing or wrong text.
        gen.write_store(StoreOperation{StoreOpKind(10), OperandKind::Rt}, InstructionOperands{});
        FAIL() << "store kind 10 must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unhandled store op");
    }
}

TEST_F(CGeneratorText, OperationsWithFixedText) {
    TranslationContext context;
    context.functions.push_back(TranslatedFunction{.vram = 0x80001000, .name = "func_80001000_1000"});
    // Both symbols stand at index 0 of their own lists, so the section argument decides the name:
    // SectionImport gives imported_fn and section 2 gives ref_fn.
    context.import_symbols.push_back(ImportedSymbol{{"imported_fn", SectionImport, 0, true}, 0});
    context.ref_symbols.push_back(RefSymbol{"ref_fn", 2, 0x40, true});
    JumpTable table;
    table.vram = 0x80002000;
    // The address of the jump, not that of the table, goes into the names jr_addend_8000102C and
    // jump_table_8000102C, so two jumps in one function do not clash.
    table.jr_vram = 0x8000102C;

    std::ostringstream out;
    CGenerator gen(out);
    // No register use has been set, so no registers are declared and the calls below come without
    // saves or loads.
    gen.begin_function("func_80001000_1000", 0);
    gen.call_by_address(0x80001234);
    gen.call_by_register(25);
    gen.call_reference_symbol(context, SectionImport, 0, 0);
    gen.call_reference_symbol(context, 2, 0, 0x40);
    gen.call_local_function(context, 0);
    gen.call_by_name("static_0_80001100");
    gen.jump_to_label(LabelId::address(0x80001010));
    gen.place_label(LabelId::after_call(0));
    // Copies the index register into a variable of its own, which the switch then uses in place of
    // r2.
    gen.declare_jump_table_addend(table, 2);
    gen.begin_switch(context, table, 2);
    // The table has no entries filled in, so the bound of 1 in the expected text comes from this
    // single case. The addend counts bytes in 4-byte entries: 0 >> 2 is 0 and jumps, while 4 >> 2
    // is 1 and falls through to switch_error.
    gen.switch_case(0, LabelId::address(0x80001040));
    gen.switch_default(0x8000102C, 0x80002000);
    gen.end_switch();
    gen.check_float_mode(13);
    // The flag selects the view of the register: true checks f12.d, false checks f14.fl. Neither
    // check ends its line, so the next statement follows on the same one.
    gen.check_nan(12, true);
    gen.check_nan(14, false);
    gen.read_status(8);
    gen.write_status(9);
    gen.read_rounding_mode(10);
    // Register 0 as a source is written as 0, whereas as a destination it removes the statement.
    gen.write_rounding_mode(0);
    gen.system_call(0x80001050);
    // The address is printed in decimal here, unlike the other addresses: 0x80001054 is
    // 2147487828.
    gen.break_trap(0x80001054);
    gen.pause_thread();
    gen.trigger_event(3);
    gen.comment("0x80001000: nop");
    gen.return_from_function(context, 0);
    // The flag is read at each return, so the same generator writes a plain return before this
    // line and a traced one after it.
    context.trace_mode = true;
    gen.return_from_function(context, 0);
    // The semicolon before the closing brace gives a label at the very end a statement to belong
    // to, which C before C23 requires.
    gen.end_function();
    EXPECT_EQ(out.str(),
              "MAVLEN_FUNC void func_80001000_1000(uint8_t* MAVLEN_RESTRICT rdram, mavlen_context* MAVLEN_RESTRICT ctx) {\n"
              "    uint64_t hi = 0, lo = 0, result = 0;\n"
              "    int c1cs = 0;\n"
              "LOOKUP_FUNC(0x80001234)(rdram, ctx);\n"
              "LOOKUP_FUNC(r25)(rdram, ctx);\n"
              "imported_fn(rdram, ctx);\n"
              "ref_fn(rdram, ctx);\n"
              "func_80001000_1000(rdram, ctx);\n"
              "static_0_80001100(rdram, ctx);\n"
              "    goto L_80001010;\n"
              "after_0:\n"
              "gpr jr_addend_8000102C = r2;\n"
              "{ static void* const jump_table_8000102C[] = {\n"
              "&&L_80001040,\n"
              "};\n"
              "    if (__builtin_expect((jr_addend_8000102C >> 2) < 1, 1)) goto *jump_table_8000102C[jr_addend_8000102C >> 2];\n"
              "    switch_error(__func__, 0x8000102C, 0x80002000);\n"
              "}\n"
              "CHECK_FR(ctx, 13);\n    "
              "NAN_CHECK(f12.d); NAN_CHECK(f14.fl); "
              "r8 = cop0_status_read(ctx);\n"
              "cop0_status_write(ctx, r9);"
              "r10 = get_cop1_cs();\n"
              "set_cop1_cs(0);\n"
              "mavlen_syscall_handler(rdram, ctx, 0x80001050);\n"
              "do_break(2147487828);\n"
              "pause_self(rdram);\n"
              "mavlen_trigger_event(rdram, ctx, base_event_index + 3);\n"
              "// 0x80001000: nop\n"
              "return;\n"
              "TRACE_RETURN()\n    return;\n"
              ";}\n");
}

// With the function's register use, registers are locals: declared and loaded
// at entry, written back before every call out, trap and return, loaded again
// after calls, and the register mode read again wherever it may have changed.
TEST_F(CGeneratorText, RegisterLocalsMeetTheContextAtEveryCallOut) {
    TranslationContext context;
    context.functions.push_back(TranslatedFunction{.vram = 0x80001000, .name = "callee"});
    RegisterUse use;
    use.gprs.set(4).set(25).set(29);
    // Only r4 is written, so r4 alone of the three is saved, while r25 and r29 are just loaded.
    use.gprs_written.set(4);
    use.fprs.set(2).set(3);
    // The code names only f3, but its word may lie in f2, so both must be declared, saved and
    // loaded.
    use.fprs_written.set(2).set(3);
    // Asks for the fr_mode local, which the two odd register moves below test.
    use.odd_words = true;

    std::ostringstream out;
    CGenerator gen(out);
    gen.set_register_use(use);
    gen.begin_function("f", 0);
    const auto words = translator_test::assemble_lines({"mtc1 $4, $f3", "mfc1 $4, $f3"});
    for (std::uint32_t word : words) {
        rabbitizer::InstructionCpu instr(word, 0x80001000);
        gen.write_unary_op(unary_operations.at(instr.getUniqueId()), operands_of(instr));
    }
    gen.call_local_function(context, 0);
    gen.call_by_register(25);
    // Writing the status can switch the register mode, so fr_mode is read again, but the registers
    // themselves are not reloaded.
    gen.write_status(4);
    gen.break_trap(0x80001054);
    gen.return_from_function(context, 0);
    gen.end_function();
    // Holds the written registers only; storing an unchanged one would add nothing.
    const std::string save = "ctx->r4 = r4; ctx->f2 = f2; ctx->f3 = f3;\n    ";
    // Covers every register in use, written or not, since a callee may change r25 and r29 even
    // though this function does not.
    const std::string load = "    r4 = ctx->r4; r25 = ctx->r25; r29 = ctx->r29; f2 = ctx->f2; f3 = ctx->f3; "
                             "fr_mode = MAVLEN_FR_MODE(ctx);\n";
    // The last save comes from end_function and serves control that reaches the closing brace
    // without a return.
    EXPECT_EQ(out.str(),
              "MAVLEN_FUNC void f(uint8_t* MAVLEN_RESTRICT rdram, mavlen_context* MAVLEN_RESTRICT ctx) {\n"
              "    uint64_t hi = 0, lo = 0, result = 0;\n"
              "    int c1cs = 0;\n"
              "    gpr r4 = ctx->r4, r25 = ctx->r25, r29 = ctx->r29;\n"
              "    fpr f2 = ctx->f2, f3 = ctx->f3;\n"
              "    int fr_mode = MAVLEN_FR_MODE(ctx);\n"
              "{ uint32_t odd_word = r4; if (fr_mode) f3.fl = BITS_FL(odd_word); else f2.u32_upper = odd_word; }\n"
              "r4 = (int32_t)(fr_mode ? FL_BITS(f3.fl) : f2.u32_upper);\n" +
                  save + "callee(rdram, ctx);\n" + load +
                  save + "LOOKUP_FUNC(r25)(rdram, ctx);\n" + load +
                  save + "cop0_status_write(ctx, r4); fr_mode = MAVLEN_FR_MODE(ctx);" +
                  save + "do_break(2147487828);\n" +
                  save + "return;\n"
                  "    " + save + ";}\n");
}

// A result outside the written set would be lost at the next save: the
// generator refuses to write it.
TEST_F(CGeneratorText, ResultOutsideTheRegisterUseThrows) {
    std::ostringstream out;
    CGenerator gen(out);
    RegisterUse use;
    // r4 and r5 are both declared as used, so the missing written bit for r4 is the only thing
    // that can cause the throw.
    use.gprs.set(4).set(5);
    use.gprs_written.set(5);
    gen.set_register_use(use);
    const auto words = translator_test::assemble_lines({"addiu $4, $5, 1"});
    rabbitizer::InstructionCpu instr(words.at(0), 0x80001000);
    EXPECT_THROW(gen.write_two_operand_op(two_operand_operations.at(instr.getUniqueId()), operands_of(instr)),
                 std::logic_error);
    // The status read writes its result without a table row and must apply the same guard.
    EXPECT_THROW(gen.read_status(4), std::logic_error);
}

// What the driver finds a function naming: results, operands, the driver's own
// cases, and both halves an odd register's word may be in.
TEST_F(CGeneratorText, RegisterUseOfInstructions) {
    const auto words = translator_test::assemble_lines(
        {"addiu $4, $5, 1", "sw $6, 0($29)", "mtc1 $7, $f5", "add.s $f0, $f12, $f14", "mfc0 $8, $12",
         "mult $9, $10", "jalr $31, $25", "nop", "jr $31", "beq $11, $0, 8", "swc1 $f3, 4($29)"});
    std::vector<rabbitizer::InstructionCpu> instructions;
    // Each instruction gets its own address, 4 bytes after the one before.
    for (std::size_t i = 0; i < words.size(); ++i)
        instructions.emplace_back(words[i], 0x80001000 + 4 * std::uint32_t(i));
    const RegisterUse use = register_use(instructions);
    auto bits = [](std::initializer_list<int> regs) {
        std::bitset<32> b;
        for (int r : regs) b.set(std::size_t(r));
        return b;
    };
    // r31 is absent although jalr names it as its link register, and the 0 compared by beq is not
    // listed either.
    EXPECT_EQ(use.gprs, bits({4, 5, 6, 7, 8, 9, 10, 11, 25, 29})) << "a return names no register";
    // Only addiu and mfc0 write a general register here; mult leaves its result in hi and lo.
    EXPECT_EQ(use.gprs_written, bits({4, 8}));
    // f5 brings in f4 and f3 brings in f2, the even registers that may hold their words.
    EXPECT_EQ(use.fprs, bits({0, 2, 3, 4, 5, 12, 14}));
    // f2 and f3 are missing because swc1 only reads them, while mtc1 may write either f4 or f5.
    EXPECT_EQ(use.fprs_written, bits({0, 4, 5}));
    EXPECT_TRUE(use.odd_words);
}

// The 32-bit product is formed in 64 bits and split: 0x10000 times 0x10000 is 0x100000000, so lo
// gets 0 and hi gets 1. The other forms go through helpers that write lo and hi by pointer. An id
// that is no multiply or divide of this set writes nothing and does not throw.
TEST_F(CGeneratorText, MultiplyAndDivide) {
    const struct {
        Id id;
        const char* text;
    } cases[] = {
        {Id::cpu_mult, "result = S64(S32(r4)) * S64(S32(r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {Id::cpu_multu, "result = U64(U32(r4)) * U64(U32(r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {Id::cpu_dmult, "DMULT(S64(r4), S64(r5), &lo, &hi);\n"},
        {Id::cpu_dmultu, "DMULTU(U64(r4), U64(r5), &lo, &hi);\n"},
        {Id::cpu_div, "DIV32(S32(r4), S32(r5), &lo, &hi);\n"},
        {Id::cpu_divu, "DIVU32(U32(r4), U32(r5), &lo, &hi);\n"},
        {Id::cpu_ddiv, "DDIV(S64(r4), S64(r5), &lo, &hi);\n"},
        {Id::cpu_ddivu, "DDIVU(U64(r4), U64(r5), &lo, &hi);\n"},
        {Id::cpu_sn64_div, ""},
        {Id::cpu_addu, ""},
    };
    for (const auto& c : cases) {
        // A new stream for each case keeps the text of earlier ones out of the comparison.
        std::ostringstream out;
        CGenerator gen(out);
        gen.multiply_divide(c.id, 4, 5);
        EXPECT_EQ(out.str(), c.text) << rabbitizer::InstrId::getOpcodeName(c.id);
    }
}

} // namespace
