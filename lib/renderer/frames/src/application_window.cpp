/*
 * Holds an SDL window, either handed in or created here, and follows its full-screen state,
 * position and monitor rate. setup stores the window and the listener and has to run before
 * installEventFilter, which does nothing without both. Once installed, the filter offers an event
 * to the listener first and then to the filter it replaced, which the destructor puts back.
 */
#include "frames/application_window.h"

#include <cstdio>

namespace Lumra {

ApplicationWindow::~ApplicationWindow() {
    // The filter points at this object: hand SDL back the one it replaced.
    if (filterInstalled) SDL_SetEventFilter(previousFilter, previousFilterData);
    if (ownsWindow && window != nullptr) SDL_DestroyWindow(window);
}

void ApplicationWindow::setup(SDL_Window* w, Listener* l) {
    listener = l;
    window = w;
    // A listener that wants event hooks but came without a window gets the one with SDL id 1,
    // which may still be null. It is not owned, so the destructor leaves it alone.
    if (listener != nullptr && listener->wantsEventHooks() && window == nullptr &&
        SDL_WasInit(SDL_INIT_VIDEO) != 0)
        window = SDL_GetWindowFromID(1);
}

void ApplicationWindow::centredOrigin(int screenWidth, int screenHeight, int& x, int& y) {
    // A 1920 x 1080 display gives 320, 180; a display smaller than the window gives a negative
    // origin.
    x = (screenWidth - 1280) / 2;
    y = (screenHeight - 720) / 2;
}

bool ApplicationWindow::createWindow(const char* title, Listener* l) {
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) == 0) {
        centredOrigin(bounds.w, bounds.h, x, y);
        x += bounds.x;
        y += bounds.y;
    }
    SDL_Window* created = SDL_CreateWindow(title, x, y, 1280, 720, SDL_WINDOW_RESIZABLE);
    if (created == nullptr) return false;
    ownsWindow = true;
    setup(created, l);
    return true;
}

void ApplicationWindow::setFullScreen(bool on) {
    if (on == fullScreen || window == nullptr) return;
    if (on) {
        // Read before the switch, because leaving full screen uses it to choose between maximising
        // and restoring.
        maximizedBeforeFullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(window, 0);
        if (maximizedBeforeFullScreen) {
            SDL_MaximizeWindow(window);
        } else {
            SDL_RestoreWindow(window);
        }
    }
    fullScreen = on;
}

std::uint32_t ApplicationWindow::normalisedRefreshRate(std::uint32_t rate, bool interlaced) {
    if (interlaced) rate *= 2;
    // 59 becomes 60 and 119 becomes 120. Doubling comes first, so interlaced 30 gives 60, while
    // interlaced 29 gives 58 and stays there.
    if (rate % 10 == 9) rate += 1;
    return rate;
}

void ApplicationWindow::detectRefreshRate() {
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) {
        std::fprintf(stderr, "GetMonitorInfo failed.\n");
        return;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        std::fprintf(stderr, "EnumDisplaySettings failed.\n");
        return;
    }
    // SDL reports 0 when the display does not say; keep what was known then.
    if (mode.refresh_rate > 0) refreshRate = normalisedRefreshRate(std::uint32_t(mode.refresh_rate), false);
}

bool ApplicationWindow::detectWindowMoved() {
    if (window == nullptr) return false;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    const bool moved = x != lastX || y != lastY;
    if (moved) {
        lastX = x;
        lastY = y;
    }
    return moved;
}

void ApplicationWindow::installEventFilter() {
    if (listener == nullptr || !listener->wantsEventHooks() || filterInstalled || window == nullptr) return;
    // With no earlier filter both fields become null, so the destructor then clears the filter.
    if (!SDL_GetEventFilter(&previousFilter, &previousFilterData)) {
        previousFilter = nullptr;
        previousFilterData = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::eventFilter, this);
    filterInstalled = true;
}

int ApplicationWindow::eventFilter(void* data, SDL_Event* event) {
    auto* self = static_cast<ApplicationWindow*>(data);
    // Returning 0 makes SDL drop the event, so the older filter does not see what the listener
    // handled.
    if (self->listener != nullptr && self->listener->handleSdlEvent(event)) return 0;
    if (self->previousFilter != nullptr) return self->previousFilter(self->previousFilterData, event);
    return 1;
}

} // namespace Lumra
