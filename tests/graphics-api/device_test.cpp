// The device as the machine's own Vulkan tool sees it: names, capabilities and
// limits must agree with `vulkaninfo --json` on the same machine.
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_swap_chain.h"
#include "vulkan_test_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tavel;
using gfx_test::VulkanTest;
using nlohmann::json;

namespace {

// The device profile vulkaninfo writes, or null when it could not run.
json vulkaninfoProfile() {
    // The process id keeps test processes that run at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("gfx-vulkaninfo-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The tool writes its JSON file into the current directory, hence the cd. The layer variables
    // are removed so that layers set up for the tests are not loaded into the tool as well and do
    // not colour what it reports.
    const std::string command = "cd '" + folder.string() +
                                "' && env -u VK_INSTANCE_LAYERS -u VK_LAYER_SETTINGS_PATH vulkaninfo --json "
                                ">/dev/null 2>&1";
    json profile;
    if (std::system(command.c_str()) == 0) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".json") {
                std::ifstream in(entry.path());
                // On this non-const temporary operator[] gives null for a missing key instead of
                // failing, so a file without the device section leaves the profile null, just as a
                // failed command does. If there were several .json files, the last one visited
                // would count.
                profile = json::parse(in)["capabilities"]["device"];
            }
        }
    }
    std::filesystem::remove_all(folder);
    return profile;
}

// `device` is const, and the const operator[] of the JSON library does not add missing keys, so
// the profile must have an "extensions" object. Only the presence of the name counts, not the
// revision stored under it.
bool hasExtension(const json& device, const char* name) {
    return device["extensions"].contains(name);
}

// A feature looked up in every feature structure the profile lists.
bool feature(const json& device, const char* name) {
    // The same feature can appear in more than one structure, for example in that of its extension
    // and in that of the core version which adopted it. One true entry is enough.
    for (const auto& [structure, members] : device["features"].items()) {
        // contains() has to come first, because the const operator[] may not be used with a
        // missing key.
        if (members.contains(name) && members[name].get<bool>()) return true;
    }
    return false;
}

uint32_t sampleCountBits(const json& list) {
    // With the prefix cut off, std::stoi reads "4_BIT" up to the underscore and returns 4. A list
    // naming 1 and 4 samples gives 1 | 4 = 5.
    uint32_t bits = 0;
    // "VK_SAMPLE_COUNT_4_BIT": the bit value is the sample count.
    for (const auto& name : list)
        bits |= uint32_t(std::stoi(name.get<std::string>().substr(std::strlen("VK_SAMPLE_COUNT_"))));
    return bits;
}

} // namespace

class VulkanDeviceTest : public VulkanTest {};

// Checks the test setup itself: if validation messages did not arrive, the other tests could break
// Vulkan's rules without anyone noticing.
TEST_F(VulkanDeviceTest, ValidationMessagesReachTheFixture) {
    // A sampler asking for far more anisotropy than any device allows.
    RenderSamplerDesc desc;
    desc.anisotropyEnabled = true;
    desc.maxAnisotropy = 100000;
    auto sampler = device->createSampler(desc);
    const std::string messages = gfx_test::takeValidationMessages();
    // Looks for the front part of the identifier only, so the number that ends it does not matter.
    EXPECT_NE(messages.find("VUID-VkSamplerCreateInfo-anisotropyEnable"), std::string::npos) << messages;
}

TEST_F(VulkanDeviceTest, AgreesWithVulkaninfo) {
    const json profile = vulkaninfoProfile();
    // An assertion that ends the test, because the lookups below need a profile with content.
    ASSERT_FALSE(profile.is_null()) << "vulkaninfo --json gave no device profile";
    const json& properties = profile["properties"]["VkPhysicalDeviceProperties"];
    const json& limits = properties["limits"];

    const RenderDeviceDescription& description = device->getDescription();
    EXPECT_EQ(description.name, properties["deviceName"].get<std::string>());
    EXPECT_EQ(description.vendor, properties["vendorID"].get<uint32_t>());
    EXPECT_EQ(description.driverVersion, properties["driverVersion"].get<uint32_t>());
    const std::string type = properties["deviceType"];
    // Compares the names Vulkan gives its device types; one not listed here, such as
    // VK_PHYSICAL_DEVICE_TYPE_OTHER, is expected as UNKNOWN.
    const RenderDeviceType expectedType = type == "VK_PHYSICAL_DEVICE_TYPE_CPU"            ? RenderDeviceType::CPU
                                          : type == "VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU" ? RenderDeviceType::DISCRETE
                                          : type == "VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU"
                                              ? RenderDeviceType::INTEGRATED
                                          : type == "VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU" ? RenderDeviceType::VIRTUAL
                                                                                          : RenderDeviceType::UNKNOWN;
    EXPECT_EQ(description.type, expectedType);

    const RenderDeviceCapabilities& caps = device->getCapabilities();
    EXPECT_EQ(caps.geometryShader, feature(profile, "geometryShader"));
    // Listing an extension does not mean that its features are on, so a capability is expected
    // only where the extension and each feature named with it are reported.
    EXPECT_EQ(caps.descriptorIndexing, hasExtension(profile, "VK_EXT_descriptor_indexing") &&
                                           feature(profile, "descriptorBindingPartiallyBound") &&
                                           feature(profile, "descriptorBindingVariableDescriptorCount") &&
                                           feature(profile, "runtimeDescriptorArray"));
    EXPECT_EQ(caps.scalarBlockLayout,
              hasExtension(profile, "VK_EXT_scalar_block_layout") && feature(profile, "scalarBlockLayout"));
    EXPECT_EQ(caps.bufferDeviceAddress,
              hasExtension(profile, "VK_KHR_buffer_device_address") && feature(profile, "bufferDeviceAddress"));
    EXPECT_EQ(caps.samplerMirrorClampToEdge, hasExtension(profile, "VK_KHR_sampler_mirror_clamp_to_edge"));
    // Offered only with both extensions, their features and buffer device addresses (never on lavapipe).
    EXPECT_EQ(caps.raytracing, hasExtension(profile, "VK_KHR_ray_tracing_pipeline") &&
                                   hasExtension(profile, "VK_KHR_acceleration_structure") &&
                                   feature(profile, "rayTracingPipeline") &&
                                   feature(profile, "accelerationStructure") && caps.bufferDeviceAddress);
    // This extension, like VK_GOOGLE_display_timing below, defines no feature bit, so its presence
    // alone decides.
    EXPECT_EQ(caps.sampleLocations, hasExtension(profile, "VK_EXT_sample_locations"));
    EXPECT_EQ(caps.presentWait, hasExtension(profile, "VK_KHR_present_wait") && feature(profile, "presentWait") &&
                                    hasExtension(profile, "VK_KHR_present_id") && feature(profile, "presentId"));
    EXPECT_EQ(caps.displayTiming, hasExtension(profile, "VK_GOOGLE_display_timing"));
    // These two values are expected on whatever machine runs the test and are not derived from the
    // profile.
    EXPECT_TRUE(caps.resolveModes);
    EXPECT_FALSE(caps.raytracingStateUpdate);

    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM),
              sampleCountBits(limits["framebufferColorSampleCounts"]));
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D32_FLOAT),
              sampleCountBits(limits["framebufferDepthSampleCounts"]));
    if (!caps.descriptorIndexing) {
        // Bounded by the per-stage limits, with room kept for the set's other
        // resources and the colour attachments.
        const uint32_t resources = limits["maxPerStageResources"].get<uint32_t>() - 16;
        // The smaller limit wins: with 200 resources per stage 184 remain after the 16 kept back,
        // so a limit of 1000 sampled images would still give 184.
        EXPECT_EQ(caps.maxBoundlessTextures,
                  std::min(limits["maxPerStageDescriptorSampledImages"].get<uint32_t>(), resources));
        EXPECT_EQ(caps.maxBoundlessSamplers, limits["maxPerStageDescriptorSamplers"].get<uint32_t>());
    }

    // The null vertex buffer exists exactly when null descriptors do not.
    const bool nullDescriptor = hasExtension(profile, "VK_EXT_robustness2") && feature(profile, "nullDescriptor");
    const VulkanDevice* vulkanDevice = static_cast<const VulkanDevice*>(device.get());
    EXPECT_EQ(vulkanDevice->nullDescriptorSupported, nullDescriptor);
    EXPECT_EQ(vulkanDevice->nullBuffer == nullptr, nullDescriptor);
    EXPECT_EQ(vulkanDevice->loadStoreOpNoneSupported, hasExtension(profile, "VK_EXT_load_store_op_none"));
}

TEST_F(VulkanDeviceTest, InterfaceListsTheDeviceAndFallsBackOnUnknownNames) {
    const std::vector<std::string>& names = renderInterface->getDeviceNames();
    // Must stop the test on failure, since names.front() is used below and an empty vector has no
    // front.
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), device->getDescription().name), names.end());
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    // Without SDL video the interface is headless: no surface extensions.
    EXPECT_FALSE(static_cast<const VulkanInterface*>(renderInterface.get())->presentation);
    EXPECT_TRUE(requiredInstanceExtensions().empty());

    auto named = renderInterface->createDevice(names.front());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getDescription().name, names.front());
    // A name that matches no adapter must not give null; the device returned is expected to be the
    // same adapter that the fixture runs on.
    auto unknown = renderInterface->createDevice("No Such Adapter 9000");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getDescription().name, device->getDescription().name);
}

// A plain TEST without the fixture: the count is worked out from the capabilities structure alone,
// so neither a device nor a surface is needed.
TEST(VulkanSwapChainCount, TextureCountFollowsTheSurfaceLimits) {
    struct Case {
        uint32_t minImages, maxImages, requested, used;
    };
    // A surface without an upper limit (0) always gets its minimum.
    const Case cases[] = {{3, 0, 2, 3}, {3, 0, 8, 3}, {2, 3, 3, 3}, {2, 3, 1, 2}, {2, 8, 5, 5}, {4, 2, 3, 4}};
    // Traced through the table: {2, 3, 1, 2} raises a request of 1 to the minimum 2, {2, 8, 5, 5}
    // leaves 5 alone as it is in range, and in {4, 2, 3, 4}, where the maximum is below the
    // minimum, the minimum wins.
    for (const Case& c : cases) {
        VkSurfaceCapabilitiesKHR capabilities = {};
        capabilities.minImageCount = c.minImages;
        capabilities.maxImageCount = c.maxImages;
        EXPECT_EQ(VulkanSwapChain::clampTextureCount(c.requested, capabilities), c.used)
            << c.minImages << ".." << c.maxImages << " asked " << c.requested;
    }
}
