/*
 * Shares one Vulkan interface and device across a test suite and gives each test its own queue,
 * command list and fence. The validation layer writes to a log file, and a read offset splits that
 * log into portions, each taken once. SetUp discards the portion from before the test, while
 * TearDown and TearDownTestSuite expect theirs to be empty. The layer is configured through the
 * environment, so SetUpTestSuite enables it before creating the interface. loadTexels builds on
 * the fixture's run and readBuffer to fetch a texture's contents through a compute shader.
 */
#include "vulkan_test_fixture.h"
#include "vulkan/vulkan_interface.h"
#include "render_interface_builders.h"
#include "shaders/load_texels_cs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <dlfcn.h>
#include <unistd.h>

namespace gfx_test {

namespace {
// Empty while the layer is not set up, which both functions below test for.
std::filesystem::path validationLogPath;
std::uintmax_t validationLogRead = 0;
} // namespace

std::unique_ptr<tavel::RenderInterface> VulkanTest::renderInterface;
std::unique_ptr<tavel::RenderDevice> VulkanTest::device;

void enableValidationLayer() {
    if (!validationLogPath.empty()) return;
    // Keep the software driver and the layer loaded until the process ends,
    // so leak reports at exit can name the library a leak belongs to.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
    // A private folder for the layer's settings and log, one per process.
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) base = runtime;
    std::filesystem::path folder = base / ("gfx-validation-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    validationLogPath = folder / "validation.log";
    // Creates or empties the log, so bytes left by an earlier process with the same id are not
    // taken for new messages.
    std::ofstream(validationLogPath, std::ios::trunc).close();
    std::ofstream settings(folder / "vk_layer_settings.txt", std::ios::trunc);
    settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
             << "khronos_validation.report_flags = error,warn\n"
             << "khronos_validation.log_filename = " << validationLogPath.string() << "\n"
             << "khronos_validation.enable_message_limit = false\n";
    settings.close();
    // Read when a Vulkan instance is created, so this has to come before that; the final 1
    // replaces a value already in the environment.
    setenv("VK_LAYER_SETTINGS_PATH", folder.c_str(), 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    validationLogRead = 0;
}

std::string takeValidationMessages() {
    if (validationLogPath.empty()) return {};
    std::ifstream log(validationLogPath, std::ios::binary);
    log.seekg(std::streamoff(validationLogRead));
    std::stringstream text;
    // With 120 bytes already taken from a log of 300, this reads 180 and the offset becomes 300.
    // With nothing new the insertion sets the stream's failbit, but str() still gives an empty
    // string.
    text << log.rdbuf();
    std::string messages = text.str();
    validationLogRead += messages.size();
    return messages;
}

void VulkanTest::SetUpTestSuite() {
    enableValidationLayer();
    renderInterface = tavel::createVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
}

void VulkanTest::TearDownTestSuite() {
    // The device goes before the interface that made it, and the log is read after both, so that
    // what the layer reports during destruction is caught too.
    device.reset();
    renderInterface.reset();
    const std::string messages = takeValidationMessages();
    EXPECT_EQ(messages, "") << "validation messages while tearing down";
    // The layer has closed its log with the instance; the folder can go.
    std::error_code error;
    std::filesystem::remove_all(validationLogPath.parent_path(), error);
    // Lets the next suite in this process create the folder and log again, with the offset back at
    // 0, instead of returning early.
    validationLogPath.clear();
}

void VulkanTest::SetUp() {
    ASSERT_NE(device, nullptr);
    takeValidationMessages();
    queue = device->createCommandQueue(tavel::RenderCommandListType::DIRECT);
    list = queue->createCommandList();
    fence = device->createCommandFence();
}

void VulkanTest::TearDown() {
    // Released before the log is read, so that messages about destroying these objects count
    // against this test.
    fence.reset();
    list.reset();
    queue.reset();
    const std::string messages = takeValidationMessages();
    EXPECT_EQ(messages, "") << "the validation layer reported problems";
}

using namespace tavel;

// Width and height size the buffers and the dispatch as given; they are not derived from `mip`.
// The local objects may be destroyed on return because run waits for the fence first.
std::vector<float> VulkanTest::loadTexels(RenderTexture* texture, uint32_t mip, uint32_t width, uint32_t height) {
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    const uint32_t outputSlot = setBuilder.addReadWriteStructuredBuffer(0);
    const uint32_t textureSlot = setBuilder.addTexture(1);
    setBuilder.end();
    auto set = setBuilder.create(device.get());
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    // The 12 bytes are the three 32-bit words of `params`.
    layoutBuilder.addPushConstant(0, 0, 12, RenderShaderStageFlag::COMPUTE);
    layoutBuilder.addDescriptorSet(setBuilder);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    auto computeShader = shader(load_texels_cs, sizeof(load_texels_cs));
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = computeShader.get();
    auto pipeline = device->createComputePipeline(pipelineDesc);
    set->setTexture(textureSlot, texture, RenderTextureLayout::SHADER_READ);
    // Four 32-bit floats a texel: a 5 x 3 level takes 240 bytes. The cast widens the product
    // before it could wrap at 32 bits.
    const uint64_t bytes = uint64_t(width) * height * 16;
    auto output = device->createBuffer(
        RenderBufferDesc::DefaultBuffer(bytes, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(bytes));
    set->setBuffer(outputSlot, output.get(), 0, nullptr, nullptr);
    const uint32_t params[3] = {width, height, mip};
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderTextureBarrier{texture, RenderTextureLayout::SHADER_READ});
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{output.get()});
        cl.setPipeline(pipeline.get());
        cl.setComputePipelineLayout(layout.get());
        cl.setComputePushConstants(0, params);
        cl.setComputeDescriptorSet(set.get(), 0);
        // Rounds up, so that a remainder below eight still gets a group: a width of 5 gives 1, 16
        // gives 2 and 17 gives 3.
        cl.dispatch((width + 7) / 8, (height + 7) / 8, 1);
        // Makes the copy wait for the shader's writes; without it the copy could read the buffer
        // before they land.
        cl.barriers(RenderBarrierStage::COPY, RenderBufferBarrier{output.get()});
        cl.copyBuffer(readback.get(), output.get());
    });
    return readBuffer<float>(readback.get(), size_t(width) * height * 4);
}

} // namespace gfx_test
