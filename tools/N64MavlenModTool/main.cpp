// Builds a mod from its linked MIPS ELF: "mod_binary.bin" and "mod_syms.bin"
// for its package, and optionally the C of its ahead-of-time library.
#include "N64Mavlen/symbol_file.h"
#include "mod_build.h"
#include "tool_output/output_files.h"
#include "validate.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// The view covers a string literal, so data() ends in a zero byte. The fputs calls in main rely on
// that, as fputs takes no length.
constexpr std::string_view usage =
    "usage: N64MavlenModTool --elf MOD.elf --game-elf GAME.elf --description FILE --out DIR [--offline-c FILE]\n"
    "  --elf FILE          the mod, linked with --emit-relocs, its imports and game calls left undefined\n"
    "  --game-elf FILE     the game the mod is for: where the functions it calls, replaces and hooks are\n"
    "  --description FILE  JSON: exports, imports, events, callbacks, replacements, hooks\n"
    "  --out DIR           folder for mod_binary.bin and mod_syms.bin\n"
    "  --offline-c FILE    also write the mod's code as C for a shared library\n";

// The description: a regular file of bounded size holding a JSON object.
constexpr std::uintmax_t max_description_size = 16u << 20;

// Checks in stages: file type, reported size, bytes really read, JSON syntax, then the type of the
// top-level value. On false, error holds the message, and description may already hold a parsed
// value that was no object.
bool read_description(const std::string& path, nlohmann::json& description, std::string& error) {
    std::error_code ec;
    // status() follows symbolic links, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(path, ec);
    // Checked before opening: a folder opens as a stream that fails on reading, a FIFO blocks.
    if (ec || !std::filesystem::is_regular_file(status)) {
        error = std::filesystem::is_directory(status) ? path + " is a folder, not a description file"
                                                      : "cannot read " + path + ": not a regular file";
        return false;
    }
    // A failure to get the size is ignored here, because the read loop below applies the same
    // limit.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > max_description_size) {
        error = path + " is larger than 16 MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Bounded by what is read, not by the size the file claimed.
    std::string text;
    char chunk[65536];
    // The last read usually comes up short and sets the fail bit, yet gcount() still tells how
    // many bytes arrived. A file of 70000 bytes gives 65536, then 4464, and the next read gives 0
    // and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, std::size_t(in.gcount()));
        if (text.size() > max_description_size) {
            error = path + " is larger than 16 MiB";
            return false;
        }
    }
    // The fail and end-of-file bits are set after a normal read to the end, so only bad() tells a
    // real I/O error apart.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    try {
        description = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        error = path + " is not valid JSON: " + e.what();
        return false;
    }
    if (!description.is_object()) {
        error = path + " must hold a JSON object, not " + std::string(description.type_name());
        return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "N64MavlenModTool: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string elf_path, game_path, description_path, out_dir, offline_c;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as it stands, even if it starts with dashes, and moves i past
        // it. A repeated option overwrites the earlier value.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        // Stays false for an unknown option as well as for one whose value is missing, so both end
        // in the usage text.
        bool ok = false;
        if (arg == "--elf") ok = value(elf_path);
        else if (arg == "--game-elf") ok = value(game_path);
        else if (arg == "--description") ok = value(description_path);
        else if (arg == "--out") ok = value(out_dir);
        else if (arg == "--offline-c") ok = value(offline_c);
        if (!ok) {
            std::fputs(usage.data(), stderr);
            return 1;
        }
    }
    // An empty value counts as a missing option. Only --offline-c may be left out.
    if (elf_path.empty() || game_path.empty() || description_path.empty() || out_dir.empty()) {
        std::fputs(usage.data(), stderr);
        return 1;
    }
    std::string error;
    const auto mod = mips_elf::ElfFile::load(elf_path, &error);
    if (!mod) return fail(error);
    const auto game = mips_elf::ElfFile::load(game_path, &error);
    if (!game) return fail(error);
    // The checks the translation tool makes: both ELFs are read by section,
    // symbol and relocation indices.
    for (const auto& [elf, path] : {std::pair{&*mod, elf_path}, std::pair{&*game, game_path}}) {
        N64Mavlen::tool::Options options;
        options.elf_path = path;
        std::vector<std::string> warnings;
        if (!N64Mavlen::tool::validate_elf(*elf, options, error, warnings)) return fail(error);
    }
    nlohmann::json description;
    if (!read_description(description_path, description, error)) return fail(error);
    N64Mavlen::modtool::ModBuild build;
    // build_mod reads the description with at() and get(), which throw on a missing key or a wrong
    // type. Caught here, that becomes an ordinary error naming the description file.
    try {
        if (!N64Mavlen::modtool::build_mod(*mod, *game, description, build, error)) return fail(error);
    } catch (const nlohmann::json::exception& e) {
        return fail(description_path + ": " + e.what());
    }
    const std::vector<std::uint8_t> symbols = N64Mavlen::write_mod_symbols_v1(build.context);
    if (symbols.empty()) return fail("the symbol file could not be written");
    std::string source;
    if (!offline_c.empty() && !N64Mavlen::modtool::offline_library_source(build.context, source, error))
        return fail(error);

    // The folder is made only after the build has succeeded, so a rejected mod leaves no new
    // folder behind. A folder that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return fail("cannot create " + out_dir + ": " + ec.message());
    const std::filesystem::path dir(out_dir);
    // Returns a view into the vector, not a copy. build.code_image and symbols must stay unchanged
    // until the files are written.
    auto bytes = [](const std::vector<std::uint8_t>& b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    std::vector<tool_output::OutputFile> outputs = {{dir / "mod_binary.bin", bytes(build.code_image)},
                                                    {dir / "mod_syms.bin", bytes(symbols)}};
    if (!offline_c.empty()) outputs.push_back({offline_c, source});
    if (!tool_output::write_all_or_none(outputs, error)) return fail(error);
    return 0;
}
