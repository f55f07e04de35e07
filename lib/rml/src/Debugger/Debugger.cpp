/*
 * Shows a panel describing the element under the mouse. A single Inspector is both a plugin, to
 * hear when its context or panel goes away, and an event listener on the context it is attached
 * to. Initialise registers and attaches it, SetContext moves it to another context, and mouse
 * events then refill the panel while it is visible.
 */
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/Plugin.h>
#include <RmlUi/Debugger.h>
#include <cstdio>

namespace Rml::Debugger {

namespace {
	// Escapes text for the panel's markup.
	String Escape(const String& s) {
		String out;
		for (char c : s) {
			if (c == '<')
				out += "&lt;";
			else if (c == '>')
				out += "&gt;";
			else if (c == '&')
				out += "&amp;";
			else
				out += c;
		}
		return out;
	}

	// Gives a selector-like name: a div with id "menu" and classes "a" and "b" becomes
	// "div#menu.a.b".
	String Describe(Element* e) {
		String s = e->GetTagName();
		if (!e->GetId().empty())
			s += "#" + e->GetId();
		for (const String& c : e->GetClassList())
			s += "." + c;
		return s;
	}

	// Shows the element under the mouse: its path, box and active pseudo-classes. Listens on the
	// context root, and forgets contexts and documents as the engine destroys them.
	class Inspector : public Plugin, public EventListener {
	public:
		int GetEventClasses() override { return EVT_BASIC | EVT_DOCUMENT; }
		// Plugins are told while the context is still alive, so Detach can still remove its
		// listeners and unload the panel.
		void OnContextDestroy(Context* context) override {
			if (context == context_)
				Detach();
		}
		// Covers a panel unloaded by someone else; without this, the next mouse event would use a
		// dead document.
		void OnDocumentUnload(ElementDocument* document) override {
			if (document == panel_)
				panel_ = nullptr;
		}
		// Rml::Shutdown drops every plugin: the next Initialise registers afresh.
		void OnShutdown() override {
			Detach();
			registered_ = false;
			visible_ = false;
		}

		bool Attach(Context* context) {
			// The old context is let go before the new one is checked, so a null context leaves
			// the inspector detached and returns false.
			Detach();
			if (!context)
				return false;
			context_ = context;
			panel_ = context->LoadDocumentFromMemory(
				"<rml><head><title>Debugger</title></head><body id='rmlui-debug-inspector' style='display: block; position: absolute; "
				"right: 0; top: 0; width: 320px; padding: 6px; background-color: #202020e0; color: #e0e0e0; font-size: 13px; z-index: 1000000'>"
				"<div id='element' style='display: block'></div><div id='box' style='display: block'></div>"
				"<div id='pseudo' style='display: block'></div></body></rml>",
				"[debugger]");
			if (!panel_)
				return false;
			// Mouse moves too: :hover is set only after the mouseover listeners ran.
			context->AddEventListener("mouseover", this);
			context->AddEventListener("mousemove", this);
			// The visible state outlives a change of context, and may also have been set before
			// any panel existed.
			if (visible_)
				panel_->Show();
			return true;
		}
		void Detach() {
			if (context_) {
				context_->RemoveEventListener("mouseover", this);
				context_->RemoveEventListener("mousemove", this);
				if (panel_)
					context_->UnloadDocument(panel_);
			}
			context_ = nullptr;
			panel_ = nullptr;
			inspected_ = nullptr;
		}
		void SetVisible(bool visible) {
			visible_ = visible;
			if (!panel_)
				return;
			if (visible)
				panel_->Show();
			else
				panel_->Hide();
		}
		bool IsVisible() const { return visible_ && panel_; }

		void ProcessEvent(Event& event) override {
			Element* target = event.GetTargetElement();
			// Events from the panel itself are skipped, or it would describe and rewrite its own
			// content under the mouse.
			if (!panel_ || !visible_ || !target || target->GetOwnerDocument() == panel_)
				return;
			inspected_ = target;
			String path;
			// Climbs and prepends, so the outermost name comes first, as in "div.list > p". The
			// element without a parent, the top of the tree, is left out.
			for (Element* e = target; e && e->GetParentNode(); e = e->GetParentNode())
				path = Describe(e) + (path.empty() ? "" : " > " + path);
			Set("element", path);
			const Vector2f pos = target->GetAbsoluteOffset(BoxArea::Border);
			const Vector2f size = target->GetBox().GetSize(BoxArea::Border);
			char box[160];
			std::snprintf(box, sizeof(box), "%g x %g at (%g, %g)", size.x, size.y, pos.x, pos.y);
			Set("box", box);
			String pseudo;
			for (const String& p : target->GetActivePseudoClasses())
				pseudo += (pseudo.empty() ? ":" : " :") + p;
			Set("pseudo", pseudo);
		}
		void Set(const String& id, const String& rml) {
			if (Element* e = panel_->GetElementById(id))
				e->SetInnerRML(Escape(rml));
		}

		// These pointers are not owned; Detach and the two destroy callbacks clear them.
		Context* context_ = nullptr;
		ElementDocument* panel_ = nullptr;
		Element* inspected_ = nullptr;
		bool visible_ = false;
		bool registered_ = false;
	};

	Inspector& TheInspector() {
		static Inspector inspector;
		return inspector;
	}
} // namespace

bool Initialise(Context* host_context) {
	Inspector& inspector = TheInspector();
	if (inspector.registered_) {
		Log::Message(Log::LT_WARNING, "The debugger is already initialised.");
		return false;
	}
	if (!host_context)
		return false;
	RegisterPlugin(&inspector);
	inspector.registered_ = true;
	return inspector.Attach(host_context);
}

void Shutdown() {
	Inspector& inspector = TheInspector();
	if (!inspector.registered_)
		return;
	// UnregisterPlugin calls OnShutdown, which detaches again; with the pointers already null that
	// second Detach does nothing.
	inspector.Detach();
	UnregisterPlugin(&inspector);
	inspector.registered_ = false;
	inspector.visible_ = false;
}

bool SetContext(Context* context) {
	Inspector& inspector = TheInspector();
	return inspector.registered_ && inspector.Attach(context);
}

void SetVisible(bool visibility) { TheInspector().SetVisible(visibility); }

bool IsVisible() { return TheInspector().IsVisible(); }

} // namespace Rml::Debugger
