/*
 * Prepares files, runs shell commands and builds zip archives in memory for the tests. Command
 * lines are put together with quote and go through run, and a failing command or write turns into
 * an exception, so a broken set-up ends the test instead of feeding it bad data. ZipWriter appends
 * local headers and data to one buffer and keeps a record per entry, from which finish then writes
 * the directory. A test may change those records in between, which makes the directory disagree
 * with the local headers on purpose.
 */
#pragma once
// Test support for zip archives: a temporary folder, running the real tools
// (python3's zipfile, Info-ZIP zip/unzip, the zstd CLI) as oracles, and a small
// writer for what those tools cannot make (Zstandard entries, zip64 extra
// fields on small archives, deliberately broken archives).
#include "../support/include/test_support/temp_folder.h"
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace zip_test {

using TempFolder = test_support::TempFolder;

// Makes the parent folders first, so tests can write nested paths directly. An existing file is
// replaced, and an empty vector gives an empty file.
inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as an empty vector, just like an empty file, so check for
// existence separately where that matters.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Inside single quotes the shell treats nothing as special except the closing quote. A quote in
// the text therefore ends the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
inline std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command; returns its standard output and sets `status`.
inline std::vector<uint8_t> run(const std::string& command, int& status) {
    // The pipe carries standard output alone; error messages still go to the test's own error
    // stream.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
    // This is the wait status from pclose, not the plain exit code, so compare it with 0 or take
    // it apart with the wait macros.
    status = ::pclose(pipe);
    return out;
}

inline std::vector<uint8_t> runOrThrow(const std::string& command) {
    int status = 0;
    std::vector<uint8_t> out = run(command, status);
    if (status != 0) throw std::runtime_error("command failed: " + command);
    return out;
}

// Runs a python3 script (given as text) with the arguments.
inline std::vector<uint8_t> python(const std::string& script, const std::string& args = "") {
    // The script is quoted here but args is not, so that it can hold several arguments; callers
    // quote each one. The first arrives as sys.argv[1].
    return runOrThrow("python3 -c " + quote(script) + " " + args);
}

inline std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data) {
    z_stream stream{};
    // Negative window bits make zlib write a bare deflate stream without its header and checksum,
    // which is the form zip entries hold.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
    // The buffer is cut to the real length afterwards.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::vector<uint8_t> zstdCompress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
    const size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress");
    out.resize(size);
    return out;
}

// Writes zip archives entry by entry. Every size and offset can be written
// through the zip64 extra field instead of the 32-bit fields.
class ZipWriter {
public:
    // What finish writes into the directory for one entry. Changing a field after the entry was
    // added leaves its local header as it was.
    struct Entry {
        std::string name;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0;
        uint64_t offset = 0;
    };

    bool zip64 = false; // extra fields and the zip64 end record for everything

    // Adds an entry whose data is `data`, compressed with `method` (0, 8 or 93).
    Entry& add(const std::string& name, const std::vector<uint8_t>& data, uint16_t method = 0) {
        // Any method other than 8 and 93 keeps the data as it is under the given method number.
        std::vector<uint8_t> stored = method == 8 ? deflateRaw(data) : method == 93 ? zstdCompress(data) : data;
        return addRaw(name, stored, method, uint32_t(crc32_z(0, data.data(), data.size())), data.size());
    }
    Entry& add(const std::string& name, const std::string& text, uint16_t method = 0) {
        return add(name, std::vector<uint8_t>(text.begin(), text.end()), method);
    }
    // Adds an entry with the stored bytes and the declared values as given.
    Entry& addRaw(const std::string& name, const std::vector<uint8_t>& stored, uint16_t method, uint32_t crc,
                  uint64_t uncompressedSize) {
        // The offset is the buffer's length before the header is appended, so this has to come
        // before the first write below.
        Entry entry{name, method, crc, stored.size(), uncompressedSize, bytes_.size()};
        u32(0x04034b50);
        u16(zip64 ? 45 : 20);
        u16(0);
        u16(method);
        u32(0); // time and date
        u32(crc);
        u32(zip64 ? 0xFFFFFFFF : uint32_t(stored.size()));
        u32(zip64 ? 0xFFFFFFFF : uint32_t(uncompressedSize));
        u16(uint16_t(name.size()));
        // The extra field takes 20 bytes: two 16-bit values, then two 64-bit sizes. The
        // uncompressed size comes first there, the reverse of the order in the 32-bit fields
        // above.
        u16(zip64 ? 20 : 0);
        bytes_.insert(bytes_.end(), name.begin(), name.end());
        if (zip64) {
            u16(1);
            u16(16);
            u64(uncompressedSize);
            u64(stored.size());
        }
        bytes_.insert(bytes_.end(), stored.begin(), stored.end());
        entries_.push_back(entry);
        // The reference points into the vector, so it is valid until the next entry is added.
        return entries_.back();
    }
    std::vector<Entry>& entries() { return entries_; }

    // The archive: what was added, then the central directory of `entries()`.
    std::vector<uint8_t> finish(const std::string& comment = "") {
        // The copy and the swap let the u16, u32 and u64 helpers append the directory to bytes_
        // while out keeps the entries alone. The swap at the end puts them back, so finish can be
        // called again or followed by more entries.
        std::vector<uint8_t> out = bytes_;
        std::swap(out, bytes_);
        const uint64_t directoryOffset = bytes_.size();
        for (const Entry& e : entries_) {
            u32(0x02014b50);
            u16(zip64 ? 45 : 20);
            u16(zip64 ? 45 : 20);
            u16(0);
            u16(e.method);
            u32(0);
            u32(e.crc);
            u32(zip64 ? 0xFFFFFFFF : uint32_t(e.compressedSize));
            u32(zip64 ? 0xFFFFFFFF : uint32_t(e.uncompressedSize));
            u16(uint16_t(e.name.size()));
            // 28 bytes here: 4 for the field's own header and three 64-bit values, since the
            // directory also carries the offset.
            u16(zip64 ? 28 : 0);
            u16(0);
            u16(0);
            u16(0);
            u32(0);
            u32(zip64 ? 0xFFFFFFFF : uint32_t(e.offset));
            bytes_.insert(bytes_.end(), e.name.begin(), e.name.end());
            if (zip64) {
                u16(1);
                u16(24);
                u64(e.uncompressedSize);
                u64(e.compressedSize);
                u64(e.offset);
            }
        }
        const uint64_t directorySize = bytes_.size() - directoryOffset;
        if (zip64) {
            // Taken before the record is written, because the locator after it has to point at the
            // record's start.
            const uint64_t end64 = bytes_.size();
            u32(0x06064b50);
            // Counts the bytes of the record after this field: 4 for the versions, 8 for the disk
            // numbers and 32 for the four 64-bit values.
            u64(44);
            u16(45);
            u16(45);
            u32(0);
            u32(0);
            u64(entries_.size());
            u64(entries_.size());
            u64(directorySize);
            u64(directoryOffset);
            u32(0x07064b50);
            u32(0);
            u64(end64);
            u32(1);
        }
        u32(0x06054b50);
        u16(0);
        u16(0);
        // Without zip64 the count is cut to 16 bits, so an archive of 65536 entries or more needs
        // zip64 set.
        u16(zip64 ? 0xFFFF : uint16_t(entries_.size()));
        u16(zip64 ? 0xFFFF : uint16_t(entries_.size()));
        u32(zip64 ? 0xFFFFFFFF : uint32_t(directorySize));
        u32(zip64 ? 0xFFFFFFFF : uint32_t(directoryOffset));
        u16(uint16_t(comment.size()));
        bytes_.insert(bytes_.end(), comment.begin(), comment.end());
        std::swap(out, bytes_);
        return out;
    }

private:
    // Low byte first, as zip requires: 0x1234 is stored as 34 12. The wider writers are built on
    // this one and keep the same order.
    void u16(uint16_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }

    std::vector<uint8_t> bytes_;
    std::vector<Entry> entries_;
};

} // namespace zip_test
