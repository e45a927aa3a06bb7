// clock.cpp -- the clocks, sleeping, the event queue and the scripted clock
// of the headless back end.
#include "platform/platform.h"

#include "common/common.h"
#include "platform/input.h"

#include <sched.h>
#include <time.h>

#include <mutex>

// ---------------------------------------------------------------- clock

namespace {

struct Headless {
  bool active = false;
  uint64_t now_ms = 0;
};

Headless g_headless;

// Microseconds since system start. CLOCK_BOOTTIME, unlike CLOCK_MONOTONIC,
// keeps counting through suspend, as the log's "time since start" should;
// both clocks read it, so an event stamp and the loop's time always agree.
uint64_t system_us() {
  timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
}

// The program's start on the system clock, taken before main runs.
const uint64_t g_start_us = system_us();

}  // namespace

uint64_t clock_us64() { return g_headless.active ? g_headless.now_ms * 1000 : system_us() - g_start_us; }

uint32_t clock_ms() { return g_headless.active ? (uint32_t)g_headless.now_ms : (uint32_t)(system_us() / 1000); }

void clock_stamp(uint64_t us, int* seconds, int* microseconds) {
  // The scripted clock starts its count at system start.
  uint32_t ms = (uint32_t)((g_headless.active ? us : us + g_start_us) / 1000);
  *seconds = (int)(ms / 1000);
  *microseconds = (int)(ms % 1000) * 1000;
}

void clock_now(int* seconds, int* microseconds) { clock_stamp(clock_us64(), seconds, microseconds); }

void sleep_for(int seconds, int microseconds) {
  // A clock that jumped may ask for anything; no wait is worth a stalled program.
  uint64_t duration_ms = (uint64_t)clamp_finite((int64_t)seconds * 1000 + microseconds / 1000, 0, 1000);
  if (g_headless.active) {
    g_headless.now_ms += duration_ms;
    return;
  }
  uint64_t start = clock_us64();
  uint64_t coarse = duration_ms > 1 ? duration_ms - 1 : duration_ms;
  timespec ts{(time_t)(coarse / 1000), (long)(coarse % 1000) * 1000000};
  nanosleep(&ts, nullptr);
  while (clock_us64() - start < duration_ms * 1000) sched_yield();
}

void headless_start(uint64_t start_ms) {
  g_headless.active = true;
  g_headless.now_ms = start_ms;
}
void headless_stop() { g_headless = Headless{}; }
bool headless_active() { return g_headless.active; }
void headless_set_ms(uint64_t ms) { g_headless.now_ms = ms; }
void headless_advance_ms(uint64_t ms) { g_headless.now_ms += ms; }

// ---------------------------------------------------------------- event queue

namespace {

struct QueuedEvent {
  uint32_t code;  // bit 31 set for a release
  int seconds;
  int microseconds;
};

struct EventQueue {
  std::mutex lock;  // the window's message thread may post while the loop reads
  QueuedEvent ring[EVENT_QUEUE_SIZE];
  int head = 0;  // oldest
  int count = 0;
};

EventQueue g_events;

bool stamped_at_or_before(const QueuedEvent& e, int seconds, int microseconds) {
  return e.seconds < seconds || (e.seconds == seconds && e.microseconds <= microseconds);
}

bool take(bool any_time, int seconds, int microseconds, int* code, float* value) {
  std::lock_guard<std::mutex> guard(g_events.lock);
  if (g_events.count == 0) return false;
  const QueuedEvent& e = g_events.ring[g_events.head];
  if (!any_time && !stamped_at_or_before(e, seconds, microseconds)) return false;
  *code = (int)(e.code & 0x7fffffffu);
  *value = (e.code & 0x80000000u) ? 0.0f : 1.0f;
  g_events.head = (g_events.head + 1) % EVENT_QUEUE_SIZE;
  g_events.count--;
  return true;
}

bool queue_empty() {
  std::lock_guard<std::mutex> guard(g_events.lock);
  return g_events.count == 0;
}

// With nothing queued the devices may have news; then one more look.
bool take_or_poll(bool any_time, int seconds, int microseconds, int* code, float* value) {
  if (take(any_time, seconds, microseconds, code, value)) return true;
  if (!queue_empty()) return false;
  poll_devices();
  return take(any_time, seconds, microseconds, code, value);
}

}  // namespace

void post_event(int code, bool pressed, int seconds, int microseconds) {
  std::lock_guard<std::mutex> guard(g_events.lock);
  if (g_events.count == EVENT_QUEUE_SIZE) return;  // full: the event is lost
  int tail = (g_events.head + g_events.count) % EVENT_QUEUE_SIZE;
  g_events.ring[tail] = {(uint32_t)code | (pressed ? 0u : 0x80000000u), seconds, microseconds};
  g_events.count++;
}

bool next_event_before(int seconds, int microseconds, int* code, float* value) {
  return take_or_poll(false, seconds, microseconds, code, value);
}

bool next_event(int* code, float* value) { return take_or_poll(true, 0, 0, code, value); }

void events_clear() {
  std::lock_guard<std::mutex> guard(g_events.lock);
  g_events.head = 0;
  g_events.count = 0;
}
