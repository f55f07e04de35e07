// Frame time of the menu-like page (menu_page.h) at 1920×1080 drawn on the GPU
// (lavapipe here): the moving element steps, Context::Update lays the page out,
// Context::Render generates the geometry into the UI's render interface on the
// graphics-API layer, and the frame is submitted and waited for. Against
// Chromium's frame time for the same page and step: requestAnimationFrame to
// requestAnimationFrame with the frame-rate limit off and every compositor
// stage run before the next frame (style, layout, paint, software raster,
// draw). Reports both, the engine's parts, and their ratio.
#include "mavlenui/rml_render_interface_lumra.h"
#include "vulkan/vulkan_interface.h"
#include <RmlUi/Core.h>
#include <benchmark/benchmark.h>

#include "chromium_page.h"
#include "rml_bench.h"
#include "menu_page.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

constexpr int W = 1920, H = 1080;

double ChromiumFrameMilliseconds(int frames) {
	std::ostringstream html;
	html << "<!DOCTYPE html><html><head><style>* { all: unset; } head { display: none; } button { border-style: solid; }" << kSheet
		 << "</style></head><body style=\"position: relative; width: 1920px; height: 1080px\">" << Markup() << "<script>"
		 << "const cursor = document.getElementById('cursor');"
		 << "let i = 0, t0 = 0;"
		 << "const frame = () => {"
		 << "  if (i === 30) t0 = performance.now();"
		 << "  if (i === 30 + " << frames << ") { console.log('ms=' + ((performance.now() - t0) / " << frames << ")); return; }"
		 << "  cursor.style.top = ((i * 7) % 1000) + 'px'; i++; requestAnimationFrame(frame); };"
		 << "requestAnimationFrame(frame);"
		 << "</script></body></html>";
	return ChromiumConsoleMilliseconds(html.str(), "rml-gpu-frame-bench-");
}

struct Gpu {
	std::unique_ptr<tavel::RenderInterface> interface;
	std::unique_ptr<tavel::RenderDevice> device;
	std::unique_ptr<tavel::RenderCommandQueue> queue;
	std::unique_ptr<tavel::RenderCommandList> list;
	std::unique_ptr<tavel::RenderCommandFence> fence;
	std::unique_ptr<tavel::RenderTexture> target;
	std::unique_ptr<tavel::RenderFramebuffer> framebuffer;
	mavlenui::RmlRenderInterface_Lumra ui;
	double paint_ms = 0, end_ms = 0;

	bool Open() {
		interface = tavel::createVulkanInterface();
		if (!interface)
			return false;
		device = interface->createDevice("");
		if (!device)
			return false;
		queue = device->createCommandQueue(tavel::RenderCommandListType::DIRECT);
		list = queue->createCommandList();
		fence = device->createCommandFence();
		target = device->createTexture(tavel::RenderTextureDesc::ColorTarget(W, H, tavel::RenderFormat::B8G8R8A8_UNORM));
		const tavel::RenderTexture* colors[] = {target.get()};
		tavel::RenderFramebufferDesc desc;
		desc.colorAttachments = colors;
		desc.colorAttachmentsCount = 1;
		framebuffer = device->createFramebuffer(desc);
		ui.init(interface.get(), device.get());
		return true;
	}
	// Records the context's frame, submits it and waits for the GPU.
	void Frame(Rml::Context* context, double& record_ms, double& gpu_ms) {
		const auto t0 = std::chrono::steady_clock::now();
		list->begin();
		list->barriers(tavel::RenderBarrierStage::GRAPHICS, tavel::RenderTextureBarrier{target.get(), tavel::RenderTextureLayout::COLOR_WRITE});
		list->setFramebuffer(framebuffer.get());
		list->clearColor(0, tavel::RenderColor{0, 0, 0, 1});
		ui.start(list.get(), W, H);
		const auto r0 = std::chrono::steady_clock::now();
		context->Render();
		const auto r1 = std::chrono::steady_clock::now();
		ui.end(list.get(), framebuffer.get());
		const auto r2 = std::chrono::steady_clock::now();
		list->end();
		const auto t1 = std::chrono::steady_clock::now();
		paint_ms += std::chrono::duration<double, std::milli>(r1 - r0).count();
		end_ms += std::chrono::duration<double, std::milli>(r2 - r1).count();
		queue->executeCommandLists(list.get(), fence.get());
		queue->waitForCommandFence(fence.get());
		const auto t2 = std::chrono::steady_clock::now();
		record_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
		gpu_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
	}
	void Close() {
		ui.reset();
		framebuffer.reset();
		target.reset();
		fence.reset();
		list.reset();
		queue.reset();
		device.reset();
		interface.reset();
	}
};

Gpu gpu;
double chromium_ms = -1;

void BM_MenuFrameOnGpu(benchmark::State& state) {
	Rml::Context* context = Rml::GetContext("bench");
	Rml::ElementDocument* document = context->LoadDocumentFromMemory(
		"<rml><head><style>" + std::string(kSheet) + "</style></head><body style=\"width: 1920px; height: 1080px\">" + Markup() + "</body></rml>");
	document->Show();
	Rml::Element* cursor = document->GetElementById("cursor");
	double record_ms = 0, gpu_ms = 0, update_ms = 0, draws = 0, redrawn_pixels = 0, uploaded = 0;
	context->Update();
	gpu.Frame(context, record_ms, gpu_ms); // first frame: glyph atlas and pipelines
	record_ms = gpu_ms = 0;
	gpu.paint_ms = gpu.end_ms = 0;
	int i = 0;
	const auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		const auto t0 = std::chrono::steady_clock::now();
		cursor->SetProperty("top", std::to_string(CursorTop(i++)) + "px");
		context->Update();
		update_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
		gpu.Frame(context, record_ms, gpu_ms);
		draws += gpu.ui.impl()->draw_count();
		const tavel::RenderRect r = gpu.ui.impl()->redrawn_rect();
		redrawn_pixels += double(std::max(r.right - r.left, 0)) * double(std::max(r.bottom - r.top, 0));
		uploaded += gpu.ui.impl()->uploaded_vertex_count();
	}
	const double n = double(state.iterations());
	const double engine_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
	state.counters["update_ms"] = update_ms / n;
	state.counters["render_record_ms"] = record_ms / n;
	state.counters["gpu_wait_ms"] = gpu_ms / n;
	// Of the recording: the engine painting through the interface, and the interface's end of frame.
	state.counters["paint_ms"] = gpu.paint_ms / n;
	state.counters["end_ms"] = gpu.end_ms / n;
	state.counters["draws_per_frame"] = draws / n;
	// How much of the UI picture each frame draws again, and the vertices it uploads for that.
	state.counters["redrawn_fraction"] = redrawn_pixels / n / (double(W) * H);
	state.counters["uploaded_vertices"] = uploaded / n;
	ReportAgainstChromium(state, engine_ms, chromium_ms);
	document->Close();
	context->Update();
}
BENCHMARK(BM_MenuFrameOnGpu)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A frame with nothing shown: what clearing and submitting 1920×1080 costs by itself.
void BM_EmptyFrameOnGpu(benchmark::State& state) {
	Rml::Context* context = Rml::GetContext("bench");
	double record_ms = 0, gpu_ms = 0;
	for (auto _ : state) {
		context->Update();
		gpu.Frame(context, record_ms, gpu_ms);
	}
	state.counters["gpu_wait_ms"] = gpu_ms / double(state.iterations());
}
BENCHMARK(BM_EmptyFrameOnGpu)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
	benchmark::Initialize(&argc, argv);
	if (!gpu.Open()) {
		std::printf("no Vulkan device\n");
		return 1;
	}
	InitialiseQuietRml(gpu.ui.get_rml_interface());
	if (!Rml::LoadFontFace(kFace))
		std::printf("fonts-inter missing: text is not drawn\n");
	Rml::CreateContext("bench", Rml::Vector2i(W, H));
	chromium_ms = ChromiumFrameMilliseconds(300);
	std::printf("chromium: %.4f ms per animation frame (style, layout, paint, raster, draw)\n", chromium_ms);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	Rml::Shutdown();
	gpu.Close();
	return 0;
}
