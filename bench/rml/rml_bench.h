#pragma once
// What every UI engine benchmark starts with.
#include <RmlUi/Core.h>
#include <benchmark/benchmark.h>
#include <cstdio>

// Shows warnings and errors only, so the benchmark's own lines stay readable.
class QuietSystem : public Rml::SystemInterface {
public:
	bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
		if (type <= Rml::Log::LT_WARNING)
			std::fprintf(stderr, "%s\n", message.c_str());
		return true;
	}
};

// Starts the engine with the quiet system interface, and the render interface
// when there is one.
inline void InitialiseQuietRml(Rml::RenderInterface* render = nullptr) {
	static QuietSystem system;
	Rml::SetSystemInterface(&system);
	if (render)
		Rml::SetRenderInterface(render);
	Rml::Initialise();
}

// The engine's time per iteration, beside Chromium's and their ratio when
// Chromium ran.
inline void ReportAgainstChromium(benchmark::State& state, double engine_ms, double chromium_ms) {
	state.counters["engine_ms"] = engine_ms;
	if (chromium_ms > 0) {
		state.counters["chromium_ms"] = chromium_ms;
		state.counters["engine_over_chromium"] = engine_ms / chromium_ms;
	}
}
