#pragma once
#include "Types.h"

namespace Rml {

// Hooks into the engine's life cycle; the classes a plugin returns pick what it hears.
class Plugin {
public:
	enum EventClasses { EVT_BASIC = 1 << 0, EVT_DOCUMENT = 1 << 1, EVT_ELEMENT = 1 << 2, EVT_ALL = EVT_BASIC | EVT_DOCUMENT | EVT_ELEMENT };

	virtual ~Plugin();
	virtual int GetEventClasses();
	virtual void OnInitialise();
	virtual void OnShutdown();
	virtual void OnContextCreate(Context* context);
	virtual void OnContextDestroy(Context* context);
	virtual void OnDocumentOpen(Context* context, const String& document_path);
	// Before the document's load event.
	virtual void OnDocumentLoad(ElementDocument* document);
	// After its unload event.
	virtual void OnDocumentUnload(ElementDocument* document);
	virtual void OnElementCreate(Element* element);
	virtual void OnElementDestroy(Element* element);
};

} // namespace Rml
