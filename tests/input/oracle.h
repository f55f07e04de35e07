#pragma once
// Independent oracles run as child processes: Debian's Python (json, numpy)
// and xxhsum.
#include <cstdio>
#include <stdexcept>
#include <string>

namespace input_test {

// Standard output of a shell command; throws when it cannot run or fails.
inline std::string run_command(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error("command failed: " + command + "\n" + out);
    return out;
}

// Debian's interpreter, not whatever "python3" the shell finds first.
constexpr const char* python = "/usr/bin/python3";

} // namespace input_test
