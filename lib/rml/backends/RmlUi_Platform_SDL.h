#pragma once
// The SDL2 platform of the UI document engine: a system interface (time, cursors, clipboard,
// on-screen keyboard and text input) and the translation of SDL events into context input.
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/SystemInterface.h>
#include <SDL.h>

class SystemInterface_SDL : public Rml::SystemInterface {
public:
	SystemInterface_SDL();
	~SystemInterface_SDL() override;
	// The window whose text-input area follows the caret.
	void SetWindow(SDL_Window* window) { window_ = window; }

	double GetElapsedTime() override;
	void SetMouseCursor(const Rml::String& cursor_name) override;
	void SetClipboardText(const Rml::String& text) override;
	void GetClipboardText(Rml::String& text) override;
	void ActivateKeyboard(Rml::Vector2f caret_position, float line_height) override;
	void DeactivateKeyboard() override;

private:
	SDL_Window* window_ = nullptr;
	SDL_Cursor* cursor_default_ = nullptr;
	SDL_Cursor* cursor_move_ = nullptr;
	SDL_Cursor* cursor_pointer_ = nullptr;
	SDL_Cursor* cursor_resize_ = nullptr;
	SDL_Cursor* cursor_cross_ = nullptr;
	SDL_Cursor* cursor_text_ = nullptr;
	SDL_Cursor* cursor_unavailable_ = nullptr;
};

namespace RmlSDL {

// Feeds one SDL event to the context. Returns true when the application should still handle
// it (the context did not consume it).
bool InputEventHandler(Rml::Context* context, SDL_Window* window, SDL_Event& ev);
Rml::Input::KeyIdentifier ConvertKey(int sdl_key);
int ConvertMouseButton(int sdl_mouse_button);
// The engine's modifier flags for SDL's current modifier state.
int GetKeyModifierState();

} // namespace RmlSDL
