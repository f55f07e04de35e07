// fuzz-libs: mavleninput
// The controls file reader on arbitrary input. Whatever the file holds, the
// reader returns, the single-player profiles exist with bindings, and the
// tables it leaves, written and read again, come back the same.
#include "mavleninput/input.h"

#include <mavlen/safe_file.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace mavleninput;

// Aborts rather than returning an error, since a crash is what the fuzzer records as a finding.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "controls file fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

const fs::path& folder() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "mavlen-controls-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds
        // the real path.
        if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return fs::path(pattern);
    }();
    return path;
}

// The library's tables are global and outlive an input. Clearing them also gives the round trip
// its meaning: what is read back can only come from the file.
void reset() {
    reset_events_for_test();
    reset_players_for_test();
    reset_state_for_test();
    reset_profiles_for_test();
}

// Equality compares the vectors element by element, so the order of profiles and controllers must
// survive the round trip as well.
struct Snapshot {
    std::vector<std::tuple<std::string, std::string, std::int32_t, bool>> profiles;
    std::vector<std::uint64_t> bindings;
    std::vector<std::tuple<std::uint64_t, std::string, int>> controllers;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    Snapshot s;
    for (int p = 0; p < get_profile_count(); ++p) {
        s.profiles.emplace_back(get_profile_key(p), get_profile_name(p), get_profile_device(p), is_custom_profile(p));
        for (int i = 0; i < game_input_count; ++i)
            for (int slot = 0; slot < 2; ++slot) {
                const InputField f = get_input_binding(p, i, slot);
                // Type in the upper half, id in the lower: type 2 with id -1 gives
                // 0x00000002FFFFFFFF. The 32-bit cast keeps a negative id from overwriting the
                // type.
                s.bindings.push_back((std::uint64_t(f.input_type) << 32) | std::uint32_t(f.input_id));
            }
    }
    for (int c = 0; c < get_controller_entry_count(); ++c) {
        const ControllerEntry e = get_controller_entry(c);
        s.controllers.emplace_back(e.identity.hash, e.identity.serial, e.profile);
    }
    return s;
}

// The same path is reused for each input, so truncation matters: the tail of a longer earlier
// input would otherwise remain.
void write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) fail("cannot write the input");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "controls.json";
    std::error_code ec;
    // Removed so that a backup beside the file cannot stand in for the input under test.
    fs::remove(mavlen::backup_file_path(file), ec);
    write(file, data, size);

    reset();
    // Either result is acceptable here, as the input may be malformed; the single-player profiles
    // must be in place regardless.
    const bool read = load_input_profiles(file);
    check(get_sp_keyboard_profile() == 0 && get_sp_controller_profile() == 1, "single-player profiles");
    // A failed read that still left extra profiles or controllers does not stop here: those tables
    // go through the round trip too.
    if (get_profile_count() == 2 && get_controller_entry_count() == 0 && !read) {
        // Nothing usable in the file: the defaults.
        check(get_input_binding(0, A, 0) == get_default_mapping(Keyboard, A)[0], "keyboard defaults");
        check(get_input_binding(1, A, 0) == get_default_mapping(Controller, A)[0], "controller defaults");
        reset();
        return 0;
    }
    const Snapshot first = snapshot();

    const fs::path second = folder() / "second.json";
    check(save_input_profiles(second), "save");
    reset();
    // Unlike the first load, this one must succeed, because the library wrote the file itself.
    check(load_input_profiles(second), "read back");  // the written file is complete
    check(snapshot() == first, "round trip");
    reset();
    return 0;
}
