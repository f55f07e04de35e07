// Style resolution after a class change on the root of a 2,000-element
// document, against headless Chromium doing the same in a page (timed there
// with performance.now()). Reports both times per change and their ratio.
#include <RmlUi/Core.h>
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
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int kRows = 100;
constexpr int kCellsPerRow = 9; // row + 9 cells + 9 labels + the row's title = 20 elements per row

// The .dark rules depend on a class on the root, so toggling it changes which rules match
// throughout the tree. The title is each row's first child, so cell c is child c + 2: the odd
// rules take cells 1, 3, 5 and 7, and the even rules cells 0, 2, 4, 6 and 8.
const char* const kSheet = R"(
body { display: block; color: #ddd; font-size: 14px; }
row { display: flex; flex-direction: row; padding: 2px 4px; }
row title { display: block; width: 120px; }
cell { display: block; margin: 1px; padding: 2px; border-width: 1px; border-color: #333; }
cell label { display: inline; letter-spacing: 1px; }
.c:nth-child(odd) { background-color: #101010; }
.c:nth-child(even) label { color: #eee; }
.c.hot { color: #f80; }
row:first-child cell { border-top-width: 2px; }
row:last-child cell { border-bottom-width: 2px; }
.dark { color: #eee; background-color: #111; }
.dark row { background-color: #1a1a1a; }
.dark row title { color: #9cf; font-weight: bold; }
.dark cell { border-color: #555; background-color: #222; }
.dark .c:nth-child(odd) { background-color: #2a2a2a; }
.dark .c.hot label { color: #fa0; }
.dark row:nth-child(3n) cell label { font-style: italic; }
.dark cell > label { text-transform: uppercase; }
.dark row .c + .c { margin-left: 2px; }
.dark row:hover cell { border-color: #888; }
.dark [data-kind=x] { color: #0f0; }
.light cell { border-color: #ccc; }
)";

std::string Markup() {
	std::string body;
	for (int r = 0; r < kRows; r++) {
		body += "<row><title>Row " + std::to_string(r) + "</title>";
		for (int c = 0; c < kCellsPerRow; c++) {
			// Cells 0, 4 and 8 of a row are hot, and cell 5 alone carries the attribute that the
			// data-kind selector looks for.
			std::string cls = (c % 4 == 0) ? "c hot" : "c";
			std::string kind = (c == 5) ? " data-kind=\"x\"" : "";
			body += "<cell class=\"" + cls + "\"" + kind + "><label>" + std::to_string(c) + "</label></cell>";
		}
		body += "</row>";
	}
	return body;
}

// Milliseconds per class change in Chromium, or a negative value when it cannot run.
double ChromiumMillisecondsPerChange(int iterations) {
	std::ostringstream html;
	// Browsers put off style work until something needs it, so each change reads a computed color
	// from the last label to make it happen inside the timed call. The second argument of toggle
	// sets the state outright: i = 0 turns dark on, i = 1 turns it off, and so on.
	html << "<!DOCTYPE html><html><head><style>" << kSheet << "</style></head><body>" << Markup()
										 << "<pre id=\"out\"></pre><script>"
										 << "const last = document.querySelectorAll('label');"
										 << "const probe = last[last.length - 1];"
										 << "const change = (on) => { document.body.classList.toggle('dark', on); void getComputedStyle(probe).color; };"
										 << TimedCallsScript("change(i % 2 == 0)", iterations)
										 << "</script></body></html>";
	return ChromiumPageMilliseconds(html.str(), "rml-bench-");
}

double chromium_ms = -1;

void BM_RootClassChange(benchmark::State& state) {
	Rml::Context* context = Rml::GetContext("bench");
	Rml::ElementDocument* document =
		context->LoadDocumentFromMemory("<rml><head><style>" + std::string(kSheet) + "</style></head><body>" + Markup() + "</body></rml>");
	// Resolves the freshly loaded document before the clock starts, leaving only the class changes
	// to be timed.
	document->UpdateDocument();
	Rml::ElementList all;
	document->QuerySelectorAll(all, "*");
	bool on = false;
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		// Flipping first makes the first iteration turn dark on, in step with the Chromium page,
		// and no iteration sets the state the document already has.
		on = !on;
		document->SetClass("dark", on);
		document->UpdateDocument();
	}
	double engine_ms =
		std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
	// The query returns descendants only, so one is added for the document element itself.
	state.counters["elements"] = double(all.size() + 1);
	ReportAgainstChromium(state, engine_ms, chromium_ms);
	document->Close();
	// Close leaves the release of the document to the context's next update, so this keeps
	// documents from piling up when the library calls the function again.
	context->Update();
}
BENCHMARK(BM_RootClassChange)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
	benchmark::Initialize(&argc, argv);
	InitialiseQuietRml();
	Rml::CreateContext("bench", Rml::Vector2i(1280, 720));
	// Runs before the engine's benchmarks, so the two do not compete for the CPU and the figure is
	// ready when BM_RootClassChange reports.
	chromium_ms = ChromiumMillisecondsPerChange(400);
	if (chromium_ms > 0)
		std::printf("chromium: %.4f ms per root class change\n", chromium_ms);
	else
		std::printf("chromium: not available, no ratio\n");
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	Rml::Shutdown();
	return 0;
}
