// Translates a MIPS ELF into C: one C function per MIPS function, plus the
// section, function and relocation tables that the runtime registers.
#include "program.h"
#include "validate.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Printed for --help and appended to most argument errors. It is passed to fmt as an argument, not
// as the format string, so braces added to it would print as they are.
constexpr std::string_view usage =
    "usage: N64MavlenTranslate --elf FILE --out DIR [--prefix NAME] [--files N]\n"
    "                          [--natives FILE] [--native NAME]... [--relocatable SECTION]...\n"
    "                          [--replaced NAME]... [--symbol-names] [--trace]\n"
    "  --elf FILE             MIPS ELF with its symbols and relocations (linked with --emit-relocs);\n"
    "                         a section's ROM offset is its load address (AT() in the linker script),\n"
    "                         or its file offset when no section has a load address of its own\n"
    "  --out DIR              folder for NAME.h, NAME_funcs_0.c .. NAME_funcs_<N-1>.c and NAME_tables.c\n"
    "  --prefix NAME          file and table names (default \"translated\")\n"
    "  --files N              number of C files the function bodies are spread over (default 1)\n"
    "  --natives FILE         names of functions the runtime implements, one per line ('#' starts a comment)\n"
    "  --native NAME          one such name; calls to NAME go to NAME_mavlen\n"
    "  --relocatable SECTION  a section placed at run time: its references stay relocations\n"
    "  --replaced NAME        a function that code built apart (a patch) defines under the same name:\n"
    "                         not translated, its table row keeps its size and names that function\n"
    "  --symbol-names         name functions after their symbols instead of func_<vram>_<rom>\n"
    "  --trace                add the trace hooks to every function\n";

// Adds to the names already in the set, so several --natives files and --native options combine
// and duplicates collapse. After a read error the names inserted so far remain; main then exits
// without using them.
bool read_natives(const std::string& path, std::set<std::string>& natives, std::string& error) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Checked first: a folder opens as a stream that reads nothing, and a FIFO blocks.
    if (ec || !std::filesystem::is_regular_file(status)) {
        error = std::filesystem::is_directory(status) ? fmt::format("--natives {} is a folder, not a file", path)
                                                      : fmt::format("cannot read --natives {}", path);
        return false;
    }
    // A regular file can still refuse to open, for example for lack of permission, so the stream
    // is tested as well.
    std::ifstream in(path);
    if (!in) {
        error = fmt::format("cannot read --natives {}", path);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // The comment is cut before trimming, so "  foo  # note" becomes "foo" and a line holding
        // only a comment becomes blank and is skipped.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        // Counting '\r' as blank lets files with CRLF line ends give the same names.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const auto last = line.find_last_not_of(" \t\r");
        natives.insert(line.substr(first, last - first + 1));
    }
    // The loop ends alike at the end of the file and on a read error; only bad() tells a partly
    // read list from a full one.
    if (in.bad()) {
        error = fmt::format("cannot read --natives {}", path);
        return false;
    }
    return true;
}

// Lets main report an unknown option as such before it looks for a value. An option with a value
// must be listed here and also have a branch in main; with either one absent it ends as an unknown
// argument.
bool takes_value(std::string_view arg) {
    for (std::string_view name : {"--elf", "--out", "--prefix", "--native", "--relocatable", "--natives", "--files", "--replaced"})
        if (arg == name) return true;
    return false;
}

// Returns the exit status, so main can report and leave in one statement.
int fail(const std::string& message) {
    fmt::print(stderr, "N64MavlenTranslate: {}\n", message);
    return 1;
}

} // namespace

// Parses the options, then loads, validates, builds, translates and writes, in that order. Each
// step relies on the one before, and the first failure ends the run with status 1 before
// write_outputs is reached.
int main(int argc, char** argv) {
    using namespace N64Mavlen::tool;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Advances i past the value, so the loop does not read it again as an option. The next
        // argument is taken whatever it looks like; nullptr means there was none.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        // The order of the chain matters: options without a value come first, then the two checks
        // that guarantee a non-null v to every branch below them.
        if (arg == "--symbol-names") options.symbol_names = true;
        else if (arg == "--trace") options.trace = true;
        else if (arg == "--help" || arg == "-h") return fmt::print("{}", usage), 0;
        else if (!takes_value(arg)) return fail(fmt::format("unknown argument {}\n{}", arg, usage));
        else if ((v = value()) == nullptr) return fail(fmt::format("{} needs a value\n{}", arg, usage));
        else if (arg == "--elf") options.elf_path = v;
        else if (arg == "--out") options.out_dir = v;
        else if (arg == "--prefix") {
            // It names files inside --out: no separators, no "..".
            options.prefix = v;
            if (!is_valid_prefix(options.prefix))
                return fail(fmt::format("--prefix {} is not a plain name (letters, digits, '_' and '-')", v));
        }
        else if (arg == "--native") options.natives.insert(v);
        else if (arg == "--relocatable") options.relocatable.insert(v);
        else if (arg == "--replaced") options.replaced.insert(v);
        else if (arg == "--natives") {
            if (std::string error; !read_natives(v, options.natives, error)) return fail(error);
        } else if (arg == "--files") {
            // std::stoul throws both for text that does not start with a number and for one too
            // large for its type; both end in the same message.
            try {
                options.files = unsigned(std::stoul(v));
            } catch (const std::exception&) {
                return fail(fmt::format("--files takes a number, not {}", v));
            }
            // The count is exact, not an upper limit: with 8 files and three functions, eight are
            // still written, some holding only the banner and the include.
            if (options.files == 0 || options.files > 4096) return fail("--files takes 1 to 4096");
        } else {
            return fail(fmt::format("unknown argument {}\n{}", arg, usage));
        }
    }
    // Tested after the loop because options may come in any order.
    if (options.elf_path.empty() || options.out_dir.empty()) return fail(std::string("--elf and --out are needed\n") + std::string(usage));

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const auto elf = mips_elf::ElfFile::load(options.elf_path, &error);
    if (!elf) return fail(error);
    std::vector<std::string> warnings;
    // Runs before build_context so that a refused file is not translated. Warnings are printed
    // only when validation succeeds, since a failure returns first.
    if (!validate_elf(*elf, options, error, warnings)) return fail(error);
    for (const std::string& warning : warnings) fmt::print(stderr, "N64MavlenTranslate: warning: {}\n", warning);
    Program program;
    if (!build_context(*elf, options, program, error)) return fail(error);
    // There is no error text to pass on here, so the message is general. The call relies on the
    // native and replaced flags that build_context sets for each function.
    if (!translate_program(program)) return fail("translation failed");
    if (!write_outputs(program, options, error)) return fail(error);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The function count takes in natives, replaced functions and those added for calls into the
    // middle of code, while the instruction count covers translated bodies only. The time runs
    // from loading the ELF to the end of writing.
    fmt::print("[Info] Translated {} functions ({} instructions) of {} in {:.1f} ms\n", program.context.functions.size(),
               program.instructions, options.elf_path, ms);
    return 0;
}
