#!/usr/bin/python3
"""Writes the opcode tables of the SPIR-V grammar (names, result and result
type presence) as a C++ header, from the grammar JSON of the SPIR-V headers."""
import json
import sys

grammar_path, out_path = sys.argv[1], sys.argv[2]
with open(grammar_path, encoding="utf-8") as f:
    grammar = json.load(f)

ops = {}
for ins in grammar["instructions"]:
    code = ins["opcode"]
    if code in ops:
        continue  # aliases share an opcode; the first name is the canonical one
    kinds = [o["kind"] for o in ins.get("operands", [])]
    ops[code] = (ins["opname"], "IdResult" in kinds, "IdResultType" in kinds)

lines = [
    "// Generated from the SPIR-V grammar; do not edit.",
    "#pragma once",
    "#include <cstdint>",
    "",
    "namespace Lumra::SpirvGrammar {",
    "",
    "struct OpInfo {",
    "    uint16_t opcode;",
    "    bool hasResult;",
    "    bool hasResultType;",
    "    const char* name;",
    "};",
    "",
    "// Sorted by opcode.",
    "inline constexpr OpInfo Ops[] = {",
]
for code in sorted(ops):
    name, res, typ = ops[code]
    lines.append('    {%d, %s, %s, "%s"},' % (code, "true" if res else "false", "true" if typ else "false", name))
lines += [
    "};",
    "inline constexpr uint32_t OpCount = %d;" % len(ops),
    "",
    "inline const OpInfo* findOp(uint32_t opcode) {",
    "    uint32_t lo = 0, hi = OpCount;",
    "    while (lo < hi) {",
    "        const uint32_t mid = (lo + hi) / 2;",
    "        if (Ops[mid].opcode < opcode) lo = mid + 1; else hi = mid;",
    "    }",
    "    return lo < OpCount && Ops[lo].opcode == opcode ? &Ops[lo] : nullptr;",
    "}",
    "",
    "// An opcode outside the grammar has neither.",
    "inline void HasResultAndType(uint32_t opcode, bool* hasResult, bool* hasResultType) {",
    "    const OpInfo* op = findOp(opcode);",
    "    *hasResult = op != nullptr && op->hasResult;",
    "    *hasResultType = op != nullptr && op->hasResultType;",
    "}",
    "",
    "inline const char* OpToString(uint32_t opcode) {",
    "    const OpInfo* op = findOp(opcode);",
    '    return op != nullptr ? op->name : "Unknown";',
    "}",
    "",
    "} // namespace Lumra::SpirvGrammar",
    "",
]
with open(out_path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
