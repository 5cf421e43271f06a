/* Finding a top-level window by its title, for the small X11 tools of the end-to-end tests. */
#pragma once

#include <X11/Xlib.h>
#include <string.h>

static inline int title_is(Display* display, Window window, const char* title) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    int match = 0;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != NULL) {
        match = strcmp((const char*)data, title) == 0;
        XFree(data);
    }
    return match;
}
