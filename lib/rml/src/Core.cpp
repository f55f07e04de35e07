/*
 * Holds the library's process-wide state and the calls that start it, stop it and reach it. One
 * CoreState behind Core() keeps the interfaces in use, the contexts it owns and the plugins it
 * only points to. Interfaces set before Initialise are kept, and a missing system or file
 * interface gets a default; contexts can be created only afterwards. Context, document and element
 * notifications reach the plugins through ForPlugins, filtered by the classes each one asks for.
 * Shutdown destroys the contexts first, then clears the rest so that Initialise can run again.
 */
#include "Render/GlyphAtlas.h"
#include "Render/TextureDatabase.h"
#include "Text/FontEngine.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/FileInterface.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/Plugin.h>
#include <RmlUi/Core/StyleSheetSpecification.h>
#include <RmlUi/Core/SystemInterface.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Rml {

namespace {
	// Serves files through C stdio. A handle is the FILE pointer itself cast to FileHandle, so 0
	// means the open failed.
	class DefaultFileInterface : public FileInterface {
	public:
		// Only regular files: a folder opens and has no length, a FIFO blocks the
		// open. Opened without blocking, the type checked on the descriptor itself.
		FileHandle Open(const String& path) override {
			const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
			if (fd < 0)
				return 0;
			struct stat st {};
			if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
				::close(fd);
				return 0;
			}
			::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
			// From here the FILE owns the descriptor and fclose in Close releases both. If fdopen
			// fails nothing owns it, hence the explicit close, and the null pointer becomes handle
			// 0.
			FILE* file = ::fdopen(fd, "rb");
			if (!file)
				::close(fd);
			return FileHandle(file);
		}
		void Close(FileHandle file) override { std::fclose(reinterpret_cast<FILE*>(file)); }
		// With an item size of 1 fread counts bytes, so a short read at the end of the file
		// reports what was delivered.
		size_t Read(void* buffer, size_t size, FileHandle file) override { return std::fread(buffer, 1, size, reinterpret_cast<FILE*>(file)); }
		bool Seek(FileHandle file, long offset, int origin) override { return std::fseek(reinterpret_cast<FILE*>(file), offset, origin) == 0; }
		size_t Tell(FileHandle file) override { return size_t(std::ftell(reinterpret_cast<FILE*>(file))); }
	};

	// The interface pointers are borrowed from the host, unless they point at one of the two
	// defaults owned here.
	struct CoreState {
		bool initialised = false;
		SystemInterface* system_interface = nullptr;
		RenderInterface* render_interface = nullptr;
		FileInterface* file_interface = nullptr;
		TextInputHandler* text_input_handler = nullptr;
		std::unique_ptr<SystemInterface> default_system;
		std::unique_ptr<FileInterface> default_files;
		std::vector<std::unique_ptr<Context>> contexts;
		// Not owned. RegisterPlugin keeps each pointer in the list at most once.
		std::vector<Plugin*> plugins;
	};
	CoreState& Core() {
		static CoreState core;
		return core;
	}

	// Walks a copy, because a callback may register or unregister plugins. One added during the
	// round is not called in it; one removed still may be, so it has to stay alive until the round
	// ends.
	template <typename F> void ForPlugins(int event_class, F&& f) {
		std::vector<Plugin*> plugins = Core().plugins;
		for (Plugin* plugin : plugins)
			if (plugin->GetEventClasses() & event_class)
				f(plugin);
	}
} // namespace

bool Initialise() {
	CoreState& core = Core();
	if (core.initialised)
		return true;
	if (!core.system_interface) {
		core.default_system = std::make_unique<SystemInterface>();
		core.system_interface = core.default_system.get();
	}
	if (!core.file_interface) {
		core.default_files = std::make_unique<DefaultFileInterface>();
		core.file_interface = core.default_files.get();
	}
	// Shutdown takes these three down in the reverse order.
	EventSpecificationInterface::Initialize();
	StyleSheetSpecification::Initialise();
	Factory::Initialise();
	// Set before the plugins are told, so that OnInitialise can already create contexts. A plugin
	// registered from inside such a callback is initialised by RegisterPlugin and is missing from
	// the copy ForPlugins walks, so it is not initialised twice.
	core.initialised = true;
	ForPlugins(Plugin::EVT_BASIC, [](Plugin* p) { p->OnInitialise(); });
	return true;
}

void Shutdown() {
	CoreState& core = Core();
	if (!core.initialised)
		return;
	// Each context leaves the list before the plugins hear of it: during OnContextDestroy it is
	// alive, but GetContext no longer finds it. Testing the list anew each time also covers
	// callbacks that add or remove contexts.
	while (!core.contexts.empty()) {
		std::unique_ptr<Context> context = std::move(core.contexts.back());
		core.contexts.pop_back();
		ForPlugins(Plugin::EVT_BASIC, [&](Plugin* p) { p->OnContextDestroy(context.get()); });
		context.reset();
	}
	ForPlugins(Plugin::EVT_BASIC, [](Plugin* p) { p->OnShutdown(); });
	core.plugins.clear();
	Factory::Shutdown();
	// The releases run while the interface pointers are still set; they are cleared only below.
	GlyphAtlas::ReleaseAll();
	TextureDatabase::ReleaseAll();
	StyleSheetSpecification::Shutdown();
	EventSpecificationInterface::Shutdown();
	FontEngine::Shutdown();
	core.initialised = false;
	// Host interfaces are forgotten too and must be set again before the next Initialise. The
	// pointers go before the defaults are destroyed, so no getter can return a dead one.
	core.system_interface = nullptr;
	core.file_interface = nullptr;
	core.render_interface = nullptr;
	core.text_input_handler = nullptr;
	core.default_system.reset();
	core.default_files.reset();
}

String GetVersion() { return "6.1"; }

bool ReleaseTexture(const String& source) { return TextureDatabase::Release(source); }

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight) {
	return FontEngine::LoadFace(file_path, fallback_face, weight);
}

void SetSystemInterface(SystemInterface* system_interface) { Core().system_interface = system_interface; }
SystemInterface* GetSystemInterface() { return Core().system_interface; }
void SetRenderInterface(RenderInterface* render_interface) { Core().render_interface = render_interface; }
RenderInterface* GetRenderInterface() { return Core().render_interface; }
void SetFileInterface(FileInterface* file_interface) { Core().file_interface = file_interface; }
FileInterface* GetFileInterface() { return Core().file_interface; }
void SetTextInputHandler(TextInputHandler* handler) { Core().text_input_handler = handler; }
TextInputHandler* GetTextInputHandler() { return Core().text_input_handler; }

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface, TextInputHandler* text_input_handler) {
	CoreState& core = Core();
	if (!core.initialised) {
		Log::Message(Log::LT_ERROR, "Cannot create context '%s' before initialisation.", name.c_str());
		return nullptr;
	}
	if (GetContext(name)) {
		Log::Message(Log::LT_WARNING, "A context named '%s' exists already.", name.c_str());
		return nullptr;
	}
	// An argument wins over the global setting. The global is read now, so a later
	// SetRenderInterface does not change what this context was given.
	auto context = std::make_unique<Context>(name, render_interface ? render_interface : core.render_interface,
		text_input_handler ? text_input_handler : core.text_input_handler);
	context->SetDimensions(dimensions);
	Context* result = context.get();
	// Stored before the plugins are told, so that they can look it up by name. The list owns the
	// context; the returned pointer is valid until RemoveContext or Shutdown.
	core.contexts.push_back(std::move(context));
	ForPlugins(Plugin::EVT_BASIC, [&](Plugin* p) { p->OnContextCreate(result); });
	return result;
}

bool RemoveContext(const String& name) {
	auto& contexts = Core().contexts;
	for (auto it = contexts.begin(); it != contexts.end(); ++it) {
		if ((*it)->GetName() == name) {
			// Kept alive here through the notification and destroyed on return, after which
			// pointers to it dangle.
			std::unique_ptr<Context> context = std::move(*it);
			contexts.erase(it);
			ForPlugins(Plugin::EVT_BASIC, [&](Plugin* p) { p->OnContextDestroy(context.get()); });
			return true;
		}
	}
	return false;
}

Context* GetContext(const String& name) {
	for (auto& context : Core().contexts)
		if (context->GetName() == name)
			return context.get();
	return nullptr;
}

// The index follows creation order, and a removal shifts the later ones down: of three contexts,
// removing 0 turns 1 into 0.
Context* GetContext(int index) {
	auto& contexts = Core().contexts;
	return index >= 0 && size_t(index) < contexts.size() ? contexts[size_t(index)].get() : nullptr;
}

int GetNumContexts() { return int(Core().contexts.size()); }

void RegisterPlugin(Plugin* plugin) {
	CoreState& core = Core();
	if (!plugin || std::find(core.plugins.begin(), core.plugins.end(), plugin) != core.plugins.end())
		return;
	core.plugins.push_back(plugin);
	// A plugin registered late is initialised at once, an early one by Initialise. Contexts that
	// exist already are not announced to it.
	if (core.initialised && (plugin->GetEventClasses() & Plugin::EVT_BASIC))
		plugin->OnInitialise();
}

void UnregisterPlugin(Plugin* plugin) {
	auto& plugins = Core().plugins;
	auto it = std::find(plugins.begin(), plugins.end(), plugin);
	if (it == plugins.end())
		return;
	plugins.erase(it);
	if (plugin->GetEventClasses() & Plugin::EVT_BASIC)
		plugin->OnShutdown();
}

EventId RegisterEventType(const String& type, bool interruptible, bool bubbles, DefaultActionPhase default_action_phase) {
	return EventSpecificationInterface::InsertOrReplaceCustom(type, interruptible, bubbles, default_action_phase);
}

void PluginRegistry::NotifyDocumentOpen(Context* context, const String& path) {
	ForPlugins(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentOpen(context, path); });
}
void PluginRegistry::NotifyDocumentLoad(ElementDocument* document) {
	ForPlugins(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentLoad(document); });
}
void PluginRegistry::NotifyDocumentUnload(ElementDocument* document) {
	ForPlugins(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentUnload(document); });
}
void PluginRegistry::NotifyElementCreate(Element* element) {
	ForPlugins(Plugin::EVT_ELEMENT, [&](Plugin* p) { p->OnElementCreate(element); });
}
void PluginRegistry::NotifyElementDestroy(Element* element) {
	ForPlugins(Plugin::EVT_ELEMENT, [&](Plugin* p) { p->OnElementDestroy(element); });
}

Plugin::~Plugin() = default;
// A plugin that does not narrow this is called for each element created and destroyed as well.
int Plugin::GetEventClasses() { return EVT_ALL; }
void Plugin::OnInitialise() {}
void Plugin::OnShutdown() {}
void Plugin::OnContextCreate(Context*) {}
void Plugin::OnContextDestroy(Context*) {}
void Plugin::OnDocumentOpen(Context*, const String&) {}
void Plugin::OnDocumentLoad(ElementDocument*) {}
void Plugin::OnDocumentUnload(ElementDocument*) {}
void Plugin::OnElementCreate(Element*) {}
void Plugin::OnElementDestroy(Element*) {}

static void Send(Log::Type type, const String& message) {
	if (SystemInterface* system = GetSystemInterface())
		system->LogMessage(type, message);
	else
		std::fprintf(stderr, "%s\n", message.c_str());
}

void Log::Message(Type type, const char* format, ...) {
	// A longer message is cut to 2047 characters and the terminator.
	char buffer[2048];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	Send(type, buffer);
}

void Log::ParseError(const String& filename, int line_number, const char* format, ...) {
	char buffer[2048];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	Send(LT_WARNING, filename + ":" + std::to_string(line_number) + ": " + buffer);
}

} // namespace Rml
