/*
 * Tracks framebuffers by RDRAM address, detects when the memory under them changes, and remembers
 * which TMEM words were loaded from them. Images are registered through get(), their drawn bytes
 * are hashed by storeRAMHashes(), and detectRAMChanges() later lists the ones that differ, which
 * uploadRAM() turns into write operations or discards. On the texture side, computeTileRegion()
 * turns a load's address range into a pixel rectangle, recordTMEMLoad() and clearTMEMRange()
 * maintain the region list, and findTMEMRegion() decides whether a texture can be served from a
 * tile copy. The reset methods start the tracking of heights, flags and copies afresh.
 */
#include "gpu/framebuffer_manager.h"

#include "gpu/framebuffer_operations.h"

#include "lumra/common/shared_records.h"

#include <xxhash.h>

#include <algorithm>

namespace Lumra {

namespace {

// The drawn bytes of a framebuffer that lie inside RDRAM.
std::uint32_t drawnLength(const Framebuffer& fb, std::uint32_t rdramSize) {
    // Tested first because the subtraction below is unsigned and would wrap to a huge length for
    // an address past the end.
    if (fb.address >= rdramSize) return 0;
    return std::min(fb.drawnBytes, rdramSize - fb.address);
}

// The pointer is clamped along with the length, so a framebuffer outside RDRAM hashes zero bytes
// at the end of memory instead of reading out of range.
std::uint64_t ramHashOf(const Framebuffer& fb, const std::uint8_t* rdram, std::uint32_t rdramSize) {
    return XXH3_64bits(rdram + std::min(fb.address, rdramSize), drawnLength(fb, rdramSize));
}

} // namespace

std::uint32_t Framebuffer::ditherPattern() const {
    // Without any dithered draw the image is read back undithered (mode 3).
    if (ditherCounts[0] == 0 && ditherCounts[1] == 0 && ditherCounts[2] == 0 && ditherCounts[3] == 0) return 3;
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < 4; i++) {
        // The strict comparison keeps the lowest index on a tie: counts {2, 5, 5, 0} give pattern
        // 1.
        if (ditherCounts[i] > ditherCounts[best]) best = i;
    }
    return best;
}

// Reorders the bytes of the RDRAM rows into ramCopy and hands that to the uploader. The uploader's
// return value is passed on: uploadRAM() uses it as a pixel count, and copyRAMToPooledTexture()
// takes 0 as failure.
std::uint32_t Framebuffer::copyRAMToNativeTexture(RenderWorker* worker, const NativeTexture& texture,
                                                  const std::uint8_t* rdram, std::uint32_t rows, std::uint32_t fmt,
                                                  bool firstUpload, const ShaderLibrary* library) {
    const std::uint32_t bytes = imageByteCount(width, rows, siz);
    // Rounded up to whole words, since the byte count need not be a multiple of four: 6 bytes need
    // 2 words.
    ramCopy.resize((bytes + 3) / 4);
    reverseWordBytes(rdram, reinterpret_cast<std::uint8_t*>(ramCopy.data()), bytes);
    return gpuTransfer.uploadRAM(worker, texture, width, rows, siz, fmt, ramCopy.data(), firstUpload, library);
}

// The dither pattern is settled here, from the counts gathered so far. After resetChangeTracking()
// has zeroed them, a readback would be queued with pattern 3.
void Framebuffer::queueReadback(RenderWorker* worker, RenderTarget* target, std::uint32_t firstRow,
                                std::uint32_t endRow, std::uint32_t fmt, std::uint32_t ditherSeed,
                                const ShaderLibrary* library) {
    gpuTransfer.queueReadback(worker, target, width, firstRow, endRow, siz, fmt, ditherPattern(), ditherSeed, library);
}

// Returns the framebuffer at this address, creating it on first use. The map holds it by pointer,
// so the reference stays good while other entries come and go, until removeFramebuffers() erases
// this one.
Framebuffer& FramebufferManager::get(std::uint32_t address, std::uint8_t siz, std::uint32_t width,
                                     std::uint32_t height) {
    std::unique_ptr<Framebuffer>& slot = framebuffers_[address];
    if (slot == nullptr) slot = std::make_unique<Framebuffer>();
    Framebuffer& fb = *slot;
    // Both flags compare against the values of the previous call, so they must be set before width
    // and siz are overwritten below.
    fb.widthChanged = fb.width != width;
    fb.sizChanged = fb.siz != siz;
    if (fb.widthChanged || fb.sizChanged) {
        // A different row layout makes the old rows meaningless, so the height restarts from this
        // request. With an unchanged layout it only grows: requests of 200 and then 180 rows leave
        // 200, until resetChangeTracking() sets it back to zero.
        fb.heightThisWorkload = height;
        fb.loadedRows = 0;
    } else {
        fb.heightThisWorkload = std::max(fb.heightThisWorkload, height);
    }
    fb.height = fb.heightThisWorkload;
    fb.siz = siz;
    fb.width = width;
    fb.address = address;
    // Computed last, because the row size has to come from the new width and siz. The end is
    // exclusive.
    fb.addressEnd = address + fb.imageRowBytes() * fb.height;
    return fb;
}

Framebuffer* FramebufferManager::find(std::uint32_t address) {
    auto it = framebuffers_.find(address);
    return it == framebuffers_.end() ? nullptr : it->second.get();
}

// Any overlap with the range is enough; the framebuffer need not hold all of it. Among several,
// the highest writeStamp wins, and on equal stamps the one met later in the map.
Framebuffer* FramebufferManager::findMostRecentContaining(std::uint32_t start, std::uint32_t end) {
    Framebuffer* best = nullptr;
    for (auto& [address, fb] : framebuffers_) {
        if (fb->overlaps(start, end) && (best == nullptr || fb->writeStamp >= best->writeStamp)) best = fb.get();
    }
    return best;
}

// Erasing destroys the framebuffer, so pointers obtained from find() or detectRAMChanges() for
// these addresses must not be used afterwards. Unknown addresses are ignored.
void FramebufferManager::removeFramebuffers(const std::vector<std::uint32_t>& addresses) {
    for (std::uint32_t address : addresses) framebuffers_.erase(address);
}

void FramebufferManager::markOverlapping(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end) {
    for (auto& [address, fb] : framebuffers_) {
        if (fb.get() != &framebuffer && fb->overlaps(start, end)) fb->overlapped = true;
    }
}

// A height of zero marks a framebuffer as not requested since this call; storeRAMHashes() skips
// such entries until get() raises the height again.
void FramebufferManager::resetChangeTracking() {
    for (auto& [address, fb] : framebuffers_) {
        fb->heightThisWorkload = 0;
        fb->ditherCounts = {};
    }
}

// Records what memory looks like now for framebuffers requested and drawn since the last reset.
// The others keep their older hash, so a change to them can still be noticed by
// detectRAMChanges().
void FramebufferManager::storeRAMHashes(const std::uint8_t* rdram, std::uint32_t rdramSize) {
    for (auto& [address, fb] : framebuffers_) {
        if (fb->heightThisWorkload != 0 && fb->drawnBytes != 0) fb->ramHash = ramHashOf(*fb, rdram, rdramSize);
    }
}

// Lists the framebuffers whose drawn bytes no longer hash to the stored value. With store false
// the stored hash stays as it was, so the same change is reported again by the next call.
void FramebufferManager::detectRAMChanges(const std::uint8_t* rdram, std::uint32_t rdramSize,
                                          std::vector<Framebuffer*>& out, bool store) {
    out.clear();
    for (auto& [address, fb] : framebuffers_) {
        const std::uint64_t hash = ramHashOf(*fb, rdram, rdramSize);
        if (hash == fb->ramHash) continue;
        out.push_back(fb.get());
        if (store) fb->ramHash = hash;
    }
}

// Saves the drawn bytes under the sequence number and the framebuffer's address, the two keys by
// which readRAMRegion() looks an entry up later.
void FramebufferManager::copyRAMToBuffer(ByteBuffer& snapshot, const std::uint8_t* rdram, std::uint32_t rdramSize,
                                         std::uint32_t sequence) {
    for (auto& [address, fb] : framebuffers_) {
        const std::uint32_t length = drawnLength(*fb, rdramSize);
        if (length != 0) snapshot.append(sequence, fb->address, rdram + fb->address, length);
    }
}

// Uploads changed RDRAM into pooled textures and queues one write operation for each image kept.
// An image that the CPU has largely overwritten is put in discarded instead, and then gets no
// operation. Both output lists are emptied first, and images with no whole row inside RDRAM are
// skipped.
void FramebufferManager::uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& changed,
                                   NativeTextureProvider& pool, const std::uint8_t* rdram, std::uint32_t rdramSize,
                                   bool discardAllowed, std::vector<FramebufferOperation>& operations,
                                   std::vector<std::uint32_t>& discarded, const ShaderLibrary* library) {
    operations.clear();
    discarded.clear();
    for (Framebuffer* fb : changed) {
        const std::uint32_t rowBytes = fb->imageRowBytes();
        if (rowBytes == 0 || fb->height == 0 || fb->address >= rdramSize) continue;
        // Only whole rows that fit in RDRAM count: with 1000 bytes left and 640 bytes per row, one
        // row is uploaded.
        const std::uint32_t rows = std::min<std::uint32_t>(fb->height, (rdramSize - fb->address) / rowBytes);
        if (rows == 0) continue;
        std::uint64_t id = 0;
        const NativeTexture* texture = pool.acquire(worker, fb->format == 5, fb->width, rows, id);
        if (texture == nullptr) continue;
        const std::uint32_t pixels =
            fb->copyRAMToNativeTexture(worker, *texture, rdram + fb->address, rows, fb->format, false, library);
        // Turns pixels into bytes: 100 pixels are 200 bytes at siz 2 and 50 bytes at siz 0. The
        // shift is done in 64 bits so that it cannot overflow before the halving.
        fb->cpuWrittenBytes += std::uint32_t((std::uint64_t(pixels) << fb->siz) >> 1);
        // The written bytes add up over calls, so several small writes can reach the limit
        // together. With 153600 drawn bytes the limit is 38400.
        if (discardAllowed && fb->cpuWrittenBytes >= fb->drawnBytes / 4)
            discarded.push_back(fb->address);
        else
            operations.push_back(makeWriteChanges(fb->address, id));
    }
}

// Adds regions for a load of words into TMEM, splitting it where it wraps at mask + 1, and repeats
// them 256 words higher when upperHalf is set. Only the address of the tile region is filled in
// here. Older regions in the same range are left alone, and findTMEMRegion() settles on the first
// covering one, so stale ones have to be cleared beforehand.
void FramebufferManager::recordTMEMLoad(std::uint32_t framebufferAddress, std::uint32_t start, std::uint32_t words,
                                        std::uint32_t mask, bool upperHalf, bool drawnThisWorkload,
                                        std::vector<TMEMRegion*>* out) {
    if (out != nullptr) out->clear();
    if (words == 0) return;
    auto add = [&](std::uint32_t s, std::uint32_t e) {
        TMEMRegion region;
        region.start = s;
        region.end = e;
        region.region.address = framebufferAddress;
        region.drawnThisWorkload = drawnThisWorkload;
        tmemRegions_.push_back(region);
        // These pointers lead into tmemRegions_ itself, so they end with the entry when
        // clearTMEMRange() erases it.
        if (out != nullptr) out->push_back(&tmemRegions_.back());
    };
    // The mask must be one less than a power of two, since it serves both to wrap start and to
    // give the size.
    const std::uint32_t limit = mask + 1;
    for (std::uint32_t base : {0u, 256u}) {
        if (base != 0 && !upperHalf) break;
        const std::uint32_t s = start & mask;
        // A load longer than the window overwrites all of it, wherever it starts. A shorter one
        // may still wrap: start 250 with 10 words and mask 255 gives [0, 4) and [250, 256).
        if (words > limit) {
            add(base, base + limit);
        } else if (s + words > limit) {
            add(base, base + s + words - limit);  // the part that wrapped round
            add(base + s, base + limit);
        } else {
            add(base + s, base + s + words);
        }
    }
}

// Removes a word range from the region list, cutting or splitting regions that are only partly
// covered. The range wraps at mask + 1, as it does in recordTMEMLoad().
void FramebufferManager::clearTMEMRange(std::uint32_t start, std::uint32_t words, std::uint32_t mask) {
    const std::uint32_t limit = mask + 1;
    const std::uint32_t a = start & mask;
    std::pair<std::uint32_t, std::uint32_t> parts[2];
    std::uint32_t partCount = 0;
    if (a + words > limit) {
        parts[partCount++] = {a, limit};
        // The wrapped part stops at a, where the first part begins, so the two never overlap even
        // if words exceeds the window. For a = 250, 10 words and a limit of 256 it is [0, 4).
        parts[partCount++] = {0, std::min(a + words - limit, a)};
    } else {
        parts[partCount++] = {a, a + words};
    }
    for (std::uint32_t p = 0; p < partCount; p++) {
        const auto [ps, pe] = parts[p];
        // Zero words give an empty part, which must not cut anything.
        if (ps >= pe) continue;
        // Regions appended by splits lie outside this part, so the walk may meet them harmlessly.
        for (auto it = tmemRegions_.begin(); it != tmemRegions_.end();) {
            TMEMRegion& r = *it;
            if (!(r.start < pe && ps < r.end)) {
                ++it;
                continue;
            }
            if (r.start >= ps && r.end <= pe) {
                it = tmemRegions_.erase(it);
                continue;
            }
            if (r.start < ps && r.end <= pe) {
                r.end = ps;
            } else if (r.start >= ps && r.end > pe) {
                r.start = pe;
            } else {
                // The cleared part lies strictly inside the region, so both ends survive: clearing
                // [40, 60) from [0, 100) leaves [0, 40) and a new [60, 100). Appending during the
                // walk needs a container whose iterators survive push_back.
                TMEMRegion tail;
                tail.start = pe;
                tail.end = r.end;
                tail.tileCopyId = r.tileCopyId;
                tail.drawnThisWorkload = r.drawnThisWorkload;
                r.end = ps;
                tmemRegions_.push_back(tail);
            }
            // A cut region no longer describes a whole tile.
            r.region = FramebufferTileRegion();
            if (r.start >= r.end) {
                it = tmemRegions_.erase(it);
                continue;
            }
            ++it;
        }
    }
}

// Looks for a region that covers the whole range and can stand in for the requested texture. The
// first valid covering region decides: if its layout does not fit, the result carries only
// drawnOverlap and later regions are not tried.
TMEMRegionMatch FramebufferManager::findTMEMRegion(std::uint32_t start, std::uint32_t end, std::uint32_t lineWidth,
                                                   std::uint8_t siz, std::uint8_t fmt, bool usesTLUT,
                                                   std::uint32_t palette) const {
    TMEMRegionMatch match;
    const bool rgba32 = siz == 3 && fmt == 0;
    bool drawnOverlap = false;
    for (const TMEMRegion& r : tmemRegions_) {
        // Gathered on the way, so at a match it reflects the regions visited up to and including
        // the covering one.
        if (!drawnOverlap && r.drawnThisWorkload && start < r.end && r.start < end) drawnOverlap = true;
        if (!(r.region.isValid() && r.start <= start && end <= r.end)) continue;
        match.drawnOverlap = drawnOverlap;
        const std::uint32_t L = r.region.width, R = r.region.siz, F = r.region.fmt;
        std::uint32_t texels = r.region.right - r.region.left;
        std::uint32_t width = lineWidth;
        bool reinterpret;
        // At siz 2, formats 0 and 5 are interchangeable and need no conversion between them; any
        // other change of format does. A stored siz of 1 is always converted.
        if (siz == 2 && R == 2)
            reinterpret = ((fmt == 0 && F == 5) || (fmt == 5 && F == 0)) ? false : fmt != F;
        else if (R == 1)
            reinterpret = true;
        else
            reinterpret = fmt != F;
        if (L == lineWidth && R == siz) {
        } else if (L < lineWidth && siz < R) {
            // The request has smaller pixels than the copy, so a line must hold proportionally
            // more of them. A copy 320 wide at siz 2 serves a 640 wide line at siz 1, and 100
            // stored texels become 200.
            if (lineWidth != (L << (R - siz))) return match;
            texels <<= (R - siz);
            reinterpret = true;
        } else if (L > lineWidth && siz > R) {
            // The reverse case: a copy 640 wide at siz 1 serves a 320 wide line at siz 2, and 100
            // stored texels become 50.
            if (L != (lineWidth << (siz - R))) return match;
            texels >>= (siz - R);
            width = L >> (siz - R);
            reinterpret = true;
        } else {
            return match;
        }
        // A 32-bit texture is spread over both halves of TMEM, so the same tile copy must also be
        // recorded exactly 256 words higher: [0, 64) needs [256, 320).
        if (rgba32) {
            const bool twin = std::any_of(tmemRegions_.begin(), tmemRegions_.end(), [&](const TMEMRegion& o) {
                return &o != &r && o.tileCopyId == r.tileCopyId && o.start == r.start + 256 && o.end == r.end + 256;
            });
            if (!twin) return match;
        }
        match.tileCopyId = r.tileCopyId;
        match.texelWidth = texels;
        match.rows = r.region.bottom - r.region.top;
        match.lineWidth = width;
        match.siz = std::uint8_t(R);
        match.fmt = std::uint8_t(F);
        match.reinterpret = reinterpret;
        return match;
    }
    // Without a match, a freshly drawn region under the palette matters as well. At siz 0 only the
    // 16 words of the chosen palette are tested, so palette 3 covers [304, 320); larger sizes test
    // the whole upper half.
    if (usesTLUT && !drawnOverlap) {
        std::uint32_t ps, pe;
        if (rgba32) {
            ps = start + 256;
            pe = end + 256;
        } else if (siz != 0) {
            ps = 256;
            pe = 512;
        } else {
            ps = 256 + 16 * palette;
            pe = 272 + 16 * palette;
        }
        for (const TMEMRegion& r : tmemRegions_) {
            if (r.drawnThisWorkload && r.start < pe && ps < r.end) drawnOverlap = true;
        }
    }
    match.drawnOverlap = drawnOverlap;
    return match;
}

void FramebufferManager::resetTMEMRegionFlags() {
    for (TMEMRegion& r : tmemRegions_) r.drawnThisWorkload = false;
}

// Maps the RDRAM bytes [start, end) onto a rectangle of the image. A lineWidth or rows of zero
// means it is derived from the range. On failure, out is left untouched. For a 320 wide image at
// siz 2, a load starting 1300 bytes in, with lineWidth 64 and 32 rows, gives left 10, top 2, right
// 74 and bottom 34 before clipping.
bool FramebufferManager::computeTileRegion(const Framebuffer& fb, std::uint32_t start, std::uint32_t end,
                                           std::uint32_t lineWidth, std::uint32_t rows, FramebufferTileRegion& out) {
    const std::uint32_t rowBytes = fb.imageRowBytes();
    // 4-bit pixels come two to a byte: count bytes, then double.
    const bool nibbles = fb.siz == 0;
    const std::uint32_t bpp = nibbles ? 1 : (1u << fb.siz) >> 1;
    // A 4-bit image of width 1 has no whole byte per row; nothing can be measured in it.
    if (rowBytes == 0 || bpp == 0) return false;
    std::uint64_t s = start;
    std::uint32_t skippedRows = 0;
    if (s < fb.address) {
        // A load that starts before the image moves forward by whole rows, which keeps its column.
        // With the image at 1000, start 300 and 640 bytes per row, two rows are skipped and s
        // becomes 1580.
        skippedRows = (fb.address - start + rowBytes - 1) / rowBytes;
        s += std::uint64_t(skippedRows) * rowBytes;
    }
    if (s >= fb.addressEnd || s >= end) return false;
    const std::uint32_t h = std::uint32_t(s - fb.address);
    // A start in the middle of a pixel cannot be expressed as a column.
    if (h % bpp != 0) return false;
    const std::uint32_t covered = std::min(fb.addressEnd, end) - fb.address;
    // Rows touched by the range, a partial last row included; this caps bottom further down.
    const std::uint32_t o = covered / rowBytes + (covered % rowBytes != 0 ? 1 : 0);
    const std::uint32_t top = h / rowBytes;
    std::uint32_t column = (h % rowBytes) / bpp;
    if (nibbles) column *= 2;
    const std::uint32_t left = column;
    std::uint32_t right;
    if (lineWidth != 0) {
        right = left + lineWidth;
    } else {
        std::uint32_t rest = (rowBytes - h % rowBytes) / bpp;
        if (nibbles) rest *= 2;
        right = column + rest;
    }
    std::uint32_t bottom;
    if (rows != 0) {
        // Rows of the load that lie before the image were not read from it.
        if (rows <= skippedRows) return false;
        bottom = top + rows - skippedRows;
    } else {
        const std::uint32_t t = std::max<std::uint32_t>(std::uint32_t((end - s) / rowBytes), 1);
        bottom = top + t;
        // Without a row count, a range that starts mid-row and runs over several rows is not a
        // rectangle, so it is refused.
        if (column != 0 && t > 1) return false;
    }
    right = std::min(right, fb.width);
    bottom = std::min({bottom, fb.height, o});
    if (top >= bottom || left >= right) return false;
    out = FramebufferTileRegion();
    out.address = fb.address;
    out.siz = fb.siz;
    out.fmt = fb.format;
    out.left = left;
    out.top = top;
    out.right = right;
    out.bottom = bottom;
    // This is the unclipped line width, which findTMEMRegion() compares with the width of a
    // request; right - left may be smaller after clipping.
    out.width = lineWidth != 0 ? lineWidth : right - left;
    out.ditherPattern = fb.ditherPattern();
    return true;
}

// Hands out the id of a tile copy, reusing one whose texture has exactly the rounded size and
// which has not been given out since the last resetTileCopies(). Sizes round up to multiples of
// 32, so 33 becomes 64. New ids start at 1.
std::uint64_t FramebufferManager::getTileCopy(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t w = (width + 31) / 32 * 32;
    const std::uint32_t h = (height + 31) / 32 * 32;
    std::uint64_t largest = 0;
    TileCopy* chosen = nullptr;
    for (auto& [id, copy] : tileCopies_) {
        largest = std::max(largest, id);
        if (copy->marker != marker_ && copy->textureWidth == w && copy->textureHeight == h) {
            chosen = copy.get();
            break;
        }
    }
    if (chosen == nullptr) {
        for (auto& [id, copy] : tileCopies_) largest = std::max(largest, id);
        std::unique_ptr<TileCopy>& slot = tileCopies_[largest + 1];
        slot = std::make_unique<TileCopy>();
        slot->id = largest + 1;
        chosen = slot.get();
    }
    chosen->width = width;
    chosen->height = height;
    // Stamping the copy with the current marker keeps it from being handed out twice in the same
    // round.
    chosen->marker = marker_;
    return chosen->id;
}

TileCopy* FramebufferManager::findTileCopy(std::uint64_t id) {
    auto it = tileCopies_.find(id);
    return it == tileCopies_.end() ? nullptr : it->second.get();
}

// Unlike findTileCopy(), this creates a missing entry under the given id, so operations may name
// ids that have not been seen yet.
TileCopy& FramebufferManager::tileCopy(std::uint64_t id) {
    std::unique_ptr<TileCopy>& slot = tileCopies_[id];
    if (slot == nullptr) {
        slot = std::make_unique<TileCopy>();
        slot->id = id;
    }
    return *slot;
}

void FramebufferManager::resetTileCopies() {
    reinterpretationMap_.clear();
    // Moving the marker frees all the copies for reuse at once, while their textures stay alive.
    marker_++;
}

} // namespace Lumra

namespace Lumra {

// Takes a texture from the pool and fills it from RDRAM bytes. A failed acquire and an upload that
// returns 0 both give null, and id is written only on success.
const NativeTexture* Framebuffer::copyRAMToPooledTexture(RenderWorker* worker, NativeTextureProvider& pool,
                                                         std::uint32_t kind, std::uint32_t fmt,
                                                         const std::uint8_t* rdram, std::uint32_t rows,
                                                         const ShaderLibrary* library, std::uint64_t* id) {
    std::uint64_t acquired = 0;
    const NativeTexture* texture = pool.acquire(worker, kind == 2, width, rows, acquired);
    if (texture == nullptr) return nullptr;
    if (copyRAMToNativeTexture(worker, *texture, rdram, rows, fmt, true, library) == 0) return nullptr;
    if (id != nullptr) *id = acquired;
    return texture;
}

const NativeTexture* Framebuffer::readRAMRegion(RenderWorker* worker, const ByteBuffer& snapshot,
                                                NativeTextureProvider& pool, std::uint32_t kind, std::uint32_t fmt,
                                                std::uint32_t sequence, std::uint32_t firstRow, std::uint32_t rows,
                                                const ShaderLibrary* library) {
    const ByteBuffer::Entry* entry = snapshot.findEntry(sequence, address + firstRow * imageRowBytes());
    if (entry == nullptr) return nullptr;
    // A snapshot shorter than the rows asked for gives only the rows it holds.
    const std::uint32_t rowBytes = imageRowBytes();
    // An entry of 1000 bytes with 640 byte rows yields one row. A row size of zero is caught here,
    // before it can be divided by.
    const std::uint32_t available = rowBytes == 0 ? 0 : std::min(rows, entry->length / rowBytes);
    if (available == 0) return nullptr;
    return copyRAMToPooledTexture(worker, pool, kind, fmt, snapshot.entryData(*entry), available, library);
}

} // namespace Lumra
