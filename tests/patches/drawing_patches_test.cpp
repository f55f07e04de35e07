// The drawing patches, translated, on hand-set game records: every case of the
// Python models (patch_models.py) replayed, with the words, patch variables and
// log lines each must leave; the game routines they rely on run translated too.
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "patches_code.h"
#include "port/game_registration.h"
#include "port_support.h"
#include "synthgame_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using port_test::ram;

// Going through int32 makes the upper half copy bit 31, so 0x80600000 becomes 0xFFFFFFFF80600000,
// the form a 64-bit MIPS register holds a 32-bit address in.
gpr sext(std::uint32_t v) { return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); }
void put(std::uint32_t a, std::uint32_t v) { mavlen::write_u32(ram(), a, v); }

// One memory cell of a case, used both as a value to store beforehand and as a value to find
// afterwards; width is in bits: 32, 16 or 8.
struct Write {
    int width;
    std::uint32_t address, value;
};
struct Call {
    std::string function;
    int times;
    std::vector<std::uint32_t> args;
};
// All of sets is stored before the first call, and expects is checked only after the last one, so
// memory carries over between the calls of one case.
struct Case {
    std::string name;
    std::vector<Write> sets, expects;
    std::vector<Call> calls;
    std::string out;
};

// Reads one record per line, the first word giving its kind. Every other record attaches to the
// latest case, so a "case" line must come first. Unknown kinds are skipped, and a file that cannot
// be opened gives an empty list, which the test's minimum count catches.
std::vector<Case> load_cases() {
    std::ifstream in(PATCH_CASES);
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "case") {
            cases.emplace_back();
            cases.back().name = line.substr(5);
        } else if (kind == "w32" || kind == "w16" || kind == "w8" || kind == "x32" || kind == "x16" || kind == "x8") {
            // For example, "x16 80342060 2005" becomes a 16-bit expectation of 0x2005 at
            // 0x80342060; address and value are both hexadecimal.
            std::string a, v;
            f >> a >> v;
            const Write w{std::stoi(kind.substr(1)), static_cast<std::uint32_t>(std::stoul(a, nullptr, 16)),
                          static_cast<std::uint32_t>(std::stoul(v, nullptr, 16))};
            (kind[0] == 'w' ? cases.back().sets : cases.back().expects).push_back(w);
        } else if (kind == "call") {
            // The repeat count is decimal while the arguments after it are hexadecimal.
            Call c;
            f >> c.function >> c.times;
            std::string a;
            while (f >> a) c.args.push_back(static_cast<std::uint32_t>(std::stoul(a, nullptr, 16)));
            cases.back().calls.push_back(c);
        } else if (kind == "out") {
            // Log text is held as pairs of hex digits so that it can contain line breaks: "410a"
            // is an A and a newline. Several of these records in one case are joined.
            std::string hex;
            f >> hex;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                cases.back().out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    return cases;
}

void set(const Write& w) {
    if (w.width == 32) mavlen::write_u32(ram(), w.address, w.value);
    else if (w.width == 16) mavlen::write_u16(ram(), w.address, static_cast<std::uint16_t>(w.value));
    else mavlen::write_u8(ram(), w.address, static_cast<std::uint8_t>(w.value));
}
// The expected value is not cut to the width here, unlike in set, so a narrow expectation must
// already fit its width.
std::uint32_t get(const Write& w) {
    if (w.width == 32) return mavlen::read_u32(ram(), w.address);
    if (w.width == 16) return mavlen::read_u16(ram(), w.address);
    return mavlen::read_u8(ram(), w.address);
}

// Guest memory in word-sized steps; every range starts and ends on a word.
void zero(std::uint32_t address, std::uint32_t bytes) { std::memset(ram() + mavlen_host_offset(address), 0, bytes); }

// A case naming a function not listed here fails the test, and so does an entry here that no case
// calls.
const std::map<std::string, mavlen_func_t> functions = {
    {"func_80153908_D6AF8", func_80153908_D6AF8}, {"func_80005590_6190", func_80005590_6190},
    {"func_80000694_1294", func_80000694_1294},   {"func_80005684_6284", func_80005684_6284},
    {"func_80006194_6D94", func_80006194_6D94},   {"func_8012E8A0_B1A90", func_8012E8A0_B1A90},
    {"func_801CFDA0_6B5090", func_801CFDA0_6B5090}, {"func_801CFFDC_6B52CC", func_801CFFDC_6B52CC},
    {"func_8000CC50_D850", func_8000CC50_D850},   {"func_8015B178_DE368", func_8015B178_DE368},
};

class DrawingPatches : public ::testing::Test {
protected:
    // The boot copy brings the game's code and data and the patch image; the
    // two fixed overlays the patches replace routines of are read as the game
    // reads them, which registers them.
    static void SetUpTestSuite() {
        mavlen::set_rom_contents(mavlen::read_file(SYNTHGAME_ROM));
        port::register_game_overlays();
        port::register_game_patches();
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        mavlen::prepare_boot(ram(), &ctx, 0x80000400);
        mavlen::overlays::init_overlays();
        put(0x800D5E78, 0x800D5E80);
        // Arguments are ROM offset, RAM address and size. This range ends at 0x8015B330 and so
        // holds the routine at 0x8012E8A0: 0x9670 past the start in RAM, and in ROM at 0xA8420 +
        // 0x9670 = 0xB1A90.
        call(func_800177EC_183EC, {0xA8420, 0x80125230, 0x36100});
        call(func_800177EC_183EC, {0x6B4FC0, 0x801CFCD0, 0x4A0});
    }
    // Calls with a fresh context under the o32 convention: four arguments in r4 to r7, the rest on
    // the stack at their own slot, so the fifth lies at sp + 16. The result is the low half of r2.
    static std::uint32_t call(mavlen_func_t f, const std::vector<std::uint32_t>& args) {
        constexpr std::uint32_t sp = 0x806FFF00;
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        gpr* regs[4] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i < 4) *regs[i] = sext(args[i]);
            else put(sp + 4 * static_cast<std::uint32_t>(i), args[i]);
        }
        ctx.r29 = sext(sp);
        f(ram(), &ctx);
        return static_cast<std::uint32_t>(ctx.r2);
    }
    // What a case may have touched, cleared: objects, figures, the patch
    // variables, the test's own area and the graphics context's fields.
    static void clear() {
        zero(0x80342060, 384 * 116);
        zero(0x8034EAB8, 512 * 168);
        zero(0x80363AB8, 0x100);
        zero(0x80363AB8 + 0x12000, 0x100);
        zero(0x80363AB8 + 0x24000, 0x2500);
        zero(0x8080AA90, 0x8081BABC - 0x8080AA90);
        zero(0x80600000, 0x80000);
        for (std::uint32_t a : {0x800B49E0u, 0x8009B438u, 0x8009B440u, 0x8009B450u, 0x80387DB8u + 4 * 93})
            put(a, 0);
        // This is the area from call's stack pointer up, cleared so that stack arguments of an
        // earlier case cannot reach the next.
        zero(0x806FFF00, 0x100);
    }
};

TEST_F(DrawingPatches, EveryModelCaseThroughTheTranslatedPatches) {
    const std::vector<Case> cases = load_cases();
    ASSERT_GE(cases.size(), 150u) << "the model's cases are there";
    std::map<std::string, int> per_function;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        for (const Write& w : c.sets) set(w);
        testing::internal::CaptureStdout();
        for (const Call& k : c.calls) {
            const auto it = functions.find(k.function);
            ASSERT_NE(it, functions.end()) << k.function;
            for (int n = 0; n < k.times; ++n) call(it->second, k.args);
            per_function[k.function] += 1;
        }
        // Capture ends before the checks, so their failure messages do not land in the compared
        // text.
        const std::string out = testing::internal::GetCapturedStdout();
        for (const Write& e : c.expects)
            EXPECT_EQ(get(e), e.value) << std::hex << "at 0x" << e.address << " (" << e.width << " bits)";
        // The match is exact: a case without an "out" record requires that nothing was printed.
        EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(per_function.size(), functions.size()) << "every patch has cases";
}

// The scroll's alpha follows the game's sine: 128 plus the sine / 512, the
// division truncating (a sine of -3 is 128, not 127). The model's cases take
// the sine at four phases; here the rule itself, over every phase step.
TEST_F(DrawingPatches, ScrollAlphaIsTheTruncatedSineOverEveryPhase) {
    constexpr std::uint32_t object = 0x80624000, state = 0x80624100;
    clear();
    put(object + 0x24, 0x8034EAB8 + 168 * 20);
    put(object + 0x34, state);
    put(0x800B49E0, 0x80600000);
    testing::internal::CaptureStdout();
    // The step is 592, which samples 111 phases from 0 to 65120.
    for (std::uint32_t phase = 0; phase < 0x10000; phase += 16 * 37) {
        put(object + 0x54, phase);
        // Each call appends to the list at this pointer, so it is rewound every round to keep the
        // list from growing through the test area.
        put(0x800B49E0, 0x80600000);
        call(func_8015B178_DE368, {object});
        const std::uint32_t next = (phase + 16) & 0xFFFF;
        // Only the low 16 bits count, read as signed: 0xFFFD is -3.
        const std::int32_t sine = static_cast<std::int16_t>(call(func_8007FEB0_80AB0, {next}));
        // The patch is expected to advance the phase by 16 before taking the sine, hence next. A
        // sine of -600 gives 128 - 1 = 127.
        EXPECT_EQ(mavlen::read_u16(ram(), state + 0x2C), static_cast<std::uint16_t>(128 + sine / 512)) << next;
        if (sine < 0 && sine > -512) EXPECT_EQ(mavlen::read_u16(ram(), state + 0x2C), 128u);
    }
    testing::internal::GetCapturedStdout();
}

} // namespace
