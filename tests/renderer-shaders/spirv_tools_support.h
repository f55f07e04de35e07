#pragma once
// Runs the SPIR-V command-line tools (paths given by the build) on words held
// in memory, through files in a private temporary folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace spirv_tools {

// The folder goes away when the test program ends, so runs leave nothing in /tmp.
inline std::filesystem::path scratch() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "spirv_test_XXXXXX").string();
            const char* made = mkdtemp(pattern.data());
            path = made != nullptr ? made : pattern;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder dir;
    return dir.path;
}

inline std::string readText(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void writeWords(const std::filesystem::path& p, const std::vector<uint32_t>& words) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
}

inline std::vector<uint32_t> readWords(const std::filesystem::path& p) {
    const std::string bytes = readText(p);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Runs a command, returning its exit status; its output goes to `log`.
inline int run(const std::string& command, std::string* log = nullptr) {
    static int counter = 0;
    const auto out = scratch() / ("log" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    const int status = std::system((command + " >" + out.string() + " 2>&1").c_str());
    if (log != nullptr) *log = readText(out);
    std::filesystem::remove(out);
    return status;
}

inline std::string unique(const char* stem) {
    static int counter = 0;
    return (scratch() / (std::string(stem) + std::to_string(counter++))).string();
}

// Assembles SPIR-V text (spirv-as, Vulkan 1.1); empty on failure.
inline std::vector<uint32_t> assemble(const std::string& text, std::string* log = nullptr) {
    const std::string base = unique("asm");
    std::ofstream(base + ".spvasm") << text;
    if (run(std::string(SPIRV_AS_PATH) + " --target-env vulkan1.1 " + base + ".spvasm -o " + base + ".spv", log) != 0) {
        return {};
    }
    return readWords(base + ".spv");
}

// With `raw`, IDs are numbers rather than names derived from the module.
inline std::string disassemble(const std::vector<uint32_t>& words, bool raw = false) {
    const std::string base = unique("dis");
    writeWords(base + ".spv", words);
    std::string text;
    run(std::string(SPIRV_DIS_PATH) + (raw ? " --raw-id " : " ") + base + ".spv", &text);
    return text;
}

// spirv-val's verdict; its message in `log`.
inline bool validate(const std::vector<uint32_t>& words, std::string* log = nullptr) {
    const std::string base = unique("val");
    writeWords(base + ".spv", words);
    return run(std::string(SPIRV_VAL_PATH) + " --target-env vulkan1.1 " + base + ".spv", log) == 0;
}

// spirv-opt with the given arguments; empty on failure.
inline std::vector<uint32_t> optimize(const std::vector<uint32_t>& words, const std::string& args) {
    const std::string base = unique("opt");
    writeWords(base + ".spv", words);
    std::string log;
    if (run(std::string(SPIRV_OPT_PATH) + " " + args + " " + base + ".spv -o " + base + ".out.spv", &log) != 0) {
        fprintf(stderr, "spirv-opt failed: %s\n", log.c_str());
        return {};
    }
    return readWords(base + ".out.spv");
}

} // namespace spirv_tools
