// Loading mods into the translated test game: test mods built by the mod
// tool, placed, relocated, linked and run in-process, and every class of load
// error with its text.
#include "N64Mavlen/symbol_file.h"
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen/heap.h"
#include "mavlen/mods/mod_code.h"
#include "mavlen/mods/mod_config_api.h"
#include "mavlen/mods/mod_manager.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/version.h"
#include "mips_elf/elf_file.h"
#include "support/child_process.h"
#include "testgame/game_entry.h"
#include "testgame_code.h"
#include "zip_fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace mavlen::mods;
using zip_test::TempFolder;

const fs::path mods_dir = TEST_MODS_DIR;
constexpr std::uint32_t report_vram = 0x80000420u;  // the test game's report function
// The ROM offset of the game's code section. Symbol files name that section by this number, and
// the loader's messages print it as "section: 0x1000".
constexpr std::uint32_t game_text_rom = 0x1000u;

std::vector<std::uint8_t> read_bytes(const fs::path& path) { return zip_test::readBytes(path); }

// Collects what the game and the mods print through the native below. It lives as long as the
// process, so the fixture empties it before each test.
std::string printed;
// Takes a guest address in r4 and a length in r5. The casts to 32 bits drop the sign extension
// that guest addresses carry in 64-bit registers.
void print_n(std::uint8_t* ram, mavlen_context* ctx) {
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(ctx->r5); ++i)
        printed += char(mavlen::read_u8(ram, static_cast<std::uint32_t>(ctx->r4) + i));
}
const mavlen_ManualPatchSymbol natives[] = {{0x8F000000u, print_n}, {0, nullptr}};

// The process as the runtime start leaves it: the game's code tables, the
// port's print native, the heap exports and the emulated RAM.
std::uint8_t* rdram() {
    // The static initialiser runs once per process, so the tables are registered a single time,
    // while the RAM is shared and keeps what earlier tests wrote to it.
    static std::uint8_t* ram = [] {
        mavlen::overlays::register_manual_patch_symbols(natives);
        mavlen::overlays::register_base_export("mavlen_alloc", mavlen::mavlen_alloc_export);
        mavlen::overlays::register_base_export("mavlen_free", mavlen::mavlen_free_export);
        register_hook_exports();
        register_mod_config_exports();
        // The position in this list is the event's index: test_start is 0 and test_tick is 1. The
        // null entry ends the list.
        static const char* const base_events[] = {"test_start", "test_tick", nullptr};
        mavlen::overlays::register_base_events(base_events);
        testgame_code_load_at_link_addresses();
        std::uint8_t* ram = mavlen::reserve_rdram();
        // The game's code and data where boot copies them, for game functions
        // that read their own strings.
        const std::vector<std::uint8_t> rom = read_bytes(TESTGAME_ROM);
        // ROM offset 0x1000 goes to 0x80000400, at most 1 MiB or up to the end of the ROM. The
        // report function at 0x80000420 thus comes from ROM offset 0x1020.
        for (std::uint32_t i = 0; game_text_rom + i < rom.size() && i < 0x100000u; ++i)
            mavlen::write_u8(ram, 0x80000400u + i, rom[game_text_rom + i]);
        return ram;
    }();
    return ram;
}

// The files of a test mod's package, taken from its build folder.
std::map<std::string, std::vector<std::uint8_t>> package(const std::string& name) {
    // Files the mod does not have are left out of the map, so a mod that is only a ROM patch
    // yields no symbol or binary entry. The copy lives in memory, and tests can alter it before
    // add writes it out.
    const fs::path pkg = mods_dir / (name + ".build") / "pkg";
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const char* file : {"mod.json", "mod_syms.bin", "mod_binary.bin", "patch.bps"}) {
        if (fs::exists(pkg / file)) files[file] = read_bytes(pkg / file);
    }
    return files;
}

// Together with set_manifest this is how tests edit a package: parse the manifest, change a field,
// store the text back in the map.
json manifest_of(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    const auto& m = files.at("mod.json");
    return json::parse(std::string(m.begin(), m.end()));
}

void set_manifest(std::map<std::string, std::vector<std::uint8_t>>& files, const json& m) {
    const std::string text = m.dump();
    files["mod.json"] = {text.begin(), text.end()};
}

// A configuration folder with a mods folder; the packages are folders in it.
class Load : public ::testing::Test {
protected:
    // Everything here is process-wide or belongs to the new manager, so each test starts from the
    // same state. The ROM contents are set again because a ROM patch mod replaces the loaded
    // image.
    Load() {
        mavlen::set_config_path(config.path());
        fs::create_directories(config.path() / "mods");
        manager = std::make_unique<ModManager>();
        manager->register_mod_game_id("testgame");
        manager->set_mod_state_file_path(config.path() / "mods.json");
        manager->set_mod_config_directory(config.path() / "mod_config");
        // The version that a mod's minimum_mavlen_version is compared with; the test of that error
        // asks for 1.3.0.
        mavlen::set_project_version(mavlen::Version{1, 2, 3, ""});
        mavlen::set_rom_contents(read_bytes(TESTGAME_ROM));
        rdram();
        printed.clear();
    }

    fs::path add(const std::string& folder, const std::map<std::string, std::vector<std::uint8_t>>& files) {
        const fs::path path = config.path() / "mods" / folder;
        fs::create_directories(path);
        for (const auto& [name, bytes] : files) zip_test::writeBytes(path / name, bytes);
        return path;
    }

    // Scanning alone does not enable a mod, so each opened one is enabled and the order lookup is
    // rebuilt afterwards. A refused package is reported as a failure without ending the test, so
    // that all refusals are listed.
    void open_all() {
        for (const ModOpenErrorDetails& e : manager->scan_mod_folder(config.path() / "mods")) {
            ADD_FAILURE() << e.mod_path << ": " << error_to_string(e.error) << " " << e.error_param;
        }
        for (const ModHandle& mod : manager->opened_mods) manager->enable_mod(mod.manifest.mod_id, true, false);
        manager->rebuild_mod_order_lookup();
    }

    // Goes through scan, enable and load in one step, placing the mods from guest address
    // 0x81000000. Another game id makes the manager look for a game it was never told about.
    std::vector<ModLoadErrorDetails> load(std::string game_mod_id = "testgame") {
        open_all();
        mavlen::GameEntry game = testgame::game_entry(nullptr);
        game.mod_game_id = game_mod_id;
        return manager->load_mods(game, "", rdram(), 0x81000000, ram_used);
    }

    // Declared before the manager and so destroyed after it: the folder still exists while the
    // manager shuts down.
    TempFolder config;
    std::unique_ptr<ModManager> manager;
    // Starts at −1 so that a load which needs no memory is seen to have written its 0.
    std::int32_t ram_used = -1;
};

// One line per error, in the form "id: text (detail)". Tests running in a child process print it
// and compare the output, so the format matters beyond failure messages.
std::string describe(const std::vector<ModLoadErrorDetails>& errors) {
    std::string out;
    for (const auto& e : errors) out += e.mod_id + ": " + error_to_string(e.error) + " (" + e.error_param + ")\n";
    return out;
}

// ---- The tool's output against readelf ------------------------------------------

std::string run(const std::string& command) {
    int status = 0;
    const std::vector<std::uint8_t> out = zip_test::run(command, status);
    EXPECT_EQ(status, 0) << command;
    return {out.begin(), out.end()};
}

// Checks the mod tool's symbol file against readelf, an independent reader of the same ELF file:
// sections, functions, relocations, and then the replacement and dependencies.
TEST(ModTool, SymbolFileMatchesReadelfOfTheModElf) {
    const std::string elf = TEST_MOD_REPLACER_ELF;
    const auto files = package("test_replacer");
    N64Mavlen::TranslationContext context;
    ASSERT_EQ(N64Mavlen::parse_mod_symbols(files.at("mod_syms.bin"), files.at("mod_binary.bin"),
                                           {{game_text_rom, 0}}, context),
              N64Mavlen::ModSymbolsError::Good);

    // Sections: readelf's allocated sections with contents, in order.
    std::istringstream sections(run(std::string(MIPS_READELF) + " -SW " + elf));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected_sections;  // address, size
    std::vector<bool> nobits;
    for (std::string line; std::getline(sections, line);) {
        // readelf prints the section number in brackets, sometimes with a space inside, so fields
        // are read from behind the bracket. A line without one becomes an empty stream and is
        // skipped.
        std::istringstream in(line.substr(line.find(']') == std::string::npos ? line.size() : line.find(']') + 1));
        std::string name, type, address, offset, size, es, flags;
        if (!(in >> name >> type >> address >> offset >> size >> es >> flags)) continue;
        // The table's heading passes the field count, but its "Flg" contains no A, so it is
        // dropped here before stoul would throw on the word "Size".
        if (flags.find('A') == std::string::npos || std::stoul(size, nullptr, 16) == 0) continue;
        expected_sections.emplace_back(std::stoul(address, nullptr, 16), std::stoul(size, nullptr, 16));
        nobits.push_back(type == "NOBITS");
    }
    ASSERT_EQ(context.sections.size(), expected_sections.size());
    for (std::size_t i = 0; i < expected_sections.size(); ++i) {
        EXPECT_EQ(context.sections[i].ram_addr, expected_sections[i].first) << i;
        // A NOBITS section has no bytes in the file, so its readelf size is to be found in
        // bss_size.
        EXPECT_EQ(nobits[i] ? context.sections[i].bss_size : context.sections[i].size, expected_sections[i].second) << i;
    }

    // Functions: readelf's function symbols with a size, by address.
    std::istringstream symbols(run(std::string(MIPS_READELF) + " -sW " + elf));
    std::map<std::uint32_t, std::uint32_t> expected_functions;
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream in(line);
        std::string num, value, size, type;
        // The heading's type is not FUNC, which skips it before stoul sees text. readelf gives
        // sizes in decimal but addresses in hexadecimal, hence the different bases.
        if (!(in >> num >> value >> size >> type) || type != "FUNC" || std::stoul(size) == 0) continue;
        expected_functions[std::stoul(value, nullptr, 16)] = std::stoul(size);
    }
    std::map<std::uint32_t, std::uint32_t> functions;
    // Each instruction word is four bytes. Keying by address also folds several names of one
    // function into one entry.
    for (const auto& f : context.functions) functions[f.vram] = std::uint32_t(4 * f.words.size());
    EXPECT_EQ(functions, expected_functions);

    // Relocations: readelf's list of the code, by address and type; the
    // undefined names are the imports, in the order the description gives.
    std::istringstream relocs(run(std::string(MIPS_READELF) + " -rW " + elf));
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> expected_relocs;  // address -> type, symbol
    const std::map<std::string, std::uint32_t> type_numbers{
        {"R_MIPS_32", 2}, {"R_MIPS_26", 4}, {"R_MIPS_HI16", 5}, {"R_MIPS_LO16", 6}};
    for (std::string line; std::getline(relocs, line);) {
        std::istringstream in(line);
        std::string offset, info, type, value, name;
        if (!(in >> offset >> info >> type >> value)) continue;
        in >> name;
        // Drops the headings as well as relocation types that the map does not list.
        if (!type_numbers.contains(type)) continue;
        expected_relocs[std::stoul(offset, nullptr, 16)] = {type_numbers.at(type), name};
    }
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> got;
    for (const auto& s : context.sections) {
        for (const auto& r : s.relocs) {
            std::string name;
            // Only imports carry a name in the symbol file; for other relocations the name stays
            // empty and just the address and type are compared.
            if (r.target_section == N64Mavlen::SectionImport) name = context.import_symbols.at(r.symbol_index).name;
            got[r.address] = {r.type, name};
        }
    }
    // Equal sizes plus every expected address found below mean that the two sets of addresses are
    // the same.
    ASSERT_EQ(got.size(), expected_relocs.size());
    for (const auto& [address, entry] : expected_relocs) {
        ASSERT_TRUE(got.contains(address)) << std::hex << address;
        EXPECT_EQ(got[address].first, entry.first) << std::hex << address;
        // Imports keep their names; relocations of the mod's own sections name a section or a local symbol.
        if (entry.second == "mavlen_alloc" || entry.second == "mavlen_free" || entry.second == "helper_scale") {
            EXPECT_EQ(got[address].second, entry.second) << std::hex << address;
        }
    }
    ASSERT_EQ(context.replacements.size(), 1u);
    EXPECT_EQ(context.replacements[0].target_section_vrom, game_text_rom);
    EXPECT_EQ(context.replacements[0].target_vram, report_vram);
    // "*" stands for the program's own exports, such as the heap functions, and comes before the
    // mod that the replacer depends on.
    EXPECT_EQ(context.dependencies, (std::vector<std::string>{"*", "test_helper"}));
}

// ---- A successful load ---------------------------------------------------------

std::uint32_t guest_string(std::uint32_t at, const std::string& text) {
    // The loop runs one past the text to write the terminating zero. It returns the address so
    // that it can be used as an argument directly.
    for (std::size_t i = 0; i <= text.size(); ++i) mavlen::write_u8(rdram(), at + std::uint32_t(i), i < text.size() ? text[i] : 0);
    return at;
}

// A context as the game calls with: its stack at 0x80700000.
mavlen_context game_call_context() {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    // The detour through int32_t sign-extends: 0x80700000 becomes 0xFFFFFFFF80700000, the form in
    // which a 64-bit MIPS register holds such an address.
    ctx.r29 = std::uint64_t(std::int64_t(std::int32_t(0x80700000)));
    return ctx;
}

// The game's report(source, result) arguments, as guest strings.
void report_arguments(mavlen_context& ctx, const std::string& source, const std::string& result) {
    // The two strings are 256 bytes apart, so the source text must be shorter than that. Callees
    // may change r4 and r5, which is why tests call this again before each further call.
    ctx.r4 = std::uint64_t(std::int64_t(std::int32_t(guest_string(0x80600000u, source))));
    ctx.r5 = std::uint64_t(std::int64_t(std::int32_t(guest_string(0x80600100u, result))));
}

// Follows a load from start to end: where the sections go, whether data pointers were relocated,
// what the replaced function prints, and whether unloading restores the game.
TEST_F(Load, ReplacementRunsAndCallsTheOtherModAndTheHeap) {
    add("helper", package("test_helper"));
    add("replacer", package("test_replacer"));
    mavlen_func_t report = get_function(report_vram);
    // The first bytes of the game's function before loading, kept to show that unloading puts back
    // exactly these.
    const SavedBytes original = save_patched_bytes(reinterpret_cast<const void*>(report));
    // What a previous run left in the RAM: the mods' bss must be zeroed again.
    std::memset(mavlen::host_address(rdram(), 0x81000000u), 0xAB, 0x10000);

    const auto errors = load();
    ASSERT_TRUE(errors.empty()) << describe(errors);

    // Placement: helper first (opened first), then the replacer; each
    // section 16-aligned and followed by 1 KiB.
    std::uint32_t expected_used = 0;
    std::uint32_t addr = 0x81000000u;
    for (const char* id : {"test_helper", "test_replacer"}) {
        const ModHandle& mod = manager->opened_mods[*manager->find_mod(id)];
        const auto& sections = mod.translation_context->sections;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(mod.section_load_addresses[i], addr) << id << " section " << i;
            // Rounds the section's end up to 16 and leaves a gap of 0x400. A first section of
            // 0x123 bytes puts the next at 0x81000130 + 0x400 = 0x81000530.
            addr = ((addr + sections[i].size + sections[i].bss_size + 15) & ~15u) + 0x400;
        }
    }
    expected_used = addr - 0x81000000u;
    EXPECT_EQ(std::uint32_t(ram_used), expected_used);

    // The replacer's table of pointers now points at its placed strings.
    const ModHandle& replacer = manager->opened_mods[*manager->find_mod("test_replacer")];
    const auto elf = mips_elf::ElfFile::load(TEST_MOD_REPLACER_ELF);
    ASSERT_TRUE(elf);
    const mips_elf::ElfSymbol* pieces = elf->symbol("pieces");
    ASSERT_NE(pieces, nullptr);
    const auto& sections = replacer.translation_context->sections;
    // Turns an address the mod was linked at into the one it was placed at, by finding the section
    // that holds it and carrying over the offset. Zero comes back, with a failure recorded, if no
    // section matches.
    auto placed = [&](std::uint32_t vram) -> std::uint32_t {
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (vram >= sections[i].ram_addr && vram < sections[i].ram_addr + sections[i].size + sections[i].bss_size)
                return vram - sections[i].ram_addr + replacer.section_load_addresses[i];
        }
        ADD_FAILURE() << "no section holds " << std::hex << vram;
        return 0;
    };
    const mips_elf::ElfSection* data = elf->section(".data");
    ASSERT_NE(data, nullptr);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t offset = pieces->value - data->address + 4 * i;
        // The ELF file is big-endian, so the pointer is put together from its bytes, whatever the
        // host's byte order.
        const std::uint32_t linked = std::uint32_t(data->data[offset]) << 24 | std::uint32_t(data->data[offset + 1]) << 16 |
                                     std::uint32_t(data->data[offset + 2]) << 8 | data->data[offset + 3];
        // Two translations meet here: the table itself has moved, and each word in it must have
        // been changed to the moved address of its string.
        EXPECT_EQ(mavlen::read_u32(rdram(), placed(pieces->value + 4 * i)), placed(linked)) << i;
    }

    // The game's report, called as the game calls it, runs the replacement.
    mavlen::init_heap(rdram(), 0x81000000u + std::uint32_t(ram_used));
    mavlen_context ctx = game_call_context();
    // The arguments are the same both times, so the step from 17 to 27 shows state that outlives
    // the first call.
    for (int call = 1; call <= 2; ++call) {
        report_arguments(ctx, "rom", "ok");
        report(rdram(), &ctx);
    }
    EXPECT_EQ(printed, "testgame: rom ok [mod 17]\ntestgame: rom ok [mod 27]\n");
    // The line came from the heap and went back to it.
    EXPECT_EQ(mavlen::heap_arena::stats(rdram() + mavlen::current_heap().host_offset).allocated, 0u);

    // Unloading puts the game's own code back.
    manager->unload_mods();
    // The bytes are compared as well as the list of patches, because an empty list alone would not
    // prove that the jump is gone from the function.
    EXPECT_EQ(save_patched_bytes(reinterpret_cast<const void*>(report)), original);
    EXPECT_TRUE(manager->patched_functions.empty());
}

// An absent optional dependency does not stop the load; only calling into it is fatal. That call
// ends the process, so it is made in a child.
TEST_F(Load, ImportFromAnAbsentOptionalDependencyEndsTheProgramWhenCalled) {
    add("optional", package("test_optional"));
    const runtime_test::ChildResult child = runtime_test::run_in_child([&] {
        // The handler names the mod through the program's own manager.
        ModManager& program = mod_manager();
        // Uses the process-wide manager instead of the fixture's, since the handler looks up the
        // mod's display name there.
        program.register_mod_game_id("testgame");
        program.scan_mod_folder(config.path() / "mods");
        program.enable_mod("test_optional", true, false);
        const auto errors = program.load_mods(testgame::game_entry(nullptr), "", rdram(), 0x81000000, ram_used);
        if (!errors.empty()) {
            std::printf("not loaded: %s", describe(errors).c_str());
            return;
        }
        std::printf("loaded\n");
        // Pushes the line out before the fatal call, so that it reaches the parent however the
        // process ends.
        std::fflush(stdout);
        mavlen_context ctx = game_call_context();
        get_function(report_vram)(rdram(), &ctx);
        std::printf("returned\n");
    });
    ASSERT_TRUE(child.exited) << child.out << child.err;
    EXPECT_EQ(child.exit_status, 1) << child.out << child.err;
    EXPECT_NE(child.out.find("loaded\n"), std::string::npos) << child.out;
    // "returned" in the output would mean that the call to the absent function came back.
    EXPECT_EQ(child.out.find("returned"), std::string::npos) << child.out;
    EXPECT_NE(child.err.find("Fatal error in mod \"Optional User\": Called function \"absent_function\" in unmet "
                             "optional dependency \"test_absent\".\n"),
              std::string::npos)
        << child.err;
}

TEST_F(Load, SecondLoadAfterASuccessfulOneDoesNothing) {
    add("helper", package("test_helper"));
    ASSERT_TRUE(load().empty());
    // A separate variable, because the fixture's ram_used already holds the first load's result.
    std::int32_t used = -1;
    mavlen::GameEntry game = testgame::game_entry(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager->load_mods(game, "", rdram(), 0x81000000, used).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Mods already loaded!\n");
    // The repeated call must leave the running code in place and not release or replace it.
    EXPECT_NE(manager->opened_mods[0].code_handle, nullptr);
}

TEST_F(Load, EventCallbacksRunInTheModOrderFromTheCallersRegisters) {
    add("listener_a", package("test_listener_a"));
    add("listener_b", package("test_listener_b"));
    open_all();
    // The user's order puts b first, whatever the order of opening.
    manager->set_mod_index("testgame", "test_listener_b", 0);
    mavlen::GameEntry game = testgame::game_entry(nullptr);
    const auto errors = manager->load_mods(game, "", rdram(), 0x81000000, ram_used);
    ASSERT_TRUE(errors.empty()) << describe(errors);
    // The two events registered for the test game; the listeners only attach to them and add none.
    EXPECT_EQ(event_table_size(), 2u);

    mavlen_context ctx = game_call_context();
    ctx.r2 = 0x1234;
    ctx.r4 = 0x5678;
    // Taken before the trigger: each callback starts from the caller's registers, and none of its
    // changes may reach the caller, so the whole context is compared.
    const mavlen_context before = ctx;
    mavlen_trigger_event(rdram(), &ctx, 1);
    EXPECT_EQ(printed, "ba");
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
    // An event without callbacks changes nothing.
    mavlen_trigger_event(rdram(), &ctx, 0);
    EXPECT_EQ(printed, "ba");
}

TEST_F(Load, EventOutsideTheTableEndsTheProgram) {
    const runtime_test::ChildResult child = runtime_test::run_in_child([&] {
        // If loading fails, the child returns normally with status 0, and the check for status 1
        // below then reports it.
        if (!load().empty()) return;
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        // Two events take the indices 0 and 1, so 2 is the first index outside the table.
        mavlen_trigger_event(rdram(), &ctx, 2);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_NE(child.out.find("Event 2 triggered, but only 2 events have been registered!\n"), std::string::npos)
        << child.out;
    EXPECT_NE(child.err.find("Encountered an error with loaded mods: event index out of bounds"), std::string::npos)
        << child.err;
}

// An empty load still succeeds and selects the game: index 0 is the only registered id,
// "testgame".
TEST_F(Load, NoEnabledModUsesNoMemory) {
    const auto errors = load();
    EXPECT_TRUE(errors.empty()) << describe(errors);
    EXPECT_EQ(ram_used, 0);
    EXPECT_EQ(manager->active_game, 0u);
}

// ---- Every class of load error ----------------------------------------------------

struct Expected {
    // What an error looks like to the user. The id is empty where an error belongs to no single
    // mod, and holds the game's id when the game itself is unknown.
    std::string mod_id;
    std::string text;
    std::string detail;
};

void expect_errors(const std::vector<ModLoadErrorDetails>& errors, const std::vector<Expected>& expected) {
    // Must be fatal, as the loop indexes errors by the expected count. The order of the errors is
    // part of the comparison.
    ASSERT_EQ(errors.size(), expected.size()) << describe(errors);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(errors[i].mod_id, expected[i].mod_id) << i;
        EXPECT_EQ(error_to_string(errors[i].error), expected[i].text) << i;
        EXPECT_EQ(errors[i].error_param, expected[i].detail) << i;
    }
}

TEST_F(Load, MissingDependency) {
    add("replacer", package("test_replacer"));
    expect_errors(load(), {{"test_replacer", "Missing dependency", "test_helper"}});
    EXPECT_TRUE(manager->patched_functions.empty());
}

TEST_F(Load, WrongDependencyVersion) {
    auto helper = package("test_helper");
    json m = manifest_of(helper);
    // Below the 1.2.0 that the replacer asks for: the minor number decides, and the higher patch
    // number 9 does not make up for it.
    m["version"] = "1.1.9";
    set_manifest(helper, m);
    add("helper", helper);
    add("replacer", package("test_replacer"));
    expect_errors(load(), {{"test_replacer", "Wrong dependency version", "requires mod \"test_helper\" 1.2.0, got 1.1.9"}});
}

TEST_F(Load, MinimumVersionAboveTheProject) {
    auto helper = package("test_helper");
    json m = manifest_of(helper);
    m["minimum_mavlen_version"] = "1.3.0";
    set_manifest(helper, m);
    add("helper", helper);
    expect_errors(load(), {{"test_helper", "Mod requires a newer version of this project", "1.3.0"}});
}

TEST_F(Load, UnregisteredGame) {
    expect_errors(load("othergame"), {{"othergame", "Invalid game", ""}});
}

// Two mods replace the same game function. The one loaded first keeps it, and the other is
// reported together with the winner's id.
TEST_F(Load, ConflictingReplacementsNameTheFirstMod) {
    add("helper", package("test_helper"));
    add("a_replacer", package("test_replacer"));
    auto second = package("test_replacer");
    json m = manifest_of(second);
    // Without a new id the copy would already be refused as a duplicate when opened, and the
    // conflict would never arise.
    m["id"] = "test_replacer2";
    set_manifest(second, m);
    add("b_replacer", second);
    const auto errors = load();
    // Opened in folder order: the first replacer wins.
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    // Which folder is listed first is up to the file system, so the loser is read from the result
    // and the winner worked out from it.
    const bool first_won = errors[0].mod_id == "test_replacer2";
    expect_errors(errors, {{first_won ? "test_replacer2" : "test_replacer", "Failed to load mod code",
                            std::string("Conflicts with other mod:") + (first_won ? "test_replacer" : "test_replacer2")}});
    // The failed load put the game's code back.
    EXPECT_TRUE(manager->patched_functions.empty());
}

TEST_F(Load, TwoRomPatchMods) {
    add("patch", package("test_patch"));
    auto second = package("test_patch");
    json m = manifest_of(second);
    m["id"] = "test_patch2";
    // The conflict message names the other mod by display name, so the two need different ones to
    // be told apart.
    m["display_name"] = "Second Patch";
    set_manifest(second, m);
    add("patch2", second);
    const auto errors = load();
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    // The error belongs to the mod that came second; the text must name the other one.
    const std::string first = errors[0].mod_id == "test_patch2" ? "ROM Patch" : "Second Patch";
    EXPECT_EQ(error_to_string(errors[0].error), "ROM patch mod conflict");
    EXPECT_EQ(errors[0].error_param, "conflicts with " + first);
}

TEST_F(Load, RomPatchReplacesTheImage) {
    add("patch", package("test_patch"));
    const auto errors = load();
    ASSERT_TRUE(errors.empty()) << describe(errors);
    const auto rom = mavlen::get_rom();
    // The text checked below ends at 0x101000 + 16 = 0x101010, so a shorter image would be read
    // past its end.
    ASSERT_GE(rom.size(), 0x101010u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rom.data()) + 0x101000, 16), "PATCHED BY MOD!!");
}

TEST_F(Load, PatchForAnotherRomIsInvalid) {
    auto patch = package("test_patch");
    // Byte 4 comes right after the four-character marker at the start of the patch. The patch then
    // no longer describes the ROM that is loaded.
    patch["patch.bps"][4] ^= 0x01;  // the source size's first byte
    add("patch", patch);
    expect_errors(load(), {{"test_patch", "Invalid ROM patch", ""}});
}

// Each case spoils one thing in the replacer's package and leaves the helper intact, so the single
// expected error must belong to the replacer.
TEST_F(Load, SymbolStageFailures) {
    const struct {
        const char* name;
        // A plain function pointer, which the lambdas below can convert to because they capture
        // nothing.
        void (*change)(std::map<std::string, std::vector<std::uint8_t>>&);
        std::string detail;
    } cases[] = {
        {"bad symbol file", [](auto& f) { f["mod_syms.bin"].resize(f["mod_syms.bin"].size() - 1); },
         "Failed to parse mod symbol file"},
        {"missing code image", [](auto& f) { f.erase("mod_binary.bin"); }, "Mod has a symbol file but no binary file"},
        {"code image too short", [](auto& f) { f["mod_binary.bin"].resize(8); }, "Failed to parse mod symbol file"},
        {"symbol dependency not in the manifest",
         [](auto& f) {
             // The symbol file still lists test_helper. The helper is installed, so the refusal
             // comes from the manifest's silence and not from an absent mod.
             json m = manifest_of(f);
             m.erase("dependencies");
             set_manifest(f, m);
         },
         "Dependency is present in mod symbols but not in the manifest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A manager keeps its opened mods and its loaded state, so each case gets a new one and an
        // emptied mods folder.
        manager = std::make_unique<ModManager>();
        manager->register_mod_game_id("testgame");
        fs::remove_all(config.path() / "mods");
        add("helper", package("test_helper"));
        auto replacer = package("test_replacer");
        c.change(replacer);
        add("replacer", replacer);
        expect_errors(load(), {{"test_replacer", "Failed to load mod code", c.detail}});
    }
}

// Symbol files changed through the reader and the writer.
std::vector<std::uint8_t> rewrite_symbols(const std::map<std::string, std::vector<std::uint8_t>>& files,
                                          void (*change)(N64Mavlen::TranslationContext&)) {
    // Parses a package's symbol file, lets the caller change the result and writes it back, so
    // that a test can produce a well-formed file with one wrong entry in it.
    N64Mavlen::TranslationContext context;
    EXPECT_EQ(N64Mavlen::parse_mod_symbols(files.at("mod_syms.bin"), files.at("mod_binary.bin"),
                                           {{game_text_rom, 0}}, context),
              N64Mavlen::ModSymbolsError::Good);
    // Describes the game's code section at index 0, the same index the parse above gave it, so
    // references to the section still resolve when written.
    context.ref_sections = {{game_text_rom, true}};
    // The reader leaves the functions unassigned to their sections.
    context.section_functions.assign(context.sections.size(), {});
    // Files each function's index under its section, in the order in which the reader listed the
    // functions.
    for (std::size_t i = 0; i < context.functions.size(); ++i)
        context.section_functions[context.functions[i].section_index].push_back(i);
    change(context);
    return N64Mavlen::write_mod_symbols_v1(context);
}

// The changed files still parse; the errors appear only when names and addresses are looked up in
// the game. 0x80000424 lies four bytes into report, where no function starts.
TEST_F(Load, LinkingFailures) {
    const struct {
        const char* name;
        void (*change)(N64Mavlen::TranslationContext&);
        std::string detail;
    } cases[] = {
        {"unknown base export", [](auto& c) { c.import_symbols[0].name = "no_such_export"; },
         "Imported function not found:*:no_such_export"},
        {"replaced function that does not exist", [](auto& c) { c.replacements[0].target_vram = 0x80000424u; },
         "Function to be replaced does not exist:section: 0x1000 func: 0x80000424"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<ModManager>();
        manager->register_mod_game_id("testgame");
        fs::remove_all(config.path() / "mods");
        add("helper", package("test_helper"));
        auto replacer = package("test_replacer");
        replacer["mod_syms.bin"] = rewrite_symbols(replacer, c.change);
        add("replacer", replacer);
        expect_errors(load(), {{"test_replacer", "Failed to load mod code", c.detail}});
        // A replacer that fails to link must not leave any of its jumps in the game.
        EXPECT_TRUE(manager->patched_functions.empty());
    }
}

// A data word the loader relocates must be a whole aligned word: one at an
// address that is not a multiple of 4 is refused, at each misalignment.
TEST_F(Load, DataRelocationAtAnUnalignedAddressIsRefused) {
    for (const std::uint32_t misalignment : {1u, 2u, 3u}) {
        SCOPED_TRACE(misalignment);
        manager = std::make_unique<ModManager>();
        manager->register_mod_game_id("testgame");
        fs::remove_all(config.path() / "mods");
        add("helper", package("test_helper"));
        auto replacer = package("test_replacer");
        // Static so that the lambda can use it without a capture, which would keep it from
        // converting to a function pointer.
        static std::uint32_t shift;
        shift = misalignment;
        replacer["mod_syms.bin"] = rewrite_symbols(replacer, [](N64Mavlen::TranslationContext& c) {
            for (auto& section : c.sections) {
                for (auto& reloc : section.relocs) {
                    // Looks for a data word that refers to the mod's own sections; relocations
                    // against reference symbols are left as they are.
                    if (reloc.type != N64Mavlen::R_MIPS_32 || reloc.reference_symbol) continue;
                    reloc.address += shift;  // still inside its section
                    // Only the first match is shifted, so that one relocation alone must cause the
                    // refusal.
                    return;
                }
            }
            FAIL() << "the replacer has no data relocation";
        });
        add("replacer", replacer);
        expect_errors(load(), {{"test_replacer", "Failed to load mod code", "Failed to parse mod symbol file"}});
        EXPECT_TRUE(manager->patched_functions.empty());
    }
}

TEST_F(Load, HooksRunAroundAReplacement) {
    add("helper", package("test_helper"));
    add("hooker", package("test_hooker"));
    add("replacer", package("test_replacer"));
    const auto errors = load();
    ASSERT_TRUE(errors.empty()) << describe(errors);
    // The heap goes behind the mods' memory, so it can be set up only after the load has filled in
    // ram_used.
    mavlen::init_heap(rdram(), 0x81000000u + std::uint32_t(ram_used));
    mavlen_context ctx = game_call_context();
    report_arguments(ctx, "rom", "ok");
    get_function(report_vram)(rdram(), &ctx);
    // The entry hook's own calls changed r4; the replacement still saw "rom".
    EXPECT_EQ(printed, "enter rom\ntestgame: rom ok [mod 17]\nreturn\n");
}

// Without a replacement there is no mod code to hook, so the game's function is translated anew
// with the hooks in it, and the old function is redirected there.
TEST_F(Load, HookOfAGameFunctionRunsInItsCodeTranslatedAgain) {
    add("hooker", package("test_hooker"));
    mavlen_func_t report = get_function(report_vram);
    const SavedBytes original = save_patched_bytes(reinterpret_cast<const void*>(report));
    const auto errors = load();
    ASSERT_TRUE(errors.empty()) << describe(errors);
    // That redirection is not kept in the list of replaced functions, which is why the function's
    // own bytes are compared next.
    EXPECT_TRUE(manager->patched_functions.empty());
    // The ahead-of-time function jumps to its new translation.
    EXPECT_NE(save_patched_bytes(reinterpret_cast<const void*>(report)), original);
    mavlen_context ctx = game_call_context();
    // Two different results show that the new translation works from its arguments and that the
    // hooks fire on every call.
    for (const char* result : {"ok", "failed"}) {
        report_arguments(ctx, "rom", result);
        report(rdram(), &ctx);
    }
    // The game's own line between the hooks, from the arguments it was given.
    EXPECT_EQ(printed, "enter rom\ntestgame: rom ok\nreturn\nenter rom\ntestgame: rom failed\nreturn\n");

    // Unloading takes the hooks away and the game's own code back.
    manager->unload_mods();
    EXPECT_EQ(save_patched_bytes(reinterpret_cast<const void*>(report)), original);
    printed.clear();
    report_arguments(ctx, "rom", "ok");
    // The pointer taken before loading is still good: loading rewrites the function's first bytes
    // and never moves it.
    report(rdram(), &ctx);
    EXPECT_EQ(printed, "testgame: rom ok\n");
}

TEST_F(Load, HookSlotOutsideTheTableEndsTheProgram) {
    add("hooker", package("test_hooker"));
    const runtime_test::ChildResult child = runtime_test::run_in_child([&] {
        if (!load().empty()) return;
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        // The hooker's entry and return hooks take slots 0 and 1, so 2 is the first one outside
        // the table.
        run_hook(rdram(), &ctx, 2);
        std::printf("returned\n");
    });
    ASSERT_TRUE(child.exited) << child.out << child.err;
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_NE(child.out.find("Hook slot 2 triggered, but only 2 hook slots have been registered!\n"), std::string::npos)
        << child.out;
    EXPECT_EQ(child.out.find("returned"), std::string::npos) << child.out;
    EXPECT_NE(child.err.find("Encountered an error with loaded mods: hook slot out of bounds"), std::string::npos)
        << child.err;
}

// The first native of the test game's code section: it has no MIPS code of its own.
std::uint32_t native_vram() {
    // Natives are told apart by a ROM size of 0. A result of 0 means that the section has none,
    // and the caller asserts against that.
    for (std::uint64_t i = 0; i < testgame_code_num_code_sections; ++i) {
        const mavlen_SectionTableEntry& s = testgame_code_section_table[i];
        if (s.rom_addr != game_text_rom) continue;
        for (std::uint64_t f = 0; f < s.num_funcs; ++f)
            if (s.funcs[f].rom_size == 0) return s.ram_addr + s.funcs[f].offset;
    }
    return 0;
}

// A hook needs a function start with MIPS code behind it. One case aims four bytes into report, at
// 0x80000424, and the other at a native, which has nothing to translate.
TEST_F(Load, HooksOfFunctionsThatCannotBeTranslatedAgain) {
    const std::uint32_t native = native_vram();
    ASSERT_NE(native, 0u);
    const struct {
        const char* name;
        std::uint32_t vram;
        std::string detail;
    } cases[] = {
        {"no function there", report_vram + 4,
         "Function to be hooked does not exist:section: 0x1000 func: 0x80000424"},
        {"a native", native, fmt::format("Function is not hookable:section: 0x1000 func: 0x{:08x}", native)},
    };
    mavlen_func_t report = get_function(report_vram);
    const SavedBytes original = save_patched_bytes(reinterpret_cast<const void*>(report));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<ModManager>();
        manager->register_mod_game_id("testgame");
        fs::remove_all(config.path() / "mods");
        auto hooker = package("test_hooker");
        static std::uint32_t vram;
        vram = c.vram;
        // The return hook moves; the entry hook stays on report.
        hooker["mod_syms.bin"] = rewrite_symbols(hooker, [](N64Mavlen::TranslationContext& context) {
            for (N64Mavlen::HookEntry& hook : context.hooks)
                if (hook.flags & 1) hook.target_vram = vram;
        });
        add("hooker", hooker);
        // The id is empty because the game's code is translated again for the hooks of all mods
        // together, so the failure is not charged to one mod.
        expect_errors(load(), {{"", "Failed to load mod code", c.detail}});
        // Nothing stays redirected.
        EXPECT_EQ(save_patched_bytes(reinterpret_cast<const void*>(report)), original);
    }
}

// A port patch that replaces the game's report with a copy of its own MIPS
// code, placed elsewhere: the patch tables name report's host function. With
// `truncated` the patch image ends before the function's code.
void register_report_patch(bool truncated) {
    // Relies on the game's code being the first section of the table; report's entry supplies the
    // host function and the size of its MIPS code.
    const mavlen_SectionTableEntry& game = testgame_code_section_table[0];
    mavlen_FuncEntry report_entry{};
    for (std::uint64_t f = 0; f < game.num_funcs; ++f)
        if (game.ram_addr + game.funcs[f].offset == report_vram) report_entry = game.funcs[f];
    const std::vector<std::uint8_t> rom = read_bytes(TESTGAME_ROM);
    // The offset within the section is the same in ROM and in memory. For a section at 0x80000400
    // the function is at 0x1000 + 0x20 = 0x1020.
    const std::uint32_t report_rom = game_text_rom + (report_vram - game.ram_addr);
    // The image and both tables are static because they are handed over by pointer and must
    // outlast this function.
    static std::vector<std::uint8_t> patch_image;
    patch_image.assign(0x10, 0);  // the patch function starts at offset 0x10 of its section
    if (!truncated)
        patch_image.insert(patch_image.end(), rom.begin() + report_rom, rom.begin() + report_rom + report_entry.rom_size);
    static mavlen_FuncEntry patch_funcs[1];
    // Naming report's own host function ties the patch to it: a hook on report is thereby led to
    // the patch's MIPS code.
    patch_funcs[0] = {report_entry.func, 0x10, report_entry.rom_size};
    static mavlen_SectionTableEntry patch_sections[1];
    // The section always claims the full size. With truncated set, the image has only its first
    // 0x10 bytes, so the function's code lies beyond the end.
    patch_sections[0] = {0, 0x80801000u, 0x10 + report_entry.rom_size, 0, patch_funcs, 1, nullptr, 0, 0};
    mavlen::overlays::register_patches(patch_image.data(), patch_image.size(), patch_sections, 1);
    testgame_code_load_at_link_addresses();
    for (std::size_t i = 0; i < patch_image.size(); ++i)
        mavlen::write_u8(rdram(), 0x80801000u + std::uint32_t(i), patch_image[i]);
}

TEST_F(Load, HookOfAPatchReplacedFunctionMovesToThePatch) {
    add("hooker", package("test_hooker"));
    // Registering a patch changes tables of the whole process, so it happens in a child and later
    // tests still see the unpatched game.
    const runtime_test::ChildResult child = runtime_test::run_in_child([&] {
        register_report_patch(false);
        const auto errors = load();
        if (!errors.empty()) {
            std::printf("not loaded: %s", describe(errors).c_str());
            return;
        }
        // Shows which translation was made: none of the game's own code, only one of the patch's
        // copy of report.
        std::printf("base code: %d, patch code: %d\n", manager->regenerated_base_code.handle != nullptr,
                    manager->regenerated_patch_code.handle != nullptr);
        mavlen_context ctx = game_call_context();
        report_arguments(ctx, "rom", "ok");
        get_function(report_vram)(rdram(), &ctx);
        std::printf("%s", printed.c_str());
    });
    ASSERT_TRUE(child.exited) << child.out << child.err;
    EXPECT_EQ(child.exit_status, 0) << child.err;
    EXPECT_NE(child.out.find("base code: 0, patch code: 1\nenter rom\ntestgame: rom ok\nreturn\n"), std::string::npos)
        << child.out << child.err;
}

// The game functions already redirected when the patch pass fails go back
// to their own code, which stays: the code they jumped to is freed.
TEST_F(Load, FailedPatchPassPutsTheGameFunctionsBack) {
    add("hooker", package("test_hooker"));
    // A second hooker on a function the patch leaves alone, so the base pass has something to
    // redirect before the patch pass fails.
    const auto values = package("test_hook_values");
    add("values", values);
    N64Mavlen::TranslationContext context;
    ASSERT_EQ(N64Mavlen::parse_mod_symbols(values.at("mod_syms.bin"), values.at("mod_binary.bin"),
                                           {{game_text_rom, 0}}, context),
              N64Mavlen::ModSymbolsError::Good);
    // The address is read from the mod's own first hook instead of being written down here.
    const std::uint32_t length_vram = context.hooks.at(0).target_vram;
    const runtime_test::ChildResult child = runtime_test::run_in_child([&] {
        register_report_patch(true);
        open_all();
        const mavlen_func_t length = get_function(length_vram);
        // Taken after the mods are opened but before they are loaded, while the function is still
        // the game's own.
        const SavedBytes original = save_patched_bytes(reinterpret_cast<const void*>(length));
        mavlen::GameEntry game = testgame::game_entry(nullptr);
        const auto errors = manager->load_mods(game, "", rdram(), 0x81000000, ram_used);
        std::printf("%s", describe(errors).c_str());
        std::printf("restored: %d, code: %d %d\n", save_patched_bytes(reinterpret_cast<const void*>(length)) == original,
                    manager->regenerated_base_code.handle != nullptr, manager->regenerated_patch_code.handle != nullptr);
        mavlen_context ctx = game_call_context();
        ctx.r4 = std::uint64_t(std::int64_t(std::int32_t(guest_string(0x80600000u, "four"))));
        // If the function still jumped to the freed translation, this call could not return 4.
        length(rdram(), &ctx);
        std::printf("length %d\n", int(ctx.r2));
    });
    ASSERT_TRUE(child.exited) << child.out << child.err;
    EXPECT_EQ(child.exit_status, 0) << child.err;
    // The line starts with a colon because the error has no mod id.
    EXPECT_NE(child.out.find(": Failed to load mod code (Code mod loading internal error)\nrestored: 1, code: 0 0\nlength 4\n"),
              std::string::npos)
        << child.out << child.err;
}

TEST_F(Load, ReturnNativesGiveTheHookedFunctionsResults) {
    add("values", package("test_hook_values"));
    const auto errors = load();
    ASSERT_TRUE(errors.empty()) << describe(errors);
    const ModHandle& mod = manager->opened_mods[*manager->find_mod("test_hook_values")];
    const std::uint32_t length_vram = mod.translation_context->hooks.at(0).target_vram;
    // A text of 0xFFFF characters: the result is -1 as a 16-bit value.
    constexpr std::uint32_t text = 0x80400000u;
    // 65535 characters and then the terminator at text + 0xFFFF. The length 0xFFFF reads
    // differently in nearly every narrower or signed type, so each native's conversion is visible.
    for (std::uint32_t i = 0; i < 0xFFFF; ++i) mavlen::write_u8(rdram(), text + i, 'x');
    mavlen::write_u8(rdram(), text + 0xFFFF, 0);
    mavlen_context ctx = game_call_context();
    ctx.r4 = std::uint64_t(std::int64_t(std::int32_t(text)));
    // The halves differ, so the output shows which one a native reads: dhi prints 400921fb, while
    // dlo and float print 54442d18.
    ctx.f0.u64 = 0x400921FB54442D18ull;  // left alone by an integer function
    get_function(length_vram)(rdram(), &ctx);
    // The caller gets the function's plain result; neither the hook nor its nested call may leave
    // something else in r2.
    EXPECT_EQ(ctx.r2, 0xFFFFu);
    // Inside the inner hook its own function's result; afterwards the outer one's again.
    EXPECT_EQ(printed,
              "s32=0000ffff u32=0000ffff ptr=0000ffff s16=ffffffff u16=0000ffff s8=ffffffff u8=000000ff "
              "s64hi=0000ffff u64hi=0000ffff float=54442d18 dhi=400921fb dlo=54442d18 inner=00000001 "
              "call=00000001 again=0000ffff \n");
}

TEST_F(Load, ConfigStringsAreHeapBlocksOfTheirLengthRoundedUpAndGoBack) {
    add("config", package("test_config"));
    const runtime_test::ChildResult child = runtime_test::run_in_child([&] {
        // The natives act on the program's own manager.
        ModManager& program = mod_manager();
        program.register_mod_game_id("testgame");
        program.scan_mod_folder(config.path() / "mods");
        // The string native is told which mod is asking by this index, as an extra argument; the
        // native that frees a string needs none and comes from the ordinary exports.
        const std::size_t index = program.find_mod("test_config").value();
        const auto get_string = mavlen::overlays::get_ext_base_export("mavlen_get_config_string");
        const auto free_string = mavlen::overlays::get_base_export("mavlen_free_config_string");
        for (const char* option : {"empty", "title", "mode"}) {
            // A new heap for each option resets the peak request, so the number printed belongs to
            // this string alone.
            mavlen::init_heap(rdram(), 0x81000000u);
            const std::uint8_t* heap = rdram() + mavlen::current_heap().host_offset;
            mavlen_context ctx;
            mavlen_init_context(&ctx);
            ctx.r4 = std::uint64_t(std::int64_t(std::int32_t(guest_string(0x80600000u, option))));
            get_string(rdram(), &ctx, index);
            const auto address = static_cast<std::uint32_t>(ctx.r2);
            std::string text;
            for (std::uint32_t i = 0; address != 0 && mavlen::read_u8(rdram(), address + i) != 0; ++i)
                text += char(mavlen::read_u8(rdram(), address + i));
            const mavlen::HeapStats taken = mavlen::heap_arena::stats(heap);
            // Hands back whatever the first call returned, including the 0 for "mode", which the
            // free native has to accept.
            ctx.r4 = ctx.r2;
            free_string(rdram(), &ctx);
            // The flag is 1 only for a non-zero address that is properly sign-extended. Length 0
            // asks for 0 + 16 = 16 bytes and length 16 for 16 + 16 = 32, so there is room for the
            // terminator each time.
            std::printf("%s: sign-extended %d, block %u, [%s], left %u\n", option,
                        ctx.r2 == std::uint64_t(std::int64_t(std::int32_t(address))) && address != 0,
                        taken.peak_request, text.c_str(), mavlen::heap_arena::stats(heap).allocated);
        }
    });
    ASSERT_TRUE(child.exited) << child.out << child.err;
    // The child also prints other lines, for instance when a heap is set up, so only the result
    // lines are kept for the comparison.
    std::istringstream lines(child.out);
    std::string results;
    for (std::string line; std::getline(lines, line);)
        if (line.find(": sign-extended ") != std::string::npos) results += line + "\n";
    // The length rounded down to 16 bytes, plus 16; an empty text still gets a block.
    EXPECT_EQ(results,
              "empty: sign-extended 1, block 16, [], left 0\n"
              "title: sign-extended 1, block 32, [sixteen chars!!!], left 0\n"
              "mode: sign-extended 0, block 0, [], left 0\n")
        << child.err;
}

TEST_F(Load, NativeLibraryFailures) {
    const struct {
        const char* name;
        // Null stands for a library that is named in the manifest but not installed.
        const char* library;
        std::vector<std::string> exports;
        std::string detail;
    } cases[] = {
        {"missing export", MAVLEN_NATIVE_WITH_VERSION, {"answer", "nope"}, "Failed to find native export:native.so:nope"},
        {"no API version", MAVLEN_NATIVE_WITHOUT_VERSION, {"answer"}, "Mod DLL does not specify an API version:native.so"},
        {"API version 2", MAVLEN_NATIVE_VERSION_TWO, {"answer"}, "Mod DLL has an unsupported API version:native.so:2"},
        {"duplicate export", MAVLEN_NATIVE_WITH_VERSION, {"answer", "answer"}, "Duplicate exports in mod:answer"},
        {"no library", nullptr, {"answer"}, "Failed to load mod library:native.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<ModManager>();
        manager->register_mod_game_id("testgame");
        fs::remove_all(config.path() / "mods");
        auto helper = package("test_helper");
        json m = manifest_of(helper);
        // The key is the library's name without extension and the list holds its exports. The
        // loader looks for native.so in the mods folder itself, beside the mod's folder.
        m["native_libraries"] = {{"native", c.exports}};
        set_manifest(helper, m);
        add("helper", helper);
        // Must follow add, which creates the mods folder again after remove_all has deleted it
        // together with the last case's library.
        if (c.library != nullptr) fs::copy_file(c.library, config.path() / "mods" / "native.so");
        expect_errors(load(), {{"test_helper", "Failed to load mod code", c.detail}});
    }
}

TEST_F(Load, OfflineModWithoutItsLibrary) {
    add("helper", package("test_helper"));
    const fs::path offline = config.path() / "mods" / "test_replacer.offline.nmd";
    // Copies the package without the library that goes with it. The message shows where it is
    // looked for: the package's path with .nmd exchanged for .so.
    fs::copy_file(mods_dir / "test_replacer.offline.nmd", offline);
    const auto errors = load();
    expect_errors(errors, {{"test_replacer", "Failed to load mod code",
                            "Failed to load offline mod library:" + (config.path() / "mods" / "test_replacer.offline.so").string()}});
}

// The code comes from a prebuilt library instead of being translated at load time, yet it must
// print the same line, with the same 17 on a first call.
TEST_F(Load, OfflineModReplacesLikeTheTranslatedOne) {
    add("helper", package("test_helper"));
    fs::copy_file(mods_dir / "test_replacer.offline.nmd", config.path() / "mods" / "test_replacer.offline.nmd");
    fs::copy_file(mods_dir / "test_replacer.offline.so", config.path() / "mods" / "test_replacer.offline.so");
    const auto errors = load();
    ASSERT_TRUE(errors.empty()) << describe(errors);
    mavlen::init_heap(rdram(), 0x81000000u + std::uint32_t(ram_used));
    mavlen_context ctx = game_call_context();
    report_arguments(ctx, "vi", "failed");
    get_function(report_vram)(rdram(), &ctx);
    EXPECT_EQ(printed, "testgame: vi failed [mod 17]\n");
}

} // namespace
