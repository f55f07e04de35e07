// fuzz-libs: rml
// Fuzz target for layout: a document with its style sheet, laid out at sizes
// and dp ratios taken from the input, then every element's geometry read, the
// points under a grid hit-tested, one element's style and text changed and laid
// out again (which must give what a full layout gives), then wheel steps,
// presses and drags, and scrolls into view. Nothing may crash, loop or leave a
// box with a non-finite size.
#include <RmlUi/Core.h>
#include <RmlUi/Core/ElementText.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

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

// Every box, offset and scroll size in the document, in tree order.
void Collect(Rml::Element* e, std::vector<float>& out) {
	const Rml::Box& box = e->GetBox();
	const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
	for (float v : {at.x, at.y, box.GetSize().x, box.GetSize().y, box.GetEdge(Rml::BoxArea::Padding, Rml::BoxEdge::Left),
			 box.GetEdge(Rml::BoxArea::Margin, Rml::BoxEdge::Top), e->GetClientWidth(), e->GetClientHeight(), e->GetScrollWidth(),
			 e->GetScrollHeight()})
		out.push_back(v);
	for (int i = 0; i < e->GetNumChildren(true); i++)
		Collect(e->GetChild(i), out);
}

std::vector<float> Boxes(Rml::Element* e) {
	std::vector<float> out;
	Collect(e, out);
	return out;
}

// Positions are sums taken in another order when a subtree keeps its boxes: equal to rounding.
bool Close(const std::vector<float>& a, const std::vector<float>& b) {
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++)
		if (!(std::fabs(a[i] - b[i]) <= 0.01f + 1e-5f * std::fabs(a[i])))
			return false;
	return true;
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
			// A change laid out on its own must give the boxes a full layout gives (a change of the
			// context's size lays out everything).
			all[size % all.size()]->SetProperty("width", "37%");
			if (auto* text = dynamic_cast<Rml::ElementText*>(all[(size / 7) % all.size()]->GetFirstChild()))
				text->SetText(text->GetText() + " more words");
			context->Update();
			Check(document);
			const std::vector<float> incremental = Boxes(document);
			const Rml::Vector2i dimensions = context->GetDimensions();
			context->SetDimensions(dimensions + Rml::Vector2i(1, 0));
			context->Update();
			context->SetDimensions(dimensions);
			context->Update();
			if (!Close(Boxes(document), incremental))
				std::abort();

			// Scrolling: wheel steps over a few points, then into view and back.
			for (int i = 0; i < 3; i++) {
				context->ProcessMouseMove(data[i] * 3, data[(i + 1) % 3] * 2, 0);
				context->ProcessMouseWheel(Rml::Vector2f(float(int(data[i] % 5) - 2), float(int(data[2 - i] % 7) - 3)), 0);
				// Presses on whatever lies there, scrollbar parts included, and a drag.
				context->ProcessMouseButtonDown(0, 0);
				context->ProcessMouseMove(data[(i + 1) % 3] * 3, data[i] * 2, 0);
				context->ProcessMouseButtonUp(0, 0);
				context->Update();
			}
			Rml::Element* target = all[(size / 3) % all.size()];
			target->ScrollIntoView(Rml::ScrollIntoViewOptions(Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Center,
				data[2] & 1 ? Rml::ScrollBehavior::Smooth : Rml::ScrollBehavior::Instant));
			context->Update();
			target->ScrollTo(Rml::Vector2f(-5, 1e9f));
			context->Update();
			Check(document);
		}
		context->UnloadDocument(document);
	}
	context->Update();
	return 0;
}
