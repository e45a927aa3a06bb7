// ride_tool_test.cpp -- kestrail-ride recording and playing demos as its own
// process: a recording killed half way leaves the demo before it whole and
// the next start-up keeps what was recorded; a refused demo exits 1; --help
// lists every option, one or two threads ride the same race, and one rider
// is traced tick by tick.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "demo_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class RideTool : public DemoFixture {
 protected:
  // Starts kestrail-ride on the test's home and data; output to a file.
  pid_t spawn(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<std::string> all = {std::string(KT_BUILD_DIR) + "/kestrail-ride"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    return pid;
  }

  // Runs kestrail-ride to its end; its exit code.
  int run(const std::vector<std::string>& args, std::string* output = nullptr) {
    fs::path out = data.home / "tool.txt";
    pid_t pid = spawn(args, out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = file_bytes(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The temporary a recording is being written into, or "".
  fs::path temporary() {
    for (const fs::directory_entry& e : fs::directory_iterator(home() / "demos"))
      if (e.path().filename().string().rfind("default.ktdemo.tmp-", 0) == 0) return e.path();
    return {};
  }
};

TEST_F(RideTool, AKilledRecordingKeepsTheDemoBeforeAndIsRecoveredNextTime) {
  std::string out;
  ASSERT_EQ(run({"--track", "arena", "--seconds", "3", "--record"}, &out), 0) << out;
  std::string before = file_bytes(home() / "demos/default.ktdemo");
  ASSERT_EQ(before.compare(0, 5, "KT05 "), 0);

  // A long recording, killed once a good part of it is written.
  pid_t pid = spawn({"--track", "arena", "--riders", "2", "--seconds", "600", "--record"}, data.home / "long.txt");
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < give_up) {
    fs::path t = temporary();
    if (!t.empty() && fs::file_size(t) > 100000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  fs::path cut = temporary();
  ASSERT_FALSE(cut.empty());
  std::string partial = file_bytes(cut);
  EXPECT_GT(partial.size(), 100000u);
  EXPECT_TRUE(file_bytes(home() / "demos/default.ktdemo") == before);

  // The next start-up keeps it under a name of its own, and it plays.
  ASSERT_EQ(run({"--track", "arena", "--seconds", "1"}, &out), 0) << out;
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_TRUE(file_bytes(home() / "demos/recovered-1.ktdemo") == partial);
  EXPECT_NE(file_bytes(home() / "ridelog.txt").find("Recovered a demo cut short as demos/recovered-1.ktdemo"),
            std::string::npos);
  ASSERT_EQ(run({"--demo", "@demos/recovered-1.ktdemo"}, &out), 0) << out;
  EXPECT_NE(out.find("standings=live"), std::string::npos);
  EXPECT_NE(out.find("bodies_hash="), std::string::npos);
}

TEST_F(RideTool, ARefusedDemoExitsWithItsReason) {
  put_file(home() / "demos/v6.ktdemo", "KT06 1 0 3\narena\n");
  std::string out;
  EXPECT_EQ(run({"--demo", "@demos/v6.ktdemo"}, &out), 1);
  EXPECT_NE(out.find("Can't play demo '@demos/v6.ktdemo': version 6 not supported"), std::string::npos) << out;
  EXPECT_EQ(run({"--demo", (home() / "nothing.ktdemo").string()}, &out), 1);
  EXPECT_NE(out.find("can't open"), std::string::npos) << out;
  // Seeking needs a demo played alone.
  EXPECT_EQ(run({"--track", "arena", "--seek-at", "1", "--seek", "2"}, &out), 2);
}

TEST_F(RideTool, RecordsPlaysAndSeeks) {
  std::string out;
  ASSERT_EQ(run({"--track", "arena", "--riders", "3", "--seconds", "20", "--record", "--demo-name", "three"}, &out),
            0)
      << out;
  ASSERT_TRUE(fs::exists(home() / "demos/three.ktdemo"));
  std::string straight, sought;
  ASSERT_EQ(run({"--demo", "@demos/three.ktdemo"}, &straight), 0);
  ASSERT_EQ(run({"--demo", "@demos/three.ktdemo", "--seek-at", "2", "--seek", "12"}, &sought), 0);
  EXPECT_NE(sought.find("seek from_t=2.000 to_t=14.000 done"), std::string::npos) << sought;
  // From 15 s on the two print the same riders, the same standings and hashes.
  auto from = [](const std::string& s) { return s.substr(s.find("t=15 ")); };
  auto upto = [](const std::string& s) { return s.substr(0, s.find("\ngear=")); };
  EXPECT_EQ(upto(from(sought)), upto(from(straight)));
}

TEST_F(RideTool, SaysItsThreadsAndRidesTheSameRaceOnOneOrTwo) {
  std::string out;
  ASSERT_EQ(run({"--help"}, &out), 0);
  EXPECT_NE(out.find("--threads N"), std::string::npos) << out;
  EXPECT_NE(out.find("--demo FILE"), std::string::npos) << out;
  EXPECT_EQ(run({"--track", "arena", "--threads", "0"}, &out), 2);
  // Eight riders: a field shared between two threads, bit for bit the race of one.
  std::string one, two;
  ASSERT_EQ(run({"--track", "arena", "--riders", "8", "--seconds", "3", "--threads", "1"}, &one), 0) << one;
  ASSERT_EQ(run({"--track", "arena", "--riders", "8", "--seconds", "3", "--threads", "2"}, &two), 0) << two;
  EXPECT_NE(one.find("riders=8 threads=1 shared=no"), std::string::npos) << one;
  EXPECT_NE(two.find("riders=8 threads=2 shared=yes"), std::string::npos) << two;
  auto hash = [](const std::string& s) {
    size_t at = s.rfind("bodies_hash=");
    return at == std::string::npos ? std::string() : s.substr(at, s.find('\n', at) - at);
  };
  EXPECT_FALSE(hash(one).empty()) << one;
  EXPECT_EQ(hash(two), hash(one));
}

// Finding out why a robot falls: --trace prints one rider every tick, for a
// robot with where it is on its path; the robots are summed up as a field.
TEST_F(RideTool, TracesOneRiderEveryTickAndSumsUpTheRobots) {
  std::string out;
  ASSERT_EQ(run({"--track", "arena", "--riders", "2", "--robots", "--seconds", "20", "--trace", "1"}, &out), 0)
      << out;
  size_t lines = 0, with_path = 0;
  for (size_t at = out.find("trace t="); at != std::string::npos; at = out.find("trace t=", at + 1)) {
    lines++;
    size_t end = out.find('\n', at);
    with_path += out.substr(at, end - at).find(" side=") != std::string::npos;
  }
  EXPECT_EQ(lines, (size_t)(20 * 128));
  // From its first pick at the gate the robot has a path to be placed on.
  EXPECT_GT(with_path, lines / 2);
  EXPECT_NE(out.find("robots=2 finished=0 laps=0 "), std::string::npos) << out;
  for (const char* bad : {"40", "-1", "one"})
    EXPECT_EQ(run({"--track", "arena", "--trace", bad}, &out), 2) << bad;
}

}  // namespace
