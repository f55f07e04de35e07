/*
 * Exercises the two package handles, one over zip archives on disk or in memory and one over
 * folders, and the loading of native libraries. A handle's constructor reports through an error
 * reference, so the tests look at that variable before the next handle overwrites it. Reads then
 * return bytes and set an `exists` flag, which is what tells an empty file from a missing one,
 * while read_error() keeps the reason of a refused read. Packages are built fresh in temporary
 * folders, good ones by real zip tools and damaged ones by a writer whose entries can be altered.
 */
#include "mavlen/mods/mod_manifest.h"
#include "mavlen/mods/mod_packages.h"

#include "mod_fixtures.h"

#include <deadline.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <utility>

using namespace mods_test;
using mavlen::mods::DynamicLibrary;
using mavlen::mods::LooseModFileHandle;
using mavlen::mods::ModOpenError;
using mavlen::mods::ZipModFileHandle;

TEST(ModPackages, ZipPackagesReadEntriesByTheirExactName) {
    TempFolder temp;
    const std::map<std::string, std::string> files = {
        {"mod.json", manifest("zipped").dump()}, {"mod_binary.bin", std::string(5000, 'b')}, {"sub/inner.txt", "inner"}};
    // The python helper lists just the top level of its staging folder, so a nested file would not
    // reach its archive; sub/inner.txt is therefore given to the zip tool alone.
    write_python_zip(temp / "python.nmd", {{"mod.json", files.at("mod.json")}, {"mod_binary.bin", files.at("mod_binary.bin")}});
    write_cli_zip(temp / "cli.nmd", files);
    for (const char* name : {"python.nmd", "cli.nmd"}) {
        SCOPED_TRACE(name);
        ModOpenError error = ModOpenError::Good;
        ZipModFileHandle handle(temp / name, error);
        ASSERT_EQ(error, ModOpenError::Good);
        // Starts as false so that the first read has to set it; the later mismatch in letter case
        // has to turn it back.
        bool exists = false;
        EXPECT_EQ(handle.read_file("mod.json", exists), bytes_of(files.at("mod.json")));
        EXPECT_TRUE(exists);
        EXPECT_EQ(handle.read_file("mod_binary.bin", exists), bytes_of(files.at("mod_binary.bin")));
        EXPECT_TRUE(handle.file_exists("mod.json"));
        // Letter case is respected.
        EXPECT_TRUE(handle.read_file("MOD.JSON", exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_FALSE(handle.file_exists("Mod.json"));
        EXPECT_FALSE(handle.file_exists("missing.bin"));
    }
    // The zip tool adds folders as entries of their own; paths below the root read too.
    ModOpenError error = ModOpenError::Good;
    ZipModFileHandle cli(temp / "cli.nmd", error);
    bool exists = false;
    EXPECT_EQ(cli.read_file("sub/inner.txt", exists), bytes_of("inner"));

    // The vector is declared before the handle, so the bytes behind the span outlive it.
    const std::vector<uint8_t> bytes = zip_test::readBytes(temp / "python.nmd");
    ZipModFileHandle in_memory(std::span<const uint8_t>(bytes), error);
    ASSERT_EQ(error, ModOpenError::Good);
    EXPECT_EQ(in_memory.read_file("mod.json", exists), bytes_of(files.at("mod.json")));
}

TEST(ModPackages, ZipPackagesReportUnreadableFilesAndBadArchives) {
    TempFolder temp;
    zip_test::writeText(temp / "text.nmd", "not a zip archive");
    ModOpenError error = ModOpenError::Good;
    // A path that cannot be opened gives ReadError, while a file that is there but holds no
    // archive gives InvalidZip.
    ZipModFileHandle missing(temp / "missing.nmd", error);
    EXPECT_EQ(error, ModOpenError::ReadError);
    ZipModFileHandle text(temp / "text.nmd", error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);
    bool exists = true;
    // A handle whose constructor reported an error can still be asked: its entries read as
    // missing. `exists` starts as true here, so the false comes from the call.
    EXPECT_TRUE(text.read_file("mod.json", exists).empty());
    EXPECT_FALSE(exists);
    // These four bytes are the signature of a zip's end record, but the whole buffer is 10 bytes
    // and that record needs at least 22. Finding the signature must not be enough to go on
    // reading.
    const std::vector<uint8_t> junk = bytes_of("PK\x05\x06 short");
    ZipModFileHandle from_memory(std::span<const uint8_t>(junk), error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);

    // An entry that fails to extract reads as missing, with the reason kept;
    // a Zstandard entry declaring 2 GiB from a few bytes is refused unallocated.
    zip_test::ZipWriter writer;
    // add() hands back the entry so that its recorded fields can be changed before finish() writes
    // them. Flipping one bit of the checksum leaves the data intact but makes the comparison after
    // extraction fail.
    writer.add("mod.json", "{}", 8).crc ^= 1;
    writer.zip64 = true;
    // The real content is 5000 bytes against a declared 2147483648. The cast comes before the
    // shift because 1 << 31 on a 32-bit int is negative and would widen to a far larger 64-bit
    // size.
    writer.add("mod_binary.bin", std::string(5000, 'z'), 93).uncompressedSize = uint64_t(1) << 31;
    writer.add("thumb.png", "png");
    const std::vector<uint8_t> archive = writer.finish();
    // Opening succeeds although two entries are bad: damage inside an entry shows when that entry
    // is read and leaves its neighbours readable.
    ZipModFileHandle corrupt(std::span<const uint8_t>(archive), error);
    ASSERT_EQ(error, ModOpenError::Good);
    // The order matters: the missing entry comes after two failures, so its empty reason also
    // shows that an earlier reason is not carried over.
    const struct {
        const char* name;
        const char* why;
    } refused[] = {
        {"mod.json", "\"mod.json\": CRC-32 mismatch"},
        {"mod_binary.bin", "\"mod_binary.bin\" declares more data than its Zstandard stream can hold"},
        {"missing.bin", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(corrupt.read_file(c.name, exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_EQ(corrupt.read_error(), c.why);
    }
    // A good read clears the reason.
    EXPECT_EQ(corrupt.read_file("thumb.png", exists), bytes_of("png"));
    EXPECT_EQ(corrupt.read_error(), "");
}

// Files of a folder package that are not regular files, or larger than any
// package file, are refused with their reason: never a block on a FIFO, never
// an allocation of a sparse file's whole size.
TEST(ModPackages, FolderPackagesRefuseOddFilesWithAReason) {
    TempFolder temp;
    write_folder(temp / "mod", {{"mod.json", "{}"}});
    const std::filesystem::path root = temp / "mod";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((root / "fifo.bin").c_str(), 0600), 0);
    // A read to the end of this device would never finish. The link itself is harmless, so the
    // refusal depends on what it points to.
    std::filesystem::create_symlink("/dev/zero", root / "zero.bin");
    std::filesystem::create_directories(root / "folder.bin");
    zip_test::writeText(root / "sparse.bin", "x");
    // Growing the file this way writes no data, but the temporary folder's file system must
    // support a file of this size.
    std::filesystem::resize_file(root / "sparse.bin", 1ull << 41);  // 2 TiB
    // An odd file gives a reason, whereas a folder under a file's name counts as simply missing
    // and gives none.
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"fifo.bin", "\"fifo.bin\": it is not a regular file"},
        {"zero.bin", "\"zero.bin\": it is not a regular file"},
        {"sparse.bin", "\"sparse.bin\": it is too large"},
        {"folder.bin", ""},
        {"missing.bin", ""},
    };
    ModOpenError error = ModOpenError::Good;
    LooseModFileHandle handle(root, error);
    ASSERT_EQ(error, ModOpenError::Good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The read goes through a limit of 20 seconds because a wrong one could block or run on.
        // Both results come back by value as (empty, exists), and `exists` starts as true so that
        // false has to be set by the call.
        const auto read = test_support::within(std::chrono::seconds(20), [&] {
            bool exists = true;
            const bool empty = handle.read_file(c.name, exists).empty();
            return std::make_pair(empty, exists);
        });
        EXPECT_EQ(read, std::make_pair(true, false));
        EXPECT_EQ(handle.read_error(), c.why);
    }
}

TEST(ModPackages, FolderPackagesReadFilesAndTreatFoldersAsMissing) {
    TempFolder temp;
    write_folder(temp / "mod", {{"mod.json", "{}"}, {"empty.bin", ""}, {"deep/file.txt", "deep"}});
    std::filesystem::create_directories(temp / "mod" / "thumb.dds");
    ModOpenError error = ModOpenError::Good;
    LooseModFileHandle handle(temp / "mod", error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = false;
    EXPECT_EQ(handle.read_file("mod.json", exists), bytes_of("{}"));
    EXPECT_TRUE(exists);
    // An empty result with `exists` true is an empty file; the folder thumb.dds below gives the
    // same empty result with `exists` false.
    EXPECT_TRUE(handle.read_file("empty.bin", exists).empty());
    EXPECT_TRUE(exists);
    EXPECT_EQ(handle.read_file("deep/file.txt", exists), bytes_of("deep"));
    EXPECT_TRUE(handle.read_file("thumb.dds", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_FALSE(handle.file_exists("thumb.dds"));
    EXPECT_FALSE(handle.file_exists("missing"));
    EXPECT_TRUE(handle.file_exists("empty.bin"));

    // The path exists but is a file, and the folder handle takes nothing but a folder as its root.
    LooseModFileHandle file(temp / "mod" / "mod.json", error);
    EXPECT_EQ(error, ModOpenError::NotFileOrFolder);
}

TEST(ModPackages, NativeLibrariesLoadWithTheirInterfaceVersion) {
    DynamicLibrary with(MAVLEN_NATIVE_WITH_VERSION);
    ASSERT_TRUE(with.good());
    EXPECT_EQ(with.get_api_version(), 1);
    // The symbol comes back untyped, so the cast has to match the C definition, int answer(void).
    // The null check must stop the test, as the next step calls through the pointer.
    auto* answer = reinterpret_cast<int (*)()>(with.get_symbol("answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(with.get_symbol("no_such_function"), nullptr);

    DynamicLibrary without(MAVLEN_NATIVE_WITHOUT_VERSION);
    ASSERT_TRUE(without.good());
    // A library without the version export still loads and is good(); the version -1 is what marks
    // the absence, so a caller has to check both.
    EXPECT_EQ(without.get_api_version(), -1);

    TempFolder temp;
    zip_test::writeText(temp / "fake.so", "not a library");
    DynamicLibrary fake(temp / "fake.so");
    EXPECT_FALSE(fake.good());
    // Looking up a symbol in a library that failed to load gives null, as an unknown name does in
    // a loaded one.
    EXPECT_EQ(fake.get_symbol("answer"), nullptr);
    DynamicLibrary missing(temp / "missing.so");
    EXPECT_FALSE(missing.good());
}

TEST(ModPackages, NativeLibrariesLieBesideThePackage) {
    // The package's own name plays no part: its last path component is replaced by the library's
    // name plus the suffix, so fancy.nmd and "helper" give helper.so in the same folder.
    EXPECT_EQ(mavlen::mods::native_library_path("/data/mods/fancy.nmd", "helper"),
              std::filesystem::path("/data/mods/helper.so"));
    EXPECT_EQ(mavlen::mods::native_library_suffix, ".so");
}
