// The headless message pump: the virtual clock, injected messages in time
// order, dispatch to the window procedure, and the window calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gapi.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/wince.h"

namespace {

// Keeps what record() receives together with the GetTickCount() reading at dispatch, so a test can
// check both the order of messages and the moment they arrive. Injected and posted messages reach
// it through pump(), which peeks, takes and dispatches them to the window from make_window().
// WM_CREATE needs no pump: it comes while CreateWindowExW is still running. The log outlives a
// single test, so SetUp empties it after resetting the platform.
struct seen {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    DWORD time;
};
std::vector<seen> log;

LRESULT record(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    log.push_back({message, wparam, lparam, GetTickCount()});
    return 0;
}

// Works once per platform reset: registering the same class name a second time returns 0 and would
// fail the expectation here.
HWND make_window() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = record;
    wc.hbrBackground = GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = u"vexelbox";
    EXPECT_NE(RegisterClassW(&wc), 0);
    return CreateWindowExW(0, u"vexelbox", u"vexelbox", WS_VISIBLE, 0, 0, 176, 220, nullptr,
                           nullptr, platform_instance(), nullptr);
}

// The framework's pump: dispatch everything waiting.
void pump() {
    MSG m;
    // PM_NOREMOVE leaves the message queued, so GetMessageW has to take it or the loop would peek
    // the same one forever. The peek that finds nothing ends the loop and also moves the virtual
    // clock on by 1 ms, so a pump() with an empty queue costs 1 ms.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
        GetMessageW(&m, nullptr, 0, 0);
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class PlatformMessages : public ::testing::Test {
   protected:
    void SetUp() override {
        platform_use_headless();
        log.clear();
    }
};

TEST_F(PlatformMessages, TheVirtualClockMovesOnlyWhileThePumpWaits) {
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetTickCount(), 0u) << "reading the clock does not move it";
    MSG m;
    for (int i = 0; i < 20; i++) EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetTickCount(), 20u);
    // A wait of 20 ms as the frame pacing does it.
    DWORD start = GetTickCount();
    int polls = 0;
    while (GetTickCount() - start < 20) {
        pump();
        polls++;
    }
    EXPECT_EQ(polls, 20);
    // 32-bit wrap-around.
    headless_set_clock(0xFFFFFFFE);
    // Three empty peeks step through 0xFFFFFFFF and 0 to 1.
    for (int i = 0; i < 3; i++) PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(GetTickCount(), 1u);
    // Unsigned subtraction still gives the true 3 ms across the wrap, which is why waits compare a
    // difference with a length and not two clock readings.
    EXPECT_EQ(GetTickCount() - 0xFFFFFFFEu, 3u);
}

TEST_F(PlatformMessages, InjectedMessagesArriveInTimeOrderNotBefore) {
    HWND w = make_window();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_CREATE) << "WM_CREATE arrives inside CreateWindowExW";
    log.clear();
    headless_key_down(10, VK_RETURN);
    headless_stylus_down(10, 20, 30);  // same time: kept in injection order
    headless_key_up(4, VK_RETURN);
    // A tap at 12 lasting 3 ms is two messages, the press at 12 and the release at 15.
    headless_tap(12, 1, 2, 3);
    headless_activate(15, 0);
    // Three key and stylus messages, two for the tap and one activation.
    EXPECT_EQ(headless_pending(), 6u);
    while (GetTickCount() < 20) pump();
    ASSERT_EQ(log.size(), 6u);
    std::vector<UINT> order;
    for (auto &s : log) order.push_back(s.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_KEYUP, WM_KEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN,
                                        WM_LBUTTONUP, WM_ACTIVATE}));
    std::vector<DWORD> times;
    for (auto &s : log) times.push_back(s.time);
    // The key release injected third comes first, at 4. The tap's release and the activation share
    // time 15 and keep their injection order.
    EXPECT_EQ(times, (std::vector<DWORD>{4, 10, 10, 12, 15, 15}));
    EXPECT_EQ(log[1].wparam, WPARAM(VK_RETURN));
    EXPECT_EQ(GET_X_LPARAM(log[2].lparam), 20);
    EXPECT_EQ(GET_Y_LPARAM(log[2].lparam), 30);
    EXPECT_EQ(log[2].wparam, MK_LBUTTON);
    EXPECT_EQ(LOWORD(log[5].wparam), WA_INACTIVE);
    EXPECT_EQ(headless_pending(), 0u);
}

// The callback below captures nothing, so it reports through these two variables and its context
// pointer.
int action_runs = 0;
DWORD action_time = 0;

TEST_F(PlatformMessages, TimedActionsRunFromThePump) {
    // Cleared here because a repeated run in the same process would find the earlier count.
    action_runs = 0;
    int context = 0;
    headless_at(
        7,
        [](void *c) {
            action_runs++;
            action_time = GetTickCount();
            *static_cast<int *>(c) = 1;
        },
        &context);
    MSG m;
    while (GetTickCount() < 6) PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    // The clock stands at 6, one short of the action's time.
    EXPECT_EQ(action_runs, 0);
    while (GetTickCount() < 10) PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    // Still 1 after the clock has passed 7 and gone on to 10: the action runs once and is not
    // repeated by later polls.
    EXPECT_EQ(action_runs, 1);
    EXPECT_EQ(context, 1);
    EXPECT_EQ(action_time, 7u);
}

TEST_F(PlatformMessages, QuitAndPostedMessages) {
    HWND w = make_window();
    // Drops the WM_CREATE that make_window() logged, so the size check further down counts
    // dispatched messages alone.
    log.clear();
    EXPECT_TRUE(PostMessageW(w, WM_SETTINGCHANGE, 0, 0));
    PostQuitMessage(0);
    MSG m;
    // The posted message comes out ahead of the quit that was requested after it.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_SETTINGCHANGE);
    EXPECT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    DispatchMessageW(&m);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0)) << "GetMessageW returns 0 for WM_QUIT";
    DispatchMessageW(&m);  // a quit has no window: nothing to call
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_SETTINGCHANGE);
    // GetMessageW with nothing waiting moves to the next injected message.
    headless_key_down(GetTickCount() + 50, 'A');
    DWORD before = GetTickCount();
    EXPECT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    // No peeking is needed to pass the time: one GetMessageW call carries the clock over the whole
    // 50 ms.
    EXPECT_EQ(GetTickCount() - before, 50u);
}

TEST_F(PlatformMessages, WindowCallsAndTheSingleInstance) {
    EXPECT_EQ(FindWindowW(u"vexelbox", nullptr), nullptr) << "headless runs never see another";
    HWND taskbar = FindWindowW(u"HHTaskbar", nullptr);
    ASSERT_NE(taskbar, nullptr);
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // worked. Hiding the visible taskbar therefore gives true, and showing it again gives false.
    EXPECT_TRUE(ShowWindow(taskbar, SW_HIDE));
    EXPECT_FALSE(ShowWindow(taskbar, SW_SHOW)) << "was hidden";
    HWND w = make_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindWindowW(u"vexelbox", nullptr), w);
    EXPECT_EQ(FindWindowW(u"VEXELBOX", nullptr), w) << "class names ignore case";
    RECT r;
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_EQ(r.right, 176);
    EXPECT_EQ(r.bottom, 220);
    // The framework's taskbar sequence: the right and bottom values passed
    // as width and height.
    EXPECT_TRUE(MoveWindow(w, r.left, r.top - 26, r.right, r.bottom + 26, TRUE));
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_EQ(r.top, -26);
    // The window started at top 0 with height 220. Moved up by 26 and made 26 taller, it is 246
    // high, so its bottom edge stays at 220.
    EXPECT_EQ(r.bottom, -26 + 246);
    EXPECT_TRUE(SHFullScreen(w, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
    EXPECT_EQ(
        CreateWindowExW(0, u"nosuchclass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    WNDCLASSW again = {};
    again.lpfnWndProc = record;
    again.lpszClassName = u"vexelbox";
    EXPECT_EQ(RegisterClassW(&again), 0) << "registered twice";
    EXPECT_NE(LoadIconW(platform_instance(), MAKEINTRESOURCEW(1)), nullptr);
}

TEST_F(PlatformMessages, DeviceIdentityAndGameKeys) {
    WCHAR oem[100];
    // 200 is the buffer's size in bytes: 100 characters of two bytes.
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, 200, oem, 0));
    // The OEM text must never name the family whose display is written
    // directly (H, 3 and 8 at positions 12 to 14).
    EXPECT_FALSE(oem[12] == u'H' && oem[13] == u'3' && oem[14] == u'8');
    // Makes sure positions 12 to 14 lie inside the text, since otherwise the check above would
    // look at characters past its end.
    EXPECT_GT(ce_wcslen(oem), 14u);

    GXKeyList keys = GXGetDefaultKeys(GX_NORMALKEYS);
    EXPECT_EQ(keys.vkUp, VK_UP);
    EXPECT_EQ(keys.vkDown, VK_DOWN);
    EXPECT_EQ(keys.vkLeft, VK_LEFT);
    EXPECT_EQ(keys.vkRight, VK_RIGHT);
    // A, B and Start differ from each other and from every key the
    // framework gives a meaning of its own.
    int own[] = {VK_RETURN, VK_F10, '2', '4', '6', '8', VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    for (short k : {keys.vkA, keys.vkB, keys.vkStart})
        for (int o : own) EXPECT_NE(k, o);
    EXPECT_NE(keys.vkA, keys.vkB);
    EXPECT_NE(keys.vkB, keys.vkStart);
    EXPECT_NE(keys.vkA, keys.vkStart);

    // Comparing with the earlier count keeps the test independent of resets already made.
    int before = headless_idle_resets();
    SystemIdleTimerReset();
    EXPECT_EQ(headless_idle_resets(), before + 1);
}

}  // namespace

namespace {

// Stands outside the fixture, so it resets the platform itself and must switch real time off again
// at the end, or later tests would lose the virtual clock they count on. Elapsed times are checked
// as lower bounds because a busy host can take longer.
TEST(PlatformRealTime, TheClockFollowsTheHostAndThePumpWaits) {
    platform_use_headless();
    headless_set_clock(5000);
    ASSERT_EQ(headless_set_realtime(1, 0), 0);
    DWORD start = GetTickCount();
    EXPECT_GE(start, 5000u) << "the clock goes on from where it was";
    Sleep(30);
    EXPECT_GE(GetTickCount() - start, 30u);
    // A loop polling an empty queue waits about a millisecond per poll
    // instead of spinning (the first poll, the first for a while, does not).
    DWORD before = GetTickCount();
    MSG m;
    // Eleven polls, of which the first does not wait, leave ten waits of about 1 ms.
    for (int i = 0; i < 11; i++) EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_GE(GetTickCount() - before, 10u);
    // Injected messages still wait for their time.
    headless_key_down(GetTickCount() + 5, 'A');
    // The key is due 5 ms ahead, so this peek misses it; after sleeping 6 ms the next one finds
    // it.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    Sleep(6);
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    headless_set_realtime(0, 0);
}

}  // namespace
