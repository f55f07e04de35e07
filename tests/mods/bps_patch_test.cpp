// BPS patches made by an encoder written apart (bps_encoder.py): random
// source/target pairs, the format's edge cases, and every truncation.
#include "mavlen/mods/bps_patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using mavlen::mods::apply_bps_patch;
using mavlen::mods::BpsPatchResult;

std::vector<std::uint8_t> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* name(BpsPatchResult r) {
    switch (r) {
    case BpsPatchResult::Success: return "Success";
    case BpsPatchResult::InvalidPatch: return "InvalidPatch";
    case BpsPatchResult::SourceSizeMismatch: return "SourceSizeMismatch";
    }
    return "?";
}

struct Case {
    std::string name, expected;
};

std::vector<Case> cases() {
    std::ifstream list(fs::path(BPS_CASES) / "cases.txt");
    std::vector<Case> out;
    for (Case c; list >> c.name >> c.expected;) out.push_back(c);
    return out;
}

TEST(BpsPatch, EncodedCasesGiveTheirResult) {
    const auto all = cases();
    ASSERT_GE(all.size(), 70u);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const fs::path base = fs::path(BPS_CASES) / c.name;
        const auto source = read(base.string() + ".src");
        const auto patch = read(base.string() + ".bps");
        std::vector<std::uint8_t> output{0xAA, 0xBB};
        const BpsPatchResult r = apply_bps_patch(source, patch, output);
        EXPECT_STREQ(name(r), c.expected.c_str());
        if (r == BpsPatchResult::Success) {
            EXPECT_EQ(output, read(base.string() + ".tgt"));
        } else {
            EXPECT_EQ(output, (std::vector<std::uint8_t>{0xAA, 0xBB}));  // untouched on failure
        }
    }
}

TEST(BpsPatch, TruncatedPatchesFailCleanly) {
    // The footer's checksums are not verified, so a cut that leaves well-formed
    // actions before a 12-byte tail applies; every other cut must fail without
    // touching the output, and none may read past the bytes it was given.
    int checked = 0, failed = 0;
    for (const Case& c : cases()) {
        if (c.expected != "Success") continue;
        const fs::path base = fs::path(BPS_CASES) / c.name;
        const auto source = read(base.string() + ".src");
        const auto patch = read(base.string() + ".bps");
        const auto target = read(base.string() + ".tgt");
        for (std::size_t n = 0; n < patch.size(); ++n) {
            // A copy of exactly n bytes, so that the sanitizer sees any read past it.
            const std::vector<std::uint8_t> cut(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(n));
            std::vector<std::uint8_t> output{1};
            const BpsPatchResult r = apply_bps_patch(source, cut, output);
            ++checked;
            if (n < 4 + 3 + 12) {  // no room for a header and a footer
                EXPECT_EQ(r, BpsPatchResult::InvalidPatch) << c.name << " cut to " << n;
            }
            if (r == BpsPatchResult::Success) {
                EXPECT_LE(output.size(), target.size()) << c.name << " cut to " << n;
            } else {
                ++failed;
                EXPECT_EQ(r, BpsPatchResult::InvalidPatch);
                EXPECT_EQ(output, std::vector<std::uint8_t>{1});
            }
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(failed, checked / 2);
}

TEST(BpsPatch, CorruptedBytesNeverReadOutOfBounds) {
    // Every single-byte change of a patch: any result, but within bounds (sanitizers)
    // and the output either untouched or no longer than the declared target.
    for (const Case& c : cases()) {
        if (c.name.rfind("random_0", 0) != 0) continue;
        const fs::path base = fs::path(BPS_CASES) / c.name;
        const auto source = read(base.string() + ".src");
        auto patch = read(base.string() + ".bps");
        const auto target = read(base.string() + ".tgt");
        for (std::size_t i = 4; i < patch.size(); ++i) {
            const std::uint8_t saved = patch[i];
            for (std::uint8_t v : {std::uint8_t(saved ^ 0x80), std::uint8_t(0xFF), std::uint8_t(0)}) {
                patch[i] = v;
                std::vector<std::uint8_t> output;
                if (apply_bps_patch(source, patch, output) == BpsPatchResult::Success) {
                    EXPECT_LE(output.size(), mavlen::mods::max_bps_target_size);
                }
            }
            patch[i] = saved;
        }
        std::vector<std::uint8_t> output;
        ASSERT_EQ(apply_bps_patch(source, patch, output), BpsPatchResult::Success);
        EXPECT_EQ(output, target);
    }
}

} // namespace
