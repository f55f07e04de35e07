// Frame time of a menu-like page (about 300 elements: rows of rounded
// buttons with labels, one element moving every frame): the engine's
// Context::Update plus Context::Render through a render interface that only
// takes the geometry (no GPU), against headless Chromium running the same
// page's animation step and forcing style and layout (performance.now()
// around it; Chromium's raster is not in its figure either). Reports both
// times and their ratio.
#include <RmlUi/Core.h>
#include <benchmark/benchmark.h>

#include "chromium_page.h"
#include "rml_bench.h"
#include "menu_page.h"
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

// Takes the geometry and forgets it, as a GPU back end would after uploading.
class NullRenderInterface : public Rml::RenderInterface {
public:
	Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices, Rml::Span<const int> indices) override {
		vertices_ += vertices.size();
		indices_ += indices.size();
		return ++next_;
	}
	void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override { draws_++; }
	void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
	Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
	Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return ++next_; }
	void ReleaseTexture(Rml::TextureHandle) override {}
	void EnableScissorRegion(bool) override {}
	void SetScissorRegion(Rml::Rectanglei) override {}
	size_t vertices_ = 0, indices_ = 0, draws_ = 0;
	uintptr_t next_ = 0;
};

double ChromiumFrameMilliseconds(int iterations) {
	std::ostringstream html;
	html << "<!DOCTYPE html><html><head><style>* { all: unset; } head { display: none; } button { border-style: solid; }" << kSheet
		 << "</style></head><body style=\"position: relative; width: 1920px; height: 1080px\">" << Markup()
		 << "<pre id=\"out\"></pre><script>"
		 << "const cursor = document.getElementById('cursor');"
		 << "const step = (i) => { cursor.style.top = ((i * 7) % 1000) + 'px'; void document.body.offsetHeight; };"
		 << TimedCallsScript("step(i)", iterations)
		 << "</script></body></html>";
	return ChromiumPageMilliseconds(html.str(), "rml-paint-bench-");
}

double chromium_ms = -1;
NullRenderInterface null_render;

void BM_MenuFrame(benchmark::State& state) {
	Rml::Context* context = Rml::GetContext("bench");
	Rml::ElementDocument* document = context->LoadDocumentFromMemory(
		"<rml><head><style>" + std::string(kSheet) + "</style></head><body style=\"width: 1920px; height: 1080px\">" + Markup() + "</body></rml>");
	document->Show();
	context->Update();
	context->Render();
	Rml::Element* cursor = document->GetElementById("cursor");
	int i = 0;
	null_render.draws_ = 0;
	double render_total = 0;
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		cursor->SetProperty("top", std::to_string(CursorTop(i++)) + "px");
		context->Update();
		auto render_start = std::chrono::steady_clock::now();
		context->Render();
		render_total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - render_start).count();
	}
	const double engine_ms =
		std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
	state.counters["render_ms"] = render_total / double(state.iterations());
	state.counters["draws_per_frame"] = double(null_render.draws_) / double(state.iterations());
	ReportAgainstChromium(state, engine_ms, chromium_ms);
	document->Close();
	context->Update();
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
	benchmark::Initialize(&argc, argv);
	InitialiseQuietRml(&null_render);
	if (!Rml::LoadFontFace(kFace))
		std::printf("fonts-inter missing: text is not drawn\n");
	Rml::CreateContext("bench", Rml::Vector2i(1920, 1080));
	chromium_ms = ChromiumFrameMilliseconds(400);
	std::printf("chromium: %.4f ms per animation step (style and layout)\n", chromium_ms);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	Rml::Shutdown();
	return 0;
}
