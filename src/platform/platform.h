// platform.h -- the VORN platform layer as the rest of the program sees it:
// the log, the last error, platform options, control-name aliases, message
// boxes, the clocks, sleeping and the time-stamped event queue.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- log

// Opens the log at path (">>" appends, ">" or nothing overwrites), or where
// VORN_LOGFILE says when it is set. Start-up calls it once; a log already
// opened, or already decided by a first message, stays as it is.
void log_open(const char* path);
// Writes one line "[h:mm:ss.cc] " + the formatted text (caller supplies "\n").
// A first message before log_open decides where the log goes: the set-up
// request "VORN_LOGFILE=<path>" opens path, anything else VORN_LOGFILE.
// Returns the C library's result, 0 when there is no log file.
int log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs a line and adds it to the message list: for what the player must
// see as well. The "\n" is added unless the text ends with one. Cut to
// 1023 characters.
void post_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs "Error: <text>\n" and remembers the text for last_error().
void log_error(const char* text);
// The last error text, "Unknown" until log_error is called.
const char* last_error();
// Closes the log file and forgets every log setting; for tests and shut-down.
void log_reset();
// The stamp of a line written ms milliseconds after system start, into out
// (at least 32 bytes): "[%d:%02d:%02d.%02d] ".
void log_format_stamp(uint32_t ms, char* out, int out_size);

// ---------------------------------------------------------------- options

// Platform options from VORN_OPTIONS, e.g. "[threaded:yes][sound-rate:44100]".
// Read on first use, never again. Bad values are logged and give the default.
int option_flag(const char* name, int default_value);
int option_int(const char* name, int default_value);
// Forgets the options text so the next call reads VORN_OPTIONS again (tests).
void options_reset();

// ---------------------------------------------------------------- aliases

// Adds name -> value; refuses (false, one log line) a name that already
// resolves to something else.
bool add_alias(const char* name, const char* value);
// The value of the newest alias called exactly name, or name itself.
const char* resolve_alias(const char* name);
void aliases_clear();

// ---------------------------------------------------------------- message boxes

// A modal box with an OK button (text cut to 1023 characters). Without a
// display it writes "<title>: <text>" to standard error instead, so headless
// runs never wait for a click.
void message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- processors

// The CPUs this process may run on (its affinity mask, so "taskset -c 0"
// gives 1); at least 1.
int available_cpus();

// ---------------------------------------------------------------- clock and sleep

// Microseconds since the program started: monotonic and 64 bits wide, so it
// never wraps. The main loop keeps its time by it.
uint64_t clock_us64();
inline double clock_seconds() { return (double)clock_us64() * 1e-6; }
// Milliseconds since system start, wrapping after 49.7 days: only for the
// log's line stamps and the event stamps.
uint32_t clock_ms();
// The event stamp of a moment of clock_us64: clock_ms at that moment split
// into whole seconds and microseconds (a multiple of 1000).
void clock_stamp(uint64_t us, int* seconds, int* microseconds);
// The event stamp of now.
void clock_now(int* seconds, int* microseconds);
// Sleeps whole milliseconds less one, then yields until the time has passed.
// Never longer than a second, and not at all for a negative time.
void sleep_for(int seconds, int microseconds);

// ---------------------------------------------------------------- events

// Key codes that the window itself produces.
inline constexpr int KEY_CLOSE = 57005;        // window close request
inline constexpr int KEY_MOUSE_LEFT = 8192;
inline constexpr int KEY_MOUSE_MIDDLE = 8193;
inline constexpr int KEY_MOUSE_RIGHT = 8194;
inline constexpr int KEY_SCAN_BASE = 4096;     // + PC set-1 scan code (0x100 = extended)
inline constexpr int EVENT_QUEUE_SIZE = 256;

// Appends an event (pressed: value 1, else 0) stamped at seconds + us; when
// 256 are queued the event is dropped. Back ends call this.
void post_event(int code, bool pressed, int seconds, int microseconds);
// Takes the oldest event when its stamp is at or before (seconds, us).
bool next_event_before(int seconds, int microseconds, int* code, float* value);
// Takes the oldest event of any time.
bool next_event(int* code, float* value);
void events_clear();

// ---------------------------------------------------------------- headless back end

// Replaces the real clock with a scripted one that only moves when told to or
// when the program sleeps, so the main loop's pacing can be driven by tests.
// Its count of milliseconds is both clocks: clock_us64 is it in microseconds
// and clock_ms its low 32 bits, so a start near 2^32 crosses their wrap.
void headless_start(uint64_t start_ms);
void headless_stop();
bool headless_active();
void headless_set_ms(uint64_t ms);
void headless_advance_ms(uint64_t ms);
