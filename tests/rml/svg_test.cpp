// The svg element against librsvg's own command-line renderer: each icon of
// the corpus drawn by rsvg-convert at the element's size and by the engine
// (through its texture) must agree texel for texel within 2 levels; the
// engine's tint and rotation then apply to that texture like to any image.
#include "RecordingRenderInterface.h"
#include "test_support.h"
#include <cstdio>

using namespace Rml;
using Rml::Testing::RecordingRenderInterface;

namespace {

class SvgTest : public rml_test::EngineTest {
protected:
	void SetUp() override {
		Rml::SetRenderInterface(&recorder);
		EngineTest::SetUp();
	}
	ElementDocument* Show(const std::string& body) {
		ElementDocument* d = Load("<rml><body style='width: 400px; height: 300px'>" + body + "</body></rml>");
		d->Show();
		context->Update();
		return d;
	}
	// Straight RGBA of rsvg-convert's picture at a size, read back through ImageMagick.
	static std::vector<byte> Reference(const std::string& file, int width, int height) {
		std::string command = "rsvg-convert -w " + std::to_string(width) + " -h " + std::to_string(height) + " '" + file +
			"' | convert png:- -depth 8 rgba:-";
		const std::string out = rml_test::RunCommand(command);
		return std::vector<byte>(out.begin(), out.end());
	}
	const RecordingRenderInterface::Texture* LastGenerated() const {
		const RecordingRenderInterface::Texture* found = nullptr;
		for (const auto& c : recorder.commands) {
			if (c.call != RecordingRenderInterface::Call::GenerateTexture)
				continue;
			if (auto it = recorder.textures.find(c.texture); it != recorder.textures.end())
				found = &it->second;
		}
		return found;
	}
	RecordingRenderInterface recorder;
};

TEST_F(SvgTest, IconsMatchLibrsvgAlone) {
	struct Case {
		const char* file;
		int width, height; // 0: the picture's own size
		int expect_width, expect_height;
	} cases[] = {{"circle.svg", 0, 0, 24, 24}, {"circle.svg", 48, 0, 48, 48}, {"star.svg", 0, 0, 32, 32}, {"star.svg", 0, 20, 20, 20},
		{"arrow.svg", 0, 0, 40, 20}, {"arrow.svg", 80, 0, 80, 40}};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
		const std::string path = std::string(RML_CORPUS_DIR) + "/svg/" + c.file;
		std::string style = "display: block;";
		if (c.width)
			style += " width: " + std::to_string(c.width) + "px;";
		if (c.height)
			style += " height: " + std::to_string(c.height) + "px;";
		ElementDocument* d = Show("<svg id='i' src='" + path + "' style='" + style + "'/>");
		Element* svg = d->GetElementById("i");
		ASSERT_EQ(svg->GetBox().GetSize(), Vector2f(float(c.expect_width), float(c.expect_height)));
		recorder.Clear();
		ASSERT_TRUE(context->Render());
		const RecordingRenderInterface::Texture* texture = LastGenerated();
		ASSERT_NE(texture, nullptr);
		ASSERT_EQ(texture->dimensions, Vector2i(c.expect_width, c.expect_height));
		std::vector<byte> reference = Reference(path, c.expect_width, c.expect_height);
		ASSERT_EQ(reference.size(), texture->data.size());
		int worst = 0, inked = 0;
		for (size_t i = 0; i < reference.size(); i += 4) {
			const int a = reference[i + 3];
			inked += a >= 128;
			for (int k = 0; k < 4; k++) {
				const int want = k == 3 ? a : (reference[i + size_t(k)] * a + 127) / 255;
				worst = std::max(worst, std::abs(want - int(texture->data[i + size_t(k)])));
			}
		}
		EXPECT_LE(worst, 2);
		EXPECT_GT(inked, 0); // the comparison saw the picture, not two empty images
		d->Close();
		context->Update();
	}
}

TEST_F(SvgTest, TintAndRotationApplyToThePicture) {
	const std::string path = std::string(RML_CORPUS_DIR) + "/svg/arrow.svg";
	ElementDocument* d = Show("<svg id='i' src='" + path + "' style='display: block; position: absolute; left: 100px; top: 100px; "
		"image-color: #00ff00; transform: rotate(90deg)'/>");
	(void)d;
	recorder.Clear();
	ASSERT_TRUE(context->Render());
	// 40x20 turned about (120, 110): the arrow's tip (right end) now points down at (120, 130).
	ColourbPremultiplied tip_area = recorder.Sample(Vector2f(120.5f, 127.5f));
	EXPECT_GT(tip_area.alpha, 0);
	EXPECT_EQ(tip_area.red, 0); // the red and blue of the gradient are gone under a green tint
	EXPECT_EQ(tip_area.blue, 0);
	EXPECT_EQ(recorder.Sample(Vector2f(135.5f, 110.5f)).alpha, 0); // where the unturned tip would be
}

TEST_F(SvgTest, MissingOrBrokenFilesDrawNothing) {
	ElementDocument* d = Show("<svg id='a' src='/nonexistent.svg' style='display: block'/>");
	EXPECT_EQ(d->GetElementById("a")->GetBox().GetSize(), Vector2f(0, 0));
	recorder.Clear();
	ASSERT_TRUE(context->Render());
	EXPECT_EQ(LastGenerated(), nullptr);
	EXPECT_TRUE(system.Logged("nonexistent.svg"));
}

} // namespace
