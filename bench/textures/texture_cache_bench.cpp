// Streamed replacement uploads through the texture cache (MiB/s of RGBA
// texels, from queued TMEM loads to replaced slots) and the time of a
// `useTexture` hit, beside a plain memcpy of the same bytes into a mapped
// upload buffer.
#include "rate_reporter.h"
#include "shader_library.h"
#include "textures/texture_cache.h"
#include "vulkan/vulkan_interface.h"
#include "workers/render_worker.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace {

constexpr uint32_t kSide = 256;
constexpr uint32_t kFiles = 32;
// One file holds 256 * 256 * 4 = 262144 bytes of texels, so the 32 files make 8 MiB per benchmark
// iteration. The cast makes the product 64 bits wide.
constexpr uint64_t kFileBytes = uint64_t(kSide) * kSide * 4;

// Member order matters: members are destroyed in reverse, so the workers and the library go before
// the device, and the device before the interface that created it.
struct Setup {
    std::unique_ptr<tavel::RenderInterface> renderInterface;
    std::unique_ptr<tavel::RenderDevice> device;
    std::unique_ptr<Lumra::ShaderLibrary> library;
    std::unique_ptr<Lumra::RenderWorker> direct, copy;
    std::unique_ptr<Lumra::TextureCache> cache;
    std::filesystem::path pack;

    Setup() {
        renderInterface = tavel::createVulkanInterface();
        device = renderInterface->createDevice("");
        library = std::make_unique<Lumra::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        direct = std::make_unique<Lumra::RenderWorker>(device.get(), "Texture Direct",
                                                       tavel::RenderCommandListType::DIRECT);
        copy = std::make_unique<Lumra::RenderWorker>(device.get(), "Texture Copy", tavel::RenderCommandListType::COPY);
        // hardware_concurrency() may return 0 when the count is unknown, and fewer than four
        // threads also divide to 0; max keeps at least one worker. Sixteen threads give four.
        const uint32_t workers = std::max(1u, std::thread::hardware_concurrency() / 4);
        cache = std::make_unique<Lumra::TextureCache>(direct.get(), copy.get(), workers, library.get(),
                                                      device->getCapabilities().maxBoundlessTextures);
        cache->setTexturePoolLimit(Lumra::TextureCache::texturePoolLimitFor(0));
        // The process id in the name keeps two runs at the same time from sharing, and deleting,
        // one another's pack.
        pack = std::filesystem::temp_directory_path() / ("lumra-bench-pack-" + std::to_string(getpid()));
        std::filesystem::create_directories(pack);
        std::string database = "{\"configuration\": {\"configurationVersion\": 3, \"hashVersion\": 5, "
                               "\"defaultOperation\": \"stream\"}, \"textures\": [";
        for (uint32_t i = 0; i < kFiles; i++) {
            writeDDS(pack / ("t" + std::to_string(i) + ".dds"), uint8_t(i));
            char hash[17];
            // Sixteen hex digits and the terminator fill the 17 bytes exactly. Hashes are i + 1,
            // so file t9 gets 000000000000000a, and the loops that run from 1 to kFiles name the
            // same textures.
            std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(i + 1));
            database += std::string(i ? "," : "") + "{\"path\": \"t" + std::to_string(i) + "\", \"hashes\": {\"lumra\": \"" +
                        hash + "\"}}";
        }
        database += "]}";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a benchmark loads the directory.
        std::ofstream(pack / "lumra.json") << database;
    }
    // The cache is released before its files are removed. The error_code overload reports a failed
    // removal there instead of throwing a filesystem error out of the destructor.
    ~Setup() {
        cache.reset();
        std::error_code error;
        std::filesystem::remove_all(pack, error);
    }

    // An uncompressed RGBA8 DDS file with the DX10 header.
    static void writeDDS(const std::filesystem::path& path, uint8_t seed) {
        // The array covers the 4 magic bytes, the 124-byte header and the 20-byte DX10 extension,
        // 148 bytes in total. Fields not set below stay zero.
        uint32_t header[32 + 5] = {};
        header[0] = 0x20534444; // "DDS "
        header[1] = 124;
        header[2] = 0x1007;
        header[3] = kSide;
        header[4] = kSide;
        header[5] = kSide * 4;
        header[7] = 1;
        header[19] = 32;
        header[20] = 0x4;
        header[21] = 0x30315844; // "DX10"
        header[27] = 0x1000;
        header[32] = 28; // R8G8B8A8_UNORM
        header[33] = 3;  // 2D
        header[35] = 1;
        std::vector<uint8_t> texels(kFileBytes);
        // The seed shifts the byte pattern so that the files differ: t0 starts 0, 7, 14 and t1
        // starts 1, 8, 15. The cast wraps values at 256.
        for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 7 + seed);
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(header), sizeof(header));
        file.write(reinterpret_cast<const char*>(texels.data()), std::streamsize(texels.size()));
    }
};

Setup& setup() {
    // Built on the first call and shared by the benchmarks. They call it before their timing
    // loops, so creating the device and writing the pack are not measured.
    static Setup instance;
    return instance;
}

// Polls without blocking and gives up at the first hash that is not ready. The width check demands
// the 256 texels of the pack's file; the uploads are queued with kSide / 4 = 64.
bool allReplaced(Lumra::TextureCache& cache) {
    for (uint64_t hash = 1; hash <= kFiles; hash++) {
        uint32_t slot = 0;
        Lumra::float2 scale;
        Lumra::float3 dimensions;
        bool replaced = false, mipmaps = false, shift = false;
        if (!cache.useTexture(hash, 0, slot, scale, dimensions, replaced, mipmaps, shift) || !replaced ||
            dimensions.x != float(kSide)) {
            return false;
        }
    }
    return true;
}

void BM_StreamedReplacements(benchmark::State& state) {
    Setup& s = setup();
    Lumra::LoadTile tile;
    uint64_t frame = 0;
    for (auto _ : state) {
        // Loading the directory and evicting the previous iteration's textures is preparation, so
        // the clock stands still until the first upload is queued.
        state.PauseTiming();
        s.cache->loadReplacementDirectory(s.pack);
        // Old textures go so that every hash is uploaded again.
        std::vector<uint64_t> evicted;
        // The jump ages the textures queued in the previous iteration: those queued at frame 1000
        // are 1000 frames old when eviction runs at frame 2000. The list of evicted hashes is
        // needed for the call but not used.
        frame += 1000;
        s.cache->evictTextures(frame, evicted);
        s.cache->incrementLock();
        s.cache->decrementLock();
        state.ResumeTiming();
        for (uint64_t hash = 1; hash <= kFiles; hash++) {
            s.cache->queueGPUUploadTMEM(hash, frame, nullptr, 0, kSide / 4, kSide / 4, 0, tile, false);
        }
        // This wait alone does not end the measurement. The loop after it polls until all 32
        // replacements are in place, and yields so that other threads can run in the meantime.
        s.cache->waitForGPUUploads();
        while (!allReplaced(*s.cache)) std::this_thread::yield();
    }
    // Counts the texels of the replacement files, not those of the smaller queued textures.
    // kIsRate divides by the elapsed time, which UseRealTime makes wall time.
    const double bytes = double(kFileBytes) * kFiles * double(state.iterations());
    state.counters["MiB/s"] = benchmark::Counter(bytes / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}
// The fixed iteration count and the real-time option become part of the reported name, which main
// looks up; changing either here means changing the key there.
BENCHMARK(BM_StreamedReplacements)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MemcpyIntoMappedBuffer(benchmark::State& state) {
    Setup& s = setup();
    auto buffer = s.device->createBuffer(tavel::RenderBufferDesc::UploadBuffer(kFileBytes));
    std::vector<uint8_t> texels(kFileBytes, 0x5A);
    void* mapped = buffer->map();
    for (auto _ : state) {
        // Copies one file's size 32 times into the same place, so an iteration moves the same 8
        // MiB as the streamed benchmark.
        for (uint32_t i = 0; i < kFiles; i++) {
            std::memcpy(mapped, texels.data(), texels.size());
            benchmark::ClobberMemory();
        }
    }
    buffer->unmap();
    const double bytes = double(kFileBytes) * kFiles * double(state.iterations());
    state.counters["MiB/s"] = benchmark::Counter(bytes / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyIntoMappedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UseTextureHit(benchmark::State& state) {
    Setup& s = setup();
    Lumra::LoadTile tile;
    // Hash 0x777 lies outside the pack's range of 1 to 32, so no replacement is listed for it.
    // Waiting for the upload before the loop keeps the upload out of the measured lookups.
    s.cache->queueGPUUploadTMEM(0x777, 0, nullptr, 0, 8, 8, 0, tile, false);
    s.cache->waitForGPUUploads();
    uint32_t slot = 0;
    Lumra::float2 scale;
    Lumra::float3 dimensions;
    bool replaced = false, mipmaps = false, shift = false;
    uint64_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.cache->useTexture(0x777, frame++, slot, scale, dimensions, replaced, mipmaps, shift));
    }
}
BENCHMARK(BM_UseTextureHit);

// The same 64 bytes of texture state copied into a mapped buffer, for scale.
void BM_MemcpyUseSizedRecord(benchmark::State& state) {
    Setup& s = setup();
    auto buffer = s.device->createBuffer(tavel::RenderBufferDesc::UploadBuffer(4096));
    uint8_t record[64] = {};
    uint8_t* mapped = static_cast<uint8_t*>(buffer->map());
    size_t offset = 0;
    for (auto _ : state) {
        std::memcpy(mapped + offset, record, sizeof(record));
        // 4096 is a multiple of 64, so a record always fits whole: after offset 4032 the sum is
        // 4096 and the mask brings it back to 0.
        offset = (offset + 64) & 4095;
        benchmark::ClobberMemory();
    }
    buffer->unmap();
}
BENCHMARK(BM_MemcpyUseSizedRecord);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter("MiB/s");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double streamed = reporter.rates["BM_StreamedReplacements/iterations:5/real_time"];
    const double copied = reporter.rates["BM_MemcpyIntoMappedBuffer/real_time"];
    // Requiring both rates to be positive also keeps the ratio from dividing by zero.
    if (streamed > 0 && copied > 0) {
        std::printf("streamed replacements: %.1f MiB/s, memcpy into a mapped buffer: %.1f MiB/s (ratio %.3f)\n",
                    streamed, copied, streamed / copied);
    }
    benchmark::Shutdown();
    return 0;
}
