// The installer over archives made by Python's zipfile and Info-ZIP zip, with
// sha256sum snapshots of the folders before and after: nothing outside the
// mods folder changes, no staged or backup file of the plan stays, and every
// file holds its old bytes or its new ones.
#include "mavlenui/screens/mod_installer.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

// The table lists only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

using namespace mavlenui;
namespace fs = std::filesystem;
using nlohmann::json;
using zip_test::TempFolder;

namespace {

// Relative name -> sha256 (files) or "-> target" (symlinks), from the tools.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // A folder that isn't there gives the same empty map as one without files or links, so a
    // caller can't tell the two apart from the result.
    if (!fs::exists(folder))
        return out;
    const std::string cd = "cd " + zip_test::quote(folder.string()) + " && ";
    // Both commands print "value, two spaces, ./name", so one parser serves hashes and link
    // targets. The -r keeps xargs from starting sha256sum when there are no files, which would
    // otherwise hash its standard input. Directories are not listed, so an empty folder leaves no
    // trace in the map.
    std::vector<uint8_t> text =
        zip_test::runOrThrow(cd + "find . -type f -print0 | xargs -0 -r sha256sum; find . -type l -printf '%l  %p\\n'");
    std::string all(text.begin(), text.end());
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        std::string line = all.substr(at, end - at);
        // A last line without a newline gives npos: substr has then taken the rest of the text,
        // and setting the position to the size ends the loop.
        at = end == std::string::npos ? all.size() : end + 1;
        std::size_t gap = line.find("  ./");
        if (gap == std::string::npos)
            continue;
        // For "ab12  ./sub/d.nmd" the gap is at 4, so the value is "ab12" and the key starts at 8,
        // past the two spaces and "./", giving "sub/d.nmd".
        out[line.substr(gap + 4)] = line.substr(0, gap);
    }
    return out;
}

class Inputs {
public:
    Inputs() {
        // The script gets the temporary folder as its argument and prints a JSON index on standard
        // output. That index is the source of the hashes the tests compare with, so they don't
        // come from the installer's own reading of the archives.
        std::vector<uint8_t> text = zip_test::runOrThrow("python3 " + zip_test::quote(INSTALLER_ARCHIVES_PY) + " " +
                                                         zip_test::quote(folder.path().string()));
        index = json::parse(text.begin(), text.end());
    }
    fs::path path(const std::string& name) const { return folder.path() / name; }
    // "name" for a whole input file, "archive:member" for a member.
    std::string sha(const std::string& key) const {
        // The first colon splits the key: "offline.zip:x.so" looks up member "x.so" under archive
        // "offline.zip". The at() calls throw on a name the index lacks, so a mistyped key can't
        // pass as an empty hash.
        std::size_t colon = key.find(':');
        if (colon == std::string::npos)
            return index["files"].at(key);
        return index["members"].at(key.substr(0, colon)).at(key.substr(colon + 1));
    }
    TempFolder folder;
    json index;
};

Inputs& inputs() {
    // Built on first use and then shared, so the script runs once per process. Since later cases
    // read the same files, run_case also checks that a case left them unchanged.
    static Inputs shared;
    return shared;
}

// The defaults describe a fresh install of major version 1 with no extra files, so a table row
// names just the mod id and path unless it differs.
struct ItemExpect {
    std::string mod_id;
    std::string path; // relative to the mods folder
    std::vector<std::string> extras;
    bool overwrites = false;
    int major = 1;
};

// Rows fill this by position, so moving or inserting a field shifts the values of the rows in the
// table. Trailing fields a row leaves out take their defaults or stay empty.
struct Case {
    const char* what;
    std::vector<std::string> given; // input names ("{root}/..." for a path in the case's folder)
    std::vector<std::string> errors; // "{in}" is the inputs folder
    std::vector<ItemExpect> items;
    // Needs an entry for every path and extra named in items, because run_case looks them up with
    // at(), which throws when one is missing.
    std::map<std::string, std::string> new_contents; // final relative path -> source key
    // A key may also be a staged name such as "b.nmd.new", which is how a row sets up a leftover
    // from an earlier run.
    std::map<std::string, std::string> installed;    // already in the mods folder: relative path -> input name
    bool finish = true;
    // A row that lists an error here is expected to leave the mods folder with its old bytes, as
    // if nothing had been committed.
    std::vector<std::string> finish_errors;
    std::function<void(const fs::path& root, ModInstallerEnvironment&)> prepare = {};
};

std::string expand(std::string text, const fs::path& root) {
    // The first pair spells out its type because the list's element type is deduced from it; the
    // second is a bare braced list and can't supply one.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", inputs().folder.path().string()},
                              {"{root}", root.string()}}) {
        // Searches again from the start after each replacement until the key is gone. The inserted
        // path must therefore not contain the key itself, or the loop would not end.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

void run_case(const Case& c) {
    // All rows run inside one test, so this adds the row's description to a failure message to
    // show which one broke.
    SCOPED_TRACE(c.what);
    TempFolder root;
    const fs::path mods = root.path() / "mods";
    const fs::path outside = root.path() / "outside";
    fs::create_directories(mods);
    fs::create_directories(outside);
    // Gives the outside folder a file whose hash would change if an install wrote through a link
    // into it; one row plants a symlink to this very file.
    zip_test::writeText(outside / "canary", "keep me");
    for (const auto& [rel, name] : c.installed) {
        // Creates folders such as "sub" for "sub/d.nmd". The nested.zip rows depend on this: the
        // same archive is refused when the folder is absent and staged when it is there.
        fs::create_directories((mods / rel).parent_path());
        fs::copy_file(inputs().path(name), mods / rel);
    }
    ModInstallerEnvironment env;
    env.mods_folder = mods;
    // Just the id "bad" is reported. The returned sentence reappears at the end of the error the
    // bad.nmd row expects.
    env.compatibility_issue = [](const std::string& id, const mavlen::Version&) -> std::optional<std::string> {
        if (id == "bad")
            return "This mod is known to cause issues. Please uninstall it";
        return std::nullopt;
    };
    // Runs after the environment is filled, so a row can replace its hooks, and before the
    // snapshots, so whatever it plants counts as already present.
    if (c.prepare)
        c.prepare(root.path(), env);

    const auto mods_before = snapshot(mods);
    const auto outside_before = snapshot(outside);
    const auto inputs_before = snapshot(inputs().folder.path());

    std::list<fs::path> paths;
    // rfind with position 0 is a prefix test: names starting with "{root}" are expanded to the
    // case's own folder, the others are taken from the shared inputs.
    for (const std::string& g : c.given)
        paths.push_back(g.rfind("{root}", 0) == 0 ? fs::path(expand(g, root.path())) : inputs().path(g));
    ModInstallPlan plan;
    start_mod_installation(paths, plan, env);

    std::vector<std::string> want_errors;
    for (const std::string& e : c.errors)
        want_errors.push_back(expand(e, root.path()));
    EXPECT_EQ(plan.errors, want_errors);
    // Fatal because the loop below indexes both lists by the same counter. It leaves run_case
    // only, so the remaining rows still run.
    ASSERT_EQ(plan.items.size(), c.items.size());
    std::set<std::string> plan_files;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        const ModInstallItem& got = plan.items[i];
        const ItemExpect& want = c.items[i];
        EXPECT_EQ(got.mod_id, want.mod_id);
        // The plan names the final path, not the ".new" file that holds the bytes at this point.
        EXPECT_EQ(got.path, mods / want.path);
        std::vector<fs::path> extras;
        for (const std::string& e : want.extras)
            extras.push_back(mods / e);
        EXPECT_EQ(got.extra_paths, extras);
        EXPECT_EQ(got.overwrites, want.overwrites) << want.path;
        EXPECT_EQ(got.version.major, want.major) << want.path;
        plan_files.insert(want.path);
        plan_files.insert(want.extras.begin(), want.extras.end());
    }
    // Staged files hold the new bytes before anything is committed.
    const auto staged = snapshot(mods);
    // For "b.nmd" this reads the hash of "b.nmd.new". A staged file that isn't there shows as
    // "(missing)", which can't equal a hash, so the check fails with a readable message instead of
    // an exception.
    for (const std::string& rel : plan_files)
        EXPECT_EQ(staged.count(rel + ".new") ? staged.at(rel + ".new") : "(missing)",
                  inputs().sha(c.new_contents.at(rel)))
            << rel;

    std::vector<std::string> finish_errors;
    // Both ways of ending the plan go through the same checks below; they differ in whether the
    // planned files should now hold new bytes or old ones.
    if (c.finish)
        finish_mod_installation(plan, finish_errors, env);
    else
        cancel_mod_installation(plan, finish_errors);
    EXPECT_EQ(finish_errors, c.finish_errors);

    const auto mods_after = snapshot(mods);
    EXPECT_EQ(snapshot(outside), outside_before);
    EXPECT_EQ(snapshot(inputs().folder.path()), inputs_before);
    // Applies after a finish, a cancel and a failed finish alike: neither the staged name nor the
    // backup name of a planned file may remain.
    for (const std::string& rel : plan_files) {
        EXPECT_FALSE(mods_after.count(rel + ".new")) << rel;
        EXPECT_FALSE(mods_after.count(rel + ".old")) << rel;
    }
    // One expected finish error makes the whole row count as not landed. That fits a row with a
    // single item; a row where one item lands and another fails would need a finer rule.
    const bool landed = c.finish && c.finish_errors.empty();
    for (const auto& [rel, sha] : mods_after) {
        const bool was_new = plan_files.count(rel) > 0;
        if (landed && was_new) {
            EXPECT_EQ(sha, inputs().sha(c.new_contents.at(rel))) << rel;
        } else {
            // Outside a successful commit, and for files the plan doesn't name, a file must have
            // been there before with the same hash. This is fatal because the next line's at()
            // would throw on an unknown name.
            ASSERT_TRUE(mods_before.count(rel)) << "appeared: " << rel;
            EXPECT_EQ(sha, mods_before.at(rel)) << rel;
        }
    }
    for (const auto& [rel, sha] : mods_before) {
        // A leftover staged file may vanish if the plan took over its name: "b.nmd.new" without
        // its last 4 characters is "b.nmd", which is in the plan. In the "a.nmd.new" row the plan
        // is empty, so that leftover has to survive.
        const bool staged_of_plan = rel.size() > 4 && plan_files.count(rel.substr(0, rel.size() - 4)) &&
                                    rel.substr(rel.size() - 4) == ".new";
        if (!staged_of_plan) {
            EXPECT_TRUE(mods_after.count(rel)) << "lost: " << rel;
        }
    }
}

const std::string no_mods_in = "No mods found in ";

TEST(Installer, StagesFinishesAndCancelsAsATable) {
    // The values in a row run in the order of the fields of Case. Rows share the inputs but get a
    // new root folder each, so they don't depend on one another.
    const Case cases[] = {
        {"a package given directly", {"a.nmd"}, {}, {{"a", "a.nmd"}}, {{"a.nmd", "a.nmd"}}},
        {"cancelled", {"a.nmd"}, {}, {{"a", "a.nmd"}}, {{"a.nmd", "a.nmd"}}, {}, false},
        {"a library beside a package stages nothing",
         {"a.nmd", "native.so"},
         {"The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP "
          "file(s) directly."}},
        {"an upper-case extension is an archive of packages", {"UPPER.NMD"}, {no_mods_in + "UPPER.NMD."}},
        {"an unpacked mod zipped again", {"repacked.zip"}, {no_mods_in + "repacked.zip."}},
        {"an offline package with its library",
         {"offline.zip"},
         {},
         {{"x", "x.offline.nmd", {"x.so"}}},
         {{"x.offline.nmd", "offline.zip:x.offline.nmd"}, {"x.so", "offline.zip:x.so"}}},
        {"a library alone", {"onlylib.zip"}, {no_mods_in + "onlylib.zip."}},
        {"a bare pack given directly", {"bare.tpz"}, {"{in}/bare.tpz is not a mod."}},
        {"packs in an archive",
         {"packs.zip"},
         {"Invalid mod (bare.tpz) in packs.zip."},
         {{"pack", "pack.tpz", {}, false, -1}},
         {{"pack.tpz", "packs.zip:pack.tpz"}}},
        {"a pack given directly (manifest name in any case)",
         {"pack.tpz"},
         {},
         {{"pack", "pack.tpz", {}, false, 0}},
         {{"pack.tpz", "pack.tpz"}}},
        {"a package no zip", {"junk.nmd"}, {"junk.nmd is not a valid zip or mod."}},
        {"a folder", {"folder.zip"}, {"folder.zip is not a valid zip or mod."}},
        {"a missing file", {"missing.zip"}, {"missing.zip is not a valid zip or mod."}},
        {"a known issue", {"bad.nmd"},
         {"Ignoring bad.nmd for installation. This mod is known to cause issues. Please uninstall it"}},
        {"a leftover staged package",
         {"a.nmd"},
         {"Unable to install a.nmd to mod directory."},
         {},
         {},
         {{"a.nmd.new", "a2.nmd"}}},
        {"a leftover staged archive entry is overwritten",
         {"two.zip"},
         {},
         {{"b", "b.nmd"}, {"c", "c.nmd"}},
         {{"b.nmd", "two.zip:b.nmd"}, {"c.nmd", "two.zip:c.nmd"}},
         {{"b.nmd.new", "a.nmd"}}},
        {"an entry in a folder the mods folder lacks", {"nested.zip"}, {"Unable to write to mod directory."}},
        {"an entry in a folder the mods folder has",
         {"nested.zip"},
         {},
         {{"d", "sub/d.nmd", {}, true}},
         {{"sub/d.nmd", "nested.zip:sub/d.nmd"}},
         {{"sub/d.nmd", "a.nmd"}}},
        {"a folder of the path that is a symlink is not followed",
         {"nested.zip"},
         {"Unable to write to mod directory."},
         {},
         {},
         {},
         true,
         {},
         [](const fs::path& root, ModInstallerEnvironment&) { fs::create_directory_symlink(root / "outside", root / "mods/sub"); }},
        {"a name leading out", {"traversal.zip"}, {"traversal.zip is not a valid zip or mod."}},
        {"an absolute name", {"absolute.zip"}, {"absolute.zip is not a valid zip or mod."}},
        {"a symlink entry is a plain file", {"symlink.zip"}, {"Invalid mod (link.nmd) in symlink.zip."}},
        {"a symlink planted at the staged name",
         {"planted.zip"},
         {"Unable to write to mod directory."},
         {},
         {},
         {},
         true,
         {},
         [](const fs::path& root, ModInstallerEnvironment&) {
             // The link sits exactly where the staged file would go. Opening it for writing would
             // change the canary, which the outside snapshot would show; the link itself must also
             // still be there afterwards.
             fs::create_symlink(root / "outside/canary", root / "mods/p.nmd.new");
         }},
        {"a name that is no UTF-8", {"badutf8.zip"}, {no_mods_in + "badutf8.zip."}},
        {"a name longer than 1023 bytes", {"longname.zip"}, {no_mods_in + "longname.zip."}},
        {"an archive larger than the free space",
         {"big.zip"},
         {"Failed to install big.zip to mod directory."},
         {},
         {},
         {},
         true,
         {},
         [](const fs::path&, ModInstallerEnvironment& env) {
             // The hook reports 200000 bytes free whatever the real disk has, so the refusal
             // doesn't depend on the machine running the test.
             env.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(200000); };
         }},
        {"a package larger than the free space",
         {"a.nmd"},
         {"Unable to install a.nmd to mod directory."},
         {},
         {},
         {},
         true,
         {},
         [](const fs::path&, ModInstallerEnvironment& env) {
             // Ten bytes is less than even an empty zip needs, since its end record alone takes
             // 22, so the package can't fit.
             env.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(10); };
         }},
        {"overwriting an installed mod",
         {"a2.nmd"},
         {},
         {{"a", "a2.nmd", {}, true, 2}},
         {{"a2.nmd", "a2.nmd"}},
         {{"a2.nmd", "a.nmd"}}},
        {"overwriting an offline package and its library",
         {"offline2.zip"},
         {},
         {{"x", "x.offline.nmd", {"x.so"}, true, 2}},
         {{"x.offline.nmd", "offline2.zip:x.offline.nmd"}, {"x.so", "offline2.zip:x.so"}},
         {{"x.offline.nmd", "offline.zip"}}},
        {"a rename that fails puts the whole item back",
         {"offline2.zip"},
         {},
         {{"x", "x.offline.nmd", {"x.so"}, true, 2}},
         {{"x.offline.nmd", "offline2.zip:x.offline.nmd"}, {"x.so", "offline2.zip:x.so"}},
         {{"x.offline.nmd", "offline.zip"}, {"x.so", "native.so"}},
         true,
         {"Unable to rename x.so."},
         [](const fs::path&, ModInstallerEnvironment& env) {
             env.rename = [](const char* from, const char* to) {
                 // Fails just the renames whose target is x.so; moving something to another name,
                 // such as a backup, still reaches the real rename. The package and the library
                 // must then both hold their old bytes, though only the library's rename failed.
                 if (std::string_view(to).ends_with("/x.so")) {
                     // Follows the contract of rename: -1 as the result, with the reason in errno.
                     errno = EIO;
                     return -1;
                 }
                 return ::rename(from, to);
             };
         }},
        {"an entry an earlier item stages is not truncated",
         {"two.zip", "dup.zip"},
         {"Failed to install dup.zip to mod directory."},
         {{"b", "b.nmd"}, {"c", "c.nmd"}},
         {{"b.nmd", "two.zip:b.nmd"}, {"c.nmd", "two.zip:c.nmd"}}},
    };
    for (const Case& c : cases)
        run_case(c);
}

// A write that fails midway (the file size limit) leaves no partial staged
// file, for a package copy and for an archive entry.
TEST(Installer, AWriteFailingMidwayLeavesNothing) {
    for (const std::string name : {"big.zip", "huge.nmd"}) {
        SCOPED_TRACE(name);
        TempFolder root;
        const fs::path mods = root.path() / "mods";
        fs::create_directories(mods);
        // Resolved before the fork on purpose: the first use of inputs() runs the script that
        // writes the archives, and that must not happen in the child under its size limit.
        const fs::path given = inputs().path(name);
        // The file size limit holds for a whole process and an ordinary process can't raise its
        // hard limit again, so a child takes it and the test process stays unaffected.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // Files can't grow past 4096 bytes. With SIGXFSZ ignored, a write beyond that fails
            // with EFBIG instead of killing the child, so the installer sees an ordinary write
            // error.
            struct rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ModInstallerEnvironment env;
            env.mods_folder = mods;
            env.compatibility_issue = [](const std::string&, const mavlen::Version&) { return std::nullopt; };
            ModInstallPlan plan;
            start_mod_installation({given}, plan, env);
            // A failed expectation in the child wouldn't reach the parent's test result, so the
            // verdict travels as the exit code. Leaving through _exit also skips the static
            // destructors, which the parent will run itself.
            const bool reported = plan.items.empty() && plan.errors.size() == 1 &&
                                  (plan.errors[0] == "Failed to install big.zip to mod directory." ||
                                   plan.errors[0] == "Unable to install huge.nmd to mod directory.");
            ::_exit(reported ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this must hold before WEXITSTATUS means
        // anything.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(snapshot(mods).empty());
    }
}

// The folder reaches the opener as one argument, whatever it holds.
TEST(Installer, OpensTheModsFolderWithThePathAsOneArgument) {
    TempFolder root;
    const fs::path record = root.path() / "args";
    const fs::path opener = root.path() / "fake-opener";
    zip_test::writeText(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " + zip_test::quote(record.string()) + "\n");
    fs::permissions(opener, fs::perms::owner_all);
    // The name holds a space, a command substitution, a semicolon, backticks and quotes. If it
    // passed through a shell unquoted, the path would change and "touch pwned" would run.
    const fs::path folder = root.path() / "mods $(touch pwned); `id` 'q'";
    fs::create_directories(folder);
    ASSERT_TRUE(open_folder_in_file_manager(folder, opener.string()));
    // The record is read straight after the call, so the test relies on the call not returning
    // until the opener has finished.
    EXPECT_EQ(zip_test::readBytes(record).size(), ("1\n" + folder.string() + "\n").size());
    const auto got = zip_test::readBytes(record);
    EXPECT_EQ(std::string(got.begin(), got.end()), "1\n" + folder.string() + "\n");
    // The name is relative because a substituted command would have created the file in the
    // current directory.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(open_folder_in_file_manager(folder, (root.path() / "no-such-opener").string()));
}

} // namespace
