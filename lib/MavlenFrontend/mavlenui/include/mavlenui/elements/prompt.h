#pragma once
// The one small dialog of the menus, in a UI context of its own: a header, a
// text and up to two buttons. A choice offers two actions, an info one, a
// notification none (its caller closes it).
//
// Locking: every function takes the UI mutex before the prompt's own lock
// (the UI frame holds the UI mutex while it presses a prompt button), opens
// the prompt's context with the caller's context closed, and runs no action
// under the prompt's lock. So it may be called from the main thread while the
// UI frame runs, and from code inside the frame with another context open.
#include "mavlenui/elements/button.h"
#include "mavlenui/ui_context.h"

#include <functional>
#include <mutex>
#include <string>

namespace mavlenui {

struct StartupServices;
struct CoreFlowServices;

struct PromptContext {
    ContextId context;
    Label* header = nullptr;
    Label* content = nullptr;
    Element* button_row = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    std::mutex mutex;
};

// Builds the prompt's context; once, while the UI starts.
void init_prompt();

void open_choice_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                        const std::string& cancel_label, std::function<void()> confirm_action,
                        std::function<void()> cancel_action, ButtonStyle confirm_style = ButtonStyle::Success,
                        ButtonStyle cancel_style = ButtonStyle::Danger, bool focus_on_cancel = true);
void open_info_prompt(const std::string& header, const std::string& content, const std::string& button_label,
                      std::function<void()> action, ButtonStyle style = ButtonStyle::Tertiary);
void open_notification_prompt(const std::string& header, const std::string& content);
// When shown: hides the prompt, then runs its cancel action (which stays
// stored). Hidden: nothing.
void close_prompt();
bool is_prompt_open();

// The record, for the code and tests that look at the prompt's elements.
PromptContext& get_prompt_context();

// Installs init_prompt as the start-up's step and the prompt's operations
// into the core flows; the program's start-up and the tests call it before
// they hand both sets over.
void install_prompt(StartupServices& startup, CoreFlowServices& flows);

} // namespace mavlenui
