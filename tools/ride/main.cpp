// main.cpp -- kestrail-ride: a race ridden headless by the autopilot on
// every bike, through the game's own race loading and frame step, printing
// the riders once a simulated second and the lap results at the end; it
// records the race as a demo, or plays one, seeks in it and races it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "platform/audio.h"
#include "physics/bike_spec.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "race/race.h"
#include "race/race_step.h"
#include "common/settings.h"
#include "ride.h"
#include "robots/robots.h"
#include "sound/sound.h"

namespace {

const char USAGE[] =
    "usage: kestrail-ride --track NAME [--bike KEY] [--riders N] [--seconds S] [--laps L] [--erode E]\n"
    "                     [--robots] [--skill novice|amateur|expert] [--practice] [--learn] [--pace P]\n"
    "                     [--seed N] [--debug] [--threads N] [--trace SLOT]\n"
    "                     [--record [--demo-name NAME]] [--record-audio FILE]\n"
    "       kestrail-ride --demo FILE [--race-against [--record]] [--seconds S] [--threads N]\n"
    "                     [--seek-at T --seek S] [--accurate-skip]\n"
    "       kestrail-ride --connect HOST[:PORT] [--password P] [--name N] [--bike KEY]\n"
    "                     [--fake-lag MS] [--fake-loss PERCENT] [--restart-at S]\n"
    "       kestrail-ride --series FILE [--events K] [--seed N]\n"
    "       kestrail-ride --help\n";
const char HELP[] =
    "  --track NAME      the track's folder name, e.g. rabbithill or arena\n"
    "  --bike KEY        the bike every rider rides (default: the Bike setting's)\n"
    "  --riders N        1..40 riders, slot 0 the player's entry (default 1)\n"
    "  --seconds S       stop after S seconds of race time\n"
    "  --laps L          stop when the first rider has ridden L laps (default 3 without --seconds);\n"
    "                    with robots, ride on until the results are final\n"
    "  --erode E         0..1, how much the roost digs the ground, as the game's --erode\n"
    "  --robots          every rider but the player is a robot riding the learned lines\n"
    "  --skill S         the robots' skill: novice, amateur or expert\n"
    "  --practice        every robot rides as the tester\n"
    "  --learn           save the lines learned at the end of the ride, and print how many\n"
    "                    segments the three level plans cover\n"
    "  --pace P          0.5..1: the autopilot's speeds as a share of its own\n"
    "  --seed N          the race tick the race is loaded at (roster and gate drop)\n"
    "  --debug           the verbose log lines, as the game's --debug\n"
    "  --threads N       1..64 threads for the race step (default: the threads option, else the CPUs)\n"
    "  --trace SLOT      print that rider's controls, speed, lean and path every tick\n"
    "  --record          record the race as a demo in the home folder's demos/\n"
    "  --demo-name NAME  the name the recording is kept under\n"
    "  --record-audio F  record the engines as heard from slot 0's eyes into F, raw unsigned 8-bit\n"
    "                    stereo at 88320/s (hear it: aplay -f U8 -c 2 -r 88320 F)\n"
    "  --demo FILE       play a demo back headless\n"
    "  --race-against    the player's autopilot races the demo's riders\n"
    "  --seek-at T       at race time T ...\n"
    "  --seek S          ... jump S seconds, forward or back\n"
    "  --accurate-skip   a forward seek runs the race instead of jumping\n"
    "  --connect ADDR    ride online on a race server, the autopilot as the player\n"
    "  --password P      the server's password\n"
    "  --name N          the rider's name online\n"
    "  --fake-lag MS     delay every datagram received by MS milliseconds\n"
    "  --fake-loss PCT   drop PCT percent of the datagrams received\n"
    "  --restart-at S    ask the server for a restart at S seconds of race time\n"
    "  --series FILE     ride the next counted events of a points series (a data name such as\n"
    "                    series/novice.series, or a path), the autopilot as the player, printing\n"
    "                    the standings after each; they are kept in the home folder as the game's\n"
    "  --events K        how many events to ride (default 1)\n";

// What the command line asks beyond the race itself.
struct ToolOptions {
  double seek_at = -1;  // s of race time; < 0: no seek
  double seek = 0;      // s, forward or back
  std::string record_audio;  // file for the engines' sound; empty: none
  int trace_slot = -1;       // the rider printed every tick; -1: none
};

// The engines as slot 0's rider hears them, recorded as the game records
// "--record-audio": one fragment of 690 stereo samples at 88320/s a step.
struct AudioRecording {
  FILE* file = nullptr;
  AudioDevice* device = nullptr;
};

// After every step: the engines fed every 4 steps, one fragment written.
// False when the file could not be written (said on standard error).
bool record_audio_step(AudioRecording& a) {
  if (!a.file) return true;
  const RaceState& rs = race_state();
  if (rs.race_tick % 4 == 0 && rs.riders[0]) update_engine_sounds(1, ride_listener(rs.riders[0]));
  const uint8_t* fragment = audio_read_fragment(a.device);
  if (fragment && fwrite(fragment, 1, 1380, a.file) == 1380) return true;
  fprintf(stderr, "kestrail-ride: can't write the sound recording: %s\n", strerror(errno));
  fclose(a.file);
  a.file = nullptr;
  return false;
}

bool parse_int(const char* text, int* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (*end || v < -1000000000L || v > 1000000000L) return false;
  *out = (int)v;
  return true;
}

bool parse_signed_seconds(const char* text, double* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  double v = strtod(text, &end);
  if (*end || !std::isfinite(v) || v < -86400 || v > 86400) return false;
  *out = v;
  return true;
}

bool parse_seconds(const char* text, double* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  double v = strtod(text, &end);
  // A day of riding is far more than any test needs, and keeps the tick count an int.
  if (*end || !std::isfinite(v) || v <= 0 || v > 86400) return false;
  *out = v;
  return true;
}

// How much roost digs the ground, 0..1, as the game reads it.
bool parse_erode(const char* text, float* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  float v = strtof(text, &end);
  if (*end || !std::isfinite(v) || v < 0 || v > 1) return false;
  *out = v;
  return true;
}

// False after writing what was wrong to standard error.
bool parse_ride_options(int argc, char** argv, RideSetup* o, ToolOptions* t) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];

    std::string name = arg, value;
    bool has_value = false;
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    static const char* const FLAGS[] = {"--record", "--race-against", "--accurate-skip", "--robots", "--practice",
                                        "--learn", "--debug"};
    bool flag = false;
    for (const char* f : FLAGS) flag = flag || name == f;
    if (!has_value && flag) {
      if (name == "--record") o->record = true;
      if (name == "--race-against") o->race_against = true;
      if (name == "--accurate-skip") o->accurate_skip = true;
      if (name == "--robots") o->robots = true;
      if (name == "--practice") o->practice = true;
      if (name == "--learn") o->learn = true;
      if (name == "--debug") o->debug = true;
      continue;
    }
    static const char* const NAMES[] = {"--track",   "--bike",  "--riders", "--seconds", "--laps",
                                        "--demo",    "--demo-name", "--seek-at", "--seek", "--erode",
                                        "--skill",   "--pace",  "--seed",   "--threads", "--record-audio",
                                        "--trace"};
    bool known = false;
    for (const char* n : NAMES) known = known || name == n;
    if (!known) {
      fprintf(stderr, "kestrail-ride: unknown option '%s'\n%s", arg.c_str(), USAGE);
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        fprintf(stderr, "kestrail-ride: %s needs a value\n%s", name.c_str(), USAGE);
        return false;
      }
      value = argv[++i];
    }
    bool ok = true;
    if (name == "--track") {
      o->track = value;
      ok = !value.empty();
    } else if (name == "--bike") {
      o->bike = value;
      ok = lookup_bike_spec(value.c_str()) != nullptr;
    } else if (name == "--riders") {
      ok = parse_int(value.c_str(), &o->riders) && o->riders >= 1 && o->riders <= RACE_SLOTS;
    } else if (name == "--seconds") {
      ok = parse_seconds(value.c_str(), &o->seconds);
    } else if (name == "--laps") {
      ok = parse_int(value.c_str(), &o->laps) && o->laps >= 1 && o->laps <= 1000;
    } else if (name == "--erode") {
      ok = parse_erode(value.c_str(), &o->erode);
    } else if (name == "--threads") {
      ok = parse_int(value.c_str(), &o->threads) && o->threads >= 1 && o->threads <= 64;
    } else if (name == "--demo") {
      o->demo = value;
      ok = !value.empty();
    } else if (name == "--demo-name") {
      o->demo_name = value;
      ok = !value.empty();
    } else if (name == "--seek-at") {
      ok = parse_signed_seconds(value.c_str(), &t->seek_at) && t->seek_at >= 0;
    } else if (name == "--seek") {
      ok = parse_signed_seconds(value.c_str(), &t->seek);
    } else if (name == "--record-audio") {
      t->record_audio = value;
      ok = !value.empty();
    } else if (name == "--skill") {
      static const char* const SKILLS[] = {"novice", "amateur", "expert"};
      ok = false;
      for (int k = 0; k < 3; k++)
        if (strcasecmp(value.c_str(), SKILLS[k]) == 0) {
          o->skill = k;
          ok = true;
        }
    } else if (name == "--trace") {
      ok = parse_int(value.c_str(), &t->trace_slot) && t->trace_slot >= 0 && t->trace_slot < RACE_SLOTS;
    } else if (name == "--seed") {
      ok = parse_int(value.c_str(), &o->seed) && o->seed >= 0;
    } else if (name == "--pace") {
      char* end = nullptr;
      o->pace = strtof(value.c_str(), &end);
      ok = !value.empty() && !*end && std::isfinite(o->pace) && o->pace >= 0.5f && o->pace <= 1;
    }
    if (!ok) {
      fprintf(stderr, "kestrail-ride: bad value '%s' for %s\n%s", value.c_str(), name.c_str(), USAGE);
      return false;
    }
  }
  const char* misplaced = nullptr;
  if (o->track.empty() && o->demo.empty()) misplaced = "--track or --demo is required";
  else if (o->race_against && o->demo.empty()) misplaced = "--race-against needs --demo";
  else if (o->record && !o->demo.empty() && !o->race_against) misplaced = "a demo is recorded only while raced against";
  else if (!o->demo_name.empty() && !o->record) misplaced = "--demo-name needs --record";
  else if ((t->seek_at >= 0) != (t->seek != 0)) misplaced = "--seek-at and --seek go together";
  else if (t->seek_at >= 0 && (o->demo.empty() || o->race_against)) misplaced = "seeking needs a demo played alone";
  else if (o->accurate_skip && o->demo.empty()) misplaced = "--accurate-skip needs --demo";
  else if (o->robots && !o->demo.empty()) misplaced = "--robots races no demo";
  if (misplaced) {
    fprintf(stderr, "kestrail-ride: %s\n%s", misplaced, USAGE);
    return false;
  }
  return true;
}

void print_standings() {
  const RaceState& rs = race_state();
  const Standings& list = rs.results_final ? rs.final_order : rs.live_order;
  printf("standings=%s\n", rs.results_final ? "final" : "live");
  for (int i = 0; i < list.count; i++) {
    const StandingEntry& e = list.entries[i];
    const Rider* r = rs.riders[e.slot];
    printf("place=%d rider=%d number=%s gates=%d last_tick=%d\n", i + 1, e.slot, r ? rider_number_text(r) : "",
           e.gate_count, e.last_tick);
  }
}

void print_rider(int tick, int slot, const Rider* r) {
  Vec3 p = rider_chassis_position(r);
  printf("t=%.0f rider=%d x=%.1f z=%.1f mph=%.1f gear=%d rpm=%.0f gates=%d crashed=%d\n", tick * SIM_STEP,
         slot, p.x, p.z, rider_speedometer_mph(r), rider_gear(r) + 1, rider_engine_rpm(r), r->race.gate_count,
         r->crash_timer > 0 ? 1 : 0);
}

// One tick of a rider, for finding out why it falls: where it is, what it
// pressed, how it leans, whether its wheels touch, and for a robot where it
// is on its planned path, how far to the side of it, and how fast the path
// wants it there.
void print_trace(const Rider* r) {
  const RaceState& rs = race_state();
  BodyState c;
  rider_body_state(r, BODY_CHASSIS, &c);
  double v = std::sqrt(c.linear[0] * c.linear[0] + c.linear[1] * c.linear[1] + c.linear[2] * c.linear[2]);
  printf("trace t=%.3f x=%.2f y=%.2f z=%.2f v=%.2f lean=%.3f roll=%.3f steer=%.3f throttle=%.3f front_brake=%.3f "
         "rear_brake=%.3f clutch=%.3f dab=%.2f gear=%d front_depth=%.3f rear_depth=%.3f crash=%d gates=%d",
         rs.race_tick * SIM_STEP, c.position[0], c.position[1], c.position[2], v, rider_lean_angle(r),
         rider_roll_rate(r), r->steer, r->throttle, r->front_brake, r->rear_brake, r->clutch, r->dab, r->gear + 1,
         r->wheels[WHEEL_FRONT].depth, r->wheels[WHEEL_REAR].depth, r->crash_timer, r->race.gate_count);
  const SampleList& path = r->path;
  if (r->robot_personality && path.count >= 2) {
    float f = path_position(r);
    int n = std::clamp((int)f, 0, path.count - 2);
    const LineSample& a = path[n];
    const LineSample& b = path[n + 1];
    float u = std::clamp(f - (float)n, 0.0f, 1.0f);
    // Signed distance to the right of the path piece under the bike.
    double dx = b.x - a.x, dz = b.z - a.z, len = std::sqrt(dx * dx + dz * dz);
    double side = len > 0 ? ((c.position[0] - a.x) * -dz + (c.position[2] - a.z) * dx) / len : 0;
    printf(" path=%.2f/%d aim=%d path_speed=%.2f path_lean=%.3f side=%.2f recovery=%d stuck_s=%.2f segment=%d",
           f, path.count, r->path_index, std::fabs(a.speed) + (std::fabs(b.speed) - std::fabs(a.speed)) * u,
           a.lean + (b.lean - a.lean) * u, side, r->recovery_count, (rs.race_tick - r->path_index_tick) * SIM_STEP,
           r->next_segment);
  }
  printf("\n");
}

}  // namespace

// The online ride's options; false after writing what was wrong.
bool parse_online_options(int argc, char** argv, OnlineRideSetup* o) {
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i];
    static const char* const NAMES[] = {"--connect",  "--password",  "--name",      "--bike",
                                        "--fake-lag", "--fake-loss", "--restart-at"};
    bool known = false;
    for (const char* n : NAMES) known = known || name == n;
    if (!known || i + 1 >= argc) {
      fprintf(stderr, "kestrail-ride: %s '%s'\n%s", known ? "no value for" : "unknown option", name.c_str(), USAGE);
      return false;
    }
    std::string value = argv[++i];
    bool ok = true;
    if (name == "--connect") {
      o->address = value;
      ok = !value.empty();
    } else if (name == "--password") {
      o->password = value;
    } else if (name == "--name") {
      o->name = value;
      ok = !value.empty() && value.size() <= 63;
    } else if (name == "--bike") {
      o->bike = value;
      ok = lookup_bike_spec(value.c_str()) != nullptr;
    } else if (name == "--fake-lag") {
      ok = parse_int(value.c_str(), &o->fake_lag_ms) && o->fake_lag_ms >= 0 && o->fake_lag_ms <= 1000;
    } else if (name == "--fake-loss") {
      ok = parse_int(value.c_str(), &o->fake_loss) && o->fake_loss >= 0 && o->fake_loss <= 100;
    } else if (name == "--restart-at") {
      ok = parse_seconds(value.c_str(), &o->restart_at);
    }
    if (!ok) {
      fprintf(stderr, "kestrail-ride: bad value '%s' for %s\n%s", value.c_str(), name.c_str(), USAGE);
      return false;
    }
  }
  return true;
}

// The series ride's options; false after writing what was wrong.
bool parse_series_options(int argc, char** argv, std::string* file, int* events, int* seed) {
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i];
    bool known = name == "--series" || name == "--events" || name == "--seed";
    if (!known || i + 1 >= argc) {
      fprintf(stderr, "kestrail-ride: %s '%s'\n%s", known ? "no value for" : "unknown option", name.c_str(), USAGE);
      return false;
    }
    std::string value = argv[++i];
    bool ok = true;
    if (name == "--series") {
      *file = value;
      ok = !value.empty();
    } else if (name == "--events") {
      ok = parse_int(value.c_str(), events) && *events >= 1 && *events <= 1000;
    } else {
      ok = parse_int(value.c_str(), seed) && *seed >= 0;
    }
    if (!ok) {
      fprintf(stderr, "kestrail-ride: bad value '%s' for %s\n%s", value.c_str(), name.c_str(), USAGE);
      return false;
    }
  }
  return true;
}

void print_series(const Series& s) {
  SeriesView v = series_view(s, game_settings().player_number);
  printf("series=%s events_completed=%d title=%s\n", s.name.c_str(), s.events_completed, v.title.c_str());
  for (size_t i = 0; i < v.rows.size(); i++) {
    const SeriesRow& r = v.rows[i];
    printf("standing=%d number=%s entrant=%d total=%d", (int)i + 1, r.number.c_str(), r.entrant, r.total);
    for (size_t m = 0; m < r.cells.size(); m++) printf(" %s=%s", v.headings[m].c_str(), r.cells[m].c_str());
    printf("\n");
  }
}

int ride_series_main(int argc, char** argv) {
  std::string file;
  int events = 1, seed = 0;
  if (!parse_series_options(argc, argv, &file, &events, &seed)) return 2;
  std::string error;
  if (!ride_series_begin(file, &error)) {
    fprintf(stderr, "kestrail-ride: %s\n", error.c_str());
    return 1;
  }
  for (int k = 0; k < events; k++) {
    const Series& s = ride_series();
    if (s.events_completed >= (int)s.events.size()) {
      printf("series over\n");
      break;
    }
    const SeriesEvent& e = s.events[(size_t)s.events_completed];
    printf("event=%d name=%s track=%s\n", s.events_completed + 1, e.name.c_str(), e.track.c_str());
    if (!ride_series_event(seed + k)) {
      fprintf(stderr, "kestrail-ride: the event '%s' could not be loaded\n", e.name.c_str());
      ride_series_end();
      return 1;
    }
    const RaceState& rs = race_state();
    for (int slot = 0; slot < RACE_SLOTS; slot++)
      if (rs.riders[slot])
        printf("grid slot=%d number=%s kind=%d\n", slot, rider_number_text(rs.riders[slot]), (int)rs.slot_kind[slot]);
    printf("results=%s\n", rs.results_final ? "final" : "live");
    print_series(ride_series());
  }
  ride_series_end();
  return 0;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--help") == 0) {
      printf("%s%s", USAGE, HELP);
      return 0;
    }
  for (int i = 1; i < argc; i++)
    if (std::string(argv[i]) == "--series") return ride_series_main(argc, argv);
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) != "--connect") continue;
    OnlineRideSetup online;
    if (!parse_online_options(argc, argv, &online)) return 2;
    return ride_online(online);
  }
  RideSetup opt;
  ToolOptions tool;
  if (!parse_ride_options(argc, argv, &opt, &tool)) return 2;
  bool demo = !opt.demo.empty();

  // The sound is set up before the race, so that race loading gives every
  // rider its voice.
  AudioRecording audio;
  if (!tool.record_audio.empty()) {
    audio.file = fopen(tool.record_audio.c_str(), "wb");
    if (!audio.file) {
      fprintf(stderr, "kestrail-ride: can't open %s: %s\n", tool.record_audio.c_str(), strerror(errno));
      return 1;
    }
    sound_install_hooks();
    audio.device = audio_start_readback(nullptr, 88320, 690);
  }
  std::string error;
  if (!ride_begin(opt, &error)) {
    fprintf(stderr, "kestrail-ride: %s\n", error.c_str());
    if (audio.device) audio_stop(audio.device);
    if (audio.file) fclose(audio.file);
    return 1;
  }
  RaceState& rs = race_state();
  int laps = ride_laps(opt);

  int crashes[RACE_SLOTS] = {};
  bool was_crashed[RACE_SLOTS] = {};
  int walked[RACE_SLOTS] = {};  // times a robot began walking its bike
  bool was_walking[RACE_SLOTS] = {};
  float top_mph[16] = {};
  int stop_tick = opt.seconds > 0 ? (int)(opt.seconds / SIM_STEP) : 0;
  // Without --seconds the race still ends: ten minutes a lap is far beyond
  // any lap; a demo ends with its frames.
  if (stop_tick == 0) stop_tick = demo ? seconds_to_ticks(86400) : (int)(laps * 600 / SIM_STEP) + rs.start_tick;
  bool few = opt.riders <= 4 || demo;
  int seek_tick = tool.seek_at >= 0 ? seconds_to_ticks(tool.seek_at) : -1;
  long steps = 0;
  frame_step_profile(true);
  physics_reset_thread_wait_seconds();
  auto wall_start = std::chrono::steady_clock::now();
  while (rs.race_tick < stop_tick) {
    if (rs.race_tick == seek_tick) {
      int from = rs.race_tick;
      bool ok = seek_playback(tool.seek);
      printf("seek from_t=%.3f to_t=%.3f %s\n", from * SIM_STEP, rs.race_tick * SIM_STEP, ok ? "done" : "refused");
      seek_tick = -1;
      if (rs.race_tick >= stop_tick) break;
    }
    ride_tick();
    record_audio_step(audio);
    if (tool.trace_slot >= 0 && rs.riders[tool.trace_slot]) print_trace(rs.riders[tool.trace_slot]);
    steps++;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
      Rider* r = rs.riders[slot];
      if (!r) continue;
      bool crashed = r->crash_timer > 0;
      if (crashed && !was_crashed[slot]) {
        crashes[slot]++;
        // Where each fall happened, to find the places robots fall at.
        Vec3 p = rider_chassis_position(r);
        if (!demo)
          printf("crash rider=%d t=%.2f x=%.1f y=%.1f z=%.1f mph=%.1f gates=%d\n", slot, rs.race_tick * SIM_STEP, p.x,
                 p.y, p.z, rider_speedometer_mph(r), r->race.gate_count);
      }
      was_crashed[slot] = crashed;
      bool walking = ride_robot_walking(slot);
      if (walking && !was_walking[slot]) walked[slot]++;
      was_walking[slot] = walking;
    }
    Rider* lead = rs.riders[0];
    int g = lead ? rider_gear(lead) : -1;
    if (g >= 0 && g < 16) top_mph[g] = std::fmax(top_mph[g], rider_speedometer_mph(lead));
    if (rs.race_tick % 128 == 0) {
      for (int slot = 0; slot < (few ? RACE_SLOTS : 1); slot++)
        if (rs.riders[slot]) print_rider(rs.race_tick, slot, rs.riders[slot]);
      if (demo) printf("t=%.0f bodies_hash=%llu\n", rs.race_tick * SIM_STEP, (unsigned long long)race_bodies_hash());
    }
    // A race of laps goes on until every rider is through and the results are final.
    if (rs.results_final) break;
    // A demo played alone is over when its frames are.
    if (demo && !opt.race_against && playback_ended()) break;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  Rider* lead = rs.riders[0];
  int done = laps_completed(lead);
  if (demo) print_standings();
  for (int lap = 1; lap <= done; lap++) printf("lap=%d time_s=%.3f\n", lap, lap_time(lead, lap));
  for (int g = 0; g < 16; g++)
    if (top_mph[g] > 0) printf("gear=%d top_mph=%.1f\n", g + 1, top_mph[g]);
  int best = best_lap_number(lead);
  printf("laps=%d best_lap_s=%.3f crashes=%d steps_per_s=%.0f\n", done, best ? lap_time(lead, best) : 0.0f,
         crashes[0], wall > 0 ? (double)steps / wall : 0.0);
  // Every rider: who drove it, how often it fell or walked, its laps and best lap.
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    const Rider* r = rs.riders[slot];
    if (!r) continue;
    const char* driver = r->robot_personality ? personality(r->robot_personality).key
                         : rs.slot_kind[slot] == SLOT_REMOTE ? "demo" : "autopilot";
    int best_lap = best_lap_number(r);
    printf("rider=%d number=%s driver=%s laps=%d finished=%d crashes=%d walked=%d gates=%d best_lap_s=%.3f", slot,
           rider_number_text(r), driver, laps_completed(r), r->race.finished ? 1 : 0, crashes[slot], walked[slot],
           r->race.gate_count, best_lap ? lap_time(r, best_lap) : 0.0f);
    for (int lap = 1; lap <= laps_completed(r); lap++) printf(" lap%d_s=%.3f", lap, lap_time(r, lap));
    printf("\n");
  }
  if (rs.results_final) printf("results=final\n");
  // The robots as a field, as their riding is judged: how many finished,
  // falls per lap ridden and the most of one robot, how many walked their
  // bike, and the median of their laps after the first (the start and the
  // pack left out).
  int robots = 0, finished = 0, robot_laps = 0, falls = 0, most = 0, walkers = 0;
  std::vector<float> later_laps;
  for (int slot = 0; slot < RACE_SLOTS; slot++) {
    const Rider* r = rs.riders[slot];
    if (!r || !r->robot_personality) continue;
    robots++;
    finished += r->race.finished ? 1 : 0;
    robot_laps += laps_completed(r);
    falls += crashes[slot];
    most = std::max(most, crashes[slot]);
    walkers += walked[slot] > 0;
    for (int lap = 2; lap <= laps_completed(r); lap++) later_laps.push_back(lap_time(r, lap));
  }
  if (robots > 0) {
    std::sort(later_laps.begin(), later_laps.end());
    size_t n = later_laps.size();
    float median = n == 0 ? 0 : n % 2 ? later_laps[n / 2] : 0.5f * (later_laps[n / 2 - 1] + later_laps[n / 2]);
    printf("robots=%d finished=%d laps=%d crashes=%d crashes_per_lap=%.2f most_crashes=%d walkers=%d "
           "median_later_lap_s=%.3f\n",
           robots, finished, robot_laps, falls, robot_laps > 0 ? (double)falls / robot_laps : 0.0, most, walkers,
           median);
  }
  // Where the time went: the physics library's world step, and our own
  // code (contacts, the riders' forces, the rest of the frame step, and the
  // autopilots, which only this tool runs). The world step alone bounds how
  // fast a race can go.
  const FrameStepTimes& t = frame_step_times();
  double pilots = ride_autopilot_seconds();
  double ours = wall - t.world_step;
  int riders = 0;
  for (const Rider* r : rs.riders) riders += r != nullptr;
  printf("riders=%d threads=%d shared=%s steps=%ld x_real_time=%.2f us_per_rider_step=%.1f\n", riders,
         physics_threads(), physics_parallel() ? "yes" : "no", steps,
         wall > 0 ? (double)steps / wall * SIM_STEP : 0.0,
         steps > 0 && riders > 0 ? wall / (double)steps / riders * 1e6 : 0.0);
  // The phases are timed on the race step's own thread; the waits are its
  // time spent handing work to the other threads and waiting for them.
  // Offline the rider pairs are looked at with the ground contacts, so
  // their time is in contacts_share, and pairs_share is online's alone.
  auto share = [wall](double s) { return wall > 0 ? s / wall : 0.0; };
  printf("world_step_share=%.3f own_code_share=%.3f contacts_share=%.3f pairs_share=%.3f rider_steps_share=%.3f "
         "autopilot_share=%.3f handoff_wait_share=%.3f\n",
         share(t.world_step), share(ours), share(t.contacts), share(t.pairs), share(t.riders), share(pilots),
         share(physics_thread_wait_seconds()));
  // The fastest the race could go were everything else free: the world
  // step alone, and the world step with the contacts it needs.
  auto limit = [steps](double s) { return s > 0 ? (double)steps / s * SIM_STEP : 0.0; };
  printf("world_step_limit_x_real_time=%.2f contacts_and_world_step_limit_x_real_time=%.2f\n", limit(t.world_step),
         limit(t.world_step + t.contacts + t.pairs));
  printf("bodies_hash=%llu\n", (unsigned long long)race_bodies_hash());
  if (opt.learn) {
    // How far training has come: the segments whose three level plans all
    // name a line tested five times or more, and those with no line to
    // plan (robots ride past them).
    compute_level_plans();
    const LineDatabase& db = line_database();
    int planned = 0;
    for (size_t seg = 0; seg < db.segments.size(); seg++) {
      bool all = true, any = false;
      for (const std::vector<int>& plan : db.plans) all = all && plan[seg] != 0;
      for (const LineSlot& slot : db.segments[seg].slots) any = any || slot.occupied();
      planned += all || !any;
    }
    printf("planned_segments=%d segments=%d\n", planned, (int)db.segments.size());
  }
  frame_step_profile(false);
  ride_end();
  if (audio.device) audio_stop(audio.device);
  if (audio.file && fclose(audio.file) != 0) {
    fprintf(stderr, "kestrail-ride: can't write the sound recording: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
