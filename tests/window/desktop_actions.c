/* What a desktop does to a window that xdotool cannot: close it the way a
 * window manager's close button does (a WM_DELETE_WINDOW client message;
 * xdotool's windowclose destroys the window instead, which no user can do),
 * and drop a file on it the way a file manager does (the XDND protocol, the
 * file offered as a text/uri-list).
 *   usage: desktop_actions close WINDOW_ID
 *          desktop_actions drop WINDOW_ID FILE */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display *d;

static Atom atom(const char *name) {
    return XInternAtom(d, name, False);
}

static void send_client_message(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

static int close_window(Window w) {
    send_client_message(w, atom("WM_PROTOCOLS"), (long)atom("WM_DELETE_WINDOW"), CurrentTime, 0, 0,
                        0);
    return 0;
}

/* Waits up to ten seconds for a ClientMessage of the given type to the
 * source window, answering the target's request for the dropped data
 * meanwhile. */
static int wait_for(Atom type, const char *uri_list) {
    time_t end = time(NULL) + 10;
    while (time(NULL) < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                XSelectionRequestEvent *r = &e.xselectionrequest;
                XEvent reply;
                memset(&reply, 0, sizeof reply);
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r->requestor;
                reply.xselection.selection = r->selection;
                reply.xselection.target = r->target;
                reply.xselection.time = r->time;
                reply.xselection.property = None;
                if (r->target == atom("text/uri-list")) {
                    XChangeProperty(d, r->requestor, r->property, r->target, 8, PropModeReplace,
                                    (const unsigned char *)uri_list, (int)strlen(uri_list));
                    reply.xselection.property = r->property;
                }
                XSendEvent(d, r->requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (e.type == ClientMessage && e.xclient.message_type == type) {
                return 0;
            }
        }
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    return 1;
}

static int drop_file(Window target, const char *file) {
    char *path = realpath(file, NULL);
    if (!path) {
        fprintf(stderr, "desktop_actions: no file %s\n", file);
        return 1;
    }
    char uri_list[4200];
    snprintf(uri_list, sizeof uri_list, "file://%s\r\n", path);
    free(path);

    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, atom("XdndSelection"), source, CurrentTime);
    int x, y;
    Window child;
    XTranslateCoordinates(d, target, DefaultRootWindow(d), 10, 10, &x, &y, &child);

    const long version = 5;
    send_client_message(target, atom("XdndEnter"), (long)source, version << 24,
                        (long)atom("text/uri-list"), 0, 0);
    send_client_message(target, atom("XdndPosition"), (long)source, 0, ((long)x << 16) | y,
                        CurrentTime, (long)atom("XdndActionCopy"));
    if (wait_for(atom("XdndStatus"), uri_list) != 0) {
        fprintf(stderr, "desktop_actions: the window did not answer the drag\n");
        return 1;
    }
    send_client_message(target, atom("XdndDrop"), (long)source, 0, CurrentTime, 0, 0);
    if (wait_for(atom("XdndFinished"), uri_list) != 0) {
        fprintf(stderr, "desktop_actions: the window did not take the drop\n");
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3 || (strcmp(argv[1], "drop") == 0 && argc != 4)) {
        fprintf(stderr, "usage: desktop_actions close WINDOW_ID | drop WINDOW_ID FILE\n");
        return 2;
    }
    d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "desktop_actions: cannot open the display\n");
        return 1;
    }
    Window w = (Window)strtoul(argv[2], NULL, 0);
    int result = strcmp(argv[1], "close") == 0  ? close_window(w)
                 : strcmp(argv[1], "drop") == 0 ? drop_file(w, argv[3])
                                                : 2;
    XCloseDisplay(d);
    return result;
}
