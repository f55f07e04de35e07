#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mavlen {

// A program or mod version: major.minor.patch with an optional suffix that
// starts with '-' or '+'. Ordering ignores the suffix.
struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::string suffix;

    // Parses "1.2.3", "1.2.3-rc1" or "1.2.3+x"; each number is 0 to 65535.
    // Leaves `out` unchanged and returns false for anything else.
    static bool from_string(std::string_view text, Version& out);
    std::string to_string() const;

    friend auto operator<=>(const Version& a, const Version& b) {
        if (auto c = a.major <=> b.major; c != 0) return c;
        if (auto c = a.minor <=> b.minor; c != 0) return c;
        return a.patch <=> b.patch;
    }
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// The program's own version, stored by the runtime start and written into mod
// configuration files.
void set_project_version(const Version& version);
Version get_project_version();

} // namespace mavlen
