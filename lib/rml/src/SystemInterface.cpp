/*
 * Default behaviour for the host interfaces: time, paths, logging, an in-process clipboard and
 * whole-file loading. File loading is built on the Open, Seek, Tell, Read and Close calls of the
 * interface, while the cursor and keyboard hooks do nothing until overridden.
 */
#include <RmlUi/Core/FileInterface.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/SystemInterface.h>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace Rml {

// A steady clock does not jump when the system time is changed, so elapsed time cannot run
// backwards.
static double SteadySeconds() {
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SystemInterface::SystemInterface() : start_(SteadySeconds()) {}
SystemInterface::~SystemInterface() = default;
double SystemInterface::GetElapsedTime() { return SteadySeconds() - start_; }

// Returns the number of substitutions, zero here as the text passes through unchanged.
int SystemInterface::TranslateString(String& translated, const String& input) {
	translated = input;
	return 0;
}

// Empty paths, rooted paths and URLs stay as they are. Others replace the file name of the
// document: "ui/menu.rml" with "a.png" gives "ui/a.png".
void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
	if (path.empty() || path[0] == '/' || path.find("://") != String::npos) {
		translated_path = path;
		return;
	}
	size_t slash = document_path.find_last_of("/\\");
	translated_path = slash == String::npos ? path : document_path.substr(0, slash + 1) + path;
}

bool SystemInterface::LogMessage(Log::Type type, const String& message) {
	static const char* const prefixes[] = {"[Rml]", "[Rml Error]", "[Rml Assert]", "[Rml Warning]", "[Rml Info]", "[Rml Debug]"};
	const char* prefix = type >= 0 && type < Log::LT_MAX ? prefixes[type] : "[Rml]";
	std::cerr << prefix << " " << message << "\n";
	return true;
}

void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String& text) { clipboard_ = text; }
void SystemInterface::GetClipboardText(String& text) { text = clipboard_; }
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

// Restores the read position, so it can be called in the middle of reading.
size_t FileInterface::Length(FileHandle file) {
	size_t current = Tell(file);
	Seek(file, 0, SEEK_END);
	size_t length = Tell(file);
	Seek(file, long(current), SEEK_SET);
	return length;
}

// No document or style sheet comes near it; a larger "length" is a device or an error.
static constexpr size_t max_loaded_file_size = size_t(64) << 20;

// Failure leaves out_data untouched. An empty file succeeds, and a short read trims the text to
// the bytes received.
bool FileInterface::LoadFile(const String& path, String& out_data) {
	FileHandle handle = Open(path);
	if (!handle)
		return false;
	size_t length = Length(handle);
	if (length > max_loaded_file_size) {
		Close(handle);
		Log::Message(Log::LT_ERROR, "The file '%s' is not a document or style sheet (no length, or over 64 MiB).", path.c_str());
		return false;
	}
	out_data.resize(length);
	size_t read = length ? Read(out_data.data(), length, handle) : 0;
	Close(handle);
	out_data.resize(read);
	return true;
}

} // namespace Rml
