// demo.h -- demos: the rider frame record that demo files and the network
// carry, recording a race into a demo file, playing one back (alone, raced
// against, or as the time-trial ghost), seeking in it, and the demo list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "race/race_step.h"

struct Rider;
struct Stream;

// ---------------------------------------------------------------- rider frame record

// The quantised state of one rider at one tick. Version 5 is written;
// version 4 (no torso pose, a posture fraction instead) is only read.
inline constexpr int FRAME_RECORD_BYTES = 39;
inline constexpr int FRAME_RECORD_V4_BYTES = 26;

// The 39 bytes of r's state now, measured on the loaded terrain: positions
// over its extent from its base height (terrain.h).
void encode_rider_frame(const Rider* r, uint8_t out[FRAME_RECORD_BYTES]);
// Poses r as the record (version 4 or 5) says: chassis, joints and the
// dependent bodies, torso, wheels, drive state and the feet. With b > 0
// ticks since the record applied before it, and the race clock past 0,
// every body moves at the velocity that took it from there.
void apply_rider_frame(Rider* r, const uint8_t* record, int version, int b);
// The record a fraction f (0..1) of the way from older to newer; f = 0 and
// f = 1 give those records unchanged. For the network's rider states.
void interpolate_rider_frame(uint8_t out[FRAME_RECORD_BYTES], const uint8_t older[FRAME_RECORD_BYTES],
                             const uint8_t newer[FRAME_RECORD_BYTES], float f);
// The chassis position (ft) a record of either version holds, exactly as
// apply_rider_frame gives it to the body.
void frame_chassis_position(const uint8_t* record, double out[3]);

// ---------------------------------------------------------------- demo files

// What a demo's header says. Riders beyond the race's slots are counted
// but not kept: they can never ride.
struct DemoHeader {
  int version = 0;
  int riders = 0;  // R: records in every frame
  int race_length_ticks = 0;
  int race_laps = 0;
  bool has_laps = false;
  int start_tick = 1792;  // 14 s when the header leaves it out
  std::string track;
  std::vector<RemoteRider> rider_list;  // the first RACE_SLOTS riders
  int64_t frame_offset = 0;             // bytes from the file's start to frame 0
};
// Reads the header from the start of s, leaving s at frame 0. False with
// why set to what was wrong ("not a demo", "version 6 not supported",
// "header cut short", "header line too long", "track '...' not installed");
// the track is checked against the track list unless check_track is false.
bool read_demo_header(Stream* s, DemoHeader* out, std::string* why, bool check_track = true);
// Bytes of one record of a version.
int frame_record_bytes(int version);

// ---------------------------------------------------------------- recording

// Starts recording the race as it stands: the track's "lastlap.ktdemo" in
// a time trial, else "@demos/default.ktdemo", header first. False when
// nothing is recorded (the file could not be made, silently; online, with
// a log line, until the client supplies its rider states).
bool start_recording();
// Once per tick after the clock advanced: one frame, flushed, so that a
// killed game leaves every whole frame in the temporary file.
void record_frame();
// Closes the recording; the file replaces its target whole. A pending name
// then moves "@demos/default.ktdemo" to "demos/" + that name.
void stop_recording();
bool demo_recording();

enum class DemoNameResult { updated, not_recording, too_long, bad_name };
// The name the demo being recorded takes when it stops ("namedemo"): only
// while recording outside a time trial; ".ktdemo" is added unless there,
// names with path separators or a leading "." are refused. A taken name
// gets "-2", "-3", ... when the demo is moved, never replacing one.
DemoNameResult set_pending_demo_name(const char* name);

// Start-up: a recording cut short by a killed game (its temporary no
// running game holds) becomes "demos/recovered-N.ktdemo", with a log line;
// one cut inside its header, and stale lap temporaries of the tracks, are
// removed. Call once the home folder and the track list exist.
void recover_demos();

// ---------------------------------------------------------------- playback

// The demo the next race load with playback plays: a "@" data name or a
// plain path. Empty: "@demos/default.ktdemo".
void choose_demo(const std::string& file);
// Opens the chosen demo and reads its header; on failure posts "Can't play
// demo '<file>': <why>" (log and message list) and returns false.
bool open_playback(RacePlayback* out);
// The last refusal message of open_playback ("" after a success), for the
// command line to print.
const std::string& playback_refusal();
// Once per tick after the clock advanced: one frame applied to the demo
// riders. At the end of the file each keeps its pose, at rest, and its
// engine level (for the sound) falls to 0.
void playback_step();
// Closes the demo being played and forgets its riders.
void close_playback();
bool playback_open();
// True once the frames ran out.
bool playback_ended();
// 1 while the slot's demo rider has frames, 0 once they ran out.
float playback_engine_level(int slot);

// Moves a pure playback (every rider from the demo, nothing recorded) by
// seconds: it lands exactly on the tick asked for, the two frames before
// and at it applied, with the crossings of the frames jumped over taken as
// straight playback takes them. With the accurate-skip setting a forward
// seek runs the frame step instead, without roost. False when not allowed
// or the file cannot be positioned (the race then stays where it was).
bool seek_playback(double seconds);

enum class PlaybackMode { playback_only, race_against };
// What choosing a demo on the Playback Race page does: leaves an online
// race, then loads the race with the demo. Playback only: every slot from
// the demo, nothing recorded. Race against: the player in human_slot, the
// demo's riders in the others, recorded when "Record Demo" is set, except
// from the very file being played ("Can't record and play from same file -
// recording disabled"). False when the race could not be loaded.
bool play_demo(const std::string& file, PlaybackMode mode, int human_slot = 0);

// ---------------------------------------------------------------- demo list

struct DemoListEntry {
  std::string path;  // "demos/race.ktdemo"; played as "@" + path
  std::string name;  // "race"
};
inline constexpr int DEMOS_PER_PAGE = 20;
// Every demo of the data, looked up afresh so that one just recorded is there.
std::vector<DemoListEntry> build_demo_list();
// The name a demo is listed by: its file name up to the last ".", or the
// whole path when that leaves nothing ("demos/race.ktdemo" is "race").
std::string demo_display_name(const std::string& path);
// Pages the menu shows them on: at least one.
int demo_list_pages(int count);

// ---------------------------------------------------------------- the subsystem

// What demos need from the network client, which installs them. Null: offline only.
struct DemoNetHooks {
  // Leaves the online race before a demo is played.
  void (*leave_online_race)() = nullptr;
  // The record of slot at tick from the client's rider states (interpolated); false when none.
  bool (*state_at)(int slot, int tick, uint8_t out[FRAME_RECORD_BYTES]) = nullptr;
};
DemoNetHooks& demo_net_hooks();

// Gives race loading and the frame step the demo hooks. Call once at start-up.
void demo_install_hooks();
// The end of a race or of the program: the demo being played is closed,
// its riders forgotten, and recording stops.
void end_demos();
// The time-trial lap cycle (installed as the hook): the lap demo may become
// the fastest, the ghost of the fastest lap is rebuilt, a new lap recorded.
void time_trial_lap_demos(Rider* player);
// Closes every file and forgets everything (tests).
void demo_reset();
