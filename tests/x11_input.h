// x11_input.h -- for the drawing tests: input sent through the X server as
// a player's would arrive (XTest keys and buttons, the window manager's
// close request), on a display connection of the test's own. X types stay
// in x11_input.cpp: Xlib's Window would clash with the platform's.
#pragma once

struct SDL_Window;

struct X11Input {
  void* display = nullptr;  // Display*

  bool open();
  ~X11Input();
  // The first top-level window called title, 0 when none.
  unsigned long find_window(const char* title);
  // The X window under an SDL window.
  static unsigned long window_of(SDL_Window* w);
  // What a window manager sends when the close button is clicked.
  void send_close(unsigned long window);
  void focus(unsigned long window);
  // Keys by keysym name ("a", "Tab").
  void key(const char* keysym, bool down);
  void button(unsigned int number, bool down);
  void move_pointer(int x, int y);
  // A plain window of the test's own, to take the focus away.
  unsigned long make_window();
};
