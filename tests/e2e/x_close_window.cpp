// Ends a program's window as a person would: finds the top-level window whose title starts with the
// given text and either presses Escape in it or clicks its close box (WM_DELETE_WINDOW, what a window
// manager sends). Usage: x_close_window TITLE_PREFIX escape|close. Exits 0 once sent, 1 when no such
// window exists or the display cannot be opened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

Window findTitled(Display* dpy, Window w, const std::string& prefix) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name != nullptr) {
        const bool match = std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned int k = 0; k < n && found == 0; ++k)
            found = findTitled(dpy, children[k], prefix);
        if (children != nullptr) XFree(children);
    }
    return found;
}

void pressEscape(Display* dpy, Window w) {
    for (const bool press : {true, false}) {
        XKeyEvent ev{};
        ev.type = press ? KeyPress : KeyRelease;
        ev.display = dpy;
        ev.window = w;
        ev.root = DefaultRootWindow(dpy);
        ev.time = CurrentTime;
        ev.same_screen = True;
        ev.keycode = XKeysymToKeycode(dpy, XK_Escape);
        XSendEvent(dpy, w, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&ev));
    }
}

void clickCloseBox(Display* dpy, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: x_close_window TITLE_PREFIX escape|close\n", stderr);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return 1;
    const Window w = findTitled(dpy, DefaultRootWindow(dpy), argv[1]);
    if (w != 0) {
        if (std::string(argv[2]) == "escape")
            pressEscape(dpy, w);
        else
            clickCloseBox(dpy, w);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return w != 0 ? 0 : 1;
}
