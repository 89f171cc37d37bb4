// The SDL2 backend: the desktop window showing the display, desktop keys
// and mouse as the handheld's messages, and the single-instance channel.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace plat {

namespace {

// A game controller's inputs held down, as the virtual keys they press.
struct controller_state {
    SDL_GameController *controller = nullptr;
    SDL_JoystickID id = -1;
    std::map<int, int> held;  // input (button, or an axis direction) -> virtual key
};

// A later start of the program talking to this one: what it sent so far.
struct client_state {
    int fd;
    std::string received;
};

struct sdl_state {
    SDL_Window *window = nullptr;
    // The picture at one pixel per display pixel, in the window surface's
    // format; scaled onto the window surface when it changes. No renderer:
    // a GL context (and on a machine without a GPU, a software rasteriser
    // with its threads) would cost more than the whole emulation.
    SDL_Surface *frame = nullptr;
    ce_window *owner = nullptr;         // the handheld window the desktop window shows
    std::vector<uint8_t> picture;       // the upright picture last shown
    std::vector<uint8_t> shown_memory;  // the display memory it came from
    bool picture_valid = false;
    bool frame_stale = true;  // the picture changed since frame was filled
    bool redraw = false;
    bool active = true;
    bool pen_down = false;
    std::map<int, int> held;  // scan code -> virtual key of keys held down
    std::vector<controller_state> controllers;
    // Single instance
    int server = -1;
    std::string server_path;
    std::vector<client_state> clients;
    uint64_t last_pump = ~uint64_t(0), last_serve = 0;
} sdl;

ce_window remote_window;

// One window per desktop: the socket's name carries the X display (or the
// Wayland one), so that a copy on another display is a separate program.
std::string display_key() {
    std::string key;
    if (const char *x = getenv("DISPLAY"); x && *x)
        key = x;
    else if (const char *w = getenv("WAYLAND_DISPLAY"); w && *w)
        key = std::string("wayland-") + w;
    for (char &c : key)
        if (c == '/') c = '_';
    return key.empty() ? std::string() : "-" + key;
}

std::string socket_path() {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/spindlewick" + display_key() + ".sock";
    return "/tmp/spindlewick-" + std::to_string(getuid()) + display_key() + ".sock";
}

// How long a later start waits for the running copy's answer: it looks at
// its socket ten times a second, but may be busy loading a file.
constexpr int answer_wait_ms = 5000;

bool fill_address(sockaddr_un *address, const std::string &path) {
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return false;
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connect_running() {
    sockaddr_un address;
    if (!fill_address(&address, socket_path())) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Listens for later starts of the program, which ask this one to come
// forward. A socket file left by a program that ended without removing it
// is replaced.
void start_server() {
    if (sdl.server >= 0 || !g.single_instance) return;
    std::string path = socket_path();
    sockaddr_un address;
    if (!fill_address(&address, path)) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        int other = errno == EADDRINUSE ? connect_running() : -1;
        if (other >= 0) {
            close(other);  // another copy serves already
            close(fd);
            return;
        }
        unlink(path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            return;
        }
    }
    if (listen(fd, 4) != 0) {
        close(fd);
        unlink(path.c_str());
        return;
    }
    sdl.server = fd;
    sdl.server_path = path;
}

void stop_server() {
    for (const client_state &c : sdl.clients) close(c.fd);
    sdl.clients.clear();
    if (sdl.server >= 0) {
        close(sdl.server);
        unlink(sdl.server_path.c_str());
    }
    sdl.server = -1;
}

void raise_window() {
    if (!sdl.window) return;
    SDL_ShowWindow(sdl.window);
    SDL_RestoreWindow(sdl.window);
    SDL_RaiseWindow(sdl.window);
    sdl.redraw = true;
}

// One line from a later start: "raise" brings the window forward, "open
// PATH" opens the file as if it had been dropped on the window; either is
// answered with this process's id.
void serve_request(int fd, const std::string &line) {
    if (line.compare(0, 5, "open ") == 0) {
        if (g.drop_hook) g.drop_hook(line.c_str() + 5);
    } else if (line != "raise") {
        return;
    }
    raise_window();
    const std::string answer = "pid " + std::to_string(long(getpid())) + "\n";
    // The asker may have gone already (an older one never waits): no SIGPIPE.
    ssize_t n = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    (void)n;
}

// A request is at most a path long; anything longer is not ours.
constexpr size_t longest_request = 8192;

void serve_clients() {
    if (sdl.server < 0) return;
    for (;;) {
        int c = accept4(sdl.server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) break;
        // Only this user's own later starts (the socket may lie in /tmp).
        ucred peer;
        socklen_t length = sizeof peer;
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
            close(c);
            continue;
        }
        sdl.clients.push_back({c, std::string()});
    }
    for (size_t i = 0; i < sdl.clients.size();) {
        client_state &c = sdl.clients[i];
        char buffer[512];
        ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n > 0) {
            c.received.append(buffer, size_t(n));
            for (size_t end; (end = c.received.find('\n')) != std::string::npos;) {
                const std::string line = c.received.substr(0, end);
                c.received.erase(0, end + 1);
                serve_request(c.fd, line);
            }
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
            c.received.size() > longest_request) {
            close(c.fd);
            sdl.clients.erase(sdl.clients.begin() + long(i));
        } else {
            i++;
        }
    }
}

// The virtual-key code of a desktop key (the table is in wince.h), or 0.
int vk_for(const SDL_Keysym &key) {
    switch (key.scancode) {
        case SDL_SCANCODE_LEFT: return VK_UP;
        case SDL_SCANCODE_RIGHT: return VK_DOWN;
        case SDL_SCANCODE_UP: return VK_RIGHT;
        case SDL_SCANCODE_DOWN: return VK_LEFT;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
        case SDL_SCANCODE_F1:
        case SDL_SCANCODE_LALT: return VK_APP1;
        case SDL_SCANCODE_F2:
        case SDL_SCANCODE_RCTRL: return VK_APP2;
        case SDL_SCANCODE_F3:
        case SDL_SCANCODE_TAB: return VK_APP4;
        case SDL_SCANCODE_KP_8: return '6';
        case SDL_SCANCODE_KP_2: return '4';
        case SDL_SCANCODE_KP_4: return '2';
        case SDL_SCANCODE_KP_6: return '8';
        case SDL_SCANCODE_KP_0: return '0';
        case SDL_SCANCODE_KP_1: return '1';
        case SDL_SCANCODE_KP_3: return '3';
        case SDL_SCANCODE_KP_5: return '5';
        case SDL_SCANCODE_KP_7: return '7';
        case SDL_SCANCODE_KP_9: return '9';
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
        case SDL_SCANCODE_LCTRL: return VK_CONTROL;
        case SDL_SCANCODE_RALT: return VK_MENU;
        case SDL_SCANCODE_BACKSPACE: return VK_BACK;
        case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
        case SDL_SCANCODE_DELETE: return VK_DELETE;
        case SDL_SCANCODE_SPACE: return VK_SPACE;
        case SDL_SCANCODE_HOME: return 0x24;
        case SDL_SCANCODE_END: return 0x23;
        case SDL_SCANCODE_PAGEUP: return 0x21;
        case SDL_SCANCODE_PAGEDOWN: return 0x22;
        case SDL_SCANCODE_INSERT: return 0x2D;
        default: break;
    }
    // The digit row by position, whatever the layout prints on it.
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_9)
        return '1' + (key.scancode - SDL_SCANCODE_1);
    if (key.scancode == SDL_SCANCODE_0) return '0';
    if (key.scancode >= SDL_SCANCODE_F4 && key.scancode <= SDL_SCANCODE_F12)
        return 0x73 + (key.scancode - SDL_SCANCODE_F4);
    // Letters and punctuation by what the layout prints on the key.
    SDL_Keycode k = key.sym;
    if (k >= 'a' && k <= 'z') return int(k - 'a' + 'A');
    switch (k) {
        case ';': return VK_OEM_1;
        case '=': return VK_OEM_PLUS;
        case ',': return VK_OEM_COMMA;
        case '-': return VK_OEM_MINUS;
        case '.': return VK_OEM_PERIOD;
        case '/': return VK_OEM_2;
        case '`': return VK_OEM_3;
        case '[': return VK_OEM_4;
        case '\\': return VK_OEM_5;
        case ']': return VK_OEM_6;
        case '\'': return VK_OEM_7;
        default: break;
    }
    if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return 'A' + (key.scancode - SDL_SCANCODE_A);
    return 0;
}

// Keys that auto-repeat as messages: the ones whose repeat means something
// on the handheld's screens (moving the pointer, rubbing out).
bool repeats(int vk) {
    return vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_BACK;
}

void release_everything() {
    for (auto &k : sdl.held) {
        if (g.key_hook) {
            platform_key_event up{};
            up.vk = k.second;
            up.scancode = k.first;
            g.key_hook(&up);
        }
        post(sdl.owner, WM_KEYUP, WPARAM(k.second),
             LPARAM(0xC0000001L | (long(k.first & 0xFF) << 16)));
    }
    sdl.held.clear();
    for (controller_state &c : sdl.controllers) {
        for (auto &k : c.held) post(sdl.owner, WM_KEYUP, WPARAM(k.second), LPARAM(0xC0000001L));
        c.held.clear();
    }
    if (sdl.pen_down) post(sdl.owner, WM_LBUTTONUP, 0, 0);
    sdl.pen_down = false;
}

void key_event(const SDL_KeyboardEvent &e) {
    bool down = e.type == SDL_KEYDOWN;
    int vk = vk_for(e.keysym);
    if (g.key_hook) {
        platform_key_event k;
        k.down = down;
        k.repeat = e.repeat != 0;
        k.vk = vk;
        k.scancode = int(e.keysym.scancode);
        k.keycode = int(e.keysym.sym);
        k.shift = (e.keysym.mod & KMOD_SHIFT) != 0;
        k.control = (e.keysym.mod & KMOD_CTRL) != 0;
        k.alt = (e.keysym.mod & KMOD_ALT) != 0;
        g.key_hook(&k);
    }
    // F12 is the desktop's screenshot key; the handheld sees it as well.
    if (down && !e.repeat && e.keysym.scancode == SDL_SCANCODE_F12)
        platform_save_screenshot(nullptr, 0);
    // F11 and Alt+Enter switch full screen: the desktop's keys, not the
    // handheld's (so Enter does not also reach the Spectrum).
    const bool enter =
        e.keysym.scancode == SDL_SCANCODE_RETURN || e.keysym.scancode == SDL_SCANCODE_KP_ENTER;
    if (e.keysym.scancode == SDL_SCANCODE_F11 || (enter && (e.keysym.mod & KMOD_ALT) != 0)) {
        if (down && !e.repeat) platform_set_fullscreen(!g.fullscreen);
        return;
    }
    int scan = int(e.keysym.scancode);
    LPARAM scan_bits = LPARAM(long(scan & 0xFF) << 16) | 1;
    if (down) {
        if (vk == 0) return;
        if (e.repeat && !repeats(vk)) return;
        sdl.held[scan] = vk;
        post(sdl.owner, WM_KEYDOWN, WPARAM(vk), scan_bits | (e.repeat ? LPARAM(0x40000000L) : 0));
    } else {
        auto it = sdl.held.find(scan);
        if (it == sdl.held.end()) return;
        vk = it->second;
        sdl.held.erase(it);
        post(sdl.owner, WM_KEYUP, WPARAM(vk), scan_bits | LPARAM(0xC0000000L));
    }
}

void text_event(const SDL_TextInputEvent &e) {
    if (g.text_hook) g.text_hook(e.text);
    std::u16string text = to_utf16(e.text);
    for (char16_t c : text) post(sdl.owner, WM_CHAR, WPARAM(c), 1);
}

// Where the picture lies in the window: the largest whole scale that fits,
// centred.
SDL_Rect picture_place() {
    int pw, ph;
    shown_size(&pw, &ph);
    int ww = pw, wh = ph;
    if (sdl.window) SDL_GetWindowSize(sdl.window, &ww, &wh);
    int scale = whole_scale_within(ww, wh, pw, ph);
    SDL_Rect place;
    place.w = pw * scale;
    place.h = ph * scale;
    place.x = (ww - place.w) / 2;
    place.y = (wh - place.h) / 2;
    return place;
}

// Game controllers: the pad and the left stick are the direction keys
// (turned as the desktop's arrow keys are, the handheld being held
// sideways), A the game key A (fire), B the action key, X the game key B,
// Start the game key Start and Back the view key.
void open_controller(int index) {
    if (!SDL_IsGameController(index)) return;
    SDL_GameController *pad = SDL_GameControllerOpen(index);
    if (!pad) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    for (const controller_state &c : sdl.controllers) {
        if (c.id == id) {
            SDL_GameControllerClose(pad);
            return;
        }
    }
    controller_state c;
    c.controller = pad;
    c.id = id;
    sdl.controllers.push_back(c);
}

controller_state *find_controller(SDL_JoystickID id) {
    for (controller_state &c : sdl.controllers)
        if (c.id == id) return &c;
    return nullptr;
}

void close_controller(SDL_JoystickID id) {
    for (size_t i = 0; i < sdl.controllers.size(); i++) {
        controller_state &c = sdl.controllers[i];
        if (c.id != id) continue;
        for (auto &k : c.held) post(sdl.owner, WM_KEYUP, WPARAM(k.second), LPARAM(0xC0000001L));
        SDL_GameControllerClose(c.controller);
        sdl.controllers.erase(sdl.controllers.begin() + long(i));
        return;
    }
}

int vk_for_button(int button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return VK_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return VK_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return VK_RIGHT;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return VK_LEFT;
        case SDL_CONTROLLER_BUTTON_A: return VK_APP1;
        case SDL_CONTROLLER_BUTTON_B: return VK_RETURN;
        case SDL_CONTROLLER_BUTTON_X: return VK_APP2;
        case SDL_CONTROLLER_BUTTON_START: return VK_APP4;
        case SDL_CONTROLLER_BUTTON_BACK: return VK_F10;
        default: return 0;
    }
}

// One controller input going down or up; repeated reports change nothing.
void controller_input(controller_state *c, int input, int vk, bool down) {
    if (!c || vk == 0) return;
    auto it = c->held.find(input);
    if (down && it == c->held.end()) {
        c->held[input] = vk;
        post(sdl.owner, WM_KEYDOWN, WPARAM(vk), 1);
    } else if (!down && it != c->held.end()) {
        c->held.erase(it);
        post(sdl.owner, WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001L));
    }
}

// The left stick past about half way counts as the pad.
constexpr int stick_threshold = 16000;
constexpr int axis_input_base = 0x100;  // inputs of the stick's four directions

void controller_axis(const SDL_ControllerAxisEvent &e) {
    controller_state *c = find_controller(e.which);
    if (e.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        controller_input(c, axis_input_base + 0, VK_UP, e.value < -stick_threshold);
        controller_input(c, axis_input_base + 1, VK_DOWN, e.value > stick_threshold);
    } else if (e.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        controller_input(c, axis_input_base + 2, VK_RIGHT, e.value < -stick_threshold);
        controller_input(c, axis_input_base + 3, VK_LEFT, e.value > stick_threshold);
    }
}

void file_dropped(char *file) {
    if (file && g.drop_hook) g.drop_hook(file);
    SDL_free(file);
}

// A mouse point of the window, in the upright picture's pixels, as display
// coordinates; false outside the picture.
bool mouse_point(int wx, int wy, bool clamp, LPARAM *lparam) {
    int pw, ph;
    shown_size(&pw, &ph);
    SDL_Rect place = picture_place();
    int scale = std::max(1, place.w / std::max(1, pw));
    int mx = wx - place.x < 0 ? -1 : (wx - place.x) / scale;
    int my = wy - place.y < 0 ? -1 : (wy - place.y) / scale;
    if (clamp) {
        mx = std::max(0, std::min(mx, pw - 1));
        my = std::max(0, std::min(my, ph - 1));
    }
    if (picture_view()) {
        // The picture's own points: the program knows what it showed there.
        if (mx < 0 || my < 0 || mx >= pw || my >= ph) return false;
        *lparam = MAKELPARAM(mx, my);
        return true;
    }
    int x, y;
    if (!display_point_from_view(mx, my, &x, &y)) return false;
    *lparam = MAKELPARAM(x, y);
    return true;
}

void mouse_event(const SDL_Event &e) {
    LPARAM point;
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        if (sdl.pen_down || !mouse_point(e.button.x, e.button.y, false, &point)) return;
        sdl.pen_down = true;
        post(sdl.owner, WM_LBUTTONDOWN, MK_LBUTTON, point);
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        if (!sdl.pen_down) return;
        sdl.pen_down = false;
        mouse_point(e.button.x, e.button.y, true, &point);
        post(sdl.owner, WM_LBUTTONUP, 0, point);
    } else if (e.type == SDL_MOUSEMOTION && sdl.pen_down) {
        mouse_point(e.motion.x, e.motion.y, true, &point);
        post(sdl.owner, WM_MOUSEMOVE, MK_LBUTTON, point);
    }
}

void set_active(bool active) {
    if (active == sdl.active) return;
    sdl.active = active;
    if (!active) release_everything();
    post(sdl.owner, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
}

void window_event(const SDL_WindowEvent &e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: set_active(true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED: set_active(false); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The scale the user left the window at, to come back to.
            if (!g.fullscreen && !(SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN)) {
                int pw, ph;
                shown_size(&pw, &ph);
                g.scale = std::min(16, whole_scale_within(e.data1, e.data2, pw, ph));
            }
            sdl.redraw = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_RESTORED: sdl.redraw = true; break;
        default: break;
    }
}

void render() {
    if (!sdl.window) return;
    SDL_Surface *surface = SDL_GetWindowSurface(sdl.window);
    if (!surface) return;
    int w, h;
    shown_size(&w, &h);
    if (!sdl.frame || sdl.frame->w != w || sdl.frame->h != h ||
        sdl.frame->format->format != surface->format->format) {
        if (sdl.frame) SDL_FreeSurface(sdl.frame);
        sdl.frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, surface->format->BitsPerPixel,
                                                   surface->format->format);
        SDL_SetWindowMinimumSize(sdl.window, w, h);
        sdl.frame_stale = true;
    }
    if (!sdl.frame) return;
    if (sdl.frame_stale && picture_view()) {
        SDL_LockSurface(sdl.frame);
        const bool have = g.picture.size() == size_t(w) * h;
        const int bytes = sdl.frame->format->BytesPerPixel;
        for (int y = 0; y < h; y++) {
            uint8_t *row = static_cast<uint8_t *>(sdl.frame->pixels) + y * sdl.frame->pitch;
            const uint32_t *in = have ? g.picture.data() + size_t(y) * w : nullptr;
            for (int x = 0; x < w; x++) {
                const uint32_t p = in ? in[x] : 0;
                Uint32 pixel =
                    SDL_MapRGB(sdl.frame->format, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
                memcpy(row + x * bytes, &pixel, size_t(bytes));  // little-endian host
            }
        }
        SDL_UnlockSurface(sdl.frame);
    } else if (sdl.frame_stale && sdl.picture_valid && sdl.picture.size() == size_t(w) * h * 3) {
        SDL_LockSurface(sdl.frame);
        const uint8_t *rgb = sdl.picture.data();
        const int bytes = sdl.frame->format->BytesPerPixel;
        for (int y = 0; y < h; y++) {
            uint8_t *row = static_cast<uint8_t *>(sdl.frame->pixels) + y * sdl.frame->pitch;
            for (int x = 0; x < w; x++, rgb += 3) {
                Uint32 pixel = SDL_MapRGB(sdl.frame->format, rgb[0], rgb[1], rgb[2]);
                memcpy(row + x * bytes, &pixel, size_t(bytes));  // little-endian host
            }
        }
        SDL_UnlockSurface(sdl.frame);
    }
    sdl.frame_stale = false;
    SDL_Rect place = picture_place();
    // Black round the picture where the window is not a whole multiple of it.
    SDL_Rect bands[4] = {{0, 0, surface->w, place.y},
                         {0, place.y + place.h, surface->w, surface->h - place.y - place.h},
                         {0, place.y, place.x, place.h},
                         {place.x + place.w, place.y, surface->w - place.x - place.w, place.h}};
    Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    for (const SDL_Rect &band : bands)
        if (band.w > 0 && band.h > 0) SDL_FillRect(surface, &band, black);
    SDL_BlitScaled(sdl.frame, nullptr, surface, &place);
    SDL_UpdateWindowSurface(sdl.window);
    sdl.redraw = false;
}

}  // namespace

void sdl_keep_signals() {
    // SDL would turn SIGINT and SIGTERM into a quit event of its own, which
    // a program without a window (the runner) never reads; ours are taken
    // in the message pump instead (core.cpp).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

int sdl_init() {
    sdl_keep_signals();
    // Without a display SDL falls back to its offscreen or dummy driver, and
    // the program would run on with a window nobody can see or close; and
    // its Wayland probe complains on stderr first. Those drivers are only
    // for whoever asks for them by name.
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool named = asked && *asked;
    const char *x_display = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    static const char no_display[] =
        "spindlewick: no display to open the window on (set DISPLAY, or run with --headless)\n";
    if (!named && !(x_display && *x_display) && !(wayland && *wayland)) {
        fputs(no_display, stderr);
        return 1;
    }
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // The window surface is drawn by the processor and shown through X's
    // shared memory: no GL context behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "spindlewick: cannot open the window: %s\n", SDL_GetError());
        return 1;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    const bool invisible =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !named) {
        fputs(no_display, stderr);
        SDL_Quit();
        return 1;
    }
    // A scale asked for must fit the screen; one the program chose is
    // brought down to fit when the window opens.
    if (g.scale_chosen) {
        int pw, ph;
        shown_size(&pw, &ph);
        SDL_Rect bounds;
        if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) {
            const int most = whole_scale_within(bounds.w, bounds.h, pw, ph);
            if (g.scale > most) {
                fprintf(stderr,
                        "spindlewick: the scale %d does not fit the screen (%d x %d): at most %d "
                        "for the %d x %d picture\n",
                        g.scale, bounds.w, bounds.h, most, pw, ph);
                SDL_Quit();
                return 1;
            }
        }
    }
    // Controllers plugged in at start arrive as device-added events too.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        fprintf(stderr, "spindlewick: no game controllers: %s\n", SDL_GetError());
    g.sdl_video = true;
    sdl.active = true;
    return 0;
}

void sdl_shutdown() {
    stop_server();
    for (controller_state &c : sdl.controllers) SDL_GameControllerClose(c.controller);
    sdl.controllers.clear();
    if (sdl.frame) SDL_FreeSurface(sdl.frame);
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl.frame = nullptr;
    sdl.window = nullptr;
    sdl.owner = nullptr;
    sdl.picture_valid = false;
    sdl.held.clear();
    sdl.pen_down = false;
    if (g.sdl_video) SDL_Quit();
    g.sdl_video = false;
}

void sdl_window_created(ce_window *window, bool visible) {
    if (sdl.window || !g.sdl_video) return;
    int pw, ph;
    shown_size(&pw, &ph);
    // A scale the program chose (the one saved last time, say) on a screen
    // smaller than the one it was chosen on: the largest that fits.
    SDL_Rect bounds;
    if (!g.scale_chosen && SDL_GetDisplayUsableBounds(0, &bounds) == 0)
        g.scale = std::min(g.scale, whole_scale_within(bounds.w, bounds.h, pw, ph));
    sdl.window = SDL_CreateWindow(g.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  pw * g.scale, ph * g.scale,
                                  SDL_WINDOW_RESIZABLE | (visible ? 0 : SDL_WINDOW_HIDDEN) |
                                      (g.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!sdl.window) {
        fprintf(stderr, "spindlewick: cannot open the window: %s\n", SDL_GetError());
        return;
    }
    sdl.owner = window;
    sdl.active = true;
    sdl.frame_stale = true;
    SDL_StartTextInput();
    start_server();
    render();
}

void sdl_show(ce_window *window, int command) {
    if (window != sdl.owner || !sdl.window) return;
    if (command == -1) {  // destroyed
        sdl.owner = nullptr;
        SDL_HideWindow(sdl.window);
        stop_server();
    } else if (command == SW_HIDE) {
        SDL_HideWindow(sdl.window);
    } else {
        raise_window();
    }
}

void sdl_present() {
    if (!sdl.window || picture_view()) return;
    // An unchanged picture costs nothing more: the program presents many
    // times a second, mostly the same picture.
    if (sdl.picture_valid && !sdl.redraw && sdl.shown_memory == g.display) return;
    sdl.shown_memory = g.display;
    const display_desc *d = current_display();
    sdl.picture.resize(size_t(d->view_width) * d->view_height * 3);
    display_view_rgb(sdl.picture.data());
    sdl.picture_valid = true;
    sdl.frame_stale = true;
    render();
}

constexpr uint64_t pump_interval_ms = 4;

void sdl_pump() {
    if (!g.sdl_video) return;
    // The program polls its message queue a thousand times a second while
    // it waits for the next frame; looking at the desktop every few
    // milliseconds (and at later starts of the program ten times a second)
    // is plenty, and keeps the waiting cheap.
    uint64_t now = now_ms();
    if (now - sdl.last_pump < pump_interval_ms && !sdl.redraw) return;
    sdl.last_pump = now;
    if (now - sdl.last_serve >= 100) {
        sdl.last_serve = now;
        serve_clients();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            // One click on the close button gives both a window close
            // event and SDL_QUIT (so does an interrupt signal, alone); only
            // SDL_QUIT counts.
            case SDL_QUIT: window_close_requested(); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: key_event(e.key); break;
            case SDL_TEXTINPUT: text_event(e.text); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEMOTION: mouse_event(e); break;
            case SDL_WINDOWEVENT: window_event(e.window); break;
            case SDL_DROPFILE: file_dropped(e.drop.file); break;
            case SDL_CONTROLLERDEVICEADDED: open_controller(e.cdevice.which); break;
            case SDL_CONTROLLERDEVICEREMOVED: close_controller(e.cdevice.which); break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                controller_input(find_controller(e.cbutton.which), e.cbutton.button,
                                 vk_for_button(e.cbutton.button),
                                 e.type == SDL_CONTROLLERBUTTONDOWN);
                break;
            case SDL_CONTROLLERAXISMOTION: controller_axis(e.caxis); break;
            default: break;
        }
    }
    if (sdl.redraw) render();
}

void sdl_wait(int ms) {
    if (!g.sdl_video) {
        SDL_Delay(Uint32(ms));
        return;
    }
    SDL_Delay(Uint32(ms));
}

void sdl_present_picture() {
    if (!sdl.window) return;
    sdl.frame_stale = true;
    render();
}

void sdl_apply_scale() {
    if (!sdl.window || g.fullscreen) return;
    int pw, ph;
    shown_size(&pw, &ph);
    SDL_SetWindowSize(sdl.window, pw * g.scale, ph * g.scale);
    sdl.redraw = true;
}

void sdl_apply_fullscreen() {
    if (!sdl.window) return;
    SDL_SetWindowFullscreen(sdl.window, g.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!g.fullscreen) {
        int pw, ph;
        shown_size(&pw, &ph);
        SDL_SetWindowSize(sdl.window, pw * g.scale, ph * g.scale);
    }
    sdl.redraw = true;
}

void sdl_apply_title() {
    if (sdl.window) SDL_SetWindowTitle(sdl.window, g.title.c_str());
}

int sdl_hand_to_running(const char *host_path, long *pid) {
    std::string request = "raise\n";
    if (host_path) {
        // The running copy has a working folder of its own.
        char *full = realpath(host_path, nullptr);
        std::string path = full ? full : host_path;
        free(full);
        char here[4096];
        if (path[0] != '/' && getcwd(here, sizeof here)) path = std::string(here) + "/" + path;
        if (path.find('\n') != std::string::npos || path.size() > longest_request - 8) return 0;
        request = "open " + path + "\n";
    }
    int fd = connect_running();
    if (fd < 0) return 0;
    if (write(fd, request.data(), request.size()) != ssize_t(request.size())) {
        close(fd);
        return 0;
    }
    std::string answer;
    const uint64_t end = host_us() / 1000 + answer_wait_ms;
    while (answer.find('\n') == std::string::npos) {
        const uint64_t now = host_us() / 1000;
        if (now >= end) break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, int(end - now)) <= 0) break;
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    close(fd);
    if (answer.compare(0, 4, "pid ") != 0 || answer.find('\n') == std::string::npos) return 0;
    if (pid) *pid = strtol(answer.c_str() + 4, nullptr, 10);
    return 1;
}

void sdl_window_size(int *width, int *height) {
    *width = *height = 0;
    if (sdl.window) SDL_GetWindowSize(sdl.window, width, height);
}

bool sdl_window_fullscreen() {
    return sdl.window && (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void sdl_resize_window(int width, int height) {
    if (sdl.window) SDL_SetWindowSize(sdl.window, width, height);
}

ce_window *sdl_find_running() {
    if (!g.single_instance) return nullptr;
    int fd = connect_running();
    if (fd < 0) return nullptr;
    if (remote_window.remote_fd >= 0) close(remote_window.remote_fd);
    remote_window = ce_window();
    remote_window.class_name = u"vexelbox";
    remote_window.title = u"vexelbox";
    remote_window.remote_fd = fd;
    return &remote_window;
}

void sdl_raise_remote(ce_window *remote) {
    if (remote->remote_fd < 0) return;
    ssize_t n = write(remote->remote_fd, "raise\n", 6);
    (void)n;
    close(remote->remote_fd);
    remote->remote_fd = -1;
}

}  // namespace plat

// The desktop's own libraries (D-Bus, reached by SDL's start-up) keep a few
// allocations for the life of the process; the leak checker of sanitizer
// builds is told to leave them alone.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libubsan.so\nleak:libX11.so\nleak:swrast_dri.so\n";
}
