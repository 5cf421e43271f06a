/* Sends the window manager's close request (WM_DELETE_WINDOW) to every top-level window whose
 * title is the given text, as a window manager does when the user clicks the close button.
 * usage: vakr-e2e-close-window TITLE   (exit 0 when at least one window was asked)
 *
 * Only windows on the screen count.
 * With --describe it closes nothing and prints what the window tells the window manager about
 * itself: "min=WxH max=WxH|none icon=yes|no" for the first window of that title.
 * With --iconify it asks the window manager to minimise the windows of that title (ICCCM's
 * WM_CHANGE_STATE); with --state it prints the WM_STATE of each one that the window manager
 * keeps, "normal" or "iconic"; these two take hidden windows too. */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../x11_title.h"

static void describe(Display* display, Window window) {
    XSizeHints hints;
    long supplied = 0;
    memset(&hints, 0, sizeof hints);
    XGetWMNormalHints(display, window, &hints, &supplied);
    if (hints.flags & PMinSize)
        printf("min=%dx%d", hints.min_width, hints.min_height);
    else
        printf("min=none");
    if (hints.flags & PMaxSize)
        printf(" max=%dx%d", hints.max_width, hints.max_height);
    else
        printf(" max=none");
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = NULL;
    int icon =
        XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        count >= 2;
    if (data)
        XFree(data);
    printf(" icon=%s\n", icon ? "yes" : "no");
}

static void print_state(Display* display, Window window) {
    Atom wm_state = XInternAtom(display, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = NULL;
    long state = 0; /* WithdrawnState */
    if (XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type, &format, &count,
                           &after, &data) == Success &&
        data != NULL && count >= 1)
        state = ((long*)data)[0];
    if (data)
        XFree(data);
    if (state == 1 || state == 3)
        printf("%s\n", state == 1 ? "normal" : "iconic");
}

/* A client message of `type` about `window`, with `value` as its first datum, sent to `to`. */
static void send_message(Display* display, Window to, long mask, Window window, const char* type,
                         long value) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = value;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, to, False, mask, &event);
}

static void iconify(Display* display, Window window) {
    send_message(display, DefaultRootWindow(display),
                 SubstructureRedirectMask | SubstructureNotifyMask, window, "WM_CHANGE_STATE",
                 3 /* IconicState */);
}

static int describe_only = 0;
static int iconify_only = 0;
static int state_only = 0;

/* Whether the window is on the screen: a toolkit keeps hidden windows of the same title (GDK's
 * leader window carries the application's name). */
static int viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

static int close_matching(Display* display, Window window, const char* title, int depth) {
    int asked = 0;
    if (describe_only && title_is(display, window, title) && viewable(display, window)) {
        describe(display, window);
        return 1;
    }
    if ((iconify_only || state_only) && title_is(display, window, title)) {
        if (iconify_only)
            iconify(display, window);
        else
            print_state(display, window);
        asked = 1;
    } else if (!describe_only && title_is(display, window, title) && viewable(display, window)) {
        send_message(display, window, NoEventMask, window, "WM_PROTOCOLS",
                     (long)XInternAtom(display, "WM_DELETE_WINDOW", False));
        asked = 1;
    }
    if (depth < 3) {
        Window root, parent, *children = NULL;
        unsigned int n = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !(describe_only && asked); ++i)
                asked |= close_matching(display, children[i], title, depth + 1);
            if (children)
                XFree(children);
        }
    }
    return asked;
}

int main(int argc, char** argv) {
    if (argc == 3 && (strcmp(argv[1], "--describe") == 0 || strcmp(argv[1], "--iconify") == 0 ||
                      strcmp(argv[1], "--state") == 0)) {
        describe_only = strcmp(argv[1], "--describe") == 0;
        iconify_only = strcmp(argv[1], "--iconify") == 0;
        state_only = strcmp(argv[1], "--state") == 0;
        argv[1] = argv[2];
    } else if (argc != 2) {
        fprintf(stderr, "usage: vakr-e2e-close-window [--describe|--iconify|--state] TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "vakr-e2e-close-window: no display\n");
        return 2;
    }
    int asked = close_matching(display, DefaultRootWindow(display), argv[1], 0);
    XSync(display, False);
    XCloseDisplay(display);
    return asked ? 0 : 1;
}
