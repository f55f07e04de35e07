/*
 * Boots the test game on a window with the real UI renderer and test doubles for the other layers.
 * prepare_test_game comes first: it registers the game, stores the ROM, adds the microcode hashes
 * and prepares the renderer. start_on_window then gathers the callbacks and enters the runtime.
 */
#include "window_boot.h"

#include "lumra/core/gbi.h"
#include "renderer_context_hook.h"
#include "support/layer_doubles.h"
#include "testgame/boot_doubles.h"
#include "testgame/game_entry.h"
#include "testgame/translated_boot.h"

#include "mavlen/game.h"
#include "mavlen/rom.h"

#include <cstdio>
#include "scene.h"
#include "testgame/expect.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace renderer_boot {

// The rows are kept in size order.
void register_test_microcode() {
    // The table members are dereferenced below, so the rows go into the tables they point to
    // although db itself is const.
    const Lumra::GBIDatabase db = Lumra::builtinGBIDatabase();
    const Lumra::GBIDescriptor* f3dex2 = Lumra::findGBIDescriptor("F3DEX2.fifo 2.08");
    auto add = [f3dex2](std::vector<Lumra::GBISegmentHash>& table, std::uint32_t seed, std::uint32_t size) {
        // The hash has to be taken over the bytes as they lie in memory, so each group of four is
        // reversed first: 1 2 3 4 becomes 4 3 2 1.
        std::vector<std::uint8_t> bytes = testgame::pattern(seed, size);
        // RDRAM holds host-order words.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
        const Lumra::GBISegmentHash row{size, XXH3_64bits(bytes.data(), bytes.size()), {f3dex2}};
        // upper_bound places the row after those of equal size: 32 added to sizes 16, 32, 64 lands
        // just before 64.
        const auto at = std::upper_bound(table.begin(), table.end(), size,
                                         [](std::uint32_t s, const Lumra::GBISegmentHash& r) { return s < r.size; });
        table.insert(at, row);
    };
    add(*db.textTable, TG_UCODE_TEXT_SEED, TG_UCODE_TEXT_SIZE);
    add(*db.dataTable, TG_UCODE_DATA_SEED, TG_UCODE_DATA_SIZE);
}

bool prepare_test_game(const char* rom) {
    mavlen::register_game(testgame::game_entry(testgame::translated_entry()));
    // A ROM that fails here ends the set-up early, with neither the microcode nor the renderer
    // prepared.
    if (mavlen::select_rom(rom, testgame::game_id) != mavlen::RomCheckResult::rom_ok) {
        std::printf("the ROM was not stored\n");
        return false;
    }
    register_test_microcode();
    prepare_renderer();
    return true;
}

void start_on_window(mavlen::GfxCallbacks::VideoData (*init_video)(),
                     mavlen::WindowHandle (*open_window)(mavlen::GfxCallbacks::VideoData),
                     void (*pump_events)(mavlen::GfxCallbacks::VideoData), void (*adopt)(Lumra::ApplicationFacade&)) {
    mavlen::GfxCallbacks video;
    video.init_video = init_video;
    video.open_window = open_window;
    video.pump_events = pump_events;
    const runtime_test::DoubleSets d = runtime_test::layer_double_sets();
    mavlen::rsp::RspCallbacks rsp;
    rsp.get_rsp_microcode = testgame::get_microcode;
    osmantle::input::InputCallbacks input;
    input.read_controller = testgame::read_controller;
    input.device_info = testgame::device_info;
    // renderer_callbacks(adopt) is evaluated before start is entered, so the hook is in place
    // before the runtime can create a context.
    mavlen::start(mavlen::Version{1, 2, 3, ""}, mavlen::empty_window_handle, rsp, renderer_callbacks(adopt), d.audio,
                  input, video, d.events, d.error_handling, {});
}

} // namespace renderer_boot
