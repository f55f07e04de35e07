// The C text of single instructions: names, operand forms and expressions,
// from words the cross assembler made, through the operation tables.
#include "N64Mavlen/cgenerator.h"
#include "N64Mavlen/driver.h"
#include "decoder_config.h"
#include "mips_tools.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace N64Mavlen;
using Id = rabbitizer::InstrId::UniqueId;

namespace {

class CGeneratorText : public ::testing::Test {
protected:
    // The text the generator writes for one instruction's table row, with an
    // optional relocation (type, section, offset, tagged).
    static std::string text(const std::string& line, std::uint8_t reloc_type = 0, std::uint32_t section = 0,
                            std::uint32_t offset = 0, bool tagged = false) {
        const auto words = translator_test::assemble_lines({line});
        rabbitizer::InstructionCpu instr(words.at(0), 0x80001000);
        InstructionOperands o = operands_of(instr);
        o.reloc_type = reloc_type;
        o.reloc_section_index = section;
        o.reloc_target_section_offset = offset;
        o.reloc_tag_as_reference = tagged;
        std::ostringstream out;
        CGenerator gen(out);
        const Id id = instr.getUniqueId();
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

    translator_test::TranslatorDecoderConfig config_;
};

TEST_F(CGeneratorText, RowsOfTheTables) {
    const struct {
        const char* line;
        const char* text;
    } cases[] = {
        {"addiu $4, $29, -24", "ctx->r4 = ADD32(ctx->r29, -0X18);\n"},
        {"addiu $4, $5, 0xFFFF", "ctx->r4 = ADD32(ctx->r5, -0X1);\n"},
        {"andi $4, $5, 0xFFFF", "ctx->r4 = ctx->r5 & 0XFFFF;\n"},
        {"ori $4, $0, 0", "ctx->r4 = 0 | 0X0;\n"},
        {"lui $4, 0x8000", "ctx->r4 = S32(0X8000 << 16);\n"},
        {"slt $4, $5, $0", "ctx->r4 = SIGNED(ctx->r5) < SIGNED(0) ? 1 : 0;\n"},
        {"sltiu $4, $5, -1", "ctx->r4 = ctx->r5 < -0X1 ? 1 : 0;\n"},
        {"nor $4, $5, $6", "ctx->r4 = ~(ctx->r5 | ctx->r6);\n"},
        {"sll $4, $5, 31", "ctx->r4 = S32(ctx->r5 << 31);\n"},
        {"srl $4, $5, 4", "ctx->r4 = S32(U32(ctx->r5) >> 4);\n"},
        {"srav $4, $5, $6", "ctx->r4 = S32(SIGNED(ctx->r5) >> (ctx->r6 & 31));\n"},
        {"dsrl $9, $8, 4", "ctx->r9 = ctx->r8 >> 4;\n"},
        {"dsll32 $9, $8, 3", "ctx->r9 = ctx->r8 << (3 + 32);\n"},
        {"dsrav $9, $8, $7", "ctx->r9 = SIGNED(ctx->r8) >> (ctx->r7 & 63);\n"},
        {"daddu $2, $4, $5", "ctx->r2 = ctx->r4 + ctx->r5;\n"},
        {"lw $4, -4($5)", "ctx->r4 = MEM_W(ctx->r5, -0X4);\n"},
        {"lbu $4, 7($5)", "ctx->r4 = MEM_BU(ctx->r5, 0X7);\n"},
        {"ld $4, 8($5)", "ctx->r4 = LD(ctx->r5, 0X8);\n"},
        {"lwl $4, 1($5)", "ctx->r4 = do_lwl(rdram, ctx->r4, ctx->r5, 0X1);\n"},
        {"lwr $4, 4($5)", "ctx->r4 = do_lwr(rdram, ctx->r4, ctx->r5, 0X4);\n"},
        {"lwc1 $f5, 0($4)", "ctx->f_odd[(5 - 1) * 2] = MEM_W(ctx->r4, 0X0);\n"},
        {"ldc1 $f4, 0($4)", "ctx->f4.u64 = LD(ctx->r4, 0X0);\n"},
        {"mtc1 $4, $f5", "ctx->f_odd[(5 - 1) * 2] = ctx->r4;\n"},
        {"mtc1 $4, $f4", "ctx->f4.u32l = ctx->r4;\n"},
        {"mfc1 $4, $f7", "ctx->r4 = (int32_t)ctx->f_odd[(7 - 1) * 2];\n"},
        {"mflo $4", "ctx->r4 = lo;\n"},
        {"add.s $f0, $f12, $f14", "ctx->f0.fl = ctx->f12.fl + ctx->f14.fl;\n"},
        {"mul.d $f0, $f12, $f14", "ctx->f0.d = MUL_D(ctx->f12.d, ctx->f14.d);\n"},
        {"neg.s $f0, $f2", "ctx->f0.fl = -ctx->f2.fl;\n"},
        {"sqrt.d $f0, $f2", "ctx->f0.d = sqrt(ctx->f2.d);\n"},
        {"cvt.s.w $f0, $f3", "ctx->f0.fl = CVT_S_W(ctx->f_odd[(3 - 1) * 2]);\n"},
        {"trunc.w.d $f0, $f2", "ctx->f0.u32l = TRUNC_W_D(ctx->f2.d);\n"},
        {"round.w.s $f0, $f2", "ctx->f0.u32l = ROUND_W_S(ctx->f2.fl);\n"},
        {"floor.w.d $f0, $f2", "ctx->f0.u32l = FLOOR_W_D(ctx->f2.d);\n"},
        {"c.lt.s $f12, $f14", "c1cs = ctx->f12.fl < ctx->f14.fl;\n"},
        {"c.f.s $f12, $f14", "c1cs = 0;\n"},
        {"c.eq.d $f12, $f14", "c1cs = ctx->f12.d == ctx->f14.d;\n"},
        {"bltz $4, 8", "if (SIGNED(ctx->r4) < 0) {\n"},
        {"bgezal $4, 8", "if (SIGNED(ctx->r4) >= 0) {\n"},
        {"beq $4, $0, 8", "if (ctx->r4 == 0) {\n"},
        {"bnel $4, $5, 8", "if (ctx->r4 != ctx->r5) {\n"},
        {"bc1f 8", "if (!c1cs) {\n"},
        {"bc1t 8", "if (c1cs) {\n"},
        {"sw $5, 0($4)", "MEM_W(0X0, ctx->r4) = ctx->r5;\n"},
        {"sh $6, 4($4)", "MEM_H(0X4, ctx->r4) = ctx->r6;\n"},
        {"sb $0, -1($4)", "MEM_B(-0X1, ctx->r4) = 0;\n"},
        {"sd $7, 16($4)", "SD(ctx->r7, 0X10, ctx->r4);\n"},
        {"swl $5, 9($4)", "do_swl(rdram, 0X9, ctx->r4, ctx->r5);\n"},
        {"sdr $5, 7($4)", "do_sdr(rdram, 0X7, ctx->r4, ctx->r5);\n"},
        {"swc1 $f3, 0($29)", "MEM_W(0X0, ctx->r29) = ctx->f_odd[(3 - 1) * 2];\n"},
        {"sdc1 $f2, 8($29)", "SD(ctx->f2.u64, 0X8, ctx->r29);\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.line), c.text) << c.line;
}

TEST_F(CGeneratorText, ResultsForTheZeroRegisterAreDiscarded) {
    for (const char* line : {"addu $0, $4, $5", "lui $0, 1", "lw $0, 0($4)", "lwl $0, 1($4)", "mfc1 $0, $f2", "mflo $0"})
        EXPECT_EQ(text(line), "") << line;
    std::ostringstream out;
    CGenerator gen(out);
    gen.read_status(0);
    gen.read_rounding_mode(0);
    EXPECT_EQ(out.str(), "");
}

TEST_F(CGeneratorText, RelocatedImmediates) {
    EXPECT_EQ(text("lui $4, 0", R_MIPS_HI16, 3, 0x120, true), "ctx->r4 = S32(REF_RELOC_HI16(3, 0X120) << 16);\n");
    EXPECT_EQ(text("lw $4, 0($5)", R_MIPS_LO16, 3, 0x120, false),
              "ctx->r4 = MEM_W(ctx->r5, (int16_t)RELOC_LO16(3, 0X120));\n");
    EXPECT_EQ(text("addiu $4, $4, 0", R_MIPS_LO16, 1, 0x7FF8, false),
              "ctx->r4 = ADD32(ctx->r4, (int16_t)RELOC_LO16(1, 0X7FF8));\n");
    EXPECT_EQ(text("sw $5, 0($4)", R_MIPS_LO16, 2, 0x10, true), "MEM_W((int16_t)REF_RELOC_LO16(2, 0X10), ctx->r4) = ctx->r5;\n");
    try {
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
        gen.write_store(StoreOperation{StoreOpKind(10), OperandKind::Rt}, InstructionOperands{});
        FAIL() << "store kind 10 must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unhandled store op");
    }
}

TEST_F(CGeneratorText, OperationsWithFixedText) {
    TranslationContext context;
    context.functions.push_back(TranslatedFunction{.vram = 0x80001000, .name = "func_80001000_1000"});
    context.import_symbols.push_back(ImportedSymbol{{"imported_fn", SectionImport, 0, true}, 0});
    context.ref_symbols.push_back(RefSymbol{"ref_fn", 2, 0x40, true});
    JumpTable table;
    table.vram = 0x80002000;
    table.jr_vram = 0x8000102C;

    std::ostringstream out;
    CGenerator gen(out);
    gen.begin_function("func_80001000_1000", 0);
    gen.call_by_address(0x80001234);
    gen.call_by_register(25);
    gen.call_reference_symbol(context, SectionImport, 0, 0);
    gen.call_reference_symbol(context, 2, 0, 0x40);
    gen.call_local_function(context, 0);
    gen.call_by_name("static_0_80001100");
    gen.jump_to_label("L_80001010");
    gen.place_label("after_0");
    gen.declare_jump_table_addend(table, 2);
    gen.begin_switch(context, table, 2);
    gen.switch_case(0, "L_80001040");
    gen.switch_default(0x8000102C, 0x80002000);
    gen.end_switch();
    gen.check_float_mode(13);
    gen.check_nan(12, true);
    gen.check_nan(14, false);
    gen.read_status(8);
    gen.write_status(9);
    gen.read_rounding_mode(10);
    gen.write_rounding_mode(0);
    gen.system_call(0x80001050);
    gen.break_trap(0x80001054);
    gen.pause_thread();
    gen.trigger_event(3);
    gen.comment("0x80001000: nop");
    gen.return_from_function(context, 0);
    context.trace_mode = true;
    gen.return_from_function(context, 0);
    gen.end_function();
    EXPECT_EQ(out.str(),
              "MAVLEN_FUNC void func_80001000_1000(uint8_t* MAVLEN_RESTRICT rdram, mavlen_context* MAVLEN_RESTRICT ctx) {\n"
              "    uint64_t hi = 0, lo = 0, result = 0;\n"
              "    int c1cs = 0;\n"
              "LOOKUP_FUNC(0x80001234)(rdram, ctx);\n"
              "LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"
              "imported_fn(rdram, ctx);\n"
              "ref_fn(rdram, ctx);\n"
              "func_80001000_1000(rdram, ctx);\n"
              "static_0_80001100(rdram, ctx);\n"
              "    goto L_80001010;\n"
              "after_0:\n"
              "gpr jr_addend_8000102C = ctx->r2;\n"
              "switch (jr_addend_8000102C >> 2) {\n"
              "case 0: goto L_80001040; break;\n"
              "default: switch_error(__func__, 0x8000102C, 0x80002000);\n"
              "}\n"
              "CHECK_FR(ctx, 13);\n    "
              "NAN_CHECK(ctx->f12.d); NAN_CHECK(ctx->f14.fl); "
              "ctx->r8 = cop0_status_read(ctx);\n"
              "cop0_status_write(ctx, ctx->r9);"
              "ctx->r10 = get_cop1_cs();\n"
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

TEST_F(CGeneratorText, MultiplyAndDivide) {
    const struct {
        Id id;
        const char* text;
    } cases[] = {
        {Id::cpu_mult, "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {Id::cpu_multu, "result = U64(U32(ctx->r4)) * U64(U32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {Id::cpu_dmult, "DMULT(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {Id::cpu_dmultu, "DMULTU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {Id::cpu_div, "DIV32(S32(ctx->r4), S32(ctx->r5), &lo, &hi);\n"},
        {Id::cpu_divu, "DIVU32(U32(ctx->r4), U32(ctx->r5), &lo, &hi);\n"},
        {Id::cpu_ddiv, "DDIV(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {Id::cpu_ddivu, "DDIVU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {Id::cpu_sn64_div, ""},
        {Id::cpu_addu, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        CGenerator gen(out);
        gen.multiply_divide(c.id, 4, 5);
        EXPECT_EQ(out.str(), c.text) << rabbitizer::InstrId::getOpcodeName(c.id);
    }
}

} // namespace
