/*
 * Runs cross-compiled mod code, translated to host code, against the real UI natives. Once per
 * process the suite setup loads the ELF file, maps symbol names to guest addresses and binds each
 * exported native to the address given by its place in the header's list. Before each test the
 * guest data and heap are put back to their starting state. A test then calls run() with a symbol
 * and reads the results from the guest's "out" array through out() and guest_string().
 */
#include "modui_fixture.h"

#include "modui_cases_code.h"

#include "mavlenui/ui_frame_tasks.h"

#include <mavlen/heap.h>
#include <mavlen_core/overlays.h>
#include <mavlen_core/rdram.h>

#include <cstdlib>

namespace modui_test {

#include "mips/modui_natives.h"

namespace {
gpr sext(std::uint32_t v) { return gpr(std::int64_t(std::int32_t(v))); }

#define MODUI_NAME(name, result, params) #name,
const char* const names_in_header[] = {MODUI_NATIVES(MODUI_NAME)};
#undef MODUI_NAME

// One manual patch symbol per native, at its index's word.
std::vector<mavlen_ManualPatchSymbol>& bindings() {
    static std::vector<mavlen_ManualPatchSymbol> b;
    return b;
}
} // namespace

const std::vector<std::string>& header_native_names() {
    static const std::vector<std::string> names(std::begin(names_in_header), std::end(names_in_header));
    return names;
}

std::uint8_t* rdram() {
    static std::uint8_t* r = mavlen::reserve_rdram();
    return r;
}

void ModUiTest::SetUpTestSuite() {
    ASSERT_NE(rdram(), nullptr);
    // The pointers are static and outlive a suite, so a second suite using this fixture skips
    // loading and binding.
    if (!elf_) {
        std::string error;
        elf_ = new std::optional<mips_harness::ElfFile>(mips_harness::ElfFile::load(MODUI_CASES_ELF, &error));
        ASSERT_TRUE(elf_->has_value()) << error;
        symbols_ = new std::map<std::string, std::uint32_t>;
        for (const auto& s : (**elf_).symbols())
            (*symbols_)[s.name] = s.value;
        mavlenui::register_ui_exports();
        for (std::size_t i = 0; i < header_native_names().size(); ++i) {
            mavlen_func_t native = mavlen::overlays::get_base_export(header_native_names()[i]);
            if (native)
                bindings().push_back({native_base + std::uint32_t(i) * 4, native});
        }
        bindings().push_back({free_address, mavlen::mavlen_free_export});
        // The registration call gets no length, so this empty entry marks the end of the list.
        bindings().push_back({0, nullptr});
        mavlen::overlays::register_manual_patch_symbols(bindings().data());
        modui_cases_code_load_at_link_addresses();
    }
}

void ModUiTest::SetUp() {
    ContextTest::SetUp();
    for (const auto& s : (**elf_).sections()) {
        // Code sections are skipped because the translated host functions run in their place.
        // Rewriting the rest, with zeros for nobits sections, undoes what earlier tests changed.
        if (!(s.flags & mips_elf::shf_alloc) || (s.flags & mips_elf::shf_execinstr))
            continue;
        for (std::uint32_t i = 0; i < s.size; ++i)
            mavlen::write_u8(rdram(), s.address + i, s.type == mips_elf::sht_nobits ? 0 : s.data[i]);
    }
    mavlen::init_heap(rdram(), heap_start);
    mavlenui::reset_mod_textures_for_test();
}

void ModUiTest::TearDown() {
    // Whatever a case left open on this thread goes before the contexts do.
    mavlenui::try_close_current_context();
    mavlenui::run_deferred_ui_tasks();
    ContextTest::TearDown();
}

std::uint32_t ModUiTest::sym(const std::string& name) const {
    auto it = symbols_->find(name);
    if (it == symbols_->end()) {
        ADD_FAILURE() << "no symbol " << name;
        return 0;
    }
    return it->second;
}

void ModUiTest::run(const std::string& symbol) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    // Registers hold 32-bit addresses sign-extended: 0x80480000 becomes 0xFFFFFFFF80480000.
    ctx.r29 = sext(stack_top);
    get_function(sym(symbol))(rdram(), &ctx);
}

std::uint32_t ModUiTest::out(int i) const { return mavlen::read_u32(rdram(), symbols_->at("out") + std::uint32_t(i) * 4); }

std::string ModUiTest::guest_string(std::uint32_t address) const {
    std::string s;
    for (std::uint32_t a = address; mavlen::read_u8(rdram(), a) != 0; ++a)
        s.push_back(char(mavlen::read_u8(rdram(), a)));
    return s;
}

} // namespace modui_test
