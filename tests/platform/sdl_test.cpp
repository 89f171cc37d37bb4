// The desktop backend, where a display is available (DISPLAY set; Xvfb
// will do): desktop keys and mouse become the handheld's messages, focus
// changes and closing the window, and the single-instance channel.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gapi.h"
#include "platform/headless.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/wince.h"
#include "tests/platform/desktop_window.h"

// The desktop's libraries, which SDL loads and unloads itself, keep an
// allocation past their unloading that the leak checker cannot place; this
// program's own code is checked for leaks by the headless tests.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

std::vector<MSG> received;
int closes = 0;

bool keep_activations = false;

// Focus changes of the real desktop can arrive at any time (another window
// opening); only the focus test looks at them.
LRESULT record(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CREATE || (message == WM_ACTIVATE && !keep_activations)) return 0;
    received.push_back(MSG{nullptr, message, wparam, lparam, 0, {0, 0}});
    return 0;
}

class PlatformDesktop : public ::testing::Test {
   protected:
    void SetUp() override {
        const char *display = getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display";
        runtime = desktop_runtime_folder("/tmp/sw-runtime-XXXXXX");
        ASSERT_FALSE(runtime.empty());
        before_init();
        if (platform_init(0, nullptr) != 0) GTEST_SKIP() << "SDL cannot open a window here";
        closes = 0;
        platform_set_close_hook([] { closes++; });
        window = open_test_window(record);
        ASSERT_NE(window, nullptr);
        drain();
        received.clear();
    }
    void TearDown() override {
        if (runtime.empty()) return;
        platform_use_headless();
        ASSERT_TRUE(remove_runtime_folder(runtime));
    }
    // Dispatches everything that arrives until nothing has come for 20 ms.
    void drain() { drain_messages(20); }
    virtual void before_init() {}
    void push_key(bool down, SDL_Scancode scan, SDL_Keycode sym, bool repeat = false,
                  Uint16 mod = KMOD_NONE) {
        SDL_Event e = {};
        e.key.keysym.mod = mod;
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scan;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
    void push_mouse(Uint32 type, int x, int y) {
        SDL_Event e = {};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    std::string runtime;
    HWND window = nullptr;
};

TEST_F(PlatformDesktop, KeysBecomeTheHandheldsVirtualKeys) {
    struct {
        SDL_Scancode scan;
        SDL_Keycode sym;
        int vk;
    } cases[] = {
        // Arrows turned with the display: each moves the way it points.
        {SDL_SCANCODE_LEFT, SDLK_LEFT, VK_UP},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, VK_DOWN},
        {SDL_SCANCODE_UP, SDLK_UP, VK_RIGHT},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, VK_LEFT},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN},
        {SDL_SCANCODE_F10, SDLK_F10, 0x79},
        {SDL_SCANCODE_LALT, SDLK_LALT, VK_APP1},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_APP2},
        {SDL_SCANCODE_TAB, SDLK_TAB, VK_APP4},
        {SDL_SCANCODE_2, SDLK_2, '2'},
        {SDL_SCANCODE_8, SDLK_8, '8'},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, '6'},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, '2'},
        {SDL_SCANCODE_Q, SDLK_q, 'Q'},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, VK_SPACE},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, VK_SHIFT},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, VK_CONTROL},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, VK_BACK},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, VK_OEM_1},
    };
    for (auto &c : cases) {
        received.clear();
        push_key(true, c.scan, c.sym);
        push_key(false, c.scan, c.sym);
        drain();
        ASSERT_EQ(received.size(), 2u) << c.vk;
        EXPECT_EQ(received[0].message, WM_KEYDOWN);
        EXPECT_EQ(received[0].wParam, WPARAM(c.vk));
        EXPECT_EQ(received[1].message, WM_KEYUP);
        EXPECT_EQ(received[1].wParam, WPARAM(c.vk));
    }
    // Auto-repeat: the arrows repeat, the view key does not.
    received.clear();
    push_key(true, SDL_SCANCODE_F10, SDLK_F10);
    push_key(true, SDL_SCANCODE_F10, SDLK_F10, true);
    push_key(true, SDL_SCANCODE_LEFT, SDLK_LEFT);
    push_key(true, SDL_SCANCODE_LEFT, SDLK_LEFT, true);
    drain();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].wParam, WPARAM(0x79));
    EXPECT_EQ(received[2].wParam, WPARAM(VK_UP));
    EXPECT_TRUE(received[2].lParam & 0x40000000);
}

TEST_F(PlatformDesktop, MouseIsTheStylusInDisplayCoordinates) {
    // The upright picture's (u, v) is display column 175 - v of row u; the
    // window shows it scaled 3 times, so window pixel 3u + 1 lies in u.
    auto w = [](int u) { return 3 * u + 1; };
    push_mouse(SDL_MOUSEBUTTONDOWN, w(10), w(20));
    push_mouse(SDL_MOUSEMOTION, w(12), w(22));
    push_mouse(SDL_MOUSEBUTTONUP, w(500), w(-3));   // released outside: held to the edge
    push_mouse(SDL_MOUSEBUTTONDOWN, w(300), w(5));  // outside the picture: no press
    push_mouse(SDL_MOUSEBUTTONUP, w(300), w(5));
    drain();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(received[0].lParam), 155);
    EXPECT_EQ(GET_Y_LPARAM(received[0].lParam), 10);
    EXPECT_EQ(received[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(received[1].lParam), 153);
    EXPECT_EQ(received[2].message, WM_LBUTTONUP);
    EXPECT_EQ(GET_X_LPARAM(received[2].lParam), 175);
    EXPECT_EQ(GET_Y_LPARAM(received[2].lParam), 219);
}

TEST_F(PlatformDesktop, LosingFocusReleasesHeldKeysAndDeactivates) {
    keep_activations = true;
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    push_key(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
    drain();
    received.clear();
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    drain();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].message, WM_KEYUP);
    EXPECT_EQ(received[0].wParam, WPARAM(VK_RETURN));
    EXPECT_EQ(received[1].message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(received[1].wParam), WA_INACTIVE);
    received.clear();
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    drain();
    ASSERT_GE(received.size(), 1u);
    EXPECT_EQ(received.back().message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(received.back().wParam), WA_ACTIVE);
    keep_activations = false;
}

TEST_F(PlatformDesktop, ClosingTheWindowCallsTheHookOnce) {
    EXPECT_FALSE(platform_quit_requested());
    // The close button gives a window event and a quit: one close.
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    drain();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(platform_quit_requested());
}

TEST_F(PlatformDesktop, ALaterStartFindsTheRunningWindow) {
    // Another process asking for the window reaches this one through the
    // channel; in this process the window itself is found first.
    EXPECT_EQ(FindWindowW(u"vexelbox", nullptr), window);
    HWND remote = plat::sdl_find_running();
    ASSERT_NE(remote, nullptr);
    EXPECT_NE(remote, window);
    EXPECT_TRUE(ShowWindow(remote, SW_SHOW));
    drain();
}

TEST_F(PlatformDesktop, TheWindowShowsEveryDisplayDescription) {
    for (const char *name : {"176x220", "240x320", "landscape", "8bpp", "4bpp"}) {
        ASSERT_EQ(platform_set_display(name), 0);
        GXOpenDisplay(window, GX_FULLSCREEN);
        uint8_t *d = static_cast<uint8_t *>(GXBeginDraw());
        ASSERT_NE(d, nullptr);
        d[0] = 0xFF;
        GXEndDraw();
        drain();
        int w, h;
        platform_display_size(&w, &h);
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        EXPECT_EQ(platform_display_rgb(rgb.data()), 0) << name;
    }
}

}  // namespace

namespace {

// The window showing a picture the program presents (the TV picture's size).
class PlatformPictureView : public PlatformDesktop {
   protected:
    void before_init() override { platform_use_picture_view(352, 296); }
    void present(uint32_t colour) {
        std::vector<uint32_t> pixels(352 * 296, colour);
        ASSERT_EQ(platform_present_rgb(pixels.data(), 352, 296), 0);
        drain();
    }
};

TEST_F(PlatformPictureView, TheWindowOpensAtTwiceThePictureAndClicksArePicturePoints) {
    int w = 0, h = 0;
    plat::sdl_window_size(&w, &h);
    EXPECT_EQ(w, 704);
    EXPECT_EQ(h, 592);
    EXPECT_EQ(platform_window_scale(), 2);
    present(0xD80000);
    push_mouse(SDL_MOUSEBUTTONDOWN, 2 * 10 + 1, 2 * 20 + 1);
    push_mouse(SDL_MOUSEBUTTONUP, 2 * 351 + 1, 2 * 295 + 1);
    drain();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(received[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(received[0].lParam), 20);
    EXPECT_EQ(GET_X_LPARAM(received[1].lParam), 351);
    EXPECT_EQ(GET_Y_LPARAM(received[1].lParam), 295);
    received.clear();

    // A window a little larger than three times: the picture at three
    // times in the middle, black round it, and the scale kept for next time.
    plat::sdl_resize_window(3 * 352 + 10, 3 * 296 + 20);
    drain();
    plat::sdl_window_size(&w, &h);
    ASSERT_EQ(w, 3 * 352 + 10) << "the window manager kept the size";
    EXPECT_EQ(platform_window_scale(), 3);
    push_mouse(SDL_MOUSEBUTTONDOWN, 5 + 3 * 10 + 2, 10 + 3 * 20);
    push_mouse(SDL_MOUSEBUTTONUP, 5 + 3 * 10 + 2, 10 + 3 * 20);
    push_mouse(SDL_MOUSEBUTTONDOWN, 4, 10);  // in the margin: no press
    push_mouse(SDL_MOUSEBUTTONUP, 4, 10);
    drain();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(GET_X_LPARAM(received[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(received[0].lParam), 20);
    // The window shows the picture the program presented.
    std::vector<uint8_t> rgb(352 * 296 * 3);
    ASSERT_EQ(platform_display_rgb(rgb.data()), 0);
    EXPECT_EQ(rgb[0], 0xD8);
    EXPECT_EQ(rgb[1], 0x00);
}

TEST_F(PlatformPictureView, F11AndAltEnterSwitchFullScreenAndReachNoOneElse) {
    push_key(true, SDL_SCANCODE_F11, SDLK_F11);
    push_key(false, SDL_SCANCODE_F11, SDLK_F11);
    drain();
    EXPECT_EQ(platform_fullscreen(), 1);
    EXPECT_TRUE(plat::sdl_window_fullscreen());
    push_key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, false, KMOD_LALT);
    push_key(false, SDL_SCANCODE_RETURN, SDLK_RETURN, false, KMOD_LALT);
    drain();
    EXPECT_EQ(platform_fullscreen(), 0);
    EXPECT_FALSE(plat::sdl_window_fullscreen());
    int w = 0, h = 0;
    plat::sdl_window_size(&w, &h);
    EXPECT_EQ(w, 704);
    EXPECT_EQ(h, 592);
    for (const MSG &m : received) {
        EXPECT_NE(m.wParam, WPARAM(VK_RETURN)) << "Enter with Alt reached the program";
        EXPECT_NE(m.wParam, WPARAM(0x7A)) << "F11 reached the program";
    }
    // Enter alone still is the action key.
    push_key(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
    drain();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().wParam, WPARAM(VK_RETURN));
    EXPECT_EQ(platform_fullscreen(), 0);
}

std::vector<std::string> dropped;

// A later start, as a child process, hands a file to this window; the
// child's exit status tells what it was told.
int later_start(const char *path, const char *display, bool separate) {
    pid_t child = fork();
    if (child == 0) {
        if (display) setenv("DISPLAY", display, 1);
        if (separate) platform_set_single_instance(0);
        long pid = 0;
        const int handed = platform_hand_to_running(path, &pid);
        if (separate) handed == 0 ? _exit(0) : _exit(4);
        _exit(handed == 1 ? (pid == long(getppid()) ? 0 : 2) : 3);
    }
    int status = -1;
    for (int i = 0; i < 1000; i++) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
            GetMessageW(&m, nullptr, 0, 0);
            DispatchMessageW(&m);
        }
        if (waitpid(child, &status, WNOHANG) == child) return WEXITSTATUS(status);
        Sleep(10);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

TEST_F(PlatformPictureView, ALaterStartHandsItsFileToThisWindow) {
    dropped.clear();
    platform_set_drop_hook([](const char *path) { dropped.emplace_back(path); });
    EXPECT_EQ(later_start("/tmp/some game.tap", nullptr, false), 0);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], "/tmp/some game.tap");
    // A name relative to the later start's folder arrives whole.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(later_start("relative.z80", nullptr, false), 0);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[1], std::string(here) + "/relative.z80");
    // Only brought forward: nothing opened.
    EXPECT_EQ(later_start(nullptr, nullptr, false), 0);
    EXPECT_EQ(dropped.size(), 2u);
    // On another display, or started separate, it finds no window.
    EXPECT_EQ(later_start("/tmp/x.tap", ":4321", false), 3);
    EXPECT_EQ(later_start("/tmp/x.tap", nullptr, true), 0);
    EXPECT_EQ(dropped.size(), 2u);
}

}  // namespace

namespace {

// SDL sound, through SDL's "disk" driver, which plays in real time into a
// file: the headers finish in order, and the file holds their samples at
// the device volume.
TEST(PlatformSound, SdlSoundPlaysHeadersInOrderAtTheDeviceVolume) {
    char name[] = "/tmp/sw-sound-XXXXXX";
    std::string folder = mkdtemp(name);
    std::string raw = folder + "/sound.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    platform_use_headless();
    if (headless_set_realtime(1, 1) != 0) GTEST_SKIP() << "no SDL sound here";
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 44100;
    f.nAvgBytesPerSec = 44100;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    HWAVEOUT device;
    ASSERT_EQ(waveOutOpen(&device, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutSetVolume(device, 0x80008000), MMSYSERR_NOERROR);  // half
    std::vector<char> buffers[4];
    WAVEHDR headers[4] = {};
    for (int i = 0; i < 4; i++) {
        buffers[i].assign(882, char(128 + 20 * (i + 1)));
        headers[i].lpData = buffers[i].data();
        headers[i].dwBufferLength = 882;
        ASSERT_EQ(waveOutPrepareHeader(device, &headers[i], 32), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &headers[i], 32), MMSYSERR_NOERROR);
    }
    // Done flags change only inside the platform calls, in writing order.
    DWORD start = GetTickCount();
    int done_before[4] = {0, 0, 0, 0};
    while (!(headers[3].dwFlags & WHDR_DONE) && GetTickCount() - start < 3000) {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        for (int i = 1; i < 4; i++)
            if ((headers[i].dwFlags & WHDR_DONE) && !(headers[i - 1].dwFlags & WHDR_DONE))
                done_before[i]++;
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(headers[i].dwFlags & WHDR_DONE) << i;
        EXPECT_EQ(done_before[i], 0) << "header " << i << " finished before the one ahead of it";
    }
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    for (auto &h : headers) waveOutUnprepareHeader(device, &h, 32);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    platform_use_headless();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    // The file: the four levels, each halved around the middle 128, in order.
    FILE *in = fopen(raw.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<int> levels;
    int c;
    while ((c = fgetc(in)) != EOF)
        if (levels.empty() || levels.back() != c) levels.push_back(c);
    fclose(in);
    std::vector<int> expected = {138, 148, 158, 168};
    std::vector<int> found;
    for (int v : levels)
        if (v != 128) found.push_back(v);
    // The device holds the last level once it runs dry.
    EXPECT_EQ(found, expected);
    std::string command = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}

}  // namespace
