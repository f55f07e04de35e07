/*
 * Tests the file replacement that protects settings and saves: new content goes to a ".temp" file,
 * which is swapped in once complete, while the previous file is kept as ".bak". Readers turn to
 * the backup when the main file is missing or malformed. Failures are provoked by the switches in
 * storage_test::faults and by FileSizeLimit, both undone when a scope ends. After each failure the
 * tests look for an intact main file and no leftover temporary one.
 */
#include "fault_injection.h"
#include "mavlen/safe_file.h"
#include "temp_folder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using storage_test::read_text;
using storage_test::TempFolder;
using storage_test::write_text;

bool write_text_safely(const fs::path& path, const std::string& text) {
    return mavlen::write_file_with_backup(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Regular files may not grow past `bytes` while this lives; writes past it fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, the
        // write fails with an error instead, so this must come before the limit is lowered.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Lowering the soft limit alone leaves the hard limit in place, so the destructor can
        // raise it again without privileges. The limit holds for the whole process, so keep the
        // scope short.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The old limit returns before the old signal handler does, so no write can meet the limit
    // with the default action in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(SafeFile, FirstWriteCreatesOnlyTheFileSecondKeepsTheOldAsBackup) {
    TempFolder dir;
    const fs::path file = dir / "general.json";
    ASSERT_TRUE(write_text_safely(file, "first"));
    EXPECT_EQ(read_text(file), "first");
    // Nothing existed before the first write, so there was nothing to back up.
    EXPECT_FALSE(fs::exists(mavlen::backup_file_path(file)));
    EXPECT_FALSE(fs::exists(mavlen::temp_file_path(file)));

    ASSERT_TRUE(write_text_safely(file, "second"));
    EXPECT_EQ(read_text(file), "second");
    // Spelled out here to fix the suffixes ".bak" and ".temp", which the path helpers would
    // otherwise hide.
    EXPECT_EQ(read_text(dir / "general.json.bak"), "first");
    EXPECT_FALSE(fs::exists(dir / "general.json.temp"));
}

TEST(SafeFile, MissingFolderFailsAndCreatesNothing) {
    TempFolder dir;
    const fs::path file = dir / "absent" / "x.json";
    EXPECT_FALSE(write_text_safely(file, "x"));
    EXPECT_FALSE(mavlen::write_json_with_backup(file, nlohmann::json::object()));
    // The parent folder is not created on the way to failing.
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// Every failing step leaves the good file and its backup as they were.
TEST(SafeFile, AFailedStepNeverReplacesTheGoodFile) {
    enum class Fault { short_write, fsync, rename };
    for (Fault fault : {Fault::short_write, Fault::fsync, Fault::rename}) {
        SCOPED_TRACE(static_cast<int>(fault));
        TempFolder dir;
        const fs::path file = dir / "save.bin";
        ASSERT_TRUE(write_text_safely(file, "old"));
        // The second write sets the starting point: "good" in the file and "old" in its backup, so
        // the two can be told apart later.
        ASSERT_TRUE(write_text_safely(file, "good"));
        const std::string big(64 * 1024, 'n');
        bool result = true;
        {
            // The inner block clears the fault before the results are read and before the last
            // write, which has to succeed.
            storage_test::FaultScope scope;
            if (fault == Fault::short_write) {
                // The text of 65536 bytes is far over the 1000 allowed, so the temporary file is
                // cut short.
                FileSizeLimit limit(1000);
                result = write_text_safely(file, big);
            } else {
                (fault == Fault::fsync ? storage_test::faults.fsync : storage_test::faults.rename) = true;
                result = write_text_safely(file, big);
            }
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(read_text(file), "good");
        // Either value is right, depending on whether the failing step came before or after the
        // backup was refreshed.
        const std::string backup = read_text(mavlen::backup_file_path(file));
        // The backup is refreshed from the good file at most.
        EXPECT_TRUE(backup == "old" || backup == "good") << backup;
        EXPECT_FALSE(fs::exists(mavlen::temp_file_path(file)));

        // A failed attempt must not block the next one, for example through a leftover temporary
        // file.
        ASSERT_TRUE(write_text_safely(file, "after"));
        EXPECT_EQ(read_text(file), "after");
    }
}

TEST(SafeFile, StreamFormSwapsInOnlyACompleteFile) {
    TempFolder dir;
    const fs::path file = dir / "controls.json";
    ASSERT_TRUE(write_text_safely(file, "good"));
    {
        std::ofstream out = mavlen::open_output_file_with_backup(file);
        ASSERT_TRUE(out.good());
        FileSizeLimit limit(100);
        out << std::string(10000, 'x');
        // The stream buffers, so a failed write may surface only when it is flushed. Finalizing
        // therefore has to check the stream before it swaps the file in.
        EXPECT_FALSE(mavlen::finalize_output_file_with_backup(file, out));
    }
    EXPECT_EQ(read_text(file), "good");
    EXPECT_FALSE(fs::exists(mavlen::temp_file_path(file)));

    std::ofstream out = mavlen::open_output_file_with_backup(file);
    out << "new";
    EXPECT_TRUE(mavlen::finalize_output_file_with_backup(file, out));
    EXPECT_EQ(read_text(file), "new");
    // The failed attempt has not cost the backup anything: it holds the content from just before
    // this swap.
    EXPECT_EQ(read_text(mavlen::backup_file_path(file)), "good");

    // Without a ".temp" file there is nothing to swap in.
    EXPECT_FALSE(mavlen::finalize_output_file_with_backup(file));
    EXPECT_EQ(read_text(file), "new");
}

TEST(SafeFile, InputFallsBackToBackupWhenTheFileCannotBeOpened) {
    TempFolder dir;
    const fs::path file = dir / "save.bin";
    // The main file does not exist yet, so the stream must come from the backup.
    write_text(mavlen::backup_file_path(file), "backup");
    std::ifstream in = mavlen::open_input_file_with_backup(file);
    ASSERT_TRUE(in.good());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "backup");

    write_text(file, "main");
    std::ifstream main = mavlen::open_input_file_with_backup(file);
    main >> text;
    EXPECT_EQ(text, "main");
}

TEST(SafeJson, ReaderUsesBackupForMissingOrMalformedFiles) {
    // The parser is strict: comments, trailing commas and text after the value count as malformed.
    // An empty file does too, which is what an interrupted write could leave.
    const struct {
        const char* name;
        const char* file; // null: no file
        bool expect_backup;
    } cases[] = {
        {"missing", nullptr, true},
        {"comment", "{\"a\": 1 // note\n}", true},
        {"trailing comma", "{\"a\": 1,}", true},
        {"trailing garbage", "{\"a\": 1} x", true},
        {"empty", "", true},
        {"valid", "{\"a\": 1}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path file = dir / "mods.json";
        if (c.file) write_text(file, c.file);
        // The backup holds 2 and the main files hold 1, so the value shows which one was read.
        write_text(mavlen::backup_file_path(file), "{\"a\": 2}");
        nlohmann::json json;
        ASSERT_TRUE(mavlen::read_json_with_backup(file, json));
        EXPECT_EQ(json["a"], c.expect_backup ? 2 : 1);
    }
}

TEST(SafeJson, AFolderInPlaceOfTheFileReadsTheBackup) {
    TempFolder dir;
    const fs::path file = dir / "controls.json";
    // On Linux a folder can often be opened as an input stream and fails when read, so a check
    // that the stream opened would not be enough to reach the backup.
    fs::create_directory(file);
    nlohmann::json json;
    // With no backup there is nothing to fall back on and the read fails.
    EXPECT_FALSE(mavlen::read_json_with_backup(file, json));
    write_text(mavlen::backup_file_path(file), "{\"a\": 3}");
    ASSERT_TRUE(mavlen::read_json_with_backup(file, json));
    EXPECT_EQ(json["a"], 3);
}

TEST(SafeJson, BothCopiesMalformedFailsAndLeavesOutputAlone) {
    TempFolder dir;
    const fs::path file = dir / "mods.json";
    write_text(file, "{");
    write_text(mavlen::backup_file_path(file), "[1,");
    // A recognisable value, so that a half-parsed result written to the output would show.
    nlohmann::json json = "unchanged";
    EXPECT_FALSE(mavlen::read_json_with_backup(file, json));
    EXPECT_EQ(json, "unchanged");

    std::istringstream closed;
    // A stream that has already failed must be refused before anything is parsed.
    closed.setstate(std::ios::failbit);
    EXPECT_FALSE(mavlen::read_json(closed, json));
    EXPECT_EQ(json, "unchanged");
}

TEST(SafeJson, DeletedFileIsReadFromBackupAndRecreatedWithoutNewBackup) {
    TempFolder dir;
    const fs::path file = dir / "graphics.json";
    ASSERT_TRUE(mavlen::write_json_with_backup(file, {{"v", 1}}));
    ASSERT_TRUE(mavlen::write_json_with_backup(file, {{"v", 2}}));
    fs::remove(file);
    nlohmann::json json;
    ASSERT_TRUE(mavlen::read_json_with_backup(file, json));
    // The backup lags one write behind: after writing 1 and 2 it holds 1.
    EXPECT_EQ(json["v"], 1);

    ASSERT_TRUE(mavlen::write_json_with_backup(file, {{"v", 3}}));
    nlohmann::json backup;
    std::ifstream in(mavlen::backup_file_path(file));
    ASSERT_TRUE(mavlen::read_json(in, backup));
    // The third write found no main file to copy, so the backup still holds 1.
    EXPECT_EQ(backup["v"], 1);
}

TEST(SafeJson, WritesSortedKeysWithIndentFourAndSurvivesBadUtf8) {
    TempFolder dir;
    const fs::path file = dir / "sound.json";
    ASSERT_TRUE(mavlen::write_json_with_backup(file, {{"b", 1}, {"a", {1}}}));
    // Keys come out in sorted order although "b" was given first, which keeps the text of equal
    // settings the same.
    EXPECT_EQ(read_text(file), "{\n    \"a\": [\n        1\n    ],\n    \"b\": 1\n}");

    // The byte 0xFF is not valid UTF-8, and by default the JSON library throws on it when writing.
    // The write must succeed, and what becomes of the bad byte is left open: just the "ok" before
    // it is checked.
    ASSERT_TRUE(mavlen::write_json_with_backup(file, {{"s", std::string("ok\xff")}}));
    nlohmann::json json;
    ASSERT_TRUE(mavlen::read_json_with_backup(file, json));
    EXPECT_EQ(json["s"].get<std::string>().substr(0, 2), "ok");
}

TEST(SafeJson, EqualsIgnoreCaseFoldsAsciiLettersOnly) {
    // The unequal pairs at the end differ by 0x20, just as upper and lower case do: "[" is 0x5B
    // and "{" is 0x7B, "@" is 0x40 and "`" is 0x60. Folding by that bit alone would make them
    // equal.
    const struct { const char* a; const char* b; bool equal; } cases[] = {
        {"Expand", "EXPAND", true}, {"expand", "expand", true}, {"", "", true},
        {"abc", "abcd", false}, {"a_1", "A_1", true}, {"\xc3\xa9", "\xc3\x89", false},
        {"[", "{", false}, {"@", "`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mavlen::equals_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(SafeFile, PlainFileNamesStayInTheirFolder) {
    // Dots are refused just when the whole name is "." or "..". Backslashes are refused as well as
    // slashes, and the explicit length 3 keeps the zero byte that a C string would end at.
    const struct { std::string name; bool plain; } cases[] = {
        {"slot", true}, {"some_mod.json", true}, {"...json", true}, {".json", true},
        {"", false}, {".", false}, {"..", false}, {"../x", false}, {"a/b", false}, {"a\\b", false},
        {std::string("a\0b", 3), false}, {"/abs", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mavlen::is_plain_file_name(c.name), c.plain) << c.name;
}

} // namespace
