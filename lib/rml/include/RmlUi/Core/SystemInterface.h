#pragma once
#include "Log.h"
#include "Types.h"

namespace Rml {

// What the engine asks of its host: time, logging, paths, cursors, clipboard, keyboard.
class SystemInterface {
public:
	SystemInterface();
	virtual ~SystemInterface();
	// Seconds since an arbitrary start.
	virtual double GetElapsedTime();
	virtual int TranslateString(String& translated, const String& input);
	// Resolves path against the folder of document_path unless path is absolute.
	virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
	virtual bool LogMessage(Log::Type type, const String& message);
	virtual void SetMouseCursor(const String& cursor_name);
	virtual void SetClipboardText(const String& text);
	virtual void GetClipboardText(String& text);
	virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
	virtual void DeactivateKeyboard();

private:
	double start_;
	String clipboard_;
};

} // namespace Rml
