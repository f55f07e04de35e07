// The runtime start, the game start thread and boot.
#include "mavlen/start.h"

#include "mavlen_core/error_path.h"
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen_core/game_status.h"
#include "mavlen/heap.h"
#include "mavlen/mods/mod_code.h"
#include "mavlen/mods/mod_config_api.h"
#include "mavlen/mods/mods.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/save.h"
#include "mavlen_core/thread_entry.h"
#include "osmantle/event_threads.h"
#include "osmantle/threads.h"
#include "mavlen_core/process_exit.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace mavlen {
namespace {

// Guards the game id and mode. It is not recursive, so code that holds it must not call the
// getters below.
std::mutex current_game_mutex;
// Empty until start_game and again after quit; get_current_game_id is fatal while it is empty.
std::optional<std::string> current_game;
std::string current_game_mode;

// The mod runtime's own load, under the mod mutex.
class RuntimeMods final : public ModLoader {
public:
    void set_latest_game_mode(std::string_view game_mode) override {
        mods::set_latest_game_mode(std::string(game_mode));
    }
    ModLoadResult load_mods(std::uint8_t* rdram, std::string_view, std::string_view game_mode,
                            std::uint32_t address) override {
        ModLoadResult result;
        const GameEntry* game = find_game(get_current_game_id());
        // An unregistered game gives a result without errors, so the caller does not report a
        // failure.
        if (game == nullptr) return result;
        std::lock_guard lock(mods::mod_mutex());
        mods::ModManager& manager = mods::mod_manager();
        std::int32_t used = 0;
        const std::vector<mods::ModLoadErrorDetails> errors = manager.load_mods(
            *game, std::string(game_mode), rdram, static_cast<std::int32_t>(address), used);
        for (const mods::ModLoadErrorDetails& e : errors) {
            std::string name = e.mod_id;
            // Uses the display name when the mod was opened; otherwise the message falls back to
            // the mod id.
            if (const std::optional<std::size_t> index = manager.find_mod(e.mod_id)) {
                name = manager.opened_mods[*index].manifest.display_name;
            }
            result.errors.push_back({name, mods::error_to_string(e.error), e.error_param});
        }
        // Set only on full success, since one error makes run_game_start abandon the boot.
        if (errors.empty()) result.memory_used = static_cast<std::uint32_t>(used);
        return result;
    }
};
RuntimeMods runtime_mods;
// Atomic because set_mod_loader can swap the loader while another thread uses it. The loader is
// not owned and must outlive its use here.
std::atomic<ModLoader*> mod_loader{&runtime_mods};

// Low-RAM words that the console's boot program leaves for the game's library.
constexpr std::uint32_t low_tv_type = 0x80000300u;
constexpr std::uint32_t low_rom_base = 0x80000308u;
constexpr std::uint32_t low_memory_size = 0x80000318u;
// Lies 0x1000 bytes above the 8 MiB that prepare_boot reports to the game (0x80000000 + 0x800000 =
// 0x80800000), so the patches take none of the RAM the game counts as its own.
constexpr std::uint32_t patch_data_address = 0x80801000u;
constexpr std::uint32_t boot_rom_offset = 0x1000u;
constexpr std::uint32_t boot_copy_size = 0x100000u;

// A folder that already exists is no error; other failures become an exception that carries the
// path for the message.
void create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw fs::filesystem_error("create_directories", folder, ec);
}

void game_start_thread(std::uint8_t* rdram, WindowHandle window) {
    osmantle::name_host_thread("Game Start Thread");
    try {
        osmantle::start_os_layer(rdram, window);
    } catch (const std::exception&) {
        // The layer has already told the user why.
        end_process(1);
    }
    mavlen_context boot_context{};
    // False means that the start failed and the user is back in the launcher, so the thread waits
    // for the next choice. True ends the thread.
    while (!run_game_start(rdram, &boot_context)) {
    }
}

} // namespace

// Null brings back the built-in loader.
void set_mod_loader(ModLoader* loader) { mod_loader.store(loader != nullptr ? loader : &runtime_mods); }

std::string mod_load_error_text(const std::vector<ModLoadError>& errors) {
    std::string text = "Error loading mods:\n\n";
    for (const ModLoadError& e : errors) {
        text += e.mod_name + ": " + e.text;
        // A mod "Foo" with text "bad file" and detail "x" gives the line "Foo: bad file (x)";
        // without a detail the brackets are left out.
        if (!e.detail.empty()) text += " (" + e.detail + ")";
        text += "\n";
    }
    return text;
}

void start_game(std::string_view game_id, std::string_view game_mode) {
    // Held to the end on purpose: the game thread woken by status 1 first asks for the game id,
    // which needs this mutex, so it cannot load mods before the loader knows the mode. The
    // loader's set_latest_game_mode must therefore not call the getters of the current game.
    std::lock_guard lock(current_game_mutex);
    current_game_mode = game_mode;
    current_game = std::string(game_id);
    // Status 0 keeps run_game_start waiting, 1 starts the game, and any other value ends the start
    // thread. The id must be set before this.
    game_status.store(1);
    game_status.notify_all();
    mod_loader.load()->set_latest_game_mode(game_mode);
}

void quit() {
    exit_flag.store(true);
    std::int32_t none = 0;
    // Only a status of 0 becomes 2. That wakes a start thread still waiting for a choice so it can
    // be joined; a started game keeps its status and learns of the exit through exit_flag.
    game_status.compare_exchange_strong(none, 2);
    game_status.notify_all();
    std::lock_guard lock(current_game_mutex);
    current_game.reset();
}

std::string get_current_game_id() {
    std::lock_guard lock(current_game_mutex);
    if (!current_game) MAVLEN_FATAL("No current game");
    return *current_game;
}

std::string get_current_game_mode() {
    std::lock_guard lock(current_game_mutex);
    return current_game_mode;
}

std::string get_current_mod_game_id() {
    const GameEntry* game = find_game(get_current_game_id());
    return game != nullptr ? game->mod_game_id : std::string();
}

// Copies 1 MiB of ROM from offset 0x1000 to the entry address, as the console's boot program does,
// then adds the patch data and the low-RAM words. It must run before any game code or init
// callback.
void prepare_boot(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t entry_address) {
    overlays::init_overlays();
    overlays::load_overlays(boot_rom_offset, static_cast<std::int32_t>(entry_address), boot_copy_size);
    do_rom_read(rdram, entry_address, rom_physical_base + boot_rom_offset, boot_copy_size);
    const auto [patch, patch_size] = overlays::get_patch_data();
    for (std::size_t i = 0; i < patch_size; ++i)
        write_u8(rdram, patch_data_address + static_cast<std::uint32_t>(i), patch[i]);
    // With FR = 0 the odd registers are the high halves of the even ones. Register 3 is element (3
    // - 1) * 2 = 4, 16 bytes on from f0's high half, which is the high half of f2.
    ctx->f_odd = &ctx->f0.u32_upper;
    ctx->fr_mode = 0;
    write_u32(rdram, low_tv_type, 1);
    // The cartridge ROM as seen through the uncached segment: 0xA0000000 + physical 0x10000000.
    write_u32(rdram, low_rom_base, 0xB0000000u);
    write_u32(rdram, low_memory_size, 0x800000u);
}

// Returns false after a failure the user can act on, with the status back at 0 so that the next
// call waits again. Returns true when the start thread has no more work: the program is quitting
// or the boot code has ended.
bool run_game_start(std::uint8_t* rdram, mavlen_context* ctx) {
    game_status.wait(0);
    if (game_status.load() != 1) return true;

    const std::string game_id = get_current_game_id();
    const GameEntry* game = find_game(game_id);
    if (game == nullptr) MAVLEN_FATAL("The current game is not registered");
    // Without its ROM the game would run on an empty cartridge: back to the launcher.
    bool rom_loaded = false;
    try {
        rom_loaded = load_stored_rom(game_id);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "[WARN] %s\n", e.what());
    }
    if (!rom_loaded) {
        detail::show_message("Error opening stored ROM! Please restart this program.");
        game_status.store(0);
        return false;
    }
    osmantle::drain_gfx_actions();
    prepare_boot(rdram, ctx, static_cast<std::uint32_t>(game->entrypoint_address));
    if (game->on_init_callback != nullptr) game->on_init_callback(rdram, ctx);

    std::uint32_t mod_memory = 0;
    if (!game->mod_game_id.empty()) {
        ModLoadResult mods =
            mod_loader.load()->load_mods(rdram, game->mod_game_id, get_current_game_mode(), mod_memory_start);
        if (!mods.errors.empty()) {
            detail::show_message(mod_load_error_text(mods.errors));
            game_status.store(0);
            return false;
        }
        mod_memory = mods.memory_used;
    }
    // The heap begins right behind the loaded mods, so it can only be set up once their size is
    // known; without mods it begins at mod_memory_start itself.
    init_heap(rdram, mod_memory_start + mod_memory);

    // Must come before init_saving, which sizes the save buffer from this type.
    set_save_type(game->save_type);
    try {
        // The returned status is ignored: a missing or wrongly sized save does not stop the game,
        // only a folder that cannot be made does.
        init_saving(rdram, game_id);
    } catch (const fs::filesystem_error& e) {
        detail::show_message(std::string("Failed to open the save folder: ") + e.what());
        game_status.store(0);
        return false;
    }
    set_current_game_hooks(CurrentGameHooks{game->thread_create_callback});
    try {
        // The game's boot code runs on this host thread. The exception unwinds it when its
        // emulated thread is terminated; a normal return goes on to leave_boot_code.
        game->entrypoint(rdram, ctx);
    } catch (const osmantle::thread_terminated&) {
        return true;
    }
    osmantle::leave_boot_code(rdram);
    return true;
}

void start(const Version& project_version, WindowHandle window, const rsp::RspCallbacks& rsp,
           const osmantle::renderer::RendererCallbacks& renderer, const osmantle::audio::AudioCallbacks& audio,
           const osmantle::input::InputCallbacks& input, const GfxCallbacks& video,
           const osmantle::events::EventsCallbacks& events,
           const osmantle::error_handling::ErrorHandlingCallbacks& error_handling,
           const osmantle::threads::ThreadsCallbacks& threads) {
    set_project_version(project_version);
    overlays::register_base_export("mavlen_alloc", mavlen_alloc_export);
    overlays::register_base_export("mavlen_free", mavlen_free_export);
    mods::register_mod_config_exports();
    mods::register_hook_exports();
    rsp::set_callbacks(rsp);
    osmantle::rsp::RspCallbacks task_runner;
    task_runner.init = rsp::init;
    task_runner.run_task = rsp::run_task;
    osmantle::set_callbacks(task_runner, renderer, audio, input, video, events, error_handling, threads);
    // After the callbacks, so that the message reaches the user.
    try {
        check_all_stored_roms();
    } catch (const fs::filesystem_error& e) {
        // The launcher then asks for the ROM again.
        detail::show_message(std::string("A stored ROM could not be checked: ") + e.what());
    }

    GfxCallbacks::VideoData video_data = video.init_video ? video.init_video() : nullptr;
    // A window passed in by the caller is kept; one is opened only if there is none.
    if (window == empty_window_handle && video.open_window) window = video.open_window(video_data);

    try {
        create_folder(get_config_path() / "mods");
        create_folder(get_config_path() / "mod_config");
    } catch (const fs::filesystem_error& e) {
        detail::show_message(std::string("Failed to create the program's folders; check the permissions of ") +
                             get_config_path().string() + " (" + e.what() + ")");
        return;
    }
    mods::set_mod_folders(get_config_path());
    mods::scan_mods();

    std::uint8_t* rdram = reserve_rdram();
    if (rdram == nullptr) {
        detail::show_message("Failed to allocate memory!");
        return;
    }

    // The early returns above come before this thread exists. A return added below must join it
    // first, or destroying it would terminate the process.
    std::thread game_start(game_start_thread, rdram, window);
    // The calling thread does nothing but pump window events, about once a millisecond, until
    // exit_flag is set.
    while (!exit_flag.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (video.pump_events) video.pump_events(video_data);
    }
    renderer_shutdown_signal.signal();

    game_start.join();
    osmantle::join_event_threads();
    osmantle::join_thread_cleaner();
    // Waits for the writer's last pass, so that pending save data is stored before start returns.
    join_save_thread();
    // Game threads are not joined: one that is still ending (the game's exit
    // native returns into it) would touch released memory, so the emulated RAM
    // stays reserved until the process ends.
    (void)rdram;
}

} // namespace mavlen
