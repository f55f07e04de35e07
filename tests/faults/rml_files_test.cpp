// Documents and style sheets named by path: a folder, a FIFO or a device in
// place of the file is refused with a message, never read as a huge "length"
// or waited on.
#include "test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class RmlFiles : public rml_test::EngineTest {
protected:
	void SetUp() override {
		EngineTest::SetUp();
		std::string pattern = (fs::temp_directory_path() / "mavlen-rml-XXXXXX").string();
		ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
		dir = pattern;
		fs::create_directories(dir / "folder.rml");
		fs::create_directories(dir / "folder.rcss");
		ASSERT_EQ(::mkfifo((dir / "fifo.rml").c_str(), 0600), 0);
		ASSERT_EQ(::mkfifo((dir / "fifo.rcss").c_str(), 0600), 0);
		fs::create_symlink(dir / "folder.rcss", dir / "link.rcss");
		fs::create_symlink("/dev/zero", dir / "zero.rcss");
	}
	void TearDown() override {
		EngineTest::TearDown();
		std::error_code ec;
		fs::remove_all(dir, ec);
	}
	// Fails rather than hangs when a read blocks.
	template <typename F> auto Bounded(F body) {
		auto task = std::async(std::launch::async, body);
		if (task.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
			ADD_FAILURE() << "blocked";
			std::_Exit(2);
		}
		return task.get();
	}
	fs::path dir;
};

TEST_F(RmlFiles, DocumentsThatAreNoFilesAreRefused) {
	for (const char* name : {"folder.rml", "fifo.rml", "missing.rml"}) {
		system.messages.clear();
		const std::string path = (dir / name).string();
		EXPECT_EQ(Bounded([&] { return context->LoadDocument(path); }), nullptr) << name;
		EXPECT_TRUE(system.Logged("Failed to open the document")) << name;
	}
	EXPECT_EQ(Bounded([&] { return context->LoadDocument("/dev/zero"); }), nullptr);
}

TEST_F(RmlFiles, StyleSheetLinksToFoldersAndDevicesAreSkipped) {
	std::ofstream(dir / "doc.rml") << "<rml><head>"
									  "<link type=\"text/rcss\" href=\"folder.rcss\"/>"
									  "<link type=\"text/rcss\" href=\"link.rcss\"/>"
									  "<link type=\"text/rcss\" href=\"fifo.rcss\"/>"
									  "<link type=\"text/rcss\" href=\"zero.rcss\"/>"
									  "<style>p { width: 7px; }</style></head>"
									  "<body><p id=\"p\">text</p></body></rml>";
	const std::string path = (dir / "doc.rml").string();
	Rml::ElementDocument* document = Bounded([&] { return context->LoadDocument(path); });
	ASSERT_NE(document, nullptr);
	document->UpdateDocument();
	// The document's own style still applies.
	EXPECT_EQ(document->GetElementById("p")->GetProperty("width")->ToString(), "7px");
	for (const char* name : {"folder.rcss", "link.rcss", "fifo.rcss", "zero.rcss"})
		EXPECT_TRUE(system.Logged(std::string("Failed to open the style sheet '") + (dir / name).string()))
			<< name;
}

// A file interface of the embedding program whose Length is nonsense: the
// generic loader bounds it instead of allocating it.
class NoLengthFiles : public Rml::FileInterface {
public:
	Rml::FileHandle Open(const Rml::String&) override { return 1; }
	void Close(Rml::FileHandle) override {}
	size_t Read(void*, size_t, Rml::FileHandle) override { return 0; }
	bool Seek(Rml::FileHandle, long, int) override { return true; }
	size_t Tell(Rml::FileHandle) override { return size_t(-1); }
};

TEST_F(RmlFiles, AnUnboundedLengthIsRefused) {
	NoLengthFiles files;
	Rml::String data;
	EXPECT_FALSE(files.LoadFile("anything", data));
	EXPECT_TRUE(data.empty());
	EXPECT_TRUE(system.Logged("is not a document or style sheet"));
}

} // namespace
