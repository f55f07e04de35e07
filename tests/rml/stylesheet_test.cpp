// Style sheets: specificity, pseudo-classes, containers, media blocks, bad
// input, and local against computed values.
#include "test_support.h"
#include <fstream>

using namespace Rml;
using rml_test::EngineTest;

namespace {
// Loads small documents with an inline sheet, changes a class, a pseudo-class, a local property or
// the context, and reads back which declaration won. GetProperty gives the value as declared,
// inherited or defaulted ("1.5em"), while GetComputedValues gives the resolved one (30 pixels). A
// change needs an update before its result is read: context->Update(), or
// document->UpdateDocument() in the pseudo-class checks. Parse errors are checked through the
// messages the fixture's system interface has logged. Rules that must not apply carry telltale
// widths such as 99px, which would show up if they did.
class StyleSheetTest : public EngineTest {
protected:
	// The sheet starts on the document's first line, right after the style tag, so line numbers in
	// logged messages are also line numbers within the sheet. BadRulesAreReportedAndSkipped relies
	// on this.
	ElementDocument* LoadWithSheet(const std::string& rcss, const std::string& body) {
		return Load("<rml><head><style>" + rcss + "</style></head><body>" + body + "</body></rml>");
	}
};
} // namespace

TEST_F(StyleSheetTest, SpecificityWeightsTagsClassesAndIds) {
	// A tag weighs 10000, a class, attribute or pseudo-class 100000, an id 1000000, and "*"
	// nothing. The parts add up: div#x.a.b is 10000 + 1000000 + 2 * 100000 = 1210000. A :not()
	// weighs as much as its heaviest argument, so :not(#y, span) counts as an id. Each selector
	// has to match the one div in the body below, or there is no width to inspect.
	struct Case {
		const char* selector;
		int specificity;
	} cases[] = {{"*", 0}, {"div", 10000}, {".a", 100000}, {"#x", 1000000}, {"[data-v]", 100000}, {":hover", 100000},
		{"div.a:hover", 210000}, {"body div", 20000}, {"body > .a", 110000}, {":not(.z)", 100000}, {":not(#y, span)", 1000000},
		{":first-child", 100000}, {"div#x.a.b", 1210000}};
	for (const Case& c : cases) {
		ElementDocument* document = LoadWithSheet(String(c.selector) + " { width: 1px; }", "<div id='x' class='a b' data-v='1'></div>");
		ASSERT_NE(document, nullptr);
		Element* div = document->GetElementById("x");
		// No pointer is involved here, so the state is set by hand for the two selectors with
		// :hover; the others ignore it.
		div->SetPseudoClass("hover", true);
		document->UpdateDocument();
		const Property* width = div->GetProperty(PropertyId::Width);
		// An unmatched div would give the default width, which is a keyword and not a pixel
		// length, so this also proves that the selector matched.
		ASSERT_EQ(width->unit, Unit::PX) << c.selector;
		EXPECT_EQ(width->specificity, c.specificity) << c.selector;
		ASSERT_NE(width->source, nullptr);
		EXPECT_EQ(width->source->rule_name, c.selector);
		document->Close();
		context->Update();
	}
}

TEST_F(StyleSheetTest, PseudoClassesMatchTheStatesSetOnElements) {
	ElementDocument* document = LoadWithSheet(R"(
		div { width: 1px; }
		div:hover { width: 2px; }
		div:hover:not(:active) { height: 3px; }
		div:active { height: 4px; }
		div:focus { min-width: 5px; }
		div:focus-visible { max-width: 6px; }
		div:checked { min-height: 7px; }
		div:disabled { max-height: 8px; }
		*:before, *:after { width: 99px; }
		div:selected { margin-top: 9px; })",
		"<div id='d'></div>");
	Element* d = document->GetElementById("d");
	auto width = [&](PropertyId id) { return d->GetProperty(id)->ToString(); };
	// Were the *:before and *:after rule to match, its pseudo-class weight of 100000 would beat
	// the plain div's 10000 and give 99px.
	EXPECT_EQ(width(PropertyId::Width), "1px");
	d->SetPseudoClass("hover", true);
	document->UpdateDocument();
	EXPECT_EQ(width(PropertyId::Width), "2px");
	EXPECT_EQ(width(PropertyId::Height), "3px");
	d->SetPseudoClass("active", true);
	document->UpdateDocument();
	// With both states set, div:hover:not(:active) stops matching, which leaves div:active to give
	// the height. If the :not() were ignored, the heavier hover rule (210000 against 110000) would
	// keep it at 3px.
	EXPECT_EQ(width(PropertyId::Height), "4px");
	for (const char* state : {"focus", "focus-visible", "checked", "disabled", "selected"})
		d->SetPseudoClass(state, true);
	document->UpdateDocument();
	EXPECT_EQ(width(PropertyId::MinWidth), "5px");
	EXPECT_EQ(width(PropertyId::MaxWidth), "6px");
	EXPECT_EQ(width(PropertyId::MinHeight), "7px");
	EXPECT_EQ(width(PropertyId::MaxHeight), "8px");
	EXPECT_EQ(width(PropertyId::MarginTop), "9px");
	// hover and active from the steps above plus the five states of the loop.
	EXPECT_EQ(d->GetActivePseudoClasses().size(), 7u);
	EXPECT_TRUE(d->IsPseudoClassSet("checked"));
	d->SetPseudoClass("hover", false);
	d->SetPseudoClass("active", false);
	document->UpdateDocument();
	EXPECT_EQ(width(PropertyId::Width), "1px");
	// Neither height rule matches any more, so the value must return to its default and not stay
	// at the last one applied.
	EXPECT_EQ(d->GetComputedValues().height().type, Style::Height::Auto);
}

TEST_F(StyleSheetTest, ClassChangesOnTheRootRestyleDescendants) {
	ElementDocument* document = LoadWithSheet(".dark item span { color: #010203; } item span { color: #0a0b0c; }",
		"<item><span id='s'>x</span></item>");
	Element* s = document->GetElementById("s");
	EXPECT_EQ(s->GetComputedValues().color(), Colourb(10, 11, 12));
	// The document is itself the element that carries the class, so ".dark item span" starts
	// matching. It weighs 120000 against 20000 and wins although it stands first in the sheet.
	document->SetClass("dark", true);
	EXPECT_EQ(s->GetComputedValues().color(), Colourb(10, 11, 12)); // until the next update
	context->Update();
	EXPECT_EQ(s->GetComputedValues().color(), Colourb(1, 2, 3));
	// Replaces the whole class list, so "dark" goes without being removed by name.
	document->SetClassNames("light");
	context->Update();
	EXPECT_EQ(s->GetComputedValues().color(), Colourb(10, 11, 12));
	EXPECT_EQ(document->GetClassNames(), "light");
}

TEST_F(StyleSheetTest, ContainersMergeAndCombineInOrder) {
	auto base = Factory::InstanceStyleSheetString("div { width: 1px; height: 1px; }");
	auto file = Factory::InstanceStyleSheetString("div { width: 2px; } span { width: 3px; }");
	ASSERT_TRUE(base && file);
	// Combining returns a new container and leaves both sources alone, hence the unchanged single
	// block in base; merging below appends to base itself. Each of these sheets holds one block,
	// so either way gives 1 + 1 = 2.
	auto combined = base->CombineStyleSheetContainer(*file);
	EXPECT_EQ(combined->GetMediaBlocks().size(), 2u);
	EXPECT_EQ(base->GetMediaBlocks().size(), 1u);
	base->MergeStyleSheetContainer(*file);
	EXPECT_EQ(base->GetMediaBlocks().size(), 2u);

	// One container shared by two documents: both see its rules.
	ElementDocument* a = context->CreateDocument();
	ElementDocument* b = context->CreateDocument();
	a->SetStyleSheetContainer(combined);
	b->SetStyleSheetContainer(combined);
	Element* da = a->AppendChild(a->CreateElement("div"));
	Element* db = b->AppendChild(b->CreateElement("div"));
	context->Update();
	// Both div rules weigh the same, so the block that comes later decides: width comes from file,
	// while height, which file does not set, stays as base has it.
	EXPECT_EQ(da->GetProperty(PropertyId::Width)->ToString(), "2px");
	EXPECT_EQ(db->GetProperty(PropertyId::Width)->ToString(), "2px");
	EXPECT_EQ(db->GetProperty(PropertyId::Height)->ToString(), "1px");
	EXPECT_EQ(a->GetStyleSheetContainer(), combined);

	// A document's own sheet followed by a common one, as a document-load plugin would do it.
	ElementDocument* c = LoadWithSheet("div { width: 7px; height: 7px; }", "<div id='x'></div>");
	auto own = c->GetStyleSheetContainer();
	ASSERT_TRUE(own);
	// The common sheet goes last and therefore overrides the document's own width of 7px but
	// leaves its height. Swapping the two operands would turn the width back to 7px.
	c->SetStyleSheetContainer(own->CombineStyleSheetContainer(*file));
	context->Update();
	EXPECT_EQ(c->GetElementById("x")->GetProperty(PropertyId::Width)->ToString(), "2px");
	EXPECT_EQ(c->GetElementById("x")->GetProperty(PropertyId::Height)->ToString(), "7px");
	// Without a container no rule is left, and width falls back to its keyword default.
	c->SetStyleSheetContainer(nullptr);
	context->Update();
	EXPECT_EQ(c->GetElementById("x")->GetProperty(PropertyId::Width)->unit, Unit::KEYWORD);

	// The length is 17 characters, without the terminating zero; it must be adjusted whenever the
	// text is.
	StreamMemory stream(reinterpret_cast<const byte*>("p { width: 5px; }"), 17);
	stream.SetSourceURL("memory.rcss");
	StyleSheetContainer loaded;
	EXPECT_TRUE(loaded.LoadStyleSheetContainer(&stream));
	ASSERT_EQ(loaded.GetMediaBlocks().size(), 1u);
	EXPECT_EQ(loaded.GetMediaBlocks()[0].stylesheet->GetNumRules(), 1u);
}

TEST_F(StyleSheetTest, BadRulesAreReportedAndSkipped) {
	ElementDocument* document = LoadWithSheet(R"(
div { width: 1px; }
div { unknown-thing: 3px; height: 2px; }
div { min-width: banana; max-width: 4px; }
div >> p { width: 99px; }
div::before { width: 98px; }
div { margin-top: 5px; margin-left }
@keyframes spin { from { width: 97px; } }
}
div { padding-top: 6px; })",
		"<div id='d'></div>");
	Element* d = document->GetElementById("d");
	EXPECT_EQ(d->GetProperty(PropertyId::Width)->ToString(), "1px");
	EXPECT_EQ(d->GetProperty(PropertyId::Height)->ToString(), "2px");
	EXPECT_EQ(d->GetProperty(PropertyId::MaxWidth)->ToString(), "4px");
	// "banana" is rejected, so min-width keeps its default, while the valid max-width in the same
	// rule is still applied: errors cost one declaration, not the rule.
	EXPECT_EQ(d->GetProperty(PropertyId::MinWidth)->ToString(), "0px");
	EXPECT_EQ(d->GetProperty(PropertyId::MarginTop)->ToString(), "5px");
	EXPECT_TRUE(system.Logged("Unknown property 'unknown-thing'"));
	EXPECT_TRUE(system.Logged("Invalid value 'banana' for 'min-width'"));
	EXPECT_TRUE(system.Logged("Invalid selector 'div >> p'"));
	EXPECT_TRUE(system.Logged("pseudo-elements are not supported"));
	EXPECT_TRUE(system.Logged("has no ':'"));
	EXPECT_TRUE(system.Logged("'@keyframes' is not supported yet"));
	EXPECT_TRUE(system.Logged("[document from memory]:3:"));
	// After the stray brace the next rule still applies.
	EXPECT_EQ(d->GetProperty(PropertyId::PaddingTop)->ToString(), "6px");

	// A sheet that ends inside a rule keeps what came before.
	auto truncated = Factory::InstanceStyleSheetString("div { width: 3px; } span { width:");
	ASSERT_TRUE(truncated);
	// The count includes the span rule that was cut off.
	EXPECT_EQ(truncated->GetMediaBlocks()[0].stylesheet->GetNumRules(), 2u);
	EXPECT_TRUE(system.Logged("ended inside a rule"));
}

TEST_F(StyleSheetTest, MediaBlocksFollowTheContext) {
	ElementDocument* document = LoadWithSheet(R"(
div { width: 1px; }
@media (min-width: 800px) { div { width: 2px; } }
@media (max-width: 799px) and (orientation: portrait) { div { width: 3px; } }
@media (theme: dark) { div { height: 4px; } }
@media not (min-resolution: 2x) { div { min-width: 5px; } }
@media (bogus-feature: 1) { div { width: 99px; } }
div { max-height: 6px; })",
		"<div id='d'></div>");
	Element* d = document->GetElementById("d");
	auto value = [&](PropertyId id) { return d->GetProperty(id)->ToString(); };
	// The div rules weigh the same, so among the blocks that apply the last one wins: 2px beats
	// the unconditional 1px. The block with the unknown feature stands later still and would give
	// 99px if it were not dropped.
	EXPECT_EQ(value(PropertyId::Width), "2px");
	EXPECT_EQ(value(PropertyId::MinWidth), "5px");
	EXPECT_EQ(value(PropertyId::MaxHeight), "6px");
	EXPECT_TRUE(system.Logged("Invalid media query"));
	// At 600x900 the portrait block replaces the 800px one. The ratio of 2 makes min-resolution:
	// 2x true, so the negated block stops applying and min-width returns to 0px. All three changes
	// are picked up by a single update.
	context->SetDimensions(Vector2i(600, 900));
	context->ActivateTheme("dark", true);
	context->SetDensityIndependentPixelRatio(2);
	context->Update();
	EXPECT_EQ(value(PropertyId::Width), "3px");
	EXPECT_EQ(value(PropertyId::Height), "4px");
	EXPECT_EQ(value(PropertyId::MinWidth), "0px");
	EXPECT_TRUE(context->IsThemeActive("dark"));
}

TEST_F(StyleSheetTest, LocalSheetInheritedAndDefaultValues) {
	ElementDocument* document = LoadWithSheet("outer { color: #102030; font-size: 20px; width: 10dp; } inner { height: 2em; }",
		"<outer id='o'><inner id='i' style='margin-left: 3px; width: 1.5em'></inner></outer>");
	Element* o = document->GetElementById("o");
	Element* i = document->GetElementById("i");
	EXPECT_EQ(o->GetLocalProperty(PropertyId::Color), nullptr);
	EXPECT_EQ(o->GetProperty(PropertyId::Color)->Get<Colourb>(), Colourb(16, 32, 48));
	// Compares pointers: an inherited property is the parent's own object, not an equal copy. The
	// background colour check below does the same with the specification's default.
	EXPECT_EQ(i->GetProperty(PropertyId::Color), o->GetProperty(PropertyId::Color)); // inherited
	EXPECT_EQ(i->GetProperty(PropertyId::Width)->ToString(), "1.5em");
	EXPECT_EQ(i->GetLocalProperty("margin-left")->ToString(), "3px");
	EXPECT_EQ(i->GetProperty(PropertyId::BackgroundColor), StyleSheetSpecification::GetProperty(PropertyId::BackgroundColor)->GetDefaultValue());
	EXPECT_EQ(i->GetProperty<float>("margin-left"), 3.f);
	const ComputedValues& cv = i->GetComputedValues();
	// The font size is inherited, and em lengths build on it: height 2 * 20 = 40, width 1.5 * 20 =
	// 30.
	EXPECT_EQ(cv.font_size(), 20.f);
	EXPECT_EQ(cv.height().value, 40.f);
	EXPECT_EQ(cv.width().value, 30.f);
	EXPECT_EQ(cv.color(), Colourb(16, 32, 48));
	EXPECT_FLOAT_EQ(cv.line_height().value, 24.f); // 1.2 of its own font size
	EXPECT_EQ(o->GetComputedValues().width().value, 10.f);
	// dp lengths follow the context's ratio.
	context->SetDensityIndependentPixelRatio(1.5f);
	context->Update();
	EXPECT_EQ(o->GetComputedValues().width().value, 15.f);
	// The second argument is the base for percentages (50% of 80 is 40) and plays no part for the
	// other units. Inches scale with the ratio as dp does: 96 * 1.5 = 144.
	EXPECT_EQ(i->ResolveNumericValue(NumericValue(2, Unit::DP), 0), 3.f);
	EXPECT_EQ(i->ResolveNumericValue(NumericValue(50, Unit::PERCENT), 80), 40.f);
	EXPECT_EQ(i->ResolveNumericValue(NumericValue(1, Unit::INCH), 0), 144.f);
	// Local values beat any rule.
	i->SetProperty("height", "7px");
	context->Update();
	EXPECT_EQ(i->GetComputedValues().height().value, 7.f);
	// Removing the local value uncovers the sheet's 2em again, 40 pixels.
	i->RemoveProperty(PropertyId::Height);
	context->Update();
	EXPECT_EQ(i->GetComputedValues().height().value, 40.f);
}

namespace {
	// Stands in for an ordinary element to record what the engine reports. The override does not
	// call Element's version, so the base class's own reaction to a change is left out for it.
	class ChangeRecorder : public Element {
	public:
		using Element::Element;
		// Holds the latest report only; each call overwrites the one before.
		PropertyIdSet last;
		int calls = 0;

	protected:
		void OnPropertyChange(const PropertyIdSet& changed) override {
			last = changed;
			calls++;
		}
	};
} // namespace

TEST_F(StyleSheetTest, PropertyChangesAreReported) {
	static ElementInstancerGeneric<ChangeRecorder> instancer; // instancers outlive the engine
	// Has to come before the load, since the tag's instancer is looked up when the element is
	// created.
	Factory::RegisterElementInstancer("recorder", &instancer);
	ElementDocument* document = LoadWithSheet("recorder.on { width: 5px; }", "<recorder id='r'></recorder>");
	auto* r = static_cast<ChangeRecorder*>(document->GetElementById("r"));
	ASSERT_NE(dynamic_cast<ChangeRecorder*>(r), nullptr);
	// Loading may already have reported changes, so the checks count from here and not from zero.
	int before = r->calls;
	r->SetClass("on", true);
	context->Update();
	EXPECT_EQ(r->calls, before + 1);
	EXPECT_TRUE(r->last.Contains(PropertyId::Width));
	// Nothing changed since the last update, so there must be no further report.
	context->Update();
	EXPECT_EQ(r->calls, before + 1);
	r->SetProperty("opacity", "0.5");
	context->Update();
	EXPECT_TRUE(r->last.Contains(PropertyId::Opacity));
	EXPECT_EQ(r->GetComputedValues().opacity(), 0.5f);
}
