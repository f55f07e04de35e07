#pragma once
// Builds the specialised raster shader of every description the frame path
// submits, on background compiler threads; until one is built the draws use
// the ubershaders.
#include "raster_shader.h"
#include "raster_shader_uber.h"
#include "shader_compiler.h"
#include "shader_description.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace Lumra {

class RasterShaderCache {
public:
    // Builds one specialised shader; may throw, which leaves the description
    // without a shader (its draws keep the ubershaders).
    using BuildFunction = std::function<std::unique_ptr<RasterShader>(const ShaderDescription&)>;

    // (compiler threads, ubershader build threads) for a machine's hardware threads.
    static std::pair<uint32_t, uint32_t> threadCountsFor(uint32_t hardwareThreads);

    RasterShaderCache(uint32_t threadCount, uint32_t ubershaderThreadCount);
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache&) = delete;
    RasterShaderCache& operator=(const RasterShaderCache&) = delete;

    // Stores the device, format and multisampling, replaces the ubershader set
    // (the new one is made before the old one goes) and, for SPIR-V, parses the
    // specialisation sources; the compiler threads then build specialised
    // shaders for that state. Called at set-up and after every antialiasing
    // change, with no build running.
    void setup(tavel::RenderDevice* device, tavel::RenderShaderFormat shaderFormat, const ShaderLibrary* shaderLibrary,
               const tavel::RenderMultisampling& multisampling);
    RasterShaderUber* getGPUShaderUber() { return shaderUber.get(); }

    // Replaces what the compiler threads build with (tests count builds with
    // it); `setup` installs the specialised shader's construction.
    void setBuilder(BuildFunction builder);
    void submit(const ShaderDescription& description);
    RasterShader* getGPUShader(const ShaderDescription& description);
    uint32_t shaderCount();
    // Descriptions waiting for a compiler thread.
    uint32_t queuedCount();
    void discardQueueAndWait();
    void destroyAll();

    uint32_t getThreadCount() const { return threadCount; }
    uint32_t getUbershaderThreadCount() const { return ubershaderThreadCount; }

private:
    struct CompilerThread {
        explicit CompilerThread(RasterShaderCache* cache);
        ~CompilerThread();
        void loop();

        RasterShaderCache* cache;
        std::atomic<bool> threadRunning{false};
        std::unique_ptr<std::thread> thread;
    };

    tavel::RenderDevice* device = nullptr;
    std::unique_ptr<RasterShaderUber> shaderUber;
    RasterShader::SpecializationShaders specializationShaders;
    std::mutex submissionMutex;
    std::deque<ShaderDescription> descQueue;
    std::mutex descQueueMutex;
    int32_t descQueueActiveCount = 0;
    std::condition_variable descQueueChanged;
    std::unordered_map<uint64_t, bool> shaderHashes;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> shaderMap;
    std::mutex shaderMapMutex;
    BuildFunction builder; // under descQueueMutex
    std::list<std::unique_ptr<CompilerThread>> compilerThreads;
    uint32_t threadCount = 0;
    uint32_t ubershaderThreadCount = 0;
    tavel::RenderShaderFormat shaderFormat = tavel::RenderShaderFormat(0);
    std::unique_ptr<ShaderCompiler> shaderCompiler;
    tavel::RenderMultisampling multisampling;
    bool usesHDR = false;
};

} // namespace Lumra
