// sdl_internal.h -- what the SDL back end's files share among themselves.
#pragma once

#include <SDL.h>

#include "platform/sdl/sdl_backend.h"

// Starts SDL's video (once); false after logging why.
bool sdl_video_start();
// The window's handling of one SDL event (the owner thread).
void handle_sdl_event(Window* w, const SDL_Event& e);
// Posts "Close" when a hang-up signal came since the last call.
void check_hangup();
// Catches SIGHUP (which SDL leaves fatal) as a quit request, unless it is
// ignored (nohup).
void catch_hangup();
// Carries out a mode switch on the owner thread.
void switch_video_mode(Window* w, int width, int height, int flags);
// Carries out a switch the game thread asked for.
void take_mode_request(Window* w);
// Feeds a joystick, game controller or mouse event to the input devices.
void handle_device_event(const SDL_Event& e);
// Turns relative mouse mode on or off as the input devices want it (the
// owner thread).
void sdl_input_update_mouse_mode();
// Gives the platform SDL's layout-aware name of every PC scan code.
void read_system_key_names();
