/* Plays the user's mouse and keyboard through the XTEST extension, as real input that the
 * toolkit cannot tell from a person's.
 * usage: vakr-e2e-pointer TITLE click|right-click X Y   (X, Y inside the window titled TITLE)
 *        vakr-e2e-pointer TITLE key KEYSYM              (for example Escape, or ctrl+q: the
 *                                                        modifiers ctrl, shift and alt, each
 *                                                        held while the key goes down and up)
 * Exit 0 when the input was sent, 1 when no window has that title. */

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../x11_title.h"

static Window find_titled(Display* display, Window window, const char* title, int depth) {
    if (title_is(display, window, title))
        return window;
    Window found = 0;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (depth < 3 && XQueryTree(display, window, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found == 0; ++i)
            found = find_titled(display, children[i], title, depth + 1);
        if (children)
            XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    int pointer =
        argc == 5 && (strcmp(argv[2], "click") == 0 || strcmp(argv[2], "right-click") == 0);
    int key = argc == 4 && strcmp(argv[2], "key") == 0;
    if (!pointer && !key) {
        fprintf(stderr, "usage: vakr-e2e-pointer TITLE click|right-click X Y | TITLE key KEYSYM\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "vakr-e2e-pointer: no display\n");
        return 2;
    }
    Window window = find_titled(display, DefaultRootWindow(display), argv[1], 0);
    if (window == 0) {
        XCloseDisplay(display);
        return 1;
    }
    if (pointer) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), atoi(argv[3]),
                              atoi(argv[4]), &x, &y, &child);
        unsigned int button = strcmp(argv[2], "click") == 0 ? 1 : 3;
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, button, True, 50);
        XTestFakeButtonEvent(display, button, False, 50);
    } else {
        KeyCode held[4];
        int n_held = 0;
        char* keys = argv[3];
        for (char* plus = strchr(keys, '+'); plus != NULL && n_held < 4; plus = strchr(keys, '+')) {
            *plus = '\0';
            const char* name = strcmp(keys, "ctrl") == 0    ? "Control_L"
                               : strcmp(keys, "shift") == 0 ? "Shift_L"
                               : strcmp(keys, "alt") == 0   ? "Alt_L"
                                                            : keys;
            held[n_held] = XKeysymToKeycode(display, XStringToKeysym(name));
            XTestFakeKeyEvent(display, held[n_held++], True, CurrentTime);
            keys = plus + 1;
        }
        KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keys));
        XTestFakeKeyEvent(display, code, True, n_held > 0 ? 50 : CurrentTime);
        XTestFakeKeyEvent(display, code, False, 50);
        while (n_held > 0)
            XTestFakeKeyEvent(display, held[--n_held], False, 50);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
