/*
 * Lets tests drive the input library with SDL controllers that need no hardware, and see what it
 * passes on to the menu. The fixture installs a recording frontend before each test, so forwarded
 * events and callbacks end up in fields the test reads. A test creates a pad and passes it to
 * connect(), which has the library open it and then starts from neutral controls and an empty
 * event list. After that it either changes the pad's state and calls pump(), or builds one event
 * with the helpers at the end and gives it straight to the library.
 */
#pragma once
// SDL on its dummy video driver with virtual game controllers as the input
// source, and a recording stand-in for the menu UI.
#include "fixture.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input_test {

// The fields down to drops record what the library did; those from capturing on are answers a test
// may set before the library asks. GoogleTest builds a new fixture, and with it a new recorder,
// for each test.
class RecordingFrontend : public mavleninput::Frontend {
public:
    std::vector<SDL_Event> queued;
    int fullscreen_toggles = 0;
    int modal_closes = 0;
    int controls_updates = 0;
    int quit_prompts = 0;
    int mod_menu_updates = 0;
    // One element per drop_files() call, each with the full list passed in that call.
    std::vector<std::vector<std::u16string>> drops;
    bool capturing = false;
    double deadzone = 5.0;
    // Tests count on these defaults: 25 here scales a pitch rate by 0.25, and 50 for the mouse
    // turns a movement of 8 into 4.
    double gyro = 25.0;
    double mouse = 50.0;
    bool has_rumble = true;
    double rumble = 25.0;

    void queue_event(const SDL_Event& e) override { queued.push_back(e); }
    bool is_context_capturing_input() override { return capturing; }
    void open_quit_game_prompt() override { ++quit_prompts; }
    void drop_files(const std::vector<std::u16string>& files) override { drops.push_back(files); }
    void close_assign_players_modal() override { ++modal_closes; }
    void force_update_controls_page() override { ++controls_updates; }
    void queue_mod_menu_update() override { ++mod_menu_updates; }
    void toggle_fullscreen() override { ++fullscreen_toggles; }
    double get_joystick_deadzone() override { return deadzone; }
    double get_gyro_sensitivity() override { return gyro; }
    bool has_mouse_sensitivity_option() override { return true; }
    double get_mouse_sensitivity() override { return mouse; }
    bool has_rumble_strength_option() override { return has_rumble; }
    double get_rumble_strength() override { return rumble; }

    std::vector<Uint32> queued_types() const {
        std::vector<Uint32> out;
        for (const SDL_Event& e : queued) out.push_back(e.type);
        return out;
    }
};

// One virtual game controller with all 21 buttons and 6 axes.
class VirtualPad {
public:
    explicit VirtualPad(Uint16 vendor = 0x1234, Uint16 product = 0x5678, const char* name = "Test Pad") {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = vendor;
        desc.product_id = product;
        // One bit per control: 21 buttons give (1 << 21) - 1, bits 0 to 20 set, and 6 axes give
        // 0x3F.
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = name;
        // SDL hands this pointer back to the Rumble callback, so the pad must stay at its address;
        // that is why copying is deleted.
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) -> int {
            static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) throw std::runtime_error(std::string("cannot attach a virtual joystick: ") + SDL_GetError());
        // Device indices shift as devices come and go, so the instance id is kept and the index
        // looked up when needed.
        instance_id = SDL_JoystickGetDeviceInstanceID(index);
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // May be called twice: a test can detach early and the destructor then does nothing.
    // instance_id keeps its value, so a test can still ask the library about the removed pad.
    void detach() {
        if (attached) {
            const int index = device_index();
            if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
            joystick_ = nullptr;
            if (index >= 0) SDL_JoystickDetachVirtual(index);
            attached = false;
        }
    }
    int device_index() const {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_id) return i;
        return -1;
    }
    // Our own joystick handle, to drive the virtual state.
    SDL_Joystick* joystick() {
        // Opened on first use and separate from the library's handle; SDL changes virtual state
        // only through an open joystick. The new state turns into events at SDL's next update, so
        // a pump() has to follow.
        if (joystick_ == nullptr) joystick_ = SDL_JoystickOpen(device_index());
        return joystick_;
    }
    void set_button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick(), button, down ? 1 : 0); }
    void set_axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick(), axis, value); }
    void release_all() {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) set_button(b, false);
        for (int a = 0; a < 4; ++a) set_axis(a, 0);
        // Triggers rest at the bottom of the raw range, not at 0: SDL maps the full range to
        // 0..32767, so a raw 0 would read as half pulled.
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }

    SDL_JoystickID instance_id = -1;
    std::vector<std::pair<Uint16, Uint16>> rumbles;

private:
    bool attached = true;
    SDL_Joystick* joystick_ = nullptr;
};

class SdlInputTest : public InputTest {
protected:
    static void SetUpTestSuite() {
        // Hints come before SDL_Init, which reads them while starting up. Without the background
        // hint SDL may drop pad input when no window has the focus.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        InputTest::SetUp();
        mavleninput::set_frontend(&ui);
        // Throws away events left from startup or the previous test without showing them to the
        // library.
        drain();
    }
    void TearDown() override {
        // Pads local to the test body are already destroyed here, but the library may still hold
        // handles to them.
        close_open_controllers();
        InputTest::TearDown();
    }

    // Pumps through the library until SDL has nothing more to say.
    void pump() {
        // Handling an event, such as opening a controller, can make SDL queue more; the later
        // rounds pick those up.
        for (int i = 0; i < 3; ++i) mavleninput::handle_sdl_events();
    }
    void drain() {
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e)) {
        }
    }
    void close_open_controllers() {
        for (SDL_JoystickID id : opened) {
            // remove_controller() gives the handle to the caller, who has to close it. It is null
            // if the library has already dropped the controller.
            if (SDL_GameController* c = mavleninput::remove_controller(id)) SDL_GameControllerClose(c);
        }
        opened.clear();
    }
    // Adds the pad through the library's own device-added handling.
    void connect(VirtualPad& pad) {
        pump();
        // A failed ASSERT leaves only connect(), not the calling test.
        ASSERT_NE(mavleninput::get_controller_by_instance(pad.instance_id), nullptr);
        opened.push_back(pad.instance_id);
        // Needs a pump afterwards, so that the events of this reset are cleared with the rest and
        // do not count as the test's own.
        pad.release_all();
        pump();
        ui.queued.clear();
    }

    RecordingFrontend ui;
    std::vector<SDL_JoystickID> opened;
};

inline SDL_Event key_event(Uint32 type, SDL_Scancode scancode, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// Takes the instance id, not the device index that SDL's device-added event carries.
inline SDL_Event button_event(Uint32 type, SDL_JoystickID which, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.which = which;
    e.cbutton.button = button;
    e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// Only the event reports a movement; the pad's own state stays as it was, so polling the
// controller shows no deflection.
inline SDL_Event axis_event(SDL_JoystickID which, Uint8 axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

} // namespace input_test
