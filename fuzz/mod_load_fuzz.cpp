// fuzz-libs: mavlen
// The whole load of one mod package from bytes (manifest, symbol file, code
// image, ROM patch) on a stand-in game: opening, selection, the patch,
// placement and relocation, translation of the code and linking. Nothing may
// crash or write outside the emulated RAM, every error must have a text, and
// the game's functions must be their own again once the manager is gone.
#include "mod_load_input.h"

#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen/heap.h"
#include "mavlen/mods/mod_manager.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace mavlen::mods;
using mod_load_fuzz::game_functions;

int touched = 0;
#define STAND_IN(n) \
    MAVLEN_FUNC void game_function_##n(std::uint8_t*, mavlen_context* ctx) { ctx->r2 = n + touched; }
STAND_IN(0) STAND_IN(1) STAND_IN(2) STAND_IN(3) STAND_IN(4) STAND_IN(5) STAND_IN(6) STAND_IN(7)

mavlen_FuncEntry stand_in_functions[game_functions] = {
    {game_function_0, 0x00, 0x20}, {game_function_1, 0x20, 0x20}, {game_function_2, 0x40, 0x20},
    {game_function_3, 0x60, 0x20}, {game_function_4, 0x80, 0x20}, {game_function_5, 0xA0, 0x20},
    {game_function_6, 0xC0, 0x20}, {game_function_7, 0xE0, 0x20},
};
// The size 0x100 is the eight functions of 0x20 bytes each; it has to grow with game_functions.
mavlen_SectionTableEntry stand_in_sections[] = {
    {mod_load_fuzz::game_rom, mod_load_fuzz::game_vram, 0x100, 0, stand_in_functions, game_functions, nullptr, 0, 0}};
// C++ has no arrays of length zero, so one unused element backs the count of 0 given to
// register_overlays.
const std::uint32_t no_overlays[1] = {0};

// Serves the package from the map that split() returns. A file left out of the input reports
// exists as false, while one of length 0 exists and is empty, so the two cases stay distinct for
// the loader.
class MemoryPackage final : public ModFileHandle {
public:
    explicit MemoryPackage(std::map<std::string, std::vector<std::uint8_t>> files) : files_(std::move(files)) {}
    std::vector<std::uint8_t> read_file(const std::string& path, bool& exists) override {
        const auto it = files_.find(path);
        exists = it != files_.end();
        return exists ? it->second : std::vector<std::uint8_t>{};
    }
    bool file_exists(const std::string& path) override { return files_.contains(path); }

private:
    std::map<std::string, std::vector<std::uint8_t>> files_;
};

// What is set up once and then shared by all inputs of the process.
struct Process {
    std::uint8_t* rdram = nullptr;
    fs::path folder;  // empty: the libraries a manifest names are never found
    std::vector<std::uint8_t> saved[game_functions];
};

Process& process() {
    // The initializer of a local static runs once, so the overlays and exports are registered a
    // single time however many inputs follow.
    static Process p = [] {
        Process out;
        out.folder = fs::temp_directory_path() / ("mavlen-mod-load-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(out.folder / "mod_config");
        mavlen::set_config_path(out.folder);
        mavlen::set_project_version(mavlen::Version{1, 0, 0, ""});
        mavlen::overlays::register_overlays({stand_in_sections, 1, 1}, {no_overlays, 0});
        mavlen::overlays::init_overlays();
        // Loaded at the address it is linked at, so game_function_1 is found at 0x80000400 + 0x20
        // = 0x80000420.
        mavlen::overlays::load_overlay(0, std::int32_t(mod_load_fuzz::game_vram));
        mavlen::overlays::register_base_export("mavlen_alloc", mavlen::mavlen_alloc_export);
        mavlen::overlays::register_base_export("mavlen_free", mavlen::mavlen_free_export);
        out.rdram = mavlen::reserve_rdram();
        if (out.rdram == nullptr) std::abort();
        // Copied before any mod is loaded, while the functions still hold their own code.
        for (std::uint32_t i = 0; i < game_functions; ++i) {
            const auto* code = reinterpret_cast<const std::uint8_t*>(stand_in_functions[i].func);
            out.saved[i].assign(code, code + patched_bytes);
        }
        return out;
    }();
    return p;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mod load fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Process& p = process();
    // Set anew for every input, so each starts from the same 0x4000 bytes of 0x5A whatever the
    // previous one loaded. Without this a crash might not repeat from its input alone.
    mavlen::set_rom_contents(std::vector<std::uint8_t>(mod_load_fuzz::rom_size, 0x5A));
    {
        // The block ends the manager's life before the functions are compared below; its
        // destruction is what should put them back.
        ModManager manager;
        manager.register_mod_game_id("testgame");
        manager.set_mod_config_directory(p.folder / "mod_config");
        ModManifest manifest;
        manifest.mod_root_path = p.folder / "package.nmd";
        // The handle supplies the files from memory. The package path above is only a name: no
        // such file is created here.
        manifest.file_handle = std::make_unique<MemoryPackage>(mod_load_fuzz::split(data, size));
        std::string param;
        const ModOpenError opened = manager.open_mod_from_manifest(manifest, param, {}, true);
        if (std::getenv("MOD_LOAD_FUZZ_VERBOSE") != nullptr && opened != ModOpenError::Good)
            std::fprintf(stderr, "open: %s (%s)\n", error_to_string(opened).c_str(), param.c_str());
        // A refused package is a normal outcome for arbitrary bytes and goes straight to the
        // comparison of the functions.
        if (opened == ModOpenError::Good) {
            // The manager is new and has opened one mod, so index 0 is that mod. The index is
            // valid only after a Good result.
            manager.enable_mod(manager.opened_mods[0].manifest.mod_id, true, false);
            mavlen::GameEntry game;
            game.mod_game_id = "testgame";
            std::int32_t used = 0;
            const auto errors = manager.load_mods(game, "", p.rdram, 0x81000000, used);
            static const bool verbose = std::getenv("MOD_LOAD_FUZZ_VERBOSE") != nullptr;
            // Load errors are expected too; only one without a text counts as a failure.
            for (const ModLoadErrorDetails& e : errors) {
                if (error_to_string(e.error).empty()) fail("an error without a text");
                if (verbose) std::fprintf(stderr, "%s: %s (%s)\n", e.mod_id.c_str(), error_to_string(e.error).c_str(), e.error_param.c_str());
            }
            if (verbose && errors.empty()) std::fprintf(stderr, "loaded, %d bytes\n", used);
            // Applies only to a load without errors. The sign is tested first, as a negative count
            // would otherwise turn into a huge unsigned one; the limit 0x1F000000 is 496 MiB.
            if (errors.empty() && (used < 0 || std::uint64_t(used) > 0x1F000000u)) fail("memory used beyond the RAM");
        }
    }
    // Runs for every input, also when opening or loading failed, since a load that stops halfway
    // must not leave a function replaced either.
    for (std::uint32_t i = 0; i < game_functions; ++i) {
        const auto* code = reinterpret_cast<const std::uint8_t*>(stand_in_functions[i].func);
        if (std::memcmp(code, p.saved[i].data(), patched_bytes) != 0) fail("a replaced game function was not restored");
    }
    return 0;
}
