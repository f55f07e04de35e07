// The replacement database and its file against Python's json module, the
// wildcard matcher against fnmatch.fnmatchcase, the resolution of entries on
// a folder pack and on the same pack zipped, and the replacement store.
#include "textures/file_system_zip.h"
#include "textures/replacement_database.h"
#include "textures/replacement_store.h"
#include "textures_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using Lumra::ReplacementDatabase;
using Lumra::ReplacementOperation;
using Lumra::ReplacementShift;
using nlohmann::json;
using textures_test::quote;

namespace {

// Text that is not JSON throws json::parse_error from parse; valid JSON with the wrong types
// throws json::type_error from the conversion. The tests rely on both exceptions passing through
// here.
ReplacementDatabase readDatabase(const std::string& text) {
    return json::parse(text).get<ReplacementDatabase>();
}

// Writing is a method of the store, so the database is copied into a temporary one. A failed write
// is recorded as a test failure but does not stop the caller, which then gets whatever reached the
// stream.
std::string writeDatabase(const ReplacementDatabase& database) {
    Lumra::ReplacementStore store;
    store.directoryDatabase = database;
    std::ostringstream stream;
    EXPECT_TRUE(store.writeDatabase(stream));
    return stream.str();
}

// The hash text is stored exactly as given, so callers can mix short forms such as "aa" with
// 16-digit ones. Operation and shift default to Auto, which leaves them to the filters and the
// database defaults.
Lumra::ReplacementTexture entry(const std::string& path, const std::string& hash,
                                ReplacementOperation operation = ReplacementOperation::Auto,
                                ReplacementShift shift = ReplacementShift::Auto, const std::string& rice = {}) {
    Lumra::ReplacementTexture texture;
    texture.path = path;
    texture.hashes.lumra = hash;
    texture.hashes.rice = rice;
    texture.operation = operation;
    texture.shift = shift;
    return texture;
}

} // namespace

TEST(TexturesDatabase, DefaultsAndVersionRules) {
    const ReplacementDatabase empty = readDatabase("{}");
    EXPECT_EQ(empty.config.autoPath, Lumra::ReplacementAutoPath::Lumra);
    EXPECT_EQ(empty.config.defaultOperation, ReplacementOperation::Stream);
    EXPECT_EQ(empty.config.defaultShift, ReplacementShift::Half);
    EXPECT_EQ(empty.config.configurationVersion, 3u);
    EXPECT_EQ(empty.config.hashVersion, 5u);
    EXPECT_TRUE(empty.textures.empty());
    // Parsing the output again makes this comparison blind to key order and spacing;
    // FileAgreesWithPythonsJsonModule checks those. Empty lists are expected in the file, not left
    // out.
    const json written = json::parse(writeDatabase(empty));
    EXPECT_EQ(written, json::parse(R"({"configuration": {"autoPath": "lumra", "configurationVersion": 3,
        "defaultOperation": "stream", "defaultShift": "half", "hashVersion": 5}, "extraFiles": [],
        "operationFilters": [], "shiftFilters": [], "textures": []})"));

    // A configuration object without version fields is not the same as no configuration object: it
    // reads as hash version 1 and default shift None, where "{}" above gives 5 and Half.
    const ReplacementDatabase old = readDatabase(R"({"configuration": {}})");
    EXPECT_EQ(old.config.defaultShift, ReplacementShift::None);
    // The version reported is 3 even here, so the version that was read can only be told from the
    // default shift it selected.
    EXPECT_EQ(old.config.configurationVersion, 3u);
    EXPECT_EQ(old.config.hashVersion, 1u);
    EXPECT_EQ(readDatabase(R"({"configuration": {"configurationVersion": 3}})").config.defaultShift,
              ReplacementShift::Half);

    // Unknown enum values are no error, unlike wrong types in the list below. "sometimes" reads as
    // Preload and the number 2 as None, and neither falls back to the Stream and Half of an empty
    // database.
    const ReplacementDatabase odd =
        readDatabase(R"({"configuration": {"defaultOperation": "sometimes", "defaultShift": 2, "autoPath": "rice"}})");
    EXPECT_EQ(odd.config.defaultOperation, ReplacementOperation::Preload);
    EXPECT_EQ(odd.config.defaultShift, ReplacementShift::None);
    EXPECT_EQ(odd.config.autoPath, Lumra::ReplacementAutoPath::Rice);

    // Wrong JSON types reject the whole file.
    for (const char* bad : {"[]", R"({"textures": {}})", R"({"configuration": {"hashVersion": "5"}})",
                            R"({"textures": [{"path": 3}]})", R"({"extraFiles": [1]})",
                            R"({"textures": [{"hashes": "x"}]})"}) {
        EXPECT_THROW(readDatabase(bad), json::type_error) << bad;
    }
    EXPECT_THROW(readDatabase("{"), json::parse_error);
}

// Versions are range-checked before they are converted: a number that is no
// whole 32-bit value (huge, negative, fractional) reads as the default, with a warning.
TEST(TexturesDatabase, VersionNumbersOutOfRangeFallBackWithAWarning) {
    // This is a printf format: the %s takes the field name of each case further down.
    const std::string warning = "Texture pack database: \"%s\" is not a whole number from 0 to 4294967295; using 1.\n";
    // The configuration version shows in the default shift: half from version 3 on.
    const ReplacementShift none = ReplacementShift::None, half = ReplacementShift::Half;
    // The number is kept as text and pasted into the JSON, so the parser sees forms such as 5.5e88
    // or 4.0 exactly as written. hashVersion and shift are the values expected after reading, also
    // in rows that set the other field: a missing hashVersion reads as 1, and a missing
    // configurationVersion gives the shift None.
    const struct Case {
        const char* field;
        const char* number;
        uint32_t hashVersion;
        ReplacementShift shift;
        bool warns;
    } cases[] = {
        {"hashVersion", "5.5e88", 1, none, true},
        {"hashVersion", "-34.4", 1, none, true},
        {"hashVersion", "-1", 1, none, true},
        {"hashVersion", "4294967296", 1, none, true},
        {"hashVersion", "18446744073709551615", 1, none, true},
        {"hashVersion", "2.5", 1, none, true},
        {"hashVersion", "4.0", 4, none, false},
        {"hashVersion", "4294967295", 4294967295u, none, false},
        {"configurationVersion", "5.5e88", 1, none, true},
        {"configurationVersion", "-34.4", 1, none, true},
        {"configurationVersion", "4294967299", 1, none, true},
        {"configurationVersion", "3", 1, half, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.number);
        // Capturing starts right before the read and ends right after it, so the text compared
        // below is all that reading this one database printed.
        testing::internal::CaptureStderr();
        const ReplacementDatabase database =
            readDatabase(std::string(R"({"configuration": {")") + c.field + "\": " + c.number + "}}");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(database.config.hashVersion, c.hashVersion);
        // 4294967299 is 2^32 + 3. Cut to 32 bits it would become 3 and select Half, so the None
        // expected for that row shows that the range is checked before the conversion.
        EXPECT_EQ(database.config.defaultShift, c.shift);
        char expected[256];
        std::snprintf(expected, sizeof expected, warning.c_str(), c.field);
        // The whole output is compared, so a warning must appear exactly once, and a valid number,
        // 4.0 included, must print nothing.
        EXPECT_EQ(printed, c.warns ? std::string(expected) : std::string());
    }
}

TEST(TexturesDatabase, EntriesFiltersAndHashes) {
    ReplacementDatabase database = readDatabase(R"({"textures": [
        {"path": "a", "hashes": {"lumrav1": "00000000000000aa"}},
        {"path": "b", "hashes": {"lumrav1": "1", "lumra": "00000000000000bb"}, "operation": "stall"},
        {"path": "c", "hashes": {"lumra": "00000000000000bb"}}],
      "shiftFilters": [{"wildcard": "x*", "shift": "none"}, {"wildcard": "y*"}],
      "operationFilters": [{"wildcard": "ui\\icons\\*"}]})");
    ASSERT_EQ(database.textures.size(), 3u);
    // Both "lumrav1" and "lumra" are read into the same field. When an entry has both, "lumra"
    // wins: entry b gets ...bb and not 1. Writing uses the "lumra" key, as the check of the
    // written entry a shows.
    EXPECT_EQ(database.textures[0].hashes.lumra, "00000000000000aa");
    EXPECT_EQ(database.textures[1].hashes.lumra, "00000000000000bb");
    // The second entry of a hash is the one the index finds.
    EXPECT_EQ(database.getReplacement(0xbbULL).path, "c");
    // The text form goes through the same index and accepts a 0x prefix and upper-case digits.
    EXPECT_EQ(database.getReplacement("0xBB").path, "c");
    // An unknown hash gives a default entry, not an error: its operation is Auto and its hash text
    // is empty. The empty hash text is how a miss is recognized.
    EXPECT_EQ(database.getReplacement(0x1234ULL).operation, ReplacementOperation::Auto);
    EXPECT_TRUE(database.getReplacement(0x1234ULL).hashes.lumra.empty());
    EXPECT_EQ(database.shiftFilters[0].shift, ReplacementShift::None);
    // A filter without its value reads as Half or, for operations, Stream, not as Auto.
    EXPECT_EQ(database.shiftFilters[1].shift, ReplacementShift::Half);
    EXPECT_EQ(database.operationFilters[0].operation, ReplacementOperation::Stream);
    // The JSON text holds escaped backslashes, so the wildcard is ui\icons\* until reading turns
    // the backslashes into slashes. Without that it could not match pack paths, which use '/'.
    EXPECT_EQ(database.operationFilters[0].wildcard, "ui/icons/*");
    EXPECT_TRUE(ReplacementDatabase::matchWildcard("ui/icons/a.png", database.operationFilters[0].wildcard));

    const json written = json::parse(writeDatabase(database));
    // Comparing the whole object also shows what is left out: an operation or shift on Auto is not
    // written, while an empty rice hash is.
    EXPECT_EQ(written["textures"][0], json::parse(R"({"path": "a", "hashes": {"lumra": "00000000000000aa", "rice": ""}})"));
    EXPECT_EQ(written["textures"][1]["operation"], "stall");
    EXPECT_FALSE(written["textures"][1].contains("shift"));
    EXPECT_EQ(written["shiftFilters"][0], json::parse(R"({"wildcard": "x*", "shift": "none"})"));

    // addReplacement replaces the indexed entry in place.
    const size_t count = database.textures.size();
    // Entries are matched by the value of the hash, not its text: "aa" and "00000000000000aa" are
    // both 0xaa, so entry 0 is overwritten and its index returned.
    EXPECT_EQ(database.addReplacement(entry("new", "aa", ReplacementOperation::Preload)), 0u);
    EXPECT_EQ(database.textures.size(), count);
    EXPECT_EQ(database.textures[0].path, "new");
    // No entry has 0xdd yet, so this one is appended at index 3, and the lookup that follows finds
    // it without rebuildHashIndex being called.
    EXPECT_EQ(database.addReplacement(entry("d", "dd")), 3u);
    EXPECT_EQ(database.getReplacement(0xddULL).path, "d");

    // Filters: the last match wins; explicit operations stay.
    database.operationFilters = {{"*", ReplacementOperation::Preload}, {"ui/*", ReplacementOperation::Stall}};
    // "ui/a.png" matches both filters and the later one gives Stall; "b.png" matches only "*" and
    // gets Preload.
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    EXPECT_EQ(database.resolveOperation("b.png", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Stream), ReplacementOperation::Stream);
    database.operationFilters.clear();
    EXPECT_EQ(database.resolveOperation("b.png", ReplacementOperation::Auto), database.config.defaultOperation);

    // The argument type sets the width, 16 digits for 64 bits and 8 for 32, so the casts choose
    // the result here.
    EXPECT_EQ(ReplacementDatabase::hashToString(uint64_t(0xABC)), "0000000000000abc");
    EXPECT_EQ(ReplacementDatabase::hashToString(uint32_t(0xABC)), "00000abc");
    // Leading spaces and the 0x are skipped and parsing stops at the first character that is no
    // hex digit, which leaves 1f. Text without any digits gives 0 instead of an error.
    EXPECT_EQ(ReplacementDatabase::stringToHash("  0x1fZZ"), 0x1fULL);
    EXPECT_EQ(ReplacementDatabase::stringToHash("zz"), 0u);
    // The extension is recognized in any case, but .jpg is not one of the known ones and stays.
    // This is why an entry "c.jpg" resolves to c.jpg.png in checkResolution.
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("dir/A.PnG"), "dir/A");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("c.jpg"), "c.jpg");
}

TEST(TexturesDatabase, WildcardsAgreeWithFnmatch) {
    struct Known {
        const char* text;
        const char* pattern;
        bool match;
    };
    // These cases fix the rules by hand: '*' and '?' work across folders since '/' is an ordinary
    // character, '*' may match nothing, '?' needs exactly one character, and the pattern must
    // cover the whole text, so "a/?.pn" fails on the last g.
    const Known known[] = {{"a/b.png", "*.png", true}, {"a/b.png", "a/?.png", true}, {"a/b.png", "*", true},
                           {"a/b.png", "*.dds", false}, {"a/b.png", "a/?.pn", false}, {"", "", true},
                           {"", "**", true}, {"", "?", false}};
    for (const Known& k : known) {
        EXPECT_EQ(ReplacementDatabase::matchWildcard(k.text, k.pattern), k.match) << k.text << " " << k.pattern;
    }

    // Texts hold no wildcard bytes: the matcher takes a '*' of the text as a
    // literal first, which fnmatch does not.
    std::mt19937 random(31);
    const char textBytes[] = "ab/.";
    // The pattern alphabet has no '[', which fnmatch would read as the start of a character set.
    // The moduli below, 4 and 6, leave out the terminating zero of each array.
    const char patternBytes[] = "ab/.*?";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 4000; i++) {
        std::string text, pattern;
        // The counter is drawn once, when the loop starts: texts get 0 to 8 characters and
        // patterns 0 to 6, so empty ones occur on both sides.
        for (uint32_t k = random() % 9; k > 0; k--) text += textBytes[random() % 4];
        for (uint32_t k = random() % 7; k > 0; k--) pattern += patternBytes[random() % 6];
        pairs.emplace_back(text, pattern);
    }
    textures_test::TempFolder folder;
    std::string lines;
    // Tab and newline can separate the fields without escaping because neither is in the two
    // alphabets.
    for (const auto& [text, pattern] : pairs) lines += text + "\t" + pattern + "\n";
    textures_test::writeFile(folder / "pairs.txt", lines);
    std::istringstream expected(textures_test::python("json_canonical.py", "fnmatch " + quote((folder / "pairs.txt").string())));
    int matches = 0;
    // The script's answers are read in the order the pairs were written, one line each. A missing
    // line stops the test, since every later answer would be compared with the wrong pair.
    for (const auto& [text, pattern] : pairs) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        const bool ours = ReplacementDatabase::matchWildcard(text, pattern);
        matches += ours;
        ASSERT_EQ(ours ? "1" : "0", line) << "text '" << text << "' pattern '" << pattern << "'";
    }
    // Agreement would mean little if nearly all pairs failed to match, so a minimum number of
    // matches is required.
    EXPECT_GT(matches, 200);
}

TEST(TexturesDatabase, FileAgreesWithPythonsJsonModule) {
    // Random databases, written by us, must be what Python writes for the
    // same data with sorted keys and 4-space indentation; read back they give
    // the same file again.
    std::mt19937 random(8);
    // The words cover what JSON has to escape or pass through: backslash, quote, tab, empty text
    // and non-ASCII letters. The filters below pick words by fixed index, so reordering this list
    // could hand them the one with a backslash.
    const char* words[] = {"ui/a.png", "tex\\b", "", "é/ü.dds", "x\"y", "tab\tname", "deep/er/c"};
    // Auto stands last here and in the shifts, so drawing with % 3 or % 2 leaves it out for the
    // database defaults, while entries and filters draw from the full lists.
    const ReplacementOperation operations[] = {ReplacementOperation::Preload, ReplacementOperation::Stream,
                                               ReplacementOperation::Stall, ReplacementOperation::Auto};
    const ReplacementShift shifts[] = {ReplacementShift::None, ReplacementShift::Half, ReplacementShift::Auto};
    textures_test::TempFolder folder;
    for (int round = 0; round < 5; round++) {
        ReplacementDatabase database;
        database.config.autoPath = Lumra::ReplacementAutoPath(random() % 2);
        database.config.defaultOperation = operations[random() % 3];
        database.config.defaultShift = shifts[random() % 2];
        database.config.hashVersion = random() % 6;
        for (int i = int(random() % 12); i > 0; i--) {
            database.addReplacement(entry(words[random() % 7], ReplacementDatabase::hashToString(uint64_t(random())),
                                          operations[random() % 4], shifts[random() % 3], words[random() % 7]));
        }
        for (int i = int(random() % 3); i > 0; i--) {
            // Wildcards read with '/' for '\\', so the round trip starts from that form.
            database.operationFilters.push_back({words[random() % 2 ? 0 : 3], operations[random() % 4]});
            database.shiftFilters.push_back({words[random() % 2 ? 6 : 4], shifts[random() % 3]});
        }
        for (int i = int(random() % 3); i > 0; i--) database.extraFiles.push_back(words[random() % 7]);

        const std::string ours = writeDatabase(database);
        textures_test::writeFile(folder / "ours.json", ours);
        // Python gets our file as its input, so the first comparison checks form: key order,
        // indentation and escapes, byte for byte. The second one checks that reading loses nothing
        // of what was written.
        textures_test::python("json_canonical.py", "canonical " + quote((folder / "ours.json").string()) + " " +
                                                       quote((folder / "python.json").string()));
        const std::vector<uint8_t> python = textures_test::readFile(folder / "python.json");
        ASSERT_EQ(std::string(python.begin(), python.end()), ours) << "round " << round;
        ASSERT_EQ(writeDatabase(readDatabase(ours)), ours) << "round " << round;
    }
}

TEST(TexturesDatabase, WritingTextThatIsNotUtf8Fails) {
    ReplacementDatabase database;
    // The byte 0xFF cannot occur in UTF-8, and the JSON library refuses to write such a string.
    // The store must turn that into a false result and a message, not let an exception out.
    database.addReplacement(entry("bad\xFF", "1"));
    // The store is used directly because the helper writeDatabase expects writing to succeed.
    Lumra::ReplacementStore store;
    store.directoryDatabase = database;
    std::ostringstream stream;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.writeDatabase(stream));
    const std::string messages = testing::internal::GetCapturedStderr();
    // rfind with position 0 can only match at the start, so this tests that the message begins
    // with the prefix.
    EXPECT_EQ(messages.rfind("JSON writing error: ", 0), 0u) << messages;
    EXPECT_EQ(messages.back(), '\n');
}

namespace {

// The resolution cases on one pack, given as a file system.
void checkResolution(Lumra::FileSystem& fileSystem, bool zip) {
    SCOPED_TRACE(zip ? "zip pack" : "folder pack");
    ReplacementDatabase database;
    database.config.defaultOperation = ReplacementOperation::Stream;
    // The list is assigned directly because addReplacement would merge the two entries that share
    // hash 8. The hash index does not follow such an assignment, hence the rebuildHashIndex call
    // below. Entries with an empty path are found by a file named after their hash.
    database.textures = {
        entry("a", "0000000000000001"),
        entry("a.png", "0000000000000002"),
        entry("a.PNG", "0000000000000003"),
        entry("b", "0000000000000004", ReplacementOperation::Preload),
        entry("textures\\b", "0000000000000005"),
        entry("c.jpg", "0000000000000006"),
        entry("", "0123456789abcdef"),
        entry("", "fedcba9876543210"),
        entry("missing", "0000000000000007"),
        entry("", "00000000000000ee"),
        entry("a", "0000000000000008"),
        entry("b", "0000000000000008"), // the first entry of a hash that resolves wins
        entry("../outside/secret", "0000000000000009"),
        entry("/etc/hostname", "000000000000000a"),
    };
    database.operationFilters = {{"textures/*", ReplacementOperation::Preload}};
    database.rebuildHashIndex();
    Lumra::ReplacementHashLookup lookup;
    // The set starts with one path so that the check below can show that resolving adds to it and
    // does not clear it.
    Lumra::StreamedPathSet streamed{"already/there.dds"};
    database.resolvePaths(fileSystem, 2, lookup, &streamed);

    // A hash without a request gives "-", which no file of the pack is called.
    const auto pathOf = [&](uint64_t hash) { return lookup.count(hash) ? lookup.at(hash).relativePath : "-"; };
    // Both a.dds and a.png exist, and the .dds is chosen. Entries 2 and 3 name the .png, but the
    // known extension is dropped before the search, so they get a.dds too.
    EXPECT_EQ(pathOf(1), "a.dds");
    EXPECT_EQ(pathOf(2), "a.dds");
    EXPECT_EQ(pathOf(3), "a.dds");
    EXPECT_EQ(pathOf(4), "b.png");
    EXPECT_EQ(pathOf(5), "textures/b.dds");
    EXPECT_EQ(pathOf(6), "c.jpg.png");
    // With no path in the entry, the file is found by its name in any folder. The name is compared
    // in lower case, so this upper-case file matches the lower-case hash text.
    EXPECT_EQ(pathOf(0x0123456789abcdefULL), "sub/0123456789ABCDEF.png");
    EXPECT_EQ(pathOf(8), "a.dds");
    // Hash 7 names a file that does not exist, 0xee occurs only as files without an extension or
    // with .txt, and 9 and 10 use paths that lead out of the pack.
    for (uint64_t hash : {uint64_t(7), uint64_t(0xee), uint64_t(9), uint64_t(10)}) EXPECT_EQ(pathOf(hash), "-") << hash;

    // The later of two files with one key is the one the walk yields last.
    std::string lastDuplicate;
    // A folder walk has no fixed order, so the expected file is found by walking the same file
    // system instead of being written down. The path is copied because increment moves the
    // iterator on.
    for (auto it = fileSystem.begin(); !it->equals(*fileSystem.end()); it->increment()) {
        std::string path = it->currentPath();
        if (path.find("fedcba9876543210") != std::string::npos) lastDuplicate = path;
    }
    EXPECT_EQ(pathOf(0xfedcba9876543210ULL), lastDuplicate);
    EXPECT_NE(lastDuplicate, "");

    const Lumra::ReplacementRequest& preloaded = lookup.at(4);
    EXPECT_EQ(preloaded.layerIndex, 2u);
    EXPECT_EQ(preloaded.operation, ReplacementOperation::Preload);
    EXPECT_EQ(preloaded.databaseOperation, ReplacementOperation::Preload);
    EXPECT_EQ(lookup.at(5).operation, ReplacementOperation::Preload); // through the filter
    // The request keeps two values: databaseOperation is what the entry says, here still Auto, and
    // operation is the outcome after filters and defaults.
    EXPECT_EQ(lookup.at(5).databaseOperation, ReplacementOperation::Auto);
    EXPECT_EQ(lookup.at(1).operation, ReplacementOperation::Stream);
    EXPECT_EQ(lookup.at(1).shift, ReplacementShift::Half);
    // The paths added are those of the two requests that resolved to Preload. Requests on Stream,
    // such as a.dds, leave the set alone.
    EXPECT_EQ(streamed, (Lumra::StreamedPathSet{"already/there.dds", "b.png", "textures/b.dds"}));

    // A new default shift reaches the requests left on automatic.
    lookup.at(2).databaseShift = ReplacementShift::None;
    database.config.defaultShift = ReplacementShift::None;
    database.resolveShifts(lookup);
    EXPECT_EQ(lookup.at(1).shift, ReplacementShift::None);
    // Going back to Half is what separates the two requests: with None as the default, both would
    // show None whether or not the explicit value was respected.
    database.config.defaultShift = ReplacementShift::Half;
    database.resolveShifts(lookup);
    EXPECT_EQ(lookup.at(1).shift, ReplacementShift::Half);
    EXPECT_EQ(lookup.at(2).shift, ReplacementShift::None);

    // Upper-case hash text finds no file: name keys are lower case.
    ReplacementDatabase upper;
    upper.textures = {entry("", "0123456789ABCDEF")};
    Lumra::ReplacementHashLookup upperLookup;
    // The set of streamed paths is optional; null means that no paths are collected.
    upper.resolvePaths(fileSystem, 0, upperLookup, nullptr);
    EXPECT_TRUE(upperLookup.empty());

    // Rice names.
    ReplacementDatabase rice;
    rice.config.autoPath = Lumra::ReplacementAutoPath::Rice;
    // Only the first entry finds a file: its text equals the part of NAME#1A2B3C4D#0#2_all.png
    // between the first '#' and the '_', in lower case. NAME_1A2B#0.png does not serve the second,
    // and an empty rice text matches nothing.
    rice.textures = {entry("", "0000000000000011", ReplacementOperation::Auto, ReplacementShift::Auto, "1a2b3c4d#0#2"),
                     entry("", "0000000000000012", ReplacementOperation::Auto, ReplacementShift::Auto, "1a2b#0"),
                     entry("", "0000000000000013", ReplacementOperation::Auto, ReplacementShift::Auto, "")};
    Lumra::ReplacementHashLookup riceLookup;
    rice.resolvePaths(fileSystem, 0, riceLookup, nullptr);
    ASSERT_EQ(riceLookup.size(), 1u);
    EXPECT_EQ(riceLookup.at(0x11).relativePath, "rice/NAME#1A2B3C4D#0#2_all.png");
}

// The files contain plain text and no image data, so resolution has to work from the names alone.
// Changing a name here changes what checkResolution must expect, for both kinds of pack.
void makePack(const std::filesystem::path& root) {
    for (const char* name : {"a.dds", "a.png", "b.png", "textures/b.dds", "c.jpg.png", "c.png",
                             "sub/0123456789ABCDEF.png", "x/fedcba9876543210.dds", "y/z/fedcba9876543210.png",
                             "notes.txt", "00000000000000ee", "ee/00000000000000ee.txt", "rice/NAME#1A2B3C4D#0#2_all.png",
                             "rice/NAME_1A2B#0.png", "rice/NAME#nokey.png"}) {
        textures_test::writeFile(root / name, std::string("file ") + name);
    }
}

} // namespace

TEST(TexturesDatabase, ResolutionOnAFolderPackAndTheSamePackZipped) {
    textures_test::TempFolder folder;
    makePack(folder / "pack");
    // This file lies beside the pack, exactly where "../outside/secret" points, so hash 9 stays
    // unresolved because the path leaves the pack and not because the file is missing.
    textures_test::writeFile(folder / "outside/secret.dds", "outside the pack");
    Lumra::FileSystemDirectory directory(folder / "pack");
    checkResolution(directory, false);

    // The archive is made from the same folder, so one set of expectations serves both file
    // systems.
    textures_test::python("json_canonical.py",
                          "zip " + quote((folder / "pack").string()) + " " + quote((folder / "pack.tpz").string()));
    auto zip = Lumra::FileSystemZip::create(folder / "pack.tpz");
    ASSERT_NE(zip, nullptr);
    checkResolution(*zip, true);
}

TEST(TexturesStore, EvictionKeepsReferencedTexturesAndFreesTheOldestFirst) {
    constexpr uint64_t MiB = 1024 * 1024;
    Lumra::ReplacementStore store;
    store.limitBytes = 100 * MiB;
    // Layers 0 and 1 are used below, and each has its own set of streamed paths.
    store.streamedPaths.resize(2);
    // Only memorySize is set, because the store's accounting works from that number. Ownership
    // passes to the store and, on eviction, on to the list given to evictUnreferenced.
    const auto make = [](uint64_t size) {
        auto texture = std::make_unique<Lumra::Texture>();
        texture->memorySize = size;
        return texture;
    };
    store.streamedPaths[0] = {"60.dds", "50.dds", "40.dds"};
    store.addLoadedTexture(make(60 * MiB), 0, "60.dds", true);
    store.addLoadedTexture(make(50 * MiB), 0, "50.dds", true);
    store.addLoadedTexture(make(40 * MiB), 0, "40.dds", true);
    // Adding does not evict by itself: the total may stand at 150 MiB over a limit of 100 until
    // evictUnreferenced is called.
    EXPECT_EQ(store.cachedBytes, 150 * MiB);
    // The list is appended to and not cleared, so the sizes checked below are running totals: 1,
    // 1, 2, 3 and finally 5.
    Lumra::TextureList evicted;
    // Dropping the oldest, 60 MiB, brings 150 down to 90, which is under 100, so eviction stops
    // there. The path of the dropped texture also leaves streamedPaths.
    store.evictUnreferenced(evicted);
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0]->memorySize, 60 * MiB);
    EXPECT_EQ(store.cachedBytes, 90 * MiB);
    EXPECT_EQ(store.findLoadedTexture(0, "60.dds"), nullptr);
    EXPECT_EQ(store.streamedPaths[0], (Lumra::StreamedPathSet{"50.dds", "40.dds"}));

    // Referenced textures stay whatever the total; released ones go oldest-released first.
    Lumra::Texture* fifty = store.findLoadedTexture(0, "50.dds");
    Lumra::Texture* forty = store.findLoadedTexture(0, "40.dds");
    store.reference(fifty);
    store.reference(forty);
    EXPECT_EQ(store.usedBytes, 90 * MiB);
    store.limitBytes = 0;
    store.evictUnreferenced(evicted);
    EXPECT_EQ(evicted.size(), 1u);
    // The release order is the reverse of the load order, so the next eviction shows which one
    // counts.
    store.release(forty);
    store.release(fifty);
    EXPECT_EQ(store.usedBytes, 0u);
    // Of the 90 MiB, dropping forty leaves 50, which equals the limit and is enough. Going by load
    // order would have dropped fifty instead.
    store.limitBytes = 50 * MiB;
    store.evictUnreferenced(evicted);
    ASSERT_EQ(evicted.size(), 2u);
    EXPECT_EQ(evicted[1]->memorySize, 40 * MiB); // released before fifty
    EXPECT_EQ(store.findLoadedTexture(0, "50.dds"), fifty);

    // A preloaded texture is never evictable and does not count as cached.
    store.addLoadedTexture(make(70 * MiB), 1, "50.dds", false);
    EXPECT_EQ(store.cachedBytes, 50 * MiB);
    store.limitBytes = 0;
    store.evictUnreferenced(evicted);
    // With the limit at 0 the unreferenced fifty goes as the third, while the preloaded texture
    // stays.
    EXPECT_EQ(evicted.size(), 3u);
    EXPECT_NE(store.findLoadedTexture(1, "50.dds"), nullptr);
    EXPECT_NE(Lumra::ReplacementStore::pathKey(0, "a.dds"), Lumra::ReplacementStore::pathKey(1, "a.dds"));

    // Clear drops everything but the limit.
    store.limitBytes = 7;
    store.lowMipTextures["l.dds"].texture = make(1);
    store.hashVersionsInUse = {1, 5};
    store.editable = true;
    store.clear(evicted);
    // Clear hands over the two textures still held, the preloaded one and the low mip one, and so
    // raises the count from 3 to 5.
    EXPECT_EQ(evicted.size(), 5u);
    EXPECT_EQ(store.findLoadedTexture(1, "50.dds"), nullptr);
    EXPECT_TRUE(store.hashVersionsInUse.empty());
    EXPECT_TRUE(store.lowMipTextures.empty());
    EXPECT_FALSE(store.editable);
    EXPECT_EQ(store.usedBytes, 0u);
    EXPECT_EQ(store.cachedBytes, 0u);
    EXPECT_EQ(store.limitBytes, 7u);
}

TEST(TexturesStore, RemoveUnusedEntriesKeepsExplicitAndResolvedEntries) {
    Lumra::ReplacementStore store;
    // One entry for each case: the first has an explicit path and stays although no lookup holds
    // it, the second stays because a lookup below resolves its hash, and the third has neither and
    // is removed.
    store.directoryDatabase.textures = {entry("missing/file", "1"), entry("", "2"), entry("", "3")};
    store.hashLookups.resize(1);
    Lumra::ReplacementRequest request;
    request.hash = 2;
    request.relativePath = "0000000000000002.dds";
    store.hashLookups[0][2] = request;
    store.removeUnusedEntriesFromDatabase();
    ASSERT_EQ(store.directoryDatabase.textures.size(), 2u);
    EXPECT_EQ(store.directoryDatabase.textures[0].path, "missing/file");
    EXPECT_EQ(store.directoryDatabase.textures[1].hashes.lumra, "2");
    // The entries were assigned without building the hash index, so this lookup works only because
    // the removal leaves a valid index behind.
    EXPECT_EQ(store.directoryDatabase.getReplacement(2).hashes.lumra, "2");
    EXPECT_TRUE(store.directoryDatabase.getReplacement(3).hashes.lumra.empty());
}
