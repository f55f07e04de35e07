// fuzz-libs: mavlenui_installer
// The installer on arbitrary archives: whatever an archive holds, staging it
// into a scratch mods folder and cancelling leaves that folder as it was.
#include "mavlenui/screens/mod_installer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// Aborting, not returning, is what makes libFuzzer stop and keep the input as a crash.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "installer fuzz: %s\n", what);
        std::abort();
    }
}

// Maps each path below the folder to its bytes. Directories get an entry with an empty string, so
// an empty folder that appears or vanishes shows in the comparison too.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        std::string bytes;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        out[fs::relative(e.path(), folder).string()] = bytes;
    }
    return out;
}

struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "mavlen-installer-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so root may only be set from it after
        // the call.
        check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        root = pattern;
        fs::create_directories(root / "mods" / "sub");
        // Each stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before the snapshot is taken.
        std::ofstream(root / "mods" / "x.nmd", std::ios::binary) << "installed before";
        std::ofstream(root / "mods" / "sub" / "y.tpz", std::ios::binary) << "installed before too";
        before = contents(root / "mods");
    }
    ~Scratch() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::map<std::string, std::string> before;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and shared by all later ones. The snapshot is never retaken, so
    // each run has to hand the mods folder on unchanged.
    static Scratch scratch;
    if (size == 0)
        return 0;
    // The first byte picks how the archive is handed over: as a package or as a plain zip.
    const fs::path input = scratch.root / ((data[0] & 1) ? "input.nmd" : "input.zip");
    {
        // The block closes the stream before the installer opens the file. An input of one byte
        // gives an empty archive.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    mavlenui::ModInstallerEnvironment env;
    env.mods_folder = scratch.root / "mods";
    env.compatibility_issue = [](const std::string&, const mavlen::Version&) { return std::nullopt; };
    env.durable = false;
    // A fixed 8 MiB keeps the outcome of an input independent of the disk it runs on.
    env.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(8u << 20); };

    mavlenui::ModInstallPlan plan;
    mavlenui::start_mod_installation({input}, plan, env);
    // Has to run before the cancel, while the staged files should still be there.
    for (const mavlenui::ModInstallItem& item : plan.items)
        check(fs::exists(mavlenui::staged_path_of(item.path)), "an item without its staged file");
    std::vector<std::string> errors;
    mavlenui::cancel_mod_installation(plan, errors);
    check(errors.empty(), "cancelling reported something");
    check(contents(scratch.root / "mods") == scratch.before, "the mods folder changed");
    fs::remove(input);
    return 0;
}
