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
