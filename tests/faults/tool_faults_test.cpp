// The translation and mod tools as their users meet them: every input they
// cannot work with ends with exit status 1 and a message naming the cause,
// nothing is written outside --out, and a failed write replaces no output.
#include "mips_elf/relocation_target.h"
#include "symbol_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one run of a tool left behind. `status` stays -1 when the shell printed no exit marker, so
// a run that never got going matches neither the 0 nor the 1 that the tests expect.
struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error
};

// Wraps a string for the shell in single quotes, inside which nothing is expanded. A quote in the
// string closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Hands the command to the shell and returns its standard output. The exit status is dropped and a
// pipe that cannot be opened gives an empty string, so callers must look for failure in the text
// or in the files the command should have made.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    ::pclose(pipe);
    return out;
}

// `limit_blocks`: the largest file the tool may write, in 512-byte blocks (as
// a full disk would stop it); writing past it fails with EFBIG.
ToolRun tool_run(const char* path, const std::vector<std::string>& args, int limit_blocks = -1) {
    // Bounded in time: a tool that waits on a FIFO or reads /dev/zero for ever fails here.
    std::string command = "timeout 60 " + quoted(path);
    // An ignored signal stays ignored across exec, so with XFSZ trapped to nothing the tool sees
    // its write fail instead of being killed by the signal. The arguments are appended later and
    // so still land on the tool's own command line.
    if (limit_blocks >= 0) command = "trap '' XFSZ; ulimit -f " + std::to_string(limit_blocks) + "; exec " + command;
    // The parentheses make a subshell: the file limit, the trap and the exec end with it, and the
    // outer shell is still there to print the status.
    command = "(" + command;
    for (const std::string& a : args) command += " " + quoted(a);
    // Standard error is merged for the whole subshell, so complaints of the shell or of timeout
    // are captured as well. The status travels in the text because run() returns nothing else.
    command += ") 2>&1; echo \"exit=$?\"";
    ToolRun r;
    r.output = run(command);
    // Searched from the end, since the tool's own output may hold the same letters and the marker
    // is printed last.
    const auto at = r.output.rfind("exit=");
    if (at != std::string::npos) {
        // stoi stops at the newline, so a tail of "exit=1" gives status 1. A run cut off by
        // timeout reports 124, which fails a test that expects 1.
        r.status = std::stoi(r.output.substr(at + 5));
        // Cuts the marker off, leaving in `output` what the tool itself printed.
        r.output.resize(at);
    }
    return r;
}

ToolRun tool(const std::vector<std::string>& args, int limit_blocks = -1) { return tool_run(TOOL, args, limit_blocks); }
ToolRun mod_tool(const std::vector<std::string>& args, int limit_blocks = -1) {
    return tool_run(MOD_TOOL, args, limit_blocks);
}

// Owns a fresh folder for one test and deletes it with everything in it when the scope ends, also
// when an ASSERT returns early from the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "mavlen-tool-XXXXXX").string();
        // mkdtemp writes the chosen letters over the XXXXXX in place, so `pattern` holds the real
        // path only after this call.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal there instead of throwing, and
        // a throw out of a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A file that cannot be opened reads as no bytes, so a comparison with expected contents fails
// instead of throwing.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole file. The stream is flushed and closed on return, so a tool started next
// finds the bytes on disk.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Big-endian fields of the ELF, for making broken copies of a good one.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift; a plain uint8_t would become a
    // signed int, and shifting it by 24 could reach the sign bit. The caller must make sure that
    // four bytes lie at `at`.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // The shifts run 24, 16, 8, 0, so the highest byte goes first: 0x7FFFFFF0 is stored as 7F FF
    // FF F0.
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

// Where a section's header lies, by the section's name as readelf lists it.
std::size_t section_header(const std::vector<std::uint8_t>& elf, const std::string& name,
                           const std::string& path = FREESTANDING_ELF) {
    // readelf is the oracle for the index; the header's place follows from the ELF header.
    const std::string listing = run("readelf -S -W " + quoted(path));
    // The spaces on both sides keep ".text" from matching inside ".rel.text".
    const auto at = listing.find(" " + name + " ");
    if (at == std::string::npos) throw std::runtime_error("readelf lists no " + name);
    // The index stands in brackets before the name, as in "[ 1] .text", so the nearest bracket to
    // the left belongs to this section. stoi skips the blank used for padding.
    const auto open = listing.rfind('[', at);
    const int index = std::stoi(listing.substr(open + 1));
    // In a 32-bit ELF header, offset 32 holds where the section header table starts and offset 46
    // the size of one entry.
    return be32(elf, 32) + std::size_t(index) * be16(elf, 46);
}

// The symbol table entry of a symbol, by its index as readelf lists it.
std::size_t symbol_entry(const std::vector<std::uint8_t>& elf, const std::string& name,
                         const std::string& path = FREESTANDING_ELF) {
    const std::string listing = run("readelf -s -W " + quoted(path));
    std::size_t line_start = 0;
    while (line_start < listing.size()) {
        const std::size_t end = listing.find('\n', line_start);
        const std::string line = listing.substr(line_start, end - line_start);
        // The name must end the line with a space before it, so "memcpy" does not match a longer
        // name with the same ending. The size test comes first because the subtraction would wrap
        // around on a shorter line.
        if (line.size() > name.size() && line.compare(line.size() - name.size() - 1, name.size() + 1, " " + name) == 0) {
            const int index = std::stoi(line.substr(0, line.find(':')));
            const std::size_t symtab = section_header(elf, ".symtab", path);
            // Offset 16 of a section header is the section's place in the file, and a 32-bit
            // symbol entry takes 16 bytes: symbol 3 lies 48 bytes into the table.
            return be32(elf, symtab + 16) + std::size_t(index) * 16;
        }
        if (end == std::string::npos) break;
        line_start = end + 1;
    }
    throw std::runtime_error("readelf lists no symbol " + name);
}

TEST(ToolUse, AGoodElfTranslatesAndNamesWhatItDid) {
    TempDir out;
    const ToolRun r = tool({"--elf", FREESTANDING_ELF, "--out", out.path(), "--prefix", "good"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The count belongs to the freestanding test ELF; adding a function to translate there changes
    // this line too.
    EXPECT_NE(r.output.find("Translated 3 functions"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(out / "good.h"));
}

TEST(ToolUse, BadArgumentsAreNamed) {
    TempDir dir;
    fs::create_directories(dir / "natives_folder");
    // Each row is a full command line with a part of the message it must cause. Only a part is
    // compared, so the wording around it may change.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--elf", FREESTANDING_ELF, "--out", (dir / "o").string(), "--bogus"}, "unknown argument --bogus"},
        {{"--elf", FREESTANDING_ELF, "--bogus", "--out", (dir / "o").string()}, "unknown argument --bogus"},
        {{"--elf", FREESTANDING_ELF, "--out"}, "--out needs a value"},
        {{"--elf", FREESTANDING_ELF, "--out", (dir / "o").string(), "--natives", (dir / "natives_folder").string()},
         "is a folder"},
        {{"--elf", FREESTANDING_ELF, "--out", (dir / "o").string(), "--natives", (dir / "none.txt").string()},
         "cannot read --natives"},
        {{"--elf", FREESTANDING_ELF, "--out", (dir / "o" / "deep").string(), "--prefix", "../../x"},
         "--prefix ../../x is not a plain name"},
        {{"--elf", FREESTANDING_ELF, "--out", (dir / "o").string(), "--prefix", "a/b"}, "is not a plain name"},
        {{"--elf", FREESTANDING_ELF, "--out", (dir / "o").string(), "--relocatable", ".nothing"},
         "no section named .nothing"},
    };
    for (const auto& c : cases) {
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.status, 1) << c.message << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Nothing landed beside --out or above it.
    EXPECT_FALSE(fs::exists(dir / "x.h"));
    // From o/deep the prefix ../../x would lead to x.h inside `dir`; taken from o it would lead
    // one folder higher, which is looked at here.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x.h"));
}

TEST(ToolUse, InputsThatAreNoTranslatableElfAreNamed) {
    TempDir dir;
    fs::create_directories(dir / "folder.elf");
    // Opening a FIFO that has no writer blocks, so the tool has to find out what kind of file it
    // is before it opens it for reading, or the time limit ends the run.
    ASSERT_EQ(::mkfifo((dir / "fifo.elf").c_str(), 0600), 0);
    const fs::path stripped = dir / "stripped.elf", no_relocs = dir / "norelocs.elf", with_empty = dir / "empty.elf";
    run(std::string(MIPS_OBJCOPY) + " --strip-all " + quoted(FREESTANDING_ELF) + " " + quoted(stripped));
    run(std::string(MIPS_OBJCOPY) + " --remove-relocations='*' " + quoted(FREESTANDING_ELF) + " " + quoted(no_relocs));
    // /dev/null gives the section no contents, while the flags mark it as loaded data, so its
    // emptiness is what is left for the tool to object to.
    run(std::string(MIPS_OBJCOPY) + " --add-section .empty_data=/dev/null --set-section-flags .empty_data=alloc,load,data " +
        quoted(FREESTANDING_ELF) + " " + quoted(with_empty));
    // run() drops objcopy's status, so the copies themselves show whether it worked.
    ASSERT_TRUE(fs::exists(stripped) && fs::exists(no_relocs) && fs::exists(with_empty));
    const struct {
        std::vector<std::string> extra;
        std::string elf;
        const char* message;
    } cases[] = {
        {{}, (dir / "folder.elf").string(), "is a folder"},
        {{}, (dir / "fifo.elf").string(), "not a regular file"},
        {{}, "/dev/zero", "not a regular file"},
        {{}, stripped.string(), "has no symbol table"},
        {{}, FREESTANDING_OBJECT, "is an unlinked object file"},
        {{"--relocatable", ".text"}, no_relocs.string(), "has no relocations"},
        {{"--relocatable", ".empty_data"}, with_empty.string(), "--relocatable .empty_data: the section is empty"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--elf", c.elf, "--out", (dir / "o").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun r = tool(args);
        EXPECT_EQ(r.status, 1) << c.message << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(ToolUse, SymbolsSectionsAndRelocationsAreCheckedAgainstEachOther) {
    const std::vector<std::uint8_t> good = read_bytes(FREESTANDING_ELF);
    const std::size_t sum = symbol_entry(good, "sum_copy");
    const std::size_t text = section_header(good, ".text");
    const std::size_t rel_text = section_header(good, ".rel.text");
    // Offsets 12 and 20 of a section header hold its address and its size; their sum is the first
    // address past .text.
    const std::uint32_t text_end = be32(good, text + 12) + be32(good, text + 20);
    // Where the first relocation entry of .rel.text lies in the file: its address field comes
    // first, then at +4 the word that packs symbol and type.
    const std::size_t first_rel = be32(good, rel_text + 16);
    const struct {
        const char* name;
        // Every row gets all the offsets and uses those it needs; the lambdas capture nothing, so
        // they convert to this plain pointer. The numbers in the messages follow from the patches:
        // 0x0F00 is 3840, and 0xFFFFF004 without its low type byte is 0xFFFFF0, symbol 16777200.
        void (*broken)(std::vector<std::uint8_t>&, std::size_t sum, std::size_t rel, std::size_t rel_text,
                       std::uint32_t text_end);
        const char* message;
    } cases[] = {
        {"a function larger than its section",
         [](auto& b, std::size_t sym, std::size_t, std::size_t, std::uint32_t) { put32(b, sym + 8, 0x7FFFFFF0); },
         "does not lie within its section"},
        {"a function past its section's end",
         [](auto& b, std::size_t sym, std::size_t, std::size_t, std::uint32_t end) { put32(b, sym + 4, end + 0x100); },
         "does not lie within its section"},
        {"a symbol in a section that does not exist",
         [](auto& b, std::size_t sym, std::size_t, std::size_t, std::uint32_t) { put16(b, sym + 14, 0x0F00); },
         "names section index 3840"},
        {"a relocation outside its section",
         [](auto& b, std::size_t, std::size_t rel, std::size_t, std::uint32_t) { put32(b, rel, 0x10); },
         "lies outside the section it applies to"},
        {"a relocation of a symbol that does not exist",
         [](auto& b, std::size_t, std::size_t rel, std::size_t, std::uint32_t) { put32(b, rel + 4, 0xFFFFF004); },
         "names symbol 16777200"},
        {"relocations for a section that does not exist",
         [](auto& b, std::size_t, std::size_t, std::size_t header, std::uint32_t) { put32(b, header + 28, 999); },
         "applies to section index 999"},
        {"relocations for a section that is loaded but holds nothing",
         [](auto& b, std::size_t, std::size_t, std::size_t header, std::uint32_t) {
             // Turns the header's place back into an index by undoing the sum in section_header():
             // take off the table's start, then divide by the entry size. Offset 28 of a
             // relocation section's header names the section it applies to.
             put32(b, header + 28, std::uint32_t((section_header(b, ".bss") - be32(b, 32)) / be16(b, 46)));
         },
         "applies to section .bss, which is not loaded as program data"},
        {"section contents past the end of the file",
         [](auto& b, std::size_t, std::size_t, std::size_t header, std::uint32_t) { put32(b, header + 20, 0x7FFFFFF0); },
         "section contents outside the file"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A fresh copy for each row, so just one thing is broken at a time. The patches overwrite
        // bytes in place and move nothing, which keeps the offsets taken from the good file valid.
        std::vector<std::uint8_t> bytes = good;
        c.broken(bytes, sum, first_rel, rel_text, text_end);
        write_bytes(dir / "broken.elf", bytes);
        const ToolRun r = tool({"--elf", (dir / "broken.elf").string(), "--out", (dir / "o").string()});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    }
}

// Each output holds this before a run that cannot write.
constexpr const char* old_output = "the output of an earlier run\n";

// Directory order is unspecified, hence the sort. The full list also shows temporary files that a
// failed run left behind.
std::vector<std::string> folder_listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A write that fails (no room at all, or room for the smaller files only)
// fails the run, and the outputs of the run before stay whole.
TEST(ToolUse, AFailedWriteLeavesTheEarlierOutputs) {
    // With 0 blocks not a byte can be written; with 1, files of up to 512 bytes succeed and a
    // larger one fails, which would expose a tool that replaces its outputs one by one as it goes.
    for (const int blocks : {0, 1}) {
        SCOPED_TRACE(blocks);
        TempDir dir;
        fs::create_directories(dir / "o");
        const std::vector<std::string> outputs = {"good.h", "good_funcs_0.c", "good_tables.c"};
        // The 29 is the length of `old_output` with its newline and must change with that text.
        for (const std::string& name : outputs) write_bytes(dir / "o" / name, {old_output, old_output + 29});
        const ToolRun r = tool({"--elf", FREESTANDING_ELF, "--out", (dir / "o").string(), "--prefix", "good"}, blocks);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("cannot write"), std::string::npos) << r.output;
        // This is the system's text for EFBIG, so the message must carry the cause as well as the
        // file.
        EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
        for (const std::string& name : outputs) {
            const auto bytes = read_bytes(dir / "o" / name);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old_output) << name;
        }
        EXPECT_EQ(folder_listing(dir / "o"), (std::vector<std::string>{"good.h", "good_funcs_0.c", "good_tables.c"}));
    }
    // And with room, the run replaces them.
    TempDir dir;
    // This folder is new and has no "o" in it, so the tool has to create it, and the listing below
    // shows exactly what one run writes.
    const ToolRun r = tool({"--elf", FREESTANDING_ELF, "--out", (dir / "o").string(), "--prefix", "good"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(folder_listing(dir / "o"), (std::vector<std::string>{"good.h", "good_funcs_0.c", "good_tables.c"}));
}

// ---- The mod tool --------------------------------------------------------------------------

TEST(ModToolUse, AFailedWriteLeavesTheEarlierOutputs) {
    TempDir dir;
    // An empty object is description enough to bring the run as far as writing its outputs.
    write_bytes(dir / "d.json", {'{', '}'});
    for (const int blocks : {0, 1}) {
        SCOPED_TRACE(blocks);
        // Both rounds share `dir`, so the output folder is emptied to keep one round's files out
        // of the next one's listing.
        fs::remove_all(dir / "o");
        fs::create_directories(dir / "o");
        for (const char* name : {"mod_binary.bin", "mod_syms.bin", "mod.c"})
            write_bytes(dir / "o" / name, {old_output, old_output + 29});
        // The offline C file is sent to the same folder, so a single listing covers all three
        // outputs.
        const ToolRun r = mod_tool({"--elf", MOD_ELF, "--game-elf", GAME_ELF, "--description", (dir / "d.json").string(),
                                    "--out", (dir / "o").string(), "--offline-c", (dir / "o" / "mod.c").string()},
                                   blocks);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
        for (const char* name : {"mod_binary.bin", "mod_syms.bin", "mod.c"}) {
            const auto bytes = read_bytes(dir / "o" / name);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old_output) << name;
        }
        EXPECT_EQ(folder_listing(dir / "o"), (std::vector<std::string>{"mod.c", "mod_binary.bin", "mod_syms.bin"}));
    }
}

TEST(ModToolUse, BadInputIsNamed) {
    TempDir dir;
    fs::create_directories(dir / "folder.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    // Returns the path of the file it wrote, so the table below can create a description right
    // where it names it.
    auto text_file = [&dir](const std::string& name, const std::string& text) {
        write_bytes(dir / name, {text.begin(), text.end()});
        return (dir / name).string();
    };
    const std::string good = text_file("good.json", R"({"exports": ["helper_scale"]})");
    // `flags` is pasted in as raw JSON without quotes, so "-1" and "1e300" arrive as numbers and
    // the check on their range is what has to refuse them.
    auto replacement = [&](const std::string& name, const std::string& flags) {
        return text_file(name, R"({"replacements": [{"function": "helper_scale", "target": "report", "flags": )" +
                                   flags + "}]}");
    };
    // A sparse file that claims 4 GiB.
    { std::ofstream(dir / "sparse.json").put('{'); }
    // Extending the file sets its length without writing the data, so a tool that read it all
    // before checking the size would take in 4 GiB.
    fs::resize_file(dir / "sparse.json", std::uintmax_t(4) << 30);
    // The game ELF with the section index of the replaced function's symbol out of range.
    std::vector<std::uint8_t> game = read_bytes(GAME_ELF);
    // Offset 14 of a symbol entry is its section index. GAME_ELF has to be passed on, as the
    // default path would look up the index in another ELF's listing.
    put16(game, symbol_entry(game, "report", GAME_ELF) + 14, 0x0F00);
    write_bytes(dir / "bad_game.elf", game);
    const struct {
        std::string elf, game, description;
        const char* message;
    } cases[] = {
        {MOD_ELF, GAME_ELF, (dir / "folder.json").string(), "folder.json is a folder, not a description file"},
        {MOD_ELF, GAME_ELF, (dir / "fifo.json").string(), "fifo.json: not a regular file"},
        {MOD_ELF, GAME_ELF, "/dev/zero", "/dev/zero: not a regular file"},
        {MOD_ELF, GAME_ELF, (dir / "sparse.json").string(), "sparse.json is larger than 16 MiB"},
        {MOD_ELF, GAME_ELF, text_file("array.json", "[1, 2]"), "array.json must hold a JSON object, not array"},
        {MOD_ELF, GAME_ELF, text_file("broken.json", R"({"exports": )"), "broken.json is not valid JSON"},
        {MOD_ELF, GAME_ELF, replacement("huge.json", "1e300"), "\"flags\" must be a whole number from 0 to 4294967295"},
        {MOD_ELF, GAME_ELF, replacement("negative.json", "-1"), "\"flags\" must be a whole number from 0 to 4294967295"},
        {MOD_ELF, GAME_ELF, replacement("large.json", "4294967296"), "\"flags\" must be a whole number"},
        {MOD_ELF, (dir / "bad_game.elf").string(), replacement("fine.json", "1"), "names section index 3840"},
        {FREESTANDING_OBJECT, GAME_ELF, good, "is an unlinked object file"},
    };
    for (const auto& c : cases) {
        const ToolRun r = mod_tool({"--elf", c.elf, "--game-elf", c.game, "--description", c.description, "--out",
                                    (dir / "o").string()});
        EXPECT_EQ(r.status, 1) << c.message << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Has to come before the good run, which uses the same output folder.
    EXPECT_FALSE(fs::exists(dir / "o" / "mod_syms.bin"));
    // The good description builds.
    const ToolRun r = mod_tool({"--elf", MOD_ELF, "--game-elf", GAME_ELF, "--description", good, "--out",
                                (dir / "o").string()});
    EXPECT_EQ(r.status, 0) << r.output;
}

// ---- Relocation pairs --------------------------------------------------------------------

// A HI16 pairs with the next LO16 of its symbol, a LO16 with the last HI16 of
// its symbol before it, else with the symbol's value rounded to its upper
// half (as the linker computes %hi and %lo).
TEST(RelocationPairs, HalvesPairAsTheLinkerPairsThem) {
    using mips_elf::ElfRelocation;
    // The relocated words: lui immediates and low halves, by address.
    const std::map<std::uint32_t, std::uint32_t> words = {
        {0x00, 0x3C011234}, {0x04, 0x3C025678}, {0x08, 0x24218000}, {0x0C, 0x24420010},
        {0x10, 0x8C230004}, {0x14, 0x3C01ABCD}, {0x18, 0x24217FFF}, {0x1C, 0x3C030001}};
    // at() throws for an address outside the map, so a lookup of a word that no relocation covers
    // fails the test.
    auto word = [&words](std::uint32_t address) { return words.at(address); };
    const std::vector<ElfRelocation> list = {
        {0x00, 5, 1, 0, 1},  // HI16 of symbol 1: pairs with 0x08 (skipping symbol 2's LO16)
        {0x04, 5, 2, 0, 1},  // HI16 of symbol 2: pairs with 0x0C
        {0x08, 6, 1, 0, 1},  // LO16 of symbol 1: after 0x00
        {0x0C, 6, 2, 0, 1},  // LO16 of symbol 2: after 0x04
        {0x10, 6, 1, 0, 1},  // a second LO16 of symbol 1: still 0x00's half
        {0x14, 5, 3, 0, 1},  // HI16 of symbol 3: no LO16 follows
        {0x18, 6, 4, 0, 1},  // LO16 of symbol 4, no HI16 before it: the symbol's value rounded
        {0x1C, 5, 1, 0, 1},  // HI16 of symbol 1 at the end
    };
    mips_elf::RelocationList targets(list, 0, list.size());
    // The low half is added as a signed number: 0x1234 in the upper half with 0x8000 below gives
    // 0x12338000. At index 6 the symbol value 0x0042F000 plus 0x8000 has the upper half 0x0043,
    // and adding 0x7FFF gives 0x00437FFF.
    const struct {
        std::size_t index;
        std::uint32_t symbol_value, target;
    } cases[] = {
        {0, 0, 0x12340000u - 0x8000u}, {1, 0, 0x56780010u}, {2, 0, 0x12340000u - 0x8000u},
        {3, 0, 0x56780010u},           {4, 0, 0x12340004u}, {5, 0, 0xABCD0000u},
        {6, 0x0042F000u, 0x00437FFFu}, {7, 0, 0x00010000u},
    };
    for (const auto& c : cases) EXPECT_EQ(targets.target(c.index, c.symbol_value, word), c.target) << c.index;
}

// Unpaired HI16s of as many symbols cost time in proportion to their count:
// the list is searched once, not once per HI16 (which took minutes here).
TEST(RelocationPairs, ManyUnpairedHalvesAreQuick) {
    constexpr std::uint32_t count = 400000;
    std::vector<mips_elf::ElfRelocation> list;
    // Each HI16 has a symbol of its own, and the one LO16 added after the loop has yet another, so
    // no search for a partner succeeds.
    for (std::uint32_t i = 0; i < count; ++i) list.push_back({4 * i, 5, i + 1, 0, 1});
    list.push_back({4 * count, 6, count + 1, 0, 1});
    auto word = [](std::uint32_t) { return 0x3C010001u; };
    // Started before the list object is built, so work moved from target() into the constructor is
    // still timed.
    const auto start = std::chrono::steady_clock::now();
    mips_elf::RelocationList targets(list, 0, list.size());
    // The sum is 400000 times 65536 plus 1, or 26214400001, which does not fit in 32 bits.
    // Checking it also keeps the calls from being optimised away.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < list.size(); ++i) sum += targets.target(i, 0, word);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(sum, std::uint64_t(count) * 0x10000u + 1u);  // the LO16 alone: the rounded value 0, plus 1
    // The quadratic search took minutes for this list; a linear pass takes well under a second.
    EXPECT_LT(seconds, 10.0);
}

TEST(ToolUse, SymbolNamesThatTheCLibraryTakesAreRenamed) {
    // The build compiled this output (core_tool_symbol_names); here its names are checked.
    const std::vector<std::uint8_t> header = read_bytes(SYMBOL_NAMES_HEADER);
    const std::string text(header.begin(), header.end());
    const std::string listing = run("readelf -s -W " + quoted(FREESTANDING_ELF));
    for (const char* name : {"memcpy", "memset"}) {
        const auto at = listing.find(std::string(" ") + name + "\n");
        ASSERT_NE(at, std::string::npos) << listing;
        // readelf's line: "   N: 80000400    64 FUNC    GLOBAL DEFAULT    1 memcpy"
        const auto colon = listing.rfind(':', at);
        // Past the colon and one space come the eight hex digits of the symbol's address.
        const std::string value = listing.substr(colon + 2, 8);
        std::string upper = value;
        // readelf prints lower-case digits while the generated names use upper-case ones: 8000040c
        // becomes the suffix 8000040C.
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(text.find(std::string("void ") + name + "_" + upper + "(uint8_t* rdram"), std::string::npos) << text;
        // The parenthesis right after the name makes this match the plain name only, not the
        // renamed function with its address suffix.
        EXPECT_EQ(text.find(std::string("void ") + name + "(uint8_t* rdram"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("void sum_copy(uint8_t* rdram"), std::string::npos);
    // And the renamed functions are the ones the tables point at.
    mavlen_func_t volatile linked = sum_copy;
    // The volatile pointer has to be stored and read back, so the comparison is not settled at
    // compile time and the program really needs sum_copy to link.
    EXPECT_NE(linked, nullptr);
}

} // namespace
