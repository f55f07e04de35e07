// Builds a mod from its linked MIPS ELF: "mod_binary.bin" and "mod_syms.bin"
// for its package, and optionally the C of its ahead-of-time library.
#include "N64Mavlen/symbol_file.h"
#include "mod_build.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view usage =
    "usage: N64MavlenModTool --elf MOD.elf --game-elf GAME.elf --description FILE --out DIR [--offline-c FILE]\n"
    "  --elf FILE          the mod, linked with --emit-relocs, its imports and game calls left undefined\n"
    "  --game-elf FILE     the game the mod is for: where the functions it calls, replaces and hooks are\n"
    "  --description FILE  JSON: exports, imports, events, callbacks, replacements, hooks\n"
    "  --out DIR           folder for mod_binary.bin and mod_syms.bin\n"
    "  --offline-c FILE    also write the mod's code as C for a shared library\n";

bool write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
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
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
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
    if (elf_path.empty() || game_path.empty() || description_path.empty() || out_dir.empty()) {
        std::fputs(usage.data(), stderr);
        return 1;
    }
    std::string error;
    const auto mod = mips_elf::ElfFile::load(elf_path, &error);
    if (!mod) return fail(error);
    const auto game = mips_elf::ElfFile::load(game_path, &error);
    if (!game) return fail(error);
    nlohmann::json description;
    {
        std::ifstream in(description_path);
        if (!in) return fail("cannot read " + description_path);
        try {
            description = nlohmann::json::parse(in);
        } catch (const nlohmann::json::exception& e) {
            return fail(description_path + ": " + e.what());
        }
    }
    N64Mavlen::modtool::ModBuild build;
    try {
        if (!N64Mavlen::modtool::build_mod(*mod, *game, description, build, error)) return fail(error);
    } catch (const nlohmann::json::exception& e) {
        return fail(description_path + ": " + e.what());
    }
    const std::vector<std::uint8_t> symbols = N64Mavlen::write_mod_symbols_v1(build.context);
    if (symbols.empty()) return fail("the symbol file could not be written");

    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    const std::filesystem::path dir(out_dir);
    if (!write_file(dir / "mod_binary.bin", build.code_image.data(), build.code_image.size()) ||
        !write_file(dir / "mod_syms.bin", symbols.data(), symbols.size())) {
        return fail("cannot write to " + out_dir);
    }
    if (!offline_c.empty()) {
        std::string source;
        if (!N64Mavlen::modtool::offline_library_source(build.context, source, error)) return fail(error);
        if (!write_file(offline_c, source.data(), source.size())) return fail("cannot write " + offline_c);
    }
    return 0;
}
