/*
 * Compares the archive reader with independent tools: archives made by python, Info-ZIP and a
 * hand-written writer are opened, and their entry tables and contents are checked against what
 * python, unzip and the zstd tool give for the same bytes. Other tests feed it cut, altered,
 * mislabelled or encrypted input and expect a refusal, usually with a fitting error text.
 * Structural damage and unsafe names must be refused on opening, while wrong sizes, checksums and
 * streams let the archive open and fail on extraction. The external tools have to be installed,
 * since a failed command throws.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "zip_fixtures.h"

using mavlen::zip::isSafeEntryName;
using mavlen::zip::ZipEntry;
using mavlen::zip::ZipReader;
using namespace zip_test;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Something that compresses but not to nothing.
std::vector<uint8_t> sampleData(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential generator that wraps at 32 bits, so a seed gives the same data on
        // each run. The byte comes from the higher bits, because the low ones repeat after short
        // periods, and falls on one of the seven letters a to g.
        x = x * 1103515245 + 12345;
        out[i] = uint8_t((x >> 16) % 7 + 'a');
    }
    return out;
}

// What python's zipfile reports of each entry: name, method, sizes, offset, CRC.
struct PythonEntry {
    uint16_t method;
    uint64_t size, compressedSize, offset;
    uint32_t crc;
};

// Names are the keys, so a repeated name would leave one record, the last, and the count would no
// longer match the reader's. A name holding a tab or a line break would break the parsing, so
// archives listed this way must avoid them.
std::map<std::string, PythonEntry> pythonListing(const std::filesystem::path& archive) {
    const std::vector<uint8_t> out = python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for i in z.infolist():\n"
        "        print(i.filename, i.compress_type, i.file_size, i.compress_size, i.header_offset, i.CRC, sep='\\t')\n",
        quote(archive.string()));
    std::map<std::string, PythonEntry> listing;
    std::istringstream lines(std::string(out.begin(), out.end()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        PythonEntry e{};
        // The name is read up to the tab rather than with >>, so that one with spaces, such as
        // "Mixed Case Name.TXT", stays whole.
        std::getline(fields, name, '\t');
        fields >> e.method >> e.size >> e.compressedSize >> e.offset >> e.crc;
        listing[name] = e;
    }
    return listing;
}

void expectMatchesListing(const ZipReader& reader, const std::map<std::string, PythonEntry>& listing) {
    // With equal counts and distinct names, finding each reader entry in the listing also shows
    // that none is missing. A failed ASSERT leaves just this helper, and the calling test goes on.
    ASSERT_EQ(reader.entryCount(), listing.size());
    for (const ZipEntry& entry : reader.entries()) {
        SCOPED_TRACE(entry.name);
        const auto found = listing.find(entry.name);
        ASSERT_NE(found, listing.end());
        EXPECT_EQ(entry.method, found->second.method);
        EXPECT_EQ(entry.uncompressedSize, found->second.size);
        EXPECT_EQ(entry.compressedSize, found->second.compressedSize);
        EXPECT_EQ(entry.localHeaderOffset, found->second.offset);
        EXPECT_EQ(entry.crc32, found->second.crc);
    }
}

std::unique_ptr<ZipReader> openOrFail(const std::filesystem::path& path) {
    std::string error;
    std::unique_ptr<ZipReader> reader = ZipReader::openFile(path, error);
    // ASSERT cannot be used in a function that returns a value, so this reports the error text and
    // callers stop on null themselves.
    EXPECT_NE(reader, nullptr) << error;
    return reader;
}

} // namespace

TEST(ZipReader, ReadsWhatPythonZipfileWritesStoredAndDeflated) {
    TempFolder temp;
    // The set covers a small text, a large file, an empty one and a nested path, each of which
    // must survive both storage methods.
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"mod.json", bytesOf("{\"id\": \"a\"}")},
        {"big.bin", sampleData(300000, 1)},
        {"empty.txt", {}},
        {"nested/deeper/file.dat", sampleData(777, 2)},
    };
    for (const auto& [name, data] : files) writeBytes(temp / ("in/" + name), data);
    // Every file twice: stored under "stored/" and deflated at the root.
    python("import sys, os, zipfile\n"
           "root = sys.argv[2]\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
           "    z.writestr(zipfile.ZipInfo('nested/'), b'')\n"
           "    for d, _, names in os.walk(root):\n"
           "        for n in sorted(names):\n"
           "            p = os.path.join(d, n); a = os.path.relpath(p, root)\n"
           "            z.write(p, 'stored/' + a, zipfile.ZIP_STORED)\n"
           "            z.write(p, a, zipfile.ZIP_DEFLATED)\n",
           quote((temp / "a.zip").string()) + " " + quote((temp / "in").string()));

    std::unique_ptr<ZipReader> reader = openOrFail(temp / "a.zip");
    ASSERT_NE(reader, nullptr);
    // Matching the python listing also checks header offsets and CRCs, which the content
    // comparison below would not show by itself.
    expectMatchesListing(*reader, pythonListing(temp / "a.zip"));
    for (const auto& [name, data] : files) {
        for (const std::string prefix : {"", "stored/"}) {
            SCOPED_TRACE(prefix + name);
            const std::optional<uint32_t> index = reader->locate(prefix + name);
            ASSERT_TRUE(index);
            // The prefix tells which copy this is. The method is checked even for the empty file,
            // which is listed as deflated although it has nothing to compress.
            EXPECT_EQ(reader->stat(*index).method, prefix.empty() ? mavlen::zip::kMethodDeflate : mavlen::zip::kMethodStored);
            std::vector<uint8_t> out;
            std::string error;
            ASSERT_TRUE(reader->extract(*index, out, error)) << error;
            EXPECT_EQ(out, data);
        }
    }
    // The script wrote this folder entry explicitly. It can be found with its slash and counts as
    // a directory.
    const std::optional<uint32_t> folder = reader->locate("nested/");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(reader->stat(*folder).isDirectory);
    EXPECT_FALSE(reader->stat(*reader->locate("mod.json")).isDirectory);
    // Names are exact: no case folding, no leading separator, no folder without its '/'.
    EXPECT_FALSE(reader->locate("MOD.JSON"));
    EXPECT_FALSE(reader->locate("/mod.json"));
    EXPECT_FALSE(reader->locate("nested"));
    EXPECT_FALSE(reader->extract("missing.txt"));
}

TEST(ZipReader, ReadsPythonZip64ArchiveWithMoreThan65535Entries) {
    TempFolder temp;
    python("import sys, zipfile\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
           "    for i in range(70000):\n"
           "        z.writestr('e%d' % i, b'x' * (i % 5))\n"
           "    with z.open('last.bin', 'w', force_zip64=True) as f:\n"
           "        f.write(b'forced' * 1000)\n",
           quote((temp / "z64.zip").string()));
    std::unique_ptr<ZipReader> reader = openOrFail(temp / "z64.zip");
    ASSERT_NE(reader, nullptr);
    // 70001 entries do not fit the 16-bit count of the ordinary end record, so the reader has to
    // take the number from the zip64 record.
    ASSERT_EQ(reader->entryCount(), 70001u);
    // 69999 % 5 is 4, hence four letters. Being close to the end, this entry also shows that the
    // directory was read right through.
    EXPECT_EQ(reader->extract("e69999"), bytesOf("xxxx"));
    std::vector<uint8_t> forced;
    for (int i = 0; i < 1000; ++i) forced.insert(forced.end(), {'f', 'o', 'r', 'c', 'e', 'd'});
    EXPECT_EQ(reader->extract("last.bin"), forced);
    // Indexes follow the directory's order, and this entry was written after the 70000 numbered
    // ones.
    EXPECT_EQ(reader->stat(70000).name, "last.bin");
}

TEST(ZipReader, ReadsInfoZipArchivesAsUnzipDoes) {
    TempFolder temp;
    writeBytes(temp / "in/readme.txt", bytesOf("hello from the zip tool\n"));
    writeBytes(temp / "in/data/level.bin", sampleData(100000, 3));
    writeBytes(temp / "in/data/empty", {});
    writeBytes(temp / "in/Mixed Case Name.TXT", sampleData(50, 4));
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {{"deflated.zip", "-r -q -9"}, {"stored.zip", "-r -q -0"}, {"zip64.zip", "-r -q -fz"}};
    // The same folder is packed three ways: at the highest compression, without compression, and
    // with zip64 fields forced on for small files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = (temp / c.name).string();
        // Changing into the folder first gives names relative to it. The archive is written beside
        // that folder, not inside, so zip does not pack its own output.
        runOrThrow("cd " + quote((temp / "in").string()) + " && zip " + c.options + " " + quote(archive) + " . >/dev/null");
        std::unique_ptr<ZipReader> reader = openOrFail(archive);
        ASSERT_NE(reader, nullptr);
        expectMatchesListing(*reader, pythonListing(archive));
        size_t files = 0;
        for (const ZipEntry& entry : reader->entries()) {
            SCOPED_TRACE(entry.name);
            std::vector<uint8_t> ours;
            std::string error;
            // Folder entries are extracted as well and must succeed; they are skipped afterwards
            // because only files are compared with unzip.
            ASSERT_TRUE(reader->extract(entry.index, ours, error)) << error;
            if (entry.isDirectory) continue;
            ++files;
            // unzip -p writes the bare contents to standard output. It treats the name as a
            // pattern, so test names should stay free of wildcard characters.
            EXPECT_EQ(ours, runOrThrow("unzip -p " + quote(archive) + " " + quote(entry.name)));
        }
        // Guards against a loop that compared nothing: four files went in and four must have been
        // checked.
        EXPECT_EQ(files, 4u);
    }
}

TEST(ZipReader, ReadsZstdEntriesThatTheZstdToolConfirms) {
    TempFolder temp;
    const std::vector<uint8_t> big = sampleData(200000, 5);
    const std::vector<uint8_t> small = bytesOf("tiny");
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain");
        ZipWriter writer;
        writer.zip64 = zip64;
        writer.add("textures/big.rgba", big, mavlen::zip::kMethodZstd);
        writer.add("small.txt", small, mavlen::zip::kMethodZstd);
        writer.add("plain.txt", small, mavlen::zip::kMethodDeflate);
        // The comment follows the end record, so the record no longer sits in the last 22 bytes.
        // With these 9 characters it starts 31 bytes before the end, and the reader has to search
        // for it.
        const std::vector<uint8_t> archive = writer.finish("a comment");
        writeBytes(temp / "z.zip", archive);

        std::string error;
        std::unique_ptr<ZipReader> reader = ZipReader::openMemory(archive, error);
        ASSERT_NE(reader, nullptr) << error;
        // Python reads the listing from the directory without decompressing, so it can serve as
        // the reference for the Zstandard entries too.
        expectMatchesListing(*reader, pythonListing(temp / "z.zip"));
        EXPECT_EQ(reader->extract("textures/big.rgba"), big);
        EXPECT_EQ(reader->extract("small.txt"), small);
        EXPECT_EQ(reader->extract("plain.txt"), small);

        // The raw bytes at the entry's data offset are a Zstandard frame the CLI decodes to the same data.
        const ZipEntry& entry = reader->stat(*reader->locate("textures/big.rgba"));
        const std::span<const uint8_t> raw = reader->bytes().subspan(entry.dataOffset, entry.compressedSize);
        writeBytes(temp / "raw.zst", std::vector<uint8_t>(raw.begin(), raw.end()));
        // This checks the recorded data offset and compressed size apart from the reader's own
        // decompression: a range off by one byte would not give the tool a whole frame.
        EXPECT_EQ(runOrThrow("zstd -q -d -c " + quote((temp / "raw.zst").string())), big);
    }
}

TEST(ZipReader, OpensFromOwnedBytesAndFromMemoryAlike) {
    ZipWriter writer;
    writer.add("a.txt", "alpha", mavlen::zip::kMethodDeflate);
    writer.add("a.txt", "second of the same name");
    const std::vector<uint8_t> archive = writer.finish();
    std::string error;
    std::unique_ptr<ZipReader> inMemory = ZipReader::openMemory(archive, error);
    std::unique_ptr<ZipReader> owned = ZipReader::openBytes(archive, error);
    ASSERT_NE(inMemory, nullptr);
    ASSERT_NE(owned, nullptr);
    // The same address shows that openMemory works on the caller's bytes without copying them, so
    // the archive must outlive that reader. openBytes holds bytes of its own.
    EXPECT_EQ(inMemory->bytes().data(), archive.data());
    EXPECT_NE(owned->bytes().data(), archive.data());
    for (const ZipReader* reader : {inMemory.get(), owned.get()}) {
        EXPECT_EQ(reader->entryCount(), 2u);
        // The two entries differ in content and method, so extracting by name also proves that the
        // first one was chosen.
        EXPECT_EQ(reader->locate("a.txt"), 0u); // the first of a repeated name
        EXPECT_EQ(reader->extract("a.txt"), bytesOf("alpha"));
    }
}

TEST(ZipReader, RefusesFilesThatAreNotArchives) {
    TempFolder temp;
    writeBytes(temp / "text.zip", bytesOf("this is not a zip archive at all, only some text"));
    writeBytes(temp / "empty.zip", {});
    std::filesystem::create_directories(temp / "folder.zip");
    // Four ways to fail: no zip structure, no bytes, a folder in place of a file, and a path that
    // was never created. The error starts empty on each round, so the text must come from that
    // attempt.
    for (const char* name : {"text.zip", "empty.zip", "folder.zip", "missing.zip"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(ZipReader::openFile(temp / name, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(ZipReader, RefusesEveryTruncationOfAnArchive) {
    ZipWriter writer;
    writer.add("one.txt", sampleData(1000, 6), mavlen::zip::kMethodDeflate);
    writer.add("two.txt", "two");
    const std::vector<uint8_t> archive = writer.finish();
    // The full length is left out because that archive is valid. It has no comment, so its end
    // record is the last 22 bytes, and even the longest prefix loses part of that record.
    for (size_t length = 0; length < archive.size(); ++length) {
        std::string error;
        std::unique_ptr<ZipReader> reader =
            ZipReader::openMemory(std::span<const uint8_t>(archive.data(), length), error);
        EXPECT_EQ(reader, nullptr) << "prefix of " << length << " bytes";
    }
}

namespace {

// Overwrites four bytes in place, lowest first, to match the archive's byte order. There is no
// bounds check, so the position must leave room for all four.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

} // namespace

TEST(ZipReader, RefusesDirectoriesAndEntriesThatPointOutside) {
    ZipWriter writer;
    writer.add("one.txt", "first entry");
    writer.add("two.txt", "second entry");
    const std::vector<uint8_t> good = writer.finish();
    // Works because finish was called without a comment, leaving the 22-byte end record as the
    // last thing in the archive.
    const size_t end = good.size() - 22;
    // Two bytes of the offset are enough for an archive this small. The local parts take 30 + 7 +
    // 11 = 48 and 30 + 7 + 12 = 49 bytes, so the directory starts at 97.
    const size_t directory = good[end + 16] | good[end + 17] << 8;
    // A central header has 46 fixed bytes before its name, and "one.txt" adds 7, which puts the
    // second header at 97 + 53 = 150.
    const size_t second = directory + 46 + 7; // the second central header

    struct Case {
        const char* what;
        // Changes a fresh copy of the good archive at positions counted from the records above. In
        // the overlap case both sizes become 40, so they still agree, but the first entry's data
        // then runs from 37 to 77, past the second local header at 48.
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"directory offset past the end", [&](auto& b) { put32(b, end + 16, uint32_t(b.size() + 100)); }},
        {"directory size past the end", [&](auto& b) { put32(b, end + 12, 0x10000); }},
        {"more entries than fit", [&](auto& b) { put16(b, end + 10, 3); put16(b, end + 8, 3); }},
        {"local header offset past the end", [&](auto& b) { put32(b, second + 42, 0x7FFFFFF0); }},
        {"local header offset inside the directory", [&](auto& b) { put32(b, second + 42, uint32_t(directory)); }},
        {"compressed size past the directory", [&](auto& b) { put32(b, second + 20, 0x100000); }},
        {"first entry's data covers the second", [&](auto& b) { put32(b, directory + 20, 40); put32(b, directory + 24, 40); }},
        {"two entries on one local header", [&](auto& b) { put32(b, second + 42, 0); }},
        {"name differs from the local header", [&](auto& b) { b[second + 46] = 'T'; }},
        {"bad local signature", [&](auto& b) { b[0] = 'Q'; }},
        {"multi-disk", [&](auto& b) { put16(b, end + 4, 1); }},
    };
    {
        // The undamaged archive must open, otherwise the refusals below would say nothing about
        // the damage.
        std::string error;
        ASSERT_NE(ZipReader::openMemory(good, error), nullptr) << error;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        std::string error;
        EXPECT_EQ(ZipReader::openMemory(bad, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(ZipReader, RefusesUnsafeNamesFromPythonAndOtherWriters) {
    TempFolder temp;
    for (const char* name : {"../escape.txt", "mods/../../escape.txt", "/etc/passwd", "..", "safe/.."}) {
        SCOPED_TRACE(name);
        const std::string archive = (temp / "bad.zip").string();
        // Each archive also holds a harmless entry, so a refusal shows that one bad name is enough
        // to reject the whole archive on opening.
        python("import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
               "    z.writestr('fine.txt', b'ok')\n"
               "    z.writestr(zipfile.ZipInfo(sys.argv[2]), b'evil')\n",
               quote(archive) + " " + quote(name));
        std::string error;
        EXPECT_EQ(ZipReader::openFile(archive, error), nullptr);
        // The wording is checked so that a refusal for some other reason, such as a malformed
        // archive, does not pass for the name check.
        EXPECT_NE(error.find("safe relative path"), std::string::npos) << error;
    }
    // Names python would rewrite, written raw.
    for (const std::string& name : {std::string("C:/windows/evil.dll"), std::string("a\\..\\..\\evil"), std::string("nul\0.txt", 8)}) {
        // ZipWriter stores the name's bytes unchanged. The name with a zero byte is built with an
        // explicit length of 8, as the literal alone would end after "nul".
        ZipWriter writer;
        writer.add(name, "evil");
        std::string error;
        EXPECT_EQ(ZipReader::openBytes(writer.finish(), error), nullptr) << name;
    }

    // Two dots are refused as a whole path component, not as part of a name, so "..hidden" and
    // "a..b/c" pass. A backslash counts as a separator, and a drive-like colon, a zero byte and an
    // empty name are refused. A leading "./" is allowed.
    struct NameCase {
        std::string name;
        bool safe;
    } names[] = {
        {"mod.json", true},        {"a/b/c.txt", true},    {"folder/", true},        {"..hidden", true},
        {"a..b/c", true},          {"./a", true},          {"", false},              {"..", false},
        {"a/../b", false},         {"a/..", false},        {"/abs", false},          {"\\abs", false},
        {"a\\..\\b", false},       {"c:relative", false},  {std::string("a\0b", 3), false},
    };
    for (const NameCase& c : names) EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
}

TEST(ZipReader, RefusesEntriesWhoseDataDisagreesWithTheDirectory) {
    const std::vector<uint8_t> data = sampleData(5000, 7);
    struct Case {
        const char* what;
        uint16_t method;
        int64_t sizeChange;   // added to the declared uncompressed size
        bool breakCrc;
        // Part of the expected error text, which shows that the intended check refused the entry
        // and not another one.
        const char* why;
    } cases[] = {
        {"deflate declared one byte short", 8, -1, false, "larger than its declared size"},
        {"deflate declared one byte long", 8, +1, false, "smaller than its declared size"},
        {"zstd declared one byte short", 93, -1, false, "larger than its declared size"},
        {"zstd declared one byte long", 93, +1, false, "smaller than its declared size"},
        {"stored declared longer than stored", 0, +1, false, "sizes differ"},
        {"deflate with a wrong CRC", 8, 0, true, "CRC-32"},
        {"stored with a wrong CRC", 0, 0, true, "CRC-32"},
        {"zstd with a wrong CRC", 93, 0, true, "CRC-32"},
        {"deflate declaring more than deflate can hold", 8, 100000000, false, "more data than"},
        {"declared beyond the largest entry", 93, int64_t(ZipReader::kMaxEntrySize), false, "too large"},
        // A few hundred bytes of Zstandard claiming 2 GiB: refused before the output is allocated.
        {"zstd declaring more than zstd can hold", 93, int64_t(ZipReader::kMaxEntrySize) - 5000, false,
         "\"entry.bin\" declares more data than its Zstandard stream can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipWriter writer;
        writer.zip64 = true; // sizes of any width
        ZipWriter::Entry& entry = writer.add("entry.bin", data, c.method);
        // Changes the directory's value alone, as the local header is already written. The data
        // has 5000 bytes, so -1 declares 4999. The last case declares exactly kMaxEntrySize, which
        // passes the size limit and must fail on what the stream can hold, while the case before
        // it goes 5000 bytes over the limit.
        entry.uncompressedSize = uint64_t(int64_t(entry.uncompressedSize) + c.sizeChange);
        // Flipping one bit is enough to make the checksum wrong while the data and sizes stay
        // right.
        if (c.breakCrc) entry.crc ^= 1;
        std::string error;
        std::unique_ptr<ZipReader> reader = ZipReader::openBytes(writer.finish(), error);
        // Opening must succeed, since these contradictions are meant to be found during
        // extraction.
        ASSERT_NE(reader, nullptr) << error;
        std::vector<uint8_t> out;
        EXPECT_FALSE(reader->extract(0, out, error));
        // A failed extraction must leave nothing in the output, even where the fault shows up
        // after data has been decompressed, as with a wrong CRC.
        EXPECT_TRUE(out.empty());
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // In pieces: the same refusal, and never more than the declared size handed out.
        uint64_t given = 0;
        // Without this, the text left by the extraction above could satisfy the second check.
        error.clear();
        EXPECT_FALSE(reader->extractChunked(
            0, [&](uint64_t, const uint8_t*, size_t size) { given += size; return true; }, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // The receiver may have been given some bytes before the failure, but the declared size is
        // their upper limit.
        EXPECT_LE(given, reader->stat(0).uncompressedSize);
    }
}

// Pieces of at most kChunkSize, in order and each at its offset, make the
// entry; a receiver that refuses stops it.
TEST(ZipReader, ExtractsInPiecesForEveryMethod) {
    // Three full pieces and a rest of 123 bytes, so the data crosses several piece borders and
    // ends with a short piece.
    const std::vector<uint8_t> data = sampleData(3 * ZipReader::kChunkSize + 123, 9);
    for (uint16_t method : {uint16_t(0), uint16_t(8), uint16_t(93)}) {
        SCOPED_TRACE(method);
        ZipWriter writer;
        writer.add("entry.bin", data, method);
        writer.add("empty.bin", std::vector<uint8_t>{}, method);
        std::string error;
        std::unique_ptr<ZipReader> reader = ZipReader::openBytes(writer.finish(), error);
        ASSERT_NE(reader, nullptr) << error;
        std::vector<uint8_t> out;
        bool ordered = true;
        ASSERT_TRUE(reader->extractChunked(
            0,
            [&](uint64_t offset, const uint8_t* bytes, size_t size) {
                // The offset has to equal the number of bytes collected so far, which rules out
                // gaps, overlaps and a changed order. An empty piece also counts as wrong.
                ordered = ordered && offset == out.size() && size > 0 && size <= ZipReader::kChunkSize;
                out.insert(out.end(), bytes, bytes + size);
                return true;
            },
            error))
            << error;
        EXPECT_TRUE(ordered);
        EXPECT_EQ(out, data);
        size_t calls = 0;
        // The comma expression counts the call and returns true, so an empty entry has to succeed
        // without the receiver being called at all.
        EXPECT_TRUE(reader->extractChunked(1, [&](uint64_t, const uint8_t*, size_t) { return ++calls, true; }, error));
        EXPECT_EQ(calls, 0u);
        calls = 0;
        // Accepts the first piece and refuses the second. Exactly two calls then show that nothing
        // more is handed out after the refusal, which is reported as an error.
        EXPECT_FALSE(reader->extractChunked(0, [&](uint64_t, const uint8_t*, size_t) { return ++calls < 2; }, error));
        EXPECT_EQ(calls, 2u);
        EXPECT_NE(error.find("stopped"), std::string::npos) << error;
    }
}

TEST(ZipReader, RefusesCorruptStreamsUnknownMethodsAndEncryption) {
    TempFolder temp;
    const std::vector<uint8_t> data = sampleData(5000, 8);
    std::vector<uint8_t> deflated = deflateRaw(data);
    // Half a deflate stream has no end, and the Zstandard frame below loses its last three bytes,
    // so both break off before the declared data is complete.
    deflated.resize(deflated.size() / 2);
    std::vector<uint8_t> zstd = zstdCompress(data);
    zstd.resize(zstd.size() - 3);
    std::vector<uint8_t> garbage = bytesOf("\xff\xff\xff\xff garbage");
    // The checksum and size of the real data are declared for the broken streams, so the directory
    // gives no hint and the fault lies in the streams.
    const uint32_t crc = uint32_t(crc32_z(0, data.data(), data.size()));
    ZipWriter writer;
    writer.addRaw("half.deflate", deflated, 8, crc, data.size());
    writer.addRaw("cut.zstd", zstd, 93, crc, data.size());
    writer.addRaw("garbage.deflate", garbage, 8, crc, data.size());
    writer.addRaw("garbage.zstd", garbage, 93, crc, data.size());
    // Has to stay the last entry: error is overwritten on each extraction, and the check after the
    // loop reads the text left by this one.
    writer.addRaw("bzip2.bin", garbage, 12, crc, data.size());
    std::string error;
    std::unique_ptr<ZipReader> reader = ZipReader::openBytes(writer.finish(), error);
    // The archive's structure is sound, so it opens; the contents are not examined until an entry
    // is extracted.
    ASSERT_NE(reader, nullptr) << error;
    for (const ZipEntry& entry : reader->entries()) {
        std::vector<uint8_t> out;
        EXPECT_FALSE(reader->extract(entry.index, out, error)) << entry.name;
    }
    EXPECT_NE(error.find("unsupported compression method 12"), std::string::npos) << error;

    writeBytes(temp / "in/secret.txt", bytesOf("secret"));
    runOrThrow("cd " + quote((temp / "in").string()) + " && zip -q -P password " + quote((temp / "e.zip").string()) +
               " secret.txt");
    std::unique_ptr<ZipReader> encrypted = openOrFail(temp / "e.zip");
    ASSERT_NE(encrypted, nullptr);
    // An encrypted entry does not stop the archive from opening. It is marked as such in the entry
    // table, and the refusal comes with the attempt to extract it.
    EXPECT_TRUE(encrypted->stat(0).isEncrypted);
    std::vector<uint8_t> out;
    EXPECT_FALSE(encrypted->extract(0, out, error));
    EXPECT_NE(error.find("encrypted"), std::string::npos);
}
