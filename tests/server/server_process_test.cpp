// server_process_test.cpp -- kestrail-server as its own process on the
// generated data: "listening on" first with the port it took, a hello
// answered, the track announced with the digest the game computes, SIGTERM
// ending every connection, and bad command lines refused with exit 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game_data_home.h"
#include "net/net.h"
#include "net/protocol.h"

// Passed to posix_spawn so the server starts with the test process's own environment.
extern char** environ;

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override { data.open("server_process"); }
  // A server still running after a failed assertion is killed and reaped here; wait_exit sets pid
  // to -1, so a server already reaped is skipped.
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out_fd >= 0) close(out_fd);
    data.close();
  }

  // Starts the server with its standard output and error on a pipe.
  void spawn(const std::vector<std::string>& args) {
    // The char pointers in argv point into `all`, so `all` must outlive posix_spawn; argv ends
    // with a null pointer.
    std::vector<std::string> all = {std::string(KT_BUILD_DIR) + "/kestrail-server"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Standard output and error both go to the pipe's write end, so a bad-argument message reaches
    // first_line just as the listening line does; the child closes the read end.
    posix_spawn_file_actions_adddup2(&files, fds[1], 1);
    posix_spawn_file_actions_adddup2(&files, fds[1], 2);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // The parent drops its write end so that read returns 0 once the server exits, ending
    // first_line then instead of after the full 60 s.
    close(fds[1]);
    out_fd = fds[0];
  }

  // Output until it holds a whole line, or the process ends (60 s at most).
  std::string first_line() {
    std::string text;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{out_fd, POLLIN, 0};
      // Waiting in 100 ms slices lets the 60 s deadline be checked between reads; a timeout or
      // poll error just loops.
      if (poll(&p, 1, 100) <= 0) continue;
      char b[256];
      ssize_t n = read(out_fd, b, sizeof b);
      // On end of file or a read error it stops and returns what it has, which may lack a newline.
      if (n <= 0) break;
      text.append(b, (size_t)n);
    }
    return text;
  }

  int wait_exit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    // The exit code, or -1 when the server ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Datagrams that arrive within ms.
  std::vector<ServerPacket> receive(int sock, int ms) {
    std::vector<ServerPacket> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      uint8_t b[NET_MAX_DATAGRAM];
      NetAddress from;
      int n = net_receive(sock, b, sizeof b, &from);
      // A negative result is taken as nothing pending: it sleeps 5 ms and retries, so every call
      // lasts the full ms window.
      if (n < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      ServerPacket p;
      EXPECT_TRUE(decode_server_packet(b, n, &p));
      got.push_back(p);
    }
    return got;
  }

  GameDataHome data;
  pid_t pid = -1;
  int out_fd = -1;
};

TEST_F(ServerProcess, ListensAnswersAndEndsEveryConnectionOnSigterm) {
  spawn({"--port", "0", "--bind", "127.0.0.1", "--track", "arena", "--laps", "1", "--wait-riders", "1"});
  std::string line = first_line();
  ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
  int port = atoi(line.c_str() + strlen("listening on 127.0.0.1:"));
  ASSERT_GT(port, 0);
  int sock = net_open();
  // Port 0 leaves the choice of the test socket's port to the system.
  ASSERT_TRUE(net_bind(sock, {LOOPBACK, 0}));
  NetAddress server{LOOPBACK, (uint16_t)port};
  ClientPacket hello;
  hello.type = PACKET_HELLO;
  hello.version = CLIENT_PROTOCOL_VERSION;
  uint8_t out[NET_MAX_DATAGRAM];
  int n = encode_client_packet(hello, out, sizeof out);
  ASSERT_EQ(net_send(sock, out, n, server), n);
  std::vector<ServerPacket> got = receive(sock, 500);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].type, PACKET_HELLO_REPLY);
  ClientPacket info;
  info.type = PACKET_CLIENT_INFO;
  // The client info echoes the slot and connection id from the hello reply; its text holds three
  // newline-separated fields.
  info.slot = got[0].slot;
  info.connection_id = got[0].connection_id;
  info.text = "cr125\n1\nAnn";
  n = encode_client_packet(info, out, sizeof out);
  ASSERT_EQ(net_send(sock, out, n, server), n);
  got = receive(sock, 500);
  bool announced = false;
  for (const ServerPacket& p : got) {
    if (p.type != PACKET_RACE_INFO) continue;
    announced = true;
    EXPECT_EQ(p.text, "arena");
    EXPECT_EQ(p.laps, 1u);
    // The digest the game's own track loading computes.
    install_track_list();
    track_current().track_name = "arena";
    ASSERT_TRUE(track_load());
    EXPECT_EQ(memcmp(p.digest, track_current().track_digest, 20), 0);
    track_unload();
  }
  EXPECT_TRUE(announced);
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);
  // Datagrams the server sent before exiting still wait on the test's socket, so a PACKET_LEAVE
  // among them shows the connection was ended.
  got = receive(sock, 300);
  bool ended = false;
  for (const ServerPacket& p : got) ended = ended || p.type == PACKET_LEAVE;
  EXPECT_TRUE(ended);
  net_close(sock);
}

TEST_F(ServerProcess, BadCommandLinesExitOne) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--port", "99999"}, "Bad arg for --port"},
      {{"--laps"}, "Bad arg for --laps"},
      {{"--bogus"}, "Unknown option --bogus"},
      {{"--port", "0", "--track", "nowhere"}, "no track named 'nowhere'"},
  };
  for (const Case& c : cases) {
    spawn(c.args);
    std::string line = first_line();
    EXPECT_NE(line.find(c.message), std::string::npos) << line;
    EXPECT_EQ(wait_exit(), 1);
    // The read end is closed before the next spawn replaces out_fd, and the -1 keeps TearDown from
    // closing it again.
    close(out_fd);
    out_fd = -1;
  }
}

}  // namespace
