// A mod builds its own page on screen: the test game booted through the
// runtime start, with the real renderer and UI on a window of a private Xvfb
// server on lavapipe, and a test mod (MIPS C, importing the UI natives by
// name) whose hook on the game's report builds and shows a context. At the
// game's checkpoint (frame 7) the game thread is held while xdotool clicks and
// types into the window; between the steps it runs the mod's queued UI
// callbacks through the drain native, and the mod's log in emulated RAM tells
// what its callback saw.
#include "renderer_context_hook.h"
#include "window_boot.h"

#include "mavlenui/element.h"
#include "mavlenui/elements/clickable.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/slider.h"
#include "mavlenui/ui_api.h"
#include "mavlenui/ui_callback_native.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_frame.h"

#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen_core/game_status.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "support/child_process.h"
#include "support/layer_doubles.h"
#include "temp_folder.h"
#include "testgame/boot_doubles.h"
#include "testgame/game_entry.h"
#include "testgame/translated_boot.h"
#include "window_capture.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#undef None
#undef Success

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int window_w = 640, window_h = 480;
constexpr std::uint32_t checkpoint_frame = 7;
constexpr std::uint32_t publish_address = 0x8F000020u;
constexpr std::uint32_t checkpoint_address = 0x8F000008u;

struct Rgb {
    std::uint8_t r, g, b;
};

// The mod's page record (page.c), word offsets.
namespace page_word {
constexpr std::uint32_t context = 0, column = 1, row = 2, label = 3, button = 4, input = 5, radio = 6, slider = 7;
constexpr std::uint32_t log_count = 12, log = 13, log_words = 7, log_entries = 32;
constexpr std::uint32_t reads = log + log_words * log_entries;
constexpr std::uint32_t radio_index = reads + 1, radio_float = reads + 2, slider_u32 = reads + 3,
                        slider_float = reads + 4, text = reads + 5;
} // namespace page_word

// ---- In the child -------------------------------------------------------------

struct Child {
    fs::path out;
    SDL_Window* window = nullptr;
    unsigned long x11_window = 0;
    std::atomic<std::uint32_t> page{0};
    int launches = 0;
};
Child child;

void publish_native(std::uint8_t*, mavlen_context* ctx) { child.page = std::uint32_t(ctx->r4); }

std::uint32_t page_word_at(std::uint8_t* rdram, std::uint32_t index) {
    return mavlen::read_u32(rdram, child.page.load() + index * 4);
}

// The game is held, so nothing presents and the present thread runs no UI
// frame: the held thread runs the frame's input half itself (no framebuffer,
// so nothing draws), under the UI mutex as the frame always is. What the
// steps changed is drawn once the game goes on.
void settle() {
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        mavlenui::draw_ui(nullptr, nullptr);
    }
}

// The window once two captures a moment apart agree.
std::vector<Rgb> steady_capture() {
    std::vector<Rgb> last = gfx_test::captureX11Window<Rgb>(child.x11_window, window_w, window_h);
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::vector<Rgb> now = gfx_test::captureX11Window<Rgb>(child.x11_window, window_w, window_h);
        if (now.size() == last.size() && std::memcmp(now.data(), last.data(), now.size() * sizeof(Rgb)) == 0)
            return now;
        last = std::move(now);
    }
    return last;
}

void save_capture(const std::string& name) {
    const std::vector<Rgb> pixels = steady_capture();
    std::ofstream file(child.out / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * sizeof(Rgb)));
}

void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::printf("xdotool failed: %s\n", arguments.c_str());
}

void click(int x, int y) {
    std::printf("click %d %d\n", x, y);
    // The UI takes a first pointer move only from far enough away.
    xdotool("mousemove --window " + std::to_string(child.x11_window) + " " + std::to_string(x) + " " +
            std::to_string(y));
    settle();
    xdotool("click 1");
    settle();
}

// A virtual game controller of SDL's, opened by the main thread, whose
// buttons the held game thread presses; the main thread's pump sees them.
std::atomic<SDL_Joystick*> pad{nullptr};

void press_pad(SDL_GameControllerButton button) {
    std::printf("pad %d\n", int(button));
    for (Uint8 state : {Uint8(1), Uint8(0)}) {
        if (SDL_Joystick* j = pad.load())
            SDL_JoystickSetVirtualButton(j, button, state);
        settle();
    }
}

struct Point {
    int x, y;
};
// Centres of the mod's elements, with its context open on this thread.
Point centre(mavlenui::Element* e) {
    Rml::Element* r = e->get_rml_element();
    return {int(std::lround(r->GetAbsoluteLeft() + r->GetOffsetWidth() / 2)),
            int(std::lround(r->GetAbsoluteTop() + r->GetOffsetHeight() / 2))};
}

void drain(std::uint8_t* rdram, mavlen_context* ctx) {
    const gpr sp = ctx->r29;
    mavlen_run_ui_callbacks(rdram, ctx);
    ctx->r29 = sp;
}

void print_log(std::uint8_t* rdram, const char* step) {
    const std::uint32_t n = page_word_at(rdram, page_word::log_count);
    std::printf("step %s entries %u\n", step, n);
}

void checkpoint_native(std::uint8_t* rdram, mavlen_context* ctx) {
    if (child.page.load() == 0)
        return;
    if (std::uint32_t(ctx->r4) != checkpoint_frame) {
        save_capture("driven.rgb");
        return;
    }
    save_capture("built.rgb");

    Point button{}, input{}, third{}, slider{};
    {
        mavlenui::ContextId c{page_word_at(rdram, page_word::context)};
        c.open();
        button = centre(static_cast<mavlenui::Element*>(mavlenui::ResourceId(page_word_at(rdram, page_word::button)).get()));
        input = centre(static_cast<mavlenui::Element*>(mavlenui::ResourceId(page_word_at(rdram, page_word::input)).get()));
        auto* radio = static_cast<mavlenui::Radio*>(mavlenui::ResourceId(page_word_at(rdram, page_word::radio)).get());
        if (radio->get_options().size() == 3)
            third = centre(radio->get_options()[2]);
        auto* s = static_cast<mavlenui::Slider*>(mavlenui::ResourceId(page_word_at(rdram, page_word::slider)).get());
        Rml::Element* bar = s->get_bar()->get_rml_element();
        // 78 % along the bar: 7.8, which the step of 1 makes 8.
        slider = {int(std::lround(bar->GetAbsoluteLeft() + 0.78f * bar->GetOffsetWidth())),
                  int(std::lround(bar->GetAbsoluteTop() + bar->GetOffsetHeight() / 2))};
        Rml::Element* column =
            static_cast<mavlenui::Element*>(mavlenui::ResourceId(page_word_at(rdram, page_word::column)).get())
                ->get_rml_element();
        std::printf("column at %g %g size %g %g\n", double(column->GetAbsoluteLeft()), double(column->GetAbsoluteTop()),
                    double(column->GetOffsetWidth()), double(column->GetOffsetHeight()));
        for (std::uint32_t word : {8u, 9u}) {
            Rml::Element* r =
                static_cast<mavlenui::Element*>(mavlenui::ResourceId(page_word_at(rdram, word)).get())->get_rml_element();
            std::printf("image %u at %g %g size %g %g\n", word - 8, double(r->GetAbsoluteLeft()),
                        double(r->GetAbsoluteTop()), double(r->GetOffsetWidth()), double(r->GetOffsetHeight()));
        }
        c.close();
    }
    std::printf("button at %d %d\n", button.x, button.y);

    // 1: the button, pressed with the pointer: it takes focus, then the click.
    click(button.x, button.y);
    drain(rdram, ctx);
    print_log(rdram, "button");
    // 2: the text input takes focus from the button, and takes typing.
    click(input.x, input.y);
    xdotool("type --delay 60 mod42");
    settle();
    drain(rdram, ctx);
    print_log(rdram, "typing");
    // 3: the radio's third option; the slider by the pointer, then one step
    // right on the controller's D-pad; then the button reads the inputs.
    click(third.x, third.y);
    click(slider.x, slider.y);
    press_pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    click(button.x, button.y);
    drain(rdram, ctx);
    print_log(rdram, "read");
    // Focus leaves the page (its focus ring pulses), for a still picture.
    click(600, 440);

    // The log as the mod wrote it, for the test.
    const std::uint32_t n = std::min(page_word_at(rdram, page_word::log_count), page_word::log_entries);
    std::printf("handles button %u input %u\n", page_word_at(rdram, page_word::button),
                page_word_at(rdram, page_word::input));
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t w[page_word::log_words];
        for (std::uint32_t k = 0; k < page_word::log_words; ++k)
            w[k] = page_word_at(rdram, page_word::log + i * page_word::log_words + k);
        float x, y;
        std::memcpy(&x, &w[2], 4);
        std::memcpy(&y, &w[3], 4);
        std::printf("log %u element %u kind %u word1 %u x %g y %g userdata %u\n", i, w[0], w[1], w[2], double(x),
                    double(y), w[5]);
    }
    std::string text;
    for (std::uint32_t a = child.page.load() + page_word::text * 4; text.size() < 31; ++a) {
        const char c = char(mavlen::read_u8(rdram, a));
        if (c == 0)
            break;
        text.push_back(c);
    }
    float radio_f, slider_f;
    const std::uint32_t rf = page_word_at(rdram, page_word::radio_float), sf = page_word_at(rdram, page_word::slider_float);
    std::memcpy(&radio_f, &rf, 4);
    std::memcpy(&slider_f, &sf, 4);
    std::printf("values reads %u text [%s] radio %u %g slider %u %g\n", page_word_at(rdram, page_word::reads),
                text.c_str(), page_word_at(rdram, page_word::radio_index), double(radio_f),
                page_word_at(rdram, page_word::slider_u32), double(slider_f));
    std::fflush(stdout);
}

const mavlen_ManualPatchSymbol natives[] = {{0x8F000000u, testgame::print_n},
                                            {0x8F000004u, testgame::exit_native},
                                            {checkpoint_address, checkpoint_native},
                                            {publish_address, publish_native},
                                            {0, nullptr}};

mavlen::GfxCallbacks::VideoData init_video() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0)
        std::printf("SDL_Init: %s\n", SDL_GetError());
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "modui test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (SDL_GameController* controller = index >= 0 ? SDL_GameControllerOpen(index) : nullptr)
        pad = SDL_GameControllerGetJoystick(controller);
    else
        std::printf("no virtual controller: %s\n", SDL_GetError());
    return nullptr;
}

mavlen::WindowHandle open_window(mavlen::GfxCallbacks::VideoData) {
    child.window = SDL_CreateWindow("mod page test", 0, 0, window_w, window_h, SDL_WINDOW_SHOWN);
    if (child.window == nullptr) {
        std::printf("SDL_CreateWindow: %s\n", SDL_GetError());
        return {};
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(child.window, &info))
        child.x11_window = static_cast<unsigned long>(info.info.x11.window);
    return {child.window, 1};
}

// The main thread's pump hands the window's events to the UI, starts the game
// once and quits when it comes back.
void pump_events(mavlen::GfxCallbacks::VideoData) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        mavlenui::queue_event(event);
    if (mavlen::game_status.load() != 0)
        return;
    if (child.launches++ == 0)
        mavlen::start_game(testgame::game_id, "default");
    else
        mavlen::quit();
}

// ---- In the test -----------------------------------------------------------------

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

// The page's column of a capture as a PNG, through ImageMagick: the game's
// picture around it changes from frame to frame (its noise).
fs::path column_png(const fs::path& raw, const float (&box)[4]) {
    fs::path png = raw;
    png.replace_extension(".png");
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(box[2]), int(box[3]), int(box[0]), int(box[1]));
    shell("convert -size " + std::to_string(window_w) + "x" + std::to_string(window_h) + " -depth 8 rgb:" +
          raw.string() + " -crop " + crop + " +repage " + png.string());
    return png;
}

// Pixels differing from the golden image beyond a small fuzz, by ImageMagick's
// count. This run's picture stays beside the executable under the golden's name.
long golden_difference(const fs::path& png, const std::string& golden) {
    const fs::path want = fs::path(MODUI_GOLDEN_DIR) / golden;
    std::error_code ignored;
    fs::copy_file(png, fs::path(PAGE_RUN_DIR) / golden, fs::copy_options::overwrite_existing, ignored);
    if (!fs::exists(want)) {
        ADD_FAILURE() << "no golden image " << want << "; this run's is " << png;
        return -1;
    }
    // compare prints the count on standard error.
    const std::string count =
        shell("compare -metric AE -fuzz 3% " + want.string() + " " + png.string() + " null: 2>&1");
    return std::strtol(count.c_str(), nullptr, 10);
}

// Mismatching pixels of the w x h area at (x, y) of a capture against RGBA bytes.
int area_mismatches(const std::vector<std::uint8_t>& capture, int x, int y, int w, int h,
                    const std::vector<std::uint8_t>& rgba, int tolerance, std::string* first) {
    int wrong = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const std::size_t at = (std::size_t(y + j) * window_w + std::size_t(x + i)) * 3;
            const std::size_t want = (std::size_t(j) * w + std::size_t(i)) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(capture[at + c]) - int(rgba[want + c])) > tolerance) {
                    if (wrong++ == 0 && first)
                        *first = "(" + std::to_string(i) + "," + std::to_string(j) + ") channel " +
                                 std::to_string(c) + " got " + std::to_string(capture[at + c]) + " want " +
                                 std::to_string(rgba[want + c]);
                    break;
                }
        }
    return wrong;
}

struct LogLine {
    std::uint32_t element, kind, word1, userdata;
    float x, y;
};

struct PageRun {
    runtime_test::ChildResult child;
    std::vector<LogLine> log;
    std::uint32_t button = 0, input = 0;
    int click_x = -1, click_y = -1;
    std::string values;
    float image_x[2] = {-1, -1}, image_y[2] = {-1, -1}, image_w[2] = {0, 0}, image_h[2] = {0, 0};
    float column[4] = {0, 0, 0, 0};
};

PageRun boot(const fs::path& folder) {
    const fs::path config = folder / "config";
    fs::create_directories(config / "mods");
    fs::copy_file(fs::path(TEST_MODS_DIR) / "test_modui_page.nmd", config / "mods" / "test_modui_page.nmd");
    std::ofstream(config / "mods.json") << "{\"enabled_mods\": [\"test_modui_page\"], \"mod_order\": []}";
    PageRun run;
    run.child = runtime_test::run_in_child([&] {
        child.out = folder;
        mavlen::set_config_path(config);
        testgame_code_register_overlays();
        mavlen::overlays::register_manual_patch_symbols(natives);
        mavlenui::register_ui_exports();
        if (!renderer_boot::prepare_test_game(TESTGAME_ROM))
            return;
        renderer_boot::start_on_window(init_video, open_window, pump_events, nullptr);
        std::printf("start returned\n");
    });
    std::istringstream lines(run.child.out);
    bool first_click = true;
    for (std::string line; std::getline(lines, line);) {
        LogLine l{};
        unsigned index = 0;
        if (std::sscanf(line.c_str(), "log %u element %u kind %u word1 %u x %g y %g userdata %u", &index, &l.element,
                        &l.kind, &l.word1, &l.x, &l.y, &l.userdata) == 7)
            run.log.push_back(l);
        std::sscanf(line.c_str(), "handles button %u input %u", &run.button, &run.input);
        if (first_click && std::sscanf(line.c_str(), "button at %d %d", &run.click_x, &run.click_y) == 2)
            first_click = false;
        if (line.starts_with("values "))
            run.values = line;
        std::sscanf(line.c_str(), "column at %g %g size %g %g", &run.column[0], &run.column[1], &run.column[2],
                    &run.column[3]);
        unsigned image = 0;
        float x, y, w, h;
        if (std::sscanf(line.c_str(), "image %u at %g %g size %g %g", &image, &x, &y, &w, &h) == 5 && image < 2) {
            run.image_x[image] = x;
            run.image_y[image] = y;
            run.image_w[image] = w;
            run.image_h[image] = h;
        }
    }
    return run;
}

TEST(ModUiPage, AModBuildsItsPageAndSeesItsEvents) {
    storage_test::TempFolder folder;
    const PageRun run = boot(folder.path());
    ASSERT_TRUE(run.child.exited) << "signal " << run.child.signal << "\n" << run.child.out << run.child.err;
    EXPECT_EQ(run.child.exit_status, 0) << run.child.out << run.child.err;
    EXPECT_NE(run.child.out.find("start returned"), std::string::npos) << run.child.out << run.child.err;
    ASSERT_FALSE(run.log.empty()) << run.child.out << run.child.err;

    // The page on screen: the images where the column's px border and padding
    // and the row's gap put them, then both captures against their golden images.
    EXPECT_EQ(run.image_x[0], 30.f);
    EXPECT_EQ(run.image_y[0], 30.f);
    EXPECT_EQ(run.image_x[1], 64.f);
    EXPECT_EQ(run.image_y[1], 30.f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run.image_w[i], 24.f);
        EXPECT_EQ(run.image_h[i], 24.f);
    }
    const std::vector<std::uint8_t> built = read_bytes(folder.path() / "built.rgb");
    ASSERT_EQ(built.size(), std::size_t(window_w) * window_h * 3);
    // The mod's pixels as the Python model computes them.
    const std::vector<std::uint8_t> computed = read_bytes(PAGE_PIXELS);
    ASSERT_EQ(computed.size(), 24u * 24u * 4u);
    std::string first;
    EXPECT_EQ(area_mismatches(built, 30, 30, 24, 24, computed, 2, &first), 0) << first;
    // The PNG file's pixels as ImageMagick decodes it.
    const fs::path decoded = folder.path() / "decoded.rgba";
    shell(std::string("convert ") + PAGE_PNG + " -depth 8 rgba:" + decoded.string());
    const std::vector<std::uint8_t> png_pixels = read_bytes(decoded);
    ASSERT_EQ(png_pixels.size(), 24u * 24u * 4u);
    EXPECT_EQ(area_mismatches(built, 64, 30, 24, 24, png_pixels, 2, &first), 0) << first;

    // The column where its px position and % width put it (half the window).
    EXPECT_EQ(run.column[0], 16.f);
    EXPECT_EQ(run.column[1], 16.f);
    EXPECT_EQ(run.column[2], 320.f);
    EXPECT_EQ(golden_difference(column_png(folder.path() / "built.rgb", run.column), "page_built.png"), 0);
    EXPECT_EQ(golden_difference(column_png(folder.path() / "driven.rgb", run.column), "page_driven.png"), 0);

    // The button's records: focus, then one click at the clicked point for
    // each callback in the order registered, then the blur.
    std::vector<LogLine> button, input;
    for (const LogLine& l : run.log)
        if (l.kind != 7) // every element's first Update
            (l.element == run.button ? button : input).push_back(l);
    auto text = [](const LogLine& l) {
        return "kind " + std::to_string(l.kind) + " word " + std::to_string(l.kind == 1 ? 0 : l.word1) + " ud " +
               std::to_string(l.userdata);
    };
    std::vector<std::string> seen;
    for (const LogLine& l : button)
        seen.push_back(text(l));
    // The pointer arrives (hover), the press focuses, the click, and it all
    // leaves when the text input is clicked; each for user data 1, then 2.
    const std::vector<std::string> first_press = {
        "kind 3 word 1 ud 1", "kind 3 word 1 ud 2", "kind 2 word 1 ud 1", "kind 2 word 1 ud 2",
        "kind 1 word 0 ud 1", "kind 1 word 0 ud 2", "kind 3 word 0 ud 1", "kind 3 word 0 ud 2",
        "kind 2 word 0 ud 1", "kind 2 word 0 ud 2",
    };
    ASSERT_GE(seen.size(), first_press.size()) << run.child.out;
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + long(first_press.size())), first_press)
        << run.child.out;
    // The click's record holds the clicked point as floats.
    const float fx = float(run.click_x), fy = float(run.click_y);
    for (int k : {4, 5}) {
        EXPECT_EQ(button[std::size_t(k)].x, fx);
        EXPECT_EQ(button[std::size_t(k)].y, fy);
    }
    EXPECT_EQ(std::count_if(button.begin(), button.begin() + long(first_press.size()),
                            [](const LogLine& l) { return l.kind == 1; }),
              2)
        << "one click, one record per callback";
    // The text input: focus and blur, and no text record although it was typed into.
    std::vector<std::string> typed;
    for (const LogLine& l : input) {
        EXPECT_EQ(l.element, run.input);
        typed.push_back(text(l));
    }
    EXPECT_EQ(typed, (std::vector<std::string>{"kind 2 word 1 ud 3", "kind 2 word 0 ud 3"})) << run.child.out;
    // What the mod read back on its second click.
    EXPECT_EQ(run.values, "values reads 2 text [mod42] radio 2 2 slider 9 9") << run.child.out;
}

} // namespace
