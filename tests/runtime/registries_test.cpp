// The export, base event and manual patch symbol registries.
#include "mavlen_core/overlays.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace mavlen::overlays;

// The tests here identify the natives by pointer and do not run them.
MAVLEN_FUNC void native_a(std::uint8_t*, mavlen_context* ctx) { ctx->r2 = 1; }
MAVLEN_FUNC void native_b(std::uint8_t*, mavlen_context* ctx) { ctx->r2 = 2; }
MAVLEN_FUNC void native_c(std::uint8_t*, mavlen_context* ctx) { ctx->r2 = 3; }
void ext_a(std::uint8_t*, mavlen_context*, std::uint64_t) {}
void ext_b(std::uint8_t*, mavlen_context*, std::uint64_t) {}

TEST(Registries, FirstRegistrationOfAnExportNameWins) {
    register_base_export("registry_test_export", native_a);
    register_base_export("registry_test_export", native_b);
    EXPECT_EQ(get_base_export("registry_test_export"), native_a);
    EXPECT_EQ(get_base_export("registry_test_missing"), nullptr);
    register_ext_base_export("registry_test_ext", ext_a);
    // The second registration under a taken name is ignored, without replacing the first.
    register_ext_base_export("registry_test_ext", ext_b);
    EXPECT_EQ(get_ext_base_export("registry_test_ext"), ext_a);
    // Plain and extended exports have separate name spaces: a name known to one is not found in
    // the other.
    EXPECT_EQ(get_ext_base_export("registry_test_export"), nullptr);
    EXPECT_EQ(get_base_export("registry_test_ext"), nullptr);
}

TEST(Registries, PatchExportsNamePatchFunctionsByAddress) {
    static mavlen_FuncEntry funcs0[] = {{native_a, 0x0, 0x20}, {native_b, 0x20, 0x40}};
    static mavlen_FuncEntry funcs1[] = {{native_c, 0x10, 0x10}};
    static mavlen_SectionTableEntry patch_sections[] = {
        {0x100, 0x80801000, 0x60, 0, funcs0, 2, nullptr, 0, 0},
        {0x200, 0x80802000, 0x20, 0, funcs1, 1, nullptr, 0, 1},
    };
    const std::uint8_t data[] = {1, 2, 3};
    // The patch sections must be registered first, because the exports below are resolved by
    // address against them.
    register_patches(data, sizeof data, patch_sections, 2);
    const mavlen_PatchExport list[] = {
        {"patch_export_second", 0x80801020}, {"patch_export_third", 0xFFFFFFFF80802010ull},
        {"patch_export_stray", 0x80801010},  {"patch_export_second", 0x80801000},
        {nullptr, 0},
    };
    testing::internal::CaptureStderr();
    // 0x80801020 is section 0x80801000 plus 0x20, so it names native_b. The 64-bit address is
    // sign-extended and counts as 0x80802010, native_c. 0x80801010 lies inside native_a but is not
    // its start, so it is reported and skipped. The null name ends the list.
    register_patch_exports(list);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] Patch export patch_export_stray at 0x80801010 is not a patch function\n");
    EXPECT_EQ(get_base_export("patch_export_second"), native_b);
    EXPECT_EQ(get_base_export("patch_export_third"), native_c);
    EXPECT_EQ(get_base_export("patch_export_stray"), nullptr);
}

TEST(Registries, BaseEventIndicesArePositionsAndTheFirstNameKeepsIt) {
    // Holds only while nothing earlier in the process has registered base events.
    EXPECT_EQ(num_base_events(), 0u);
    EXPECT_EQ(get_base_event_index("on_frame"), no_event);
    EXPECT_EQ(no_event, static_cast<std::size_t>(-1));
    const char* const list[] = {"on_init", "on_frame", "on_init", "on_save", nullptr};
    // The repeated on_init still uses up position 2, so on_save gets 3 and the count is 4,
    // although there are three different names.
    register_base_events(list);
    EXPECT_EQ(get_base_event_index("on_init"), 0u);
    EXPECT_EQ(get_base_event_index("on_frame"), 1u);
    EXPECT_EQ(get_base_event_index("on_save"), 3u);
    EXPECT_EQ(num_base_events(), 4u);
    EXPECT_EQ(get_base_event_index("on_quit"), no_event);
}

TEST(Registries, ManualPatchSymbolsAreFoundAsAbsoluteTargets) {
    const mavlen_ManualPatchSymbol list[] = {
        {0x8F000000, native_a},  {0xFFFFFFFF8F0000D4ull, native_b}, {0x8E000000, native_c},
        {0x8F000010, nullptr},   {0x8F000020, native_c}};
    register_manual_patch_symbols(list);  // ends at the null native
    EXPECT_EQ(get_function_by_section_offset(MAVLEN_SECTION_ABSOLUTE, 0x8F000000), native_a);
    // Registered with a sign-extended address and found by its low 32 bits.
    EXPECT_EQ(get_function_by_section_offset(MAVLEN_SECTION_ABSOLUTE, 0x8F0000D4), native_b);
    EXPECT_EQ(get_function_by_section_offset(MAVLEN_SECTION_ABSOLUTE, 0x8F000020), nullptr);
    EXPECT_EQ(get_function_by_section_offset(MAVLEN_SECTION_ABSOLUTE, 0x8F000004), nullptr);
    // This symbol is registered, as the next line shows, but 0x8E000000 is not accepted as an
    // absolute target.
    EXPECT_EQ(get_function_by_section_offset(MAVLEN_SECTION_ABSOLUTE, 0x8E000000), nullptr);
    EXPECT_EQ(get_manual_patch_symbol(0x8E000000), native_c);
    // The range check depends on the address alone: 0x8FFFFFFF passes without being registered,
    // and 0x90000000 is just past the end.
    EXPECT_FALSE(is_manual_patch_symbol(0x90000000));
    EXPECT_TRUE(is_manual_patch_symbol(0x8FFFFFFF));
}

} // namespace
