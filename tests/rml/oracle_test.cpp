// The engine against headless Chromium: computed values of a corpus of
// documents and the order in which event listeners fire. The oracle file is
// written by make_oracle.py, which CTest runs before these tests.
#include "test_support.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace Rml;
using rml_test::EngineTest;
using rml_test::RecordingListener;

namespace {

// Returns JSON null when the file cannot be opened, which SetUp turns into a readable failure. A
// file that opens but holds malformed JSON throws from parse instead.
nlohmann::json LoadOracle() {
	std::ifstream in(RML_ORACLE_JSON);
	if (!in)
		return nullptr;
	return nlohmann::json::parse(in);
}

// A file that cannot be opened gives an empty string, not an error, so a caller that must tell the
// difference has to check for emptiness.
std::string ReadFile(const std::string& path) {
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// %g keeps six significant digits and drops trailing zeros, so 400.0 prints as "400" and 1.5 as
// "1.5". The rounding this causes is absorbed later by SameValue.
std::string Num(float v) {
	char buffer[32];
	std::snprintf(buffer, sizeof(buffer), "%g", double(v));
	return buffer;
}
std::string Px(float v) { return Num(v) + "px"; }
// Auto is tested first because its number carries no meaning. Percentages stay percentages and are
// not resolved to pixels: 50% gives "50%", a length of 12 gives "12px".
std::string Lpa(Style::LengthPercentageAuto v) {
	return v.type == Style::LengthPercentageAuto::Auto ? "auto" : v.type == Style::LengthPercentageAuto::Percentage ? Num(v.value) + "%" : Px(v.value);
}
std::string Lp(Style::LengthPercentage v) { return v.type == Style::LengthPercentage::Percentage ? Num(v.value) + "%" : Px(v.value); }
// An unlimited maximum arrives as a length of FLT_MAX; without this case Lp would print it as a
// huge pixel count rather than "none".
std::string MaxSize(Style::LengthPercentage v) { return v.type == Style::LengthPercentage::Length && v.value == FLT_MAX ? "none" : Lp(v); }
// Opaque colours use the three-part form and others add alpha as a fraction: alpha 128 prints as
// 128 / 255 = 0.501961. SameColour allows for the browser printing fewer digits.
std::string Colour(Colourb c) {
	if (c.alpha == 255)
		return "rgb(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
	return "rgba(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " +
		Num(c.alpha / 255.f) + ")";
}

// The engine's value of a property in the form CSS serialises it.
std::string EngineValue(Element* e, const std::string& name) {
	const ComputedValues& v = e->GetComputedValues();
	PropertyId id = StyleSheetSpecification::GetPropertyId(name);
	// Needed where the computed value alone does not give the keyword's name. It can be null, in
	// which case the final fallback answers "?".
	const Property* specified = e->GetProperty(id);
	// Built once, on the first call, and shared by later ones, so the lambdas must capture nothing
	// and read the element's values from their argument. Properties that are not listed fall
	// through to the special cases and the keyword fallback below.
	static const std::map<std::string, std::function<std::string(const ComputedValues&)>> computed = {
		{"margin-top", [](auto& v) { return Lpa(v.margin_top()); }}, {"margin-right", [](auto& v) { return Lpa(v.margin_right()); }},
		{"margin-bottom", [](auto& v) { return Lpa(v.margin_bottom()); }}, {"margin-left", [](auto& v) { return Lpa(v.margin_left()); }},
		{"padding-top", [](auto& v) { return Lp(v.padding_top()); }}, {"padding-right", [](auto& v) { return Lp(v.padding_right()); }},
		{"padding-bottom", [](auto& v) { return Lp(v.padding_bottom()); }}, {"padding-left", [](auto& v) { return Lp(v.padding_left()); }},
		{"border-top-width", [](auto& v) { return Px(v.border_top_width()); }},
		{"border-right-width", [](auto& v) { return Px(v.border_right_width()); }},
		{"border-bottom-width", [](auto& v) { return Px(v.border_bottom_width()); }},
		{"border-left-width", [](auto& v) { return Px(v.border_left_width()); }},
		{"border-top-color", [](auto& v) { return Colour(v.border_top_color()); }},
		{"border-right-color", [](auto& v) { return Colour(v.border_right_color()); }},
		{"border-bottom-color", [](auto& v) { return Colour(v.border_bottom_color()); }},
		{"border-left-color", [](auto& v) { return Colour(v.border_left_color()); }},
		{"border-top-left-radius", [](auto& v) { return Px(v.border_top_left_radius()); }},
		{"border-top-right-radius", [](auto& v) { return Px(v.border_top_right_radius()); }},
		{"border-bottom-right-radius", [](auto& v) { return Px(v.border_bottom_right_radius()); }},
		{"border-bottom-left-radius", [](auto& v) { return Px(v.border_bottom_left_radius()); }},
		{"top", [](auto& v) { return Lpa(v.top()); }}, {"right", [](auto& v) { return Lpa(v.right()); }},
		{"bottom", [](auto& v) { return Lpa(v.bottom()); }}, {"left", [](auto& v) { return Lpa(v.left()); }},
		{"z-index", [](auto& v) { return v.z_index().type == Style::ZIndex::Auto ? std::string("auto") : Num(v.z_index().value); }},
		{"width", [](auto& v) { return Lpa(v.width()); }}, {"height", [](auto& v) { return Lpa(v.height()); }},
		{"min-width", [](auto& v) { return Lp(v.min_width()); }}, {"min-height", [](auto& v) { return Lp(v.min_height()); }},
		{"max-width", [](auto& v) { return MaxSize(v.max_width()); }}, {"max-height", [](auto& v) { return MaxSize(v.max_height()); }},
		{"line-height", [](auto& v) {
			 // A unitless line height is reported as the multiplier itself, not as the pixel
			 // height resolved from it: 1.5 on a 16px font gives "1.5", while a length gives its
			 // pixels.
			 auto lh = v.line_height();
			 return lh.inherit_type == Style::LineHeight::Number ? Num(lh.inherit_value) : Px(lh.value);
		 }},
		{"background-color", [](auto& v) { return Colour(v.background_color()); }},
		{"color", [](auto& v) { return Colour(v.color()); }},
		{"font-weight", [](auto& v) { return std::to_string(int(v.font_weight())); }},
		{"font-size", [](auto& v) { return Px(v.font_size()); }},
		{"row-gap", [](auto& v) { return Lp(v.row_gap()); }}, {"column-gap", [](auto& v) { return Lp(v.column_gap()); }},
		{"flex-basis", [](auto& v) { return Lpa(v.flex_basis()); }},
		{"flex-grow", [](auto& v) { return Num(v.flex_grow()); }}, {"flex-shrink", [](auto& v) { return Num(v.flex_shrink()); }},
		{"perspective", [](auto& v) { return v.perspective() == 0 ? std::string("none") : Px(v.perspective()); }},
	};
	auto it = computed.find(name);
	if (it != computed.end())
		return it->second(v);
	// The computed spacing is a plain number and cannot say that it came from a keyword, so the
	// property's unit decides between "normal" and a pixel length.
	if (name == "letter-spacing")
		return specified && specified->unit == Unit::KEYWORD ? "normal" : Px(v.letter_spacing());
	// Only a length has a number worth printing; the other types are named by the property's own
	// text.
	if (name == "vertical-align")
		return v.vertical_align().type == Style::VerticalAlign::Length ? Px(v.vertical_align().value) : specified->ToString();
	// A null transform pointer means no transform. Otherwise the pointer is wrapped in a temporary
	// Property to reuse its serialisation.
	if (name == "transform")
		return v.transform() ? Property(v.transform(), Unit::TRANSFORM).ToString() : "none";
	if (name == "font-family")
		return v.font_family();
	// Keyword properties: the keyword's name.
	return specified ? specified->ToString() : "?";
}

// Compares colours by value, so an "rgb" string can equal an "rgba" one whose alpha is 1. The
// channels must match exactly. Alpha may differ by less than 0.003: 0.501961 against 0.5 differs
// by 0.00196 and passes. That margin is below one 8-bit alpha step, about 0.0039.
bool SameColour(const std::string& a, const std::string& b) {
	auto parse = [](const std::string& s, float out[4]) {
		// The default for the three-part form. The "rgba" attempt fails on an "rgb(" string before
		// it stores anything, so this 1 survives.
		out[3] = 1;
		return std::sscanf(s.c_str(), "rgba(%f, %f, %f, %f)", &out[0], &out[1], &out[2], &out[3]) == 4 ||
			std::sscanf(s.c_str(), "rgb(%f, %f, %f)", &out[0], &out[1], &out[2]) == 3;
	};
	float x[4], y[4];
	// The arrays are uninitialised until parse succeeds, so the comparison below must not be
	// reached after a failure.
	if (!parse(a, x) || !parse(b, y))
		return false;
	return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && std::fabs(x[3] - y[3]) < 0.003f;
}

// Goes from strict to lenient: identical text, then colours, then font families, then numbers with
// a tolerance. A colour or font-family property gets its verdict in its own branch and never
// reaches the numeric comparison.
bool SameValue(const std::string& property, std::string engine, std::string chromium) {
	if (engine == chromium)
		return true;
	if (property.find("color") != std::string::npos)
		return SameColour(engine, chromium);
	if (property == "font-family") {
		// Quotes around family names are a matter of serialisation, so "Inter" with and without
		// them counts as the same family.
		auto unquote = [](std::string s) {
			s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
			return s;
		};
		return unquote(engine) == unquote(chromium);
	}
	// Lengths and numbers may differ in the last printed digit.
	char* end_a = nullptr;
	char* end_b = nullptr;
	double a = std::strtod(engine.c_str(), &end_a), b = std::strtod(chromium.c_str(), &end_b);
	// Both strings must start with a number and have identical text after it, so 10px never equals
	// 10%, and only the leading number gets any tolerance. The margin is 0.01 for magnitudes up to
	// 1 and one percent above that: 200px accepts a difference of 2.
	return end_a != engine.c_str() && end_b != chromium.c_str() && std::string(end_a) == std::string(end_b) &&
		std::fabs(a - b) <= 0.01 * std::max(1.0, std::fabs(b));
}

// Collects elements parent first, then children in order, leaving out text nodes.
// ComputedValuesMatchChromium pairs this list with the oracle's rows by index, so a change of
// order or filtering here would compare the wrong elements.
void Walk(Element* e, std::vector<Element*>& out) {
	if (e->GetTagName() == "#text")
		return;
	out.push_back(e);
	for (int i = 0; i < e->GetNumChildren(false); i++)
		Walk(e->GetChild(i), out);
}

class OracleTest : public EngineTest {
protected:
	// The base SetUp runs first because the context is used below. The fatal assertion leaves
	// SetUp before a null oracle is indexed, and GoogleTest then skips the test body. The context
	// takes the oracle's viewport size so that both engines work from the same dimensions.
	void SetUp() override {
		EngineTest::SetUp();
		oracle = LoadOracle();
		ASSERT_FALSE(oracle.is_null()) << "missing " << RML_ORACLE_JSON << ": run the tests through ctest, which writes it first";
		context->SetDimensions(Vector2i(oracle["viewport"][0].get<int>(), oracle["viewport"][1].get<int>()));
	}
	nlohmann::json oracle;
};

} // namespace

TEST_F(OracleTest, ComputedValuesMatchChromium) {
	// A missing key also fails here, since indexing it yields null and null counts as empty.
	ASSERT_FALSE(oracle["styles"].empty());
	size_t compared = 0;
	for (auto& [name, rows] : oracle["styles"].items()) {
		SCOPED_TRACE("case " + name);
		std::string rml = ReadFile(std::string(RML_CORPUS_DIR) + "/styles/" + name + ".rml");
		ASSERT_FALSE(rml.empty());
		ElementDocument* document = context->LoadDocumentFromMemory(rml, name + ".rml");
		ASSERT_NE(document, nullptr);
		context->Update();
		std::vector<Element*> elements;
		Walk(document, elements);
		// Must be fatal: the loop below indexes rows by the element's position.
		ASSERT_EQ(elements.size(), rows.size());
		for (size_t i = 0; i < elements.size(); i++) {
			Element* e = elements[i];
			const auto& row = rows[i];
			EXPECT_EQ(e->GetTagName(), row["tag"].get<std::string>());
			for (auto& [property, expected] : row["values"].items()) {
				// The document itself is positioned (and shown) by the engine, not by its sheet.
				if (e == document && property == "position")
					continue;
				// An empty family in the engine means none was specified, so there is no name to
				// hold against the browser's.
				if (property == "font-family" && !e->GetProperty(PropertyId::FontFamily)->Get<String>().size())
					continue;
				std::string engine = EngineValue(e, property);
				EXPECT_TRUE(SameValue(property, engine, expected.get<std::string>()))
					<< "<" << e->GetTagName() << " id=" << e->GetId() << "> " << property << ": engine " << engine << ", chromium "
					<< expected.get<std::string>();
				// Counts real comparisons only; the skipped properties above do not reach it.
				compared++;
			}
		}
		// Unloading only queues the document for release; the Update that follows carries it out
		// before the next case loads.
		context->UnloadDocument(document);
		context->Update();
	}
	// Guards against passing with little or nothing compared, for example after the corpus or the
	// oracle has shrunk.
	EXPECT_GT(compared, 1000u);
	EXPECT_FALSE(system.Logged("Markup error"));
}

TEST_F(OracleTest, ListenerOrderMatchesChromium) {
	std::ifstream in(std::string(RML_CORPUS_DIR) + "/events.json");
	nlohmann::json scenarios = nlohmann::json::parse(in);
	ASSERT_FALSE(scenarios.empty());
	for (const auto& scenario : scenarios) {
		const std::string name = scenario["name"];
		SCOPED_TRACE("scenario " + name);
		ElementDocument* document = context->LoadDocumentFromMemory("<rml><body>" + scenario["markup"].get<std::string>() + "</body></rml>");
		ASSERT_NE(document, nullptr);
		std::vector<std::string> log;
		const auto& specs = scenario["listeners"];
		// A slot is null until its listener is first added. These vectors own the listeners while
		// the document holds raw pointers to them, so they must last until the document is
		// unloaded at the end of the iteration.
		std::vector<std::unique_ptr<RecordingListener>> listeners(specs.size()), retired;
		// A std::function rather than a plain lambda, because the callback it installs calls it
		// again for "add" actions.
		std::function<void(size_t)> add = [&](size_t index) {
			const auto& spec = specs[index];
			auto listener = std::make_unique<RecordingListener>(&log, "L" + std::to_string(index));
			RecordingListener* raw = listener.get();
			// Runs in the middle of a dispatch, which is how scenarios change the listener set
			// while an event is travelling. The index is captured by value because it outlives
			// this call; the locals captured by reference live until the iteration ends.
			listener->on_event = [&, index, raw](Event& event) {
				(void)raw;
				for (const auto& action : specs[index].value("actions", nlohmann::json::array())) {
					std::string what = action["do"];
					if (what == "stop")
						event.StopPropagation();
					else if (what == "stopImmediate")
						event.StopImmediatePropagation();
					else if (what == "remove") {
						// Removal repeats the type and capture flag used at registration, as these
						// identify the listener along with its pointer.
						size_t other = action["listener"];
						const auto& o = specs[other];
						document->GetElementById(o["on"])->RemoveEventListener(o["type"].get<std::string>(), listeners[other].get(),
							o.value("capture", false));
					} else if (what == "add")
						add(action["listener"]);
					else if (what == "readd") {
						// Unlike "add", which creates a new listener object, this registers the
						// existing one again, which shows how a duplicate or a previously removed
						// listener is treated. A listener not yet created is simply added.
						size_t other = action["listener"];
						if (listeners[other]) {
							const auto& o = specs[other];
							document->GetElementById(o["on"])->AddEventListener(o["type"].get<std::string>(), listeners[other].get(),
								o.value("capture", false));
						} else
							add(other);
					}
				}
			};
			// Listeners replaced by a second "add" stay alive until the scenario ends.
			if (listeners[index])
				retired.push_back(std::move(listeners[index]));
			listeners[index] = std::move(listener);
			document->GetElementById(spec["on"])->AddEventListener(spec["type"].get<std::string>(), raw, spec.value("capture", false));
		};
		// Deferred listeners are left out at the start and join only when another listener's
		// action adds them.
		for (size_t i = 0; i < specs.size(); i++)
			if (!specs[i].value("deferred", false))
				add(i);
		for (const auto& d : scenario["dispatch"]) {
			// The marker is part of the compared log. It also separates the target entries of
			// consecutive dispatches, so the sorting below does not mix them.
			log.push_back("dispatch " + d["type"].get<std::string>() + " -> " + d["target"].get<std::string>());
			Element* target = document->GetElementById(d["target"]);
			ASSERT_NE(target, nullptr);
			target->DispatchEvent(d["type"].get<std::string>(), Dictionary(), true, d.value("bubbles", true));
		}
		std::vector<std::string> expected = oracle["events"][name];
		// Chromium runs the target's capture listeners first; the engine runs all of the target's
		// listeners in the order they were added, as RmlUi does. Runs of target entries that mix
		// both kinds take that order (listener numbers are their order of addition).
		for (size_t i = 0; i < expected.size();) {
			// Finds the run [i, j) of consecutive entries ending in "/target"; j stays at i when
			// the current entry is not one.
			size_t j = i;
			while (j < expected.size() && expected[j].size() > 7 && expected[j].compare(expected[j].size() - 7, 7, "/target") == 0)
				j++;
			if (j > i + 1) {
				// Takes the digits between the leading "L" and the "@": an entry starting "L12@"
				// gives 12, which is also the index into specs.
				auto number = [](const std::string& entry) { return std::stoi(entry.substr(1, entry.find('@') - 1)); };
				bool capture = false, bubble = false;
				for (size_t k = i; k < j; k++)
					(specs[size_t(number(expected[k]))].value("capture", false) ? capture : bubble) = true;
				// With L0 bubbling and L1 capturing on the target, Chromium's L1, L0 becomes L0,
				// L1. Runs of a single kind keep the browser's order, so differences there still
				// fail. The stable sort preserves the order of entries from the same listener.
				if (capture && bubble)
					std::stable_sort(expected.begin() + long(i), expected.begin() + long(j),
						[&](const std::string& a, const std::string& b) { return number(a) < number(b); });
			}
			// Skips the run just handled, or moves on by one when there was none, so the loop
			// always advances.
			i = std::max(j, i + 1);
		}
		EXPECT_EQ(log, expected);
		context->UnloadDocument(document);
		context->Update();
	}
}

// Looks at descendants of any depth, because text deep inside a box can still determine its size.
// The element itself is not tested.
bool HoldsText(Element* e) {
	for (int i = 0; i < e->GetNumChildren(); i++)
		if (e->GetChild(i)->GetTagName() == "#text" || HoldsText(e->GetChild(i)))
			return true;
	return false;
}

// Border boxes after layout against getBoundingClientRect: within a pixel for
// boxes without text, two for boxes holding text (Chromium rounds glyph
// advances its own way). Equal boxes of wrapped text mean the same line breaks.
TEST_F(OracleTest, BoxesMatchChromium) {
	ASSERT_TRUE(oracle.contains("boxes"));
	const std::string fonts = "/usr/share/fonts/opentype/inter/";
	// The faces must be loaded before any document is laid out, since text is measured with them.
	ASSERT_TRUE(LoadFontFace(fonts + "Inter-Regular.otf")) << "fonts-inter is missing (scripts/install-deps.sh)";
	ASSERT_TRUE(LoadFontFace(fonts + "Inter-Bold.otf"));
	size_t compared = 0;
	for (auto& [name, boxes] : oracle["boxes"].items()) {
		SCOPED_TRACE("layout case " + name);
		ElementDocument* document = context->LoadDocumentFromMemory(ReadFile(std::string(RML_CORPUS_DIR) + "/layout/" + name + ".rml"));
		ASSERT_NE(document, nullptr);
		document->Show();
		context->Update();
		for (auto& [id, rect] : boxes.items()) {
			Element* e = document->GetElementById(id);
			ASSERT_NE(e, nullptr) << id;
			Vector2f position = e->GetAbsoluteOffset(BoxArea::Border);
			Vector2f size = e->GetBox().GetSize(BoxArea::Border);
			// The browser reports an all-zero rectangle for an undisplayed element, so its
			// position means nothing here. Only the engine's size is checked, and the box is not
			// counted as compared.
			if (e->GetComputedValues().display() == Style::Display::None) {
				EXPECT_EQ(size, Vector2f(0, 0)) << id;
				continue;
			}
			// The oracle stores x, y, width and height in that order; the engine's array and the
			// "xywh" letters in the message follow it.
			const float expected[4] = {rect[0], rect[1], rect[2], rect[3]};
			const float engine[4] = {position.x, position.y, size.x, size.y};
			const float tolerance = HoldsText(e) ? 2.f : 1.f;
			for (int i = 0; i < 4; i++)
				EXPECT_NEAR(engine[i], expected[i], tolerance) << "#" << id << " " << "xywh"[i] << ": engine " << engine[0] << "," << engine[1]
														  << " " << engine[2] << "x" << engine[3] << ", chromium " << expected[0] << ","
														  << expected[1] << " " << expected[2] << "x" << expected[3];
			compared++;
		}
		context->UnloadDocument(document);
		context->Update();
	}
	EXPECT_GE(compared, 140u); // every layout case was read
}
