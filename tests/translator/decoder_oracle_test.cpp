// The decoder against independent disassemblers: every word of the assembler
// corpus, of compiled programs and of a random sample must read as objdump
// reads it; capstone is the second opinion where objdump's text differs in form.
#include "disasm_compare.h"
#include "mips_harness/elf_file.h"
#include "mips_tools.h"
#include "rabbitizer.hpp"

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

using rabbitizer::InstructionCpu;
using Id = rabbitizer::InstrId::UniqueId;
using namespace translator_test;

namespace {

// Runs instruction words through the decoder and through objdump or capstone, and compares the
// results as normalized mnemonics and operand tokens instead of raw text. The suite set-up first
// learns how each tool spells the registers; normalize then turns both texts into tokens with
// those tables, and the canonical forms remove the remaining differences in spelling. Words come
// from the corpus files, from compiled programs and from seeded random generation, so a failure
// can be repeated. Decoding depends on the global RabbitizerConfig_Cfg, which the fixture saves
// before each test and restores after it. The bulk comparisons gather mismatches in a Report, so
// that one run shows many of them.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits what follows the first blank at the commas and trims each piece, so "mfc0 a0, $12" gives
// "a0" and "$12". A text without a blank has no operands and gives an empty vector, on which the
// at() calls of the callers throw.
std::vector<std::string> operand_texts(std::string_view text) {
    std::vector<std::string> out;
    auto space = text.find_first_of(" \t");
    if (space == std::string_view::npos) return out;
    std::string rest(text.substr(space));
    std::stringstream ss(rest);
    std::string piece;
    while (std::getline(ss, piece, ',')) {
        piece.erase(0, piece.find_first_not_of(" \t"));
        piece.erase(piece.find_last_not_of(" \t") + 1);
        out.push_back(piece);
    }
    return out;
}

// The answer comes from the decoder and is handed to normalize for both texts of a word. Both
// sides are therefore read by the same rule, and a difference cannot come from taking one number
// as an address and the other as a plain value.
bool is_address_operand(const InstructionCpu& in) { return in.isBranch() || in.isJumpWithAddress(); }

// Names objdump accepts in MIPS III objects for encodings the VR4300 lacks:
// jalx (the MIPS16 extension's jump), wait, and the coprocessor-0 control
// moves of MIPS I (the R4000 family has no such registers).
bool not_on_this_cpu(std::string_view objdump_text) {
    // Without a tab find returns npos and substr keeps the whole text, which is how a mnemonic
    // printed without operands, such as wait, still matches.
    const std::string_view mnemonic = objdump_text.substr(0, objdump_text.find('\t'));
    return mnemonic == "jalx" || mnemonic == "wait" || mnemonic == "cfc0" || mnemonic == "ctc0";
}

// Pseudo forms off and restored afterwards.
class OracleTest : public ::testing::Test {
protected:
    // Runs once, before the SetUp of the first test, because the learned tables are static and
    // shared by the whole suite.
    static void SetUpTestSuite() { learn_register_names(); }
    void SetUp() override {
        // The whole configuration is saved, not just the pseudo switch, since tests also change
        // toolchainTweaks. TearDown runs even after a failed ASSERT, so no change leaks into the
        // next test.
        saved_ = RabbitizerConfig_Cfg;
        RabbitizerConfig_Cfg.pseudos.enablePseudos = false;
    }
    void TearDown() override { RabbitizerConfig_Cfg = saved_; }

    // Register names as each tool prints them, learned from words whose
    // register numbers the assembler chose.
    static void learn_register_names() {
        // Emits three words per register number n: the or shows n as a general register, the mfc0
        // as a coprocessor-0 register and the cfc1 as a floating-point control register. They land
        // at dump indexes 3n, 3n + 1 and 3n + 2, hence the 96 lines required below. The noat
        // directive lets the source name $1 without an objection from the assembler.
        TempDir dir;
        std::string source = "    .set noat\n    .text\n";
        for (int n = 0; n < 32; ++n) {
            source += "    or $" + std::to_string(n) + ", $zero, $zero\n";
            source += "    mfc0 $a0, $" + std::to_string(n) + "\n";
            source += "    cfc1 $a0, $" + std::to_string(n) + "\n";
        }
        const auto obj = assemble(dir.path(), "names", source);
        const auto dump = objdump(obj, true);
        ASSERT_EQ(dump.size(), 96u);
        RabbitizerConfig saved = RabbitizerConfig_Cfg;
        // No SetUp has run at this point, so the pseudo forms are turned off here by hand and the
        // old configuration is put back at the end.
        RabbitizerConfig_Cfg.pseudos.enablePseudos = false;
        for (int n = 0; n < 32; ++n) {
            const std::string gpr = operand_texts(dump[3 * n].text).at(0);
            const std::string cop0 = operand_texts(dump[3 * n + 1].text).at(1);
            const std::string fcr = operand_texts(dump[3 * n + 2].text).at(1);
            // The token kind keeps general and coprocessor registers apart: number 12 becomes
            // {Gpr, 12} or {OtherReg, 12}, and the two do not compare equal. The two coprocessor
            // names of n share one token, so adding the same spelling twice does no harm.
            objdump_names_.add(gpr, {Token::Gpr, n});
            objdump_names_.add(cop0, {Token::OtherReg, n});
            objdump_names_.add(fcr, {Token::OtherReg, n});
            source_names_.add("$" + gpr, {Token::Gpr, n});
            // Our GPR names are objdump's, except that 30 is $fp rather than s8.
            const std::string our_gpr = operand_texts(InstructionCpu(dump[3 * n].word, 0).disassemble()).at(0);
            EXPECT_EQ(our_gpr, n == 30 ? std::string("$fp") : "$" + gpr);
            our_names_.add(our_gpr, {Token::Gpr, n});
            our_names_.add(operand_texts(InstructionCpu(dump[3 * n + 1].word, 0).disassemble()).at(1),
                           {Token::OtherReg, n});
        }
        // The loop entered register 30 under objdump's spelling with a $ in front, so the corpus
        // could write it as $s8. This adds the other common spelling for the same number.
        source_names_.add("$fp", {Token::Gpr, 30});
        RabbitizerConfig_Cfg = saved;
    }

    // Collects differences instead of asserting on each word, since one wrong table entry can
    // affect thousands of random words. compared counts the lines looked at, so that callers can
    // also demand that enough work was done.
    struct Report {
        std::size_t compared = 0;
        std::vector<std::string> mismatches;
        void add(const std::string& s) { mismatches.push_back(s); }
        std::string summary() const {
            std::string s = std::to_string(mismatches.size()) + " of " + std::to_string(compared) + " differ:\n";
            // Prints at most 30 mismatches; the header line still carries the full count.
            for (std::size_t i = 0; i < mismatches.size() && i < 30; ++i) s += "  " + mismatches[i] + "\n";
            return s;
        }
    };

    static std::string describe(const ObjdumpLine& l, const InstructionCpu& in) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%08X @%08X: ", l.word, l.address);
        return buf + in.disassemble() + "  |  objdump: " + l.text;
    }

    // Every line of objdump -M no-aliases against the decoder with pseudo forms off.
    static void compare_with_objdump(const std::vector<ObjdumpLine>& lines, Report& report,
                                     std::set<Id>* seen = nullptr) {
        for (const auto& l : lines) {
            InstructionCpu in(l.word, l.address);
            if (seen) seen->insert(in.getUniqueId());
            ++report.compared;
            const bool theirs_valid = !objdump_says_invalid(l.text);
            // Operands are compared only when both sides accept the word. If both reject it they
            // agree. If only the decoder rejects it, that passes for the names in not_on_this_cpu
            // and is reported otherwise. A word that the decoder accepts and objdump rejects is
            // reported in every case, because known_difference requires an invalid decode.
            if (!in.isValid() || !theirs_valid) {
                const bool known_difference = !in.isValid() && not_on_this_cpu(l.text);
                if (in.isValid() != theirs_valid && !known_difference) report.add("validity: " + describe(l, in));
                continue;
            }
            auto ours = normalize(in.disassemble(), our_names_, is_address_operand(in));
            auto theirs = normalize(l.text, objdump_names_, is_address_operand(in));
            // A text that cannot be turned into tokens counts as a mismatch and is not skipped, so
            // a gap in normalize or in the register tables cannot hide a wrong decode.
            if (!ours || !theirs) {
                report.add("unparsed: " + describe(l, in));
                continue;
            }
            if (canonical_decoder_form(*ours) != canonical_objdump_form(*theirs))
                report.add(describe(l, in) + "  [" + canonical_decoder_form(*ours).str() + " vs " +
                           canonical_objdump_form(*theirs).str() + "]");
        }
    }

    static inline RegisterNames objdump_names_, our_names_, source_names_;
    RabbitizerConfig saved_{};
};

// One instruction of an assembler file, trimmed and without its comment. The comment is kept
// because the pseudo corpus states the expected mnemonic there; line_number counts from 1 and only
// serves the failure messages.
struct SourceLine {
    std::string text;
    std::string comment;
    int line_number;
};

// Instruction lines of an assembler file (labels and directives left out),
// and the addresses of its labels.
std::vector<SourceLine> instruction_lines(const std::string& source, RegisterNames& labels) {
    std::vector<SourceLine> out;
    std::istringstream in(source);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string comment;
        // The comment is cut before anything else, so a "#" line becomes empty and is dropped
        // below. Only leading blanks are removed from the comment, so an expected mnemonic written
        // there has to end its line.
        if (auto hash = line.find('#'); hash != std::string::npos) {
            comment = line.substr(hash + 1);
            comment.erase(0, comment.find_first_not_of(' '));
            line.erase(hash);
        }
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t") + 1);
        if (line.empty() || line[0] == '.') continue;
        if (line.back() == ':') {
            // A label gets the address of the next instruction, four bytes for each one kept so
            // far: after three instructions it is 12. This holds while every instruction line
            // assembles to one word and the text starts at 0. A label must stand on its own line
            // to be recognized.
            labels.add(line.substr(0, line.size() - 1), {Token::Number, std::int64_t(4 * out.size())});
            continue;
        }
        out.push_back({line, comment, number});
    }
    return out;
}

TEST_F(OracleTest, EveryCorpusLineDecodesToItsMnemonicAndOperands) {
    const std::string source = read_file(MNEMONIC_CORPUS);
    // A copy, because the labels of this corpus are added to it and must not end up in the table
    // shared by the suite.
    RegisterNames names = source_names_;
    const auto lines = instruction_lines(source, names);
    TempDir dir;
    auto words = text_words(assemble(dir.path(), "corpus", source));
    while (words.size() > lines.size() && words.back() == 0) words.pop_back();  // alignment padding
    // Line i is paired with word i from here on, so a macro that expands to two words would shift
    // every later pair. Only zero words beyond the line count were removed above, so a nop at the
    // end of the corpus stays.
    ASSERT_EQ(words.size(), lines.size()) << "every corpus line must be one word";
    std::set<std::string> mnemonics;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        SCOPED_TRACE("line " + std::to_string(l.line_number) + ": " + l.text);
        // The address 4 * i follows the same layout as the label addresses from instruction_lines,
        // so a written label and a decoded branch target come out as the same number.
        InstructionCpu in(words[i], std::uint32_t(4 * i));
        auto written = normalize(l.text, names, is_address_operand(in));
        ASSERT_TRUE(written) << "cannot read the corpus line";
        const Normalized expected = canonical_objdump_form(*written);  // the assembler's spelling
        // The decoder calls these two compares c.df.d and c.deq.d, so a corpus line written as
        // c.seq.d has to be looked up as c.deq.d. Other mnemonics are expected exactly as written.
        const std::string name = written->mnemonic == "c.sf.d" ? "c.df.d" : written->mnemonic == "c.seq.d" ? "c.deq.d" : written->mnemonic;
        EXPECT_EQ(in.getOpcodeName(), name);
        auto ours = normalize(in.disassemble(), our_names_, is_address_operand(in));
        ASSERT_TRUE(ours) << in.disassemble();
        EXPECT_EQ(canonical_decoder_form(*ours), expected)
            << in.disassemble() << " -> " << canonical_decoder_form(*ours).str() << " vs " << expected.str();
        mnemonics.insert(written->mnemonic);
    }
    // read_file returns an empty string for a path it cannot open. Without this floor, an empty
    // corpus would pass with nothing checked.
    EXPECT_GE(mnemonics.size(), 200u);
}

TEST_F(OracleTest, CorporaReachEveryId) {
    std::set<Id> seen;
    auto collect = [&seen](const char* path) {
        TempDir dir;
        for (std::uint32_t w : text_words(assemble(dir.path(), "corpus", read_file(path))))
            seen.insert(InstructionCpu(w, 0).getUniqueId());
    };
    // The order of the passes matters: SetUp has turned the pseudo forms off, so the first pass
    // records the base ids, and the second, with them on, records the pseudo ids. The divide tweak
    // comes last because it changes the ids of div and divu.
    collect(MNEMONIC_CORPUS);
    RabbitizerConfig_Cfg.pseudos.enablePseudos = true;
    collect(PSEUDO_CORPUS);
    RabbitizerConfig_Cfg.toolchainTweaks.sn64DivFix = true;
    // These are div and divu of $a0 by $a1, which take their alternative ids only while the tweak
    // is on.
    seen.insert(InstructionCpu(0x0085001A, 0).getUniqueId());
    seen.insert(InstructionCpu(0x0085001B, 0).getUniqueId());
    seen.insert(InstructionCpu(0xFFFFFFFE, 0).getUniqueId());  // sd with base $ra: valid
    // A coprocessor 3 word, which supplies the invalid id; that id lies in the checked range like
    // the others.
    seen.insert(InstructionCpu(0x4C000000, 0).getUniqueId());
    for (std::uint32_t id = 0; id < std::uint32_t(Id::ALL_MAX); ++id)
        EXPECT_TRUE(seen.count(Id(id))) << "no corpus word decodes as " << rabbitizer::InstrId::getOpcodeName(Id(id))
                                        << " (id " << id << ")";
}

TEST_F(OracleTest, MnemonicCorpusAgreesWithObjdump) {
    TempDir dir;
    const auto dump = objdump(assemble(dir.path(), "corpus", read_file(MNEMONIC_CORPUS)), true);
    Report report;
    compare_with_objdump(dump, report);
    EXPECT_GT(report.compared, 230u);
    EXPECT_TRUE(report.mismatches.empty()) << report.summary();
}

TEST_F(OracleTest, PseudoFormsAgreeWithObjdumpAliases) {
    RabbitizerConfig_Cfg.pseudos.enablePseudos = true;
    TempDir dir;
    const std::string source = read_file(PSEUDO_CORPUS);
    RegisterNames labels;
    const auto lines = instruction_lines(source, labels);
    const auto obj = assemble(dir.path(), "pseudo", source);
    auto dump = objdump(obj, false);
    // Checked before the resize, which would otherwise fill a short dump with blank entries
    // instead of trimming it.
    ASSERT_GE(dump.size(), lines.size());
    dump.resize(lines.size());  // alignment padding
    // objdump prints "nor" where the not form applies; capstone checks that one.
    const std::set<std::string> objdump_aliases = {"b", "beqz", "bnez", "bal", "move", "negu", "nop"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        InstructionCpu in(dump[i].word, dump[i].address);
        // The comment of a corpus line names the form the decoder must choose; a line without a
        // comment is expected to be nop.
        const std::string expected_name = lines[i].comment.empty() ? "nop" : lines[i].comment;
        EXPECT_EQ(in.getOpcodeName(), expected_name) << lines[i].text;
        auto ours = normalize(in.disassemble(), our_names_, is_address_operand(in));
        auto theirs = normalize(dump[i].text, objdump_names_, is_address_operand(in));
        ASSERT_TRUE(ours && theirs) << dump[i].text;
        // Where objdump has no alias of its own, only the name check above applies; for the rest
        // both mnemonic and operands must agree without any canonical rewriting.
        if (objdump_aliases.count(theirs->mnemonic)) {
            EXPECT_EQ(ours->mnemonic, theirs->mnemonic) << dump[i].text;
            EXPECT_EQ(*ours, *theirs) << in.disassemble() << " | " << dump[i].text;
        }
    }
    // Throughout the main corpus, the pseudo forms appear exactly where objdump uses those aliases.
    const auto corpus = objdump(assemble(dir.path(), "corpus", read_file(MNEMONIC_CORPUS)), false);
    std::size_t pseudo_count = 0;
    for (const auto& l : corpus) {
        InstructionCpu in(l.word, l.address);
        auto theirs = normalize(l.text, objdump_names_, is_address_operand(in));
        ASSERT_TRUE(theirs) << l.text;
        if (in.getUniqueId() == Id::cpu_not) continue;
        // nop is left out because the decoder does not count it as a pseudo form, although objdump
        // prints it as an alias. The comparison works in both directions: a missing pseudo form
        // fails just as an extra one does.
        const bool alias = objdump_aliases.count(theirs->mnemonic) > 0 && theirs->mnemonic != "nop";
        EXPECT_EQ(in.isPseudo(), alias) << in.disassemble() << " | " << l.text;
        if (in.isPseudo()) {
            ++pseudo_count;
            EXPECT_EQ(*normalize(in.disassemble(), our_names_, is_address_operand(in)), *theirs) << l.text;
        }
    }
    EXPECT_GE(pseudo_count, 4u);
}

TEST_F(OracleTest, CompiledProgramsAgreeWithObjdump) {
    std::stringstream list(PROGRAM_ELFS);
    std::string path;
    std::size_t programs = 0;
    while (std::getline(list, path, ',')) {
        SCOPED_TRACE(path);
        ++programs;
        const auto dump = objdump(path, true);
        // Both counts describe the text of the same program, so a line lost while reading the dump
        // shows up here and not as a silent gap in the comparison.
        ASSERT_EQ(dump.size(), text_words(path).size());
        Report report;
        compare_with_objdump(dump, report);
        EXPECT_GT(report.compared, 20u);
        EXPECT_TRUE(report.mismatches.empty()) << report.summary();
    }
    // An empty program list would run no iteration at all, so the number of programs is checked as
    // well.
    EXPECT_GE(programs, 5u);
}

// Random words, biased towards the encodings that decode: fields cleared
// at random, so reserved-field checks and sub-opcode tables all get visits.
std::vector<std::uint32_t> random_words(std::size_t count, std::uint32_t seed) {
    // The C++ standard fixes the output sequence of mt19937, and the code uses plain remainders
    // instead of the library's distributions, whose results vary between implementations. A seed
    // therefore gives the same words everywhere.
    std::mt19937 rng(seed);
    // The masks cover rs, rt, rd, sa and the function field; the last one covers just the top
    // three bits of rt, where bc1f has its condition code.
    const std::uint32_t fields[] = {0x03E00000, 0x001F0000, 0x0000F800, 0x000007C0, 0x0000003F, 0x001C0000};
    std::vector<std::uint32_t> words(count);
    for (auto& w : words) {
        w = rng();
        // Three words in four get this treatment, and each field is then cleared with a chance of
        // one half.
        if (rng() % 4 != 0) {
            for (std::uint32_t f : fields)
                if (rng() % 2) w &= ~f;
        }
        // One word in three has its top six bits replaced by 0x10, 0x11 or 0x12, for coprocessors
        // 0 to 2, while the low 26 bits stay. A remainder of 1 puts 0x44000000 on top.
        if (rng() % 3 == 0) w = (w & 0x03FFFFFF) | ((0x10u + rng() % 3) << 26);  // coprocessor space
    }
    return words;
}

TEST_F(OracleTest, RandomWordsAgreeWithObjdump) {
    TempDir dir;
    const auto words = random_words(60000, 20240611);
    const auto dump = objdump_words(dir.path(), words, true);
    ASSERT_GE(dump.size(), words.size());
    Report report;
    std::size_t valid = 0;
    for (const auto& l : dump) valid += InstructionCpu(l.word, l.address).isValid();
    compare_with_objdump(dump, report);
    // More than 20000 of the 60000 words must decode, or the run would mostly compare rejections
    // and hardly any operands.
    EXPECT_GT(valid, words.size() / 3);
    EXPECT_TRUE(report.mismatches.empty()) << report.summary();
}

} // namespace

namespace {

// capstone 4 in its MIPS64 big-endian mode: a second, independent reading.
class Capstone {
public:
    // ok_ records whether the handle was opened; the destructor relies on it, and callers check
    // ok() before asking for text.
    Capstone() { ok_ = cs_open(CS_ARCH_MIPS, cs_mode(CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN), &handle_) == CS_ERR_OK; }
    ~Capstone() {
        if (ok_) cs_close(&handle_);
    }
    bool ok() const { return ok_; }
    // "mnemonic operands", or nothing when capstone has no instruction for the word.
    std::optional<std::string> text(std::uint32_t word, std::uint32_t address) const {
        // The word is laid out with its most significant byte first, as the big-endian mode
        // expects and whatever the host's byte order: 0x0085001A becomes 00 85 00 1A.
        const std::uint8_t bytes[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16), std::uint8_t(word >> 8),
                                       std::uint8_t(word)};
        cs_insn* insn = nullptr;
        const std::size_t n = cs_disasm(handle_, bytes, 4, address, 1, &insn);
        if (n == 0) return std::nullopt;
        // Both strings are copied before cs_free releases the instruction they belong to. With a
        // count of 0 nothing was allocated, so the early return needs no release.
        std::string s = std::string(insn->mnemonic) + " " + insn->op_str;
        cs_free(insn, n);
        return s;
    }

private:
    csh handle_{};
    bool ok_ = false;
};

// capstone names coprocessor-0 registers like GPRs; compare register numbers only.
Normalized fold_register_kinds(Normalized n) {
    // Makes {OtherReg, 12} equal to {Gpr, 12}. Both sides of the capstone comparison are folded,
    // so it cannot notice a mix-up of the two kinds; the objdump comparison keeps them apart.
    for (auto& t : n.operands)
        if (t.kind == Token::OtherReg) t.kind = Token::Gpr;
    return n;
}

// The decoder-form readings of a capstone text: its aliases expanded, its
// coprocessor select field (always 0 here) dropped.
std::vector<Normalized> capstone_readings(Normalized n) {
    // Gives several candidates because one alias can stand for different encodings: move may be
    // or, addu or daddu, and b may be beq or bgez on $zero. The caller accepts a word if any
    // candidate matches. A select field other than 0 is kept, so it would show up as a mismatch.
    const Token zero{Token::Gpr, 0};
    static const std::set<std::string> with_select = {"mfc0", "mtc0", "dmfc0", "dmtc0", "mfc2", "mtc2", "dmfc2", "dmtc2"};
    if (with_select.count(n.mnemonic) && n.operands.size() == 3 && n.operands[2] == Token{Token::Number, 0})
        n.operands.pop_back();
    auto with = [](std::string mnemonic, std::vector<Token> ops) { return Normalized{std::move(mnemonic), std::move(ops)}; };
    const auto& o = n.operands;
    if (n.mnemonic == "move" && o.size() == 2)
        return {with("or", {o[0], o[1], zero}), with("addu", {o[0], o[1], zero}), with("daddu", {o[0], o[1], zero})};
    if (n.mnemonic == "not" && o.size() == 2) return {with("nor", {o[0], o[1], zero})};
    if (n.mnemonic == "beqz" && o.size() == 2) return {with("beq", {o[0], zero, o[1]})};
    if (n.mnemonic == "bnez" && o.size() == 2) return {with("bne", {o[0], zero, o[1]})};
    if (n.mnemonic == "beqzl" && o.size() == 2) return {with("beql", {o[0], zero, o[1]})};
    if (n.mnemonic == "bnezl" && o.size() == 2) return {with("bnel", {o[0], zero, o[1]})};
    if (n.mnemonic == "b" && o.size() == 1) return {with("beq", {zero, zero, o[0]}), with("bgez", {zero, o[0]})};
    if (n.mnemonic == "bal" && o.size() == 1) return {with("bgezal", {zero, o[0]})};
    // jr may also be a jalr whose link register is $zero, so both readings are offered.
    if (n.mnemonic == "jr" && o.size() == 1) return {with("jr", {o[0]}), with("jalr", {zero, o[0]})};
    // capstone prints the trap immediates as unsigned halfwords.
    static const std::set<std::string> trap_immediates = {"tgei", "tgeiu", "tlti", "tltiu", "teqi", "tnei"};
    // Going through int16_t restores the sign: 65534 becomes -2, the form in which the decoder
    // shows it.
    if (trap_immediates.count(n.mnemonic) && o.size() == 2 && o[1].kind == Token::Number)
        return {with(n.mnemonic, {o[0], {Token::Number, std::int16_t(o[1].value)}})};
    return {canonical_objdump_form(n)};
}

TEST_F(OracleTest, CapstoneAgreesWhereItKnowsTheInstruction) {
    Capstone cs;
    ASSERT_TRUE(cs.ok());
    RegisterNames names = our_names_;  // capstone's GPR names are ours, $fp included
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> addresses;
    {
        TempDir dir;
        for (std::uint32_t w : text_words(assemble(dir.path(), "corpus", read_file(MNEMONIC_CORPUS)))) {
            // The address is pushed before the word because it is computed from words.size(), the
            // index the word is about to take. The two vectors must stay parallel, since the loop
            // below indexes both with i.
            addresses.push_back(std::uint32_t(4 * words.size()));
            words.push_back(w);
        }
    }
    std::stringstream list(PROGRAM_ELFS);
    std::string path;
    while (std::getline(list, path, ',')) {
        auto elf = mips_harness::ElfFile::load(path);
        ASSERT_TRUE(elf);
        const auto* text = elf->section(".text");
        auto program = text_words(path);
        for (std::size_t i = 0; i < program.size(); ++i) {
            words.push_back(program[i]);
            addresses.push_back(text->address + std::uint32_t(4 * i));
        }
    }
    for (std::uint32_t w : random_words(20000, 7)) {
        addresses.push_back(0x80000000 + std::uint32_t(4 * words.size()));
        words.push_back(w);
    }
    Report report;
    std::map<std::string, int> no_opinion;
    for (std::size_t i = 0; i < words.size(); ++i) {
        InstructionCpu in(words[i], addresses[i]);
        // Validity is left to the objdump tests; only words the decoder accepts are compared here.
        if (!in.isValid()) continue;
        auto theirs_text = cs.text(words[i], addresses[i]);
        // Its MIPS64 mode reads the coprocessor-2 loads and stores as Octeon bit branches.
        if (theirs_text && theirs_text->rfind("bbit", 0) == 0) theirs_text.reset();
        // A word capstone cannot read is no failure, but it is counted by mnemonic, so that the
        // output shows which instructions went without this second opinion.
        if (!theirs_text) {
            ++no_opinion[in.getOpcodeName()];
            continue;
        }
        ++report.compared;
        auto ours = normalize(in.disassemble(), our_names_, is_address_operand(in));
        auto theirs = normalize(*theirs_text, names, is_address_operand(in));
        ObjdumpLine l{addresses[i], words[i], "capstone: " + *theirs_text};
        if (!ours || !theirs) {
            report.add("unparsed: " + describe(l, in));
            continue;
        }
        const Normalized mine = fold_register_kinds(canonical_decoder_form(*ours));
        bool matched = false;
        for (const auto& reading : capstone_readings(*theirs))
            matched = matched || fold_register_kinds(canonical_decoder_form(reading)) == mine;
        if (!matched) report.add(describe(l, in) + "  [" + mine.str() + "]");
    }
    std::string skipped;
    for (const auto& [name, count] : no_opinion) skipped += name + " x" + std::to_string(count) + " ";
    EXPECT_TRUE(report.mismatches.empty()) << report.summary() << "capstone had no reading for: " << skipped;
    // Skipped words are not counted as compared, so this floor fails if capstone stops reading a
    // large share of them.
    EXPECT_GT(report.compared, 10000u);
    std::cout << "capstone compared " << report.compared << " words; no reading for: " << skipped << "\n";
}

} // namespace

namespace {

TEST_F(OracleTest, CapstoneShowsThePseudoFormsAsTheDecoderDoes) {
    // objdump has no "not"; capstone prints every one of the decoder's pseudo forms.
    Capstone cs;
    ASSERT_TRUE(cs.ok());
    RabbitizerConfig_Cfg.pseudos.enablePseudos = true;
    TempDir dir;
    const std::string source = read_file(PSEUDO_CORPUS);
    RegisterNames labels;
    const auto lines = instruction_lines(source, labels);
    const auto words = text_words(assemble(dir.path(), "pseudo", source));
    std::set<std::string> shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::uint32_t address = 0x80000000 + std::uint32_t(4 * i);
        InstructionCpu in(words[i], address);
        auto theirs_text = cs.text(words[i], address);
        ASSERT_TRUE(theirs_text) << lines[i].text;
        auto ours = normalize(in.disassemble(), our_names_, is_address_operand(in));
        auto theirs = normalize(*theirs_text, our_names_, is_address_operand(in));
        ASSERT_TRUE(ours && theirs) << *theirs_text;
        // Pseudo forms are on and both texts use the same register names, so they must match
        // directly, without canonical forms or alternative readings.
        EXPECT_EQ(*ours, *theirs) << in.disassemble() << " | capstone: " << *theirs_text;
        shown.insert(in.getOpcodeName());
    }
    // An exact set: it fails if the pseudo corpus no longer covers one of the eight forms, and
    // also if a line decodes to something else.
    EXPECT_EQ(shown, (std::set<std::string>{"b", "bal", "beqz", "bnez", "move", "negu", "nop", "not"}));
}

} // namespace
