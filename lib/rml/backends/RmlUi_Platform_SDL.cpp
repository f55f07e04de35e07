/*
 * Bridges SDL2 and the UI engine in both directions. The engine calls the system interface for
 * time, cursor shape, clipboard and text input, while the application passes its SDL events to
 * InputEventHandler, which turns them into context calls. Key and button codes are translated on
 * the way, and modifiers are read from SDL's current state instead of from the event. The
 * interface object owns its cursors from construction to destruction, so it has to be created once
 * SDL video is running and destroyed before SDL shuts down.
 */
#include "RmlUi_Platform_SDL.h"

using namespace Rml::Input;

SystemInterface_SDL::SystemInterface_SDL() {
	// Creation can fail and leave a null pointer. Both the destructor and SetMouseCursor check for
	// that, so a missing shape costs only that shape.
	cursor_default_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
	cursor_move_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
	cursor_pointer_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
	cursor_resize_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);
	cursor_cross_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
	cursor_text_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
	cursor_unavailable_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
}

SystemInterface_SDL::~SystemInterface_SDL() {
	for (SDL_Cursor* c : {cursor_default_, cursor_move_, cursor_pointer_, cursor_resize_, cursor_cross_, cursor_text_, cursor_unavailable_})
		if (c)
			SDL_FreeCursor(c);
}

double SystemInterface_SDL::GetElapsedTime() {
	// Statics are set on the first call and shared by all instances, so time counts from that
	// first call, which returns nearly zero.
	static const Uint64 start = SDL_GetPerformanceCounter();
	static const double frequency = double(SDL_GetPerformanceFrequency());
	// Subtracting as integers before converting keeps precision when the counter is large. With a
	// frequency of 10,000,000, a difference of 25,000,000 ticks gives 2.5 seconds.
	return double(SDL_GetPerformanceCounter() - start) / frequency;
}

void SystemInterface_SDL::SetMouseCursor(const Rml::String& name) {
	// Stays null for an unknown name or a cursor that could not be created; the cursor on screen
	// is then left as it is.
	SDL_Cursor* cursor = nullptr;
	if (name.empty() || name == "arrow")
		cursor = cursor_default_;
	else if (name == "move")
		cursor = cursor_move_;
	else if (name == "pointer")
		cursor = cursor_pointer_;
	else if (name == "resize")
		cursor = cursor_resize_;
	else if (name == "cross")
		cursor = cursor_cross_;
	else if (name == "text")
		cursor = cursor_text_;
	else if (name == "unavailable")
		cursor = cursor_unavailable_;
	else if (name.rfind("rmlui-scroll", 0) == 0)
		cursor = cursor_move_;
	if (cursor)
		SDL_SetCursor(cursor);
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(Rml::String& text) {
	char* raw = SDL_GetClipboardText();
	text = raw ? raw : "";
	// SDL allocates the returned text, so it goes back through SDL_free, and only after it has
	// been copied.
	SDL_free(raw);
}

void SystemInterface_SDL::ActivateKeyboard(Rml::Vector2f caret_position, float line_height) {
	if (window_) {
		// The caret becomes a rectangle one pixel wide, with fractions cut off: position (10.7,
		// 20.2) and line height 18.5 give {10, 20, 1, 18}. SDL uses it to place input method
		// windows near the caret.
		SDL_Rect rect{int(caret_position.x), int(caret_position.y), 1, int(line_height)};
		SDL_SetTextInputRect(&rect);
	}
	SDL_StartTextInput();
}

void SystemInterface_SDL::DeactivateKeyboard() { SDL_StopTextInput(); }

namespace RmlSDL {

int GetKeyModifierState() {
	const SDL_Keymod m = SDL_GetModState();
	int state = 0;
	// KMOD_CTRL, like the shift, alt and GUI masks, covers the left and right keys, so either one
	// sets the flag. Left Ctrl with Caps Lock on yields KM_CTRL | KM_CAPSLOCK.
	if (m & KMOD_CTRL)
		state |= KM_CTRL;
	if (m & KMOD_SHIFT)
		state |= KM_SHIFT;
	if (m & KMOD_ALT)
		state |= KM_ALT;
	if (m & KMOD_GUI)
		state |= KM_META;
	if (m & KMOD_NUM)
		state |= KM_NUMLOCK;
	if (m & KMOD_CAPS)
		state |= KM_CAPSLOCK;
	return state;
}

int ConvertMouseButton(int button) {
	// SDL numbers the buttons left 1, middle 2, right 3, so subtracting one would swap right and
	// middle. Extra buttons all share index 3.
	switch (button) {
	case SDL_BUTTON_LEFT: return 0;
	case SDL_BUTTON_RIGHT: return 1;
	case SDL_BUTTON_MIDDLE: return 2;
	default: return 3;
	}
}

KeyIdentifier ConvertKey(int sdl_key) {
	// The range checks rely on both enums being consecutive within a block: SDLK_c is two past
	// SDLK_a, so it becomes KI_A + 2.
	if (sdl_key >= SDLK_a && sdl_key <= SDLK_z)
		return KeyIdentifier(KI_A + (sdl_key - SDLK_a));
	if (sdl_key >= SDLK_0 && sdl_key <= SDLK_9)
		return KeyIdentifier(KI_0 + (sdl_key - SDLK_0));
	if (sdl_key >= SDLK_F1 && sdl_key <= SDLK_F12)
		return KeyIdentifier(KI_F1 + (sdl_key - SDLK_F1));
	// F13 to F24 need their own range because SDL's codes for them do not follow directly after
	// F12.
	if (sdl_key >= SDLK_F13 && sdl_key <= SDLK_F24)
		return KeyIdentifier(KI_F13 + (sdl_key - SDLK_F13));
	switch (sdl_key) {
	case SDLK_UNKNOWN: return KI_UNKNOWN;
	case SDLK_ESCAPE: return KI_ESCAPE;
	case SDLK_SPACE: return KI_SPACE;
	case SDLK_SEMICOLON: return KI_OEM_1;
	// Plus and equals share one result, as do the two quote characters below, since SDL reports
	// them as separate key codes.
	case SDLK_PLUS:
	case SDLK_EQUALS: return KI_OEM_PLUS;
	case SDLK_COMMA: return KI_OEM_COMMA;
	case SDLK_MINUS: return KI_OEM_MINUS;
	case SDLK_PERIOD: return KI_OEM_PERIOD;
	case SDLK_SLASH: return KI_OEM_2;
	case SDLK_BACKQUOTE: return KI_OEM_3;
	case SDLK_LEFTBRACKET: return KI_OEM_4;
	case SDLK_BACKSLASH: return KI_OEM_5;
	case SDLK_RIGHTBRACKET: return KI_OEM_6;
	case SDLK_QUOTEDBL:
	case SDLK_QUOTE: return KI_OEM_7;
	case SDLK_KP_0: return KI_NUMPAD0;
	case SDLK_KP_1: return KI_NUMPAD1;
	case SDLK_KP_2: return KI_NUMPAD2;
	case SDLK_KP_3: return KI_NUMPAD3;
	case SDLK_KP_4: return KI_NUMPAD4;
	case SDLK_KP_5: return KI_NUMPAD5;
	case SDLK_KP_6: return KI_NUMPAD6;
	case SDLK_KP_7: return KI_NUMPAD7;
	case SDLK_KP_8: return KI_NUMPAD8;
	case SDLK_KP_9: return KI_NUMPAD9;
	case SDLK_KP_ENTER: return KI_NUMPADENTER;
	case SDLK_KP_MULTIPLY: return KI_MULTIPLY;
	case SDLK_KP_PLUS: return KI_ADD;
	case SDLK_KP_MINUS: return KI_SUBTRACT;
	case SDLK_KP_PERIOD: return KI_DECIMAL;
	case SDLK_KP_DIVIDE: return KI_DIVIDE;
	case SDLK_KP_EQUALS: return KI_OEM_NEC_EQUAL;
	case SDLK_BACKSPACE: return KI_BACK;
	case SDLK_TAB: return KI_TAB;
	case SDLK_CLEAR: return KI_CLEAR;
	case SDLK_RETURN: return KI_RETURN;
	case SDLK_PAUSE: return KI_PAUSE;
	case SDLK_CAPSLOCK: return KI_CAPITAL;
	case SDLK_PAGEUP: return KI_PRIOR;
	case SDLK_PAGEDOWN: return KI_NEXT;
	case SDLK_END: return KI_END;
	case SDLK_HOME: return KI_HOME;
	case SDLK_LEFT: return KI_LEFT;
	case SDLK_UP: return KI_UP;
	case SDLK_RIGHT: return KI_RIGHT;
	case SDLK_DOWN: return KI_DOWN;
	case SDLK_INSERT: return KI_INSERT;
	case SDLK_DELETE: return KI_DELETE;
	case SDLK_HELP: return KI_HELP;
	case SDLK_PRINTSCREEN: return KI_SNAPSHOT;
	case SDLK_NUMLOCKCLEAR: return KI_NUMLOCK;
	case SDLK_SCROLLLOCK: return KI_SCROLL;
	case SDLK_LSHIFT: return KI_LSHIFT;
	case SDLK_RSHIFT: return KI_RSHIFT;
	case SDLK_LCTRL: return KI_LCONTROL;
	case SDLK_RCTRL: return KI_RCONTROL;
	case SDLK_LALT: return KI_LMENU;
	case SDLK_RALT: return KI_RMENU;
	case SDLK_LGUI: return KI_LMETA;
	case SDLK_RGUI: return KI_RMETA;
	// Unmapped keys still reach the context, as KI_UNKNOWN.
	default: return KI_UNKNOWN;
	}
}

bool InputEventHandler(Rml::Context* context, SDL_Window* window, SDL_Event& ev) {
	// Remains true for events that do not assign it, so the application still gets to handle
	// window events and unknown types.
	bool result = true;
	switch (ev.type) {
	case SDL_MOUSEMOTION: result = context->ProcessMouseMove(ev.motion.x, ev.motion.y, GetKeyModifierState()); break;
	case SDL_MOUSEBUTTONDOWN:
		result = context->ProcessMouseButtonDown(ConvertMouseButton(ev.button.button), GetKeyModifierState());
		SDL_CaptureMouse(SDL_TRUE); // a drag that leaves the window still ends with its button up
		break;
	case SDL_MOUSEBUTTONUP:
		SDL_CaptureMouse(SDL_FALSE);
		result = context->ProcessMouseButtonUp(ConvertMouseButton(ev.button.button), GetKeyModifierState());
		break;
	case SDL_MOUSEWHEEL:
		// SDL counts scrolling up as positive y, so the sign is flipped: one notch up arrives as
		// -1.
		result = context->ProcessMouseWheel(Rml::Vector2f(float(ev.wheel.x), float(-ev.wheel.y)), GetKeyModifierState());
		break;
	case SDL_KEYDOWN: {
		const int key = ev.key.keysym.sym;
		result = context->ProcessKeyDown(ConvertKey(key), GetKeyModifierState());
		// Text controls take their line breaks as text, as typed characters arrive.
		if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
			result &= context->ProcessTextInput('\n');
		break;
	}
	case SDL_KEYUP: result = context->ProcessKeyUp(ConvertKey(ev.key.keysym.sym), GetKeyModifierState()); break;
	// SDL delivers null-terminated UTF-8 that may hold several characters, so it is passed on as a
	// string.
	case SDL_TEXTINPUT: result = context->ProcessTextInput(Rml::String(&ev.text.text[0])); break;
	case SDL_WINDOWEVENT:
		switch (ev.window.event) {
		// SDL sends this event for resizes by the user and by the program alike, so one case
		// covers both.
		case SDL_WINDOWEVENT_SIZE_CHANGED: context->SetDimensions(Rml::Vector2i(ev.window.data1, ev.window.data2)); break;
		case SDL_WINDOWEVENT_LEAVE: context->ProcessMouseLeave(); break;
		default: break;
		}
		break;
	default: break;
	}
	(void)window;
	return result;
}

} // namespace RmlSDL
