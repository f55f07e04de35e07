// The upload thread and stream workers on lavapipe under the validation layer:
// queued TMEM images decode on the GPU to what the independent TMEM encoder
// of the shader tests expects, and replacements from a folder pack attach to
// the textures they replace, streamed ones after their low-mip placeholder.
#include "shader_cases.h"
#include "shader_library.h"
#include "raster_pipeline.h"
#include "textures/loaded_texture_set.h"
#include "textures/replacement_database.h"
#include "textures/texture_cache.h"
#include "textures_test_support.h"
#include "vulkan_test_fixture.h"
#include "workers/render_worker.h"

#include <chrono>
#include <cstring>
#include <thread>

using namespace tavel;

namespace {

// A pack folder whose loads are recorded, and held for the gated paths until
// the test opens the gate.
class GatedFileSystem : public Lumra::FileSystemDirectory {
public:
    // The gated path is matched as an exact string, so it must be spelled as the requests pass it
    // to load().
    GatedFileSystem(const std::filesystem::path& root, std::string gatedPath)
        : FileSystemDirectory(root), gatedPath(std::move(gatedPath)) {}

    // Records the path before it waits, so a load held at the gate already counts for
    // waitForLoads(). The file is read after the lock is released, which lets other threads record
    // their loads meanwhile.
    bool load(const std::string& path, uint8_t* destination, size_t size) override {
        {
            std::unique_lock lock(mutex);
            loads.push_back(path);
            // Test thread and held loads wait on the same condition variable with different
            // predicates, so all of them are woken and each checks its own.
            condition.notify_all();
            // Waiting releases the mutex, so openGate() and other loads can get in. The predicate
            // also lets a load pass straight through when the gate was opened before it arrived.
            if (path == gatedPath) condition.wait(lock, [this] { return open; });
        }
        return FileSystemDirectory::load(path, destination, size);
    }
    // The gate opens once and stays open; nothing here closes it, so later loads of the gated path
    // don't wait.
    void openGate() {
        std::scoped_lock lock(mutex);
        open = true;
        condition.notify_all();
    }
    // Returns true as soon as at least count loads have begun, finished or not, and false after 60
    // seconds so that a stuck worker fails the test instead of hanging it.
    bool waitForLoads(size_t count) {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(60), [&] { return loads.size() >= count; });
    }
    // Returns a copy made under the lock, because workers may still be appending.
    std::vector<std::string> loadedPaths() {
        std::scoped_lock lock(mutex);
        return loads;
    }

private:
    std::string gatedPath;
    // Guards open and loads. gatedPath is set in the constructor and not changed afterwards, so it
    // is read without protection of its own.
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
    std::vector<std::string> loads;
};

// Writes a PNG of one flat colour. The tests tell such files apart by their size, so files that
// compete with each other need different dimensions. A failed assertion leaves just this helper,
// not the test.
void writePng(const std::filesystem::path& path, const std::string& size) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(std::system((std::string(TEXTURES_CONVERT) + " -size " + size + " xc:#FF8000 " +
                           textures_test::quote(path.string()))
                              .c_str()),
              0);
}

} // namespace

// Fixture for the cache with its threads. The shader library is shared by the whole suite, while
// the two workers are new for each test. The cache stays null until a test calls makeCache(). The
// tests then queue uploads, wait for them and look at the results through use().
class TexturesUploadThreadTest : public gfx_test::VulkanTest {
protected:
    static void SetUpTestSuite() {
        VulkanTest::SetUpTestSuite();
        // Without a device there is nothing to build the library on. SetUp() leaves the workers
        // out in the same way, and the tests then stop at their own assertion on the device.
        if (device == nullptr) return;
        library = std::make_unique<Lumra::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        // Checked here so that a message from the set-up is reported as such and not blamed on the
        // first test.
        EXPECT_EQ(gfx_test::takeValidationMessages(), "") << "while setting up the shader library";
    }
    static void TearDownTestSuite() {
        // The library was set up with the device, so it goes before the base class tears down.
        library.reset();
        VulkanTest::TearDownTestSuite();
    }

    void SetUp() override {
        VulkanTest::SetUp();
        if (device == nullptr) return;
        directWorker = std::make_unique<Lumra::RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<Lumra::RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    }
    void TearDown() override {
        // The cache was given plain pointers to both workers, so it has to be destroyed before
        // them, and the workers before the base class cleans up.
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
        VulkanTest::TearDown();
    }

    void makeCache(uint32_t streamWorkers) {
        cache = std::make_unique<Lumra::TextureCache>(directWorker.get(), copyWorker.get(), streamWorkers,
                                                      library.get(), device->getCapabilities().maxBoundlessTextures);
    }

    // Rows of an RGBA8 or R8 texture read back tightly packed.
    std::vector<uint8_t> readTexture(RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height) {
        // R8_UINT is the one format treated as a single byte per texel; any other is taken as four
        // bytes.
        const uint32_t unit = format == RenderFormat::R8_UINT ? 1 : 4;
        // Rounds the row up to 256 bytes: 8 texels of RGBA8 are 32 bytes and become 256, while
        // 4096 texels of R8 stay at 4096.
        const uint32_t pitch = (width * unit + 255) / 256 * 256;
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t(pitch) * height));
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture, RenderTextureLayout::COPY_SOURCE});
            cl.copyTextureRegion(
                RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, pitch / unit),
                RenderTextureCopyLocation::Subresource(texture, 0));
            // Puts the layout back, because the texture belongs to the cache and can still be used
            // for sampling after the test has looked at it.
            cl.barriers(RenderBarrierStage::COMPUTE, RenderTextureBarrier{texture, RenderTextureLayout::SHADER_READ});
        });
        const std::vector<uint8_t> padded = readBuffer<uint8_t>(readback.get(), size_t(pitch) * height);
        std::vector<uint8_t> rows(size_t(width) * unit * height);
        // Drops the padding, so that callers can compare the result directly with tightly packed
        // data.
        for (uint32_t y = 0; y < height; y++) {
            std::memcpy(&rows[size_t(y) * width * unit], &padded[size_t(y) * pitch], size_t(width) * unit);
        }
        return rows;
    }

    // One answer of useTexture(): found is its return value and the other fields are its output
    // arguments.
    struct Used {
        bool found = false;
        uint32_t slot = 0;
        Lumra::float2 scale;
        Lumra::float3 dimensions;
        bool replaced = false, hasMipmaps = false, shiftHalf = false;
    };
    // The frame defaults to 0, the value most tests also queue their uploads with. A test that
    // queues with another one passes it here too.
    Used use(uint64_t hash, uint64_t frame = 0) {
        Used u;
        u.found = cache->useTexture(hash, frame, u.slot, u.scale, u.dimensions, u.replaced, u.hasMipmaps, u.shiftHalf);
        return u;
    }

    // Polls until `condition` holds; false after a generous time.
    template <typename F> static bool eventually(F&& condition) {
        // A steady clock doesn't jump when the system time is changed. The time limit is there to
        // end a test that would never succeed, not to measure speed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The condition is checked before the deadline, so it runs at least once and a late
        // success still counts.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    static inline std::unique_ptr<Lumra::ShaderLibrary> library;
    // Members are destroyed in reverse order, so even without TearDown() the cache would go before
    // the workers it points to.
    std::unique_ptr<Lumra::RenderWorker> directWorker, copyWorker;
    std::unique_ptr<Lumra::TextureCache> cache;
};

TEST_F(TexturesUploadThreadTest, DecodedUploadsReadBackAsTheTmemEncoderExpects) {
    ASSERT_NE(device, nullptr);
    makeCache(1);
    const size_t count = sizeof(cases::tmemCases) / sizeof(cases::tmemCases[0]);
    // Guards against a shortened case table, with which the loops below would pass while checking
    // little or nothing.
    ASSERT_GE(count, 5u);
    for (size_t i = 0; i < count; i++) {
        const cases::TmemCase& c = cases::tmemCases[i];
        // The tile counts its address and line in 8-byte words, so byte values that aren't
        // multiples of 8 would be cut off by the divisions below. A stride of 16 bytes becomes a
        // line of 2.
        ASSERT_EQ(c.address % 8, 0u);
        ASSERT_EQ(c.stride % 8, 0u);
        Lumra::LoadTile tile;
        tile.fmt = uint8_t(c.fmt);
        tile.siz = uint8_t(c.siz);
        tile.tmem = uint16_t(c.address / 8);
        tile.line = uint16_t(c.stride / 8);
        tile.palette = uint8_t(c.palette);
        // The hashes start at 1000 to stay clear of 1 and 2, which are used for the raw uploads
        // below. The final true asks for decoding. The frame, 5, is the one later passed to use().
        ASSERT_TRUE(cache->queueGPUUploadTMEM(1000 + i, 5, c.tmem, sizeof(c.tmem), c.width, c.height, c.tlut, tile,
                                              true));
    }
    // One raw upload without bytes and one kept raw.
    Lumra::LoadTile raw;
    ASSERT_TRUE(cache->queueGPUUploadTMEM(1, 5, nullptr, 0, 4, 4, 0, raw, false));
    ASSERT_TRUE(cache->queueGPUUploadTMEM(2, 5, cases::tmemCases[0].tmem, 4096, 4, 4, 0, raw, false));
    // After this returns the uploads have been published, so the lookups below need no polling.
    cache->waitForGPUUploads();

    for (size_t i = 0; i < count; i++) {
        const cases::TmemCase& c = cases::tmemCases[i];
        SCOPED_TRACE(c.name);
        const Used u = use(1000 + i, 5);
        ASSERT_TRUE(u.found);
        EXPECT_FALSE(u.replaced);
        EXPECT_EQ(u.dimensions.x, float(c.width));
        EXPECT_EQ(u.dimensions.y, float(c.height));
        Lumra::Texture* texture = cache->getTexture(u.slot);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->texture, nullptr);
        EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
        const std::vector<uint8_t> texels =
            readTexture(texture->texture.get(), RenderFormat::R8G8B8A8_UNORM, c.width, c.height);
        // Compared exactly, without a tolerance: the decoder on the GPU has to reproduce the
        // expected bytes. The message turns the channel index into column, row and channel.
        for (uint32_t t = 0; t < c.width * c.height * 4; t++) {
            ASSERT_EQ(texels[t], c.expected[t]) << "texel " << t / 4 % c.width << "," << t / 4 / c.width << " channel "
                                                << t % 4;
        }
    }
    const Used empty = use(1, 5);
    ASSERT_TRUE(empty.found);
    Lumra::Texture* emptyTexture = cache->getTexture(empty.slot);
    // An upload that isn't decoded has no colour texture, just the raw memory texture, and that
    // one exists even though no bytes were passed.
    EXPECT_EQ(emptyTexture->texture, nullptr);
    ASSERT_NE(emptyTexture->tmem, nullptr);
    const Used kept = use(2, 5);
    ASSERT_TRUE(kept.found);
    Lumra::Texture* keptTexture = cache->getTexture(kept.slot);
    EXPECT_EQ(keptTexture->format, RenderFormat::R8_UINT);
    // The raw bytes are kept as a texture 4096 texels wide and one high, one byte to a texel, so
    // reading a single row gives back the whole memory.
    EXPECT_EQ(readTexture(keptTexture->tmem.get(), RenderFormat::R8_UINT, 4096, 1),
              std::vector<uint8_t>(cases::tmemCases[0].tmem, cases::tmemCases[0].tmem + 4096));
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// Checks that queueing works from several threads at once: four producers add 20 uploads each, and
// after one wait all 80 must be found.
TEST_F(TexturesUploadThreadTest, UploadsQueuedFromManyThreadsAreAllPublishedBeforeTheWaitReturns) {
    ASSERT_NE(device, nullptr);
    makeCache(1);
    std::vector<std::thread> producers;
    for (uint64_t t = 0; t < 4; t++) {
        // t is captured by value, since the loop moves on while the thread is starting. The cache
        // is shared through this, and each thread has its own tile and bytes.
        producers.emplace_back([&, t] {
            Lumra::LoadTile tile;
            std::vector<uint8_t> bytes(64, uint8_t(t));
            for (uint64_t i = 0; i < 20; i++) {
                // The hashes run from 1 to 20, 101 to 120, 201 to 220 and 301 to 320, so no two
                // threads queue the same one and none is zero.
                cache->queueGPUUploadTMEM(t * 100 + i + 1, 0, bytes.data(), bytes.size(), 4, 4, 0, tile, false);
            }
        });
    }
    // Joining first makes sure that all uploads are queued before the wait starts; it couldn't
    // cover those still to come.
    for (auto& producer : producers) producer.join();
    cache->waitForGPUUploads();
    for (uint64_t t = 0; t < 4; t++) {
        for (uint64_t i = 0; i < 20; i++) EXPECT_TRUE(use(t * 100 + i + 1).found) << t << " " << i;
    }
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

TEST_F(TexturesUploadThreadTest, FolderPackReplacementsStallPreloadAndStreamAfterThePlaceholder) {
    ASSERT_NE(device, nullptr);
    textures_test::TempFolder folder;
    // The textures queued below are 16x8, so these sizes lead to recognisable scales: 32x16 gives
    // 2 and 64x32 gives 4 in both directions.
    writePng(folder.path / "stall.png", "32x16");
    writePng(folder.path / "preload.png", "8x8");
    writePng(folder.path / "stream.png", "64x32");
    for (const char* name : {"a.png", "b.png", "c.png"}) writePng(folder.path / name, "4x4");
    makeCache(1);
    // Room for every file: none is evicted for the pool here.
    cache->setTexturePoolLimit(Lumra::TextureCache::texturePoolLimitFor(0));
    // A placeholder for the streamed file, as a low-mip cache would give it.
    std::unique_ptr<Lumra::Texture> lowMip;
    std::unique_ptr<RenderBuffer> staging;
    // 4x2 texels of 4 bytes, 16 bytes to a row. The size is unlike that of any file in the pack,
    // so the placeholder can be recognised by its dimensions.
    const std::vector<uint8_t> pixels(4 * 2 * 4, 0x7F);
    run([&](RenderCommandList& cl) {
        lowMip = std::make_unique<Lumra::Texture>();
        lowMip->setRGBA32(device.get(), &cl, pixels.data(), 4, 2, 16, staging);
    });
    auto gated = std::make_unique<GatedFileSystem>(folder.path, "stream.png");
    // Ownership moves into the store below, so this plain pointer is kept for opening the gate and
    // reading the list of loads.
    GatedFileSystem* files = gated.get();
    // Fills the store by hand instead of loading a database. There is one file system, so the
    // lists kept per layer all get one element, and the requests go into index 0.
    cache->withTable([&](Lumra::TextureTable& table) {
        Lumra::ReplacementStore& store = table.replacementStore;
        store.fileSystems.push_back(std::move(gated));
        store.hashVersionsInUse = {5};
        store.layerHashVersions = {5};
        store.streamedPaths.resize(1);
        store.waitingRequests.resize(1);
        store.hashLookups.resize(1);
        auto add = [&](uint64_t hash, const char* path, Lumra::ReplacementOperation operation) {
            Lumra::ReplacementRequest request;
            request.hash = hash;
            request.relativePath = path;
            request.operation = operation;
            // Hash 11 alone gets the half shift, so that the test can see it passed through to
            // use().
            request.shift = hash == 11 ? Lumra::ReplacementShift::Half : Lumra::ReplacementShift::None;
            store.hashLookups[0][hash] = request;
        };
        add(11, "stall.png", Lumra::ReplacementOperation::Stall);
        add(12, "preload.png", Lumra::ReplacementOperation::Preload);
        add(13, "stream.png", Lumra::ReplacementOperation::Stream);
        // No file of this name was written, which makes this an entry whose load has to fail.
        add(14, "missing.png", Lumra::ReplacementOperation::Stall);
        // Filed under the same relative path as the streamed request, which is how the placeholder
        // is found for it.
        store.lowMipTextures["stream.png"].texture = std::move(lowMip);
    });

    Lumra::LoadTile tile;
    for (uint64_t hash : {11, 12, 13, 14, 15}) {
        // 16x8 is the size of the original texture, and the replacement scales are measured
        // against it. Hash 15 has no entry in the store.
        ASSERT_TRUE(cache->queueGPUUploadTMEM(hash, 0, nullptr, 0, 16, 8, 0, tile, false));
    }
    cache->waitForGPUUploads();

    Used u = use(11);
    ASSERT_TRUE(u.found);
    EXPECT_TRUE(u.replaced);
    EXPECT_TRUE(u.shiftHalf);
    // 32 / 16 and 16 / 8 are both 2.
    EXPECT_EQ(u.scale.x, 2.0f);
    EXPECT_EQ(u.scale.y, 2.0f);
    EXPECT_EQ(u.dimensions.x, 32.0f);
    u = use(12);
    EXPECT_TRUE(u.replaced);
    EXPECT_EQ(u.dimensions.x, 8.0f);
    EXPECT_FALSE(use(14).replaced); // the file is missing: no replacement
    EXPECT_FALSE(use(15).replaced); // no entry

    // The streamed file is held at the gate: its placeholder stands in.
    u = use(13);
    ASSERT_TRUE(u.replaced);
    // 4x2 is the size of the placeholder; the file itself is 64x32.
    EXPECT_EQ(u.dimensions.x, 4.0f);
    EXPECT_EQ(u.dimensions.y, 2.0f);
    EXPECT_FALSE(u.hasMipmaps);

    // While the one worker is busy with it, A, B and C queue up; they are
    // served newest first.
    ASSERT_TRUE(files->waitForLoads(3)); // stall, preload, stream
    // These are queued while the worker is held inside stream.png. If it were free it would take
    // a.png at once, and the order checked below would depend on timing.
    for (const char* name : {"a.png", "b.png", "c.png"}) cache->queueStreamRequest({0, name, false});
    files->openGate();
    // Polled, because the worker finishes the load and the texture is swapped on other threads
    // after the gate opens. The width changes from 4 to 64.
    EXPECT_TRUE(eventually([&] { return use(13).dimensions.x == 64.0f; }));
    u = use(13);
    EXPECT_EQ(u.dimensions.y, 32.0f);
    EXPECT_EQ(u.scale.x, 4.0f);
    EXPECT_EQ(u.scale.y, 4.0f);
    cache->waitForStreamWorkers(false);
    const std::vector<std::string> loads = files->loadedPaths();
    // Stall, preload and stream, followed by a, b and c. The missing file isn't among them, so its
    // request never reached load().
    ASSERT_EQ(loads.size(), 6u);
    EXPECT_EQ(loads[2], "stream.png");
    EXPECT_EQ(std::vector<std::string>(loads.begin() + 3, loads.end()),
              (std::vector<std::string>{"c.png", "b.png", "a.png"}));

    // Stall and stream files are evictable and referenced once; the preload is fixed.
    EXPECT_TRUE(eventually([&] {
        // Reads the table through withTable(), as the other accesses do, and again on each poll.
        // The preloaded file isn't counted among the references.
        return cache->withTable([](Lumra::TextureTable& table) {
            return table.replacementStore.loadedTextureRefs.size() == 5; // stall, stream, a, b, c
        });
    }));
    cache->withTable([&](Lumra::TextureTable& table) {
        const auto& store = table.replacementStore;
        EXPECT_EQ(store.unreferenced.size(), 3u); // a, b, c: no texture uses them
        // The three unreferenced files count as cached but not as used, which makes the used
        // amount the smaller one. The stalled and streamed textures keep it above zero.
        EXPECT_LT(store.usedBytes, store.cachedBytes);
        EXPECT_GT(store.usedBytes, 0u);
    });
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

namespace {

void writeText(const std::filesystem::path& path, const std::string& text) {
    textures_test::writeFile(path, text);
}

std::string readText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = textures_test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Builds a database with one texture. The strings are inserted without escaping, so they must not
// contain quotes or backslashes. The path has no extension, as in the "a" that stands for a.png,
// and the hash version can be set to try an unsupported one.
std::string packDatabase(const std::string& hash, const std::string& path, int hashVersion = 5) {
    return "{\"configuration\": {\"configurationVersion\": 3, \"hashVersion\": " + std::to_string(hashVersion) +
           ", \"defaultOperation\": \"stall\", \"defaultShift\": \"none\"}, \"textures\": [{\"path\": \"" + path +
           "\", \"hashes\": {\"lumra\": \"" + hash + "\"}}]}";
}

} // namespace

TEST_F(TexturesUploadThreadTest, FolderAndZipPacksOverOneHashTheLastListedWinsAndTheFolderSavesItsDatabase) {
    ASSERT_NE(device, nullptr);
    textures_test::TempFolder folder;
    // One RGBA16 texture of TMEM, hashed by the Python port of the texture hash.
    std::vector<uint8_t> tmem(4096);
    // The factor 37 is odd, so any 256 consecutive bytes are all different and a wrong address or
    // stride changes the hash.
    for (size_t i = 0; i < tmem.size(); i++) tmem[i] = uint8_t(i * 37 + 11);
    Lumra::LoadTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    // Eight texels of 2 bytes are 16 bytes, two words of 8 bytes.
    tile.line = 2;
    std::string caseBytes(tmem.begin(), tmem.end());
    // fmt, siz, line, tmem, palette, pad, width, height, tlut, version (little-endian).
    const uint8_t header[] = {0, 2, 2, 0, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
    // These 24 bytes describe the same tile, size and version as the C++ calls below. If one side
    // is changed without the other, the two hashes no longer agree.
    caseBytes.append(reinterpret_cast<const char*>(header), sizeof(header));
    textures_test::writeFile(folder.path / "case.bin", caseBytes);
    std::string hashText = textures_test::python("tmem_hash.py", textures_test::quote((folder.path / "case.bin").string()));
    while (!hashText.empty() && (hashText.back() == '\n' || hashText.back() == '\r')) hashText.pop_back();
    // 16 hexadecimal digits make 64 bits. Error output from the script would be caught here before
    // it is parsed as a number.
    ASSERT_EQ(hashText.size(), 16u) << hashText;
    const uint64_t hash = std::stoull(hashText, nullptr, 16);

    const std::filesystem::path folderPack = folder.path / "folder-pack", zipSource = folder.path / "zip-source";
    const std::filesystem::path zipPack = folder.path / "zip-pack.tpz";
    writePng(folderPack / "a.png", "16x16");
    writeText(folderPack / "lumra.json", packDatabase(hashText, "a"));
    // Lies in the pack without an entry in its database, so that addReplacement() can attach it
    // later on.
    writePng(folderPack / "sub" / "c.png", "24x8");
    std::filesystem::create_directories(zipSource);
    // Both packs replace the same hash, the folder with 16x16 and the zip with 32x32, so the width
    // shows which one won.
    writePng(zipSource / "b.png", "32x32");
    writeText(zipSource / "lumra.json", packDatabase(hashText, "b"));
    // Zipping from inside the folder stores the names relative to the pack's root, where the
    // database is expected.
    textures_test::run("cd " + textures_test::quote(zipSource.string()) + " && " + TEXTURES_ZIP + " -q -r " +
                       textures_test::quote(zipPack.string()) + " .");

    makeCache(1);
    cache->setTexturePoolLimit(Lumra::TextureCache::texturePoolLimitFor(0));
    ASSERT_TRUE(cache->loadReplacementDirectories({folderPack, zipPack}));
    EXPECT_TRUE(cache->hasReplacement(hash));

    // The draw state's path: the set hashes the texture and queues it decoded.
    Lumra::LoadedTextureSet set;
    Lumra::TextureSetInputs inputs;
    inputs.tmem = tmem.data();
    // The hash calculated by the texture set must equal the one from the Python script, otherwise
    // neither database would match this texture.
    ASSERT_EQ(set.hashTextureAndQueue(inputs, tile, *cache, 0, 8, 8, 0), hash);
    // A second texture that the folder's database does not know yet.
    tmem[0] ^= 0xFF;
    const uint64_t other = set.hashTextureAndQueue(inputs, tile, *cache, 0, 8, 8, 0);
    ASSERT_NE(other, hash);
    cache->waitForGPUUploads();
    Used u = use(hash);
    ASSERT_TRUE(u.found);
    EXPECT_TRUE(u.replaced);
    EXPECT_EQ(u.dimensions.x, 32.0f); // the zip pack, listed last
    EXPECT_FALSE(use(other).replaced);
    // Two packs: nothing is editable.
    EXPECT_FALSE(cache->addReplacement(other, "sub/c.png", Lumra::ReplacementShift::Half));
    EXPECT_FALSE(cache->saveReplacementDatabase());

    // Reversed, the folder wins; live textures are looked up again.
    ASSERT_TRUE(cache->loadReplacementDirectories({zipPack, folderPack}));
    // The textures are already live and take over the new pack some time after the load call
    // returns, so the size is polled.
    EXPECT_TRUE(eventually([&] { return use(hash).dimensions.x == 16.0f; }));
    EXPECT_TRUE(use(hash).replaced);

    // A missing second element loads nothing, not even the first.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->loadReplacementDirectories({folderPack, folder.path / "missing"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to identify what type of filesystem the path is.\n");
    // The hash had a replacement before the failed call, so this shows that the packs loaded
    // earlier are gone as well.
    EXPECT_FALSE(cache->hasReplacement(hash));
    EXPECT_FALSE(use(hash).replaced);

    // One zip pack is not editable either.
    ASSERT_TRUE(cache->loadReplacementDirectory(zipPack));
    EXPECT_FALSE(cache->saveReplacementDatabase());

    // One folder is: a new replacement, saved, survives a reload.
    ASSERT_TRUE(cache->loadReplacementDirectory(folderPack));
    EXPECT_TRUE(eventually([&] { return use(hash).dimensions.x == 16.0f; }));
    // The file doesn't exist in the pack, and adding it is refused rather than stored as a
    // dangling entry.
    EXPECT_FALSE(cache->addReplacement(other, "sub/none.png", Lumra::ReplacementShift::Half));
    // Given with a backslash; the saved database below must have it with a forward slash and
    // without the extension.
    ASSERT_TRUE(cache->addReplacement(other, "sub\\c.png", Lumra::ReplacementShift::Half));
    EXPECT_TRUE(eventually([&] { return use(other).dimensions.x == 24.0f; }));
    u = use(other);
    EXPECT_TRUE(u.shiftHalf);
    // The texture is 8 texels wide and the file 24, hence 3.
    EXPECT_EQ(u.scale.x, 3.0f);

    // Read before saving, since the save moves the present contents to the .old file.
    const std::string original = readText(folderPack / "lumra.json");
    ASSERT_TRUE(cache->saveReplacementDatabase());
    const std::string saved = readText(folderPack / "lumra.json");
    EXPECT_EQ(readText(folderPack / "lumra.json.old"), original);
    EXPECT_FALSE(std::filesystem::exists(folderPack / "lumra.json.new"));
    const nlohmann::json savedJson = nlohmann::json::parse(saved);
    // The entry that was there keeps its place and the added one follows it, which is why the
    // checks below look at index 1.
    ASSERT_EQ(savedJson["textures"].size(), 2u);
    EXPECT_EQ(savedJson["textures"][1]["path"], "sub/c");
    EXPECT_EQ(savedJson["textures"][1]["hashes"]["lumra"], Lumra::ReplacementDatabase::hashToString(other));
    EXPECT_EQ(savedJson["textures"][1]["shift"], "half");
    ASSERT_TRUE(cache->saveReplacementDatabase());
    // Nothing changed between the two saves, so the .old file now holds the result of the first
    // save and no longer the original database.
    EXPECT_EQ(readText(folderPack / "lumra.json.old"), saved);

    // The saved database reloads to the same state.
    const nlohmann::json before = cache->withTable([](Lumra::TextureTable& t) {
        return nlohmann::json(t.replacementStore.directoryDatabase);
    });
    cache->clearReplacementDirectories();
    // Clearing the packs also takes the replacement off a texture that is already in use.
    EXPECT_FALSE(use(other).replaced);
    ASSERT_TRUE(cache->loadReplacementDirectory(folderPack));
    // Compares the databases as JSON values, so the order of keys and the white space in the file
    // don't matter.
    EXPECT_EQ(cache->withTable([](Lumra::TextureTable& t) { return nlohmann::json(t.replacementStore.directoryDatabase); }),
              before);
    EXPECT_TRUE(eventually([&] { return use(other).dimensions.x == 24.0f && use(hash).dimensions.x == 16.0f; }));
    EXPECT_TRUE(cache->hasReplacement(other));

    // A database of a newer hash version contributes nothing.
    writeText(folderPack / "lumra.json", packDatabase(hashText, "a", 6));
    // The pack still loads successfully; the entries of its database are just left out.
    ASSERT_TRUE(cache->loadReplacementDirectory(folderPack));
    EXPECT_FALSE(cache->hasReplacement(hash));
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// A pack's database past its 64 MiB cap is ignored with a message, not read
// and parsed whole; the same database within the cap gives its replacement.
TEST_F(TexturesUploadThreadTest, ADatabaseLargerThanItsCapIsIgnored) {
    ASSERT_NE(device, nullptr);
    textures_test::TempFolder folder;
    // Any hash will do, since no texture is uploaded here. The test asks whether the database has
    // an entry for it.
    const std::string hashText = "0123456789abcdef";
    const uint64_t hash = std::stoull(hashText, nullptr, 16);
    const std::filesystem::path pack = folder.path / "pack";
    writePng(pack / "a.png", "16x16");
    const std::string database = packDatabase(hashText, "a");
    // White space after a JSON document is still valid, so the padding changes the size and not
    // the meaning. In the second case it alone equals the cap of 64 * 1048576 = 67108864 bytes,
    // and the document in front takes the file past it.
    const struct {
        const char* name;
        size_t padding;  // spaces after the document
        bool replaced;
        const char* printed;
    } cases[] = {
        {"within the cap", 1000, true, ""},
        {"past the cap", size_t(64) << 20, false, "Texture pack file lumra.json is larger than 67108864 bytes; ignored.\n"},
    };
    makeCache(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(pack / "lumra.json", database + std::string(c.padding, ' '));
        testing::internal::CaptureStderr();
        // Loading succeeds in both cases: an oversized database costs the pack its entries but
        // isn't an error of the pack.
        ASSERT_TRUE(cache->loadReplacementDirectory(pack));
        // The whole output is compared, so the first case also checks that nothing is printed
        // within the cap.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(cache->hasReplacement(hash), c.replaced);
    }
    // Lets go of the pack before its database is deleted below.
    cache->clearReplacementDirectories();
    std::filesystem::remove(pack / "lumra.json");
}
