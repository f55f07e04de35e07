// Painting through the render interface, checked by compositing the recorded
// frame on the CPU at chosen points: backgrounds, per-side borders, corner
// radii, opacity, transforms, clipping (scissor, and the clip mask under a
// transform), stacking order, text from the glyph atlas and the adapter for
// the older render interface.
#include "RecordingRenderInterface.h"
#include "test_support.h"
#include <cstring>
#include <functional>

using namespace Rml;
using rml_test::EngineTest;
using Rml::Testing::RecordingRenderInterface;

namespace {

constexpr const char* kFont = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

struct Rgba {
	int r, g, b, a;
	bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& c) { return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")"; }

class PaintTest : public EngineTest {
protected:
	void SetUp() override {
		Rml::SetRenderInterface(&recorder);
		EngineTest::SetUp();
	}
	ElementDocument* Show(const std::string& body, const std::string& rcss = "") {
		ElementDocument* document = Load("<rml><head><style>div { display: block; } " + rcss +
			"</style></head><body style='width: 400px; height: 300px'>" + body + "</body></rml>");
		document->Show();
		return document;
	}
	void Frame() {
		recorder.Clear();
		context->Update();
		ASSERT_TRUE(context->Render());
	}
	Rgba At(float x, float y) const {
		ColourbPremultiplied c = recorder.Sample(Vector2f(x + 0.5f, y + 0.5f));
		return {c.red, c.green, c.blue, c.alpha};
	}
	size_t Count(RecordingRenderInterface::Call call) const {
		size_t n = 0;
		for (const auto& c : recorder.commands)
			n += c.call == call;
		return n;
	}
	RecordingRenderInterface recorder;
};

const Rgba kNone{0, 0, 0, 0}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
	kYellow{255, 255, 0, 255};

TEST_F(PaintTest, BackgroundAndEachBorderSide) {
	Show("<div style='position: absolute; left: 10px; top: 20px; width: 50px; height: 40px; background-color: white; "
		 "border-width: 2px 4px 6px 8px; border-color: red #00ff00 blue yellow'></div>");
	Frame();
	// Border box 10..72 x 20..68; padding box 18..68 x 22..62.
	EXPECT_EQ(At(40, 40), kWhite);
	EXPECT_EQ(At(40, 20), kRed);
	EXPECT_EQ(At(70, 40), kGreen);
	EXPECT_EQ(At(40, 65), kBlue);
	EXPECT_EQ(At(12, 40), kYellow);
	EXPECT_EQ(At(9, 40), kNone);
	EXPECT_EQ(At(72, 40), kNone);
	EXPECT_EQ(At(40, 68), kNone);
	// Every geometry of the frame is released when the frame ends.
	EXPECT_EQ(recorder.LiveGeometries(), 0u);
}

TEST_F(PaintTest, CornerRadiiAreCirclesScaledToFit) {
	Show("<div style='position: absolute; left: 0; top: 0; width: 100px; height: 60px; background-color: red; "
		 "border-radius: 20px 0 100px 0'></div>");
	Frame();
	EXPECT_EQ(At(1, 1), kNone);     // outside the top-left circle
	EXPECT_EQ(At(8, 8), kRed);      // inside it (6px off the centre diagonal is within 20px)
	EXPECT_EQ(At(0, 59), kRed);     // square bottom-left corner
	// 0 + 100 over 60 px of height: the radii scale by 0.6, so the bottom-right one is 60px and
	// its circle reaches the top-right corner, whose pixel it covers all but a sliver of.
	EXPECT_EQ(At(98, 0), kRed);
	EXPECT_GT(At(99, 0).a, 230);
	EXPECT_EQ(At(97, 57), kNone);
	EXPECT_EQ(At(75, 35), kRed);
	// The curves' edge pixels are partly covered: the top-left circle (12 px about 12,12) at 45°.
	const Rgba edge = At(3, 3); // its centre 12.3 px from the circle's centre
	EXPECT_GT(edge.a, 0);
	EXPECT_LT(edge.a, 255);
	EXPECT_EQ(edge.r, edge.a); // premultiplied red
}

TEST_F(PaintTest, RoundedBorderSplitsItsCornerBetweenTheSides) {
	Show("<div style='position: absolute; left: 0; top: 0; width: 60px; height: 60px; border: 10px red; "
		 "border-left-color: blue; border-radius: 30px; background-color: white'></div>");
	Frame();
	EXPECT_EQ(At(40, 40), kWhite);
	EXPECT_EQ(At(40, 2), kRed);
	EXPECT_EQ(At(2, 40), kBlue);
	// The top-left corner: towards the top belongs to the top side, towards the left to the left side.
	EXPECT_EQ(At(20, 5), kRed);
	EXPECT_EQ(At(5, 20), kBlue);
	EXPECT_EQ(At(1, 1), kNone);
}

TEST_F(PaintTest, OpacityScalesAlphaAndIsInherited) {
	Show("<div style='position: absolute; left: 0; top: 0; width: 40px; height: 40px; background-color: #ff0000; opacity: 0.5'>"
		 "<div style='width: 10px; height: 10px; background-color: #00ff00'></div></div>");
	Frame();
	EXPECT_EQ(At(20, 20), (Rgba{128, 0, 0, 128}));
	// opacity is inherited in this engine's property table: the child shows at 0.5 itself, over the parent.
	Rgba child = At(5, 5);
	EXPECT_EQ(child.a, 192);
	EXPECT_EQ(child.g, 128);
}

TEST_F(PaintTest, TransformsTranslateByOwnSizeRotateAndScale) {
	ElementDocument* document = Show(
		"<div id='t' style='position: absolute; left: 100px; top: 100px; width: 40px; height: 20px; background-color: red; "
		"transform: translate(-50%, -50%)'></div>"
		"<div id='r' style='position: absolute; left: 200px; top: 100px; width: 60px; height: 10px; background-color: #00ff00; "
		"transform: rotate(90deg)'></div>"
		"<div id='s' style='position: absolute; left: 300px; top: 100px; width: 20px; height: 20px; background-color: blue; "
		"transform: translateX(10px) scale(2)'></div>");
	Frame();
	// translate(-50%, -50%) of a 40x20 box: 80..120 x 90..110.
	EXPECT_EQ(At(81, 91), kRed);
	EXPECT_EQ(At(118, 108), kRed);
	EXPECT_EQ(At(121, 100), kNone);
	// 60x10 turned about its centre (230, 105) stands upright: 225..235 x 75..135.
	EXPECT_EQ(At(230, 77), kGreen);
	EXPECT_EQ(At(230, 133), kGreen);
	EXPECT_EQ(At(250, 105), kNone);
	// Scaled 2x about its centre (310, 110), then moved 10px right: 300..340 x 90..130.
	EXPECT_EQ(At(301, 91), kBlue);
	EXPECT_EQ(At(338, 128), kBlue);
	EXPECT_EQ(At(298, 110), kNone);
	(void)document;
}

TEST_F(PaintTest, OverflowHiddenClipsWithAScissor) {
	Show("<div style='position: absolute; left: 10px; top: 10px; width: 50px; height: 50px; padding: 5px; overflow: hidden'>"
		 "<div style='width: 200px; height: 200px; background-color: red'></div></div>");
	Frame();
	EXPECT_EQ(At(30, 30), kRed);
	EXPECT_EQ(At(69, 69), kRed);   // padding box ends at 70
	EXPECT_EQ(At(71, 30), kNone);
	EXPECT_EQ(At(30, 71), kNone);
	EXPECT_GT(Count(RecordingRenderInterface::Call::SetScissor), 0u);
	EXPECT_EQ(Count(RecordingRenderInterface::Call::RenderToClipMask), 0u);
}

TEST_F(PaintTest, ClippingUnderATransformUsesTheClipMask) {
	Show("<div style='position: absolute; left: 100px; top: 100px; width: 40px; height: 40px; overflow: hidden; "
		 "transform: rotate(45deg)'><div style='width: 200px; height: 200px; background-color: red'></div></div>");
	Frame();
	EXPECT_GT(Count(RecordingRenderInterface::Call::RenderToClipMask), 0u);
	// A diamond about (120, 120) with half-diagonal 28.3: its tips are inside, the box's old corners are not.
	EXPECT_EQ(At(120, 94), kRed);
	EXPECT_EQ(At(145, 120), kRed);
	EXPECT_EQ(At(102, 102), kNone);
	EXPECT_EQ(At(138, 138), kNone);
}

TEST_F(PaintTest, StackingOrderFollowsZIndexAndDocuments) {
	ElementDocument* first = Show(
		"<div style='position: absolute; left: 0; top: 0; width: 20px; height: 20px; background-color: red; z-index: 2'></div>"
		"<div style='position: absolute; left: 0; top: 0; width: 20px; height: 20px; background-color: green'></div>"
		"<div style='position: absolute; left: 30px; top: 0; width: 20px; height: 20px; background-color: blue; z-index: -1'></div>"
		"<div style='margin-left: 30px; width: 20px; height: 20px; background-color: yellow'></div>");
	Frame();
	EXPECT_EQ(At(10, 10), kRed);    // z-index 2 over a later sibling
	EXPECT_EQ(At(40, 10), kYellow); // z-index -1 under the flow
	ElementDocument* second = Show("<div style='position: absolute; left: 0; top: 0; width: 10px; height: 10px; background-color: blue'></div>");
	Frame();
	EXPECT_EQ(At(5, 5), kBlue);
	first->PullToFront();
	Frame();
	EXPECT_EQ(At(5, 5), kRed);
	second->Hide();
	first->Hide();
	Frame();
	EXPECT_EQ(At(5, 5), kNone);
}

TEST_F(PaintTest, HiddenAndUndisplayedSubtreesPaintNothing) {
	Show("<div style='width: 20px; height: 20px; background-color: red; visibility: hidden'>"
		 "<div style='width: 10px; height: 10px; background-color: green'></div></div>"
		 "<div style='display: none; width: 20px; height: 20px; background-color: red'></div>");
	Frame();
	EXPECT_EQ(At(5, 5), kNone);
	EXPECT_EQ(At(5, 25), kNone);
}

TEST_F(PaintTest, TextDrawsGlyphsFromTheAtlasInTheTextColour) {
	ASSERT_TRUE(Rml::LoadFontFace(kFont));
	Show("<div style='position: absolute; left: 0; top: 0; font-family: Inter; font-size: 40px; color: #00ff00'>HH</div>");
	Frame();
	EXPECT_EQ(Count(RecordingRenderInterface::Call::GenerateTexture), 1u);
	// The stem of the first H at 40px: full coverage somewhere in its left column, only green.
	int full = 0;
	for (int x = 0; x < 12; x++) {
		Rgba c = At(float(x), 25);
		EXPECT_EQ(c.r, 0);
		EXPECT_EQ(c.b, 0);
		if (c.a == 255 && c.g == 255)
			full++;
	}
	EXPECT_GE(full, 2);
	EXPECT_EQ(At(15, 15).a, 0); // between the stems, above the bar
	// The next frame reuses the atlas page.
	Frame();
	EXPECT_EQ(Count(RecordingRenderInterface::Call::GenerateTexture), 0u);
}

// Geometry is kept between frames: a frame after a change paints the change, and one after
// none the same geometry as before.
TEST_F(PaintTest, EachFramePaintsTheElementsAsTheyAreNow) {
	ASSERT_TRUE(Rml::LoadFontFace(kFont));
	ElementDocument* d = Show("<div id='box' style='position: absolute; left: 10px; top: 10px; width: 40px; height: 40px; "
							  "background-color: red'></div><div id='text' style='position: absolute; left: 100px; top: 0; "
							  "font-family: Inter; font-size: 40px; color: #00ff00'>HH</div>");
	Element* box = d->GetElementById("box");
	Element* text = d->GetElementById("text");
	auto drawn = [&] {
		std::vector<std::vector<Vertex>> out;
		for (const RecordingRenderInterface::Geometry* g : recorder.Drawn())
			out.push_back(g->vertices);
		return out;
	};
	auto same = [](const std::vector<std::vector<Vertex>>& a, const std::vector<std::vector<Vertex>>& b) {
		if (a.size() != b.size())
			return false;
		for (size_t i = 0; i < a.size(); i++)
			if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(Vertex)) != 0)
				return false;
		return true;
	};
	// Colour of the first H's stem (full coverage at x 100..112, y 25) and whether any of it is green.
	auto stem = [&](int channel) {
		int most = 0;
		for (int x = 100; x < 112; x++) {
			const Rgba c = At(float(x), 25);
			most = std::max(most, channel == 1 ? c.g : c.b);
		}
		return most;
	};
	Frame();
	const auto first = drawn();
	ASSERT_EQ(first.size(), 2u);
	EXPECT_EQ(At(30, 30), kRed);
	EXPECT_EQ(stem(1), 255);
	Frame();
	EXPECT_TRUE(same(drawn(), first));

	struct Case {
		const char* name;
		Element* element;
		const char* property;
		const char* value;
		std::function<void()> check;
	};
	const Case cases[] = {
		{"background", box, "background-color", "blue", [&] { EXPECT_EQ(At(30, 30), kBlue); }},
		{"moved", box, "left", "200px",
			[&] {
				EXPECT_EQ(At(30, 30), kNone);
				EXPECT_EQ(At(220, 30), kBlue);
			}},
		{"radius", box, "border-radius", "20px",
			[&] {
				EXPECT_EQ(At(200, 10), kNone);
				EXPECT_EQ(At(220, 30), kBlue);
			}},
		{"opacity", box, "opacity", "0.5", [&] { EXPECT_EQ(At(220, 30), (Rgba{0, 0, 128, 128})); }},
		{"text colour", text, "color", "blue",
			[&] {
				EXPECT_EQ(stem(1), 0);
				EXPECT_EQ(stem(2), 255);
			}},
		{"text moved", text, "top", "100px",
			[&] {
				EXPECT_EQ(stem(2), 0);
				EXPECT_EQ(At(30, 30), kNone);
			}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		c.element->SetProperty(c.property, c.value);
		Frame();
		c.check();
		EXPECT_EQ(recorder.LiveGeometries(), 0u);
	}
	// The text itself changed: its new words are drawn, and an element shown again after a
	// frame without it is painted as it is.
	text->SetProperty("top", "0px");
	text->SetInnerRML("");
	Frame();
	EXPECT_EQ(drawn().size(), 1u);
	text->SetInnerRML("HH");
	box->SetProperty("display", "none");
	Frame();
	EXPECT_EQ(stem(2), 255);
	box->SetProperty("display", "block");
	box->SetProperty("background-color", "yellow");
	Frame();
	EXPECT_EQ(At(220, 30), (Rgba{128, 128, 0, 128}));
}

// The older interface gets straight alpha and, for clip masks, the scissor around the mask.
class LegacyRecorder : public RenderInterfaceCompatibility {
public:
	void RenderGeometry(Vertex* vertices, int num_vertices, int*, int, TextureHandle, const Vector2f&) override {
		for (int i = 0; i < num_vertices; i++)
			colours.push_back(vertices[i].colour);
	}
	void EnableScissorRegion(bool enable) override { scissor_on = enable; }
	void SetScissorRegion(int x, int y, int width, int height) override { scissors.push_back(Rectanglei{{x, y}, {x + width, y + height}}); }
	std::vector<ColourbPremultiplied> colours;
	std::vector<Rectanglei> scissors;
	bool scissor_on = false;
};

TEST_F(PaintTest, CompatibilityAdapterPassesStraightAlphaAndMasksAsScissors) {
	LegacyRecorder legacy;
	Context* other = Rml::CreateContext("legacy", Vector2i(400, 300), legacy.GetAdaptedInterface());
	ElementDocument* document = other->LoadDocumentFromMemory(
		"<rml><body style='width: 400px; height: 300px'><div style='display: block; position: absolute; left: 100px; top: 100px; "
		"width: 40px; height: 40px; overflow: hidden; transform: rotate(45deg)'><div style='display: block; width: 10px; height: 10px; "
		"background-color: #ff000080'></div></div></body></rml>");
	document->Show();
	other->Update();
	ASSERT_TRUE(other->Render());
	ASSERT_FALSE(legacy.colours.empty());
	EXPECT_EQ(legacy.colours[0].red, 255);
	EXPECT_EQ(legacy.colours[0].alpha, 128);
	// The rotated 40px box's bounding square: 120 +- 28.3.
	ASSERT_FALSE(legacy.scissors.empty());
	EXPECT_NE(std::find(legacy.scissors.begin(), legacy.scissors.end(), Rectanglei{{91, 91}, {149, 149}}), legacy.scissors.end());
	EXPECT_FALSE(legacy.scissor_on); // switched off at the end of the frame

	// The smoothed rim of a rounded box fades to nothing: in straight alpha its outer vertices
	// keep the box's colour, else the rim would darken towards black.
	legacy.colours.clear();
	document->SetInnerRML("<div style='display: block; position: absolute; left: 10px; top: 10px; width: 40px; height: 40px; "
						  "border-radius: 10px; background-color: #3366cc'></div>");
	other->Update();
	ASSERT_TRUE(other->Render());
	size_t clear = 0;
	for (const ColourbPremultiplied& c : legacy.colours) {
		if (c.alpha != 0)
			continue;
		clear++;
		EXPECT_EQ(c, ColourbPremultiplied(0x33, 0x66, 0xcc, 0));
	}
	EXPECT_GT(clear, 0u) << "no smoothed rim";
}

} // namespace
