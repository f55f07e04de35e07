// The UI's renderer context over a recording renderer application: the
// mapping of graphics settings, creation and its device facts, configuration
// updates, graphics tasks, empty frames and the resolution scale.
#include "mavlenui/renderer_context.h"
#include "mavlenui/renderer_hooks.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_startup.h"

#include <gtest/gtest.h>
#include <osmantle/vi.h>

#include <bit>
#include <cstring>

using namespace mavlenui::renderer;
using osmantle::renderer::GraphicsConfig;
using U = Lumra::UserConfiguration;

namespace {

// Drops the directories it is handed and counts the calls, so the application can offer a sink
// without loading any textures.
class NullSink : public TexturePackSink {
public:
    void load(const std::vector<Lumra::ReplacementDirectory>&) override { loads++; }
    void clear() override { clears++; }
    int loads = 0, clears = 0;
};

// Everything the tests read back about an application. It is kept outside the application because
// a failed setup destroys that object while its calls still have to be checked. The application
// holds it by reference and writes to it even in its destructor, so a record must outlive the
// application that uses it.
struct Recorded {
    std::vector<std::string> calls;
    CoreRecord core;
    ApplicationConfiguration config;
    // Copies taken during setup(), so later changes to the live configuration do not alter what
    // the setup is shown to have seen.
    U user_at_setup;
    Lumra::EnhancementConfiguration enhancements_at_setup;
    uint32_t setup_thread = 0;
    bool destroyed = false;
};

// Renderer application that turns each action into a string with its arguments. Tests compare the
// whole list, which checks order and also that nothing extra was called. Plain getters are not
// recorded, so the context may query them as often as it likes without disturbing the lists.
class RecordingApplication : public RendererApplication {
public:
    RecordingApplication(Recorded& r, int32_t result) : r(r), result(result) {}
    ~RecordingApplication() override { r.destroyed = true; }
    int32_t setup(uint32_t thread) override {
        r.calls.push_back("setup");
        r.setup_thread = thread;
        // By now the context must already have filled in both configurations; settings written
        // after setup() would be missing from these copies.
        r.user_at_setup = user;
        r.enhancements_at_setup = enhancements;
        return result;
    }
    // Handed out by reference, so what the context writes lands in the members here, and a test
    // can change the same object through app().
    U& userConfig() override { return user; }
    Lumra::EnhancementConfiguration& enhancementConfig() override { return enhancements; }
    U::GraphicsAPI chosenGraphicsAPI() override { return chosen; }
    void setFullScreen(bool f) override { r.calls.push_back(std::string("setFullScreen:") + (f ? "1" : "0")); }
    void updateConfigs(bool size) override { r.calls.push_back(std::string("updateConfigs:") + (size ? "1" : "0")); }
    void updateMultisampling() override { r.calls.push_back("updateMultisampling"); }
    void updatePresentState() override { r.calls.push_back("updatePresentState"); }
    void updateScreen() override { r.calls.push_back("updateScreen"); }
    void shutdown() override { r.calls.push_back("shutdown"); }
    void resetRSP() override { r.calls.push_back("resetRSP"); }
    void loadMicrocode(uint32_t t, uint32_t d, bool task) override {
        r.calls.push_back("loadMicrocode:" + hex(t) + "," + hex(d) + (task ? ",1" : ",0"));
    }
    void processDisplayLists(uint8_t* rdram, uint32_t start, uint32_t end, bool hle) override {
        // The memory pointer is compared with the one the factory received in the core record. The
        // text "rdram," therefore shows that the context passes on the same memory it was created
        // with, without printing an address that differs from run to run.
        r.calls.push_back(std::string("processDisplayLists:") + (rdram == r.core.rdram ? "rdram," : "?,") +
                          hex(start) + "," + hex(end) + (hle ? ",1" : ",0"));
    }
    void beginTimer() override { r.calls.push_back("beginTimer"); }
    void endTimer() override { r.calls.push_back("endTimer"); }
    void setColorImage(uint8_t f, uint8_t s, uint16_t w, uint32_t a) override {
        r.calls.push_back("setColorImage:" + std::to_string(f) + "," + std::to_string(s) + "," + std::to_string(w) +
                          "," + hex(a));
    }
    void setOtherMode(uint32_t h, uint32_t l) override { r.calls.push_back("setOtherMode:" + hex(h) + "," + hex(l)); }
    void fillRect(int32_t a, int32_t b, int32_t c, int32_t d) override {
        r.calls.push_back("fillRect:" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                          std::to_string(d));
    }
    void flush() override { r.calls.push_back("flush"); }
    int32_t presentRefreshRate() override { return refresh; }
    uint32_t swapChainHeight() override { return height; }
    const tavel::RenderDeviceCapabilities& deviceCapabilities() override { return caps; }
    // Depth and colour have separate masks so a test can make them disagree; any format other than
    // D32_FLOAT gets the colour mask.
    tavel::RenderSampleCounts sampleCountsSupported(tavel::RenderFormat format) override {
        return format == tavel::RenderFormat::D32_FLOAT ? depth_counts : color_counts;
    }
    bool highPrecisionColor() override { return high_precision; }
    TexturePackSink& texturePackSink() override { return sink; }

    // Upper-case hex without prefix or padding, so 0x80123456 & 0x3FFFFFF reads as "123456" in the
    // expected lists. Eight digits and the terminator fit easily in the 16 bytes.
    static std::string hex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%X", v);
        return b;
    }

    Recorded& r;
    int32_t result;
    U user;
    Lumra::EnhancementConfiguration enhancements;
    // Kept apart from user.graphicsAPI, so a test can let the renderer settle on another API than
    // the one requested.
    U::GraphicsAPI chosen = U::GraphicsAPI::Vulkan;
    int32_t refresh = 0;
    uint32_t height = 0;
    tavel::RenderDeviceCapabilities caps;
    // Each bit stands for the sample count equal to its value, so 0x0F means 1, 2, 4 and 8
    // samples.
    tavel::RenderSampleCounts color_counts = 0x0F, depth_counts = 0x0F;
    bool high_precision = false;
    NullSink sink;
};

// Fixture for tests that create a context. The graphics configuration, services, application
// factory and hooks are global state, so they are set up before and cleared after each test; the
// service callbacks end in the two vectors below.
class RendererContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Another test may have left its own settings in the global configuration, and a context
        // reads them when it is created.
        osmantle::renderer::set_graphics_config(GraphicsConfig{});
        RendererContextServices services;
        services.update_refresh_rate_descriptions = [this](int32_t rate) { rates.push_back(rate); };
        services.update_msaa_support = [this](bool supported) { msaa_support.push_back(supported); };
        set_renderer_context_services(services);
    }
    void TearDown() override {
        // The factory and the services hold pointers to this fixture, so neither may stay
        // installed once it is gone. Contexts local to a test body are already destroyed at this
        // point.
        set_application_factory({});
        set_renderer_context_services({});
        mavlenui::register_renderer_hooks(nullptr, nullptr, nullptr);
    }
    // A context whose application the test can still reach.
    std::unique_ptr<LumraContext> make(int32_t result = 0, std::function<void(RecordingApplication&)> tweak = {},
                                       int32_t presentation = 2, bool developer = false) {
        // The result and the tweak are captured by copy because the factory stays installed after
        // make() returns. The record is reached through the fixture, so contexts made later in the
        // same test write to the same one.
        set_application_factory([=, this](const CoreRecord& core, const ApplicationConfiguration& config) {
            rec.core = core;
            rec.config = config;
            auto app = std::make_unique<RecordingApplication>(rec, result);
            // The tweak runs before the application is returned, hence before setup(), so device
            // facts changed here are in place when the context first asks for them. Calling an
            // empty std::function would throw, which is why it is tested first.
            if (tweak)
                tweak(*app);
            return app;
        });
        // The 1234 in the window handle is the thread id that setup() is later expected to
        // receive.
        auto ctx = std::make_unique<LumraContext>(rdram, mavlen::WindowHandle{nullptr, 1234}, presentation, developer);
        return ctx;
    }
    // Only for contexts from make() whose setup succeeded: the cast relies on the factory's type,
    // and after a failed setup the application has been destroyed.
    RecordingApplication& app(LumraContext& c) { return *static_cast<RecordingApplication*>(c.application()); }

    // Small is enough, since the recording application compares this pointer and does not read
    // through it.
    uint8_t rdram[64] = {};
    Recorded rec;
    std::vector<int32_t> rates;
    std::vector<bool> msaa_support;
};

// Calls apply_graphics_config directly, without a context. For res_option 0 and 1 the multiplier
// is a base of 1 or 2 times ds_option, with a ds_option of 0 counting as 1: res 1 and ds 4 give 2
// * 4 = 8.0 with a downsample of 4. Other values, such as 2 or 7, select the window integer scale
// and force the downsample to 1.
TEST(GraphicsConfigMapping, ResolutionAspectColourAndPassThrough) {
    struct Case {
        int32_t res, ds;
        U::Resolution resolution;
        double multiplier;
        int32_t downsample;
    } cases[] = {
        {0, 0, U::Resolution::Manual, 1.0, 1},  {0, 1, U::Resolution::Manual, 1.0, 1},
        {0, 3, U::Resolution::Manual, 3.0, 3},  {1, 0, U::Resolution::Manual, 2.0, 1},
        {1, 4, U::Resolution::Manual, 8.0, 4},  {2, 4, U::Resolution::WindowIntegerScale, 7.5, 1},
        {7, 2, U::Resolution::WindowIntegerScale, 7.5, 1},
    };
    for (const Case& c : cases) {
        U config;
        config.resolutionMultiplier = 7.5; // left alone by the Auto choice
        GraphicsConfig g;
        g.res_option = c.res;
        g.ds_option = c.ds;
        apply_graphics_config(config, g);
        EXPECT_EQ(config.resolution, c.resolution) << c.res << "/" << c.ds;
        EXPECT_EQ(config.resolutionMultiplier, c.multiplier) << c.res << "/" << c.ds;
        EXPECT_EQ(config.downsampleMultiplier, c.downsample) << c.res << "/" << c.ds;
        EXPECT_EQ(config.displayBuffering, 1);
    }

    // Only hr_option 1 and 2 have a meaning of their own; values outside the range, here 3 and -1,
    // fall back to Original like 0.
    struct Aspect {
        int32_t hr;
        U::AspectRatio ratio;
    } aspects[] = {{0, U::AspectRatio::Original}, {1, U::AspectRatio::Manual}, {2, U::AspectRatio::Expand},
                   {3, U::AspectRatio::Original}, {-1, U::AspectRatio::Original}};
    for (const Aspect& a : aspects) {
        U config;
        // A marker value: it must survive in every row except hr_option 1, which shows that the
        // target is written only for the manual ratio.
        config.extAspectTarget = 1.0;
        GraphicsConfig g;
        g.hr_option = a.hr;
        apply_graphics_config(config, g);
        EXPECT_EQ(config.extAspectRatio, a.ratio) << a.hr;
        EXPECT_EQ(config.extAspectTarget, a.hr == 1 ? 16.0 / 9.0 : 1.0) << a.hr;
    }
    const double sixteen_ninths = 16.0 / 9.0;
    // Pins the exact double behind the comparison above. A ratio computed in float and then
    // widened would have zeros in its low bits and fail the equality.
    EXPECT_EQ(std::bit_cast<uint64_t>(sixteen_ninths), 0x3FFC71C71C71C71Cull);

    // The value 3 is expected to come through as the same number cast to the enum, not clamped or
    // replaced by Automatic.
    const U::InternalColorFormat formats[] = {U::InternalColorFormat::Automatic, U::InternalColorFormat::High,
                                              U::InternalColorFormat::Standard, U::InternalColorFormat(3)};
    for (int32_t h = 0; h < 4; h++) {
        U config;
        GraphicsConfig g;
        g.hpfb_option = h;
        apply_graphics_config(config, g);
        EXPECT_EQ(config.internalColorFormat, formats[h]) << h;
    }

    U config;
    // An untouched configuration to compare with. The API and developer mode must still equal it
    // after the mapping, although api_option and developer_mode are both set below.
    const U defaults;
    GraphicsConfig g;
    g.ar_option = 2;
    g.msaa_option = 3;
    g.rr_option = 2;
    g.rr_manual_value = 144;
    g.api_option = 2;
    g.developer_mode = true;
    g.wm_option = 1;
    apply_graphics_config(config, g);
    EXPECT_EQ(config.aspectRatio, U::AspectRatio::Manual);
    EXPECT_EQ(config.antialiasing, U::Antialiasing::MSAA8X);
    EXPECT_EQ(config.refreshRate, U::RefreshRate::Manual);
    EXPECT_EQ(config.refreshRateTarget, 144);
    // Set only at creation, or never.
    EXPECT_EQ(config.graphicsAPI, defaults.graphicsAPI);
    EXPECT_EQ(config.developerMode, defaults.developerMode);
    EXPECT_EQ(config.filtering, U::Filtering::AntiAliasedPixelScaling);
    EXPECT_EQ(config.upscale2D, U::Upscale2D::ScaledOnly);
    EXPECT_EQ(config.hardwareResolve, U::HardwareResolve::Automatic);
    EXPECT_TRUE(config.idleWorkActive);
    EXPECT_TRUE(config.threePointFiltering);
}

// An option n stands for 2^n samples, and the chain of counts from 1 upwards must have no gap. 0xB
// offers 1, 2 and 8 but not 4, so it stops at option 1; 0xD lacks 2 and gives 0 despite having 4
// and 8. More than 8 samples adds nothing: 0x7F still gives 3.
TEST(DeviceFacts, MsaaOptionFromSampleCounts) {
    struct Case {
        uint32_t mask;
        int32_t option;
    } cases[] = {{0x1, 0}, {0x3, 1}, {0x7, 2}, {0xF, 3}, {0x7F, 3}, {0xC, 0}, {0xD, 0}, {0xB, 1}, {0x0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(msaa_option_from_sample_counts(c.mask), c.option) << std::hex << c.mask;
}

TEST_F(RendererContextTest, CreationBuildsTheApplicationAndPublishesDeviceFacts) {
    GraphicsConfig g;
    g.api_option = 2;
    g.res_option = 1;
    g.ds_option = 2;
    g.wm_option = 1;
    // Must come before make(), because the context takes its settings from the global
    // configuration while it is being constructed.
    osmantle::renderer::set_graphics_config(g);
    auto ctx = make(0, [](RecordingApplication& a) {
        a.caps.sampleLocations = true;
        a.color_counts = 0x0F; // up to 8
        a.depth_counts = 0x07; // up to 4
        a.high_precision = true;
    }, 2, true);
    ASSERT_TRUE(ctx->valid());
    EXPECT_EQ(ctx->setup_result(), osmantle::renderer::SetupResult::success);
    EXPECT_EQ(ctx->chosen_api(), osmantle::renderer::GraphicsApi::vulkan);
    // The renderer's set-up already finds the UI's hooks.
    EXPECT_EQ(mavlenui::get_renderer_init_hook(), &mavlenui::init_ui);
    EXPECT_EQ(mavlenui::get_renderer_draw_hook(), &mavlenui::draw_ui);
    EXPECT_EQ(mavlenui::get_renderer_deinit_hook(), &mavlenui::deinit_ui);
    // What the application was built from.
    EXPECT_EQ(rec.config.app_id, "lumra");
    EXPECT_TRUE(rec.config.data_path.empty());
    EXPECT_TRUE(rec.config.use_local_app_data);
    EXPECT_FALSE(rec.config.use_configuration_file);
    EXPECT_EQ(rec.core.rdram, rdram);
    // The VI pointers lead straight into the runtime's own register block, one 32-bit word apart,
    // so the last entry lies 13 words after the first.
    EXPECT_EQ(rec.core.vi_registers[0], reinterpret_cast<uint32_t*>(osmantle::get_vi_regs()));
    EXPECT_EQ(rec.core.vi_registers[13], reinterpret_cast<uint32_t*>(osmantle::get_vi_regs()) + 13);
    EXPECT_EQ(rec.core.check_interrupts, &dummy_check_interrupts);
    // The remaining registers need only be consecutive words of one block; where that block lies
    // is left open.
    for (size_t i = 1; i < rec.core.registers.size(); i++)
        EXPECT_EQ(rec.core.registers[i], rec.core.registers[0] + i);
    EXPECT_EQ(rec.setup_thread, 1234u);
    // The configuration the set-up saw.
    EXPECT_EQ(rec.user_at_setup.graphicsAPI, U::GraphicsAPI::Vulkan);
    EXPECT_TRUE(rec.user_at_setup.developerMode);
    // A res_option of 1 gives the base 2, times the ds_option of 2 makes 4.0.
    EXPECT_EQ(rec.user_at_setup.resolutionMultiplier, 4.0);
    EXPECT_EQ(rec.user_at_setup.downsampleMultiplier, 2);
    EXPECT_TRUE(rec.enhancements_at_setup.f3dex.forceBranch);
    EXPECT_TRUE(rec.enhancements_at_setup.textures.scaleLOD);
    EXPECT_EQ(rec.enhancements_at_setup.presentation.mode,
              Lumra::EnhancementConfiguration::PresentationMode::PresentEarly);
    // Full screen is requested only after the setup has succeeded, and the order in the list is
    // part of the check.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"setup", "setFullScreen:1"}));
    // The colour mask 0x0F and the depth mask 0x07 have 0x07 in common, which maps to option 2.
    EXPECT_EQ(get_max_msaa(), 2); // the formats share up to 4 samples
    EXPECT_TRUE(sample_positions_supported());
    EXPECT_TRUE(hdr_enabled());
    EXPECT_EQ(msaa_support, std::vector<bool>{true});

    // Without programmable sample positions there is no MSAA, whatever the counts.
    auto without = make(0, [](RecordingApplication& a) { a.caps.sampleLocations = false; });
    // The default masks of 0x0F would give option 3, so the 0 comes from the missing sample
    // positions alone. These facts are global and follow the context created last, even though the
    // first one is still alive.
    EXPECT_EQ(get_max_msaa(), 0);
    EXPECT_FALSE(sample_positions_supported());
    EXPECT_FALSE(hdr_enabled());
    EXPECT_EQ(msaa_support, (std::vector<bool>{true, false}));
}

// The requested API comes from the option, the reported one from what the renderer chose. The last
// row separates the two: the unknown option 9 requests Automatic, the renderer picks Vulkan, and
// Vulkan is reported.
TEST_F(RendererContextTest, ApiOptionsAndChosenApis) {
    struct Case {
        int32_t option;
        U::GraphicsAPI requested;
        U::GraphicsAPI chosen;
        osmantle::renderer::GraphicsApi reported;
    } cases[] = {
        {0, U::GraphicsAPI::Automatic, U::GraphicsAPI::Automatic, osmantle::renderer::GraphicsApi::api_auto},
        {1, U::GraphicsAPI::D3D12, U::GraphicsAPI::D3D12, osmantle::renderer::GraphicsApi::d3d12},
        {2, U::GraphicsAPI::Vulkan, U::GraphicsAPI::Vulkan, osmantle::renderer::GraphicsApi::vulkan},
        {3, U::GraphicsAPI::Metal, U::GraphicsAPI::Metal, osmantle::renderer::GraphicsApi::metal},
        {9, U::GraphicsAPI::Automatic, U::GraphicsAPI::Vulkan, osmantle::renderer::GraphicsApi::vulkan},
    };
    for (const Case& c : cases) {
        GraphicsConfig g;
        g.api_option = c.option;
        osmantle::renderer::set_graphics_config(g);
        auto ctx = make(0, [&](RecordingApplication& a) { a.chosen = c.chosen; });
        EXPECT_EQ(rec.user_at_setup.graphicsAPI, c.requested) << c.option;
        EXPECT_EQ(ctx->chosen_api(), c.reported) << c.option;
    }
}

TEST_F(RendererContextTest, FailedSetupLeavesAnInvalidContext) {
    for (int32_t result = 1; result <= 4; result++) {
        // The record is shared by all passes; without a fresh one the destroyed flag and the calls
        // of the previous pass would carry over.
        rec = Recorded{};
        auto ctx = make(result);
        EXPECT_FALSE(ctx->valid());
        EXPECT_EQ(ctx->setup_result(), osmantle::renderer::SetupResult(result));
        // The context is still in scope here, so it must have released the application itself as
        // soon as the setup failed.
        EXPECT_TRUE(rec.destroyed);
        ctx->shutdown(); // nothing to shut down
        EXPECT_EQ(rec.calls, std::vector<std::string>{"setup"});
    }
    // No renderer application in the build: invalid, not a crash.
    set_application_factory({});
    LumraContext none(rdram, {}, 2, false);
    EXPECT_FALSE(none.valid());
    // With no factory there is no setup result to pass on, so the context reports api_init_failed
    // instead.
    EXPECT_EQ(none.setup_result(), osmantle::renderer::SetupResult::api_init_failed);
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run and
// nothing is added to this process's record. The values 5 and -1 lie just outside the results that
// are handled as ordinary outcomes.
TEST_F(RendererContextTest, UnknownSetupResultsAndApisEndTheProcess) {
    EXPECT_EXIT(make(5), testing::ExitedWithCode(1), "Unhandled `Lumra::Application::SetupResult` \\?");
    EXPECT_EXIT(make(-1), testing::ExitedWithCode(1), "Unhandled `Lumra::Application::SetupResult` \\?");
    // Here the setup succeeds, and it is the conversion of the chosen API that ends the process.
    EXPECT_EXIT(make(0, [](RecordingApplication& a) { a.chosen = U::GraphicsAPI(4); }), testing::ExitedWithCode(1),
                "Unhandled `Lumra::UserConfiguration::GraphicsAPI` \\?");
}

// Each row changes one field. The argument of updateConfigs is 1 for the resolution, aspect,
// downsampling and MSAA options and 0 for the others; MSAA also needs updateMultisampling
// afterwards, and a window change calls setFullScreen first. Equal records must cause no call and
// return false.
TEST_F(RendererContextTest, UpdateConfigCallsOnlyWhatChanged) {
    auto ctx = make();
    GraphicsConfig base;
    struct Case {
        const char* name;
        std::function<void(GraphicsConfig&)> change;
        bool result;
        std::vector<std::string> calls;
    } cases[] = {
        {"nothing", [](GraphicsConfig&) {}, false, {}},
        {"developer", [](GraphicsConfig& g) { g.developer_mode = true; }, true, {"updateConfigs:0"}},
        {"api", [](GraphicsConfig& g) { g.api_option = 1; }, true, {"updateConfigs:0"}},
        {"hpfb", [](GraphicsConfig& g) { g.hpfb_option = 2; }, true, {"updateConfigs:0"}},
        {"msaa", [](GraphicsConfig& g) { g.msaa_option = 2; }, true, {"updateConfigs:1", "updateMultisampling"}},
        {"res", [](GraphicsConfig& g) { g.res_option = 1; }, true, {"updateConfigs:1"}},
        {"ar", [](GraphicsConfig& g) { g.ar_option = 1; }, true, {"updateConfigs:1"}},
        {"ds", [](GraphicsConfig& g) { g.ds_option = 3; }, true, {"updateConfigs:1"}},
        {"rr", [](GraphicsConfig& g) { g.rr_manual_value = 120; }, true, {"updateConfigs:0"}},
        {"window", [](GraphicsConfig& g) { g.wm_option = 1; }, true, {"setFullScreen:1", "updateConfigs:0"}},
    };
    for (const Case& c : cases) {
        GraphicsConfig changed = base;
        c.change(changed);
        rec.calls.clear();
        // The decision rests on the two records passed in, not on what was applied before, so
        // every row can start again from base.
        EXPECT_EQ(ctx->update_config(base, changed), c.result) << c.name;
        EXPECT_EQ(rec.calls, c.calls) << c.name;
    }
    // Back to windowed; the new record is what gets applied.
    GraphicsConfig full = base, windowed = base;
    full.wm_option = 1;
    windowed.ds_option = 4;
    windowed.res_option = 0;
    rec.calls.clear();
    EXPECT_TRUE(ctx->update_config(full, windowed));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"setFullScreen:0", "updateConfigs:1"}));
    // Only the second record has a ds_option of 4; with the base 1 of res_option 0 that makes 4.0.
    EXPECT_EQ(app(*ctx).user.resolutionMultiplier, 4.0);
}

TEST_F(RendererContextTest, TasksEmptyFramesAndPresentOverride) {
    auto ctx = make();
    rec.calls.clear();
    OSTask task{};
    // The three addresses must arrive cut down to their low 26 bits: 0x80123456 becomes 123456,
    // 0xA0234567 becomes 234567. 0x8FFFFFFF checks the width of the mask, as it must become
    // 3FFFFFF, while removing only the top three bits would leave FFFFFFF.
    task.t.ucode = 0x80123456;
    task.t.ucode_data = 0xA0234567;
    task.t.data_ptr = 0x8FFFFFFF;
    ctx->send_display_list(task);
    // The RSP is reset and the microcode loaded before the list is processed. The end address is
    // passed as 0.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"resetRSP", "loadMicrocode:123456,234567,1",
                                                   "processDisplayLists:rdram,3FFFFFF,0,1"}));
    rec.calls.clear();
    ctx->send_dummy_workload(0x80300000);
    // The empty frame is drawn between beginTimer and endTimer and flushed before the timer stops.
    // Unlike the task addresses, the colour image address is passed on whole, as 80300000.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"beginTimer", "setColorImage:0,2,320,80300000",
                                                   "setOtherMode:382C30,0", "fillRect:0,0,1280,960", "flush",
                                                   "endTimer"}));
    rec.calls.clear();
    // Moves the mode away from the value set at creation; otherwise the check below would pass
    // even if the override did nothing.
    app(*ctx).enhancements.presentation.mode = Lumra::EnhancementConfiguration::PresentationMode::Console;
    ctx->apply_present_override();
    EXPECT_EQ(app(*ctx).enhancements.presentation.mode,
              Lumra::EnhancementConfiguration::PresentationMode::PresentEarly);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"updatePresentState"});
    rec.calls.clear();
    ctx->shutdown();
    EXPECT_EQ(rec.calls, std::vector<std::string>{"shutdown"});
    EXPECT_FALSE(rec.destroyed); // the application lives until the context goes
    ctx.reset();
    EXPECT_TRUE(rec.destroyed);
}

// A rate is passed to the descriptions only when it is non-zero and differs from the one before.
// The sequence 0, 0, 144, 144, 0, 60 therefore yields just 144 and 60.
TEST_F(RendererContextTest, ScreenUpdatesRewriteRefreshRatesOnlyOnChange) {
    auto ctx = make();
    RecordingApplication& a = app(*ctx);
    ctx->update_screen();
    ctx->update_screen();
    EXPECT_TRUE(rates.empty()); // a rate that stays 0
    a.refresh = 144;
    ctx->update_screen();
    ctx->update_screen();
    a.refresh = 0;
    ctx->update_screen();
    a.refresh = 60;
    ctx->update_screen();
    EXPECT_EQ(rates, (std::vector<int32_t>{144, 60}));
    EXPECT_EQ(ctx->display_framerate(), 60u);
    // Every update is forwarded to the renderer, whether or not the rate changed: two at 0, two at
    // 144, one at 0 again and one at 60.
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "updateScreen"), 6);
}

// With the window integer scale the result is the swap chain height divided by 240, rounded up and
// at least 1. A height of 1080 gives 4.5 and so 5, 241 already gives 2, and a height of 0 still
// gives 1 rather than a zero scale.
TEST_F(RendererContextTest, ResolutionScale) {
    auto ctx = make();
    RecordingApplication& a = app(*ctx);
    a.user.resolution = U::Resolution::WindowIntegerScale;
    struct Case {
        uint32_t height;
        float scale;
    } cases[] = {{1080, 5.0f}, {240, 1.0f}, {241, 2.0f}, {0, 1.0f}, {1, 1.0f}, {2160, 9.0f}};
    for (const Case& c : cases) {
        a.height = c.height;
        EXPECT_EQ(ctx->resolution_scale(), c.scale) << c.height;
    }
    a.user.resolution = U::Resolution::Manual;
    a.user.resolutionMultiplier = 3.5;
    // In manual mode the multiplier is returned as it is, without rounding; 3.5 is exact in both
    // float and double, so equality is a fair test.
    EXPECT_EQ(ctx->resolution_scale(), 3.5f);
    a.user.resolution = U::Resolution::Original;
    EXPECT_EQ(ctx->resolution_scale(), 1.0f);
    // A value outside the known modes gets the same neutral scale as Original.
    a.user.resolution = U::Resolution(7);
    EXPECT_EQ(ctx->resolution_scale(), 1.0f);
}

// Goes through the callback table instead of constructing the context directly. The caller gives
// no presentation mode there, so the callback itself has to supply the one that leads to
// PresentEarly.
TEST(RendererCallbacks, PresentEarlyThroughTheRuntimeCallback) {
    osmantle::renderer::RendererCallbacks callbacks = renderer_callbacks();
    ASSERT_NE(callbacks.create_render_context, nullptr);
    Lumra::EnhancementConfiguration::PresentationMode seen{};
    Recorded r;
    set_application_factory([&](const CoreRecord&, const ApplicationConfiguration&) {
        // The result 1 makes the setup fail, so the application is gone when the callback returns.
        // The copy of the enhancements taken during setup() is what remains to be checked.
        auto app = std::make_unique<RecordingApplication>(r, 1);
        return app;
    });
    auto ctx = callbacks.create_render_context(nullptr, {}, false);
    EXPECT_FALSE(ctx->valid());
    seen = r.enhancements_at_setup.presentation.mode;
    EXPECT_EQ(seen, Lumra::EnhancementConfiguration::PresentationMode::PresentEarly);
    EXPECT_EQ(callbacks.graphics_api_name(osmantle::renderer::GraphicsApi::vulkan), "Vulkan");
    // This test has no fixture to clean up after it, and the factory refers to a local record, so
    // it must be removed before the test returns.
    set_application_factory({});
}

} // namespace
