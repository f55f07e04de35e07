// Microcode detection over synthetic text and data segments, with hash tables filled
// from xxhsum's XXH3 of the segments' leading stretches.
#include "guest_ram.h"
#include "lumra/core/gbi.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using Lumra::GBIFamily;
using Lumra::GBISegmentHash;

// "XXH3 (text_a.1400.prefix) = 0123..." lines keyed by "text_a.1400".
std::map<std::string, std::uint64_t> xxhsumHashes() {
    std::map<std::string, std::uint64_t> out;
    std::ifstream in(std::string(MICROCODE_DIR) + "/hashes.txt");
    std::string line;
    while (std::getline(in, line)) {
        // A line counts only when it holds both brackets and an equals sign followed by a space;
        // others are skipped. The value is then read from eq + 2, just past that sign and space.
        const auto open = line.find('('), close = line.find(')'), eq = line.find("= ");
        if (open == std::string::npos || close == std::string::npos || eq == std::string::npos) continue;
        std::string file = line.substr(open + 1, close - open - 1);
        // Cuts "text_a.1400.prefix" down to "text_a.1400". If the suffix is absent, rfind gives
        // npos and substr keeps the whole name.
        file = file.substr(0, file.rfind(".prefix"));
        out[file] = std::stoull(line.substr(eq + 2), nullptr, 16);
    }
    return out;
}

const Lumra::GBIDescriptor* named(const char* name) {
    const Lumra::GBIDescriptor* d = Lumra::findGBIDescriptor(name);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. An unknown label marks the test as failed, but the null still goes back to
    // the caller.
    EXPECT_NE(d, nullptr) << name;
    return d;
}

// Each test fills the text and data rows, builds a manager from database(), places the segments in
// guest RAM and calls detect(). Segments may also be swapped between two detections on one
// manager, since RAM is read at the call.
class Detection : public ::testing::Test {
protected:
    static constexpr std::uint32_t textAt = 0x100000, dataAt = 0x200000;

    // The count catches a hash file that is missing or only partly parsed, which would otherwise
    // show up later as an exception from row().
    Detection() : hashes(xxhsumHashes()) { EXPECT_EQ(hashes.size(), 9u); }

    void place(const char* text, const char* data) {
        ram.writeRamBytes(textAt, renderer_test::readFile(std::string(MICROCODE_DIR) + "/" + text + ".bin"));
        ram.writeRamBytes(dataAt, renderer_test::readFile(std::string(MICROCODE_DIR) + "/" + data + ".bin"));
    }
    // The size has to agree with the hex suffix of the prefix name, as in "text_a.1400" with
    // 0x1400, because the hash covers just that many leading bytes. at() throws for a name that
    // the hash file lacks, so a typing error cannot become a row with hash zero.
    GBISegmentHash row(const std::string& prefix, std::uint32_t size,
                       std::vector<const Lumra::GBIDescriptor*> descriptors) {
        return {size, hashes.at(prefix), std::move(descriptors)};
    }
    Lumra::GBI* detect(Lumra::GBIManager& manager) {
        return manager.detectGBI(ram.data(), renderer_test::GuestRam::size, textAt, dataAt);
    }
    // Hands out pointers to the fixture's own row vectors, not copies, so the manager works on
    // these vectors and its sorting is visible to the test.
    Lumra::GBIDatabase database() { return {&Lumra::gbiDescriptors(), &text, &data}; }

    std::map<std::string, std::uint64_t> hashes;
    renderer_test::GuestRam ram;
    std::vector<GBISegmentHash> text, data;
};

TEST_F(Detection, ThreeTextCandidatesResolveThroughTheDataRow) {
    const auto* e = named("2.0D, 04-01-96 (F3D SDK 2.0F)");
    const auto* g = named("2.0G, 09-30-96 (F3D SDK Unknown)");
    const auto* h = named("2.0H, 02-12-97 (F3D SDK Unknown)");
    text = {row("text_a.1400", 0x1400, {e, g, h})};
    // The text row allows e, g and h, and only the first data row has the real hash, so g is the
    // one descriptor left in both. The made-up hashes keep the same size 0x800 to show that a
    // matching size is not enough.
    data = {row("data_f3dex2.800", 0x800, {g}), {0x800, 0x1234, {e}}, {0x800, 0x5678, {h}}};
    place("text_a", "data_f3dex2");
    Lumra::GBIManager manager(database());
    Lumra::GBI* gbi = detect(manager);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, GBIFamily::F3D);
    // The result is the manager's own record for the family, not a separate object.
    EXPECT_EQ(gbi, &manager.record(GBIFamily::F3D));
    EXPECT_NE(gbi->handlers[0xE9], nullptr);  // the common RDP commands are in place
}

TEST_F(Detection, TheLongestMatchingTextPrefixWins) {
    const auto* shortOne = named("F3DEX2.fifo 2.05");
    const auto* longOne = named("F3DEX2.fifo 2.04H");
    // Rows in any order: the manager sorts them by size.
    text = {row("text_a.1800", 0x1800, {longOne}), row("text_a.1000", 0x1000, {shortOne})};
    // The data row lists both candidates, so the choice rests on the text rows alone.
    data = {row("data_f3dex2.400", 0x400, {shortOne, longOne})};
    place("text_a", "data_f3dex2");
    Lumra::GBIManager manager(database());
    Lumra::GBI* gbi = detect(manager);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, GBIFamily::F3DEX2);
    EXPECT_EQ(gbi->flags.hVariant, 1);  // the flags of F3DEX2.fifo 2.04H
    // The rows were listed as 0x1800, 0x1000; finding 0x1000 in front shows that the sort was done
    // in place, through the pointer in the database.
    EXPECT_EQ(text.front().size, 0x1000u);
}

TEST_F(Detection, NoDataRowPrintsTheNameReport) {
    const auto* d = named("F3DEX2.fifo 2.08");
    text = {row("text_a.1000", 0x1000, {d})};
    // The text row matches, but this hash is made up, so detection fails on the data side.
    data = {{0x800, 0x1111, {d}}};
    place("text_a", "data_f3dex2");
    Lumra::GBIManager manager(database());
    testing::internal::CaptureStderr();
    EXPECT_EQ(detect(manager), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"
              "Detected name in data: RSP SW Version: 2.08, F3DEX2\n"
              "Detected text size is 0x1390\n"
              "Estimated data size is 0x420\n");
    // A failed detection leaves the family's record unfilled.
    EXPECT_EQ(manager.record(GBIFamily::F3DEX2).family, GBIFamily::None);
}

TEST_F(Detection, NameReportVariants) {
    // Neither hash belongs to a segment, so each case ends in the report. The report shrinks with
    // what the data offers: name and text size, then the name alone, then nothing after the first
    // sentence.
    text = {{0x1000, 0x1, {named("F3DEX2.fifo 2.08")}}};
    data = {{0x800, 0x1, {named("F3DEX2.fifo 2.08")}}};
    const struct {
        const char* data;
        const char* report;
    } cases[] = {
        {"data_s2dex2", "Detected name in data: RSP S2DEX2 fifo 2.08\nDetected text size is 0x1218\n"},
        {"data_short", "Detected name in data: RSP\n"},
        {"data_noname", ""},
    };
    for (const auto& c : cases) {
        place("text_b", c.data);
        // A new manager for each case, so that no result of an earlier detection carries over.
        Lumra::GBIManager manager(database());
        testing::internal::CaptureStderr();
        EXPECT_EQ(detect(manager), nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("Unable to find a matching GBI in the current database. This game is not "
                                   "supported in HLE.\n") +
                           c.report)
            << c.data;
    }
}

TEST_F(Detection, RowsThatShareNoDescriptor) {
    // Both segments are recognised here, but the two rows have no descriptor in common. That is a
    // different failure from an unknown segment and has its own message.
    text = {row("text_b.1400", 0x1400, {named("S2DEX 1.05")})};
    data = {row("data_f3dex2.800", 0x800, {named("S2DEX 1.07")})};
    place("text_b", "data_f3dex2");
    Lumra::GBIManager manager(database());
    testing::internal::CaptureStderr();
    EXPECT_EQ(detect(manager), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a GBI that is shared between the text and data segment. Is the GBI database "
              "configured incorrectly?\n");
}

TEST_F(Detection, MarkerRowPrintsTheHashReport) {
    const auto* d = named("F3DEX2.fifo 2.08");
    // The row with the all-ones hash does not take part in the match: it makes the manager print
    // the hash of the text's first 0x1400 bytes in a form ready for a table. Detection itself
    // still succeeds through the 0x1000 row.
    text = {row("text_a.1000", 0x1000, {d}), {0x1400, 0xFFFFFFFFFFFFFFFFull, {named("F3DEX 1.23")}}};
    data = {row("data_f3dex2.400", 0x400, {d})};
    place("text_a", "data_f3dex2");
    Lumra::GBIManager manager(database());
    testing::internal::CaptureStdout();
    EXPECT_NE(detect(manager), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[80];
    // The cast fits the argument to %llx, since a 64-bit integer type may be plain unsigned long
    // on some platforms.
    std::snprintf(expected, sizeof expected, "HASH: 0x%016llXULL SIZE: 0x1400\n",
                  static_cast<unsigned long long>(hashes.at("text_a.1400")));
    EXPECT_EQ(out, expected);
}

TEST_F(Detection, SameFamilyTwiceKeepsOneRecordWithTheLatestFlags) {
    const auto* a = named("F3DEX2.NoN.fifo 2.08H");
    const auto* b = named("F3DEX2.fifo 2.07");
    text = {row("text_a.1000", 0x1000, {a}), row("text_b.1400", 0x1400, {b})};
    data = {row("data_f3dex2.400", 0x400, {a}), row("data_s2dex2.800", 0x800, {b})};
    Lumra::GBIManager manager(database());
    place("text_a", "data_f3dex2");
    Lumra::GBI* first = detect(manager);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->flags.noN, 1);
    EXPECT_EQ(first->flags.hVariant, 1);
    EXPECT_EQ(first->constants.at(Lumra::MtxPush), 1u);
    // A mark in the table shows whether the command set is built again.
    Lumra::GBIHandler marker = first->handlers[0xE9];
    first->handlers[0x42] = marker;
    place("text_b", "data_s2dex2");
    Lumra::GBI* second = detect(manager);
    // Records are kept per family, so the second F3DEX2 microcode returns the same pointer. Its
    // flags replace the old ones, with noN and hVariant both going from 1 to 0, while the mark at
    // 0x42 survives because the handlers are not rebuilt.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->flags.noN, 0);
    EXPECT_EQ(second->flags.hVariant, 0);
    EXPECT_EQ(second->handlers[0x42], marker);
}

TEST_F(Detection, SegmentsAtTheEndOfRamAreNotReadBeyondIt) {
    text = {{0x1000, 1, {named("F3DEX2.fifo 2.08")}}};
    data = {{0x400, 1, {named("F3DEX2.fifo 2.08")}}};
    Lumra::GBIManager manager(database());
    testing::internal::CaptureStderr();
    // The text starts 0x100 bytes before the end of RAM although its row wants 0x1000, and the
    // data starts 0x1000 bytes past the end. Neither prefix can be hashed, so the result is the
    // ordinary "no match" report.
    EXPECT_EQ(manager.detectGBI(ram.data(), renderer_test::GuestRam::size, renderer_test::GuestRam::size - 0x100,
                                renderer_test::GuestRam::size + 0x1000),
              nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to find a matching GBI"), std::string::npos);
}

TEST(MicrocodeDatabase, DescriptorsFollowTheirLabels) {
    const auto& all = Lumra::gbiDescriptors();
    EXPECT_EQ(all.size(), 110u);
    int hVariants = 0, pointLights = 0;
    for (const auto& d : all) {
        const std::string name = d.name;
        EXPECT_EQ(d.flags.noN, name.find("NoN") != std::string::npos) << name;
        hVariants += d.flags.hVariant;
        pointLights += d.pointLighting;
    }
    // The flags are summed as numbers. The tests above see hVariant set for F3DEX2.fifo 2.04H and
    // F3DEX2.NoN.fifo 2.08H, which accounts for the two; a final H in a label is not enough, as
    // F3DZEX2.NoN.fifo 2.06H shows.
    EXPECT_EQ(hVariants, 2);
    EXPECT_EQ(pointLights, 3);
    EXPECT_EQ(named("F3DZEX2.NoN.fifo 2.06H")->flags.hVariant, 0);
    EXPECT_EQ(named("F3DFLX2.fifo 2.03F.ReJ")->flags.rej, 1);
    EXPECT_EQ(named("F3DFLX2.fifo 2.03F.ReJ")->flags.lxOrLp, 1);
    EXPECT_EQ(named("F3DLP 1.23.Rej")->family, GBIFamily::F3DEX);
    // A label can be known and still have no family, so finding a descriptor does not mean that
    // there is a command set for it.
    EXPECT_EQ(named("ZSortp 0.33")->family, GBIFamily::None);
    const auto db = Lumra::builtinGBIDatabase();
    for (const auto& rows : {db.textTable, db.dataTable})
        for (const auto& r : *rows)
            for (const auto* d : r.descriptors) EXPECT_NE(d, nullptr);
}

} // namespace
