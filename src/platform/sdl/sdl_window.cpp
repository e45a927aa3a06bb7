// sdl_window.cpp -- the window on SDL2: display modes, opening and closing,
// the GL context, frames, fullscreen switches and the threaded mode.
#include "platform/sdl/sdl_internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

// ---------------------------------------------------------------- SDL's video

namespace {

struct VideoState {
  bool started = false;
  bool failed = false;
  bool modes_built = false;
  std::vector<VideoMode> modes;
  bool options_read = false;
  int option_fullscreen = 0, option_threaded = 0;
};

VideoState g_video;

// Logs text with SDL's reason as an error (and so as the last error).
void sdl_error(const char* text) {
  std::string message = std::string(text) + ": " + SDL_GetError();
  log_error(message.c_str());
}

}  // namespace

bool sdl_video_start() {
  if (g_video.started) return true;
  if (g_video.failed) return false;
  // Only the desktops the environment names: without one SDL would try the
  // console's frame buffer, and a missing Wayland prints its own complaint.
  if (!getenv("SDL_VIDEODRIVER")) {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    std::string drivers = x && *x ? "x11" : "";
    if (wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      log_error("Can't start the video subsystem: no display (DISPLAY and WAYLAND_DISPLAY are not set)");
      g_video.failed = true;
      return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  // The close button must reach the game as "Close", not end SDL's loop.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Leaving a fullscreen window gives the desktop its mode back.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    sdl_error("Can't start the video subsystem");
    g_video.failed = true;
    return false;
  }
  catch_hangup();
  g_video.started = true;
  return true;
}

const VideoMode* list_display_modes() {
  if (g_video.modes_built) return g_video.modes.data();
  g_video.modes_built = true;
  ReportedMode desktop;
  std::vector<ReportedMode> reported;
  SDL_DisplayMode m;
  if (sdl_video_start() && SDL_GetDesktopDisplayMode(0, &m) == 0) {
    desktop = {m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; i++)
      if (SDL_GetDisplayMode(0, i, &m) == 0) reported.push_back({m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate});
    g_video.modes = display_mode_list(desktop, reported.data(), (int)reported.size());
  } else {
    g_video.modes = {VideoMode{}};
  }
  return g_video.modes.data();
}

// ---------------------------------------------------------------- opening

namespace {

constexpr const char* CURSOR_ALIASES[3][2] = {
    {"cursor-left", "Mouse Left"}, {"cursor-middle", "Mouse Middle"}, {"cursor-right", "Mouse Right"}};

VideoMode desktop_size() {
  const VideoMode* modes = list_display_modes();
  if (modes[0].width > 0 && modes[0].height > 0) return modes[0];
  return {640, 480, 0};
}

// The window is made to the exact size wanted, so a bare X server (no
// window manager) shows a fullscreen window at the desktop's size too.
Window* create(const char* title, int width, int height, int flags, uint32_t sdl_flags) {
  if (!g_video.options_read) {
    g_video.options_read = true;
    g_video.option_fullscreen = option_flag("fullscreen", 0);
    g_video.option_threaded = option_flag("threaded", 0);
    log_printf("Options:\n");
    log_printf("%10s [%s]\n", "threaded:", g_video.option_threaded ? "yes" : "no");
    log_printf("%10s [%s]\n", "fullscreen:", g_video.option_fullscreen ? "yes" : "no");
  }
  if (!sdl_video_start()) return nullptr;
  if (width < 0 || height < 0) {
    char text[64];
    snprintf(text, sizeof text, "Bad window size %dx%d", width, height);
    log_error(text);
    return nullptr;
  }
  Window* w = new Window;
  w->title = title;
  w->depth = flags & 0xff;
  w->option_fullscreen = g_video.option_fullscreen;
  w->option_threaded = g_video.option_threaded;
  w->flags = WINDOW_ALWAYS;
  // With the "fullscreen" option the game never leaves fullscreen.
  if (!(flags & WINDOW_NO_WINDOWED) && !w->option_fullscreen) w->flags |= WINDOW_MAY_BE_WINDOWED;
  if (w->option_threaded) w->flags |= WINDOW_THREADED;
  bool fullscreen = (flags & WINDOW_FULLSCREEN) || !(w->flags & WINDOW_MAY_BE_WINDOWED);
  VideoMode desktop = desktop_size();
  if (width == 0 || height == 0) {
    width = desktop.width;
    height = desktop.height;
  }
  w->requested_width = width;
  w->requested_height = height;
  w->owner = std::this_thread::get_id();

  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  if (fullscreen) {
    VideoMode mode = choose_fullscreen_mode(list_display_modes(), width, height);
    if (mode.width <= 0) mode = desktop;
    bool desktop_mode = mode.width == desktop.width && mode.height == desktop.height;
    sdl_flags |= desktop_mode ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
    width = mode.width;
    height = mode.height;
    x = y = 0;
    w->fullscreen_width = width;
    w->fullscreen_height = height;
    w->flags |= WINDOW_IS_FULLSCREEN;
  } else {
    sdl_flags |= SDL_WINDOW_RESIZABLE;
  }
  log_printf("Creating window\n");
  w->sdl = SDL_CreateWindow(title, x, y, width, height, sdl_flags);
  if (!w->sdl) {
    sdl_error("Can't create window!");
    delete w;
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->sdl, 320, 240);
  SDL_DisableScreenSaver();
  SDL_GL_GetDrawableSize(w->sdl, &w->width, &w->height);
  w->hidden = (SDL_GetWindowFlags(w->sdl) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
  SDL_RaiseWindow(w->sdl);
  // Once for the run: a window opened again must not log them as second aliases.
  for (const auto& a : CURSOR_ALIASES)
    if (resolve_alias(a[0]) == a[0]) add_alias(a[0], a[1]);
  return w;
}

// Red, green and blue bits for a colour depth.
void colour_bits(int depth, int* r, int* g, int* b) {
  if (depth <= 8) *r = 3, *g = 3, *b = 2;
  else if (depth == 15) *r = 5, *g = 5, *b = 5;
  else if (depth <= 16) *r = 5, *g = 6, *b = 5;
  else *r = 8, *g = 8, *b = 8;
}

// Adaptive when the driver has it, else every frame, else none.
void set_swap_interval() {
  if (!option_flag("vsync", 1)) {
    SDL_GL_SetSwapInterval(0);
    log_printf("Vertical sync off\n");
  } else if (SDL_GL_SetSwapInterval(-1) == 0) {
    log_printf("Vertical sync adaptive\n");
  } else if (SDL_GL_SetSwapInterval(1) == 0) {
    log_printf("Vertical sync on\n");
  } else {
    SDL_GL_SetSwapInterval(0);
    log_printf("Vertical sync unavailable: %s\n", SDL_GetError());
  }
}

}  // namespace

Window* open_window(const char* title, int width, int height, int flags) {
  return create(title, width, height, flags, 0);
}

Window* open_gl_window(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                       int stencil_bits, int accumulation_bits) {
  if (!sdl_video_start()) return nullptr;
  log_printf("Choosing pixel format\n");
  int r, g, b;
  colour_bits(flags & 0xff, &r, &g, &b);
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
  for (SDL_GLattr a : {SDL_GL_ACCUM_RED_SIZE, SDL_GL_ACCUM_GREEN_SIZE, SDL_GL_ACCUM_BLUE_SIZE})
    SDL_GL_SetAttribute(a, accumulation_bits);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The renderer is fixed function with optional shaders: never a core
  // profile, and no version that a driver without shaders cannot give.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  Window* w = create(title, width, height, flags, SDL_WINDOW_OPENGL);
  if (!w) return nullptr;
  log_printf("Creating OpenGL context\n");
  w->gl_context = SDL_GL_CreateContext(w->sdl);
  if (!w->gl_context) {
    sdl_error("Couldn't create OpenGL context");
    close_window(w);
    return nullptr;
  }
  int got[5] = {};
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &got[0]);
  SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &got[1]);
  SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &got[2]);
  SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &got[3]);
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &got[4]);
  log_printf("Pixel format: %d/%d/%d colour, %d alpha, %d depth bits\n", got[0], got[1], got[2], got[3], got[4]);
  set_swap_interval();
  return w;
}

// ---------------------------------------------------------------- closing

namespace {

// Everything but the record itself, on the owner thread.
void tear_down(Window* w) {
  if (w->torn_down) return;
  if (w->gl_context) {
    log_printf("Deleting OpenGL context\n");
    SDL_GL_MakeCurrent(w->sdl, nullptr);
    SDL_GL_DeleteContext(w->gl_context);
    w->gl_context = nullptr;
  }
  if (w->flags & WINDOW_THREADED) log_printf("Setting close flag\n");
  w->closing = true;
  log_printf("Closing input devices\n");
  log_printf("Destroying window\n");
  // SDL gives the desktop its mode back when a fullscreen window goes.
  SDL_DestroyWindow(w->sdl);
  w->sdl = nullptr;
  log_printf("Window shutdown complete\n");
  w->torn_down = true;
}

// From another thread: the owner's message loop does the work.
void tear_down_from_afar(Window* w) {
  SDL_GL_MakeCurrent(w->sdl, nullptr);
  w->close_requested = true;
  for (int waited = 0; waited < 200 && !w->torn_down; waited++) SDL_Delay(10);
}

}  // namespace

void close_gl_window(Window* w) { close_window(w); }

void close_window(Window* w) {
  if (!w) return;
  if (std::this_thread::get_id() != w->owner) {
    tear_down_from_afar(w);
    return;
  }
  tear_down(w);
  delete w;
}

// ---------------------------------------------------------------- frames

bool begin_frame(Window* w, FrameSize* size) {
  if (!w || w->closing || !w->gl_context || w->hidden) return false;
  w->lock.lock();
  if (w->busy) {
    w->lock.unlock();
    return false;
  }
  size->width = w->width;
  size->height = w->height;
  return true;
}

bool end_frame(Window* w) {
  // SDL2 reports nothing from a swap; a window going away is the failure.
  SDL_GL_SwapWindow(w->sdl);
  w->lock.unlock();
  return !w->closing;
}

// ---------------------------------------------------------------- mode switches

namespace {

void set_busy(Window* w, bool busy) {
  // Under the lock: a frame under way ends first, and none starts while busy.
  std::lock_guard<std::mutex> guard(w->lock);
  w->busy = busy;
}

}  // namespace

void switch_video_mode(Window* w, int width, int height, int flags) {
  if (w->closing) return;
  set_busy(w, true);
  VideoMode desktop = desktop_size();
  if ((flags & WINDOW_FULLSCREEN) || !(w->flags & WINDOW_MAY_BE_WINDOWED)) {
    VideoMode mode = choose_fullscreen_mode(list_display_modes(), width, height);
    if (mode.width <= 0) mode = desktop;
    bool desktop_mode = mode.width == desktop.width && mode.height == desktop.height;
    log_printf("Going fullscreen at %dx%d\n", mode.width, mode.height);
    if (!desktop_mode) {
      SDL_DisplayMode m{};
      m.w = mode.width;
      m.h = mode.height;
      SDL_SetWindowDisplayMode(w->sdl, &m);
    }
    SDL_SetWindowPosition(w->sdl, 0, 0);
    SDL_SetWindowSize(w->sdl, mode.width, mode.height);
    if (SDL_SetWindowFullscreen(w->sdl, desktop_mode ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN) != 0)
      log_printf("Can't go fullscreen: %s\n", SDL_GetError());
    w->fullscreen_width = mode.width;
    w->fullscreen_height = mode.height;
    w->flags |= WINDOW_IS_FULLSCREEN;
  } else {
    if (width <= 0 || height <= 0) {
      width = desktop.width;
      height = desktop.height;
    }
    log_printf("Going windowed at %dx%d\n", width, height);
    SDL_SetWindowFullscreen(w->sdl, 0);
    SDL_SetWindowBordered(w->sdl, SDL_TRUE);
    SDL_SetWindowResizable(w->sdl, SDL_TRUE);
    SDL_SetWindowSize(w->sdl, width, height);
    SDL_ShowWindow(w->sdl);
    w->flags &= ~WINDOW_IS_FULLSCREEN;
  }
  if (w->switch_observer) w->switch_observer(w);
  set_busy(w, false);
}

void take_mode_request(Window* w) {
  int width, height, flags;
  {
    std::lock_guard<std::mutex> guard(w->request_lock);
    if (!w->request_pending) return;
    w->request_pending = false;
    width = w->request_width;
    height = w->request_height;
    flags = w->request_flags;
  }
  switch_video_mode(w, width, height, flags);
}

void request_video_mode(Window* w, int width, int height, int flags) {
  if (!w) return;
  if (std::this_thread::get_id() == w->owner) {
    switch_video_mode(w, width, height, flags);
    return;
  }
  std::lock_guard<std::mutex> guard(w->request_lock);
  w->request_pending = true;
  w->request_width = width;
  w->request_height = height;
  w->request_flags = flags;
}

// ---------------------------------------------------------------- events and threads

void pump_window_events(Window* w) {
  if (!w || std::this_thread::get_id() != w->owner) {
    std::this_thread::yield();  // the owner thread takes the messages
    return;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle_sdl_event(w, e);
  check_hangup();
  take_mode_request(w);
}

namespace {

// ODE's world step and the sanitizers want far more stack than a thread's
// default; the main thread has 8 MiB.
constexpr size_t GAME_STACK_BYTES = 64u << 20;

struct GameThread {
  Window* window;
  int (*body)(void*);
  void* arg;
  int result = 0;
  std::atomic<bool> done{false};
};

int game_thread_main(void* p) {
  GameThread* g = static_cast<GameThread*>(p);
  if (SDL_GL_MakeCurrent(g->window->sdl, g->window->gl_context) != 0)
    log_printf("Can't make the GL context current on the game thread: %s\n", SDL_GetError());
  g->result = g->body(g->arg);
  SDL_GL_MakeCurrent(g->window->sdl, nullptr);
  g->done = true;
  // Wakes the message loop at once.
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
  return 0;
}

}  // namespace

int run_window(Window* w, int (*body)(void*), void* arg) {
  if (!w || !(w->flags & WINDOW_THREADED)) return body(arg);
  // SDL's window calls and event pump belong to this thread, so here the
  // message loop stays and the game moves to a thread of its own.
  GameThread g{w, body, arg};
  SDL_GL_MakeCurrent(w->sdl, nullptr);
  log_printf("Starting game thread\n");
  // An SDL thread: SDL frees what it keeps per thread when it ends.
  SDL_Thread* thread = SDL_CreateThreadWithStackSize(game_thread_main, "kestrail game", GAME_STACK_BYTES, &g);
  if (!thread) {
    sdl_error("Can't create thread!");
    SDL_GL_MakeCurrent(w->sdl, w->gl_context);
    return body(arg);
  }
  while (!g.done) {
    SDL_Event e;
    // The timeout lets the loop notice a hang-up signal and mode requests.
    if (SDL_WaitEventTimeout(&e, 10)) {
      handle_sdl_event(w, e);
      while (SDL_PollEvent(&e)) handle_sdl_event(w, e);
    }
    check_hangup();
    take_mode_request(w);
    if (w->close_requested) tear_down(w);
  }
  SDL_WaitThread(thread, nullptr);
  log_printf("Game thread done\n");
  if (!w->torn_down) SDL_GL_MakeCurrent(w->sdl, w->gl_context);
  return g.result;
}
