// Layout of a 2,000-element document of nested flex rows with text, from
// scratch and after one label's text changes, against headless Chromium doing
// the same in a page (performance.now() around a forced layout). Reports both
// times and their ratio.
#include <RmlUi/Core.h>
#include <RmlUi/Core/ElementText.h>
#include <benchmark/benchmark.h>

#include "chromium_page.h"
#include "rml_bench.h"
#include <unistd.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kRows = 100;
constexpr int kCellsPerRow = 9; // row + title + 9 cells + 9 labels = 20 elements per row
const char* const kFace = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// Chromium gets the same sheet with the engine's defaults spelled out.
const char* const kSheet = R"(
body { display: block; font-family: Inter; font-size: 14px; line-height: 1.2; }
row { display: flex; flex-direction: row; flex-wrap: wrap; padding: 2px 4px; column-gap: 3px; }
title { display: block; width: 120px; }
cell { display: flex; flex-direction: column; flex: 1 1 auto; margin: 1px; padding: 2px; border-width: 1px; }
label { display: block; letter-spacing: 1px; }
)";

// The same string goes into the engine's document and Chromium's page, so both lay out the same
// tree. Items are numbered across rows: row 2, cell 3 gives 2 * 9 + 3 = 21.
std::string Markup() {
	std::string body;
	for (int r = 0; r < kRows; r++) {
		body += "<row><title>Row number " + std::to_string(r) + "</title>";
		for (int c = 0; c < kCellsPerRow; c++)
			body += "<cell><label>Item " + std::to_string(r * kCellsPerRow + c) + " with some words</label></cell>";
		body += "</row>";
	}
	return body;
}

// Milliseconds per iteration of `step(i)` in Chromium, or a negative value when it cannot run.
double ChromiumMilliseconds(const std::string& step, int iterations) {
	std::ostringstream html;
	// Unsetting everything clears the browser's own defaults so that kSheet decides; head must
	// then be hidden again, and cells need a border style because CSS gives a border without one
	// no width. The step text becomes the body of a function, so it may use i and labels, and
	// reading offsetHeight forces the pending layout inside the timed call.
	html << "<!DOCTYPE html><html><head><style>* { all: unset; } head { display: none; } cell { border-style: solid; }" << kSheet
										 << "</style></head><body style=\"width: 1280px\">" << Markup() << "<pre id=\"out\"></pre><script>"
										 << "const labels = document.querySelectorAll('label');"
										 << "const step = (i) => { " << step << "; void document.body.offsetHeight; };"
										 << TimedCallsScript("step(i)", iterations)
										 << "</script></body></html>";
	return ChromiumPageMilliseconds(html.str(), "rml-layout-bench-");
}

// Negative means not measured. main fills both before the benchmarks run, and
// ReportAgainstChromium adds a ratio only for a positive value.
double chromium_scratch_ms = -1, chromium_text_ms = -1;

// Loads its own document on each call, as the benchmark library may call a function several times
// to settle the iteration count. The first Update stays outside the clock, so the loop times just
// the step and the update it causes. The labels are plain pointers gathered once, so a step must
// not remove label elements.
template <typename Step> void Run(benchmark::State& state, Step step, double chromium_ms) {
	Rml::Context* context = Rml::GetContext("bench");
	Rml::ElementDocument* document = context->LoadDocumentFromMemory(
		"<rml><head><style>" + std::string(kSheet) + "</style></head><body style=\"width: 1280px\">" + Markup() + "</body></rml>");
	document->Show();
	context->Update();
	Rml::ElementList labels;
	document->QuerySelectorAll(labels, "label");
	int i = 0;
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		step(document, labels, i++);
		context->Update();
	}
	double engine_ms =
		std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
	ReportAgainstChromium(state, engine_ms, chromium_ms);
	document->Close();
	context->Update();
}

void BM_LayoutFromScratch(benchmark::State& state) {
	// Even i gives 1280px and odd i 1279px, so two steps in a row never set the same width.
	Run(
		state, [](Rml::ElementDocument* document, Rml::ElementList&, int i) { document->SetProperty("width", i % 2 ? "1279px" : "1280px"); },
		chromium_scratch_ms);
}
BENCHMARK(BM_LayoutFromScratch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LayoutAfterTextChange(benchmark::State& state) {
	Run(
		state,
		[](Rml::ElementDocument*, Rml::ElementList& labels, int i) {
			// Of the 900 labels this takes index 450, the first cell of row 50, as the Chromium
			// step does with length >> 1. The cast relies on Markup putting nothing but text
			// inside a label.
			auto* text = static_cast<Rml::ElementText*>(labels[labels.size() / 2]->GetFirstChild());
			text->SetText(i % 2 ? "Changed words" : "Other words here");
		},
		chromium_text_ms);
}
BENCHMARK(BM_LayoutAfterTextChange)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
	benchmark::Initialize(&argc, argv);
	InitialiseQuietRml();
	if (!Rml::LoadFontFace(kFace))
		std::printf("fonts-inter missing: text is not measured\n");
	Rml::CreateContext("bench", Rml::Vector2i(1280, 720));
	// These scripts repeat the steps of the two benchmarks above; change them together or the
	// ratio compares different work.
	chromium_scratch_ms = ChromiumMilliseconds("document.body.style.width = (i % 2 ? '1279px' : '1280px')", 200);
	chromium_text_ms = ChromiumMilliseconds("labels[labels.length >> 1].textContent = (i % 2 ? 'Changed words' : 'Other words here')", 400);
	std::printf("chromium: %.4f ms from scratch, %.4f ms after a text change\n", chromium_scratch_ms, chromium_text_ms);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	Rml::Shutdown();
	return 0;
}
