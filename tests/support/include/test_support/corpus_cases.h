#pragma once
// The functions of the translator's differential corpus
// (tests/translator/mips/corpus) and how each is called: the one table both
// differential harnesses run, the C form against unicorn and the live
// generator against both.
#include <cstddef>

namespace test_support {

struct CorpusCase {
    const char* function;
    int args;                      // random 32-bit words in a0.. and on the stack
    bool nonzero_divisor = false;  // the second argument is kept away from zero
    bool uses_buffer = false;      // reads or writes corpus_buffer (256 bytes)
    // unicorn differs from the console here (a zero divisor, FR kept at 0):
    // only the translated forms are held to each other.
    bool translated_forms_only = false;
    // Calls into the middle of another function: the C form makes that a
    // function of its own, the live generator does not translate it.
    bool c_form_only = false;
};

inline constexpr CorpusCase corpus_cases[] = {
    {"arith32", 3},
    {"arith64", 4},
    {"memory_widths", 3, false, true},
    {"branches", 2},
    {"switch_dense", 2},
    {"recursion", 1},
    {"function_pointers", 3},
    {"float_ops", 3},
    {"double_ops", 4},
    {"conversions", 2},
    {"arrays", 2, false, true},
    {"strings", 2, false, true},
    {"calls_native", 2},
    {"calls_inner", 1, false, false, false, true},
    {"corpus_div_edges", 2, true},
    {"corpus_div_edges", 2, false, false, true},
    // Register locals meeting the context: callees that change the caller's
    // registers, and calls through registers and from jump-table cases.
    {"corpus_locals_calls", 4},
    {"corpus_table_calls", 2},
    {"corpus_tail_indirect", 4},
    // Registers dirty on one arm before a join, and through a loop's back edge.
    {"corpus_dirty_join", 4},
    // Registers the way into a loop wrote, which its call reads, and one written on one loop path.
    {"corpus_loop_entry", 2},
    // 32-bit values in locals of their own, across a loop, a likely branch and a call.
    {"corpus_narrow_webs", 3},
    {"corpus_fr_calls", 2, false, false, true},
    // Direct calls whose callees' effects are known, recursive, or reach a native.
    {"corpus_known_calls", 4},
    // Callees that give saved registers back through their frames, and two that do not.
    {"corpus_frame_slots", 4},
    // Index and counter registers that wrap at 32 bits inside loops.
    {"corpus_wrapping_loops", 2, false, true},
    {"corpus_wrapping_index", 2, false, true},
};

} // namespace test_support
