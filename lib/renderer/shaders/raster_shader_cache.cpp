/*
 * Passes descriptions from the frame path to compiler threads and hands the finished shaders back.
 * submit ignores a description whose hash it has seen and queues the rest; a compiler thread takes
 * one, builds it with no lock held, and stores the result under the same hash, where getGPUShader
 * finds it. Three mutexes guard the seen hashes, the queue with its active count and builder, and
 * the finished shaders; no function holds two of them at once. To start over, discardQueueAndWait
 * comes first, then destroyAll or setup.
 */
#include "raster_shader_cache.h"

#include "shader_library.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <sched.h>

namespace Lumra {

// Both counts are at least 1. Eight hardware threads give 4 and 6, four give 2 and 2, and fewer
// than four give 1 and 1.
std::pair<uint32_t, uint32_t> RasterShaderCache::threadCountsFor(uint32_t hardwareThreads) {
    return {std::max(1u, hardwareThreads / 2), hardwareThreads >= 4 ? hardwareThreads - 2 : 1u};
}

RasterShaderCache::RasterShaderCache(uint32_t threadCount, uint32_t ubershaderThreadCount)
    : threadCount(threadCount), ubershaderThreadCount(ubershaderThreadCount),
      shaderCompiler(std::make_unique<ShaderCompiler>()) {
    // Set before the first thread starts: a new thread counts as active until it first waits, so
    // discardQueueAndWait does not take one that is still starting for an idle one.
    descQueueActiveCount = int32_t(threadCount);
    for (uint32_t i = 0; i < threadCount; i++) {
        compilerThreads.push_back(std::make_unique<CompilerThread>(this));
    }
}

RasterShaderCache::~RasterShaderCache() {
    // Threads first: one in the middle of a build stores its shader before it ends.
    compilerThreads.clear();
}

void RasterShaderCache::setup(tavel::RenderDevice* newDevice, tavel::RenderShaderFormat format,
                              const ShaderLibrary* shaderLibrary, const tavel::RenderMultisampling& newMultisampling) {
    device = newDevice;
    shaderFormat = format;
    multisampling = newMultisampling;
    std::unique_ptr<RasterShaderUber> replacement = std::make_unique<RasterShaderUber>(
        device, shaderFormat, multisampling, shaderLibrary, ubershaderThreadCount);
    shaderUber = std::move(replacement);
    usesHDR = shaderLibrary->usesHDR;
    if (shaderFormat == tavel::RenderShaderFormat::SPIRV) {
        RasterShader::loadSpecializationShaders(specializationShaders);
    }
    const tavel::RenderPipelineLayout* layout = shaderUber->pipelineLayout.get();
    // The layout pointer belongs to the new ubershader set, so this builder has to replace the one
    // that holds the old layout. The other state is read through the cache at build time, which is
    // why no build may run during setup.
    setBuilder([this, layout](const ShaderDescription& description) {
        return std::make_unique<RasterShader>(device, description, layout, shaderFormat, multisampling,
                                              shaderCompiler.get(), &specializationShaders);
    });
}

void RasterShaderCache::setBuilder(BuildFunction b) {
    std::lock_guard lock(descQueueMutex);
    builder = std::move(b);
}

void RasterShaderCache::submit(const ShaderDescription& description) {
    {
        std::lock_guard lock(submissionMutex);
        // A new hash is inserted as false. The mark stays after a failed or discarded build, so
        // such a description can be queued again only after destroyAll.
        bool& submitted = shaderHashes[description.hash()];
        if (submitted) {
            return;
        }
        submitted = true;
    }
    {
        std::lock_guard lock(descQueueMutex);
        descQueue.push_back(description);
    }
    descQueueChanged.notify_all();
}

RasterShader* RasterShaderCache::getGPUShader(const ShaderDescription& description) {
    const uint64_t hash = description.hash();
    std::lock_guard lock(shaderMapMutex);
    auto it = shaderMap.find(hash);
    return it != shaderMap.end() ? it->second.get() : nullptr;
}

uint32_t RasterShaderCache::shaderCount() {
    std::lock_guard lock(shaderMapMutex);
    return uint32_t(shaderMap.size());
}

uint32_t RasterShaderCache::queuedCount() {
    std::lock_guard lock(descQueueMutex);
    return uint32_t(descQueue.size());
}

void RasterShaderCache::discardQueueAndWait() {
    {
        std::deque<ShaderDescription> dropped;
        std::lock_guard lock(descQueueMutex);
        descQueue.swap(dropped);
    }
    for (;;) {
        {
            std::lock_guard lock(descQueueMutex);
            if (descQueueActiveCount <= 0) {
                return;
            }
        }
        std::this_thread::yield();
    }
}

// Frees the shaders, so pointers from getGPUShader end here. A build still running would store its
// shader after the clear, hence the need to wait beforehand.
void RasterShaderCache::destroyAll() {
    {
        std::lock_guard lock(shaderMapMutex);
        shaderMap.clear();
    }
    std::lock_guard lock(submissionMutex);
    shaderHashes.clear();
}

RasterShaderCache::CompilerThread::CompilerThread(RasterShaderCache* cache) : cache(cache) {
    threadRunning = true;
    thread = std::make_unique<std::thread>(&CompilerThread::loop, this);
}

RasterShaderCache::CompilerThread::~CompilerThread() {
    {
        // Under the queue's lock so that a thread about to wait sees the change.
        std::lock_guard lock(cache->descQueueMutex);
        threadRunning = false;
    }
    cache->descQueueChanged.notify_all();
    thread->join();
}

void RasterShaderCache::CompilerThread::loop() {
    pthread_setname_np(pthread_self(), "Lumra Shader");
    // Building never competes with the frame.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    while (threadRunning) {
        ShaderDescription description;
        BuildFunction build;
        {
            std::unique_lock lock(cache->descQueueMutex);
            // The count falls before the wait and rises under the same lock that covers taking a
            // description, so zero means that no build is running. With 4 idle threads it is 0,
            // and one submission brings it to 1.
            cache->descQueueActiveCount--;
            cache->descQueueChanged.wait(lock, [&] { return !threadRunning || !cache->descQueue.empty(); });
            cache->descQueueActiveCount++;
            // With an empty queue the wait ends only for a stop; the loop condition then ends the
            // thread.
            if (cache->descQueue.empty()) {
                continue;
            }
            description = cache->descQueue.front();
            cache->descQueue.pop_front();
            build = cache->builder;
        }
        std::unique_ptr<RasterShader> shader;
        try {
            if (build) {
                shader = build(description);
            }
        } catch (const std::exception& e) {
            fprintf(stderr, "Raster shader build failed: %s\n", e.what());
        }
        // A shader whose pipeline failed is still an object and is stored, so users of
        // getGPUShader must also check pipeline().
        if (shader != nullptr) {
            std::lock_guard lock(cache->shaderMapMutex);
            cache->shaderMap[description.hash()] = std::move(shader);
        }
    }
}

} // namespace Lumra
