#pragma once
// Moves the pending element ranges of growing CPU vectors into GPU buffer
// pairs: the destination buffers are grown on the caller's thread, the bytes
// are copied into staging on the uploader's own thread while the caller
// records the GPU-side copy, and waitForCopies joins the two.
#include "render_interface.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Lumra {

struct RenderWorker;

// An upload-heap staging buffer and the default-heap buffer it feeds.
struct BufferPair {
    std::unique_ptr<tavel::RenderBuffer> uploadBuffer;
    std::unique_ptr<tavel::RenderBuffer> gpuBuffer;
    std::vector<std::unique_ptr<tavel::RenderBufferFormattedView>> formattedViews;
    std::uint64_t capacity = 0;

    BufferPair() = default;
    BufferPair(const BufferPair&) = delete;
    BufferPair& operator=(const BufferPair&) = delete;
    ~BufferPair();
};

struct BufferUploadRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

class BufferUploader {
public:
    struct Upload {
        const void* data = nullptr;
        BufferUploadRange range;
        std::uint64_t stride = 0;
        std::uint32_t bufferFlags = 0;
        std::vector<tavel::RenderFormat> formats;
        BufferPair* pair = nullptr;

        bool hasWork() const { return data != nullptr && range.begin < range.end; }
    };

    explicit BufferUploader(tavel::RenderDevice* device);
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    void submit(const std::vector<Upload>& uploads);
    void commandListBeforeBarriers(RenderWorker* worker);
    void commandListCopyResources(RenderWorker* worker);
    void commandListAfterBarriers(RenderWorker* worker);
    void waitForCopies();

    // What the last submission made of its list (ranges reset after growth).
    const std::vector<Upload>& uploads() const { return uploads_; }

    // Capacity of a pair that must hold `needed` bytes.
    static std::uint64_t capacityFor(std::uint64_t needed);

private:
    void threadLoop();
    void prepareBuffers();
    void copyIntoStaging();
    void recordBarriers(RenderWorker* worker, tavel::RenderBufferAccessBits access, tavel::RenderBarrierStages stages);

    tavel::RenderDevice* device_;
    std::atomic<bool> running_{true};
    bool pending_ = false;
    std::mutex uploadMutex_;
    std::mutex pendingMutex_;
    std::condition_variable wakeCondition_;
    std::condition_variable doneCondition_;
    std::vector<Upload> uploads_;
    std::thread thread_;
};

} // namespace Lumra
