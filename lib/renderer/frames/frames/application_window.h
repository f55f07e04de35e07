#pragma once
// The renderer's view of its output window, an SDL window here: adopted from the host
// or created, switched between windowed and borderless full screen, its monitor's
// refresh rate, whether it moved, and its input offered to a listener (the developer
// inspector) before anyone else sees it.
#include <SDL2/SDL.h>

#include <climits>
#include <cstdint>

namespace Lumra {

class ApplicationWindow {
public:
    class Listener {
    public:
        virtual bool wantsEventHooks() = 0;
        // True when the event was consumed.
        virtual bool handleSdlEvent(SDL_Event* event) = 0;

    protected:
        ~Listener() = default;
    };

    ApplicationWindow() = default;
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    void setup(SDL_Window* window, Listener* listener);
    // A resizable 1280 x 720 window centred on the first display.
    bool createWindow(const char* title, Listener* listener);
    void setFullScreen(bool on);
    void detectRefreshRate();
    std::uint32_t getRefreshRate() const { return refreshRate; }
    bool detectWindowMoved();
    void installEventFilter();

    SDL_Window* sdlWindow() const { return window; }
    bool isFullScreen() const { return fullScreen; }

    // Where a 1280 x 720 client area is centred on a screen of that size.
    static void centredOrigin(int screenWidth, int screenHeight, int& x, int& y);
    // 59 Hz reads as 60 and 119 as 120; interlaced modes count both fields.
    static std::uint32_t normalisedRefreshRate(std::uint32_t rate, bool interlaced);

private:
    static int eventFilter(void* data, SDL_Event* event);

    SDL_Window* window = nullptr;
    Listener* listener = nullptr;
    std::uint32_t refreshRate = 0;
    bool fullScreen = false;
    bool maximizedBeforeFullScreen = false;
    int lastX = INT_MAX, lastY = INT_MAX;
    SDL_EventFilter previousFilter = nullptr;
    void* previousFilterData = nullptr;
    bool filterInstalled = false;
    bool ownsWindow = false;
};

} // namespace Lumra
