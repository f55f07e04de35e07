// The translation tool as its users meet it: every input it cannot translate
// as asked ends with exit status 1 and a message naming the cause, and nothing
// is written outside --out.
#include "symbol_names.h"

#include <gtest/gtest.h>

#include <array>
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

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    ::pclose(pipe);
    return out;
}

ToolRun tool(const std::vector<std::string>& args) {
    // Bounded in time: a tool that waits on a FIFO or reads /dev/zero for ever fails here.
    std::string command = "timeout 60 " + quoted(TOOL);
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>&1; echo \"exit=$?\"";
    ToolRun r;
    r.output = run(command);
    const auto at = r.output.rfind("exit=");
    if (at != std::string::npos) {
        r.status = std::stoi(r.output.substr(at + 5));
        r.output.resize(at);
    }
    return r;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "mavlen-tool-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Big-endian fields of the ELF, for making broken copies of a good one.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

// Where a section's header lies, by the section's name as readelf lists it.
std::size_t section_header(const std::vector<std::uint8_t>& elf, const std::string& name) {
    // readelf is the oracle for the index; the header's place follows from the ELF header.
    const std::string listing = run("readelf -S -W " + quoted(FREESTANDING_ELF));
    const auto at = listing.find(" " + name + " ");
    if (at == std::string::npos) throw std::runtime_error("readelf lists no " + name);
    const auto open = listing.rfind('[', at);
    const int index = std::stoi(listing.substr(open + 1));
    return be32(elf, 32) + std::size_t(index) * be16(elf, 46);
}

// The symbol table entry of a symbol, by its index as readelf lists it.
std::size_t symbol_entry(const std::vector<std::uint8_t>& elf, const std::string& name) {
    const std::string listing = run("readelf -s -W " + quoted(FREESTANDING_ELF));
    std::size_t line_start = 0;
    while (line_start < listing.size()) {
        const std::size_t end = listing.find('\n', line_start);
        const std::string line = listing.substr(line_start, end - line_start);
        if (line.size() > name.size() && line.compare(line.size() - name.size() - 1, name.size() + 1, " " + name) == 0) {
            const int index = std::stoi(line.substr(0, line.find(':')));
            const std::size_t symtab = section_header(elf, ".symtab");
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
    EXPECT_NE(r.output.find("Translated 3 functions"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(out / "good.h"));
}

TEST(ToolUse, BadArgumentsAreNamed) {
    TempDir dir;
    fs::create_directories(dir / "natives_folder");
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
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x.h"));
}

TEST(ToolUse, InputsThatAreNoTranslatableElfAreNamed) {
    TempDir dir;
    fs::create_directories(dir / "folder.elf");
    ASSERT_EQ(::mkfifo((dir / "fifo.elf").c_str(), 0600), 0);
    const fs::path stripped = dir / "stripped.elf", no_relocs = dir / "norelocs.elf", with_empty = dir / "empty.elf";
    run(std::string(MIPS_OBJCOPY) + " --strip-all " + quoted(FREESTANDING_ELF) + " " + quoted(stripped));
    run(std::string(MIPS_OBJCOPY) + " --remove-relocations='*' " + quoted(FREESTANDING_ELF) + " " + quoted(no_relocs));
    run(std::string(MIPS_OBJCOPY) + " --add-section .empty_data=/dev/null --set-section-flags .empty_data=alloc,load,data " +
        quoted(FREESTANDING_ELF) + " " + quoted(with_empty));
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
    const std::uint32_t text_end = be32(good, text + 12) + be32(good, text + 20);
    const std::size_t first_rel = be32(good, rel_text + 16);
    const struct {
        const char* name;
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
        {"section contents past the end of the file",
         [](auto& b, std::size_t, std::size_t, std::size_t header, std::uint32_t) { put32(b, header + 20, 0x7FFFFFF0); },
         "section contents outside the file"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.broken(bytes, sum, first_rel, rel_text, text_end);
        write_bytes(dir / "broken.elf", bytes);
        const ToolRun r = tool({"--elf", (dir / "broken.elf").string(), "--out", (dir / "o").string()});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    }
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
        const std::string value = listing.substr(colon + 2, 8);
        std::string upper = value;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(text.find(std::string("void ") + name + "_" + upper + "(uint8_t* rdram"), std::string::npos) << text;
        EXPECT_EQ(text.find(std::string("void ") + name + "(uint8_t* rdram"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("void sum_copy(uint8_t* rdram"), std::string::npos);
    // And the renamed functions are the ones the tables point at.
    mavlen_func_t volatile linked = sum_copy;
    EXPECT_NE(linked, nullptr);
}

} // namespace
