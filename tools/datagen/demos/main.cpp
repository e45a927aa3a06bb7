// kestrail-sample-demos: records, with the game's own recorder, one short
// race per track (six riders on the autopilot, two laps) and packs the
// recordings as "demos/<track> sample.ktdemo" into an archive, so that a
// new player finds something under "Playback Race". It runs after the data
// builder, on the archives it wrote, in a home folder of its own.
//
//   kestrail-sample-demos --data DIR --out ARCHIVE TRACK...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "pack.h"
#include "race/race.h"
#include "race/race_step.h"
#include "ride.h"

namespace fs = std::filesystem;

namespace {

constexpr int SAMPLE_RIDERS = 6;
constexpr int SAMPLE_LAPS = 2;
// A race of two laps is over long before this; a rider stuck for good
// must not hold the build up.
constexpr double LONGEST_RACE = 600;  // s
// The recording stops this long after the winner's flag when some riders
// are still out: watching a straggler's last lap is no sample.
constexpr double AFTER_THE_WINNER = 15;  // s

bool someone_finished(const RaceState& rs) {
  for (const Rider* r : rs.riders)
    if (r && r->race.finished) return true;
  return false;
}

bool record_sample(const std::string& track, std::string* error) {
  RideSetup setup;
  setup.track = track;
  setup.riders = SAMPLE_RIDERS;
  setup.laps = SAMPLE_LAPS;
  setup.record = true;
  setup.demo_name = track + " sample.ktdemo";
  setup.threads = 1;
  if (!ride_begin(setup, error)) return false;
  const RaceState& rs = race_state();
  int stop_tick = rs.start_tick + (int)(LONGEST_RACE / SIM_STEP);
  bool won = false;
  while (rs.race_tick < stop_tick && !rs.results_final) {
    ride_tick();
    if (!won && someone_finished(rs)) {
      won = true;
      stop_tick = rs.race_tick + (int)(AFTER_THE_WINNER / SIM_STEP);
    }
  }
  ride_end();
  if (!won) *error = "nobody finished the race on '" + track + "'";
  return won;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, out;
  std::vector<std::string> tracks;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if ((a == "--data" || a == "--out") && i + 1 < argc)
      (a == "--data" ? data : out) = argv[++i];
    else if (!a.empty() && a[0] != '-')
      tracks.push_back(a);
    else {
      fprintf(stderr, "usage: kestrail-sample-demos --data DIR --out ARCHIVE TRACK...\n");
      return 1;
    }
  }
  if (data.empty() || out.empty() || tracks.empty()) {
    fprintf(stderr, "usage: kestrail-sample-demos --data DIR --out ARCHIVE TRACK...\n");
    return 1;
  }
  // A home folder of its own: the recordings land there, nobody's own
  // home is touched, and no lines or demos a player left are read.
  fs::path home = fs::temp_directory_path() / ("kestrail-sample-demos-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::create_directories(home, ec);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("KT_HOME", fs::absolute(data).c_str(), 1);
  unsetenv("VORN_LOGFILE");

  int status = 0;
  for (const std::string& track : tracks) {
    std::string error;
    if (!record_sample(track, &error)) {
      fprintf(stderr, "kestrail-sample-demos: %s\n", error.c_str());
      status = 1;
      break;
    }
  }
  fs::path demos = home / "Kestrail" / "demos";
  if (status == 0 && !pack_folder(demos.string(), "demos/", out, false)) {
    fprintf(stderr, "kestrail-sample-demos: can't pack %s into %s\n", demos.c_str(), out.c_str());
    status = 1;
  }
  fs::remove_all(home, ec);
  return status;
}
