// Fuzz target for the markup and style-sheet parsers. The first byte picks what
// the rest is fed to: a whole document, a style sheet applied to a fixed
// document, inner markup, or a selector query. Each input must parse, style
// and unload without crashing, whatever it holds.
#include <RmlUi/Core.h>
#include <cstddef>
#include <cstdint>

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
		return Rml::CreateContext("fuzz", Rml::Vector2i(800, 600));
	}();
	return context;
}

const char* const kFixture = R"(<rml><head><style>div { width: 1px; }</style></head><body>
<div id="a" class="x y"><p>one <span class="x">two</span></p><item data-k="v"/><item/></div>
<list><item id="i1"/><item id="i2" class="late"><leaf/></item></list></body></rml>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (size == 0)
		return 0;
	Rml::Context* context = Engine();
	const Rml::String text(reinterpret_cast<const char*>(data) + 1, size - 1);
	switch (data[0] % 4) {
	case 0: {
		if (Rml::ElementDocument* document = context->LoadDocumentFromMemory(text, "fuzz.rml")) {
			document->Show();
			document->UpdateDocument();
			document->Close();
		}
		break;
	}
	case 1: {
		Rml::ElementDocument* document = context->LoadDocumentFromMemory(kFixture);
		document->SetStyleSheetContainer(Rml::Factory::InstanceStyleSheetString(text));
		document->UpdateDocument();
		document->GetElementById("a")->SetClass("z", true);
		document->UpdateDocument();
		document->Close();
		break;
	}
	case 2: {
		Rml::ElementDocument* document = context->CreateDocument();
		document->SetInnerRML(text);
		Rml::String round_trip = document->GetInnerRML();
		document->SetInnerRML(round_trip);
		document->UpdateDocument();
		document->Close();
		break;
	}
	default: {
		Rml::ElementDocument* document = context->LoadDocumentFromMemory(kFixture);
		Rml::ElementList found;
		document->QuerySelectorAll(found, text);
		for (Rml::Element* e : found)
			e->SetProperty("margin", text);
		document->UpdateDocument();
		document->Close();
		break;
	}
	}
	context->Update();
	return 0;
}
