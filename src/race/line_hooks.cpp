// line_hooks.cpp -- the line store's side of the race-control hooks.
#include "race/line_hooks.h"

// These do nothing until the line store exists.
void record_line_sample(Rider*) {}
void gate_crossed_lines(Rider*, int) {}
void slow_event_lines(Rider*) {}
void rider_finished_lines(Rider*) {}
void seek_lines(Rider*) {}
