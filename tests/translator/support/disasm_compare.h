#pragma once
// Brings disassembly texts of different tools to one comparable form: the
// mnemonic and a list of operands, each a register (by file and number) or a
// number. Register names are learned from the tools themselves.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace translator_test {

struct Token {
    enum Kind { Gpr, Fpr, OtherReg, Number } kind;
    std::int64_t value;
    bool operator==(const Token&) const = default;
};

struct Normalized {
    std::string mnemonic;
    std::vector<Token> operands;
    bool operator==(const Normalized&) const = default;
    std::string str() const;
};

class RegisterNames {
public:
    void add(std::string name, Token token) { names_[std::move(name)] = token; }
    std::optional<Token> find(std::string_view name) const;

private:
    std::map<std::string, Token, std::less<>> names_;
};

// Splits "mnemonic op, op(base), ..." into tokens. address_operand: the last
// operand is a code address, which objdump prints in hexadecimal without 0x.
// Returns nothing when an operand is neither a known register nor a number.
std::optional<Normalized> normalize(std::string_view text, const RegisterNames& names, bool address_operand);

// Forms in which objdump's text differs from ours for the same word, brought
// to the decoder's form: nop/ssnop as sll, neg/negu/dneg/dnegu as the
// subtraction from $zero, the c.sf.d and c.seq.d names, and jalr's implied ra.
Normalized canonical_objdump_form(Normalized n);
Normalized canonical_decoder_form(Normalized n);

// objdump's way of showing a word it does not accept as an instruction.
bool objdump_says_invalid(std::string_view text);

} // namespace translator_test
