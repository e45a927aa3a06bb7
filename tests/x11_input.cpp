// x11_input.cpp -- XTest input and window-manager messages for the drawing tests.
#include "x11_input.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace {

// Casts the opaque display pointer kept in X11Input back to Xlib's type for each call.
Display* dpy(void* d) { return static_cast<Display*>(d); }

}  // namespace

bool X11Input::open() {
  // A null name opens the display named by the DISPLAY variable.
  display = XOpenDisplay(nullptr);
  return display != nullptr;
}

X11Input::~X11Input() {
  // A failed or never-called open leaves display null, so there is nothing to close.
  if (display) XCloseDisplay(dpy(display));
}

unsigned long X11Input::find_window(const char* title) {
  Window root = DefaultRootWindow(dpy(display)), parent, *children = nullptr;
  unsigned int n = 0;
  unsigned long found = 0;
  // Only the root's direct children are searched. XQueryTree's first out-parameter overwrites
  // root, which is not needed after this.
  if (!XQueryTree(dpy(display), root, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; i++) {
    char* name = nullptr;
    // A window without a name matches nothing and leaves nothing to free.
    if (XFetchName(dpy(display), children[i], &name) && name) {
      if (strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

unsigned long X11Input::window_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Returns 0 when SDL cannot describe the window or when the window is not on X11.
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

void X11Input::send_close(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy(display), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  // The first data word carries the protocol atom and the second the time, the layout of a
  // WM_DELETE_WINDOW client message.
  e.xclient.data.l[0] = (long)XInternAtom(dpy(display), "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, X delivers the event to the client that created the window.
  XSendEvent(dpy(display), window, False, NoEventMask, &e);
  XFlush(dpy(display));
}

void X11Input::focus(unsigned long window) {
  XSetInputFocus(dpy(display), window, RevertToParent, CurrentTime);
  // XSync waits until the server has processed the focus change before the caller goes on.
  XSync(dpy(display), False);
}

void X11Input::key(const char* keysym, bool down) {
  // The keysym name is mapped to a keycode through the server's keyboard map, and a delay of 0
  // makes the event happen at once.
  XTestFakeKeyEvent(dpy(display), XKeysymToKeycode(dpy(display), XStringToKeysym(keysym)), down, 0);
  XFlush(dpy(display));
}

void X11Input::button(unsigned int number, bool down) {
  XTestFakeButtonEvent(dpy(display), number, down, 0);
  XFlush(dpy(display));
}

void X11Input::move_pointer(int x, int y) {
  XTestFakeMotionEvent(dpy(display), -1, x, y, 0);
  XFlush(dpy(display));
}

unsigned long X11Input::make_window() {
  Window w = XCreateSimpleWindow(dpy(display), DefaultRootWindow(dpy(display)), 600, 600, 50, 50, 0, 0, 0);
  // Mapping the window and syncing means it is on screen before the caller tries to give it the
  // focus.
  XMapWindow(dpy(display), w);
  XSync(dpy(display), False);
  return w;
}
