// Whole frames of paint features against headless Chromium: the engine's frame
// (composited on the CPU from the recorded geometry, over white) and
// Chromium's screenshot of the same page at the same size are compared with
// ImageMagick's "compare -metric AE -fuzz 10%"; each document states how many
// pixels may differ, which leaves room for antialiased edges (Chromium smooths
// text and every edge; the engine smooths curves with a pixel-wide fringe and
// keeps straight edges hard, also when they are turned) and nothing more.
#include "RecordingRenderInterface.h"
#include "test_support.h"
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Rml;
using Rml::Testing::RecordingRenderInterface;

namespace {

constexpr int kWidth = 200, kHeight = 150;

struct PixelCase {
	const char* name;
	const char* body;
	int allowed; // differing pixels of 30,000
};

const PixelCase kCases[] = {
	{"boxes", "<div style='position: absolute; left: 10px; top: 10px; width: 60px; height: 40px; background-color: #2060c0; "
			  "border-width: 3px 6px 9px 12px; border-color: #c02020 #20c020 #c0c020 #202020'></div>"
			  "<div style='position: absolute; left: 100px; top: 20px; width: 80px; height: 100px; background-color: #808080'>"
			  "<div style='margin: 10px; height: 30px; background-color: #ffa000'></div></div>",
		60},
	{"radii", "<div style='position: absolute; left: 10px; top: 10px; width: 80px; height: 60px; background-color: #3070d0; "
			  "border-radius: 20px 0 30px 10px'></div>"
			  "<div style='position: absolute; left: 110px; top: 10px; width: 60px; height: 60px; border-width: 8px; "
			  "border-color: #d03030; border-radius: 38px; background-color: #f0f0a0'></div>",
		// Curves are smoothed by a pixel-wide fringe; Chromium's coverage differs from it by more
		// than the fuzz on about half the edge pixels.
		280},
	{"opacity", "<div style='position: absolute; left: 20px; top: 20px; width: 100px; height: 80px; background-color: #ff0000'></div>"
				"<div style='position: absolute; left: 60px; top: 50px; width: 100px; height: 80px; background-color: #0000ff; opacity: 0.5'></div>",
		0},
	{"transforms", "<div style='position: absolute; left: 50px; top: 50px; width: 60px; height: 30px; background-color: #208020; "
				   "transform: translate(-50%, -50%) rotate(30deg)'></div>"
				   "<div style='position: absolute; left: 120px; top: 60px; width: 40px; height: 40px; background-color: #802080; "
				   "transform: scale(1.5) rotate(45deg)'></div>",
		450},
	{"clipping", "<div style='position: absolute; left: 20px; top: 20px; width: 80px; height: 60px; overflow: hidden; background-color: #e0e0e0'>"
				 "<div style='margin-left: 40px; width: 100px; height: 100px; background-color: #c04000'></div></div>"
				 "<div style='position: absolute; left: 130px; top: 40px; width: 40px; height: 40px; overflow: hidden; "
				 "transform: rotate(45deg)'><div style='width: 20px; height: 80px; background-color: #0040c0'></div></div>",
		130},
	{"z-order", "<div style='position: absolute; left: 20px; top: 20px; width: 60px; height: 60px; background-color: #ff0000; z-index: 2'></div>"
				"<div style='position: absolute; left: 40px; top: 40px; width: 60px; height: 60px; background-color: #00a000'></div>"
				"<div style='position: absolute; left: 60px; top: 60px; width: 60px; height: 60px; background-color: #0000ff; z-index: -1'></div>"
				"<div style='margin: 70px 0 0 70px; width: 60px; height: 60px; background-color: #ffff00'></div>",
		0},
	{"text", "<div style='position: absolute; left: 10px; top: 10px; font-family: Inter; font-size: 24px; color: #101010'>Hello, menu</div>"
			 "<div style='position: absolute; left: 10px; top: 60px; width: 180px; font-family: Inter; font-size: 14px; color: #a01010'>"
			 "Wrapped text over two lines of the page</div>",
		// Chromium's glyphs are hinted and its baselines sit up to a pixel higher: the glyph
		// edges differ, the words and their places do not.
		2400},
};

class PixelsTest : public rml_test::EngineTest, public ::testing::WithParamInterface<PixelCase> {
protected:
	void SetUp() override {
		Rml::SetRenderInterface(&recorder);
		EngineTest::SetUp();
		context->SetDimensions(Vector2i(kWidth, kHeight));
		ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
		folder = std::filesystem::temp_directory_path() / ("rml-pixels-" + std::to_string(::getpid()) + "-" + GetParam().name);
		std::filesystem::create_directories(folder);
	}
	void TearDown() override {
		std::filesystem::remove_all(folder);
		EngineTest::TearDown();
	}
	RecordingRenderInterface recorder;
	std::filesystem::path folder;
};

TEST_P(PixelsTest, MatchesChromium) {
	const PixelCase& c = GetParam();
	ElementDocument* d = context->LoadDocumentFromMemory("<rml><head><style>div { display: block; }</style></head>"
		"<body style='width: 200px; height: 150px'>" + std::string(c.body) + "</body></rml>");
	ASSERT_NE(d, nullptr);
	d->Show();
	context->Update();
	recorder.Clear();
	ASSERT_TRUE(context->Render());
	{
		std::ofstream ppm(folder / "engine.ppm", std::ios::binary);
		ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
		for (int y = 0; y < kHeight; y++)
			for (int x = 0; x < kWidth; x++) {
				ColourbPremultiplied p = recorder.Sample(Vector2f(float(x) + 0.5f, float(y) + 0.5f));
				// Over the white page Chromium draws on.
				const int rest = 255 - p.alpha;
				ppm.put(char(p.red + rest)).put(char(p.green + rest)).put(char(p.blue + rest));
			}
	}
	{
		std::ofstream html(folder / "page.html");
		html << "<!DOCTYPE html><html><head><style>html, body { margin: 0; background: white; } "
				"div { display: block; border-style: solid; border-width: 0; box-sizing: content-box; } "
				// A document is a formatting context and a stacking context of its own.
				"body { position: relative; z-index: 0; display: flow-root; width: 200px; height: 150px; font-size: 12px; line-height: 1.2; color: white; }</style></head><body>"
			 << c.body << "</body></html>";
	}
	const std::string chromium = std::string("/usr/bin/chromium") + (geteuid() == 0 ? " --no-sandbox" : "") +
		" --headless --disable-gpu --hide-scrollbars --force-device-scale-factor=1 --no-first-run --disable-background-networking"
		" --disable-component-update --disable-sync --disable-extensions --user-data-dir=" + (folder / "profile").string() +
		" --window-size=200,150 --screenshot=" + (folder / "chromium.png").string() + " file://" + (folder / "page.html").string() +
		" >/dev/null 2>&1";
	rml_test::RunCommand(chromium);
	ASSERT_TRUE(std::filesystem::exists(folder / "chromium.png")) << "no screenshot from Chromium";
	// compare prints the count of differing pixels on stderr.
	const std::string count = rml_test::RunCommand("compare -metric AE -fuzz 10% " + (folder / "engine.ppm").string() + " " +
		(folder / "chromium.png").string() + " " + (folder / "diff.png").string() + " 2>&1");
	char* end = nullptr;
	const double differing = std::strtod(count.c_str(), &end);
	ASSERT_NE(end, count.c_str()) << "compare said: " << count;
	RecordProperty("differing_pixels", std::to_string(int(differing)));
	std::printf("%s: %d pixels apart (%d allowed)\n", c.name, int(differing), c.allowed);
	EXPECT_LE(differing, double(c.allowed)) << c.name << ": keep " << folder << " to look (diff.png)";
	if (differing > c.allowed)
		std::filesystem::copy(folder, std::filesystem::temp_directory_path() / (std::string("rml-pixels-failed-") + c.name),
			std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
}

INSTANTIATE_TEST_SUITE_P(Documents, PixelsTest, ::testing::ValuesIn(kCases), [](const auto& info) {
	std::string n = info.param.name;
	for (char& ch : n)
		if (!isalnum(static_cast<unsigned char>(ch)))
			ch = '_';
	return n;
});

} // namespace
