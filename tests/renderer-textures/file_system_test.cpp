// Pack file systems: folder walks against `find -type f`, confinement to the
// pack root, and zip packs from python's zipfile, `zip` and zstd frames read
// equal to `unzip -p` or the source bytes.
#include "textures/file_system.h"
#include "textures/file_system_zip.h"
#include "textures_test_support.h"

#include <deadline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <tuple>
#include <set>
#include <sstream>

using textures_test::quote;
namespace fs = std::filesystem;

namespace {

std::set<std::string> walk(Lumra::FileSystem& fileSystem) {
    std::set<std::string> paths;
    auto it = fileSystem.begin();
    while (!it->equals(*fileSystem.end())) {
        const std::string& first = it->currentPath();
        EXPECT_EQ(&first, &it->currentPath()); // computed once per position
        EXPECT_TRUE(paths.insert(first).second) << "twice: " << first;
        it->increment();
    }
    return paths;
}

std::string load(Lumra::FileSystem& fileSystem, const std::string& path) {
    const size_t size = fileSystem.getSize(path);
    std::string bytes(size, '\0');
    EXPECT_TRUE(fileSystem.load(path, reinterpret_cast<uint8_t*>(bytes.data()), size)) << path;
    return bytes;
}

} // namespace

TEST(TexturesFileSystemDirectory, WalkAgreesWithFind) {
    textures_test::TempFolder folder;
    const fs::path root = folder / "pack";
    for (const char* name : {"a.dds", "sub/b.png", "sub/deeper/c.txt", "sub/deeper/d e.png", "é/ü.dds", ".hidden"}) {
        textures_test::writeFile(root / name, name);
    }
    fs::create_directories(root / "empty/also-empty");

    Lumra::FileSystemDirectory directory(root);
    std::istringstream found(textures_test::run("cd " + quote(root.string()) + " && find . -type f -printf '%P\\n'"));
    std::set<std::string> expected;
    for (std::string line; std::getline(found, line);) expected.insert(line);
    EXPECT_EQ(walk(directory), expected);
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected.count("sub/deeper/d e.png"), 1u);

    // Empty folders, or only empty subfolders: begin is end at once.
    Lumra::FileSystemDirectory empty(root / "empty");
    EXPECT_TRUE(empty.begin()->equals(*empty.end()));
    EXPECT_EQ(empty.end(), empty.end());
    // A missing root raises the platform's error on walking, not on construction.
    Lumra::FileSystemDirectory missing(root / "nothing-here");
    EXPECT_THROW(missing.begin(), fs::filesystem_error);
    EXPECT_FALSE(missing.exists("a.dds"));
}

TEST(TexturesFileSystemDirectory, QueriesAndLoads) {
    textures_test::TempFolder folder;
    const fs::path root = folder / "pack";
    textures_test::writeFile(root / "ten.bin", "0123456789");
    textures_test::writeFile(root / "sub/x.png", "x");
    Lumra::FileSystemDirectory directory(root);

    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xAB);
    EXPECT_TRUE(directory.load("ten.bin", buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    EXPECT_TRUE(std::all_of(buffer + 10, buffer + 16, [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(directory.getSize("ten.bin"), 10u);
    EXPECT_EQ(load(directory, "sub/x.png"), "x");

    EXPECT_FALSE(directory.exists(""));
    EXPECT_TRUE(directory.exists("sub"));
    EXPECT_TRUE(directory.exists("sub/x.png"));
    EXPECT_EQ(directory.makeCanonical("sub/./x.png"), "sub/x.png");
    EXPECT_EQ(directory.makeCanonical("sub/../ten.bin"), "");

    EXPECT_EQ(directory.getSize("nope"), 0u);
    EXPECT_FALSE(directory.load("nope", buffer, sizeof(buffer)));
    EXPECT_EQ(directory.makeCanonical("nope"), "");
}

TEST(TexturesFileSystemDirectory, PathsStayInsideTheRoot) {
    textures_test::TempFolder folder;
    const fs::path root = folder / "pack";
    textures_test::writeFile(folder / "secret.txt", "secret");
    textures_test::writeFile(root / "inside.txt", "inside");
    fs::create_directories(root / "sub");
    fs::create_symlink(folder / "secret.txt", root / "leak.txt");
    fs::create_directory_symlink(folder.path, root / "sub/up");
    fs::create_symlink(root / "inside.txt", root / "sub/alias.txt");
    Lumra::FileSystemDirectory directory(root);

    uint8_t buffer[16];
    for (const std::string& path : {std::string("../secret.txt"), std::string("sub/../../secret.txt"),
                                    (folder / "secret.txt").string(), std::string("leak.txt"),
                                    std::string("sub/up/secret.txt")}) {
        EXPECT_FALSE(directory.load(path, buffer, sizeof(buffer))) << path;
        EXPECT_EQ(directory.getSize(path), 0u) << path;
        EXPECT_FALSE(directory.exists(path)) << path;
        EXPECT_EQ(directory.makeCanonical(path), "") << path;
    }
    // A link that stays inside is followed; its canonical form is the target.
    EXPECT_EQ(directory.makeCanonical("sub/alias.txt"), "inside.txt");
    EXPECT_EQ(load(directory, "sub/alias.txt"), "inside");
    // The walk passes over the link that leaves and never descends linked
    // folders; the inner link comes out as its target.
    std::vector<std::string> paths;
    for (auto it = directory.begin(); !it->equals(*directory.end()); it->increment()) paths.push_back(it->currentPath());
    EXPECT_EQ(paths, (std::vector<std::string>{"inside.txt", "inside.txt"}));
}

TEST(TexturesFileSystemZip, PythonZipfileArchiveWithSubdirectory) {
    textures_test::TempFolder folder;
    const fs::path archive = folder / "pack.tpz";
    textures_test::python("make_zip.py", "python " + quote(archive.string()));

    auto whole = Lumra::FileSystemZip::create(archive);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(walk(*whole), (std::set<std::string>{"pack/deflated.bin", "pack/stored.txt", "pack/sub/deep.png",
                                                   "outside.txt", "pack/back/slash.dds", "pack/zip64.bin",
                                                   "pack/empty.dds"}));
    for (const char* name : {"pack/deflated.bin", "pack/stored.txt", "pack/sub/deep.png", "outside.txt",
                             "pack/zip64.bin"}) {
        EXPECT_EQ(load(*whole, name), textures_test::run(std::string(TEXTURES_UNZIP) + " -p " +
                                                         quote(archive.string()) + " " + quote(name)))
            << name;
    }

    auto pack = Lumra::FileSystemZip::create(archive, "pack");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(walk(*pack), (std::set<std::string>{"deflated.bin", "stored.txt", "sub/deep.png", "back/slash.dds",
                                                  "zip64.bin", "empty.dds"}));
    EXPECT_EQ(load(*pack, "back/slash.dds"), "backslash name");
    EXPECT_EQ(load(*pack, "empty.dds"), "");
    EXPECT_TRUE(pack->exists("sub/deep.png"));
    EXPECT_FALSE(pack->exists("SUB/deep.png"));
    EXPECT_FALSE(pack->exists("sub"));
    EXPECT_EQ(pack->makeCanonical("whatever/it/is"), "whatever/it/is");
    EXPECT_EQ(pack->getSize("deflated.bin"), 10240u);
    EXPECT_EQ(pack->getSize("outside.txt"), 0u);

    // A destination smaller than the entry is refused; a larger one is written only as far as the entry.
    std::string small(100, '\0');
    EXPECT_FALSE(pack->load("deflated.bin", reinterpret_cast<uint8_t*>(small.data()), small.size()));
    std::string large(20, '#');
    EXPECT_TRUE(pack->load("stored.txt", reinterpret_cast<uint8_t*>(large.data()), large.size()));
    EXPECT_EQ(large, std::string("stored bytes\n") + "#######");
    EXPECT_FALSE(pack->load("absent", reinterpret_cast<uint8_t*>(large.data()), large.size()));
}

TEST(TexturesFileSystemZip, InfoZipArchiveAndZstdEntries) {
    textures_test::TempFolder folder;
    const fs::path source = folder / "src";
    std::string big;
    for (int i = 0; i < 5000; i++) big += std::to_string(i * 7919 % 1000) + ",";
    textures_test::writeFile(source / "big.csv", big);
    textures_test::writeFile(source / "dir/small.txt", "small");
    const fs::path archive = folder / "info.zip";
    textures_test::run("cd " + quote(source.string()) + " && " + TEXTURES_ZIP + " -q -r " + quote(archive.string()) +
                       " .");
    auto info = Lumra::FileSystemZip::create(archive);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(walk(*info), (std::set<std::string>{"big.csv", "dir/small.txt"}));
    EXPECT_EQ(load(*info, "big.csv"), big);
    EXPECT_EQ(load(*info, "dir/small.txt"), "small");

    const fs::path zstd = folder / "zstd.tpz";
    textures_test::python("make_zip.py", "zstd " + quote(zstd.string()) + " " + quote((source / "big.csv").string()) +
                                             " " + quote((source / "dir/small.txt").string()));
    auto frames = Lumra::FileSystemZip::create(zstd);
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(load(*frames, "big.csv"), big);
    EXPECT_EQ(load(*frames, "small.txt"), "small");

    // A frame that decodes to fewer bytes than stated is a failure, never stale bytes.
    const fs::path bad = folder / "bad.tpz";
    textures_test::python("make_zip.py", "badzstd " + quote(bad.string()) + " " + quote((source / "big.csv").string()));
    auto short_ = Lumra::FileSystemZip::create(bad);
    ASSERT_NE(short_, nullptr);
    std::string destination(big.size() + 1, '\0');
    EXPECT_FALSE(short_->load("short.bin", reinterpret_cast<uint8_t*>(destination.data()), destination.size()));

    // Deflate streams that end before or after their stated size, and data
    // whose CRC-32 differs, fail too.
    const fs::path deflate = folder / "deflate.tpz";
    textures_test::python("make_zip.py",
                          "baddeflate " + quote(deflate.string()) + " " + quote((source / "big.csv").string()));
    auto damaged = Lumra::FileSystemZip::create(deflate);
    ASSERT_NE(damaged, nullptr);
    for (const char* name : {"long.bin", "short.bin", "crc.bin"}) {
        EXPECT_FALSE(damaged->load(name, reinterpret_cast<uint8_t*>(destination.data()), destination.size())) << name;
    }
    EXPECT_EQ(load(*damaged, "good.bin"), big);
}

TEST(TexturesFileSystemZip, RefusedArchives) {
    textures_test::TempFolder folder;
    EXPECT_EQ(Lumra::FileSystemZip::create(folder / "missing.tpz"), nullptr);
    textures_test::writeFile(folder / "short.tpz", "PK\x05\x06");
    EXPECT_EQ(Lumra::FileSystemZip::create(folder / "short.tpz"), nullptr);
    textures_test::writeFile(folder / "empty.tpz", "");
    EXPECT_EQ(Lumra::FileSystemZip::create(folder / "empty.tpz"), nullptr);
    // Names that leave the pack make the zip reader refuse the archive.
    textures_test::run(std::string(TEXTURES_PYTHON3) + " -c " +
                       quote("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('../up.dds', b'x'); "
                             "z.close()") +
                       " " + quote((folder / "up.tpz").string()));
    EXPECT_EQ(Lumra::FileSystemZip::create(folder / "up.tpz"), nullptr);
}

// Declared sizes are what callers allocate: entries that claim more than their
// data can hold are left out of the pack, and a repeated name reads as its
// first entry, as the zip reader's lookup does.
TEST(TexturesFileSystemZip, ClaimsPastTheDataAndRepeatedNames) {
    textures_test::TempFolder folder;
    const fs::path archive = folder / "claims.tpz";
    textures_test::python("make_zip.py", "claims " + quote(archive.string()));
    // Python's zipfile sees the sizes as stated and both copies of the name.
    const std::string listing = textures_test::run(
        std::string(TEXTURES_PYTHON3) + " -c " +
        quote("import zipfile,sys; print(sorted((i.filename, i.file_size) for i in "
              "zipfile.ZipFile(sys.argv[1]).infolist()))") +
        " " + quote(archive.string()));
    EXPECT_NE(listing.find("('huge.deflate', 4294967294)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("('huge.zstd', 2147483648)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("('twice.txt', 5), ('twice.txt', 6)"), std::string::npos) << listing;

    auto pack = Lumra::FileSystemZip::create(archive);
    ASSERT_NE(pack, nullptr);
    for (const char* name : {"huge.deflate", "huge.zstd", "lumra.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pack->getSize(name), 0u);
        EXPECT_FALSE(pack->exists(name));
    }
    EXPECT_EQ(walk(*pack), (std::set<std::string>{"twice.txt"}));
    EXPECT_EQ(load(*pack, "twice.txt"), "first");
}

// Files of a pack folder that are not regular files, or are larger than any
// pack file may be, have no size, and only regular files load: no block, no
// huge allocation.
TEST(TexturesFileSystemDirectory, OddFilesHaveNoSizeAndDoNotLoad) {
    textures_test::TempFolder folder;
    const fs::path root = folder / "pack";
    fs::create_directories(root / "folder.png");
    ASSERT_EQ(::mkfifo((root / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root / "zero.png");
    textures_test::writeFile(root / "sparse.png", "x");
    fs::resize_file(root / "sparse.png", 3ull << 30);
    const struct Case {
        const char* name;
        const char* printed;
        bool loads;  // into a caller's buffer of its own size
    } cases[] = {
        {"folder.png", "", false},
        {"fifo.png", "", false},
        {"zero.png", "", false},
        {"sparse.png", "Texture pack file sparse.png is larger than 2 GiB; ignored.\n", true},
    };
    Lumra::FileSystemDirectory pack(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [size, printed, loaded] = test_support::within(std::chrono::seconds(20), [&] {
            testing::internal::CaptureStderr();
            const size_t size = pack.getSize(c.name);
            const std::string printed = testing::internal::GetCapturedStderr();
            uint8_t destination[16];
            return std::make_tuple(size, printed, pack.load(c.name, destination, sizeof destination));
        });
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(loaded, c.loads);
    }
    // A walk passes over all of them.
    EXPECT_EQ(walk(pack), (std::set<std::string>{"sparse.png"}));
}
