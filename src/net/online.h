// online.h -- the client joined to the game: race loading with the
// server's lineup, the riders' states and crossings, and the remote riders
// in the frame step.
#pragma once

#include "net/client.h"

// Installs the client's hooks on the game's race, riders and tracks, and
// the frame step's online hook. Call once at start-up.
void client_install_game_hooks();
// Frame step, step 1: a spectator sees every remote rider from the state of
// a second ago; a rider's remote riders move on from their last state by
// up to 64 ticks.
void client_remote_riders_to_tick();
