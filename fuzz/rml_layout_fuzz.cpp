// fuzz-libs: rml
// Fuzz target for layout: a document with its style sheet, laid out at sizes
// and dp ratios taken from the input, then every element's geometry read, the
// points under a grid hit-tested and one element's style changed and laid out
// again. Nothing may crash, loop or leave a box with a non-finite size.
#include <RmlUi/Core.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

class QuietSystem : public Rml::SystemInterface {
public:
	bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

Rml::Context* Engine() {
	static QuietSystem system;
	static Rml::Context* context = [] {
		Rml::SetSystemInterface(&system);
		Rml::Initialise();
		// Text takes the measured path when the face is installed.
		const char* face = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
		if (std::filesystem::exists(face))
			Rml::LoadFontFace(face);
		return Rml::CreateContext("fuzz", Rml::Vector2i(800, 600));
	}();
	return context;
}

void Check(Rml::Element* e) {
	const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Margin);
	const Rml::Vector2f position = e->GetAbsoluteOffset(Rml::BoxArea::Border);
	if (!std::isfinite(size.x) || !std::isfinite(size.y) || !std::isfinite(position.x) || !std::isfinite(position.y))
		std::abort();
	(void)e->GetScrollWidth();
	(void)e->GetClientHeight();
	for (int i = 0; i < e->GetNumChildren(true); i++)
		Check(e->GetChild(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size < 3)
		return 0;
	Rml::Context* context = Engine();
	context->SetDimensions(Rml::Vector2i(1 + data[0] * 4, 1 + data[1] * 4));
	context->SetDensityIndependentPixelRatio(0.5f + float(data[2] % 8) * 0.25f);
	const Rml::String text(reinterpret_cast<const char*>(data) + 3, size - 3);
	if (Rml::ElementDocument* document = context->LoadDocumentFromMemory(text, "fuzz.rml")) {
		document->Show();
		context->Update();
		Check(document);
		for (int y = 0; y < 400; y += 97)
			for (int x = 0; x < 400; x += 97)
				(void)context->GetElementAtPoint(Rml::Vector2f(float(x), float(y)));
		Rml::ElementList all;
		document->QuerySelectorAll(all, "*");
		if (!all.empty()) {
			all[size % all.size()]->SetProperty("width", "37%");
			context->Update();
			Check(document);
		}
		context->UnloadDocument(document);
	}
	context->Update();
	return 0;
}
