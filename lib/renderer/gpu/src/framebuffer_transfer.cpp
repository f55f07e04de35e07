/*
 * Moves framebuffer images between CPU memory and the GPU by way of a growing list of upload
 * slots. An upload copies the image words into a slot's buffer and decodes them into textures with
 * a compute pass, which can also count how the image differs from the one in the slot before. A
 * readback is queued first, encoding a render target into the current slot and copying the rows to
 * a CPU-visible buffer, and is fetched later in the same order once the GPU has run the list. Both
 * directions share uploadIndex_, which stays one past the current slot, so an upload can be
 * compared with what an earlier readback wrote.
 */
#include "gpu/framebuffer_transfer.h"

#include "shader_library.h"
#include "workers/render_worker.h"

#include <cstring>

namespace Lumra {

using namespace tavel;

namespace {

// Both places that create a slot buffer use these flags, because the same buffer is read through a
// formatted view by the decode and written through one by the readback pass.
constexpr RenderBufferFlags slotBufferFlags =
    RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::UNORDERED_ACCESS;

// Pushed to the shaders as raw bytes, so field order and size are part of their interface. Nine
// 32-bit words give the 36 bytes asserted below, with no padding.
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
};
static_assert(sizeof(FbCommonCB) == 36);

} // namespace

// Chooses the element width through which a pass sees a slot buffer. Values other than 2 and 3,
// including 0, are viewed as single bytes.
RenderFormat framebufferViewFormat(uint32_t siz) {
    switch (siz) {
    case 2: return RenderFormat::R16_UINT;
    case 3: return RenderFormat::R32_UINT;
    default: return RenderFormat::R8_UINT;
    }
}

// Reverses the bytes in each 32-bit word, so 11 22 33 44 becomes 44 33 22 11. Only whole words are
// handled: with 10 bytes, two words are written and the last 2 bytes of the destination stay
// untouched. Going through memcpy allows unaligned pointers, and source may equal destination
// since a word is loaded before it is stored.
void reverseWordBytes(const uint8_t* source, uint8_t* destination, size_t bytes) {
    const size_t words = bytes / 4;
    for (size_t i = 0; i < words; i++) {
        uint32_t w;
        std::memcpy(&w, source + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(destination + 4 * i, &w, 4);
    }
}

// The descriptor set and views refer to the buffer, so they are released before it whatever the
// declaration order of the members.
FramebufferGPUTransfer::UploadSlot::~UploadSlot() {
    descriptorSet.reset();
    inputView.reset();
    previousView.reset();
    readbackView.reset();
    stagingBuffer.reset();
    buffer.reset();
}

// Readback slots go first because their descriptor sets point at buffers owned by the upload
// slots.
FramebufferGPUTransfer::~FramebufferGPUTransfer() {
    readbackSlots_.clear();
    uploadSlots_.clear();
    countDescriptorSet_.reset();
    countReadbackBuffer_.reset();
    countBuffer_.reset();
}

// Creates the four-byte change counter, its CPU-visible copy and the set used to clear it on the
// first upload; later calls return at once.
void FramebufferGPUTransfer::ensureCounter(RenderDevice* device) {
    if (countBuffer_ != nullptr) return;
    countBuffer_ = device->createBuffer(
        RenderBufferDesc::DefaultBuffer(4, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
    countReadbackBuffer_ = device->createBuffer(RenderBufferDesc::ReadbackBuffer(4));
    countDescriptorSet_ = std::make_unique<RAMUploadBufferDescriptorSet>(device);
    countDescriptorSet_->descriptorSet->setBuffer(countDescriptorSet_->gOutputCount, countBuffer_.get(), 4,
                                                  nullptr);
}

// Returns the number of changed pixels: 0 for an empty image, width * rows for a plain decode,
// otherwise the counter the compare shader wrote. The worker's list must be open. A plain decode
// only records work, while a compare submits the list, waits and reopens it, so pipeline and
// descriptor bindings made earlier must be set again afterwards.
uint32_t FramebufferGPUTransfer::uploadRAM(RenderWorker* worker, const NativeTexture& texture, uint32_t width,
                                           uint32_t rows, uint32_t siz, uint32_t fmt, const void* imageWords,
                                           bool firstUpload, const ShaderLibrary* library) {
    RenderDevice* device = worker->device;
    RenderCommandList* list = worker->commandList.get();
    ensureCounter(device);
    // Evaluated before uploadIndex_ advances, so it asks whether an earlier slot exists to compare
    // with.
    const bool compare = !firstUpload && uploadIndex_ > 0;
    const uint32_t bytes = imageByteCount(width, rows, siz);
    // An empty image has nothing to copy (a copy of no bytes is invalid) and no pixel.
    if (bytes == 0) return 0;
    if (uploadIndex_ >= uploadSlots_.size()) uploadSlots_.push_back(std::make_unique<UploadSlot>());
    UploadSlot& slot = *uploadSlots_[uploadIndex_];
    uploadIndex_++;
    // Slots only grow. Everything that refers to the old buffer is dropped with it, and 0xFF marks
    // each view as having no format, which forces it to be rebuilt.
    if (slot.capacity < bytes || slot.buffer == nullptr) {
        slot.descriptorSet.reset();
        slot.inputView.reset();
        slot.previousView.reset();
        slot.readbackView.reset();
        slot.inputSiz = slot.previousSiz = slot.readbackSiz = 0xFF;
        slot.stagingBuffer.reset();
        slot.buffer.reset();
        slot.capacity = std::max<uint32_t>(bytes, 4);
        slot.buffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(slot.capacity, slotBufferFlags));
    }
    // Checked apart from the buffer because queueReadback can give a slot a buffer without a
    // staging buffer.
    if (slot.stagingBuffer == nullptr)
        slot.stagingBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(slot.capacity));
    if (slot.inputView == nullptr || slot.inputSiz != siz) {
        slot.inputView = slot.buffer->createBufferFormattedView(framebufferViewFormat(siz));
        slot.inputSiz = uint8_t(siz);
    }
    if (slot.descriptorSet == nullptr) slot.descriptorSet = std::make_unique<RAMUploadDescriptorSet>(device);
    RenderDescriptorSet* set = slot.descriptorSet->descriptorSet.get();
    set->setBuffer(slot.descriptorSet->gNewInput, slot.buffer.get(), slot.capacity, nullptr, slot.inputView.get());
    set->setBuffer(slot.descriptorSet->gOutputCount, countBuffer_.get(), 4, nullptr);
    if (compare) {
        // The index has already advanced: at 3, the current slot is 2 and the previous one is 1.
        UploadSlot& previous = *uploadSlots_[uploadIndex_ - 2];
        const RenderBufferFormattedView* view = nullptr;
        // The previous image must be read with the new image's element size. If its own view
        // differs, a second view is built instead of replacing inputView, which that slot's
        // descriptor set may still use in recorded work. A slot filled only by a readback has no
        // input view and also takes this path.
        if (previous.inputSiz == siz) {
            view = previous.inputView.get();
        } else {
            if (previous.previousView == nullptr || previous.previousSiz != siz) {
                previous.previousView = previous.buffer->createBufferFormattedView(framebufferViewFormat(siz));
                previous.previousSiz = uint8_t(siz);
            }
            view = previous.previousView.get();
        }
        set->setBuffer(slot.descriptorSet->gCurInput, previous.buffer.get(), previous.capacity, nullptr, view);
    } else {
        // The plain decode never reads it, but the set's entry must stay valid.
        set->setBuffer(slot.descriptorSet->gCurInput, slot.buffer.get(), slot.capacity, nullptr,
                       slot.inputView.get());
    }

    void* mapped = slot.stagingBuffer->map();
    if (mapped != nullptr) {
        std::memcpy(mapped, imageWords, bytes);
        slot.stagingBuffer->unmap();
    }

    if (compare) {
        // The counter is cleared for each compare. The second write barrier makes the decode's
        // writes to it wait for the clear.
        list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{countBuffer_.get(), RenderBufferAccess::WRITE});
        list->setPipeline(library->fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(library->fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(countDescriptorSet_->descriptorSet.get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{countBuffer_.get(), RenderBufferAccess::WRITE});
    }
    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier{slot.buffer.get(), RenderBufferAccess::WRITE});
    list->copyBufferRegion({slot.buffer.get(), 0}, {slot.stagingBuffer.get(), 0}, bytes);
    list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{slot.buffer.get(), RenderBufferAccess::READ});

    const FbCommonCB constants{{0, 0}, {width, rows}, fmt, siz, 0, 0, library->usesHDR ? 1u : 0u};
    const RenderBufferBarrier bufferBarrier{slot.buffer.get(), RenderBufferAccess::READ};
    RenderTextureBarrier textureBarriers[2] = {{texture.valueTexture, RenderTextureLayout::GENERAL},
                                               {texture.changedTexture, RenderTextureLayout::GENERAL}};
    // The shader writes both textures, which needs the GENERAL layout; they return to SHADER_READ
    // after the dispatch.
    list->barriers(RenderBarrierStage::COMPUTE, &bufferBarrier, 1, textureBarriers, 2);
    const ShaderRecord& record = compare ? library->fbChangesDecodeCompare : library->fbChangesDecode;
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(set, 0);
    list->setComputeDescriptorSet(texture.writeSet, 1);
    // One group covers 8 by 8 pixels, rounded up so that partial blocks are included: a width of
    // 320 gives 40 groups, 321 gives 41.
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    textureBarriers[0].layout = RenderTextureLayout::SHADER_READ;
    textureBarriers[1].layout = RenderTextureLayout::SHADER_READ;
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY, nullptr, 0,
                   textureBarriers, 2);
    if (!compare) return width * rows;

    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier{countBuffer_.get(), RenderBufferAccess::READ});
    list->barriers(RenderBarrierStage::COPY,
                   RenderBufferBarrier{countReadbackBuffer_.get(), RenderBufferAccess::WRITE});
    list->copyBufferRegion({countReadbackBuffer_.get(), 0}, {countBuffer_.get(), 0}, 4);
    // The count exists only after the GPU has run, so the list is submitted and awaited here, then
    // reopened for the caller to go on recording.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    uint32_t count = 0;
    const RenderRange readRange{0, 4};
    const void* counter = countReadbackBuffer_->map(0, &readRange);
    if (counter != nullptr) {
        std::memcpy(&count, counter, 4);
        countReadbackBuffer_->unmap();
    }
    return count;
}

// Records the encoding of rows firstRow up to but not including endRow. The pixels reach the CPU
// through readback, which must be called in the same order as these calls and after the list has
// executed.
void FramebufferGPUTransfer::queueReadback(RenderWorker* worker, RenderTarget* target, uint32_t width,
                                           uint32_t firstRow, uint32_t endRow, uint32_t siz, uint32_t fmt,
                                           uint32_t ditherPattern, uint32_t ditherSeed, const ShaderLibrary* library) {
    // No rows, no readback: `readback` skips the same range without taking a slot.
    if (endRow <= firstRow || imageByteCount(width, endRow - firstRow, siz) == 0) return;
    RenderDevice* device = worker->device;
    RenderCommandList* list = worker->commandList.get();
    target->resolveTarget(worker, library);
    RenderTexture* source = target->getResolvedTexture();
    // The set is cached on the target and built once, so it must be reset whenever the target's
    // textures are replaced.
    if (target->readbackDescriptorSet == nullptr) {
        target->readbackDescriptorSet = std::make_unique<RAMReadbackTextureDescriptorSet>(device);
        target->readbackDescriptorSet->descriptorSet->setTexture(
            target->readbackDescriptorSet->gInput, source, RenderTextureLayout::SHADER_READ,
            target->resolvedTexture != nullptr ? target->resolvedTextureView.get() : target->textureView.get());
    }
    const uint32_t rows = endRow - firstRow;
    const FbCommonCB constants{{0, firstRow}, {width, rows}, fmt, siz, ditherPattern, ditherSeed,
                               library->usesHDR ? 1u : 0u};
    const ShaderRecord* record = &library->fbWriteColor;
    // Only fmt 5 selects the depth shaders, with a separate one for targets of two or more
    // samples.
    if (fmt == 5) record = target->multisampling.sampleCount >= 2 ? &library->fbWriteDepthMS : &library->fbWriteDepth;

    // The code below uses slot uploadIndex_ - 1, so a readback with no upload before it needs the
    // index raised to 1.
    if (uploadSlots_.empty()) {
        uploadSlots_.push_back(std::make_unique<UploadSlot>());
        uploadIndex_ = 1;
    }
    if (uploadIndex_ == 0) uploadIndex_ = 1;
    if (readbackCount_ >= readbackSlots_.size()) readbackSlots_.push_back(std::make_unique<ReadbackSlot>());
    ReadbackSlot& readbackSlot = *readbackSlots_[readbackCount_];
    readbackCount_++;

    // Sized from row 0, not firstRow, because the slot holds the image from its top: rows 10 to 20
    // need room for 20 rows.
    const uint32_t bytes = imageByteCount(width, endRow, siz);
    UploadSlot* slot = uploadSlots_[uploadIndex_ - 1].get();
    UploadSlot* oldSlot = nullptr;
    // A current buffer that is too small is left intact and the next slot takes over. With 1000
    // bytes in slot 0 and 1500 needed, uploadIndex_ goes from 1 to 2, slot 1 becomes current and
    // the 1000 bytes are copied across below.
    if (slot->capacity < bytes || slot->buffer == nullptr) {
        if (slot->buffer != nullptr) {
            // Keep the old image: the next upload compares against what is written here.
            if (uploadIndex_ >= uploadSlots_.size()) uploadSlots_.push_back(std::make_unique<UploadSlot>());
            uploadIndex_++;
            oldSlot = uploadSlots_[uploadIndex_ - 2].get();
            slot = uploadSlots_[uploadIndex_ - 1].get();
        }
        // The next slot may already be large enough from earlier use, so its buffer is replaced
        // only if needed.
        if (slot->capacity < bytes || slot->buffer == nullptr) {
            slot->descriptorSet.reset();
            slot->inputView.reset();
            slot->previousView.reset();
            slot->readbackView.reset();
            slot->inputSiz = slot->previousSiz = slot->readbackSiz = 0xFF;
            slot->stagingBuffer.reset();
            slot->buffer.reset();
            slot->capacity = std::max<uint32_t>(bytes, 4);
            slot->buffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(slot->capacity, slotBufferFlags));
        }
    }
    if (slot->readbackView == nullptr || slot->readbackSiz != siz) {
        slot->readbackView = slot->buffer->createBufferFormattedView(framebufferViewFormat(siz));
        slot->readbackSiz = uint8_t(siz);
    }
    if (readbackSlot.buffer == nullptr || readbackSlot.capacity < bytes) {
        readbackSlot.buffer.reset();
        readbackSlot.capacity = std::max<uint32_t>(bytes, 4);
        readbackSlot.buffer = device->createBuffer(RenderBufferDesc::ReadbackBuffer(readbackSlot.capacity));
    }
    if (readbackSlot.descriptorSet == nullptr)
        readbackSlot.descriptorSet = std::make_unique<RAMReadbackBufferDescriptorSet>(device);
    readbackSlot.descriptorSet->descriptorSet->setBuffer(readbackSlot.descriptorSet->gOutput, slot->buffer.get(),
                                                         slot->capacity, nullptr, slot->readbackView.get());

    // The pass writes only the requested rows, so the rest of the image has to be carried over.
    // This copy must come before the dispatch, or old pixels would overwrite the new ones.
    if (oldSlot != nullptr) {
        const RenderBufferBarrier copyBarriers[2] = {{oldSlot->buffer.get(), RenderBufferAccess::READ},
                                                     {slot->buffer.get(), RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
        list->copyBufferRegion({slot->buffer.get(), 0}, {oldSlot->buffer.get(), 0},
                               std::min(oldSlot->capacity, slot->capacity));
    }
    const RenderBufferBarrier writeBarrier{slot->buffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier readBarrier{source, RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::COMPUTE, &writeBarrier, 1, &readBarrier, 1);
    list->setPipeline(record->pipeline.get());
    list->setComputePipelineLayout(record->pipelineLayout.get());
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(readbackSlot.descriptorSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(target->readbackDescriptorSet->descriptorSet.get(), 1);
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    const RenderBufferBarrier copyBarriers[2] = {{slot->buffer.get(), RenderBufferAccess::READ},
                                                 {readbackSlot.buffer.get(), RenderBufferAccess::WRITE}};
    list->barriers(RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
    // The rows keep the same offset in both buffers, which is where readback looks for them.
    const uint32_t offset = imageByteCount(width, firstRow, siz);
    list->copyBufferRegion({readbackSlot.buffer.get(), offset}, {slot->buffer.get(), offset},
                           imageByteCount(width, rows, siz));
}

// Takes the next queued slot and copies its rows to the start of destination. The guard matches
// the one in queueReadback, so empty ranges keep the two in step; width, siz and rows must equal
// the queued ones. With nothing left in the queue, destination is unchanged.
void FramebufferGPUTransfer::readback(uint32_t firstRow, uint32_t endRow, uint32_t width, uint32_t siz,
                                      void* destination) {
    if (endRow <= firstRow || imageByteCount(width, endRow - firstRow, siz) == 0) return;
    if (readbackCursor_ >= readbackCount_) return;
    ReadbackSlot& slot = *readbackSlots_[readbackCursor_];
    readbackCursor_++;
    const uint32_t offset = imageByteCount(width, firstRow, siz);
    const uint32_t bytes = imageByteCount(width, endRow - firstRow, siz);
    // The end is exclusive and summed in 64 bits so it cannot wrap.
    const RenderRange range{offset, uint64_t(offset) + bytes};
    const auto* mapped = static_cast<const uint8_t*>(slot.buffer->map(0, &range));
    if (mapped != nullptr) {
        std::memcpy(destination, mapped + offset, bytes);
        slot.buffer->unmap();
    }
}

// Rewinds the slots but keeps their buffers for reuse, so the GPU must have finished the recorded
// work and wanted readbacks must be fetched first. With uploadIndex_ at 3, slot 2 is swapped into
// slot 0 and the index becomes 1; the next upload then takes slot 1 and can compare with slot 0.
void FramebufferGPUTransfer::resetReadbacks() {
    if (uploadIndex_ >= 2) {
        // The latest image becomes the reference for the next workload's first upload.
        std::swap(uploadSlots_[0], uploadSlots_[uploadIndex_ - 1]);
        uploadIndex_ = 1;
    }
    readbackCount_ = 0;
    readbackCursor_ = 0;
}

} // namespace Lumra
