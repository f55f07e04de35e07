// The renderer configuration: enumeration names, validation, the JSON file, the
// non-persistent settings and the user paths.
#include "lumra/core/settings.h"
#include "lumra/core/user_configuration.h"
#include "lumra/core/user_paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using Lumra::UserConfiguration;
using json = nlohmann::json;

// Stderr is captured to keep the messages of expected failures out of the test output. gtest
// allows one stderr capture at a time, so a caller must not hold its own. The read's result is
// dropped when ok is null.
UserConfiguration readJson(const std::string& text, bool* ok = nullptr) {
    std::istringstream in(text);
    UserConfiguration c;
    c.developerMode = true;  // a read always replaces the whole record
    testing::internal::CaptureStderr();
    const bool result = Lumra::ConfigurationJSON::read(in, c);
    testing::internal::GetCapturedStderr();
    if (ok != nullptr) *ok = result;
    return c;
}

// Each name is read and written back; one that failed to read would come back as the first row.
// Order within a list matters, since names[0] is the expected fallback.
TEST(RendererConfiguration, EnumerationNamesBothWays) {
    const struct {
        const char* key;
        std::vector<const char*> names;
    } tables[] = {
        {"graphicsAPI", {"D3D12", "Vulkan", "Metal", "Automatic"}},
        {"resolution", {"Original", "WindowIntegerScale", "Manual"}},
        {"antialiasing", {"None", "MSAA2X", "MSAA4X", "MSAA8X"}},
        {"filtering", {"Nearest", "Linear", "AntiAliasedPixelScaling"}},
        {"aspectRatio", {"Original", "Expand", "Manual"}},
        {"extAspectRatio", {"Original", "Expand", "Manual"}},
        {"upscale2D", {"Original", "ScaledOnly", "All"}},
        {"refreshRate", {"Original", "Display", "Manual"}},
        {"internalColorFormat", {"Standard", "High", "Automatic"}},
        {"hardwareResolve", {"Disabled", "Enabled", "Automatic"}},
    };
    for (const auto& t : tables) {
        for (std::size_t value = 0; value < t.names.size(); ++value) {
            // A braced pair whose first element is a string becomes an object member, so this
            // builds, for example, {"configuration":{"filtering":"Linear"}}.
            const UserConfiguration c = readJson(json{{"configuration", {{t.key, t.names[value]}}}}.dump());
            const json written = c.toJson();
            EXPECT_EQ(written.at(t.key), t.names[value]) << t.key;
        }
        // Unknown names, other letter case, numbers and booleans read as the first entry.
        for (const json& odd : {json("nonsense"), json(std::string(t.names[1]) + " "), json(2), json(true),
                                json(nullptr)}) {
            // With loose matching, names[1] plus a space would come back as names[1], and 2 as a
            // later entry if numbers counted as indices.
            const UserConfiguration c = readJson(json{{"configuration", {{t.key, odd}}}}.dump());
            EXPECT_EQ(c.toJson().at(t.key), t.names[0]) << t.key << " " << odd.dump();
        }
    }
    EXPECT_EQ(readJson(R"({"configuration":{"graphicsAPI":"vulkan"}})").graphicsAPI,
              UserConfiguration::GraphicsAPI::D3D12);
    // A value without a row writes the first row's name.
    json j;
    Lumra::to_json(j, static_cast<UserConfiguration::Filtering>(9));
    EXPECT_EQ(j, "Nearest");
}

// Sets one bad value per field, then validates once. Numbers past a limit move to it, as 40.0 to
// 32.0 and 5 to 10, while an enumeration value out of range gets a replacement that depends on the
// field: None for antialiasing, Automatic for hardwareResolve.
TEST(RendererConfiguration, Validation) {
    UserConfiguration c;
    c.resolutionMultiplier = 40.0;
    c.downsampleMultiplier = 0;
    c.refreshRateTarget = 5;
    c.aspectTarget = 0.05;
    c.extAspectTarget = 1000.0;
    c.displayBuffering = 3;
    c.antialiasing = static_cast<UserConfiguration::Antialiasing>(-4);
    c.hardwareResolve = static_cast<UserConfiguration::HardwareResolve>(8);
    c.graphicsAPI = UserConfiguration::GraphicsAPI::Metal;
    c.validate();
    EXPECT_EQ(c.resolutionMultiplier, 32.0);
    EXPECT_EQ(c.downsampleMultiplier, 1);
    EXPECT_EQ(c.refreshRateTarget, 10);
    // This is 0.1f widened to double. The comparison is exact, so the double literal 0.1 would not
    // match.
    EXPECT_EQ(c.aspectTarget, 0.10000000149011612);
    EXPECT_EQ(c.extAspectTarget, 100.0);
    EXPECT_EQ(c.displayBuffering, 1);
    EXPECT_EQ(c.antialiasing, UserConfiguration::Antialiasing::None);
    EXPECT_EQ(c.hardwareResolve, UserConfiguration::HardwareResolve::Automatic);
    // Metal is a named value, not one out of range, yet it is replaced too; the support check
    // below expects it to be refused.
    EXPECT_EQ(c.graphicsAPI, UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_EQ(UserConfiguration::sampleCountFromAntialiasing(static_cast<UserConfiguration::Antialiasing>(7)), 1u);
    EXPECT_EQ(UserConfiguration::sampleCountFromAntialiasing(UserConfiguration::Antialiasing::MSAA8X), 8u);
    EXPECT_FALSE(UserConfiguration::isGraphicsAPISupported(UserConfiguration::GraphicsAPI::Metal));
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(UserConfiguration::GraphicsAPI::D3D12),
              UserConfiguration::GraphicsAPI::D3D12);
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(UserConfiguration::GraphicsAPI::Automatic),
              UserConfiguration::GraphicsAPI::Vulkan);
    // 16/9 rounded to float and then widened to double.
    EXPECT_EQ(UserConfiguration().aspectTarget, 1.7777777910232544);
}

TEST(RendererConfiguration, FileFormat) {
    UserConfiguration c;
    c.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    c.resolutionMultiplier = 3.5;
    c.developerMode = true;
    std::ostringstream out;
    ASSERT_TRUE(Lumra::ConfigurationJSON::write(out, c));
    const std::string text = out.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // rfind from position 0 can match only at the start, so this is a prefix test. It fixes the
    // four-space indentation and the first key.
    EXPECT_EQ(text.rfind("{\n    \"configuration\": {\n        \"antialiasing\": \"MSAA4X\",\n", 0), 0u) << text;
    const json parsed = json::parse(text);
    const json& settings = parsed.at("configuration");
    // A setting added to or removed from the file must change this count.
    EXPECT_EQ(settings.size(), 19u);
    // nlohmann::json keeps object keys sorted, so the first and last keys follow from the
    // alphabet, not from the order of writing.
    EXPECT_EQ(settings.begin().key(), "antialiasing");
    EXPECT_EQ((--settings.end()).key(), "upscale2D");
    // 1 and 1.0 are different kinds of number to the parser, so an integer field must be written
    // without a fraction.
    EXPECT_TRUE(settings.at("downsampleMultiplier").is_number_integer());
    EXPECT_TRUE(settings.at("aspectTarget").is_number_float());
    EXPECT_TRUE(settings.at("threePointFiltering").is_boolean());
    // And back.
    bool ok = false;
    EXPECT_EQ(readJson(text, &ok), c);
    EXPECT_TRUE(ok);
}

TEST(RendererConfiguration, ReadFailuresGiveTheDefaults) {
    bool ok = true;
    std::istringstream empty("");
    UserConfiguration c;
    c.developerMode = true;
    // This case calls the reader directly because readJson discards the captured message, whose
    // prefix is checked here.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Lumra::ConfigurationJSON::read(empty, c));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("JSON parsing error: ", 0), 0u);
    EXPECT_EQ(c, UserConfiguration());

    // One field of the wrong type fails the whole read: 1 is not taken as true, nor the string "2"
    // as a number.
    EXPECT_EQ(readJson(R"({"configuration":{"developerMode":1}})", &ok), UserConfiguration());
    EXPECT_FALSE(ok);
    EXPECT_EQ(readJson(R"({"configuration":{"resolutionMultiplier":"2"}})", &ok), UserConfiguration());
    EXPECT_FALSE(ok);
    EXPECT_EQ(readJson(R"([1, 2])", &ok), UserConfiguration());
    EXPECT_FALSE(ok);
    EXPECT_EQ(readJson(R"({"configuration": 5})", &ok), UserConfiguration());
    EXPECT_FALSE(ok);
    // A missing "configuration" counts as a successful read that changes no default, whereas one
    // that is not an object, as above, fails.
    EXPECT_EQ(readJson(R"({"other": 1})", &ok), UserConfiguration());
    EXPECT_TRUE(ok);
    // Anything after the value is ignored; out-of-range values are validate's business.
    const UserConfiguration metal = readJson(R"({"configuration":{"graphicsAPI":"Metal","refreshRateTarget":5}} x)",
                                             &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(metal.graphicsAPI, UserConfiguration::GraphicsAPI::Metal);
    // validate would raise 5 to 10, so finding 5 here shows that reading does not validate.
    EXPECT_EQ(metal.refreshRateTarget, 5);
    // Numbers of either kind serve numeric fields.
    const UserConfiguration numbers = readJson(R"({"configuration":{"downsampleMultiplier":3.0,"aspectTarget":2}})");
    EXPECT_EQ(numbers.downsampleMultiplier, 3);
    EXPECT_EQ(numbers.aspectTarget, 2.0);
}

// Both objects are built without arguments, so a default changed in either type has to be changed
// here too.
TEST(RendererSettings, Defaults) {
    const Lumra::EmulatorConfiguration e;
    EXPECT_TRUE(e.dither.postBlendNoise);
    EXPECT_FALSE(e.dither.postBlendNoiseNegative);
    EXPECT_TRUE(e.framebuffer.renderToRAM);
    EXPECT_TRUE(e.framebuffer.copyWithGPU);
    const Lumra::EnhancementConfiguration h;
    EXPECT_TRUE(h.framebuffer.reinterpretationFixULS);
    EXPECT_EQ(h.presentation.mode, Lumra::EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_TRUE(h.presentation.removeBlackBorders);
    EXPECT_TRUE(h.rect.fixRectLR);
    EXPECT_FALSE(h.f3dex.forceBranch);
    EXPECT_TRUE(h.s2dex.fixBilerpMismatch);
    EXPECT_TRUE(h.s2dex.framebufferFastPath);
    EXPECT_FALSE(h.textures.scaleLOD);
    EXPECT_STREQ(Lumra::EnhancementConfiguration::presentationModeName(
                     Lumra::EnhancementConfiguration::PresentationMode::PresentEarly),
                 "Present Early");
}

TEST(RendererUserPaths, DerivedFromTheDataFolder) {
    Lumra::UserPaths paths;
    paths.setup({});
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_TRUE(paths.configurationPath.empty());
    paths.setup("/data/lumra");
    EXPECT_EQ(paths.dataPath, "/data/lumra");
    EXPECT_EQ(paths.gamesPath, "/data/lumra/games");
    EXPECT_EQ(paths.configurationPath, "/data/lumra/lumra.json");
    EXPECT_EQ(paths.imguiPath, "/data/lumra/lumra-imgui.ini");
    EXPECT_EQ(paths.logPath, "/data/lumra/lumra.log");
    paths.setup({});  // an empty folder keeps the derived paths
    // isEmpty goes by the folder last given: it is true again although the derived paths stay
    // filled.
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(paths.imguiPath, "/data/lumra/lumra-imgui.ini");
    paths.setup("/other");
    EXPECT_EQ(paths.logPath, "/other/lumra.log");

    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the string getenv returned; from here on previous
    // serves only as a null test.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", "/tmp/lumra-data-home", 1);
    EXPECT_EQ(Lumra::UserPaths::getAppDataPath("lumra"), "/tmp/lumra-data-home/lumra");
    // A variable that was unset must be unset again, since an empty value is a different state.
    // The check above is an EXPECT, so this runs even when it fails.
    if (previous != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace
