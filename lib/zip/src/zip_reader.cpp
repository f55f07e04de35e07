/*
 * Opens a zip archive from a mapped file, an owned buffer or caller memory, and turns its central
 * directory into a checked list of entries. The three open functions set up one byte span and pass
 * the reader through finish to readDirectory, which fills the entry list and name index or has the
 * reader discarded. After that the const methods change no member, so concurrent reads need no
 * lock. Extraction first passes readableEntry, which rejects bad indexes, encryption and
 * implausible sizes. The data is then copied or decoded, and its length and CRC-32 are compared
 * with the directory's values.
 */
#include "zip/zip_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>
#include <zstd.h>

namespace mavlen::zip {

namespace {

// Signatures are compared after a little-endian read, so this one appears in the archive as the
// bytes 50 4B 03 04.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
// The sizes here cover only the fixed part of each record. Names, extra fields and comments follow
// it, and their lengths have to be added separately.
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagEncrypted = 0x0001;

// Deflate cannot expand a byte into more than 1032 bytes (258-byte matches of
// one bit each, with slack for block headers).
constexpr uint64_t kDeflateMaxRatio = 1032;
// The most a Zstandard stream yields per byte: a 4-byte RLE block (3 bytes of
// header, 1 of data) stands for a whole 128 KiB block.
constexpr uint64_t kZstdMaxRatio = (128 * 1024) / 4;

// A bounds-checked view of the archive: every read says whether it fit.
struct Bytes {
    std::span<const uint8_t> data;

    // Subtracts instead of adding, so a huge offset or size taken from the archive cannot wrap
    // around. With 100 bytes of data, offset 90 and size 20 compare 20 against the 10 bytes left
    // and give false.
    bool has(uint64_t offset, uint64_t size) const {
        return offset <= data.size() && size <= data.size() - offset;
    }
    // The integer readers index the span without a check of their own, so the caller must already
    // have proved that the range fits. Bytes are combined low first: 34 12 gives 0x1234.
    uint16_t u16(uint64_t offset) const {
        return uint16_t(data[offset] | data[offset + 1] << 8);
    }
    uint32_t u32(uint64_t offset) const {
        return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
               uint32_t(data[offset + 3]) << 24;
    }
    uint64_t u64(uint64_t offset) const { return uint64_t(u32(offset)) | uint64_t(u32(offset + 4)) << 32; }
};

// The zip64 extended-information field holds, in this order, the values whose
// 32-bit fields in the central header are all ones.
bool applyZip64Extra(const Bytes& archive, uint64_t extra, uint16_t extraLength, ZipEntry& entry,
                     bool wantUncompressed, bool wantCompressed, bool wantOffset) {
    // Walks a list of records, each a 2-byte id, a 2-byte body size and the body. The caller must
    // have checked that the whole extra field lies inside the archive, because only the bounds
    // between records are tested here.
    uint64_t at = extra;
    const uint64_t end = extra + extraLength;
    while (at + 4 <= end) {
        const uint16_t id = archive.u16(at);
        const uint16_t size = archive.u16(at + 2);
        const uint64_t body = at + 4;
        if (body + size > end) {
            return false;
        }
        if (id == kZip64ExtraId) {
            uint64_t field = body;
            // Reads the next 8-byte value and moves on. It fails when the record's own body is
            // used up, so a short zip64 record cannot borrow bytes from the record after it.
            auto take = [&](uint64_t& value) {
                if (field + 8 > body + size) {
                    return false;
                }
                value = archive.u64(field);
                field += 8;
                return true;
            };
            // Only values that were saturated in the central header are present, so each one
            // skipped shifts the rest forward. If just the offset was saturated, it sits in the
            // first 8 bytes of the body; reading a size first would put the offset into the wrong
            // field.
            if (wantUncompressed && !take(entry.uncompressedSize)) {
                return false;
            }
            if (wantCompressed && !take(entry.compressedSize)) {
                return false;
            }
            if (wantOffset && !take(entry.localHeaderOffset)) {
                return false;
            }
            return true;
        }
        at = body + size;
    }
    // Without a zip64 record the result is a success only if no value was wanted; otherwise an
    // all-ones placeholder would be taken for a real size or offset.
    return !(wantUncompressed || wantCompressed || wantOffset);
}

// Both decoders write into exactly the declared size; once that is full they
// get one spare byte, so data that runs long is told apart from data that fits.

bool inflateRaw(std::span<const uint8_t> input, uint8_t* out, uint64_t outSize, std::string& error) {
    // Decodes straight into the caller's buffer of outSize bytes. The loop refills whichever side
    // of the stream has run dry, calls inflate, then looks for overrun, end, corruption and lack
    // of progress, in that order.
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, which is how zip
    // stores it. No checksum is verified here, so the caller has to compare the CRC-32.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        error = "cannot start inflation";
        return false;
    }
    const uint8_t* in = input.data();
    uint64_t inLeft = input.size();
    uint64_t outGiven = 0;
    uint8_t spare = 0;
    bool spareGiven = false;
    bool ok = false;
    for (;;) {
        // zlib counts in 32-bit units: hand both sides over in pieces.
        if (stream.avail_in == 0 && inLeft > 0) {
            const uInt piece = uInt(std::min<uint64_t>(inLeft, UINT_MAX));
            stream.next_in = const_cast<Bytef*>(in);
            stream.avail_in = piece;
            in += piece;
            inLeft -= piece;
        }
        if (stream.avail_out == 0) {
            if (outGiven < outSize) {
                const uInt piece = uInt(std::min<uint64_t>(outSize - outGiven, UINT_MAX));
                stream.next_out = out + outGiven;
                stream.avail_out = piece;
                outGiven += piece;
            } else if (!spareGiven) {
                // A full buffer does not mean the stream is finished: inflate may still have to
                // read the end-of-block code. The spare byte gives it room to go on, and only real
                // surplus output fills it.
                stream.next_out = &spare;
                stream.avail_out = 1;
                spareGiven = true;
            }
        }
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Tested before the end of the stream, because the surplus byte and the end can arrive in
        // the same call. In the other order such an entry would be reported as smaller than
        // declared.
        if (spareGiven && stream.avail_out == 0) {
            error = "entry is larger than its declared size";
            break;
        }
        if (status == Z_STREAM_END) {
            ok = true;
            break;
        }
        // Z_BUF_ERROR only means that no progress was possible with the current buffers, so it is
        // not treated as corruption. The next round refills them, or the check below ends the
        // loop.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            error = "corrupt deflate data";
            break;
        }
        // Nothing was read or written and no input is left to hand over, so another call could not
        // change anything. Without this exit a cut-off stream would loop forever.
        if (stream.avail_in == inBefore && stream.avail_out == outBefore && inLeft == 0) {
            error = "truncated deflate data";
            break;
        }
    }
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    // A stream can end properly and still fall short, which would leave the tail of the output
    // buffer at the zeros it was resized with.
    if (ok && produced != outSize) {
        error = "entry is smaller than its declared size";
        ok = false;
    }
    return ok;
}

// The Zstandard counterpart of inflateRaw, with the same contract: success means exactly outSize
// bytes were written to out. The context is freed on the single path after the loop, so every exit
// from the loop must be a break.
bool decompressZstd(std::span<const uint8_t> input, uint8_t* out, uint64_t outSize, std::string& error) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr) {
        error = "cannot start Zstandard decompression";
        return false;
    }
    uint8_t spare = 0;
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    // For an empty entry out may be null, so the buffer points at the spare byte with size 0. It
    // then counts as full from the start, and any output goes to spareTarget.
    ZSTD_outBuffer target{outSize > 0 ? out : &spare, size_t(outSize), 0};
    ZSTD_outBuffer spareTarget{&spare, 1, 0};
    bool ok = false;
    for (;;) {
        // Chosen anew on each round: output moves to the spare byte once the target is full, while
        // the decoder can still consume closing blocks or a frame checksum that produce no data.
        ZSTD_outBuffer& into = target.pos < target.size ? target : spareTarget;
        const size_t inBefore = in.pos;
        const size_t outBefore = into.pos;
        const size_t result = ZSTD_decompressStream(context, &into, &in);
        if (ZSTD_isError(result)) {
            error = std::string("corrupt Zstandard data: ") + ZSTD_getErrorName(result);
            break;
        }
        if (spareTarget.pos > 0) {
            error = "entry is larger than its declared size";
            break;
        }
        // A result of 0 marks the end of one frame, not of the input. If bytes remain, the loop
        // goes on and decodes them as the next frame into the same target.
        if (result == 0 && in.pos == in.size) {
            ok = true; // the last frame is complete and flushed
            break;
        }
        if (in.pos == inBefore && into.pos == outBefore) {
            error = "truncated Zstandard data";
            break;
        }
    }
    ZSTD_freeDCtx(context);
    if (ok && target.pos != outSize) {
        error = "entry is smaller than its declared size";
        ok = false;
    }
    return ok;
}

} // namespace

// Works on the raw name without normalizing it. Parts are compared whole, so "a..b" and "./a" pass
// while "a/../b" and "a\\..\\b" do not. Backslashes count as separators on every platform.
bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return false;
    }
    if (name.find('\0') != std::string_view::npos) {
        return false;
    }
    // Refuses a drive letter even with no separator after it, as in "C:file".
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            // Turning npos into the name's length makes start end up one past the end, which stops
            // the loop. With npos itself, end + 1 would wrap to 0 and scan the name again without
            // end.
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::unique_ptr<ZipReader> ZipReader::openFile(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    // Directories, pipes and devices can be opened too, but their reported size is no usable
    // length for a mapping.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path.string() + " is not a regular file";
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<ZipReader> reader(new ZipReader());
    // mmap refuses a length of zero. An empty file therefore keeps an empty span and is turned
    // down by readDirectory as too short.
    if (info.st_size > 0) {
        void* mapping = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            error = "cannot map " + path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        // From here the reader owns the mapping, so its destructor unmaps it even when finish
        // rejects the archive. The mapping outlives the descriptor, which can be closed right
        // away.
        reader->mapping_ = mapping;
        reader->mappingSize_ = size_t(info.st_size);
        reader->bytes_ = {static_cast<const uint8_t*>(mapping), reader->mappingSize_};
    }
    ::close(fd);
    return finish(std::move(reader), error);
}

std::unique_ptr<ZipReader> ZipReader::openBytes(std::vector<uint8_t> bytes, std::string& error) {
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->owned_ = std::move(bytes);
    // The span is taken from the member after the move and points into its heap buffer. owned_
    // must not be resized or reassigned afterwards, or the span would dangle.
    reader->bytes_ = reader->owned_;
    return finish(std::move(reader), error);
}

std::unique_ptr<ZipReader> ZipReader::openMemory(std::span<const uint8_t> bytes, std::string& error) {
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->bytes_ = bytes;
    return finish(std::move(reader), error);
}

// Consumes the reader: on failure it is destroyed here together with whatever entries were read so
// far, so no half-filled reader gets out.
std::unique_ptr<ZipReader> ZipReader::finish(std::unique_ptr<ZipReader> reader, std::string& error) {
    if (!reader->readDirectory(error)) {
        return nullptr;
    }
    return reader;
}

// Only openFile sets mapping_. Memory given by the caller is left alone, and an owned buffer is
// released by its vector.
ZipReader::~ZipReader() {
    if (mapping_ != nullptr) {
        munmap(mapping_, mappingSize_);
    }
}

// Runs once per reader, before anyone else can see it. It finds the end record, replaces saturated
// values with zip64 ones, checks each entry against its local header, then looks for overlaps and
// builds the name index. Later steps use offsets without rechecking them because of the bounds
// proved earlier.
bool ZipReader::readDirectory(std::string& error) {
    const Bytes archive{bytes_};
    const uint64_t size = bytes_.size();
    // Also keeps the subtraction of kEndSize below from wrapping.
    if (size < kEndSize) {
        error = "not a zip archive (too short)";
        return false;
    }

    // The end record is the last thing in the archive but for a comment of up to 64 KiB.
    uint64_t endAt = UINT64_MAX;
    // The lowest position at which an end record with the longest comment could start. For 100000
    // bytes that is 100000 - 22 - 65535 = 34443.
    const uint64_t lowest = size > kEndSize + 0xFFFF ? size - kEndSize - 0xFFFF : 0;
    // Scans backwards, and the decrement inside the condition makes both ends inclusive: the first
    // position tried is size - 22, the last is lowest. Counting this way also lets position 0 be
    // tested without an unsigned wrap.
    for (uint64_t at = size - kEndSize + 1; at-- > lowest;) {
        // The signature bytes may also turn up inside a comment, so a match counts only if the
        // comment length stored with it fits in the archive.
        if (archive.u32(at) == kEndSignature && at + kEndSize + archive.u16(at + 20) <= size) {
            endAt = at;
            break;
        }
    }
    if (endAt == UINT64_MAX) {
        error = "not a zip archive (no end of central directory)";
        return false;
    }
    if (archive.u16(endAt + 4) != 0 || archive.u16(endAt + 6) != 0) {
        error = "multi-disk zip archives are not supported";
        return false;
    }
    uint64_t count = archive.u16(endAt + 10);
    uint64_t directorySize = archive.u32(endAt + 12);
    uint64_t directoryOffset = archive.u32(endAt + 16);
    uint64_t directoryLimit = endAt; // the central directory ends before this

    // One saturated field is enough to require the zip64 records, and then all three values are
    // taken from there, including those that had fitted.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        if (endAt < kZip64LocatorSize || archive.u32(endAt - kZip64LocatorSize) != kZip64LocatorSignature) {
            error = "corrupt zip64 archive (no zip64 locator)";
            return false;
        }
        const uint64_t locator = endAt - kZip64LocatorSize;
        const uint64_t end64 = archive.u64(locator + 8);
        // The position comes from the archive and may be any 64-bit number. Comparing it with the
        // locator first keeps the later addition from wrapping, and the record has to end before
        // the locator starts.
        if (end64 > locator || !archive.has(end64, kZip64EndSize) || end64 + kZip64EndSize > locator ||
            archive.u32(end64) != kZip64EndSignature) {
            error = "corrupt zip64 archive (bad zip64 end record)";
            return false;
        }
        count = archive.u64(end64 + 32);
        directorySize = archive.u64(end64 + 40);
        directoryOffset = archive.u64(end64 + 48);
        directoryLimit = end64;
    }
    // Establishes that the directory lies wholly before the end records, and so inside the
    // archive. The header reads in the loop below depend on this.
    if (directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset) {
        error = "corrupt zip archive (central directory outside the archive)";
        return false;
    }
    // Each entry needs at least 46 bytes, so a 460-byte directory holds 10 at most. This ties the
    // reservation below to real archive bytes instead of a number the archive merely claims.
    if (count > directorySize / kCentralHeaderSize) {
        error = "corrupt zip archive (more entries than the central directory holds)";
        return false;
    }

    entries_.reserve(size_t(count));
    const uint64_t directoryEnd = directoryOffset + directorySize;
    uint64_t at = directoryOffset;
    for (uint64_t i = 0; i < count; ++i) {
        if (at + kCentralHeaderSize > directoryEnd || archive.u32(at) != kCentralHeaderSignature) {
            error = "corrupt zip archive (bad central directory entry " + std::to_string(i) + ")";
            return false;
        }
        ZipEntry entry;
        entry.index = uint32_t(i);
        const uint16_t flags = archive.u16(at + 8);
        entry.method = archive.u16(at + 10);
        entry.crc32 = archive.u32(at + 16);
        entry.compressedSize = archive.u32(at + 20);
        entry.uncompressedSize = archive.u32(at + 24);
        const uint16_t nameLength = archive.u16(at + 28);
        const uint16_t extraLength = archive.u16(at + 30);
        const uint16_t commentLength = archive.u16(at + 32);
        const uint16_t startDisk = archive.u16(at + 34);
        entry.localHeaderOffset = archive.u32(at + 42);
        const uint64_t next = at + kCentralHeaderSize + nameLength + extraLength + commentLength;
        // Must come before the name and extra field are touched, since their lengths are the
        // archive's own claims.
        if (next > directoryEnd) {
            error = "corrupt zip archive (central directory entry " + std::to_string(i) + " runs past its end)";
            return false;
        }
        entry.name.assign(reinterpret_cast<const char*>(bytes_.data() + at + kCentralHeaderSize), nameLength);
        if (!isSafeEntryName(entry.name)) {
            error = "zip entry name is not a safe relative path: \"" + entry.name + "\"";
            return false;
        }
        // back() needs a non-empty name, which isSafeEntryName has just ensured.
        entry.isDirectory = entry.name.back() == '/';
        entry.isEncrypted = (flags & kFlagEncrypted) != 0;
        const bool wide = entry.uncompressedSize == 0xFFFFFFFF || entry.compressedSize == 0xFFFFFFFF ||
                          entry.localHeaderOffset == 0xFFFFFFFF;
        // The three flags are computed before the call and passed by value, so overwriting the
        // entry's fields inside does not change which values are read.
        if (wide && !applyZip64Extra(archive, at + kCentralHeaderSize + nameLength, extraLength, entry,
                                     entry.uncompressedSize == 0xFFFFFFFF, entry.compressedSize == 0xFFFFFFFF,
                                     entry.localHeaderOffset == 0xFFFFFFFF)) {
            error = "corrupt zip64 extra field in \"" + entry.name + "\"";
            return false;
        }
        // 0xFFFF is accepted as the zip64 marker for a value too large for this field.
        if (startDisk != 0 && startDisk != 0xFFFF) {
            error = "multi-disk zip archives are not supported";
            return false;
        }

        // The local header and the data behind it must lie before the central directory.
        const uint64_t local = entry.localHeaderOffset;
        // The offset may by now be a 64-bit value from the extra field, so it is compared by
        // subtraction. The signature is read only once 30 bytes are known to lie before the
        // directory.
        if (local > directoryOffset || directoryOffset - local < kLocalHeaderSize ||
            archive.u32(local) != kLocalHeaderSignature) {
            error = "corrupt zip archive (bad local header of \"" + entry.name + "\")";
            return false;
        }
        const uint16_t localNameLength = archive.u16(local + 26);
        const uint16_t localExtraLength = archive.u16(local + 28);
        // Uses the lengths from the local header, because its extra field may differ in size from
        // the one in the central directory. The central lengths could give a wrong start for the
        // data.
        entry.dataOffset = local + kLocalHeaderSize + localNameLength + localExtraLength;
        if (entry.dataOffset > directoryOffset || entry.compressedSize > directoryOffset - entry.dataOffset) {
            error = "corrupt zip archive (data of \"" + entry.name + "\" runs past the entries)";
            return false;
        }
        // Equal lengths are checked first, so memcmp stays inside the local name, which the bounds
        // check above has already placed before the directory.
        if (localNameLength != nameLength ||
            std::memcmp(bytes_.data() + local + kLocalHeaderSize, entry.name.data(), nameLength) != 0) {
            error = "corrupt zip archive (local header of \"" + entry.name + "\" names another entry)";
            return false;
        }
        entries_.push_back(std::move(entry));
        at = next;
    }

    // Entries whose bytes overlap are a zip bomb's trick; refuse them.
    std::vector<const ZipEntry*> byOffset;
    byOffset.reserve(entries_.size());
    for (const ZipEntry& entry : entries_) {
        byOffset.push_back(&entry);
    }
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipEntry* a, const ZipEntry* b) { return a->localHeaderOffset < b->localHeaderOffset; });
    // After sorting, comparing neighbours is enough: if each entry starts at or after the end of
    // the previous one, no two can overlap. Two directory entries that share one local header are
    // caught as well, since the data always starts at least 30 bytes after the header.
    for (size_t i = 1; i < byOffset.size(); ++i) {
        const ZipEntry& before = *byOffset[i - 1];
        if (byOffset[i]->localHeaderOffset < before.dataOffset + before.compressedSize) {
            error = "corrupt zip archive (entries \"" + before.name + "\" and \"" + byOffset[i]->name + "\" overlap)";
            return false;
        }
    }

    // The keys are views into the names held by entries_, so the index is built only once that
    // vector is complete. Growing or changing entries_ later would leave the keys dangling.
    byName_.reserve(entries_.size());
    for (const ZipEntry& entry : entries_) {
        // emplace keeps an existing key, which is why the first of several equal names wins.
        byName_.emplace(entry.name, entry.index);
    }
    return true;
}

std::optional<uint32_t> ZipReader::locate(std::string_view name) const {
    const auto found = byName_.find(name);
    if (found == byName_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The returned pointer refers into entries_ and is valid as long as the reader lives. Both
// extraction paths go through here, so past this point the method is one of the three known ones
// and the sizes are plausible.
const ZipEntry* ZipReader::readableEntry(uint32_t index, std::string& error) const {
    if (index >= entries_.size()) {
        error = "no such zip entry";
        return nullptr;
    }
    return checkReadable(entries_[index], error) ? &entries_[index] : nullptr;
}

bool ZipReader::checkDeclaredSize(const ZipEntry& entry, std::string& error) {
    if (entry.uncompressedSize > kMaxEntrySize) {
        error = "\"" + entry.name + "\" is too large";
        return false;
    }
    switch (entry.method) {
    case kMethodStored:
        if (entry.compressedSize != entry.uncompressedSize) {
            error = "\"" + entry.name + "\" is stored but its sizes differ";
            return false;
        }
        break;
    case kMethodDeflate:
        // Ten compressed bytes may declare at most 10 * 1032 + 64 = 10384 bytes. A tiny entry that
        // claims gigabytes is refused before a buffer is allocated for it.
        if (entry.uncompressedSize > entry.compressedSize * kDeflateMaxRatio + 64) {
            error = "\"" + entry.name + "\" declares more data than its deflate stream can hold";
            return false;
        }
        break;
    case kMethodZstd:
        // Ten compressed bytes allow 10 * 32768 = 327680 bytes here, and an entry without
        // compressed data may only declare a size of 0.
        if (entry.uncompressedSize > entry.compressedSize * kZstdMaxRatio) {
            error = "\"" + entry.name + "\" declares more data than its Zstandard stream can hold";
            return false;
        }
        break;
    default:
        error = "\"" + entry.name + "\" uses unsupported compression method " + std::to_string(entry.method);
        return false;
    }
    return true;
}

bool ZipReader::checkReadable(const ZipEntry& entry, std::string& error) const {
    if (entry.isEncrypted) {
        error = "\"" + entry.name + "\" is encrypted";
        return false;
    }
    return checkDeclaredSize(entry, error);
}

// Allocates the declared size up front and decodes into it. The output is cleared at the start and
// again on failure, so a caller never finds partial data in it.
bool ZipReader::extract(uint32_t index, std::vector<uint8_t>& out, std::string& error) const {
    out.clear();
    const ZipEntry* found = readableEntry(index, error);
    if (found == nullptr) {
        return false;
    }
    const ZipEntry& entry = *found;
    // Cannot run past the archive, because readDirectory has checked this range for every entry it
    // kept.
    const std::span<const uint8_t> data = bytes_.subspan(size_t(entry.dataOffset), size_t(entry.compressedSize));
    try {
        out.resize(size_t(entry.uncompressedSize));
    } catch (const std::bad_alloc&) {
        error = "out of memory reading \"" + entry.name + "\"";
        return false;
    }
    bool ok = true;
    std::string why;
    if (entry.method == kMethodStored) {
        // For an empty entry the pointers may be null, which memcpy does not allow even for zero
        // bytes.
        if (!data.empty()) {
            // Fits exactly, since checkDeclaredSize requires both sizes of a stored entry to be
            // equal.
            std::memcpy(out.data(), data.data(), data.size());
        }
    } else if (entry.method == kMethodDeflate) {
        ok = inflateRaw(data, out.data(), out.size(), why);
    } else {
        // Only Zstandard can get here, because checkDeclaredSize refuses unknown methods. A newly
        // supported method needs its own branch here and in extractChunked.
        ok = decompressZstd(data, out.data(), out.size(), why);
    }
    if (ok && crc32_z(0, out.data(), out.size()) != entry.crc32) {
        ok = false;
        why = "CRC-32 mismatch";
    }
    if (!ok) {
        out.clear();
        error = "\"" + entry.name + "\": " + why;
        return false;
    }
    return true;
}

// Drops the error text, so an absent name and a damaged entry look the same to the caller. Use the
// index overload when the reason matters.
std::optional<std::vector<uint8_t>> ZipReader::extract(std::string_view name) const {
    const std::optional<uint32_t> index = locate(name);
    if (!index) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    std::string error;
    if (!extract(*index, out, error)) {
        return std::nullopt;
    }
    return out;
}

// Decodes through one reusable buffer of kChunkSize bytes, or passes stored data directly from the
// archive. The pointer given to the sink is good only during the call, as the next piece may
// overwrite the buffer.
bool ZipReader::extractChunked(uint32_t index, const ChunkSink& sink, std::string& error) const {
    const ZipEntry* found = readableEntry(index, error);
    if (found == nullptr) {
        return false;
    }
    const ZipEntry& entry = *found;
    const std::span<const uint8_t> data = bytes_.subspan(size_t(entry.dataOffset), size_t(entry.compressedSize));
    std::vector<uint8_t> chunk(kChunkSize);
    uint64_t produced = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    std::string why;
    bool stopped = false;
    // Every piece goes through here: the running size is checked before the
    // sink sees bytes beyond what the entry declares.
    auto deliver = [&](const uint8_t* bytes, size_t size) {
        // A decoder may consume input without producing output. Such rounds are no failure and are
        // not passed on, so an empty entry never calls the sink.
        if (size == 0) {
            return true;
        }
        if (produced + size > entry.uncompressedSize) {
            why = "entry is larger than its declared size";
            return false;
        }
        crc = crc32_z(crc, bytes, size);
        // The sink gets the total before this piece as its offset, and the total grows only after
        // the piece is accepted.
        if (!sink(produced, bytes, size)) {
            stopped = true;
            return false;
        }
        produced += size;
        return true;
    };

    bool ok = false;
    if (entry.method == kMethodStored) {
        ok = true;
        // Stored data of 150000 bytes goes out as pieces of 65536, 65536 and 18928.
        for (size_t at = 0; at < data.size() && ok; at += kChunkSize) {
            ok = deliver(data.data() + at, std::min(kChunkSize, data.size() - at));
        }
    } else if (entry.method == kMethodDeflate) {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            error = "cannot start inflation";
            return false;
        }
        const uint8_t* in = data.data();
        uint64_t inLeft = data.size();
        for (;;) {
            if (stream.avail_in == 0 && inLeft > 0) {
                const uInt piece = uInt(std::min<uint64_t>(inLeft, UINT_MAX));
                stream.next_in = const_cast<Bytef*>(in);
                stream.avail_in = piece;
                in += piece;
                inLeft -= piece;
            }
            // The whole chunk is offered again on each round, which is fine because deliver has
            // already passed on the previous contents. No spare byte is needed here: deliver
            // notices surplus data by its running total.
            stream.next_out = chunk.data();
            stream.avail_out = uInt(chunk.size());
            const uInt inBefore = stream.avail_in;
            const int status = inflate(&stream, Z_NO_FLUSH);
            const size_t got = chunk.size() - stream.avail_out;
            if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) {
                why = "corrupt deflate data";
                break;
            }
            // Delivery comes before the end-of-stream test, because the call that ends the stream
            // usually also yields the last bytes.
            if (!deliver(chunk.data(), got)) {
                break;
            }
            if (status == Z_STREAM_END) {
                ok = true;
                break;
            }
            if (got == 0 && stream.avail_in == inBefore && inLeft == 0) {
                why = "truncated deflate data";
                break;
            }
        }
        inflateEnd(&stream);
    } else {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        if (context == nullptr) {
            error = "cannot start Zstandard decompression";
            return false;
        }
        ZSTD_inBuffer in{data.data(), data.size(), 0};
        for (;;) {
            ZSTD_outBuffer target{chunk.data(), chunk.size(), 0};
            const size_t inBefore = in.pos;
            const size_t result = ZSTD_decompressStream(context, &target, &in);
            if (ZSTD_isError(result)) {
                why = std::string("corrupt Zstandard data: ") + ZSTD_getErrorName(result);
                break;
            }
            if (!deliver(chunk.data(), target.pos)) {
                break;
            }
            if (result == 0 && in.pos == in.size) {
                ok = true;
                break;
            }
            // Neither side moved, so the frame is incomplete and no further input exists to finish
            // it.
            if (in.pos == inBefore && target.pos == 0) {
                why = "truncated Zstandard data";
                break;
            }
        }
        ZSTD_freeDCtx(context);
    }
    if (ok && produced != entry.uncompressedSize) {
        ok = false;
        why = "entry is smaller than its declared size";
    }
    if (ok && crc != entry.crc32) {
        ok = false;
        why = "CRC-32 mismatch";
    }
    if (!ok) {
        // A refusal by the sink leaves why empty, so the stopped flag supplies the text and keeps
        // it apart from damaged data.
        error = "\"" + entry.name + "\": " + (stopped ? std::string("stopped by the receiver") : why);
    }
    return ok;
}

} // namespace mavlen::zip
