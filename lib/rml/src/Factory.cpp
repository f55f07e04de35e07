/*
 * Builds elements, documents and style sheets from names, markup and files. Parsed markup nodes go
 * through BuildChildren, which makes each element with InstanceElement and text with
 * InstanceElementText. InstanceElement looks up the instancer registered for a name and falls back
 * to the general one. The instancer table and the style sheet cache live in one state object,
 * created on first use and dropped by Shutdown.
 */
#include "MarkupParser.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/DocumentHeader.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementInstancer.h>
#include <RmlUi/Core/Elements/ElementFormControlInput.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>
#include <RmlUi/Core/Elements/ElementImage.h>
#include <RmlUi/Core/Elements/ElementSVG.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/FileInterface.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/Stream.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheetContainer.h>
#include <RmlUi/Core/SystemInterface.h>
#include <unordered_map>

namespace Rml {

namespace {
	// The map stores plain pointers, some of them to the instancers that are members here, so the
	// object must stay at one address. Instancers registered from outside are not owned and have
	// to outlive their use.
	struct FactoryState {
		ElementInstancerGeneric<Element> element_instancer;
		ElementInstancerGeneric<ElementDocument> document_instancer;
		ElementInstancerGeneric<ElementText> text_instancer;
		ElementInstancerGeneric<ElementImage> image_instancer;
		ElementInstancerGeneric<ElementFormControlInput> input_instancer;
		ElementInstancerGeneric<ElementFormControlTextArea> textarea_instancer;
		ElementInstancerGeneric<ElementFormControlSelect> select_instancer;
		ElementInstancerGeneric<ElementSVG> svg_instancer;
		std::unordered_map<String, ElementInstancer*> instancers;
		EventListenerInstancer* event_listener_instancer = nullptr;
		std::unordered_map<String, SharedPtr<StyleSheetContainer>> style_sheet_cache;
	};
	std::unique_ptr<FactoryState> state;

	// Creates the state on demand. A call after Shutdown therefore starts again with just the
	// built-in instancers and an empty cache.
	FactoryState& State() {
		if (!state)
			Factory::Initialise();
		return *state;
	}

	// Empty text counts as whitespace.
	bool IsWhitespaceOnly(const String& text) {
		for (char c : text)
			if (!StringUtilities::IsWhitespace(c))
				return false;
		return true;
	}

	// Works depth first and attaches each element before building its children, so they are added
	// to a parent that is already in place.
	void BuildChildren(Element* parent, const std::vector<MarkupNode>& nodes) {
		for (const MarkupNode& node : nodes) {
			if (node.is_text) {
				Factory::InstanceElementText(parent, node.text);
				continue;
			}
			ElementPtr element = Factory::InstanceElement(parent, node.tag, node.tag, node.attributes);
			// Skipping the node also skips its children, while its siblings are still built.
			if (!element) {
				Log::Message(Log::LT_ERROR, "No element could be made for the tag <%s>.", node.tag.c_str());
				continue;
			}
			// Refused at the depth cap: its subtree goes with it.
			if (Element* added = parent->AppendChild(std::move(element)))
				BuildChildren(added, node.children);
		}
	}

	// Joins the text in document order and drops the tags: A<b>B</b>C becomes ABC.
	String NodeText(const MarkupNode& node) {
		String text;
		for (const MarkupNode& child : node.children)
			text += child.is_text ? child.text : NodeText(child);
		return text;
	}

	// Collects title, style sheets and scripts in document order, linked and inline sheets in the
	// same list. Line numbers go along with sheets and scripts. Text and other tags in the head
	// are ignored.
	void ReadHead(const MarkupNode& head, DocumentHeader& header, const String& source) {
		for (const MarkupNode& node : head.children) {
			if (node.is_text)
				continue;
			if (node.tag == "title") {
				header.title = StringUtilities::StripWhitespace(NodeText(node));
			} else if (node.tag == "link") {
				// The type is compared in lower case. A missing type becomes an empty string,
				// which does not match, so such a link is reported if it has an href and is
				// skipped silently if not.
				String type = StringUtilities::ToLower(Get(node.attributes, "type", String()));
				String href = Get(node.attributes, "href", String());
				if ((type == "text/rcss" || type == "text/css") && !href.empty())
					header.rcss.push_back({href, String(), false, node.line});
				else if (!href.empty())
					Log::ParseError(source, node.line, "Ignored <link> of type '%s'.", type.c_str());
			} else if (node.tag == "style") {
				// Inline rules take the line of their first child, because the text may start
				// further down than the tag.
				header.rcss.push_back({source, NodeText(node), true, node.children.empty() ? node.line : node.children[0].line});
			} else if (node.tag == "script") {
				// The script counts as inline exactly when it has no src attribute, even if the
				// attribute is present but empty.
				header.scripts.push_back({Get(node.attributes, "src", String()), NodeText(node), !node.attributes.count("src"), node.line});
			}
		}
	}
} // namespace

// Does nothing when the state exists, so repeated calls keep registered instancers and cached
// sheets.
bool Factory::Initialise() {
	if (state)
		return true;
	state = std::make_unique<FactoryState>();
	state->instancers["*"] = &state->element_instancer;
	state->instancers["body"] = &state->document_instancer;
	state->instancers["#text"] = &state->text_instancer;
	state->instancers["img"] = &state->image_instancer;
	state->instancers["input"] = &state->input_instancer;
	state->instancers["textarea"] = &state->textarea_instancer;
	state->instancers["select"] = &state->select_instancer;
	state->instancers["svg"] = &state->svg_instancer;
	return true;
}

// Destroys the built-in instancers too. Elements were given a pointer to their instancer, so those
// made by built-in ones should be released first.
void Factory::Shutdown() { state.reset(); }

// Names are stored in lower case, which GetElementInstancer relies on. An existing entry, built-in
// or not, is replaced, and registering null sends the name back to the general instancer.
void Factory::RegisterElementInstancer(const String& name, ElementInstancer* instancer) {
	State().instancers[StringUtilities::ToLower(name)] = instancer;
}

// Tries the tag as written, then in lower case, then "*". The first try avoids building a
// lower-case copy for the usual spelling.
ElementInstancer* Factory::GetElementInstancer(const String& tag) {
	FactoryState& s = State();
	auto it = s.instancers.find(tag);
	if (it == s.instancers.end())
		it = s.instancers.find(StringUtilities::ToLower(tag));
	if (it == s.instancers.end() || !it->second)
		it = s.instancers.find("*");
	return it != s.instancers.end() ? it->second : nullptr;
}

// The instancer's name and the tag are separate so that a document can be made by a custom
// instancer and still be a body element. Attributes are set before plugins are told, so they see
// them in place.
ElementPtr Factory::InstanceElement(Element* parent, const String& instancer_name, const String& tag, const XMLAttributes& attributes) {
	ElementInstancer* instancer = GetElementInstancer(instancer_name);
	if (!instancer)
		return nullptr;
	ElementPtr element = instancer->InstanceElement(parent, tag, attributes);
	if (!element)
		return nullptr;
	element->SetInstancer(instancer);
	element->SetAttributes(attributes);
	PluginRegistry::NotifyElementCreate(element.get());
	return element;
}

// Blank text makes no element and still returns true, because there was nothing to do.
bool Factory::InstanceElementText(Element* parent, const String& input) {
	if (!parent || IsWhitespaceOnly(input))
		return true;
	// Starts as the original, so the text is kept as it is when there is no system interface.
	String text = input;
	if (SystemInterface* system = GetSystemInterface())
		system->TranslateString(text, input);
	ElementPtr element = InstanceElement(parent, "#text", "#text", XMLAttributes());
	// Another instancer may be registered for #text, so the type is checked. On failure the
	// element is released when the function returns.
	auto* text_element = dynamic_cast<ElementText*>(element.get());
	if (!text_element) {
		Log::Message(Log::LT_ERROR, "The #text instancer did not make a text element.");
		return false;
	}
	text_element->SetText(text);
	parent->AppendChild(std::move(element));
	return true;
}

// Builds whatever the parser produced even if it reported a failure, so false can come with
// children already added to the parent.
bool Factory::InstanceElementStream(Element* parent, Stream* stream) {
	if (!parent || !stream)
		return false;
	String text;
	stream->ReadAll(text);
	MarkupNode root;
	bool ok = MarkupParser::Parse(text, stream->GetSourceURL().GetURL(), 1, root);
	BuildChildren(parent, root.children);
	return ok;
}

// A document is made even from incomplete markup: problems are logged, and content found outside
// the body is added to it. Null means that there was no stream or that the instancer did not make
// a document.
ElementPtr Factory::InstanceDocumentStream(Context* context, Stream* stream, const String& document_base_tag) {
	if (!stream)
		return nullptr;
	String text;
	stream->ReadAll(text);
	const String source = stream->GetSourceURL().GetURL();
	MarkupNode root;
	MarkupParser::Parse(text, source, 1, root);

	// <rml> wraps the document when present.
	const std::vector<MarkupNode>* top = &root.children;
	for (const MarkupNode& node : root.children)
		if (!node.is_text && node.tag == "rml") {
			// The first <rml> node is used, and what stands beside it is not looked at.
			top = &node.children;
			break;
		}

	DocumentHeader header;
	header.source = source;
	const MarkupNode* body = nullptr;
	// Points into root, which must stay unchanged until the elements are built.
	std::vector<const MarkupNode*> stray;
	for (const MarkupNode& node : *top) {
		if (node.is_text) {
			if (!IsWhitespaceOnly(node.text))
				stray.push_back(&node);
		} else if (node.tag == "head")
			ReadHead(node, header, source);
		else if (node.tag == "body" && !body)
			body = &node;
		else
			stray.push_back(&node);
	}
	if (!body)
		Log::ParseError(source, 1, "Markup error: the document has no <body>.");
	if (!stray.empty())
		Log::ParseError(source, stray.front()->line, "Markup error: content outside <body> is placed in the body.");

	// Without a body the document is still made, with no attributes.
	ElementPtr element = InstanceElement(nullptr, document_base_tag, "body", body ? body->attributes : XMLAttributes());
	auto* document = dynamic_cast<ElementDocument*>(element.get());
	if (!document) {
		Log::Message(Log::LT_ERROR, "The instancer '%s' did not make a document.", document_base_tag.c_str());
		return nullptr;
	}
	// Context and header are set before the children are built, so these join a document that
	// already has both.
	document->context_ = context;
	document->ProcessHeader(&header);
	if (body)
		BuildChildren(document, body->children);
	// Stray content follows the body's own children. Each node is copied because BuildChildren
	// takes a vector.
	for (const MarkupNode* node : stray)
		BuildChildren(document, std::vector<MarkupNode>{*node});
	return element;
}

SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetString(const String& string) {
	auto container = MakeShared<StyleSheetContainer>();
	container->LoadStyleSheetContainer(string, "[style sheet from memory]");
	return container;
}

// The cache key is the name as given, so two spellings of one path are loaded separately. Callers
// using the same name share one container. A file that cannot be opened is not cached, so the next
// call tries again.
SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetFile(const String& file_name) {
	FactoryState& s = State();
	auto it = s.style_sheet_cache.find(file_name);
	if (it != s.style_sheet_cache.end())
		return it->second;
	String data;
	FileInterface* files = GetFileInterface();
	if (!files || !files->LoadFile(file_name, data)) {
		Log::Message(Log::LT_ERROR, "Failed to open the style sheet '%s'.", file_name.c_str());
		return nullptr;
	}
	auto container = MakeShared<StyleSheetContainer>();
	container->LoadStyleSheetContainer(data, file_name);
	s.style_sheet_cache[file_name] = container;
	return container;
}

// Neither reads nor fills the cache, and returns null when loading fails.
SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetStream(Stream* stream) {
	auto container = MakeShared<StyleSheetContainer>();
	if (!container->LoadStyleSheetContainer(stream))
		return nullptr;
	return container;
}

// Containers still held elsewhere stay alive through their shared pointers; later file requests
// load again.
void Factory::ClearStyleSheetCache() { State().style_sheet_cache.clear(); }

void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) { State().event_listener_instancer = instancer; }

// Gives null when no instancer is registered, so the caller must expect that.
EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
	EventListenerInstancer* instancer = State().event_listener_instancer;
	return instancer ? instancer->InstanceEventListener(value, element) : nullptr;
}

} // namespace Rml
