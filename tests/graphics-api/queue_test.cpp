// Virtual command queues over the device's few queues: eight threads create
// pipelines and resources and submit concurrently, each through its own
// command queue and list, and every submission's result is checked.
#include "render_interface_builders.h"
#include "shaders/spec_constants_cs.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan_test_fixture.h"

#include <atomic>
#include <thread>

using namespace tavel;
using gfx_test::VulkanTest;

class VulkanQueueTest : public VulkanTest {};

// Each thread runs twelve rounds of a two-step buffer copy and a compute dispatch, then compares
// both results with values derived from its own index. Data that leaked in from another thread
// would therefore not match.
TEST_F(VulkanQueueTest, EightThreadsSubmitConcurrently) {
    constexpr int threadCount = 8;
    constexpr int rounds = 12;
    constexpr uint32_t words = 256;
    // Command queues are created by one thread at a time.
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    for (int t = 0; t < threadCount; t++) queues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));

    // Shared by all threads, hence atomic. Each thread adds at most one per checked buffer and
    // round, as the loops stop at the first wrong word.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        // `t` is captured by value because the loop goes on changing it. Everything else is
        // captured by reference, which holds because `queues` is already full and the threads are
        // joined before these locals go away.
        threads.emplace_back([&, t] {
            RenderCommandQueue* threadQueue = queues[t].get();
            auto threadList = threadQueue->createCommandList();
            auto threadFence = device->createCommandFence();
            auto source = device->createBuffer(RenderBufferDesc::UploadBuffer(words * 4));
            auto middle = device->createBuffer(RenderBufferDesc::DefaultBuffer(words * 4));
            auto target = device->createBuffer(RenderBufferDesc::ReadbackBuffer(words * 4));

            // A compute pipeline of this thread's own, specialised by its index,
            // built while the other threads build theirs.
            RenderDescriptorSetBuilder setBuilder;
            setBuilder.begin();
            setBuilder.addReadWriteStructuredBuffer(0);
            setBuilder.end();
            auto set = setBuilder.create(device.get());
            RenderPipelineLayoutBuilder layoutBuilder;
            layoutBuilder.begin();
            layoutBuilder.addPushConstant(0, 0, 4, RenderShaderStageFlag::COMPUTE);
            layoutBuilder.addDescriptorSet(setBuilder);
            layoutBuilder.end();
            auto layout = layoutBuilder.create(device.get());
            auto computeShader =
                device->createShader(spec_constants_cs, sizeof(spec_constants_cs), "main", RenderShaderFormat::SPIRV);
            // Constant 0 becomes the multiplier and constant 3 the offset in the pattern checked
            // below, so a pipeline specialised with another thread's values gives different words.
            const RenderSpecConstant constants[] = {{0, uint32_t(t + 3)}, {3, uint32_t(t)}};
            RenderComputePipelineDesc pipelineDesc;
            pipelineDesc.pipelineLayout = layout.get();
            pipelineDesc.computeShader = computeShader.get();
            pipelineDesc.specConstants = constants;
            pipelineDesc.specConstantsCount = 2;
            auto pipeline = device->createComputePipeline(pipelineDesc);
            auto computed = device->createBuffer(RenderBufferDesc::DefaultBuffer(words * 4, RenderBufferFlag::STORAGE));
            auto computedReadback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(words * 4));
            set->setBuffer(0, computed.get(), 0, nullptr, nullptr);
            // The check reads every second word, so 256 words hold 128 elements.
            const uint32_t count = words / 2;

            for (int round = 0; round < rounds; round++) {
                auto* in = static_cast<uint32_t*>(source->map());
                // Thread, round and index occupy separate bits: thread 2, round 5, word 10 is
                // 0x0205000A. Data left over from an earlier round is thus caught too.
                for (uint32_t i = 0; i < words; i++) in[i] = uint32_t(t) << 24 | uint32_t(round) << 16 | i;
                source->unmap();
                threadList->begin();
                threadList->barriers(RenderBarrierStage::COPY, RenderBufferBarrier{middle.get()});
                threadList->copyBuffer(middle.get(), source.get());
                // Makes the first copy's writes visible to the second, which could otherwise read
                // `middle` too early.
                threadList->barriers(RenderBarrierStage::COPY, RenderBufferBarrier{middle.get()});
                threadList->copyBuffer(target.get(), middle.get());
                threadList->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{computed.get()});
                threadList->setPipeline(pipeline.get());
                threadList->setComputePipelineLayout(layout.get());
                threadList->setComputePushConstants(0, &count);
                threadList->setComputeDescriptorSet(set.get(), 0);
                // Two groups for 128 elements. The division drops a remainder, so `count` should
                // stay a multiple of 64.
                threadList->dispatch(count / 64, 1, 1);
                // Orders the shader's writes before the copy that reads them.
                threadList->barriers(RenderBarrierStage::COPY, RenderBufferBarrier{computed.get()});
                threadList->copyBuffer(computedReadback.get(), computed.get());
                threadList->end();
                threadQueue->executeCommandLists(threadList.get(), threadFence.get());
                // The wait has to precede both the mapping of the results and the next round,
                // which rewrites `source` and records into the same list.
                threadQueue->waitForCommandFence(threadFence.get());
                auto* out = static_cast<const uint32_t*>(target->map());
                for (uint32_t i = 0; i < words; i++) {
                    if (out[i] != (uint32_t(t) << 24 | uint32_t(round) << 16 | i)) {
                        failures++;
                        break;
                    }
                }
                target->unmap();
                auto* pattern = static_cast<const uint32_t*>(computedReadback->map());
                for (uint32_t i = 0; i < count; i++) {
                    // For thread 2 and element 5: 5 * 5 + 2 = 27, or 0x1B, XORed with 5 << 20
                    // gives 0x50001B.
                    if (pattern[i * 2] != ((i * uint32_t(t + 3) + uint32_t(t)) ^ (i << 20))) {
                        failures++;
                        break;
                    }
                }
                computedReadback->unmap();
            }
        });
    }
    // Joining first makes the failure count final and ends all use of the captured locals.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(VulkanQueueTest, CommandQueuesSpreadOverTheFamilysQueues) {
    auto* vulkanDevice = static_cast<VulkanDevice*>(device.get());
    const uint32_t family = vulkanDevice->queueFamilyIndices[1];
    const size_t queueCount = vulkanDevice->queueFamilies[family].queues.size();
    ASSERT_GE(queueCount, 1u);
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    // One more than the family has, to force sharing. With two queues the expected indices are 0,
    // 1, 0.
    for (size_t i = 0; i < queueCount + 1; i++)
        queues.push_back(device->createCommandQueue(RenderCommandListType::COMPUTE));
    for (size_t i = 0; i < queueCount; i++) {
        EXPECT_EQ(static_cast<VulkanCommandQueue*>(queues[i].get())->queueIndex, i);
    }
    // One more than the family holds shares the least used, lowest queue.
    EXPECT_EQ(static_cast<VulkanCommandQueue*>(queues.back().get())->queueIndex, 0u);
    auto* last = static_cast<VulkanCommandQueue*>(queues.back().get());
    // A command queue is registered with the `VulkanQueue` it landed on.
    EXPECT_EQ(last->queue->virtualQueues.count(last), 1u);
    // Fetched now because `pop_back` destroys the object `last` points to. After that, `last`
    // serves only as a lookup key, to show that destruction removed the registration.
    VulkanQueue* shared = last->queue;
    queues.pop_back();
    EXPECT_EQ(shared->virtualQueues.count(last), 0u);
}

TEST_F(VulkanQueueTest, EmptySubmissionStillSignalsSemaphoresAndFence) {
    auto semaphore = device->createCommandSemaphore();
    RenderCommandSemaphore* signal[] = {semaphore.get()};
    // No command lists at all, yet the semaphore and fence must still be signalled; if the
    // submission were skipped, the waits here would have nothing to complete them.
    queue->executeCommandLists(nullptr, 0, nullptr, 0, signal, 1, fence.get());
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
    // The next submission consumes the semaphore; the fence was reset for reuse,
    // so this wait returns only once the second submission signalled it.
    EXPECT_EQ(vkGetFenceStatus(static_cast<VulkanDevice*>(device.get())->vk,
                               static_cast<VulkanCommandFence*>(fence.get())->vk),
              VK_NOT_READY);
    RenderCommandSemaphore* wait[] = {semaphore.get()};
    // Waits on the semaphore signalled by the first submission, so it can finish only if that
    // signal really happened.
    queue->executeCommandLists(nullptr, 0, wait, 1, nullptr, 0, fence.get());
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

// Suballocates an upload buffer from a pool, sends a byte pattern through it to a readback buffer,
// and then creates a texture from a second pool. Each resource is declared after its pool and so
// is destroyed before it.
TEST_F(VulkanQueueTest, PoolsAllocateBuffersAndTextures) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.maxBlockCount = 4;
    poolDesc.useLinearAlgorithm = true;
    auto pool = device->createPool(poolDesc);
    auto buffer = pool->createBuffer(RenderBufferDesc::UploadBuffer(4096));
    auto* data = static_cast<uint8_t*>(buffer->map());
    ASSERT_NE(data, nullptr);
    // Maps nest: after one of two unmaps the memory is still mapped, and what is
    // written through it reaches the GPU.
    EXPECT_EQ(buffer->map(), data);
    buffer->unmap();
    // Written between the two unmaps, while one map is still outstanding. The bytes wrap modulo
    // 256: index 97 gives 682, stored as 170.
    for (uint32_t i = 0; i < 4096; i++) data[i] = uint8_t(i * 7 + 3);
    buffer->unmap();
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(4096));
    list->begin();
    list->copyBuffer(readback.get(), buffer.get());
    list->end();
    queue->executeCommandLists(list.get(), fence.get());
    ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
    const auto* copied = static_cast<const uint8_t*>(readback->map());
    // Samples 43 bytes, from 0 to 4074. The step of 97 shares no factor with the pattern's period
    // of 256, so the samples fall on different points of it.
    for (uint32_t i = 0; i < 4096; i += 97) EXPECT_EQ(copied[i], uint8_t(i * 7 + 3)) << i;
    readback->unmap();

    RenderPoolDesc texturePoolDesc;
    texturePoolDesc.heapType = RenderHeapType::DEFAULT;
    auto texturePool = device->createPool(texturePoolDesc);
    auto texture = texturePool->createTexture(RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R8G8B8A8_UNORM));
    EXPECT_NE(texture, nullptr);
}
