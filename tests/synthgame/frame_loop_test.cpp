// The synthetic game booted through the runtime start with doubles of the
// port's callback sets: its threads run frames on VI events; each frame's
// graphics task carries the display list the frame loop describes (read here
// from the command words' documented encodings), coloured by the scripted
// pad, and is taken as F3DEX2 through the facts header's rows; the audio
// tasks, run by the microcode stand-in, reach the audio callback as the tone;
// the pad reads are printed; the save record reaches the save file. The same
// display lists are built again in unicorn.
#include "frame_loop.h"
#include "lumra/core/gbi.h"
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen_core/game_status.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/rsp.h"
#include "mavlen/start.h"
#include "mips_harness/elf_file.h"
#include "mips_harness/unicorn_machine.h"
#include "osmantle/vi.h"
#include "game_rom_facts.h"
#include "port/game_microcode.h"
#include "port/game_registration.h"
#include "rsp/n_aspMain.h"
#include "support/child_process.h"
#include "support/layer_doubles.h"
#include "test_support/temp_folder.h"
#include "../patches/unicorn_patched_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <cstring>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;

constexpr int frames_wanted = 10;
constexpr const char* game_id = "dhvl.us.1.0";

// ---- The pad script: the k-th reading of controller 1 ----------------------

struct PadStep {
    std::uint16_t buttons;
    float x, y;
};
constexpr PadStep pad_script[] = {
    {0x0000, 0.0f, 0.0f}, {0x8000, 0.0f, 0.0f}, {0x4000, 1.0f, 0.0f}, {0x1000, 0.0f, -1.0f},
    {0xC020, -1.0f, 0.0f}, {0x0000, 0.0f, 1.0f}, {0x2F00, 0.5f, 0.5f},
};
constexpr std::size_t script_length = std::size(pad_script);

// ---- In the child -----------------------------------------------------------

struct Task {
    u32 data_ptr, data_size, ucode, ucode_data;
    std::uint64_t vi;  // the VI counter when the task arrived
    int gbi_family;
    std::vector<u32> words;                  // the display list
    std::map<u32, std::vector<u32>> blocks;  // what its viewport, matrix and vertex commands point at
};

std::mutex tasks_mutex;
std::vector<Task> tasks;
std::atomic<int> task_count{0};
std::atomic<std::uint8_t*> game_ram{nullptr};
std::vector<std::int16_t> samples;  // game threads only, one at a time
std::atomic<int> pad_reads{0};
int launches = 0;

std::unique_ptr<osmantle::renderer::RendererContext> (*recording_context)(std::uint8_t*, mavlen::WindowHandle,
                                                                          bool) = nullptr;
std::unique_ptr<osmantle::renderer::RendererContext> keep_ram(std::uint8_t* rdram, mavlen::WindowHandle window,
                                                               bool developer) {
    game_ram = rdram;
    return recording_context(rdram, window, developer);
}

// The renderer's tables with the game's microcode rows.
Lumra::GBIManager& gbi_manager() {
    static Lumra::GBIManager* manager = [] {
        port::register_game_microcode();
        return new Lumra::GBIManager(Lumra::builtinGBIDatabase());
    }();
    return *manager;
}

std::vector<u32> words_at(std::uint8_t* ram, u32 address, u32 count) {
    std::vector<u32> w(count);
    for (u32 i = 0; i < count; ++i) w[i] = mavlen::read_u32(ram, 0x80000000u | (address + 4 * i));
    return w;
}

// On the Gfx thread, for each graphics task.
// The words of the scene's list (frame_loop.h) kept per task: more than it takes.
constexpr u32 scene_words = 512;

void take_display_list(const OSTask& task) {
    std::uint8_t* ram = game_ram.load();
    Task t{task.t.data_ptr, task.t.data_size, task.t.ucode, task.t.ucode_data, osmantle::vi_counter(), -1, {}, {}};
    const Lumra::GBI* gbi = gbi_manager().detectGBI(ram, mavlen::rdram_accessible_size, task.t.ucode & 0xFFFFF8u,
                                                    task.t.ucode_data & 0xFFFFF8u);
    t.gbi_family = gbi ? static_cast<int>(gbi->family) : -1;
    t.words = words_at(ram, task.t.data_ptr, std::min<u32>(task.t.data_size, 0x1000) / 4);
    for (std::size_t i = 0; i + 1 < t.words.size(); i += 2) {
        const u32 op = t.words[i] >> 24;
        if (op == 0xDC) t.blocks[t.words[i + 1]] = words_at(ram, t.words[i + 1], 4);
        if (op == 0xDA) t.blocks[t.words[i + 1]] = words_at(ram, t.words[i + 1], 16);
        if (op == 0x01) t.blocks[t.words[i + 1]] = words_at(ram, t.words[i + 1], 12);
        if (op == 0xDE) t.blocks[t.words[i + 1]] = words_at(ram, t.words[i + 1], scene_words);
    }
    std::lock_guard lock(tasks_mutex);
    tasks.push_back(std::move(t));
    ++task_count;
}

mavlen::rsp::RspUcodeFunc* microcode_for(const OSTask* task) { return task->t.type == 2 ? n_aspMain : nullptr; }

void take_samples(const std::int16_t* s, std::size_t count) { samples.insert(samples.end(), s, s + count); }

bool read_pad(int index, std::uint16_t* buttons, float* x, float* y) {
    if (index != 0) return false;
    const PadStep& step = pad_script[static_cast<std::size_t>(pad_reads++) % script_length];
    *buttons = step.buttons;
    *x = step.x;
    *y = step.y;
    return true;
}

osmantle::input::DeviceInfo devices(int index) {
    if (index == 0) return {1, 2};
    return {};
}

// The launcher stand-in: starts the game, and quits once enough frames were drawn.
void pump_events(void*) {
    static const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (task_count.load() >= frames_wanted || std::chrono::steady_clock::now() > deadline) {
        if (task_count.load() < frames_wanted) std::printf("timed out after %d frames\n", task_count.load());
        mavlen::quit();
        return;
    }
    if (mavlen::game_status.load() == 0 && launches++ == 0) mavlen::start_game(game_id, "default");
}

void write_file(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void run_game(const fs::path& config) {
    mavlen::set_config_path(config);
    port::register_game_overlays();
    port::register_game_patches();
    mavlen::register_game(port::supported_games[0]);
    if (mavlen::select_rom(SYNTHGAME_ROM, game_id) != mavlen::RomCheckResult::rom_ok) {
        std::printf("the ROM was not stored\n");
        return;
    }
    runtime_test::renderer_double().on_display_list = take_display_list;
    const runtime_test::DoubleSets d = runtime_test::layer_double_sets();
    recording_context = d.renderer.create_render_context;
    osmantle::renderer::RendererCallbacks renderer = d.renderer;
    renderer.create_render_context = keep_ram;
    mavlen::rsp::RspCallbacks rsp;
    rsp.get_rsp_microcode = microcode_for;
    osmantle::audio::AudioCallbacks audio = d.audio;
    audio.submit_samples = take_samples;
    osmantle::input::InputCallbacks input;
    input.read_controller = read_pad;
    input.device_info = devices;
    mavlen::GfxCallbacks video;
    video.pump_events = pump_events;
    mavlen::start(mavlen::Version{0, 5, 0, ""}, mavlen::empty_window_handle, rsp, renderer, audio, input, video,
                  d.events, d.error_handling, {});
    std::printf("start returned\n");
    for (const std::string& e : runtime_test::call_log().entries())
        if (e.starts_with("set_sample_rate")) std::printf("layer: %s\n", e.c_str());
    write_file(config / "samples.bin", samples.data(), samples.size() * sizeof(std::int16_t));
    std::lock_guard lock(tasks_mutex);
    std::ofstream out(config / "tasks.txt");
    for (const Task& t : tasks) {
        out << "task " << t.data_ptr << ' ' << t.data_size << ' ' << t.ucode << ' ' << t.ucode_data << ' ' << t.vi
            << ' ' << t.gbi_family << ' ' << t.words.size();
        for (u32 w : t.words) out << ' ' << w;
        out << ' ' << t.blocks.size();
        for (const auto& [address, block] : t.blocks) {
            out << ' ' << address << ' ' << block.size();
            for (u32 w : block) out << ' ' << w;
        }
        out << '\n';
    }
}

// ---- In the test ------------------------------------------------------------

struct BootRun {
    runtime_test::ChildResult child;
    std::vector<std::string> game_lines;  // what the game printed
    std::vector<std::string> patch_lines;  // what the patches printed
    std::vector<Task> tasks;
    std::vector<std::int16_t> samples;
};

BootRun boot(const fs::path& config) {
    BootRun run;
    run.child = runtime_test::run_in_child([&] { run_game(config); });
    std::istringstream lines(run.child.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("synthgame: ")) run.game_lines.push_back(line);
        else if (line.starts_with("[func_")) run.patch_lines.push_back(line);
    std::ifstream in(config / "tasks.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string tag;
        Task t;
        std::size_t n = 0, blocks = 0;
        f >> tag >> t.data_ptr >> t.data_size >> t.ucode >> t.ucode_data >> t.vi >> t.gbi_family >> n;
        t.words.resize(n);
        for (u32& w : t.words) f >> w;
        f >> blocks;
        for (std::size_t b = 0; b < blocks; ++b) {
            u32 address = 0;
            f >> address >> n;
            std::vector<u32>& block = t.blocks[address];
            block.resize(n);
            for (u32& w : block) f >> w;
        }
        run.tasks.push_back(std::move(t));
    }
    const std::vector<std::uint8_t> bytes = mavlen::read_file(config / "samples.bin");
    run.samples.resize(bytes.size() / 2);
    std::memcpy(run.samples.data(), bytes.data(), run.samples.size() * 2);
    return run;
}

struct PadLine {
    u32 frame;
    u32 buttons;
    int x, y;
};
std::vector<PadLine> pad_lines(const BootRun& run) {
    std::vector<PadLine> out;
    for (const std::string& line : run.game_lines) {
        PadLine p{};
        if (std::sscanf(line.c_str(), "synthgame: frame %u pad %X %d %d", &p.frame, &p.buttons, &p.x, &p.y) == 4)
            out.push_back(p);
    }
    return out;
}

// The display list of frame n from the documented command encodings of the
// F3DEX2 microcode and the RDP; the addresses it points at come from the ELF.
struct Addresses {
    u32 viewport, projection, identity, vertices, perspective, quad_vertices, quad_texture;
};
std::vector<u32> expected_list(u32 n, u32 colour, const Addresses& a) {
    auto q = [](u32 v) { return v << 2; };  // 10.2 fixed point
    auto rect = [&](u32 op, u32 x0, u32 y0, u32 x1, u32 y1) {
        return std::vector<u32>{op << 24 | q(x1) << 12 | q(y1), q(x0) << 12 | q(y0)};
    };
    std::vector<u32> w = {
        0xE7000000, 0,  // pipe sync
        // The frame start (the port's): the renderer's extended commands on with opcode 0x64, the game's
        // rate of 30, segment 0 at 0, the call of the initial-state list, the colour image and scissor.
        0xE0517A76, 0x10000064, 0x64000009, 30, 0xDB060000, 0, 0xDE000000, SG_INITIAL_STATE_LIST,
        0xFF000000u | 3u << 19 | (SG_WIDTH - 1), (n & 1 ? SG_FRAMEBUFFER1 : SG_FRAMEBUFFER0) & 0x1FFFFFFF,
        0xED000000, q(SG_WIDTH) << 12 | q(SG_HEIGHT),
        0x64000012, 0,  // the game's: its frames are not drawn into RAM as well
        0xFF000000u | 3u << 19 | (SG_WIDTH - 1), (n & 1 ? SG_FRAMEBUFFER1 : SG_FRAMEBUFFER0) & 0x1FFFFFFF,
        0xED000000, q(SG_WIDTH) << 12 | q(SG_HEIGHT),  // scissor, mode 0
        0xEF300000, 0,                                 // cycle type fill
        0xF7000000, SG_BACKGROUND,
    };
    for (u32 v : rect(0xF6, 0, 0, SG_WIDTH - 1, SG_HEIGHT - 1)) w.push_back(v);
    for (u32 v : {0xE7000000u, 0u, 0xF7000000u, colour}) w.push_back(v);
    for (u32 v : rect(0xF6, SG_PAD_RECT_X0, SG_PAD_RECT_Y0, SG_PAD_RECT_X1, SG_PAD_RECT_Y1)) w.push_back(v);
    const u32 tail[] = {
        0xE7000000, 0,
        0xDC080008, a.viewport,  // move 16 bytes to the viewport
        0xDA380007, a.projection,  // matrix: projection, load, no push
        0xDA380003, a.identity,    // matrix: model view, load, no push
        0xD9000000, 0x00200004,    // geometry mode: clear all, set shade and smooth shading
        0xEF000000, 0x0F0A4000,    // one cycle
        0xFCFFFFFF, 0xFFFE793C,    // the shade combiner
        0x01003006, a.vertices,    // three vertices into slots 0 to 2
        0x05000204, 0,             // triangle 0, 1, 2
        // The textured quad under its perspective projection.
        0xE7000000, 0,
        0xDA380007, a.perspective,
        0xDA380003, a.identity,
        0xD7000002, 0xFFFFFFFF,    // texture on, tile 0, scale 1
        0xEF080000, 0x0F0A4000,    // one cycle, perspective texture coordinates, point sampling
        0xFCFFFFFF, 0xFFFCF279,    // the texel as it is
        0xFD100000, a.quad_texture,  // texture image: RGBA, 16 bits, width 1
        0xF5100080, 0x07000000,    // tile 7: RGBA16 at TMEM word 128
        0xE6000000, 0,
        0xF3000000, 0x070FF200,    // load block: 256 texels, dxt 512
        0xE7000000, 0,
        0xF5100880, 0x00090240,    // tile 0: RGBA16, 4 words a line at word 128, clamped with masks 4
        0xF2000000, 0x0003C03C,    // tile size 16 x 16
        0x01004008, a.quad_vertices,  // four vertices into slots 0 to 3
        0x06000204, 0x00000406,    // triangles 0, 1, 2 and 0, 2, 3
        0xD7000000, 0xFFFFFFFF,    // texture off
        0xE7000000, 0,
        0xDE000000, SG_SCENE_LIST(n & 1) & 0x1FFFFFFF,  // the scene's list
        0xE9000000, 0, 0xDF000000, 0,
    };
    w.insert(w.end(), std::begin(tail), std::end(tail));
    return w;
}

u32 pad_colour(u32 buttons, int x, int y) {
    return u32(x + 128) << 24 | u32(y + 128) << 16 | (buttons >> 8) << 8 | 0xFF;
}

class FrameLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        config_ = new test_support::TempFolder;
        first_ = new BootRun(boot(config_->path()));
        second_ = new BootRun(boot(config_->path()));
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
        delete config_;
    }
    static inline test_support::TempFolder* config_ = nullptr;
    static inline BootRun* first_ = nullptr;
    static inline BootRun* second_ = nullptr;

    static Addresses addresses() {
        std::optional<mips_harness::ElfFile> elf = mips_harness::ElfFile::load(SYNTHGAME_ELF);
        EXPECT_TRUE(elf.has_value());
        auto at = [&](const char* name) { return *elf->symbol_address(name) & 0x1FFFFFFFu; };
        return {at("sg_viewport"),    at("sg_projection"),      at("sg_identity"),     at("sg_rsp_vertices"),
                at("sg_quad_projection"), at("sg_quad_vertices"), SG_QUAD_TEXTURE & 0x1FFFFFFFu};
    }
};

TEST_F(FrameLoop, RunsFramesOnVisAndEndsCleanly) {
    for (const BootRun* run : {first_, second_}) {
        ASSERT_TRUE(run->child.exited) << "signal " << run->child.signal << "\n" << run->child.out << run->child.err;
        EXPECT_EQ(run->child.exit_status, 0) << run->child.out << run->child.err;
        EXPECT_NE(run->child.out.find("start returned\n"), std::string::npos) << run->child.out << run->child.err;
        EXPECT_NE(run->child.out.find("layer: set_sample_rate 32000\n"), std::string::npos) << run->child.out;
        ASSERT_GE(run->tasks.size(), std::size_t(frames_wanted));
    }
    // One frame per VI message, and those come every second retrace: the
    // frames can run no faster (beyond the few messages the VI queue holds),
    // and a frame that keeps up comes two VIs after the one before.
    const std::vector<Task>& t = first_->tasks;
    EXPECT_GE(t.back().vi - t.front().vi, 2 * (t.size() - 1 - 4)) << "VIs " << t.front().vi << " to " << t.back().vi;
    int two_apart = 0;
    for (std::size_t i = 1; i < t.size(); ++i) two_apart += t[i].vi - t[i - 1].vi == 2;
    EXPECT_GT(two_apart, 0);
    ASSERT_FALSE(first_->game_lines.empty());
    EXPECT_EQ(first_->game_lines.front(), "synthgame: start, boot 1, pads 01");
    EXPECT_EQ(second_->game_lines.front(), "synthgame: start, boot 2, pads 01") << "the save read back";
}

TEST_F(FrameLoop, PadReadsArePrintedAsScripted) {
    const std::vector<PadLine> pads = pad_lines(*first_);
    ASSERT_GE(pads.size(), std::size_t(frames_wanted));
    for (std::size_t k = 0; k < pads.size(); ++k) {
        const PadStep& step = pad_script[k % script_length];
        EXPECT_EQ(pads[k].frame, k);
        EXPECT_EQ(pads[k].buttons, step.buttons) << "frame " << k;
        // The stick through the runtime's mapping: its sign and its axis.
        EXPECT_EQ(pads[k].x > 0, step.x > 0) << "frame " << k;
        EXPECT_EQ(pads[k].x < 0, step.x < 0) << "frame " << k;
        EXPECT_EQ(pads[k].y > 0, step.y > 0) << "frame " << k;
        EXPECT_EQ(pads[k].y < 0, step.y < 0) << "frame " << k;
        if (step.x == 1.0f) EXPECT_GE(pads[k].x, 75) << "full deflection";
    }
}

TEST_F(FrameLoop, EachFramesTaskCarriesItsDisplayListInThePadsColour) {
    const std::vector<PadLine> pads = pad_lines(*first_);
    const Addresses a = addresses();
    std::set<u32> colours;
    for (std::size_t n = 0; n < first_->tasks.size() && n < pads.size(); ++n) {
        const Task& t = first_->tasks[n];
        const u32 k = n & 1;
        EXPECT_EQ(t.data_ptr, (SG_GRAPHICS_CONTEXT + k * 0x12000) & 0x1FFFFFFF) << "list buffer " << k << " of frame " << n;
        const u32 colour = pad_colour(pads[n].buttons, pads[n].x, pads[n].y);
        colours.insert(colour);
        const std::vector<u32> expected = expected_list(u32(n), colour, a);
        EXPECT_EQ(t.data_size, expected.size() * 4);
        EXPECT_EQ(t.words, expected) << "frame " << n;
        EXPECT_EQ(t.gbi_family, static_cast<int>(Lumra::GBIFamily::F3DEX2)) << "the facts header's rows";
        // What the list points at.
        const std::vector<u32> viewport = {640u << 16 | 640, 511u << 16, 640u << 16 | 480, 511u << 16};
        EXPECT_EQ(t.blocks.at(a.viewport), viewport);
        EXPECT_EQ(t.blocks.at(a.identity)[0], 0x00010000u);
        EXPECT_EQ(t.blocks.at(a.identity)[2], 0x00000001u);
        const std::vector<u32> vertices = {40u << 16 | 200, 0, 0, 0xF04020FF, 160u << 16 | 24, 0, 0, 0x20F040FF,
                                           280u << 16 | 200, 0, 0, 0x4020F0FF};
        EXPECT_EQ(t.blocks.at(a.vertices), vertices);
        // The perspective projection: f = 2, near 10, far 1000, in split fixed point.
        const std::vector<u32> perspective = {0x00020000, 0, 2, 0, 0, 0xFFFEFFFF, 0, 0xFFEB0000,
                                              0, 0, 0, 0, 0, 0xFAD50000, 0, 0xCC490000};
        EXPECT_EQ(t.blocks.at(a.perspective), perspective);
        // The quad's first three vertices (the record keeps 12 words): x, y | z | s, t | white.
        const u32 z = u32(-SG_QUAD_DEPTH) << 16, e = SG_QUAD_TEXELS << 5;
        const std::vector<u32> quad = {u32(SG_QUAD_X0) << 16 | u32(SG_QUAD_Y1), z, 0, 0xFFFFFFFF,
                                       u32(SG_QUAD_X1) << 16 | u32(SG_QUAD_Y1), z, e << 16, 0xFFFFFFFF,
                                       u32(SG_QUAD_X1) << 16 | u32(SG_QUAD_Y0 & 0xFFFF), z, e << 16 | e, 0xFFFFFFFF};
        EXPECT_EQ(t.blocks.at(a.quad_vertices), quad);
    }
    EXPECT_GE(colours.size(), script_length) << "the colour follows the pad";
}

TEST_F(FrameLoop, AudioTasksGiveTheToneAtTheAudioCallback) {
    const std::vector<std::int16_t>& s = first_->samples;
    ASSERT_GE(s.size(), std::size_t(2 * SG_AUDIO_FRAMES * (frames_wanted - 1)));
    ASSERT_EQ(s.size() % (2 * SG_AUDIO_FRAMES), 0u) << "whole buffers";
    const double rate = SG_AUDIO_RATE, hz = SG_TONE_HZ, peak = SG_TONE_AMPLITUDE;
    std::size_t off = 0;
    double energy = 0;
    int high = 0;
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
        const double model = peak * std::sin(2 * M_PI * hz * double(i) / rate);
        for (int c = 0; c < 2; ++c) {
            off += std::fabs(s[2 * i + c] - model) > 1.0;
            high = std::max(high, std::abs(int(s[2 * i + c])));
        }
        energy += double(s[2 * i]) * s[2 * i];
    }
    EXPECT_EQ(off, 0u) << "every sample of every buffer, in order, on the tone";
    EXPECT_NEAR(high, peak, 1.0);
    EXPECT_NEAR(std::sqrt(energy / double(s.size() / 2)), peak / std::sqrt(2.0), peak * 0.01) << "RMS";
    // The frequency: the strongest of the DFT bins from 50 Hz to 2000 Hz in 10 Hz steps.
    double best = 0, best_hz = 0;
    const std::size_t n = s.size() / 2;
    for (double f = 50; f <= 2000; f += 10) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < n; ++i) {
            re += s[2 * i] * std::cos(2 * M_PI * f * double(i) / rate);
            im += s[2 * i] * std::sin(2 * M_PI * f * double(i) / rate);
        }
        if (re * re + im * im > best) best = re * re + im * im, best_hz = f;
    }
    EXPECT_EQ(best_hz, hz);
}

TEST_F(FrameLoop, TheSaveRecordReachesTheSaveFile) {
    const std::vector<PadLine> pads = pad_lines(*second_);
    ASSERT_GT(pads.size(), SG_SAVE_FRAME);
    const std::vector<std::uint8_t> save = mavlen::read_file(config_->path() / "saves" / "dhvl.us.1.0.bin");
    ASSERT_EQ(save.size(), 2048u) << "a 16 Kbit EEPROM";
    auto be = [&](std::size_t at) { return u32(save[at]) << 24 | u32(save[at + 1]) << 16 | u32(save[at + 2]) << 8 | save[at + 3]; };
    EXPECT_EQ(be(0), SG_SAVE_MAGIC);
    EXPECT_EQ(be(4), 2u) << "the second boot's record";
    EXPECT_EQ(be(8), SG_SAVE_FRAME);
    EXPECT_EQ(be(12), pads[SG_SAVE_FRAME].buttons);
    EXPECT_TRUE(std::all_of(save.begin() + 16, save.end(), [](std::uint8_t b) { return b == 0; }));
    for (const BootRun* run : {first_, second_}) {
        const auto saved = std::find_if(run->game_lines.begin(), run->game_lines.end(),
                                        [](const std::string& l) { return l.starts_with("synthgame: save"); });
        ASSERT_NE(saved, run->game_lines.end());
        EXPECT_EQ(*saved, std::string("synthgame: save written, boot ") + (run == first_ ? "1" : "2"));
    }
}

// The frame builder alone in unicorn, with the patch image in place, given
// each frame's number and colour: the same list words as the translated game's.
TEST_F(FrameLoop, UnicornBuildsTheSameLists) {
    const std::vector<std::uint8_t> rom = mavlen::read_file(SYNTHGAME_ROM);
    std::optional<mips_harness::ElfFile> elf = mips_harness::ElfFile::load(SYNTHGAME_ELF);
    ASSERT_TRUE(elf.has_value());
    mips_harness::UnicornMachine m(0x10000000);
    load_patched_game(m, rom);
    // The overlay of the scene's routines, as the game reads it.
    const u32 overlay_size = *elf->symbol_address("sg_ovl_0a8420_size");
    m.write(0x80125230, std::vector<std::uint8_t>(rom.begin() + 0xA8420, rom.begin() + 0xA8420 + overlay_size));
    // The fade element's overlay and its game file 93 (table words 184 and 185), as the game reads them.
    const u32 fade_size = *elf->symbol_address("sg_ovl_6b4fc0_size");
    m.write(0x801CFCD0, std::vector<std::uint8_t>(rom.begin() + 0x6B4FC0, rom.begin() + 0x6B4FC0 + fade_size));
    auto table_word = [&rom](u32 i) {
        const std::size_t at = 0x95C3C + 4 * i;
        return (u32(rom[at]) << 24 | u32(rom[at + 1]) << 16 | u32(rom[at + 2]) << 8 | rom[at + 3]) & 0x0FFFFFFF;
    };
    const u32 fade_start = table_word(2 * SG_FADE_FILE - 2), fade_end = table_word(2 * SG_FADE_FILE - 1);
    ASSERT_GT(fade_end, fade_start + 0x15CA0) << "game file 93 holds the fade's second model";
    m.write(SG_FADE_FILE_RAM, std::vector<std::uint8_t>(rom.begin() + fade_start, rom.begin() + fade_end));
    m.write32(0x80387DB8 + 4 * SG_FADE_FILE, SG_FADE_FILE_RAM);
    redirect_replaced_functions(m, PATCH_ELF);
    m.write32(0x8F000000, 0x03E00008);  // the print native: jr ra, played below
    m.write32(0x8F000004, 0);
    std::string printed;
    m.on_reach(0x8F000000, [&printed](mips_harness::UnicornMachine& u) {
        const std::vector<std::uint8_t> text = u.read(u.gpr(4), u.gpr(5));
        printed.append(text.begin(), text.end());
    });
    for (const char* step : {"sg_init_records", "sg_init_scene"}) {
        const mips_harness::CallResult r = m.call(*elf->symbol_address(step), {}, 10'000'000);
        ASSERT_TRUE(r.ok) << step << ": " << r.error;
    }
    const std::vector<PadLine> pads = pad_lines(*first_);
    for (std::size_t n = 0; n < first_->tasks.size() && n < pads.size(); ++n) {
        const mips_harness::CallResult s = m.call(*elf->symbol_address("sg_draw_scene"), {u32(n), pads[n].buttons}, 10'000'000);
        ASSERT_TRUE(s.ok) << s.error;
        const u32 colour = pad_colour(pads[n].buttons, pads[n].x, pads[n].y);
        const mips_harness::CallResult r = m.call(*elf->symbol_address("sg_build_frame"), {u32(n), colour}, 1'000'000);
        ASSERT_TRUE(r.ok) << r.error;
        const u32 list = m.gpr(2);
        const Task& t = first_->tasks[n];
        EXPECT_EQ(list & 0x1FFFFFFF, t.data_ptr);
        std::vector<u32> words;
        for (u32 i = 0; i < t.words.size(); ++i) words.push_back(m.read32(list + 4 * i));
        EXPECT_EQ(words, t.words) << "frame " << n;
        EXPECT_EQ(m.read32(0x800B49E0) - list, t.data_size) << "the list head";
        // The scene's list, through the patches, word for word.
        const u32 scene = SG_SCENE_LIST(n & 1);
        ASSERT_TRUE(t.blocks.contains(scene & 0x1FFFFFFF)) << "frame " << n;
        std::vector<u32> scene_list;
        for (u32 i = 0; i < scene_words; ++i) scene_list.push_back(m.read32(scene + 4 * i));
        EXPECT_EQ(scene_list, t.blocks.at(scene & 0x1FFFFFFF)) << "the scene of frame " << n;
    }
    // The patch variables: one cut counted, the flag cleared once the cutscene ended.
    EXPECT_EQ(m.read32(0x8081BAB8), 1u) << "camera_cut_count";
    EXPECT_EQ(m.read32(0x8080AA90), 0u) << "camera_cut_flag";
    // What the patches printed: the scroll's fractions each frame and the cut.
    std::vector<std::string> lines;
    std::istringstream text(printed);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    lines.resize(std::min(lines.size(), first_->patch_lines.size()));
    EXPECT_EQ(lines, first_->patch_lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Camera cut") != std::string::npos; }), 1)
        << "one cut in the cutscene";
    EXPECT_GE(lines.size(), std::min(first_->tasks.size(), pads.size()) + 1) << "a line a frame, and the cut's";
}

} // namespace

namespace {

// After a renderer has sorted the tables (the frame loop test registers them before any).
TEST(GameMicrocode, RowsJoinTheTablesOnceAndInSizeOrder) {
    const runtime_test::ChildResult r = runtime_test::run_in_child([] {
        const Lumra::GBIManager first;
        port::register_game_microcode();
        port::register_game_microcode();
        const Lumra::GBIDatabase db = Lumra::builtinGBIDatabase();
        for (const std::vector<Lumra::GBISegmentHash>* table : {db.textTable, db.dataTable}) {
            int ours = 0;
            for (const Lumra::GBISegmentHash& row : *table)
                ours += row.hash == game_rom_facts::graphics_microcode_text.hash ||
                        row.hash == game_rom_facts::graphics_microcode_data.hash;
            const bool sorted = std::is_sorted(table->begin(), table->end(),
                                               [](const auto& a, const auto& b) { return a.size < b.size; });
            std::printf("%d %d|", ours, sorted ? 1 : 0);
        }
    });
    EXPECT_EQ(r.out, "1 1|1 1|");
}

} // namespace
