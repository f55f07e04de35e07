// Runs a fuzz target's entry point outside libFuzzer, so that any compiler and
// sanitizer build can replay the corpus: every file given (or found in a
// folder given), each of its prefixes, and each with one byte inverted.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::size_t replay(const std::vector<std::uint8_t>& input) {
    std::size_t runs = 0;
    // Exactly sized copies, so the sanitizer sees a read past the end.
    for (std::size_t length = 0; length <= input.size(); length++, runs++) {
        const std::vector<std::uint8_t> prefix(input.begin(), input.begin() + length);
        LLVMFuzzerTestOneInput(prefix.data(), prefix.size());
    }
    std::vector<std::uint8_t> flipped = input;
    for (std::size_t i = 0; i < flipped.size(); i++, runs++) {
        flipped[i] ^= 0xFF;
        LLVMFuzzerTestOneInput(flipped.data(), flipped.size());
        flipped[i] ^= 0xFF;
    }
    return runs;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int a = 1; a < argc; a++) {
        const std::filesystem::path path = argv[a];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            files.push_back(path);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    // What the target prints about bad input is expected; keep the log short.
    std::fflush(stdout);
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    std::size_t runs = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        runs += replay(input);
    }
    std::fprintf(stderr, "replayed %zu inputs (%zu runs)\n", files.size(), runs);
    return 0;
}
