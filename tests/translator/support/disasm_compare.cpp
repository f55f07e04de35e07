/*
 * Turns a line of disassembly into a Normalized value that can be compared with ==. normalize cuts
 * the text into a mnemonic and operand pieces, and parse_token resolves each piece, first through
 * the RegisterNames table and then as a number. The table must therefore be filled before the
 * first call. The result then goes through canonical_objdump_form or canonical_decoder_form,
 * depending on which tool printed it, and both end in common_forms so that the two sides meet in
 * the same spelling.
 */
#include "disasm_compare.h"

#include <cctype>

namespace translator_test {

namespace {

// Returns a view into the caller's text, which must outlive it. The casts are needed because
// std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Reads the sign, then an optional 0x prefix that overrides the default base, then digits to the
// very end; a stray character or a lack of digits gives nullopt. "-0x18" yields -24, and "10"
// yields 16 when hex_default is set, otherwise 10.
std::optional<std::int64_t> parse_number(std::string_view s, bool hex_default) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = hex_default ? 16 : 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * base + d;
    }
    return negative ? -v : v;
}

// Names are tried before numbers because some of them are also hexadecimal digits: with
// hex_default set, "a0" would otherwise read as 160 and not as a register.
std::optional<Token> parse_token(std::string_view s, const RegisterNames& names, bool hex_default) {
    s = trim(s);
    if (auto t = names.find(s)) return t;
    if (!s.empty() && s.front() == '$') {
        std::string_view rest = s.substr(1);
        if (auto t = names.find(rest)) return t;
        // "$f12" becomes FPR 12. The part after the f must be a decimal number, so "$fp" does not
        // match here and is nullopt unless the table knows it.
        if (rest.size() > 1 && rest.front() == 'f') {
            if (auto n = parse_number(rest.substr(1), false)) return Token{Token::Fpr, *n};
        }
        // A bare number such as "$12" does not tell its register file, so it becomes OtherReg and
        // does not compare equal to GPR 12.
        if (auto n = parse_number(rest, false)) return Token{Token::OtherReg, *n};
        return std::nullopt;
    }
    if (auto n = parse_number(s, hex_default)) return Token{Token::Number, *n};
    return std::nullopt;
}

} // namespace

std::optional<Token> RegisterNames::find(std::string_view name) const {
    auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

std::string Normalized::str() const {
    std::string s = mnemonic;
    // Indexed by Token::Kind, so the letters must stay in the order of that enum. An addiu of
    // register 29 prints as "addiu r29,r29,n-24".
    const char* kinds = "rfcn";
    for (std::size_t i = 0; i < operands.size(); ++i) {
        s += i == 0 ? " " : ",";
        s += kinds[operands[i].kind];
        s += std::to_string(operands[i].value);
    }
    return s;
}

std::optional<Normalized> normalize(std::string_view text, const RegisterNames& names, bool address_operand) {
    text = trim(text);
    Normalized n;
    std::size_t space = 0;
    while (space < text.size() && !std::isspace(static_cast<unsigned char>(text[space]))) ++space;
    n.mnemonic = std::string(text.substr(0, space));
    std::string_view rest = trim(text.substr(space));
    // A target such as "80000400 <name+0x10>" keeps only the address, which both tools can agree
    // on.
    if (auto lt = rest.find('<'); lt != std::string_view::npos) rest = trim(rest.substr(0, lt));  // "<symbol+off>"
    std::vector<std::string_view> pieces;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        pieces.push_back(trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view p = pieces[i];
        const bool is_address = address_operand && i + 1 == pieces.size();
        // A memory operand becomes two tokens, offset then base, and a missing offset counts as 0,
        // so "(sp)" equals "0(sp)". An empty piece has no parenthesis, so back() is not reached
        // for it; parse_token then rejects it.
        if (auto open = p.find('('); open != std::string_view::npos && p.back() == ')') {
            std::string_view offset = trim(p.substr(0, open));
            auto off = offset.empty() ? std::optional<Token>(Token{Token::Number, 0}) : parse_token(offset, names, false);
            auto base = parse_token(p.substr(open + 1, p.size() - open - 2), names, false);
            if (!off || !base) return std::nullopt;
            n.operands.push_back(*off);
            n.operands.push_back(*base);
            continue;
        }
        auto t = parse_token(p, names, is_address);
        if (!t) return std::nullopt;
        n.operands.push_back(*t);
    }
    return n;
}

namespace {
// Rewrites the spellings that may come from either tool: nop is the word sll zero,zero,0, and a
// jalr with a single operand links to register 31.
Normalized common_forms(Normalized n) {
    const Token zero{Token::Gpr, 0};
    if (n.mnemonic == "nop" && n.operands.empty()) return {"sll", {zero, zero, {Token::Number, 0}}};
    if (n.mnemonic == "jalr" && n.operands.size() == 1) n.operands.insert(n.operands.begin(), Token{Token::Gpr, 31});
    return n;
}
} // namespace

Normalized canonical_objdump_form(Normalized n) {
    const Token zero{Token::Gpr, 0};
    if (n.mnemonic == "ssnop" && n.operands.empty()) return {"sll", {zero, zero, {Token::Number, 1}}};
    static const std::map<std::string, std::string, std::less<>> negations = {
        {"neg", "sub"}, {"negu", "subu"}, {"dneg", "dsub"}, {"dnegu", "dsubu"}};
    // The zero goes in after the destination: "negu a0,a1" becomes "subu a0,zero,a1". Other
    // operand counts are left alone.
    if (auto it = negations.find(n.mnemonic); it != negations.end() && n.operands.size() == 2) {
        n.mnemonic = it->second;
        n.operands.insert(n.operands.begin() + 1, zero);
    }
    // objdump's "dli" for an ori from $zero in 64-bit objects.
    if (n.mnemonic == "dli" && n.operands.size() == 2 && n.operands[1].kind == Token::Number &&
        n.operands[1].value >= 0 && n.operands[1].value <= 0xFFFF) {
        // The range test above matches ori's zero-extended 16-bit immediate; a dli outside 0 to
        // 0xFFFF keeps its name.
        n.mnemonic = "ori";
        n.operands.insert(n.operands.begin() + 1, zero);
    }
    if (n.mnemonic == "c.sf.d") n.mnemonic = "c.df.d";
    if (n.mnemonic == "c.seq.d") n.mnemonic = "c.deq.d";
    return common_forms(std::move(n));
}

Normalized canonical_decoder_form(Normalized n) { return common_forms(std::move(n)); }

bool objdump_says_invalid(std::string_view text) {
    text = trim(text);
    if (text.substr(0, 5) == ".word") return true;
    // "c0 0x...", "c1 0x...": a coprocessor operation objdump has no name for.
    return text.size() > 3 && text[0] == 'c' && text[1] >= '0' && text[1] <= '3' && std::isspace(static_cast<unsigned char>(text[2]));
}

} // namespace translator_test
