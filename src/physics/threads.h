// threads.h -- the physics team: worker threads beside the thread that runs
// the race step, sharing the step's parallel phases, and the physics
// library's threading interface served by the same threads so that whole
// islands of the world step run side by side.
#pragma once

#include <ode/ode.h>

// Makes the team `count` threads strong, the calling thread counted: count
// - 1 workers are started (those of an earlier call are stopped first). A
// count of 1 or less leaves only the caller. Workers live until the next
// call or the end of the program.
void team_start(int count);
// Threads in the team, the caller counted; 1 with no workers.
int team_size();

// work(i, context) for every i in [0, n), on all the team's threads in any
// order; returns once every call has returned. Call from outside any team
// work (not from inside work itself).
void team_for(int n, void (*work)(int i, void* context), void* context);

// team_for, and in_order(i, context) on the calling thread for every i in
// ascending order, each once work(i) has returned: the serial part that
// follows each item is done while other threads still work on later ones.
void team_for_in_order(int n, void (*work)(int i, void* context), void (*in_order)(int i, void* context),
                       void* context);

// The physics library's threading interface on the team. Only the calls
// the library posts from outside any call are shared between threads;
// every call posted while a call runs is run later by the same thread, so
// one island's stepping never spreads over two threads and happens in the
// order one thread would give it.
const dThreadingFunctionsInfo* team_threading_functions();
dThreadingImplementationID team_threading_implementation();

// Seconds the calling thread has spent waiting for other threads of the
// team (for work they hold or for the next task), since the last reset.
double team_wait_seconds();
void team_reset_wait_seconds();
