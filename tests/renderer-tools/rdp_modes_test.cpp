// Mode decoding against the independent Python table (rdp_mode_table.py), plus the
// cases whose outcome the debugger's users rely on, checked by value.
#include "lumra/tools/rdp_modes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using Lumra::ModeLine;

// One test vector: the seven input words in the order of its case line, and the expected lines per
// node, indexed as in nodeNames.
struct TableCase {
    std::uint32_t words[7] = {};
    std::vector<ModeLine> nodes[4];
};

const char* const nodeNames[4] = {"combine", "low", "high", "geometry"};

// A case line starts a block with seven decimal numbers; the lines after it hold node, depth and
// text, split by tabs, and belong to the latest case. A file that cannot be opened gives an empty
// vector, which the size check in the test rejects.
std::vector<TableCase> readTable() {
    std::ifstream in(RDP_MODE_TABLE);
    std::vector<TableCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("case ", 0) == 0) {
            std::istringstream words(line.substr(5));
            TableCase c;
            for (auto& w : c.words) words >> w;
            cases.push_back(c);
            continue;
        }
        // Without a first tab, tab1 + 1 wraps to 0, so the second search covers the whole line and
        // also finds nothing.
        const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        if (cases.empty() || tab1 == std::string::npos || tab2 == std::string::npos) {
            ADD_FAILURE() << "bad table line: " << line;
            continue;
        }
        const std::string node = line.substr(0, tab1);
        for (int n = 0; n < 4; ++n)
            if (node == nodeNames[n])
                cases.back().nodes[n].push_back({std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)), line.substr(tab2 + 1)});
    }
    return cases;
}

// Depth becomes indentation, so one string comparison covers text, nesting and order: {1, "x"}
// gives two spaces, x and a newline.
std::string show(const std::vector<ModeLine>& lines) {
    std::string out;
    for (const auto& l : lines) out += std::string(2 * l.depth, ' ') + l.text + "\n";
    return out;
}

TEST(RdpModes, MatchesIndependentTable) {
    const auto cases = readTable();
    // With a missing table the loop would compare nothing and the test would pass.
    ASSERT_GT(cases.size(), 600u);
    for (const auto& c : cases) {
        const auto [l, h, oml, omh, geo, cull, smooth] = c.words;
        // The order must match nodeNames, whose index pairs each result with its expected node.
        // The low decoder also takes the high word, which holds the cycle type.
        const std::vector<ModeLine> got[4] = {Lumra::combineLines(l, h), Lumra::otherModeLowLines(oml, omh),
                                              Lumra::otherModeHighLines(omh),
                                              Lumra::geometryModeLines(geo, cull, smooth)};
        for (int n = 0; n < 4; ++n) {
            ASSERT_EQ(show(got[n]), show(c.nodes[n]))
                << nodeNames[n] << " of words " << std::hex << l << " " << h << " " << oml << " " << omh << " " << geo;
        }
    }
}

TEST(RdpModes, CombinerFormulaNamesAndRawFields) {
    // Colour A 1, B 15, C 4, D 7 in cycle 0; cycle 1's C at 31 and A at 7 (noise).
    const std::uint32_t l = (1u << 20) | (4u << 15) | (7u << 5) | 31u;
    // B sits at bit 28 and D at bit 15 for cycle 0. Cycle 1's B and D stay zero, so they read as
    // COMBINED.
    const std::uint32_t h = (15u << 28) | (7u << 15);
    EXPECT_EQ(Lumra::colorCombinerFormula(l, h, 0), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)");
    EXPECT_EQ(Lumra::colorCombinerFormula(l, h, 1),
              "(C_NOISE(7) - C_COMBINED(0)) * C_ZERO(31) + C_COMBINED(0)");
    const std::uint32_t c16 = 16u << 15;
    EXPECT_EQ(Lumra::colorCombinerFormula(c16, 0, 0), "(C_COMBINED(0) - C_COMBINED(0)) * C_ZERO(16) + C_COMBINED(0)");
    EXPECT_STREQ(Lumra::colorCombinerInputName(21), "C_UNKNOWN");
    // The same raw 6 is ONE as input A but PRIM_LOD_FRAC as input C. The low word's 6 belongs to
    // cycle 0 and must not appear in cycle 1's formula.
    EXPECT_EQ(Lumra::alphaCombinerFormula(6u << 9, (6u << 18) | (6u << 21), 1),
              "(A_ONE(6) - A_COMBINED(0)) * A_PRIM_LOD_FRAC(6) + A_COMBINED(0)");
}

// In the low word 0x4000 is force blend, and 0x00500000 sets M to 1, the frame buffer, in both
// cycles. The last two rows change one more cycle 0 input each: bit 31 makes P 2, bit 18 makes B
// 1.
TEST(RdpModes, BlenderAnalysisCases) {
    struct Case {
        std::uint32_t l, h;
        int used, computed;
        bool simple;
        int approximation;
    };
    const std::uint32_t one = 0, two = 1u << 20, copy = 2u << 20, fill = 3u << 20;
    const Case cases[] = {
        {0x00504000, two, 2, 2, false, 1},  // both M inputs read the frame buffer
        {0x00500000, two, 2, 1, true, 0},   // without force blend only cycle 0 is computed
        {0x00500000, one, 1, 0, true, 0},
        {0x00504000, copy, 0, 0, true, 0},
        {0xFFFFFFFF, fill, 0, 0, true, 0},
        {0x80504000, two, 2, 2, false, 2},
        {0x00544000, two, 2, 2, false, 0},
    };
    for (const auto& c : cases) {
        const auto b = Lumra::analyzeBlender(c.l, c.h);
        EXPECT_EQ(b.cyclesUsed, c.used) << std::hex << c.l << " " << c.h;
        EXPECT_EQ(b.cyclesComputed, c.computed) << std::hex << c.l << " " << c.h;
        EXPECT_EQ(b.simpleEmulation, c.simple) << std::hex << c.l << " " << c.h;
        EXPECT_EQ(b.approximation, c.approximation) << std::hex << c.l << " " << c.h;
    }
}

bool hasLine(const std::vector<ModeLine>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.text == text) return true;
    return false;
}

bool anyContains(const std::vector<ModeLine>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.text.find(part) != std::string::npos) return true;
    return false;
}

// In two-cycle mode this low word needs two computed cycles; here the blender uses none, yet both
// are still listed.
TEST(RdpModes, CopyAndFillShowBothCyclesWithoutDivisionOrFlags) {
    for (const std::uint32_t h : {2u << 20, 3u << 20}) {
        const auto lines = Lumra::otherModeLowLines(0x00504000, h);
        EXPECT_TRUE(hasLine(lines, "Cycle #0:"));
        EXPECT_TRUE(hasLine(lines, "Cycle #1:"));
        EXPECT_FALSE(anyContains(lines, " / ("));
        EXPECT_FALSE(anyContains(lines, "Blender approximation"));
        EXPECT_FALSE(anyContains(lines, "Passthrough"));
    }
}

// 0x0C080000 is 3 at bit 26 for A and 2 at bit 18 for B, with force blend clear. Cycle 0 is then
// divided by A + B, while cycle 1 keeps the plain sum.
TEST(RdpModes, TwoCycleWithoutForceBlendDividesCycleZero) {
    // Cycle 0: A ZERO, B ONE; cycle 1 all zero.
    const auto lines = Lumra::otherModeLowLines(0x0C080000, 1u << 20);
    EXPECT_TRUE(hasLine(lines, "Color = (CC_OR_BLENDER * ZERO + CC_OR_BLENDER * ONE) / (ZERO + ONE)"));
    EXPECT_TRUE(hasLine(lines, "Color = (CC_OR_BLENDER * CC_ALPHA + CC_OR_BLENDER * ONE_MINUS_A)"));
    EXPECT_TRUE(hasLine(lines, "Blender cycles computed: 1"));
}

// Alpha compare 2 and filtering 1 are field values without a name. Detail 3 is two flags set
// together, so both names are joined.
TEST(RdpModes, UnknownValues) {
    EXPECT_TRUE(hasLine(Lumra::otherModeLowLines(2, 0), "Alpha compare: UNKNOWN"));
    EXPECT_TRUE(hasLine(Lumra::otherModeHighLines(1u << 12), "Texture filtering: Unknown"));
    EXPECT_TRUE(hasLine(Lumra::otherModeHighLines(3u << 17), "Texture detail: G_TD_SHARPEN | G_TD_DETAIL"));
}

} // namespace
