// The build-time tool's view of a linked ELF, checked against the ELF reader
// of the test harness: functions, natives, relocation targets, static
// functions, and the tables it writes.
#include "program.h"
#include "mips_harness/elf_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace N64Mavlen;
using namespace N64Mavlen::tool;

namespace {

struct ToolOnCorpus : ::testing::Test {
    void SetUp() override {
        std::string error;
        auto h = mips_harness::ElfFile::load(CORPUS_ELF, &error);
        ASSERT_TRUE(h) << error;
        oracle = std::move(*h);
        options.elf_path = CORPUS_ELF;
        options.prefix = "corpus_code";
        options.natives = {"corpus_native"};
        ASSERT_TRUE(build_context(oracle, options, program, error)) << error;
    }
    std::uint32_t address(const char* name) const { return *oracle.symbol_address(name); }
    const TranslatedFunction* function_at(std::uint32_t vram) const {
        auto it = program.context.functions_by_vram.find(vram);
        return it == program.context.functions_by_vram.end() ? nullptr
                                                              : &program.context.functions[it->second.front()];
    }
    const SectionReloc* reloc_at(std::uint32_t vram) const {
        for (const auto& s : program.context.sections)
            for (const auto& r : s.relocs)
                if (r.address == vram) return &r;
        return nullptr;
    }

    mips_harness::ElfFile oracle;
    Options options;
    Program program;
};

TEST_F(ToolOnCorpus, EveryFunctionSymbolBecomesAFunction) {
    for (const auto& sym : oracle.symbols()) {
        if (sym.type != 2 || sym.size == 0) continue;
        const TranslatedFunction* f = function_at(sym.value);
        ASSERT_NE(f, nullptr) << sym.name;
        EXPECT_EQ(f->words.size(), sym.size / 4) << sym.name;
        const auto& section = program.context.sections[f->section_index];
        EXPECT_EQ(f->rom - section.rom_addr, f->vram - section.ram_addr);
        const std::string expected = sym.name == "corpus_native"
                                         ? "corpus_native_mavlen"
                                         : "func_" + fmt::format("{:08X}_{:X}", f->vram, f->rom);
        EXPECT_EQ(f->name, expected);
    }
}

TEST_F(ToolOnCorpus, RelocationTargetsAreSectionOffsets) {
    const auto* rodata = oracle.section(".rodata");
    ASSERT_NE(rodata, nullptr);
    const std::uint32_t table = address("corpus_table") - rodata->address;
    const std::uint32_t fn = address("corpus_unchecked_switch");
    for (std::uint32_t at : {fn + 4, fn + 8}) {
        const SectionReloc* r = reloc_at(at);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(program.context.sections[r->target_section].name, ".rodata");
        EXPECT_EQ(r->target_section_offset, table);
    }
    EXPECT_EQ(reloc_at(fn + 4)->type, R_MIPS_HI16);
    EXPECT_EQ(reloc_at(fn + 8)->type, R_MIPS_LO16);
    // The jal of calls_inner names its callee's offset in .text.
    const std::uint32_t caller = address("calls_inner");
    const auto* text = oracle.section(".text");
    bool found = false;
    for (std::uint32_t at = caller; at < caller + 64; at += 4) {
        const SectionReloc* r = reloc_at(at);
        if (r && r->type == R_MIPS_26) {
            EXPECT_EQ(r->target_section_offset, address("corpus_call_inner") - text->address);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ToolOnCorpus, CallsIntoTheMiddleOfCodeBecomeStaticFunctions) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(translate_program(program));
    testing::internal::GetCapturedStdout();
    const std::uint32_t inner = address("corpus_outer") + 4;
    const TranslatedFunction* f = function_at(inner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, fmt::format("static_0_{:08X}", inner));
    EXPECT_EQ(f->words.size(), 3u) << "up to the next function";
    const std::string tables = tables_text(program, options);
    EXPECT_NE(tables.find(fmt::format("{{{}, 0x{:X}, 0x0}}", "corpus_native_mavlen",
                                      address("corpus_native") - oracle.section(".text")->address)),
              std::string::npos)
        << tables;
    EXPECT_NE(header_text(program, options).find("MAVLEN_FUNC void corpus_native_mavlen(uint8_t* rdram, mavlen_context* ctx);"),
              std::string::npos);
    // Bodies are spread over the files, each function once.
    options.files = 3;
    std::size_t functions = 0;
    for (const std::string& text : function_file_texts(program, options))
        for (auto at = text.find("MAVLEN_FUNC"); at != std::string::npos; at = text.find("MAVLEN_FUNC", at + 1))
            ++functions;
    EXPECT_EQ(functions, program.context.functions.size() - 1);  // all but the native
}

TEST(ToolInput, RefusesWhatIsNoMipsElf) {
    std::string error;
    EXPECT_FALSE(mips_harness::ElfFile::load("/nonexistent.elf", &error));
    EXPECT_FALSE(mips_harness::ElfFile::load(TOOL_TEST_SOURCE, &error));
    EXPECT_NE(error.find("is not an ELF file"), std::string::npos);
    Options options;
    options.relocatable = {".no_such_section"};
    Program program;
    auto image = mips_harness::ElfFile::load(CORPUS_ELF, &error);
    ASSERT_TRUE(image);
    EXPECT_FALSE(build_context(*image, options, program, error));
    EXPECT_EQ(error, "no section named .no_such_section");
}

} // namespace
