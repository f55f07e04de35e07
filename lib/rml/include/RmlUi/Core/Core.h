#pragma once
#include "Event.h"
#include "StyleTypes.h"
#include "Types.h"

namespace Rml {

class SystemInterface;
class FileInterface;
class Plugin;
class FontEngineInterface;

bool Initialise();
void Shutdown();
String GetVersion();

void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
void SetFileInterface(FileInterface* file_interface);
FileInterface* GetFileInterface();
void SetTextInputHandler(TextInputHandler* handler);
TextInputHandler* GetTextInputHandler();

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr,
	TextInputHandler* text_input_handler = nullptr);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);
Context* GetContext(int index);
int GetNumContexts();

// Adds a font face read through the file interface. weight Auto takes the face's own weight;
// a fallback face supplies the characters other faces lack.
bool LoadFontFace(const String& file_path, bool fallback_face = false, Style::FontWeight weight = Style::FontWeight::Auto);

// Releases the texture loaded for a source name (from every render interface); false if none was held.
bool ReleaseTexture(const String& source);

// Calls OnInitialise at once when the engine is already initialised.
void RegisterPlugin(Plugin* plugin);
void UnregisterPlugin(Plugin* plugin);

EventId RegisterEventType(const String& type, bool interruptible, bool bubbles,
	DefaultActionPhase default_action_phase = DefaultActionPhase::None);

// Plugin notifications (engine internals).
namespace PluginRegistry {
	void NotifyDocumentOpen(Context* context, const String& document_path);
	void NotifyDocumentLoad(ElementDocument* document);
	void NotifyDocumentUnload(ElementDocument* document);
	void NotifyElementCreate(Element* element);
	void NotifyElementDestroy(Element* element);
} // namespace PluginRegistry

} // namespace Rml
