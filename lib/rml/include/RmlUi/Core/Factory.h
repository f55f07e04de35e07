#pragma once
#include "Dictionary.h"
#include "Types.h"

namespace Rml {

class EventListenerInstancer;
class Stream;

// Creates elements by tag, text nodes, documents, style sheets and attribute listeners.
class Factory {
public:
	static bool Initialise();
	static void Shutdown();

	// Not owned; "*" is the fallback for unknown tags. Names are lower-cased.
	static void RegisterElementInstancer(const String& name, ElementInstancer* instancer);
	static ElementInstancer* GetElementInstancer(const String& tag);
	static ElementPtr InstanceElement(Element* parent, const String& instancer, const String& tag, const XMLAttributes& attributes);
	static bool InstanceElementText(Element* parent, const String& text);
	// Parses markup and appends what it builds to the parent.
	static bool InstanceElementStream(Element* parent, Stream* stream);
	static ElementPtr InstanceDocumentStream(Context* context, Stream* stream, const String& document_base_tag);

	static SharedPtr<StyleSheetContainer> InstanceStyleSheetString(const String& string);
	// Cached by path, so documents that link one file share it.
	static SharedPtr<StyleSheetContainer> InstanceStyleSheetFile(const String& file_name);
	static SharedPtr<StyleSheetContainer> InstanceStyleSheetStream(Stream* stream);
	static void ClearStyleSheetCache();

	static void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
	static EventListener* InstanceEventListener(const String& value, Element* element);
};

} // namespace Rml
