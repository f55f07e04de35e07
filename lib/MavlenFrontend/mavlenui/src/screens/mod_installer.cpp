/*
 * Installs mod packages in two phases, so that the user can be asked before anything is replaced.
 * start_mod_installation reads each given archive, writes its packages and libraries beside their
 * final places as ".new" files and records them in a plan, with messages for whatever was refused.
 * The plan then goes to finish_mod_installation, which renames the staged files into place item by
 * item and rolls an item back if one of its files fails, or to cancel_mod_installation, which
 * deletes the staged files. A helper opens a folder through an external program.
 */
#include "mavlenui/screens/mod_installer.h"

#include <mavlen/mods/mod_manifest.h>
#include <mavlen/mods/mod_packages.h>
#include <mavlen/mods/mods.h>
#include <mavlen/safe_file.h>
#include <zip/zip_reader.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace mavlenui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view extracted_dll_text =
    "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP file(s) "
    "directly.";
// Counted in bytes of the UTF-8 name, not in characters.
constexpr std::size_t max_entry_name_length = 1023;

// The resolved form of ModInstallerEnvironment. After resolve each function here is set, so the
// code below calls them without checking for empty ones.
struct Environment {
    fs::path mods_folder;
    std::function<std::optional<std::string>(const std::string&, const mavlen::Version&)> compatibility_issue;
    std::function<std::optional<std::uint64_t>(const fs::path&)> free_space;
    std::function<int(const char*, const char*)> rename;
    bool durable = true;
};

// Takes over what the caller supplied and fills the gaps with the real mods folder, compatibility
// lookup, statvfs and rename. Start and finish each resolve separately, so both need the same
// environment for the staged files to be handled alike.
Environment resolve(const ModInstallerEnvironment& given) {
    Environment e;
    e.mods_folder = given.mods_folder.empty() ? mavlen::mods::get_mods_directory() : given.mods_folder;
    e.compatibility_issue = given.compatibility_issue;
    if (!e.compatibility_issue)
        e.compatibility_issue = [](const std::string& id, const mavlen::Version& version) -> std::optional<std::string> {
            if (!mavlen::mods::has_mod_compatibility_issue(id, version))
                return std::nullopt;
            return mavlen::mods::get_compatibility_issue_text(mavlen::mods::get_mod_compatibility_issue_kind(id));
        };
    e.free_space = given.free_space;
    if (!e.free_space)
        e.free_space = [](const fs::path& folder) -> std::optional<std::uint64_t> {
            struct statvfs info {};
            if (::statvfs(folder.c_str(), &info) != 0)
                return std::nullopt;
            // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
            // Widening first keeps the product in 64 bits.
            return std::uint64_t(info.f_bavail) * info.f_frsize;
        };
    e.durable = given.durable;
    e.rename = given.rename;
    if (!e.rename)
        e.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    return e;
}

std::string utf8_of(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Cuts at either slash kind, so a name written with backslashes also yields its last part:
// "a\b/c.nmd" gives "c.nmd". Text without a separator comes back whole.
std::string file_name_of(const fs::path& path) {
    std::string text = utf8_of(path);
    std::size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The comparison is case-sensitive, so "x.NMD" is not a package name and a file called that is
// opened as an archive of mods instead.
bool is_package_name(std::string_view name) { return ends_with(name, ".nmd") || ends_with(name, ".tpz"); }
bool is_library_name(std::string_view name) { return ends_with(name, mavlen::mods::native_library_suffix); }

// Checks the encoding strictly. The lead byte gives the number of continuation bytes and the first
// bits of the code point, and each continuation byte adds six more. For E2 82 AC the code goes
// 0x2, 0x82, 0x20AC. An empty text is valid.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t more;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence sits at i + more, so this rejects a sequence cut off by
        // the end of the text before the loop below reads it.
        if (i + more >= text.size())
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned char n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (n & 0x3F);
        }
        // Smallest code point that needs each sequence length, indexed by the number of
        // continuation bytes. It rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
        // The same test refuses surrogates, such as ED A0 80 for 0xD800, and values above
        // 0x10FFFF.
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// Uses lstat, so a symlink counts as existing even when its target is gone. A path that cannot be
// examined for whatever reason counts as absent.
bool path_exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Syncs the folder a rename or a new file went into; some file systems cannot.
void sync_folder(const fs::path& folder, const Environment& env) {
    if (!env.durable)
        return;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

// Opens `relative` ('/'-separated) below `root` for writing. No folder on the
// way and not the file itself is followed through a symlink, so a name from an
// archive cannot lead out of the mods folder.
int open_below(const fs::path& root, std::string_view relative, int flags) {
    // The root itself is opened without O_NOFOLLOW, so the mods folder may be a symlink; the
    // restriction starts with the parts below it.
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        // Walks one part at a time, holding a single folder descriptor. For "sub/a.nmd.new" it
        // opens "sub" relative to the root, then creates the file relative to "sub". No folder is
        // created on the way, so a missing one ends in -1. The caller owns the returned
        // descriptor.
        const std::string part(relative.substr(start, slash == std::string_view::npos ? relative.npos : slash - start));
        if (slash == std::string_view::npos) {
            const int fd = ::openat(dir, part.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
            ::close(dir);
            return fd;
        }
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0)
            return -1;
        dir = next;
    }
}

// Writes the whole block or fails. A short write advances pointer, size and offset together and
// goes on, and an interrupted call is repeated. A result of zero counts as failure, since retrying
// it could loop forever. The explicit offset makes the descriptor's own position irrelevant.
bool write_at(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::pwrite(fd, data, size, off_t(offset));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= std::size_t(wrote);
        offset += std::uint64_t(wrote);
    }
    return true;
}

// A package recognised from its archive: a mod with a manifest, or a texture
// pack (a ".tpz" holding "lumra.json", any letter case).
std::optional<ModInstallItem> recognise(const mavlen::zip::ZipReader* archive, const fs::path& final_path,
                                        const mavlen::Version& pack_version) {
    if (archive == nullptr)
        return std::nullopt;
    ModInstallItem item;
    item.path = final_path;
    // A manifest takes precedence: if "mod.json" is present but cannot be extracted or parsed, the
    // archive is refused and not tried as a texture pack.
    if (archive->locate("mod.json")) {
        std::optional<std::vector<std::uint8_t>> bytes = archive->extract("mod.json");
        if (!bytes)
            return std::nullopt;
        mavlen::mods::ModManifest manifest;
        std::string param;
        if (mavlen::mods::parse_mod_manifest(manifest, *bytes, param, nullptr) != mavlen::mods::ModOpenError::Good)
            return std::nullopt;
        item.mod_id = manifest.mod_id;
        item.display_name = manifest.display_name;
        item.version = manifest.version;
        return item;
    }
    if (!ends_with(utf8_of(final_path), ".tpz"))
        return std::nullopt;
    for (const mavlen::zip::ZipEntry& entry : archive->entries()) {
        if (mavlen::equals_ignore_case(entry.name, "lumra.json")) {
            // A texture pack carries no manifest here, so its file name without the extension
            // serves as both id and display name, and the caller supplies the version.
            std::u8string stem = final_path.stem().u8string();
            item.mod_id = item.display_name = std::string(stem.begin(), stem.end());
            item.version = pack_version;
            return item;
        }
    }
    return std::nullopt;
}

// Version given to texture packs found inside another archive. Packs passed in directly get a
// default-constructed Version instead, and the compatibility check sees whichever was used.
mavlen::Version unknown_version() {
    mavlen::Version v;
    v.major = v.minor = v.patch = -1; // 0xFFFFFFFF
    return v;
}

// Every final path the plan has staged so far.
std::set<std::string> staged_paths_of(const ModInstallPlan& plan) {
    std::set<std::string> staged;
    for (const ModInstallItem& item : plan.items) {
        staged.insert(utf8_of(item.path));
        for (const fs::path& extra : item.extra_paths)
            staged.insert(utf8_of(extra));
    }
    return staged;
}

// Copies `source` into a staged file that must not exist yet. A partial copy is removed.
bool copy_to_staged(const fs::path& source, const Environment& env, const std::string& staged_name) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info {};
    // Only regular files are copied; a folder or a pipe is refused before a staged file is
    // created.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    // When the free space cannot be determined the check is skipped, and a full disk then shows up
    // as a failed write.
    if (std::optional<std::uint64_t> free = env.free_space(env.mods_folder); free && std::uint64_t(info.st_size) > *free) {
        ::close(in);
        return false;
    }
    // O_EXCL makes the copy fail if the staged name is already taken, for instance when two given
    // files share a file name. Returning before the cleanup below leaves that existing file
    // untouched.
    const int out = open_below(env.mods_folder, staged_name, O_CREAT | O_EXCL);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<std::uint8_t> buffer(mavlen::zip::ZipReader::kChunkSize);
    std::uint64_t offset = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!write_at(out, offset, buffer.data(), std::size_t(got))) {
            ok = false;
            break;
        }
        offset += std::uint64_t(got);
    }
    ok = (!env.durable || ::fsync(out) == 0) && ok;
    // The close call stands left of && so that it runs even after an earlier failure; the fsync
    // line above is ordered the same way. A close error also fails the copy, because it can report
    // a delayed write error.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink((env.mods_folder / (staged_name)).c_str());
    return ok;
}

// Handles a file that is itself a package. It is identified and checked for compatibility before
// the copy, so a refused mod costs no disk space, and it joins the plan only once its staged copy
// is complete.
void stage_package_file(const fs::path& path, const mavlen::zip::ZipReader* archive, ModInstallPlan& plan,
                        const Environment& env) {
    const std::string name = file_name_of(path);
    const fs::path final_path = env.mods_folder / fs::path(std::u8string(name.begin(), name.end()));
    const fs::path staged = staged_path_of(final_path);
    std::optional<ModInstallItem> item = recognise(archive, final_path, mavlen::Version{});
    if (item) {
        if (std::optional<std::string> issue = env.compatibility_issue(item->mod_id, item->version)) {
            plan.errors.push_back("Ignoring " + name + " for installation. " + *issue);
            return;
        }
    } else {
        plan.errors.push_back(utf8_of(path) + " is not a mod.");
        // Never follows a link: unlink removes the link itself.
        ::unlink(staged.c_str());
        return;
    }
    if (!copy_to_staged(path, env, name + ".new")) {
        plan.errors.push_back("Unable to install " + name + " to mod directory.");
        return;
    }
    item->overwrites = path_exists(final_path);
    plan.items.push_back(std::move(*item));
}

// Extracts one entry into its staged file; the file is removed on any failure.
bool extract_to_staged(const mavlen::zip::ZipReader& archive, std::uint32_t index, int fd, const fs::path& staged,
                       const Environment& env) {
    std::string error;
    bool ok = archive.extractChunked(
        index, [fd](std::uint64_t offset, const std::uint8_t* data, std::size_t size) { return write_at(fd, offset, data, size); },
        error);
    ok = (!env.durable || ::fsync(fd) == 0) && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(staged.c_str());
    return ok;
}

// Handles an archive that contains packages. Each usable package or library is staged, packages
// are then recognised from their staged files, and libraries are attached to a package at the end,
// since they may come before it in the archive. A bad entry adds a message and the loop goes on
// with the next.
void stage_archive_contents(const fs::path& path, const mavlen::zip::ZipReader& archive, ModInstallPlan& plan,
                            const Environment& env) {
    const std::string zip_name = file_name_of(path);
    const std::string failed_text = "Failed to install " + zip_name + " to mod directory.";

    // Names that cannot be taken as they stand are skipped: a cut name would
    // land under another name, and bytes that are no UTF-8 have no file name.
    auto usable = [](const mavlen::zip::ZipEntry& entry) {
        return !entry.isDirectory && entry.name.size() <= max_entry_name_length && valid_utf8(entry.name) &&
               mavlen::zip::isSafeEntryName(entry.name);
    };

    // Adds up the declared unpacked sizes of just those entries that would be staged, so the
    // archive is refused as a whole before the first file is written when they cannot fit.
    std::uint64_t declared = 0;
    for (const mavlen::zip::ZipEntry& entry : archive.entries())
        if (usable(entry) && (is_package_name(entry.name) || is_library_name(entry.name)))
            declared += entry.uncompressedSize;
    if (std::optional<std::uint64_t> free = env.free_space(env.mods_folder); free && declared > *free) {
        plan.errors.push_back(failed_text);
        return;
    }

    // Starts from the items staged by earlier archives of the same call, so a clash is noticed
    // across archives as well as within one.
    std::set<std::string> staged_paths = staged_paths_of(plan);
    bool held_package = false;
    std::optional<std::size_t> first_package;
    std::vector<fs::path> libraries;

    for (const mavlen::zip::ZipEntry& entry : archive.entries()) {
        if (!usable(entry))
            continue;
        const bool package = is_package_name(entry.name);
        const bool library = is_library_name(entry.name);
        if (!package && !library)
            continue;
        // Set before any check can fail, so an archive whose packages were all refused reports
        // those reasons and not also "No mods found".
        held_package = held_package || package;
        const fs::path final_path = env.mods_folder / fs::path(std::u8string(entry.name.begin(), entry.name.end()));
        const fs::path staged = staged_path_of(final_path);
        // Another item of this plan stages the same file: truncating it would spoil that item.
        if (staged_paths.count(utf8_of(final_path))) {
            plan.errors.push_back(failed_text);
            continue;
        }
        const int fd = open_below(env.mods_folder, entry.name + ".new", O_CREAT | O_TRUNC);
        if (fd < 0) {
            plan.errors.push_back(package ? std::string("Unable to write to mod directory.") : failed_text);
            continue;
        }
        if (!extract_to_staged(archive, entry.index, fd, staged, env)) {
            plan.errors.push_back(failed_text);
            continue;
        }
        // A library is not an item of its own. It waits in this list until the loop knows whether
        // there is a package to carry it.
        if (library) {
            libraries.push_back(final_path);
            staged_paths.insert(utf8_of(final_path));
            continue;
        }

        const std::string entry_name = file_name_of(final_path);
        std::optional<ModInstallItem> item;
        {
            std::string error;
            // The inner package is opened from its staged file, and the enclosing scope closes the
            // reader before the code below may unlink that file. A file that is no archive gives a
            // null reader, which recognise turns into no item.
            std::unique_ptr<mavlen::zip::ZipReader> inner = mavlen::zip::ZipReader::openFile(staged, error);
            item = recognise(inner.get(), final_path, unknown_version());
        }
        if (item) {
            if (std::optional<std::string> issue = env.compatibility_issue(item->mod_id, item->version)) {
                plan.errors.push_back("Ignoring " + entry_name + " for installation. " + *issue);
                ::unlink(staged.c_str());
                continue;
            }
        } else {
            plan.errors.push_back("Invalid mod (" + entry_name + ") in " + zip_name + ".");
            ::unlink(staged.c_str());
            continue;
        }
        item->overwrites = path_exists(final_path);
        staged_paths.insert(utf8_of(final_path));
        plan.items.push_back(std::move(*item));
        // An index is kept instead of a pointer because the plan keeps growing in this loop. Only
        // ".nmd" packages qualify, so a texture pack never receives the libraries.
        if (!first_package && ends_with(entry.name, ".nmd"))
            first_package = plan.items.size() - 1;
    }

    // Without an accepted ".nmd" package no item would own the libraries, so neither finish nor
    // cancel would find their staged files; they are deleted here.
    if (!first_package) {
        for (const fs::path& library : libraries)
            ::unlink(staged_path_of(library).c_str());
    } else {
        ModInstallItem& item = plan.items[*first_package];
        for (const fs::path& library : libraries) {
            item.extra_paths.push_back(library);
            // Replacing an existing library counts as overwriting too, even if the package itself
            // is new.
            item.overwrites = item.overwrites || path_exists(library);
        }
    }
    if (!held_package)
        plan.errors.push_back("No mods found in " + zip_name + ".");
}

// A file already in place during finish. had_previous tells how to undo it: rename the ".old"
// backup over it, or delete it if nothing was there before.
struct Committed {
    fs::path path;
    bool had_previous;
};

// Puts the staged file of `path` in place. The previous file stays reachable
// as "<path>.old" (a hard link where the file system has them) until the whole
// item is in place; the rename over `path` is atomic, so `path` never goes missing.
std::optional<Committed> commit_staged_file(std::vector<std::string>& errors, const fs::path& path,
                                            const Environment& env) {
    const fs::path old_path = backup_path_of(path);
    const fs::path new_path = staged_path_of(path);
    const std::string failed_text = "Unable to rename " + file_name_of(path) + ".";
    const bool had_previous = path_exists(path);
    bool moved_away = false;
    if (had_previous) {
        ::unlink(old_path.c_str());
        if (::link(path.c_str(), old_path.c_str()) != 0) {
            // No hard links here: move the file aside instead.
            if (env.rename(path.c_str(), old_path.c_str()) != 0) {
                ::unlink(new_path.c_str());
                errors.push_back(failed_text);
                return std::nullopt;
            }
            moved_away = true;
        }
    }
    if (env.rename(new_path.c_str(), path.c_str()) != 0) {
        ::unlink(new_path.c_str());
        if (moved_away)
            env.rename(old_path.c_str(), path.c_str());
        else if (had_previous)
            ::unlink(old_path.c_str());
        errors.push_back(failed_text);
        sync_folder(path.parent_path(), env);
        return std::nullopt;
    }
    sync_folder(path.parent_path(), env);
    return Committed{path, had_previous};
}

} // namespace

fs::path staged_path_of(const fs::path& path) { return fs::path(path.u8string() + u8".new"); }
fs::path backup_path_of(const fs::path& path) { return fs::path(path.u8string() + u8".old"); }

// Resets the plan and stages every path into it; existing mods are not changed yet. Each path is
// judged by itself, so one unreadable archive adds a message and the others still proceed.
void start_mod_installation(const std::list<fs::path>& paths, ModInstallPlan& plan,
                            const ModInstallerEnvironment& environment) {
    plan = ModInstallPlan{};
    for (const fs::path& path : paths) {
        // This pass runs over all paths before anything is staged. One loose library stops the
        // whole request with a single message, and no staged files are left to clean up.
        if (is_library_name(file_name_of(path))) {
            plan.errors.assign(1, std::string(extracted_dll_text));
            return;
        }
    }
    const Environment env = resolve(environment);
    for (const fs::path& path : paths) {
        const std::string name = file_name_of(path);
        std::string error;
        std::unique_ptr<mavlen::zip::ZipReader> archive = mavlen::zip::ZipReader::openFile(path, error);
        if (!archive) {
            plan.errors.push_back(name + " is not a valid zip or mod.");
            continue;
        }
        if (is_package_name(name))
            stage_package_file(path, archive.get(), plan, env);
        else
            stage_archive_contents(path, *archive, plan, env);
    }
}

// Commits each item separately, so a failed one does not hold back the rest. Its package is put in
// place first and its libraries after it. errors is cleared on entry and stays empty if all goes
// well.
void finish_mod_installation(const ModInstallPlan& plan, std::vector<std::string>& errors,
                             const ModInstallerEnvironment& environment) {
    errors.clear();
    const Environment env = resolve(environment);
    for (const ModInstallItem& item : plan.items) {
        std::vector<fs::path> files{item.path};
        files.insert(files.end(), item.extra_paths.begin(), item.extra_paths.end());
        std::vector<Committed> done;
        bool failed = false;
        for (const fs::path& file : files) {
            // Once a file of the item has failed, the files after it are not committed; they just
            // lose their staged copies.
            if (failed) {
                ::unlink(staged_path_of(file).c_str());
                continue;
            }
            std::optional<Committed> committed = commit_staged_file(errors, file, env);
            if (committed) {
                done.push_back(*committed);
                continue;
            }
            // The item lands whole or not at all: a package without its library would not load.
            failed = true;
            // Undoes the finished files in reverse order. If the package landed and its library
            // failed, the old package is renamed back from ".old", or the new one is deleted if
            // there was none before.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                if (it->had_previous)
                    env.rename(backup_path_of(it->path).c_str(), it->path.c_str());
                else
                    ::unlink(it->path.c_str());
                sync_folder(it->path.parent_path(), env);
            }
        }
        // Backups are deleted only after the last file of the item is in place, because until then
        // a rollback may still need them.
        if (!failed)
            for (const Committed& c : done)
                if (c.had_previous)
                    ::unlink(backup_path_of(c.path).c_str());
    }
}

// Deletes the staged files of each item and its libraries and leaves the installed ones alone. It
// takes the paths from the plan, so the plan must be the one that start filled in. Files that are
// already gone are ignored.
void cancel_mod_installation(const ModInstallPlan& plan, std::vector<std::string>& errors) {
    errors.clear();
    for (const ModInstallItem& item : plan.items) {
        ::unlink(staged_path_of(item.path).c_str());
        for (const fs::path& extra : item.extra_paths)
            ::unlink(staged_path_of(extra).c_str());
    }
}

// Starts the opener, searched for in PATH, and blocks until it exits. The result is true only for
// a normal exit with status 0; a failed start, a failed wait or an end by signal gives false.
bool open_folder_in_file_manager(const fs::path& folder, const std::string& opener) {
    // The path is one argument of the opener: nothing in it is read by a shell.
    std::string path = folder.string();
    // The argument list needs non-const pointers and a closing null. Both strings outlive the
    // spawn call, which is why the path is kept in a local first.
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), path.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A wait interrupted by a signal is repeated, so the child is still reaped and its status is
    // valid when it is examined below.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void start_mod_installation(const std::list<fs::path>& paths, ModInstallPlan& plan) {
    start_mod_installation(paths, plan, ModInstallerEnvironment{});
}

void finish_mod_installation(const ModInstallPlan& plan, std::vector<std::string>& errors) {
    finish_mod_installation(plan, errors, ModInstallerEnvironment{});
}

} // namespace mavlenui
