/*
 * Runs the mod manager's package discovery against real packages that each test writes into a
 * temporary mods folder as zips or plain folders. A test builds its own ManagerFixture, registers
 * extra game ids, content types or memory packages where it needs them, and then opens packages by
 * a folder scan, by a single path or through the fixture. Registration comes before opening,
 * because the manager matches packages against what is registered at that moment. The checks read
 * the manager's opened_mods together with the refusals it returns, so a package can count as
 * opened, as refused with a reason, or as skipped without a word.
 */
#include "mavlen/mods/mod_manager.h"

#include "mod_fixtures.h"

#include <deadline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

#include <set>

using namespace mods_test;
using mavlen::mods::ModContentType;
using mavlen::mods::ModContentTypeId;
using mavlen::mods::ModOpenError;
using mavlen::mods::ModOpenErrorDetails;

namespace {

// The port's texture-pack content and its ".tpz" container, as the program registers them.
ModContentTypeId register_texture_packs(mavlen::mods::ModManager& manager) {
    // The content type is recognised by the file lumra.json inside a package, and its runtime
    // toggle flag shows up later as runtime_toggleable on the opened mod. The content type goes
    // first because the container registration needs its id. With false as the last argument, a
    // .tpz without a mod.json still opens and gets a manifest made from its file name.
    ModContentType textures;
    textures.content_filename = "lumra.json";
    textures.allow_runtime_toggle = true;
    const ModContentTypeId id = manager.register_mod_content_type(textures);
    EXPECT_TRUE(manager.register_mod_container_type("tpz", {id}, false));
    return id;
}

// Compares only the last path component, so an error is found by file or folder name whatever
// folder was scanned. The pointer leads into the caller's vector and holds only while that vector
// is unchanged; null means that the package was not refused.
const ModOpenErrorDetails* find_error(const std::vector<ModOpenErrorDetails>& errors, const std::string& file) {
    for (const ModOpenErrorDetails& e : errors) {
        if (e.mod_path.filename() == file) return &e;
    }
    return nullptr;
}

} // namespace

TEST(ModDiscovery, ScanOpensPackagesOfEveryKindAndListsWhatItRefused) {
    ManagerFixture f;
    // A second registered id makes the pack without a manifest show that it is given to every
    // registered game, with indices 0 and 1. "another_game" stays unregistered, so that
    // elsewhere.nmd is refused.
    f.manager.register_mod_game_id("second_game");
    const ModContentTypeId textures = register_texture_packs(f.manager);
    const std::filesystem::path mods = f.mods_folder();

    // mod_syms.bin is what makes alpha a code mod in the content type check below; the manifest
    // alone would give it no content type, as gamma shows.
    write_python_zip(mods / "alpha.nmd",
                     {{"mod.json", manifest("alpha").dump()}, {"mod_syms.bin", "syms"}, {"thumb.png", "PNG alpha"}});
    // Holds both thumbnail formats with different bytes, so the check can tell which of the two
    // was taken.
    write_cli_zip(mods / "beta.nmd", {{"mod.json", manifest("beta").dump()},
                                      {"patch.bps", "BPS1"},
                                      {"thumb.dds", "DDS beta"},
                                      {"thumb.png", "PNG beta"}});
    write_folder(mods / "gamma", {{"mod.json", manifest("gamma").dump()}, {"thumb.png", "PNG gamma"}});
    // A directory with the preferred thumbnail's name: the lookup has to pass over it and fall
    // back to gamma's PNG.
    std::filesystem::create_directories(mods / "gamma" / "thumb.dds");
    write_folder(mods / "no_manifest", {{"mod_syms.bin", "syms"}});
    write_python_zip(mods / "textures.tpz", {{"lumra.json", "{}"}, {"pack/a.png", "png"}});
    // Right container extension but no lumra.json: the package opens all the same, with an empty
    // list of content types.
    write_cli_zip(mods / "plain.tpz", {{"readme.txt", "no textures here"}});
    // The extension match is case-sensitive. If this package were opened, "capitals" would turn up
    // in the set of ids below.
    write_python_zip(mods / "CAPITALS.NMD", {{"mod.json", manifest("capitals").dump()}});
    zip_test::writeText(mods / "noextension", "whatever");
    zip_test::writeText(mods / "notes.txt", "whatever");
    write_python_zip(mods / "duplicate.nmd", {{"mod.json", manifest("alpha").dump()}});
    write_cli_zip(mods / "elsewhere.nmd", {{"mod.json", manifest("elsewhere", {{"game_id", "another_game"}}).dump()}});
    // The .nmd extension makes this a package to be opened, so its bad content is an InvalidZip
    // error, whereas notes.txt with equally useless content is skipped.
    zip_test::writeText(mods / "broken.nmd", "this is not a zip archive");

    // Packages held in memory: one new, one whose id a folder package already has.
    zip_test::ZipWriter memory_writer;
    memory_writer.add("mod.json", manifest("in_memory").dump(), 8);
    const std::vector<uint8_t> memory_mod = memory_writer.finish();
    zip_test::ZipWriter shadow_writer;
    // Same id as the gamma folder but another display name, which is how the test later sees which
    // of the two stayed open.
    shadow_writer.add("mod.json", manifest("gamma", {{"display_name", "Shadowed"}}).dump());
    const std::vector<uint8_t> shadowed = shadow_writer.finish();
    f.manager.register_memory_mod("in_memory", memory_mod);
    f.manager.register_memory_mod("gamma", shadowed);

    const std::vector<ModOpenErrorDetails> errors = f.manager.scan_mod_folder(mods);

    // alpha.nmd and duplicate.nmd claim one id: whichever the folder lists first opens.
    std::set<std::string> opened;
    // Collected into a set because the scan's order depends on how the file system lists the
    // folder.
    for (const auto& mod : f.manager.opened_mods) opened.insert(mod.manifest.mod_id);
    EXPECT_EQ(opened, (std::set<std::string>{"alpha", "beta", "gamma", "textures", "plain", "in_memory"}));
    // The four are the second claimant of "alpha", no_manifest, elsewhere.nmd and broken.nmd. The
    // shadowed memory package is not among them: giving way to the folder is no error.
    ASSERT_EQ(errors.size(), 4u);
    // Asks the manager which of the two files claiming "alpha" was opened, so that the other one
    // can be looked up as the duplicate.
    const std::string alpha_file = f.manager.opened_mods[*f.manager.find_mod("alpha")].manifest.mod_root_path.filename();
    const ModOpenErrorDetails* duplicate = find_error(errors, alpha_file == "alpha.nmd" ? "duplicate.nmd" : "alpha.nmd");
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(duplicate->error, ModOpenError::DuplicateMod);
    EXPECT_EQ(duplicate->error_param, "alpha");
    ASSERT_NE(find_error(errors, "no_manifest"), nullptr);
    EXPECT_EQ(find_error(errors, "no_manifest")->error, ModOpenError::MissingManifest);
    ASSERT_NE(find_error(errors, "elsewhere.nmd"), nullptr);
    EXPECT_EQ(find_error(errors, "elsewhere.nmd")->error, ModOpenError::DifferentGame);
    EXPECT_EQ(find_error(errors, "elsewhere.nmd")->error_param, "another_game");
    ASSERT_NE(find_error(errors, "broken.nmd"), nullptr);
    EXPECT_EQ(find_error(errors, "broken.nmd")->error, ModOpenError::InvalidZip);
    // Skipped files are no failures.
    EXPECT_EQ(find_error(errors, "CAPITALS.NMD"), nullptr);
    // noextension is not looked up by name, but the count of four errors and the exact set of ids
    // already rule it out.
    EXPECT_EQ(find_error(errors, "notes.txt"), nullptr);

    // Both value() and at() throw for an unknown id, so a package that did not open fails the test
    // instead of reading past the vector. The reference is good until the next scan rebuilds
    // opened_mods.
    auto mod = [&](const std::string& id) -> const mavlen::mods::ModHandle& {
        return f.manager.opened_mods.at(f.manager.find_mod(id).value());
    };
    EXPECT_EQ(mod("alpha").content_types, std::vector<ModContentTypeId>{f.manager.code_content_type});
    EXPECT_EQ(mod("beta").content_types, std::vector<ModContentTypeId>{f.manager.rom_patch_content_type});
    EXPECT_TRUE(mod("gamma").content_types.empty());
    EXPECT_EQ(mod("textures").content_types, std::vector<ModContentTypeId>{textures});
    EXPECT_TRUE(mod("plain").content_types.empty());
    EXPECT_TRUE(mod("textures").runtime_toggleable);
    EXPECT_FALSE(mod("alpha").runtime_toggleable);

    // Thumbnails: DDS first; a folder named like one does not count.
    EXPECT_EQ(mod("alpha").thumbnail, bytes_of("PNG alpha"));
    EXPECT_EQ(mod("beta").thumbnail, bytes_of("DDS beta"));
    EXPECT_EQ(mod("gamma").thumbnail, bytes_of("PNG gamma"));
    EXPECT_TRUE(mod("textures").thumbnail.empty());

    // The texture pack without a manifest gets one from its name.
    const mavlen::mods::ModManifest& pack = mod("textures").manifest;
    EXPECT_EQ(pack.display_name, "textures");
    EXPECT_EQ(pack.authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(pack.version.to_string(), "0.0.0");
    EXPECT_EQ(pack.minimum_mavlen_version.to_string(), "0.0.0");
    EXPECT_TRUE(pack.enabled_by_default);
    // Game ids come in the order of registration: the fixture's own at index 0, then second_game
    // at index 1.
    EXPECT_EQ(pack.mod_game_ids, (std::vector<std::string>{game_id, "second_game"}));
    EXPECT_EQ(mod("textures").game_indices, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(pack.mod_root_path, mods / "textures.tpz");

    // The memory package opened without a path; the shadowed one did not replace the folder.
    EXPECT_TRUE(mod("in_memory").manifest.mod_root_path.empty());
    EXPECT_EQ(mod("gamma").manifest.display_name, "Mod gamma");
    // The file name map is keyed with the extension and holds the same index into opened_mods that
    // find_mod gives for the id.
    EXPECT_EQ(f.manager.opened_mods_by_filename.at("beta.nmd"), *f.manager.find_mod("beta"));

    // A rescan starts over and finds the same.
    const std::vector<ModOpenErrorDetails> again = f.manager.scan_mod_folder(mods);
    // Had the first scan's ids been kept, each package would now be a duplicate of itself. The six
    // mods again include in_memory, so a memory package needs registering only once.
    EXPECT_EQ(again.size(), 4u);
    EXPECT_EQ(f.manager.mod_count(), 6u);
}

// A manifest that is there but cannot be read is a read error that says why,
// not a missing manifest; a FIFO in its place does not stop the scan.
TEST(ModDiscovery, AnUnreadableManifestIsARefusalWithItsReason) {
    ManagerFixture f;
    const std::filesystem::path mods = f.mods_folder();
    write_folder(mods / "fifo", {{"thumb.png", "png"}});
    // Opening a FIFO for reading blocks until a writer comes, and none does here, so the
    // manifest's file type has to be examined before it is opened.
    ASSERT_EQ(::mkfifo((mods / "fifo" / "mod.json").c_str(), 0600), 0);
    write_folder(mods / "sparse", {{"mod.json", "{}"}});
    // Extending the file leaves a hole and takes up next to no disk space, but a reader that first
    // allocated the reported size would ask for 2 TiB.
    std::filesystem::resize_file(mods / "sparse" / "mod.json", 1ull << 41);  // 2 TiB
    zip_test::ZipWriter writer;
    // add returns the entry, whose checksum is changed by one bit before finish writes the
    // archive. The compressed data stays intact, so only the CRC comparison can refuse it.
    writer.add("mod.json", manifest("damaged").dump(), 8).crc ^= 1;
    zip_test::writeBytes(mods / "damaged.nmd", writer.finish());
    write_folder(mods / "good", {{"mod.json", manifest("good").dump()}});

    // The time limit turns a scan that hangs on the FIFO into a failure of this test rather than a
    // stalled run.
    const std::vector<ModOpenErrorDetails> errors =
        test_support::within(std::chrono::seconds(30), [&] { return f.manager.scan_mod_folder(mods); });
    const struct {
        const char* file;
        const char* param;
    } cases[] = {
        {"fifo", "\"mod.json\": it is not a regular file"},
        {"sparse", "\"mod.json\": it is too large"},
        {"damaged.nmd", "\"mod.json\": CRC-32 mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ModOpenErrorDetails* found = find_error(errors, c.file);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->error, ModOpenError::ReadError);
        EXPECT_EQ(found->error_param, c.param);
    }
    EXPECT_EQ(errors.size(), 3u);
    // The good package shows that the scan carries on past the three refusals.
    ASSERT_TRUE(f.manager.find_mod("good").has_value());
}

// Opens the packages one by one, since the result depends on which comes first and a folder scan
// does not promise that order. The id is claimed before the game is compared, so the second
// package is a duplicate although nothing is open.
TEST(ModDiscovery, ARefusedPackageForAnotherGameStillClaimsItsId) {
    ManagerFixture f;
    write_folder(f.mods_folder() / "first", {{"mod.json", manifest("shared", {{"game_id", "other"}}).dump()}});
    write_folder(f.mods_folder() / "second", {{"mod.json", manifest("shared").dump()}});
    // Shared by the three calls on purpose: each must overwrite what the one before left, and the
    // absent path must empty it.
    std::string param;
    EXPECT_EQ(f.manager.open_mod_from_path(f.mods_folder() / "first", param, {}, true), ModOpenError::DifferentGame);
    EXPECT_EQ(param, "other");
    EXPECT_EQ(f.manager.open_mod_from_path(f.mods_folder() / "second", param, {}, true), ModOpenError::DuplicateMod);
    EXPECT_EQ(param, "shared");
    EXPECT_EQ(f.manager.open_mod_from_path(f.mods_folder() / "absent", param, {}, true),
              ModOpenError::ModDoesNotExist);
    EXPECT_EQ(param, "");
    EXPECT_EQ(f.manager.mod_count(), 0u);
}

// A mod id also names the mod's configuration file, so an id with path separators could place that
// file outside its folder. The test covers both sources of an id: the manifest, and the package
// name where no manifest exists.
TEST(ModDiscovery, UnsafeIdsFromManifestsAndPackageNamesAreRefused) {
    ManagerFixture f;
    register_texture_packs(f.manager);
    write_folder(f.mods_folder() / "evil", {{"mod.json", manifest("../../escape").dump()}});
    write_python_zip(f.mods_folder() / "..tpz", {{"lumra.json", "{}"}});
    std::string param;
    EXPECT_EQ(f.manager.open_mod_from_path(f.mods_folder() / "evil", param, {}, true), ModOpenError::InvalidManifest);
    EXPECT_NE(param.find("not a plain name"), std::string::npos);
    // The stem of "..tpz" is ".".
    EXPECT_EQ(f.manager.open_mod_from_path(f.mods_folder() / "..tpz", param, {2}, false), ModOpenError::InvalidManifest);
    EXPECT_EQ(f.manager.mod_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.config.path() / "escape.json"));
}

TEST(ModDiscovery, StoredConfigurationIsLoadedOnlyForTheSameModId) {
    ManagerFixture f;
    // "loud" has no default and so falls back to false, while "level" falls back to 3. The stored
    // values true and 9 differ from both, so a loaded file cannot be mistaken for defaults.
    const json options = {{"config_schema",
                           {{"options", {{{"id", "loud"}, {"name", "Loud"}, {"type", "Bool"}},
                                         {{"id", "level"}, {"name", "Level"}, {"type", "Number"}, {"default", 3}}}}}}};
    zip_test::writeText(f.mod_config_path("keeper"),
                        json{{"mod_id", "keeper"}, {"storage", {{"loud", true}, {"level", 9}}}}.dump());
    // The stored id differs from the mod's only in the case of one letter, which is enough for the
    // file to be ignored.
    zip_test::writeText(f.mod_config_path("copied"),
                        json{{"mod_id", "Copied"}, {"storage", {{"loud", true}, {"level", 9}}}}.dump());
    zip_test::writeText(f.mod_config_path("flat"), json{{"mod_id", "flat"}, {"storage", 5}}.dump());
    // The files are in place before the mods open. "fresh" has none, and "flat" has the right id
    // but a number where the storage object belongs; both end up with defaults.
    for (const char* id : {"keeper", "copied", "flat", "fresh"}) f.open_folder_mod(manifest(id, options));

    auto value = [&](const std::string& id, const std::string& option) {
        return f.manager.opened_mods.at(*f.manager.find_mod(id)).config->get_option_value(option);
    };
    EXPECT_EQ(value("keeper", "loud"), mavlen::config::OptionValue(true));
    // JSON keeps 9 as an integer, but a Number option holds a double, hence the comparison with
    // 9.0.
    EXPECT_EQ(value("keeper", "level"), mavlen::config::OptionValue(9.0));
    for (const char* id : {"copied", "flat", "fresh"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(value(id, "loud"), mavlen::config::OptionValue(false));
        EXPECT_EQ(value(id, "level"), mavlen::config::OptionValue(3.0));
    }
    // Reading writes nothing.
    EXPECT_FALSE(std::filesystem::exists(f.mod_config_path("fresh")));
    const auto& keeper = *f.manager.opened_mods.at(*f.manager.find_mod("keeper")).config;
    EXPECT_EQ(keeper.get_file_path(), f.mod_config_path("keeper"));
}

// Mods seen for the first time are listed by their package's name, whatever
// order the file system keeps the folder in.
TEST(ModDiscovery, NewModsTakeTheOrderOfTheirNames) {
    ManagerFixture f;
    register_texture_packs(f.manager);
    // Twelve names out of order, created in this sequence, so that neither creation order nor
    // directory order is likely to match the sorted one.
    const std::vector<std::string> created = {"m07", "m02", "m11", "m00", "m09", "m04", "m10", "m01",
                                              "m06", "m03", "m08", "m05"};
    for (const std::string& id : created) {
        // Mixing a pack without a manifest, a zip and folders shows that the order ignores the
        // kind of package. m04 gets its id from the file name.
        if (id == "m04") write_python_zip(f.mods_folder() / (id + ".tpz"), {{"lumra.json", "{}"}});
        else if (id == "m09") write_python_zip(f.mods_folder() / (id + ".nmd"), {{"mod.json", manifest(id).dump()}});
        else write_folder(f.mods_folder() / id, {{"mod.json", manifest(id).dump()}});
    }
    EXPECT_TRUE(f.manager.scan_mod_folder(f.mods_folder()).empty());
    // The order is settled here, after the scan, because only then are the new mods known; the
    // test stored no earlier order that could take precedence.
    f.manager.load_mods_config();
    std::vector<std::string> sorted_ids = created;
    std::sort(sorted_ids.begin(), sorted_ids.end());
    EXPECT_EQ(f.order(), sorted_ids);
}
