// Writes the seed corpus of the symbol file fuzz target into the folder given
// as the argument: every sample written with the symbol file writer, each with
// its code file size, and a few with a code file too short for them.
#include "symbol_file_samples.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int written = 0;
    auto save = [&](const std::string& name, const std::vector<std::uint8_t>& input) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        written += out.good() ? 1 : 0;
        return out.good();
    };
    for (symbol_file_samples::Sample& sample : symbol_file_samples::samples()) {
        symbol_file_samples::prepare_for_writing(sample.context);
        const std::vector<std::uint8_t> file = N64Mavlen::write_mod_symbols_v1(sample.context);
        if (file.empty()) {
            std::fprintf(stderr, "sample %s could not be written\n", sample.name.c_str());
            return 1;
        }
        bool ok = save(sample.name, symbol_file_samples::fuzz_input(file, sample.code_size));
        if (sample.code_size >= 4) {
            ok = ok && save(sample.name + "_short_code", symbol_file_samples::fuzz_input(file, sample.code_size - 4));
        }
        if (!ok) {
            std::fprintf(stderr, "could not write into %s\n", folder.c_str());
            return 1;
        }
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
