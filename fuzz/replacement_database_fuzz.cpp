// fuzz-libs: lumra_textures
// The replacement database reader on arbitrary "lumra.json" files. A file it
// reads must write back to a file that reads to the same database, and its
// entries must resolve against a small pack without leaving it.
#include "textures/file_system.h"
#include "textures/replacement_database.h"
#include "textures/replacement_store.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Ends the process so that libFuzzer keeps the input that broke the rule.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "database fuzz: %s\n", what);
        std::abort();
    }
}

// A pack held in memory: a fixed list of file names.
class MemoryPack : public Lumra::FileSystem {
public:
    // A position in the pack's list. It refers to the names without owning them, so it must not
    // outlive its pack.
    class Iterator : public Lumra::FileSystemIteratorImplementation {
    public:
        Iterator(const std::vector<std::string>& names, size_t at) : names(names), at(at) {}
        const std::string& currentPath() override { return names[at]; }
        void increment() override { at++; }
        bool equals(const FileSystemIteratorImplementation& other) const override {
            // The cast holds as long as iterators are compared only with those of a MemoryPack;
            // the position alone decides.
            return at == static_cast<const Iterator&>(other).at;
        }

    private:
        const std::vector<std::string>& names;
        size_t at;
    };

    std::shared_ptr<Lumra::FileSystemIteratorImplementation> begin() override {
        return std::make_shared<Iterator>(names, 0);
    }
    // One shared end object is enough: a begin iterator equals it once it has been moved past the
    // last name.
    std::shared_ptr<Lumra::FileSystemIteratorImplementation> end() override { return endIterator; }
    // There are no bytes behind the names, so entries can be resolved by path only.
    bool load(const std::string&, uint8_t*, size_t) override { return false; }
    size_t getSize(const std::string&) override { return 0; }
    bool exists(const std::string& path) override {
        for (const std::string& name : names) {
            if (name == path) return true;
        }
        return false;
    }
    // Paths stay as listed, so the entry with a backslash reaches the database unconverted.
    std::string makeCanonical(const std::string& path) override { return path; }

    // Must stay declared above endIterator: members are initialized in order of declaration, and
    // that iterator takes both a reference to this list and its size.
    const std::vector<std::string> names = {"a.dds", "a.png", "sub/0123456789abcdef.png", "ui\\b.dds",
                                            "rice/N#1a2b#0_all.png", "x/fedcba9876543210.dds"};
    const std::shared_ptr<Lumra::FileSystemIteratorImplementation> endIterator =
        std::make_shared<Iterator>(names, names.size());
};

// Writing is a method of the store, so the database is copied into a fresh one. `ok` tells whether
// the returned text is a complete document.
std::string write(const Lumra::ReplacementDatabase& database, bool& ok) {
    Lumra::ReplacementStore store;
    store.directoryDatabase = database;
    std::ostringstream stream;
    ok = store.writeDatabase(stream);
    return stream.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lumra::ReplacementDatabase database;
    try {
        // Malformed JSON and values of the wrong type both throw from json::exception, so one
        // handler covers the two.
        database = nlohmann::json::parse(data, data + size).get<Lumra::ReplacementDatabase>();
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    check(database.config.configurationVersion == Lumra::kCurrentConfigurationVersion, "configuration version");
    // Every hash in the index must lead to an entry whose own hash text converts back to it. The
    // bound is checked first because the second check reads that entry.
    for (const auto& [hash, index] : database.hashIndex) {
        check(index < database.textures.size(), "index past the entries");
        check(Lumra::ReplacementDatabase::stringToHash(database.textures[index].hashes.lumra) == hash, "index hash");
    }

    // Text that is not UTF-8 cannot be written; anything else round-trips.
    bool ok = false;
    const std::string text = write(database, ok);
    // A database that cannot be written skips only the round trip; its paths are still resolved
    // below.
    if (ok) {
        Lumra::ReplacementDatabase again;
        try {
            again = nlohmann::json::parse(text).get<Lumra::ReplacementDatabase>();
        } catch (const nlohmann::json::exception&) {
            check(false, "a written database does not read");
        }
        bool okAgain = false;
        // Compares the two texts instead of the databases, so anything lost on reading shows up as
        // a difference in writing. The left side of && is evaluated first, so okAgain is set by
        // the time it is read.
        check(write(again, okAgain) == text && okAgain, "a written database reads differently");
    }

    MemoryPack pack;
    Lumra::ReplacementHashLookup lookup;
    Lumra::StreamedPathSet streamed;
    // Layer 1, not 0, so a request whose layer was left at zero would be noticed.
    database.resolvePaths(pack, 1, lookup, &streamed);
    for (const auto& [hash, request] : lookup) {
        check(request.hash == hash && request.layerIndex == 1, "request fields");
        bool known = false;
        // A request must carry a name from the list as it stands, or ui/b.dds, the form with a
        // forward slash of the one name that has a backslash.
        for (const std::string& name : pack.names) known = known || request.relativePath == name ||
                                                            (name.find('\\') != std::string::npos &&
                                                             request.relativePath == "ui/b.dds");
        check(known, "a request outside the pack");
        // On bools <= reads as "implies": it fails only when a request is Preload (true) and its
        // path is not in the set (false). Other operations may be in the set or not.
        check((request.operation == Lumra::ReplacementOperation::Preload) <= (streamed.count(request.relativePath) == 1),
              "a preloaded path missing from the streamed set");
    }
    for (const Lumra::ReplacementOperationFilter& filter : database.operationFilters) {
        // The result is ignored: a pattern with arbitrary characters, used as its own text, only
        // has to be matched without a crash or a hang.
        Lumra::ReplacementDatabase::matchWildcard(filter.wildcard, filter.wildcard);
    }
    return 0;
}
