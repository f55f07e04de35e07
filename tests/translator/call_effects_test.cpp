// What the translation tool knows of each function's effects on the register
// context, and the stores and loads the C form then puts around a direct call.
#include "N64Mavlen/cgenerator.h"
#include "N64Mavlen/driver.h"
#include "decoder_config.h"
#include "mips_tools.h"
#include "one_section.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace N64Mavlen;
using translator_test::assemble_lines;

namespace {

// The tests assemble short MIPS functions into one section, have their register effects
// summarised, then compare the resulting bit sets or translate a caller and inspect the lines on
// either side of its call. They share the fixture's context: add returns the index of a function,
// summarise fills context.context_effects, and translate reads what is there, so the three run in
// that order. Jump targets in the assembly are absolute and must agree with kBase plus the offset
// given to add: jal 0x80001100 reaches the function at kBase + 0x100.
constexpr std::uint32_t kBase = 0x80001000;

// Builds an expected register set from register numbers. A number outside 0 to 31 makes
// bitset::set throw std::out_of_range, so a typing slip cannot pass as an empty bit.
std::bitset<32> regs(std::initializer_list<int> list) {
    std::bitset<32> b;
    for (int r : list) b.set(std::size_t(r));
    return b;
}

class CallEffects : public ::testing::Test {
protected:
    // The returned index serves both context.functions and context.context_effects, so functions
    // must not be reordered after they are added.
    std::size_t add(const std::string& name, std::uint32_t vram, const std::vector<std::string>& lines) {
        return section.add_words(name, vram, assemble_lines(lines));
    }
    void summarise(std::vector<bool> own = {}) {
        // An empty list means that every function counts as the tool's own. The size is taken
        // here, so functions added later have no flag.
        if (own.empty()) own.assign(context.functions.size(), true);
        summarise_context_effects(context, own);
    }
    std::string translate(std::size_t index) {
        std::ostringstream text;
        // Keeps what the tool prints out of the test's output. The capture has to end before the
        // next one starts, because gtest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        const bool ok = translate_function(context, index, text, statics, false);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok);
        return text.str();
    }
    // The statements written just before and just after the call of `callee`.
    static std::pair<std::string, std::string> around(const std::string& text, const std::string& callee) {
        // The match includes the indentation and the newline, and only the first such call in the
        // text is found.
        const std::string call = "    " + callee + "(rdram, ctx);\n";
        const auto at = text.find(call);
        // A missing call gives two empty strings, which then fail the callers' checks for expected
        // stores and loads.
        if (at == std::string::npos) return {};
        // Position at - 1 is the newline that ends the previous line, so the search starts at at -
        // 2 to find the newline before that one.
        const auto before = text.rfind('\n', at - 2);
        const auto after_end = text.find('\n', at + call.size());
        // The first string keeps its closing newline and the second does not, which matters where
        // the loads are compared whole.
        return {text.substr(before + 1, at - before - 1), text.substr(at + call.size(), after_end - at - call.size())};
    }

    // No test names this member. Being declared first, it is constructed before the section and
    // destroyed after it.
    translator_test::TranslatorDecoderConfig config_;
    translator_test::OneSection section{kBase, 0x1000};
    // Bound to a member of section, so section has to stay declared above it.
    TranslationContext& context = section.context;
    StaticFunctionLists statics = StaticFunctionLists(1);
};

TEST_F(CallEffects, SummariesFollowCalleesAndStopAtWhatCannotBeFollowed) {
    // t5 = t6 + a0: reads t6 and a0, changes t5 and v0.
    const auto leaf = add("leaf", kBase + 0x100, {"addu $13, $14, $4", "jr $31", "addiu $2, $13, 3"});
    // Calls the leaf and changes t9 besides.
    const auto caller = add("caller", kBase + 0x200,
                            {"addiu $29, $29, -8", "sw $31, 4($29)", "jal 0x80001100", "addiu $25, $0, 1",
                             "lw $31, 4($29)", "jr $31", "addiu $29, $29, 8"});
    // Two that call each other: each has the other's effects.
    const auto ping = add("ping", kBase + 0x300, {"beq $4, $0, out", "addiu $24, $24, 1", "j 0x80001400",
                                                  "addiu $4, $4, -1", "out: jr $31", "nop"});
    // A jump to another function's start counts like a call. Ping changes r4 and r24, pong changes
    // r15 in its delay slot, and the cycle must give both the union {4, 15, 24}.
    const auto pong = add("pong", kBase + 0x400, {"j 0x80001300", "sll $15, $4, 1"});
    const auto traps = add("traps", kBase + 0x500, {"syscall", "jr $31", "nop"});
    const auto through_register = add("through_register", kBase + 0x600, {"jalr $25", "nop", "jr $31", "nop"});
    // Nothing here is untraceable in itself; the function is unknown only because its callee at
    // 0x80001500 is.
    const auto calls_trap = add("calls_trap", kBase + 0x700, {"jal 0x80001500", "nop", "jr $31", "nop"});
    const auto native = add("native", kBase + 0x800, {"jr $31", "addiu $2, $4, 1"});
    const auto calls_native = add("calls_native", kBase + 0x900, {"jal 0x80001800", "nop", "jr $31", "nop"});
    const auto status = add("status", kBase + 0xA00, {"mtc0 $4, $12", "jr $31", "nop"});
    // A jump through a register other than r31, with no jump table recorded in the context, leaves
    // the target open.
    const auto table = add("table", kBase + 0xB00, {"jr $4", "nop"});

    std::vector<bool> own(context.functions.size(), true);
    // Native's code is as simple as the leaf's, so this flag alone makes it unknown, and
    // calls_native with it.
    own[native] = false;
    summarise(own);
    ASSERT_EQ(context.context_effects.size(), context.functions.size());
    const auto& e = context.context_effects;

    ASSERT_TRUE(e[leaf].known);
    // r2 is only written by the leaf, yet it belongs to the read set, as does r13: a function
    // loads the registers it uses from the context at entry. The return through r31 adds nothing.
    EXPECT_EQ(e[leaf].gprs_read, regs({2, 4, 13, 14}));
    EXPECT_EQ(e[leaf].gprs_changed, regs({2, 13}));
    EXPECT_TRUE(e[leaf].fprs_read.none());

    ASSERT_TRUE(e[caller].known);
    // The leaf's sets joined with the caller's own r25, r29 and r31. r29 and r31 are back to their
    // old values at the return, but any write counts as a change.
    EXPECT_EQ(e[caller].gprs_read, regs({2, 4, 13, 14, 25, 29, 31}));
    EXPECT_EQ(e[caller].gprs_changed, regs({2, 13, 25, 29, 31}));

    ASSERT_TRUE(e[ping].known && e[pong].known);
    EXPECT_EQ(e[ping].gprs_changed, regs({4, 15, 24}));
    EXPECT_EQ(e[pong].gprs_changed, e[ping].gprs_changed);
    EXPECT_EQ(e[pong].gprs_read, e[ping].gprs_read);

    for (std::size_t f : {traps, through_register, calls_trap, native, calls_native, status, table})
        EXPECT_FALSE(e[f].known) << context.functions[f].name;
}

TEST_F(CallEffects, ADirectCallStoresWhatTheCalleeReadsAndLoadsWhatItChanges) {
    add("leaf", kBase + 0x100, {"addu $13, $14, $4", "jr $31", "addiu $2, $13, 3"});
    add("unknown", kBase + 0x200, {"syscall", "jr $31", "nop"});
    // t4 and t7 are left alone by the leaf, t6 is read by it and t5 changed.
    const auto caller = add("caller", kBase,
                            {"addiu $29, $29, -8", "sw $31, 4($29)", "addiu $14, $5, 0x66", "addiu $15, $6, 0x77",
                             "xor $12, $4, $7", "addiu $13, $7, 0x55", "jal 0x80001100", "addiu $4, $4, 9",
                             "addu $3, $2, $13", "addu $3, $3, $15", "jal 0x80001200", "xor $3, $3, $12",
                             "addu $2, $2, $15", "lw $31, 4($29)", "jr $31", "addiu $29, $29, 8"});
    summarise();
    const std::string text = translate(caller);
    const auto [stores, loads] = around(text, "leaf");
    // r4 is set in the delay slot, which must take effect before the stores. r29 is expected
    // although the leaf does not use it.
    for (const char* r : {"ctx->r4 =", "ctx->r13 =", "ctx->r14 =", "ctx->r29 ="})
        EXPECT_NE(stores.find(r), std::string::npos) << r << " in: " << stores;
    // Both are written before the call, but the leaf reads neither, so their stores can wait.
    for (const char* r : {"ctx->r12 =", "ctx->r15 ="}) EXPECT_EQ(stores.find(r), std::string::npos) << stores;
    // r3 is loaded along with r2, the other MIPS result register, although the leaf's summary does
    // not name it.
    EXPECT_EQ(loads, "    r2 = ctx->r2; r3 = ctx->r3; r13 = ctx->r13;");

    // What the leaf left dirty is stored before a call of unknown effects, and
    // everything is loaded after it.
    const auto [stores2, loads2] = around(text, "unknown");
    for (const char* r : {"ctx->r12 =", "ctx->r15 =", "ctx->r3 ="})
        EXPECT_NE(stores2.find(r), std::string::npos) << r << " in: " << stores2;
    for (const char* r : {"r12 = ctx->r12;", "r15 = ctx->r15;", "r31 = ctx->r31;"})
        EXPECT_NE(loads2.find(r), std::string::npos) << r << " in: " << loads2;
}

// The tool decodes each function once for the summaries and its
// translation: the summaries and the text are those of decoding apart, and a
// decode that does not fit the function (stale, or of a stubbed one) is
// decoded again.
TEST_F(CallEffects, OneDecodeServesTheSummariesAndTheTranslation) {
    const auto leaf = add("leaf", kBase + 0x100, {"addu $13, $14, $4", "jr $31", "addiu $2, $13, 3"});
    const auto caller = add("caller", kBase,
                            {"addiu $29, $29, -8", "sw $31, 4($29)", "addiu $15, $6, 0x77", "jal 0x80001100",
                             "nop", "addu $2, $2, $15", "lw $31, 4($29)", "jr $31", "addiu $29, $29, 8"});
    const std::vector<bool> own(context.functions.size(), true);
    summarise_context_effects(context, own);
    const std::vector<ContextEffects> apart = context.context_effects;
    // Translated while the separately made summaries are still in place, since they shape the text
    // around the call.
    const std::string caller_apart = translate(caller), leaf_apart = translate(leaf);
    ASSERT_TRUE(apart[caller].known && apart[leaf].known);

    std::vector<DecodedFunction> decoded(context.functions.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) decode_function(context.functions[i], decoded[i]);
    EXPECT_EQ(decoded[caller].instructions.size(), context.functions[caller].words.size());
    EXPECT_TRUE(decoded[caller].use.gprs.test(15) && decoded[caller].use.gprs_written.test(31));
    // Cleared so that the comparisons below cannot pass on results left from the first run.
    context.context_effects.clear();
    summarise_context_effects(context, own, decoded);
    ASSERT_EQ(context.context_effects.size(), apart.size());
    for (std::size_t i = 0; i < apart.size(); ++i) {
        EXPECT_EQ(context.context_effects[i].known, apart[i].known);
        EXPECT_EQ(context.context_effects[i].gprs_read, apart[i].gprs_read);
        EXPECT_EQ(context.context_effects[i].gprs_changed, apart[i].gprs_changed);
    }
    // Same as translate, but hands over a ready decode.
    auto translate_decoded = [&](std::size_t index, const DecodedFunction& d) {
        std::ostringstream text;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(translate_function(context, index, text, statics, false, d));
        testing::internal::GetCapturedStdout();
        return text.str();
    };
    EXPECT_EQ(translate_decoded(caller, decoded[caller]), caller_apart);
    // The leaf's decode given to the caller does not fit it: decoded again.
    EXPECT_EQ(translate_decoded(caller, decoded[leaf]), caller_apart);
    // An empty decode has no instructions against the leaf's three words, so translation must
    // decode for itself.
    EXPECT_EQ(translate_decoded(leaf, DecodedFunction{}), leaf_apart);
    // Without a decode the summaries know nothing of the function.
    decoded[leaf] = DecodedFunction{};
    summarise_context_effects(context, own, decoded);
    // Unlike translation, the summaries do not fall back to decoding, and the caller becomes
    // unknown through its call although its own decode is intact.
    EXPECT_FALSE(context.context_effects[leaf].known);
    EXPECT_FALSE(context.context_effects[caller].known);
}

// summarise is not called, so context_effects stays empty. r15 is the telling register: the leaf
// does not touch it, and with a summary it would be neither stored nor loaded here.
TEST_F(CallEffects, WithoutASummaryEveryCallStoresAndLoadsEverything) {
    add("leaf", kBase + 0x100, {"addu $13, $14, $4", "jr $31", "addiu $2, $13, 3"});
    const auto caller = add("caller", kBase,
                            {"addiu $15, $6, 0x77", "jal 0x80001100", "nop", "addu $2, $2, $15", "jr $31", "nop"});
    const std::string text = translate(caller);
    const auto [stores, loads] = around(text, "leaf");
    EXPECT_NE(stores.find("ctx->r15 ="), std::string::npos) << stores;
    EXPECT_NE(loads.find("r15 = ctx->r15;"), std::string::npos) << loads;
}

} // namespace
