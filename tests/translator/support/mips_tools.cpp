/*
 * Drives the cross assembler and objdump through the shell and parses what they produce. assemble
 * writes a source file and its object into a folder; text_words then reads the object's raw words,
 * while objdump reads its printed listing. assemble_lines and objdump_words wrap these steps for
 * single instructions and for raw words. Failures surface as exceptions. File names inside a
 * folder are fixed by the caller or by the helper, so a second call with the same name overwrites
 * the first one's files.
 */
#include "mips_tools.h"

#include "mips_harness/elf_file.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace translator_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::path(TRANSLATOR_TEST_WORK_DIR) / "tmp-XXXXXX").string();
    fs::create_directories(TRANSLATOR_TEST_WORK_DIR);
    // mkdtemp replaces the X's in place and creates just the last folder, so the string must be
    // writable and the parent folder must exist already.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string run_command(const std::string& command) {
    // Standard error is merged into the captured text, so the tool's own messages end up in the
    // exception below.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    std::array<char, 65536> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    // pclose returns a wait status, not an exit code: WIFEXITED has to hold before WEXITSTATUS
    // means anything, and a command killed by a signal counts as failed.
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command + "\n" + out);
    return out;
}

fs::path assemble(const fs::path& dir, const std::string& name, const std::string& source) {
    const fs::path src = dir / (name + ".s");
    const fs::path obj = dir / (name + ".o");
    // The temporary stream is closed at the end of this statement, so the source is on disk before
    // the assembler starts.
    std::ofstream(src) << source;
    run_command(std::string(MIPS_AS) + " -EB -march=vr4300 -mabi=o64 " + src.string() + " -o " + obj.string());
    return obj;
}

std::vector<std::uint32_t> text_words(const fs::path& object) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(object.string(), &error);
    if (!elf) throw std::runtime_error("cannot read " + object.string() + ": " + error);
    const auto* text = elf->section(".text");
    if (!text) throw std::runtime_error("no .text in " + object.string());
    std::vector<std::uint32_t> words;
    // Joins the bytes big-endian whatever the host's order: 27 BD FF E8 becomes 0x27BDFFE8. A tail
    // shorter than four bytes is ignored.
    for (std::size_t i = 0; i + 4 <= text->data.size(); i += 4)
        words.push_back(std::uint32_t(text->data[i]) << 24 | std::uint32_t(text->data[i + 1]) << 16 |
                        std::uint32_t(text->data[i + 2]) << 8 | text->data[i + 3]);
    return words;
}

std::vector<std::uint32_t> assemble_lines(const std::vector<std::string>& lines) {
    TempDir dir;
    std::string source = "    .set noreorder\n    .set noat\n    .set nomacro\n    .text\n";
    for (const auto& l : lines) source += "    " + l + "\n";
    auto words = text_words(assemble(dir.path(), "lines", source));
    while (words.size() > lines.size() && words.back() == 0) words.pop_back();
    // Zero words were dropped only while there were more words than lines, so a nop on the last
    // line is kept.
    if (words.size() != lines.size()) throw std::runtime_error("an assembler macro expanded into several words");
    return words;
}

std::vector<ObjdumpLine> objdump(const fs::path& object, bool no_aliases) {
    const std::string out = run_command(std::string(MIPS_OBJDUMP) + " -d -z -j .text " +
                                        (no_aliases ? "-M no-aliases " : "") + object.string());
    std::vector<ObjdumpLine> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // "  8000040c:\t27bdffe8 \taddiu\tsp,sp,-24"
        const auto colon = line.find(":\t");
        // The marker takes two characters and the word eight, so colon + 11 asks for at least one
        // character behind the word. Label lines such as "80000400 <name>:" have no tab after the
        // colon and are skipped.
        if (colon == std::string::npos || line.size() < colon + 11) continue;
        const std::string addr = line.substr(0, colon);
        if (addr.find_first_not_of(" 0123456789abcdef") != std::string::npos) continue;
        const std::string hex = line.substr(colon + 2, 8);
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        ObjdumpLine l;
        l.address = std::uint32_t(std::stoul(addr, nullptr, 16));
        l.word = std::uint32_t(std::stoul(hex, nullptr, 16));
        auto tab = line.find('\t', colon + 2);
        l.text = tab == std::string::npos ? "" : line.substr(tab + 1);
        lines.push_back(std::move(l));
    }
    return lines;
}

std::vector<ObjdumpLine> objdump_words(const fs::path& dir, const std::vector<std::uint32_t>& words,
                                       bool no_aliases) {
    std::string source = "    .text\n";
    source.reserve(words.size() * 20);
    char buf[32];
    for (std::uint32_t w : words) {
        // A line is 21 characters long, which fits the buffer with its terminator. Padding the
        // assembler may append is not trimmed here and comes back as extra zero words.
        std::snprintf(buf, sizeof buf, "    .word 0x%08X\n", w);
        source += buf;
    }
    return objdump(assemble(dir, "words", source), no_aliases);
}

} // namespace translator_test
