/*
 * Maps register numbers to the names printed in disassembly, with a fixed table and an accessor
 * for each naming scheme. The accessors take the low five bits of the number, so a lookup stays
 * inside the 32 entries: 33 gives the name of register 1. The returned pointers are to string
 * literals and stay valid for the whole run.
 */
#include "rabbitizer/Registers.hpp"

namespace rabbitizer::Registers::Cpu {

namespace {
// Indexed by register number, so the order is the encoding: $s0 to $s7 sit at 16 to 23, and $t8
// and $t9 follow at 24 and 25, apart from $t0 to $t7 at 8 to 15.
constexpr const char* kGpr[32] = {"$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2",
                                  "$t3",   "$t4", "$t5", "$t6", "$t7", "$s0", "$s1", "$s2", "$s3", "$s4", "$s5",
                                  "$s6",   "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra"};
constexpr const char* kCop0[32] = {
    "$Index",      "$Random",     "$EntryLo0",   "$EntryLo1",   "$Context",    "$PageMask", "$Wired",
    "$Reserved07", "$BadVaddr",   "$Count",      "$EntryHi",    "$Compare",    "$Status",   "$Cause",
    "$EPC",        "$PRevID",     "$Config",     "$LLAddr",     "$WatchLo",    "$WatchHi",  "$XContext",
    "$Reserved21", "$Reserved22", "$Reserved23", "$Reserved24", "$Reserved25", "$PErr",     "$CacheErr",
    "$TagLo",      "$TagHi",      "$ErrorEPC",   "$Reserved31"};
constexpr const char* kCop1[32] = {"$f0",  "$f1",  "$f2",  "$f3",  "$f4",  "$f5",  "$f6",  "$f7",
                                   "$f8",  "$f9",  "$f10", "$f11", "$f12", "$f13", "$f14", "$f15",
                                   "$f16", "$f17", "$f18", "$f19", "$f20", "$f21", "$f22", "$f23",
                                   "$f24", "$f25", "$f26", "$f27", "$f28", "$f29", "$f30", "$f31"};
constexpr const char* kNumeric[32] = {"$0",  "$1",  "$2",  "$3",  "$4",  "$5",  "$6",  "$7",  "$8",  "$9",  "$10",
                                      "$11", "$12", "$13", "$14", "$15", "$16", "$17", "$18", "$19", "$20", "$21",
                                      "$22", "$23", "$24", "$25", "$26", "$27", "$28", "$29", "$30", "$31"};
} // namespace

const char* gprO32Name(std::uint32_t reg) { return kGpr[reg & 31]; }
const char* cop0Name(std::uint32_t reg) { return kCop0[reg & 31]; }
const char* cop1Name(std::uint32_t reg) { return kCop1[reg & 31]; }
const char* numericName(std::uint32_t reg) { return kNumeric[reg & 31]; }

} // namespace rabbitizer::Registers::Cpu
