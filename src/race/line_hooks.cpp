// line_hooks.cpp -- race control's calls into the line store, through the
// hooks the robots library installs.
#include "race/line_hooks.h"

namespace {
LineHooks g_hooks;
}

LineHooks& line_hooks() { return g_hooks; }

void record_line_sample(Rider* r) {
  if (g_hooks.record_sample) g_hooks.record_sample(r);
}
void gate_crossed_lines(Rider* r, int offset) {
  if (g_hooks.gate_crossed) g_hooks.gate_crossed(r, offset);
}
void slow_event_lines(Rider* r) {
  if (g_hooks.slow_event) g_hooks.slow_event(r);
}
void rider_finished_lines(Rider* r) {
  if (g_hooks.rider_finished) g_hooks.rider_finished(r);
}
void seek_lines(Rider* r) {
  if (g_hooks.seek) g_hooks.seek(r);
}
