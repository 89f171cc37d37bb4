// Game controllers on the desktop backend, where a display is available:
// any controller SDL knows, plugged in before the start or while running,
// presses the handheld's direction keys (turned as the desktop's arrows
// are), its game keys and its action key; unplugging one lets go of what it
// held. The controllers are SDL's virtual ones, which SDL maps as it maps a
// real pad.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/gapi.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "tests/platform/desktop_window.h"

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";  // the desktop's libraries, as in the window tests
}

namespace {

std::vector<MSG> received;

LRESULT record(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP)
        received.push_back(MSG{nullptr, message, wparam, lparam, 0, {0, 0}});
    return 0;
}

class PlatformGamepad : public ::testing::Test {
   protected:
    void SetUp() override {
        const char *display = getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display";
        runtime = desktop_runtime_folder("/tmp/sw-pad-XXXXXX");
        ASSERT_FALSE(runtime.empty());
        // A pad plugged in before the program starts.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        first = attach();
        if (platform_init(0, nullptr) != 0) GTEST_SKIP() << "SDL cannot open a window here";
        window = open_test_window(record);
        ASSERT_NE(window, nullptr);
        drain();
        received.clear();
    }
    void TearDown() override {
        if (runtime.empty()) return;
        for (SDL_Joystick *j : pads) SDL_JoystickClose(j);
        for (int index : attached) SDL_JoystickDetachVirtual(index);
        platform_use_headless();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        ASSERT_TRUE(remove_runtime_folder(runtime));
    }
    // A virtual controller with SDL's full set of buttons and axes, opened
    // here so that its inputs can be set. Returns its handle.
    SDL_Joystick *attach() {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        attached.push_back(index);
        SDL_Joystick *j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        pads.push_back(j);
        return j;
    }
    static void drain() { drain_messages(60); }
    static void button(SDL_Joystick *j, int b, bool down) {
        SDL_JoystickSetVirtualButton(j, b, down ? SDL_PRESSED : SDL_RELEASED);
        drain();
    }
    std::string runtime;
    HWND window = nullptr;
    SDL_Joystick *first = nullptr;
    std::vector<int> attached;
    std::vector<SDL_Joystick *> pads;
};

// What each input presses: the pad and stick turned with the display (the
// handheld is held sideways), A fire (game key A), B the action key, X game
// key B, Start game key Start, Back the view key.
TEST_F(PlatformGamepad, ButtonsOfAPadPresentAtTheStartPressTheHandheldsKeys) {
    const struct {
        int button;
        int vk;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, VK_UP},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, VK_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, VK_RIGHT}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, VK_LEFT},
        {SDL_CONTROLLER_BUTTON_A, VK_APP1},        {SDL_CONTROLLER_BUTTON_B, VK_RETURN},
        {SDL_CONTROLLER_BUTTON_X, VK_APP2},        {SDL_CONTROLLER_BUTTON_START, VK_APP4},
        {SDL_CONTROLLER_BUTTON_BACK, 0x79},
    };
    for (const auto &c : cases) {
        received.clear();
        button(first, c.button, true);
        button(first, c.button, true);  // a repeated report changes nothing
        button(first, c.button, false);
        ASSERT_EQ(received.size(), 2u) << "button " << c.button;
        EXPECT_EQ(received[0].message, WM_KEYDOWN);
        EXPECT_EQ(received[0].wParam, WPARAM(c.vk)) << "button " << c.button;
        EXPECT_EQ(received[1].message, WM_KEYUP);
        EXPECT_EQ(received[1].wParam, WPARAM(c.vk));
    }
    // A button with no job presses nothing.
    received.clear();
    button(first, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    button(first, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    EXPECT_TRUE(received.empty());
}

TEST_F(PlatformGamepad, TheLeftStickPastHalfWayIsThePad) {
    const struct {
        int axis;
        int value;
        int vk;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -30000, VK_UP},
        {SDL_CONTROLLER_AXIS_LEFTX, 30000, VK_DOWN},
        {SDL_CONTROLLER_AXIS_LEFTY, -30000, VK_RIGHT},
        {SDL_CONTROLLER_AXIS_LEFTY, 30000, VK_LEFT},
    };
    for (const auto &c : cases) {
        received.clear();
        SDL_JoystickSetVirtualAxis(first, c.axis, 8000);  // a quarter: nothing yet
        drain();
        EXPECT_TRUE(received.empty());
        SDL_JoystickSetVirtualAxis(first, c.axis, static_cast<Sint16>(c.value));
        drain();
        SDL_JoystickSetVirtualAxis(first, c.axis, 0);
        drain();
        ASSERT_EQ(received.size(), 2u) << c.axis << " " << c.value;
        EXPECT_EQ(received[0].message, WM_KEYDOWN);
        EXPECT_EQ(received[0].wParam, WPARAM(c.vk));
        EXPECT_EQ(received[1].message, WM_KEYUP);
    }
}

TEST_F(PlatformGamepad, APadPluggedInWhileRunningWorksAndUnpluggingLetsGo) {
    SDL_Joystick *second = attach();
    drain();
    received.clear();
    button(second, SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wParam, WPARAM(VK_APP1));
    // Pulled out with A held: A goes up.
    received.clear();
    SDL_JoystickClose(second);
    pads.pop_back();
    SDL_JoystickDetachVirtual(attached.back());
    attached.pop_back();
    drain();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_KEYUP);
    EXPECT_EQ(received[0].wParam, WPARAM(VK_APP1));
    // The first pad still works.
    received.clear();
    button(first, SDL_CONTROLLER_BUTTON_B, true);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].wParam, WPARAM(VK_RETURN));
}

}  // namespace
