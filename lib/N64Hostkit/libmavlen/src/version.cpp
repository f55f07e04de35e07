/*
 * Parses and prints version numbers of the form major.minor.patch plus an optional suffix, and
 * keeps the project's own version behind a mutex.
 */
#include "mavlen/version.h"

#include <mutex>

namespace mavlen {
namespace {

// Reads at least one decimal digit from text[pos...] into a value up to 65535.
bool parse_number(std::string_view text, std::size_t& pos, std::int32_t& value) {
    const std::size_t start = pos;
    std::int32_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + (text[pos] - '0');
        // Checked after every digit, so v never exceeds 65535 * 10 + 9 and cannot overflow,
        // however long the text is.
        if (v > 65535) return false;
        ++pos;
    }
    if (pos == start) return false;
    value = v;
    return true;
}

std::mutex project_version_mutex;
Version project_version;

} // namespace

void set_project_version(const Version& version) {
    std::lock_guard lock(project_version_mutex);
    project_version = version;
}

Version get_project_version() {
    std::lock_guard lock(project_version_mutex);
    return project_version;
}

// "1.2.3-beta" gives 1, 2, 3 and the suffix "-beta", sign included, so to_string can append it as
// it is. "1.2" and "1.2.3x" are refused. out changes only on success.
bool Version::from_string(std::string_view text, Version& out) {
    Version v;
    std::size_t pos = 0;
    if (!parse_number(text, pos, v.major) || pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!parse_number(text, pos, v.minor) || pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!parse_number(text, pos, v.patch)) return false;
    if (pos < text.size()) {
        if (text[pos] != '-' && text[pos] != '+') return false;
        v.suffix.assign(text.substr(pos));
    }
    out = std::move(v);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

} // namespace mavlen
