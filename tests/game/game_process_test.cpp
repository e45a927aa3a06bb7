// game_process_test.cpp -- the game program itself as a child process on the
// test's own X server: the recorded video on standard output, a reader that
// goes away, the ways a player or the system ends the game, and starting
// without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x11_input.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One run of the game with its own home folder and log.
struct Game {
  pid_t pid = -1;
  int out = -1, err = -1;  // its standard output and error
  fs::path home, log;
  Clock::time_point started;

  // env: extra "NAME=value" entries; "-NAME" removes one.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    static int runs = 0;
    home = fs::temp_directory_path() / ("kt_game_" + std::to_string(getpid()) + "_" + std::to_string(runs++));
    fs::remove_all(home);
    fs::create_directories(home);
    log = home / "log.txt";
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) || pipe(err_pipe)) return false;
    started = Clock::now();
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      close(out_pipe[0]), close(out_pipe[1]), close(err_pipe[0]), close(err_pipe[1]);
      setenv("XDG_DATA_HOME", home.c_str(), 1);
      setenv("VORN_LOGFILE", log.c_str(), 1);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      unsetenv("KT_HOME");  // the data lies next to the program
      unsetenv("VORN_OPTIONS");
      for (const std::string& e : env) {
        if (e[0] == '-') unsetenv(e.c_str() + 1);
        else putenv(strdup(e.c_str()));
      }
      std::vector<char*> argv = {strdup(KT_GAME)};
      for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out = out_pipe[0];
    err = err_pipe[0];
    return true;
  }

  std::string log_text() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool wait_for_log(const std::string& text, double timeout) {
    while (seconds_since(started) < timeout) {
      if (log_text().find(text) != std::string::npos) return true;
      if (exited()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  int status = -1;
  bool exited() {
    if (status >= 0) return true;
    int s;
    if (waitpid(pid, &s, WNOHANG) == pid) status = s;
    return status >= 0;
  }

  // The exit code, or -1 when it did not exit normally within the time.
  int wait_exit(double timeout) {
    Clock::time_point t = Clock::now();
    while (!exited() && seconds_since(t) < timeout) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exited()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Reads exactly n bytes of standard output; false when it ended first.
  bool read_out(void* buffer, size_t n, double timeout) {
    char* p = static_cast<char*>(buffer);
    Clock::time_point t = Clock::now();
    while (n > 0) {
      pollfd f{out, POLLIN, 0};
      if (poll(&f, 1, 100) <= 0) {
        if (seconds_since(t) > timeout) return false;
        continue;
      }
      ssize_t got = read(out, p, n);
      if (got <= 0) return false;
      p += got;
      n -= (size_t)got;
    }
    return true;
  }

  std::string read_err() {
    std::string s;
    char buffer[256];
    ssize_t n;
    while ((n = read(err, buffer, sizeof buffer)) > 0) s.append(buffer, (size_t)n);
    return s;
  }

  ~Game() {
    if (pid > 0 && !exited()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    if (!home.empty()) fs::remove_all(home);
  }
};

class GameProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "no X display: run these tests under xvfb-run";
  }
};

// The default video mode is the desktop's size: the X server's screen.
constexpr int SCREEN_W = 320, SCREEN_H = 240;
constexpr double START_TIMEOUT = 60;  // s; the sanitizers make starting slow

TEST_F(GameProcess, RecordedVideoIsWholeBinaryFrames) {
  Game g;
  ASSERT_TRUE(g.start({"--track", "rabbithill", "--record-video", "--lock-fps", "30"}));
  const std::string header = "P6\n" + std::to_string(SCREEN_W) + " " + std::to_string(SCREEN_H) + "\n255\n";
  std::vector<char> frame(header.size() + (size_t)SCREEN_W * SCREEN_H * 3);
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(g.read_out(frame.data(), frame.size(), START_TIMEOUT)) << "frame " << i << "\n" << g.log_text();
    EXPECT_EQ(std::string(frame.data(), header.size()), header) << "frame " << i;
  }
  kill(g.pid, SIGTERM);
  EXPECT_EQ(g.wait_exit(30), 0) << g.read_err();
}

TEST_F(GameProcess, ClosedVideoReaderEndsTheRecordingNotTheGame) {
  Game g;
  ASSERT_TRUE(g.start({"--track", "rabbithill", "--record-video", "--lock-fps", "30"}));
  char first[100];
  ASSERT_TRUE(g.read_out(first, sizeof first, START_TIMEOUT)) << g.log_text();  // as "| head -c 100"
  close(g.out);
  g.out = -1;
  ASSERT_TRUE(g.wait_for_log("Video recording stopped", START_TIMEOUT)) << g.log_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(g.exited()) << "the game ended with its reader";
  kill(g.pid, SIGTERM);
  EXPECT_EQ(g.wait_exit(30), 0) << g.read_err();
}

// How the game can be told to end, and the order it ends in.
TEST_F(GameProcess, SignalsAndTheCloseButtonEndTheGameInOrder) {
  struct Case {
    const char* what;
    int signal;  // 0: the close button
    const char* options;
  } cases[] = {
      {"SIGTERM", SIGTERM, ""},
      {"SIGINT (Ctrl-C)", SIGINT, ""},
      {"SIGHUP (the terminal went)", SIGHUP, ""},
      {"close button", 0, ""},
      {"close button, threaded", 0, "VORN_OPTIONS=[threaded:yes]"},
      {"SIGTERM, threaded", SIGTERM, "VORN_OPTIONS=[threaded:yes]"},
  };
  const char* shut_down[] = {"Deallocating bikes\n", "Finished deallocating bikes\n", "Deallocating track\n",
                             "Deleting OpenGL context\n", "Closing input devices\n", "Destroying window\n",
                             "Window shutdown complete\n"};
  for (const Case& c : cases) {
    Game g;
    std::vector<std::string> env;
    if (*c.options) env.push_back(c.options);
    ASSERT_TRUE(g.start({"--track", "rabbithill"}, env)) << c.what;
    ASSERT_TRUE(g.wait_for_log("Starting the main loop\n", START_TIMEOUT)) << c.what << "\n" << g.log_text();
    if (c.signal) {
      kill(g.pid, c.signal);
    } else {
      X11Input x;
      ASSERT_TRUE(x.open());
      unsigned long w = x.find_window("Kestrail");
      ASSERT_NE(w, 0u) << c.what;
      x.send_close(w);
    }
    EXPECT_EQ(g.wait_exit(30), 0) << c.what << "\n" << g.read_err();
    std::string text = g.log_text();
    size_t at = text.find("Starting the main loop\n");
    for (const char* line : shut_down) {
      size_t next = text.find(line, at);
      EXPECT_NE(next, std::string::npos) << c.what << ": \"" << line << "\" missing or out of order\n" << text;
      if (next != std::string::npos) at = next;
    }
  }
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(GameProcess, AFreshRunEndedBySigtermWritesTheExpectedConfiguration) {
  Game g;
  ASSERT_TRUE(g.start({"--track", "rabbithill"}));
  ASSERT_TRUE(g.wait_for_log("Starting the main loop\n", START_TIMEOUT)) << g.log_text();
  kill(g.pid, SIGTERM);
  ASSERT_EQ(g.wait_exit(30), 0) << g.read_err();
  std::string written = file_bytes(g.home / "Kestrail" / "config");
  std::string expected = file_bytes(KT_FRESH_CONFIG);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(written, expected);
}

TEST_F(GameProcess, NoDisplayFailsAtOnceWithOneLine) {
  Game g;
  ASSERT_TRUE(g.start({"--track", "rabbithill"}, {"-DISPLAY", "-WAYLAND_DISPLAY"}));
  int code = g.wait_exit(30);
  double took = seconds_since(g.started);
  EXPECT_EQ(code, 1);
  EXPECT_LT(took, 2.0);
  std::string err = g.read_err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("Kestrail can't open its window: ", 0), 0u) << err;
}


// ---------------------------------------------------------------- sound

size_t count_not_silence(const std::string& bytes, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < bytes.size(); i++) n += (uint8_t)bytes[i] != 128;
  return n;
}

TEST_F(GameProcess, NosoundOpensNoDeviceAndTheDiskDriverHearsTheRace) {
  for (bool nosound : {true, false}) {
    std::vector<std::string> args = {"--track", "rabbithill"};
    if (nosound) args.push_back("--nosound");
    Game h;
    static int run = 0;
    fs::path file = fs::temp_directory_path() / ("kt_disk_" + std::to_string(getpid()) + "_" + std::to_string(run++));
    fs::remove(file);
    ASSERT_TRUE(h.start(args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file.string()}));
    ASSERT_TRUE(h.wait_for_log("Starting the main loop\n", START_TIMEOUT)) << h.log_text();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    kill(h.pid, SIGTERM);
    EXPECT_EQ(h.wait_exit(30), 0) << h.read_err();
    if (nosound) {
      EXPECT_FALSE(fs::exists(file)) << "--nosound opened a device";
      EXPECT_EQ(h.log_text().find("Opening SDL audio"), std::string::npos);
    } else {
      std::string bytes = file_bytes(file);
      EXPECT_GT(bytes.size(), 22050u) << h.log_text();  // seconds of stereo at 22050/s
      EXPECT_GT(count_not_silence(bytes, 0), bytes.size() / 10) << "the engines are not heard";
      EXPECT_NE(h.log_text().find("Audio opened!\n"), std::string::npos);
      EXPECT_NE(h.log_text().find("Closing audio\n"), std::string::npos);
    }
    fs::remove(file);
  }
}

TEST_F(GameProcess, PauseOrAMenuOverTheOwnRiderSilencesTheEngines) {
  for (const char* key : {"Pause", "Escape"}) {
    static int run = 0;
    fs::path file = fs::temp_directory_path() / ("kt_quiet_" + std::to_string(getpid()) + "_" + std::to_string(run++));
    fs::remove(file);
    Game g;
    ASSERT_TRUE(g.start({"--track", "rabbithill"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file.string()}));
    ASSERT_TRUE(g.wait_for_log("Starting the main loop\n", START_TIMEOUT)) << g.log_text();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    X11Input x;
    ASSERT_TRUE(x.open());
    unsigned long w = x.find_window("Kestrail");
    ASSERT_NE(w, 0u);
    x.focus(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The menu opens over a lone robot; the player's race starts from
    // "New Race" with "Start".
    for (const char* k : {"Return", "Down", "Return"}) {
      x.key(k, true);
      x.key(k, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(g.wait_for_log("Finished deallocating bikes", START_TIMEOUT)) << "no race started\n" << g.log_text();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    x.key(key, true);
    x.key(key, false);
    // Whatever was mixed before the press has reached the file by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    size_t quiet_from = file_bytes(file).size();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(g.pid, SIGTERM);
    EXPECT_EQ(g.wait_exit(30), 0) << g.read_err();
    std::string bytes = file_bytes(file);
    EXPECT_GT(count_not_silence(bytes.substr(0, quiet_from), 0), 0u) << key << ": nothing heard before";
    EXPECT_GT(bytes.size(), quiet_from + 22050) << key;
    EXPECT_EQ(count_not_silence(bytes, quiet_from), 0u) << key << ": heard after the press\n" << g.log_text();
    fs::remove(file);
  }
}

TEST_F(GameProcess, RecordAudioWritesAFragmentAStepAndWinsOverNosound) {
  struct Case {
    const char* what;
    const char* config;  // "" = none
    bool silent;         // only 128s after the first fragment
  } cases[] = {{"Volume 10", "", false}, {"Volume 0", "volume=0\n", true}};
  for (const Case& c : cases) {
    fs::path file = fs::temp_directory_path() / ("kt_rec_" + std::to_string(getpid()) + ".raw");
    fs::path home = fs::temp_directory_path() / ("kt_rec_home_" + std::to_string(getpid()));
    fs::remove(file);
    fs::remove_all(home);
    fs::create_directories(home / "Kestrail");
    if (*c.config) std::ofstream(home / "Kestrail" / "config") << c.config;
    Game g;
    ASSERT_TRUE(g.start({"--track", "rabbithill", "--nosound", "--record-audio", file.string()},
                        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (file.string() + ".disk"),
                         "XDG_DATA_HOME=" + home.string()}));
    ASSERT_TRUE(g.wait_for_log("Starting the main loop\n", START_TIMEOUT)) << g.log_text();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(g.pid, SIGTERM);
    EXPECT_EQ(g.wait_exit(30), 0) << g.read_err();
    fs::remove_all(home);
    std::string bytes = file_bytes(file);
    EXPECT_GT(bytes.size(), 1380u * 10) << c.what;
    EXPECT_EQ(bytes.size() % 1380, 0u) << c.what;
    EXPECT_FALSE(fs::exists(file.string() + ".disk")) << c.what << ": a device was opened as well";
    if (c.silent) {
      EXPECT_EQ(count_not_silence(bytes, 1380), 0u) << c.what;
    } else {
      EXPECT_GT(count_not_silence(bytes, 0), 0u) << c.what;
    }
    fs::remove(file);
  }
}

TEST_F(GameProcess, ARecordingThatCannotBeOpenedEndsStartUp) {
  Game g;
  ASSERT_TRUE(g.start({"--track", "rabbithill", "--record-audio", "/nonexistent-folder/sound.raw"}));
  EXPECT_EQ(g.wait_exit(START_TIMEOUT), 1);
  EXPECT_NE(g.read_err().find("/nonexistent-folder/sound.raw"), std::string::npos);
}

}  // namespace

// The track editor driven as a player drives it: Tab, the pointer and its
// buttons, strokes in every brush mode, undo; the recorded frames show what
// changed.
TEST_F(GameProcess, EditorStrokesChangeOnlyTheGroundUnderThemAndUndo) {
  Game g;
  ASSERT_TRUE(g.start({"--editor", "--track", "arena", "--record-video", "--lock-fps", "30"},
                      {"SDL_AUDIODRIVER=dummy"}));
  const std::string header = "P6\n" + std::to_string(SCREEN_W) + " " + std::to_string(SCREEN_H) + "\n255\n";
  std::vector<uint8_t> frame(header.size() + (size_t)SCREEN_W * SCREEN_H * 3);
  // The game waits on the pipe: reading frames is what moves its clock.
  auto frames = [&](int n) {
    for (int i = 0; i < n; i++) ASSERT_TRUE(g.read_out(frame.data(), frame.size(), START_TIMEOUT)) << g.log_text();
  };
  auto pixel = [&](const std::vector<uint8_t>& f, int x, int y) {
    const uint8_t* p = f.data() + header.size() + ((size_t)y * SCREEN_W + x) * 3;
    return p[0] << 16 | p[1] << 8 | p[2];
  };
  frames(5);
  ASSERT_TRUE(g.wait_for_log("Starting the main loop\n", START_TIMEOUT)) << g.log_text();
  X11Input x;
  ASSERT_TRUE(x.open());
  unsigned long w = x.find_window("Kestrail");
  ASSERT_NE(w, 0u);
  x.focus(w);
  auto press = [&](const char* key) {
    x.key(key, true);
    frames(2);
    x.key(key, false);
    frames(4);
  };
  auto stroke = [&](int frames_held) {
    x.button(1, true);
    frames(frames_held);
    x.button(1, false);
    frames(6);
  };
  press("Escape");  // the main menu is open at start
  press("Tab");
  // The pointer right of the menu column; the brush is 64 pixels round. A
  // pass lights again the square of samples it visited and one more on
  // every side: some 3 samples of a few feet at about a foot a pixel.
  constexpr int PX = 255, PY = 150, BRUSH = 64 + 12;
  x.move_pointer(PX, PY);
  frames(8);
  std::vector<uint8_t> before = frame;
  stroke(40);  // some 170 steps: several passes
  std::vector<uint8_t> after = frame;
  // What may change besides the ground under the brush: the menu column,
  // the overlay texts above the view and the status line.
  auto ignored = [](int px, int py) { return px < 190 || py < 70 || py >= SCREEN_H - 20; };
  int inside = 0, outside = 0;
  for (int py = 0; py < SCREEN_H; py++)
    for (int px = 0; px < SCREEN_W; px++) {
      if (ignored(px, py) || pixel(before, px, py) == pixel(after, px, py)) continue;
      (std::abs(px - PX) <= BRUSH && std::abs(py - PY) <= BRUSH ? inside : outside)++;
    }
  EXPECT_GT(inside, 100) << "the stroke changed nothing to see";
  EXPECT_EQ(outside, 0);
  press("BackSpace");
  int undone = 0;
  for (int py = 0; py < SCREEN_H; py++)
    for (int px = 0; px < SCREEN_W; px++)
      if (!ignored(px, py) && pixel(before, px, py) != pixel(frame, px, py)) undone++;
  EXPECT_EQ(undone, 0) << "undo left pixels changed";
  // Lower from its menu button, then "1" to "6": Smooth, Snap and the four gradient brushes.
  x.move_pointer(40, 120);
  frames(4);
  stroke(2);
  x.move_pointer(PX, PY);
  frames(4);
  stroke(20);
  for (const char* key : {"1", "2", "3", "4", "5", "6"}) {
    press(key);
    stroke(20);
  }
  // Out of the editor the race rides on.
  press("Tab");
  frames(30);
  EXPECT_FALSE(g.exited());
  kill(g.pid, SIGTERM);
  EXPECT_EQ(g.wait_exit(30), 0) << g.read_err();
  EXPECT_EQ(g.log_text().find("ERROR"), std::string::npos);
}

// A fresh home, the keys a player presses: "Points Series", the first
// generated series (the Amateur one), "Enter Next Event". Every entrant
// rides in its own slot with its number; ended mid-race, the standings
// keep the race with the player unplaced.
TEST_F(GameProcess, AFreshHomeEntersTheFirstSeriesEventAndKeepsItsStandings) {
  Game g;
  ASSERT_TRUE(g.start({"--debug"}, {"SDL_AUDIODRIVER=dummy"}));
  ASSERT_TRUE(g.wait_for_log("Starting the main loop\n", START_TIMEOUT)) << g.log_text();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  X11Input x;
  ASSERT_TRUE(x.open());
  unsigned long w = x.find_window("Kestrail");
  ASSERT_NE(w, 0u);
  x.focus(w);
  // The main menu is open at start: "Points Series", the first series,
  // "Enter Next Event". A slow frame can bring several presses into one
  // step, where a page change drops the rest: each press gets a second of
  // its own.
  for (const char* key : {"Down", "Down", "Return", "Down", "Return", "Down", "Return"}) {
    x.key(key, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    x.key(key, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ASSERT_TRUE(g.wait_for_log("Series event Rabbit Hill Moto 1 (counted)\n", START_TIMEOUT)) << g.log_text();
  ASSERT_TRUE(g.wait_for_log("  slot 19 number 999\n", START_TIMEOUT)) << g.log_text();
  const int numbers[] = {40, 41, 43, 44, 46, 48, 50, 52, 53, 57, 60, 62, 65, 68, 71, 73, 76, 78, 80};
  std::string log = g.log_text();
  for (int slot = 0; slot < 19; slot++)
    EXPECT_NE(log.find("  slot " + std::to_string(slot) + " number " + std::to_string(numbers[slot]) + "\n"),
              std::string::npos)
        << slot;
  kill(g.pid, SIGTERM);
  ASSERT_EQ(g.wait_exit(30), 0) << g.read_err();
  std::string standings = file_bytes(g.home / "Kestrail" / "series" / "amateur.series_standings");
  std::istringstream line(standings);
  std::vector<int> places;
  int p;
  while (line >> p) places.push_back(p);
  ASSERT_EQ(places.size(), 20u) << standings;
  EXPECT_EQ(places.back(), 20);  // the player, unplaced
  std::sort(places.begin(), places.end() - 1);
  for (int i = 0; i < 19; i++) EXPECT_EQ(places[(size_t)i], i + 1);
  EXPECT_EQ(std::count(standings.begin(), standings.end(), '\n'), 1);
}
