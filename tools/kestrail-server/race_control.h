// race_control.h -- the server's races kept by the game's own race control:
// standings from the clients' crossings and states, the end of a lap or a
// timed race, the final order and "results.txt".
#pragma once

// The gates a rider passes to finish a race of laps on the loaded track
// (0 for a timed race, or a track without timing). Call after track_load.
int server_finish_gate_count(int laps);
// Sets the server's race hooks to the game's race control.
void server_install_race_control();
// Frees the riders' records (at the program's end, or a test's).
void server_race_control_end();
