// The translation context's construction, reset and add operations.
#include "N64Mavlen/context.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace N64Mavlen;

namespace {

// Pins down the observable state of a TranslationContext: what a fresh one holds, what a move and
// a reassignment leave behind, and how each add operation updates a vector together with the name
// map that indexes it. Dependencies are added before imports and dependency events, because those
// name a dependency by index and are refused when the index is out of range. Repeated names behave
// in two ways: a repeated dependency or dependency event gives back its first index, while a
// repeated import or provided event becomes a new entry and the map moves on to it.
static_assert(!std::is_polymorphic_v<TranslationContext>);
static_assert(std::is_nothrow_move_constructible_v<TranslationContext>);
static_assert(std::is_nothrow_move_assignable_v<TranslationContext>);

// The by-name containers run parallel to dependencies: one holds a key per dependency name, the
// other two hold one inner map per dependency index. If a size fell behind, a valid dependency
// index would have no inner map to look in.
void expect_per_dependency_maps_match(const TranslationContext& c) {
    EXPECT_EQ(c.dependencies_by_name.size(), c.dependencies.size());
    EXPECT_EQ(c.dependency_events_by_name.size(), c.dependencies.size());
    EXPECT_EQ(c.dependency_imports_by_name.size(), c.dependencies.size());
}

TEST(TranslationContext, FreshContextIsEmptyWithTheDefaultSwitches) {
    TranslationContext c;
    // Of the four switches checked here this one starts true, so a reset has to bring back true
    // and not simply clear everything to false.
    EXPECT_TRUE(c.skip_ref_symbol_addend_check);
    EXPECT_FALSE(c.lookup_all_calls);
    EXPECT_FALSE(c.all_ref_sections_relocatable);
    EXPECT_FALSE(c.trace_mode);
    EXPECT_TRUE(c.ref_sections.empty() && c.ref_symbols.empty() && c.ref_symbols_by_name.empty());
    EXPECT_TRUE(c.sections.empty() && c.functions.empty() && c.section_functions.empty());
    EXPECT_TRUE(c.functions_by_vram.empty() && c.image.empty());
    EXPECT_TRUE(c.dependencies.empty() && c.import_symbols.empty() && c.dependency_events.empty());
    EXPECT_TRUE(c.replacements.empty() && c.exported_functions.empty() && c.callbacks.empty());
    EXPECT_TRUE(c.event_symbols.empty() && c.hooks.empty());
    expect_per_dependency_maps_match(c);
    TranslatedSection s;
    EXPECT_FALSE(s.relocatable || s.fixed_address || s.globally_loaded || s.gp_ram_addr.has_value());
}

TEST(TranslationContext, ResetByAssigningAFreshContext) {
    TranslationContext c;
    c.add_dependency("mod_a");
    c.add_event_symbol("on_load");
    c.sections.push_back({});
    c.functions.push_back({.vram = 0x80000400, .rom = 0, .words = {0}});
    c.functions_by_vram[0x80000400].push_back(0);
    // Both switches are moved off their defaults so that the checks after the reset can tell a
    // restored value from one that was never touched.
    c.skip_ref_symbol_addend_check = false;
    c.trace_mode = true;

    TranslationContext moved = std::move(c);
    EXPECT_EQ(moved.dependencies.size(), 1u);
    EXPECT_EQ(moved.functions_by_vram.at(0x80000400), std::vector<std::size_t>{0});

    // Assigning a temporary must replace every member, maps and switches included. The check on
    // ref_symbols_by_name has a purpose because add_event_symbol entered "on_load" there.
    moved = TranslationContext();
    EXPECT_TRUE(moved.dependencies.empty() && moved.event_symbols.empty() && moved.functions.empty());
    EXPECT_TRUE(moved.ref_symbols_by_name.empty() && moved.functions_by_vram.empty());
    EXPECT_TRUE(moved.skip_ref_symbol_addend_check);
    EXPECT_FALSE(moved.trace_mode);
    expect_per_dependency_maps_match(moved);
}

TEST(TranslationContext, RepeatedDependencyKeepsOneEntry) {
    TranslationContext c;
    EXPECT_EQ(c.add_dependency("*"), 0u);
    EXPECT_EQ(c.add_dependency("mod_a"), 1u);
    EXPECT_EQ(c.add_dependency("*"), 0u);
    EXPECT_EQ(c.dependencies, (std::vector<std::string>{"*", "mod_a"}));
    EXPECT_EQ(c.dependencies_by_name.at("mod_a"), 1u);
    expect_per_dependency_maps_match(c);
}

TEST(TranslationContext, ImportsMapTheLaterSymbolOfARepeatedName) {
    TranslationContext c;
    c.add_dependency("*");
    c.add_dependency("mod_a");
    ASSERT_TRUE(c.add_import_symbol("mavlen_alloc", 0));
    ASSERT_TRUE(c.add_import_symbol("helper", 1));
    // This repeat is appended as import 2 although import 0 has the same name and dependency. The
    // map of dependency 0 then gives 2 and still holds one key, while "helper" keeps index 1 in
    // its own map.
    ASSERT_TRUE(c.add_import_symbol("mavlen_alloc", 0));
    ASSERT_EQ(c.import_symbols.size(), 3u);
    for (const auto& s : c.import_symbols) {
        EXPECT_EQ(s.section_index, SectionImport);
        EXPECT_EQ(s.section_offset, 0u);
        EXPECT_TRUE(s.is_function);
    }
    EXPECT_EQ(c.import_symbols[1].name, "helper");
    EXPECT_EQ(c.import_symbols[1].dependency_index, 1u);
    EXPECT_EQ(c.dependency_imports_by_name[0].at("mavlen_alloc"), 2u);
    EXPECT_EQ(c.dependency_imports_by_name[1].at("helper"), 1u);
    EXPECT_EQ(c.dependency_imports_by_name[0].size(), 1u);
}

TEST(TranslationContext, ImportFromAnUnknownDependencyIsRefused) {
    TranslationContext c;
    c.add_dependency("*");
    // With one dependency the valid index is 0, so 1 tests the boundary and 1000 a value far past
    // it. A refusal must leave neither a symbol nor a map entry behind.
    EXPECT_FALSE(c.add_import_symbol("x", 1));
    EXPECT_FALSE(c.add_import_symbol("x", 1000));
    EXPECT_TRUE(c.import_symbols.empty());
    EXPECT_TRUE(c.dependency_imports_by_name[0].empty());
}

TEST(TranslationContext, DependencyEvents) {
    TranslationContext c;
    c.add_dependency("*");
    c.add_dependency("mod_a");
    // No call below hands out 99, so finding it unchanged proves that a refused call leaves the
    // output argument alone.
    std::size_t index = 99;

    // An index equal to the number of dependencies is refused and changes nothing.
    EXPECT_FALSE(c.add_dependency_event("tick", 2, index));
    EXPECT_EQ(index, 99u);
    EXPECT_TRUE(c.dependency_events.empty());
    EXPECT_TRUE(c.dependency_events_by_name[0].empty() && c.dependency_events_by_name[1].empty());

    ASSERT_TRUE(c.add_dependency_event("tick", 1, index));
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(c.add_dependency_event("draw", 1, index));
    EXPECT_EQ(index, 1u);
    // The same name for the same dependency: the first index, nothing added.
    ASSERT_TRUE(c.add_dependency_event("tick", 1, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(c.dependency_events.size(), 2u);
    // The same name for another dependency is another event.
    ASSERT_TRUE(c.add_dependency_event("tick", 0, index));
    // Events of all dependencies share one numbering: "tick" and "draw" of dependency 1 took 0 and
    // 1, so "tick" of dependency 0 becomes 2.
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(c.dependency_events.size(), 3u);
    EXPECT_EQ(c.dependency_events[2].dependency_index, 0u);
    EXPECT_EQ(c.dependency_events[2].event_name, "tick");
    EXPECT_EQ(c.dependency_events_by_name[1].at("draw"), 1u);

    // Callbacks are not merged: the same pair given twice yields two entries. The first argument
    // is the dependency event index, the second the function index.
    c.add_callback(2, 7);
    c.add_callback(2, 7);
    ASSERT_EQ(c.callbacks.size(), 2u);
    EXPECT_EQ(c.callbacks[0].function_index, 7u);
    EXPECT_EQ(c.callbacks[0].dependency_event_index, 2u);
}

TEST(TranslationContext, ProvidedEventsWithOneNameBothStay) {
    TranslationContext c;
    // An entry that already exists under the name is planted first, to show that a provided event
    // takes the name over. After the second "spawn" the map gives symbol 2, the last one added,
    // not 12 or 0.
    c.ref_symbols_by_name["spawn"] = SymbolRef{3, 12};
    c.add_event_symbol("spawn");
    c.add_event_symbol("update");
    c.add_event_symbol("spawn");
    ASSERT_EQ(c.event_symbols.size(), 3u);
    for (const auto& e : c.event_symbols) {
        EXPECT_EQ(e.section_index, SectionEvent);
        EXPECT_EQ(e.section_offset, 0u);
        EXPECT_TRUE(e.is_function);
    }
    EXPECT_EQ(c.event_symbols[0].name, "spawn");
    EXPECT_EQ(c.event_symbols[2].name, "spawn");
    EXPECT_EQ(c.ref_symbols_by_name.at("spawn").section_index, SectionEvent);
    EXPECT_EQ(c.ref_symbols_by_name.at("spawn").symbol_index, 2u);
    EXPECT_EQ(c.ref_symbols_by_name.at("update").symbol_index, 1u);
}

} // namespace
