// Window classes, windows and the message queue; the injected messages of
// the headless backend.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/internal.h"

namespace plat {

namespace {

// Keeps the windows and one message queue in g and runs the pump over them. Posted messages enter
// g.queue directly, while injected items wait in g.timed, sorted by due time, until deliver_due
// moves them to the queue or runs their action. PeekMessageW and GetMessageW gather first, then
// search the queue from its front, and DispatchMessageW calls the window's procedure. In the
// headless backend without real time, the clock advances here, when the pump finds nothing to
// return. The taskbar is a separate static window outside g.windows, so lookups through find_local
// do not find it.
ce_window taskbar_window;

// Compares addresses without reading through the handle, so null or a handle that is not in
// g.windows just gives null.
ce_window *find_local(HWND window) {
    for (auto &w : g.windows)
        if (w.get() == window) return w.get();
    return nullptr;
}

// A null window accepts messages for any window. A range of 0 to 0 means no range, otherwise both
// ends are included, so first and last both WM_CLOSE pick that message alone.
bool in_filter(const MSG &m, HWND window, UINT first, UINT last) {
    if (window && m.hwnd != window) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// Keeps g.timed sorted by time and then by order of scheduling, which lets deliver_due look at the
// front item only. A null action marks the item as a message.
void schedule(uint64_t time, UINT message, WPARAM wparam, LPARAM lparam, void (*action)(void *),
              void *context) {
    timed_item item;
    item.time = time;
    // The running number breaks ties: a press and a release scheduled for the same millisecond are
    // delivered in the order they were asked for.
    item.order = g.timed_order++;
    item.msg = MSG{nullptr, message, wparam, lparam, DWORD(time), {0, 0}};
    item.action = action;
    item.context = context;
    auto at = std::upper_bound(g.timed.begin(), g.timed.end(), item,
                               [](const timed_item &a, const timed_item &b) {
                                   return a.time != b.time ? a.time < b.time : a.order < b.order;
                               });
    g.timed.insert(at, item);
}

// A headless time: the caller's 32-bit time, taken as the nearest 64-bit
// time at or after the clock's current wrap.
uint64_t expand_time(DWORD time) {
    uint64_t now = now_ms();
    uint64_t t = (now & ~uint64_t(0xFFFFFFFF)) | time;
    // A time more than half the 32-bit range behind the clock belongs to the next wrap. With the
    // clock at 0x1FFFFFF00, time 0x10 first gives 0x100000010 and then becomes 0x200000010. A time
    // only a little behind, such as 4000 at clock 5000, stays in the past and is due at once.
    if (t + 0x80000000ULL < now) t += 0x100000000ULL;
    return t;
}

// Gathers what has arrived: due injected items, desktop events.
void gather() {
    service();
    check_quit_signal();
    deliver_due();
    if (g.which == backend::sdl) {
        sdl_pump();
        check_forced_quit();
    }
}

// Waits a little for something to arrive: the virtual clock moves on by
// 1 ms. The real one waits 1 ms only when the last poll that found nothing
// was less than 1 ms ago: a loop that does nothing but poll is held to one
// poll a millisecond, as before, while a loop that polls once between two
// pieces of work (the frame sequence, once a frame, before it sleeps to the
// frame's end) is not made to wake a second time for nothing.
void idle() {
    if (g.which == backend::headless && !g.realtime) {
        g.virtual_ms++;
        deliver_due();
        wave_service();
        return;
    }
    constexpr uint64_t poll_spacing_us = 1000;
    // If the last empty poll ended at 5000 us, a poll at 5400 us waits, while one at 25000 us goes
    // straight on.
    if (host_us() - g.last_empty_poll_us < poll_spacing_us) {
        if (g.which == backend::sdl) {
            sdl_wait(1);
        } else {
            timespec ts = {0, 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
    // Taken after the wait, so that the next poll of a tight loop is again less than 1 ms away and
    // waits too. A time taken before the wait would let every other poll through without one.
    g.last_empty_poll_us = host_us();
    gather();
}

}  // namespace

// Assigns in place, so the taskbar's handle keeps the same address over a reset.
void messages_reset() {
    taskbar_window = ce_window();
    taskbar_window.class_name = u"HHTaskbar";
    taskbar_window.taskbar = true;
    taskbar_window.visible = true;
}

void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    g.queue.push_back(MSG{window, message, wparam, lparam, DWORD(now_ms()), {0, 0}});
}

void deliver_due() {
    uint64_t now = g.which == backend::headless && !g.realtime ? g.virtual_ms : now_ms();
    while (!g.timed.empty() && g.timed.front().time <= now) {
        // The item is copied and removed before its action runs, because the action may schedule
        // more and so move the elements of g.timed. What it schedules for a time already due is
        // delivered in this same loop.
        timed_item item = g.timed.front();
        g.timed.erase(g.timed.begin());
        if (item.action) {
            item.action(item.context);
        } else {
            // The window is looked up at delivery, so input can be injected before the program has
            // created its window. The message also carries the time of delivery, not the one it
            // was scheduled for.
            item.msg.hwnd = main_window();
            item.msg.time = DWORD(now);
            g.queue.push_back(item.msg);
        }
    }
}

}  // namespace plat

using namespace plat;

ATOM RegisterClassW(const WNDCLASSW *window_class) {
    if (!window_class || !window_class->lpszClassName || !window_class->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name = lower_ascii16(window_class->lpszClassName);
    // Class names are compared without regard to ASCII case. A second registration of a name is
    // refused and the first stays in force.
    if (g.classes.count(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    g.classes[name] = *window_class;
    // The count after insertion, so the first class gets 1 and success differs from the 0 of a
    // failure.
    return ATOM(g.classes.size());
}

HWND CreateWindowExW(DWORD, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, void *) {
    service();
    if (!class_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto it = g.classes.find(lower_ascii16(class_name));
    if (it == g.classes.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto w = std::make_unique<ce_window>();
    w->class_name = class_name;
    w->title = title ? title : u"";
    w->proc = it->second.lpfnWndProc;
    // The rectangle stores edges, not a size: 100 x 50 at (10, 20) becomes {10, 20, 110, 70}.
    w->rect = {x, y, x + width, y + height};
    w->visible = (style & WS_VISIBLE) != 0;
    ce_window *window = w.get();
    // The window is listed before WM_CREATE is sent, so its procedure can already use the handle
    // in calls that go through find_local. The raw pointer taken above stays good after the move,
    // since only ownership changes hands.
    g.windows.push_back(std::move(w));
    if (g.which == backend::sdl) sdl_window_created(window, window->visible);
    // A procedure refuses creation by returning -1. The window is then taken down the normal way,
    // so the procedure also receives WM_DESTROY.
    if (window->proc(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

BOOL DestroyWindow(HWND window) {
    ce_window *w = find_local(window);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Sent while the window is still listed, so the handler can use its handle.
    w->proc(w, WM_DESTROY, 0, 0);
    if (g.which == backend::sdl) sdl_show(w, -1);
    // Drops the messages still queued for this window, so none is left holding its handle. A
    // WM_QUIT posted by the WM_DESTROY handler has a null window and survives.
    g.queue.erase(
        std::remove_if(g.queue.begin(), g.queue.end(), [w](const MSG &m) { return m.hwnd == w; }),
        g.queue.end());
    // Erasing the owner frees the window, so this comes after the last use of w.
    g.windows.erase(
        std::find_if(g.windows.begin(), g.windows.end(),
                     [w](const std::unique_ptr<ce_window> &p) { return p.get() == w; }));
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    // Tested before the local lookup: such a handle is passed to sdl_raise_remote whatever the
    // command is.
    if (window && window->remote_fd >= 0) {
        sdl_raise_remote(window);
        return TRUE;
    }
    if (window == &taskbar_window) {
        BOOL was = taskbar_window.visible;
        taskbar_window.visible = command != SW_HIDE;
        return was;
    }
    ce_window *w = find_local(window);
    if (!w) return FALSE;
    BOOL was = w->visible;
    w->visible = command != SW_HIDE;
    if (g.which == backend::sdl) sdl_show(w, command);
    return was;
}

BOOL UpdateWindow(HWND window) {
    return find_local(window) ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
    service();
    if (!class_name) return nullptr;
    std::u16string wanted = lower_ascii16(class_name);
    if (wanted == u"hhtaskbar") return &taskbar_window;
    // A null title matches any window of the class. A given title must match exactly, case
    // included.
    for (auto &w : g.windows)
        if (lower_ascii16(w->class_name) == wanted && (!title || w->title == title)) return w.get();
    if (g.which == backend::sdl && wanted == u"vexelbox") return sdl_find_running();
    return nullptr;
}

BOOL GetWindowRect(HWND window, RECT *rect) {
    if (!rect) return FALSE;
    if (window == &taskbar_window) {
        *rect = {0, 0, 240, 26};
        return TRUE;
    }
    ce_window *w = find_local(window);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *rect = w->rect;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (window == &taskbar_window) return TRUE;
    ce_window *w = find_local(window);
    if (!w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the stored rectangle changes. No message is sent to the procedure.
    w->rect = {x, y, x + width, y + height};
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
    // Closing leads to WM_DESTROY through DestroyWindow, but nothing here posts WM_QUIT: ending
    // the loop is left to the window's own procedure.
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

void PostQuitMessage(int exit_code) {
    // Goes to the back of the queue, so messages posted earlier are still ahead of it.
    post(nullptr, WM_QUIT, WPARAM(exit_code), 0);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A null window is accepted; DispatchMessageW later finds no window for such a message and
    // drops it.
    if (window && !find_local(window)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    post(window, message, wparam, lparam);
    return TRUE;
}

BOOL PeekMessageW(MSG *msg, HWND window, UINT first, UINT last, UINT remove) {
    gather();
    for (auto it = g.queue.begin(); it != g.queue.end(); ++it) {
        if (!in_filter(*it, window, first, last)) continue;
        if (msg) *msg = *it;
        // Erasing invalidates the iterator, which is why the function returns straight after.
        // Without PM_REMOVE the message stays and the next matching call finds it again.
        if (remove & PM_REMOVE) g.queue.erase(it);
        return TRUE;
    }
    // An empty poll still makes time pass, so a headless loop that only polls reaches its injected
    // items. Whatever arrives during this wait is left for the next call.
    idle();
    return FALSE;
}

BOOL GetMessageW(MSG *msg, HWND window, UINT first, UINT last) {
    for (;;) {
        gather();
        for (auto it = g.queue.begin(); it != g.queue.end(); ++it) {
            if (!in_filter(*it, window, first, last)) continue;
            // Copied before the erase, because the message number decides the result even when the
            // caller passes a null msg.
            MSG m = *it;
            g.queue.erase(it);
            if (msg) *msg = m;
            return m.message != WM_QUIT;
        }
        if (g.which == backend::headless && !g.realtime) {
            // Nothing will ever arrive by itself: jump to the next injected
            // item, or hand back an empty message rather than wait forever.
            if (!g.timed.empty()) {
                // Steps one millisecond at a time so that wave_service runs for each: from 100 to
                // an item at 130 takes 30 steps. The item itself is delivered by the gather at the
                // top of the loop; if it was an action that queued nothing, the search starts
                // over.
                while (!g.timed.empty() && g.timed.front().time > g.virtual_ms) {
                    g.virtual_ms++;
                    wave_service();
                }
                continue;
            }
            g.virtual_ms++;
            wave_service();
            // Returns TRUE with WM_NULL, so the caller's loop goes round and can test its own quit
            // flag.
            if (msg) *msg = MSG{nullptr, WM_NULL, 0, 0, DWORD(g.virtual_ms), {0, 0}};
            return TRUE;
        }
        idle();
    }
}

BOOL TranslateMessage(const MSG *) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG *msg) {
    if (!msg) return 0;
    // Looked up again here, since the window may have been destroyed after the message was taken
    // from the queue.
    ce_window *w = find_local(msg->hwnd);
    if (!w || !w->proc) return 0;
    return w->proc(w, msg->message, msg->wParam, msg->lParam);
}

HICON LoadIconW(HINSTANCE, LPCWSTR) {
    static int icon;
    return &icon;
}

HGDIOBJ GetStockObject(int object) {
    // Only the addresses matter: each index gives its own handle, the same at every call.
    static int objects[8];
    if (object < 0 || object >= 8) return nullptr;
    return &objects[object];
}

// --- Headless controls ------------------------------------------------------

void headless_post(DWORD time, UINT message, WPARAM wparam, LPARAM lparam) {
    schedule(expand_time(time), message, wparam, lparam, nullptr, nullptr);
}

void headless_key_down(DWORD time, int vk) {
    headless_post(time, WM_KEYDOWN, WPARAM(vk), 1);
}

void headless_key_up(DWORD time, int vk) {
    headless_post(time, WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001L));
}

void headless_key_press(DWORD time, int vk, DWORD hold_ms) {
    headless_key_down(time, vk);
    // The sum may pass 32 bits. A press at 0xFFFFFFF0 held for 0x20 ms is released at 0x10, which
    // expand_time moves into the next wrap when the clock is close to the end of this one.
    headless_key_up(time + hold_ms, vk);
}

void headless_stylus_down(DWORD time, int x, int y) {
    headless_post(time, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

void headless_stylus_up(DWORD time, int x, int y) {
    // No button flag here, unlike the press: the stylus has already left the screen.
    headless_post(time, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void headless_tap(DWORD time, int x, int y, DWORD hold_ms) {
    headless_stylus_down(time, x, y);
    headless_stylus_up(time + hold_ms, x, y);
}

void headless_activate(DWORD time, int active) {
    headless_post(time, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
}

void headless_close(DWORD time) {
    headless_at(
        time, [](void *) { plat::window_close_requested(); }, nullptr);
}

void headless_at(DWORD time, void (*action)(void *context), void *context) {
    // The action runs from deliver_due, so context must stay valid until then. The WM_NULL is a
    // filler that is not queued. A null action is ignored, as schedule would take it for a
    // message.
    if (action) schedule(expand_time(time), WM_NULL, 0, 0, action, context);
}

size_t headless_pending(void) {
    // Counts scheduled actions as well as messages, and queued messages from any source, not only
    // injected ones.
    return g.timed.size() + g.queue.size();
}
