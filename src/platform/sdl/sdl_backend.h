// sdl_backend.h -- the window back end on SDL2. Only the game program links
// it, so tools, tests and the race server never need SDL or a display.
#pragma once

// Installs the SDL back end as the window back end (platform/window.h).
// Call once at the top of main, before start-up.
void sdl_backend_install();
