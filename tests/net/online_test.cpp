// online_test.cpp -- the client's game hooks on the generated data: the
// server's race loaded with its lineup, start tick and digest, remote
// riders posed from received states and moved on between them in the
// frame step, and remote crossings reaching race control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/settings.h"
#include "demo/demo.h"
#include "game_data_home.h"
#include "net/client.h"
#include "net/client_internal.h"
#include "net/online.h"
#include "physics/bike_spec.h"
#include "physics/control.h"
#include "race/race_step.h"

#include <ode/ode.h>

namespace {

class OnlineRace : public ::testing::Test {
 protected:
  inline static GameDataHome data;
  static void SetUpTestSuite() {
    data.open("online");
    make_home_folder();
    settings_reset();
    bike_settings_reset();
    install_track_list();
    physics_init();
    race_install_physics_hooks();
  }
  static void TearDownTestSuite() {
    client_reset();
    client_hooks() = ClientHooks{};
    online_hooks() = OnlineHooks{};
    free_race_world();
    race_reset();
    data.close();
  }
  void SetUp() override {
    client_reset();
    client_install_game_hooks();
    client_set_description({"cr125", "", "", "", "", "7", "Ann"});
  }

  // The handshake as the server would drive it: slot 2 for us, slot 6 a
  // remote rider, on arena with the loaded track's digest.
  void load(uint32_t race_slot) {
    client_force_state(CONN_IDENTIFYING, 2, NET_SLOTS, 0);
    ServerPacket info;
    info.type = PACKET_RACE_INFO;
    info.race_id = 5;
    info.laps = 2;
    info.start_tick = 1000;
    info.text = "arena";
    // The digest the track has: loaded once to learn it.
    track_current().track_name = "arena";
    ASSERT_TRUE(track_load());
    memcpy(info.digest, track_current().track_digest, 20);
    take(info);
    ServerPacket d;
    d.type = PACKET_RIDER_DESCRIPTION;
    d.race_id = 5;
    d.slot = 6;
    d.text = "yz250f(2007)|@nothing.png|||\n42\nBo";
    take(d);
    ServerPacket entry;
    entry.type = PACKET_ENTRY;
    entry.race_id = 5;
    entry.slot = race_slot;
    entry.text = "cr125\n7\nAnn";
    take(entry);
  }
  void take(const ServerPacket& p) {
    uint8_t b[NET_MAX_DATAGRAM];
    int n = encode_server_packet(p, b, sizeof b);
    client_take_datagram(b, n);
  }
};

TEST_F(OnlineRace, TheServersRaceIsLoadedAndRemoteRidersFollowTheirStates) {
  load(2);
  ASSERT_EQ(client_view().conn_state, CONN_WAITING) << message_line(0);
  RaceState& rs = race_state();
  EXPECT_TRUE(rs.online);
  EXPECT_EQ(rs.my_slot, 2);
  EXPECT_EQ(rs.start_tick, 1000);
  EXPECT_EQ(rs.race_laps, 2);
  ASSERT_NE(rs.riders[2], nullptr);
  EXPECT_EQ(rs.slot_kind[2], SLOT_LOCAL);
  ASSERT_NE(rs.riders[6], nullptr);
  EXPECT_EQ(rs.slot_kind[6], SLOT_REMOTE);
  EXPECT_EQ(rs.riders[0], nullptr);

  // The first clock sets the race clock.
  ServerPacket clock;
  clock.type = PACKET_CLOCK;
  clock.race_id = 5;
  clock.server_tick = 300;
  take(clock);
  EXPECT_EQ(rs.race_tick, 300);
  EXPECT_EQ(client_view().conn_state, CONN_RACING);

  // A state for slot 6: the remote rider at the player's place, 30 ft on.
  uint8_t record[NET_RECORD_BYTES];
  encode_rider_frame(rs.riders[2], record);
  Vec3 player = rider_chassis_position(rs.riders[2]);
  ServerPacket states;
  states.type = PACKET_STATE;
  states.race_id = 5;
  states.server_tick = 300;
  StateEntry e;
  e.slot = 6;
  e.tick = 296;
  memcpy(e.record, record, sizeof record);
  states.states = {e};
  take(states);
  Vec3 remote = rider_chassis_position(rs.riders[6]);
  EXPECT_NEAR(remote.x, player.x, 0.1);
  EXPECT_NEAR(remote.z, player.z, 0.1);
  EXPECT_EQ(rs.last_state_tick[6], 296);
  // The frame step moves it on from its last state and steps the player.
  for (int i = 0; i < 8; ++i) frame_step();
  EXPECT_EQ(rs.race_tick, 308);
  Vec3 after = rider_chassis_position(rs.riders[6]);
  EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z));

  // A crossing the server reports for slot 6 reaches race control.
  ServerPacket reliable;
  reliable.type = PACKET_RELIABLE;
  reliable.sequence = 0;
  reliable.inner = INNER_GATE_CROSSING;
  reliable.text = encode_crossings(5, {{6, 0, 305}, {2, 0, 1}});
  take(reliable);
  EXPECT_EQ(rs.riders[6]->race.gate_count, 1);
  EXPECT_EQ(gate_time(rs.riders[6], 0), 305);
  EXPECT_EQ(rs.riders[2]->race.gate_count, 0);  // our own crossings are ours to find

  // No arcade: the local rider's arcade option is switched off.
  set_arcade_allowed(true);
  set_option(rs.riders[2], RiderOption::arcade, 1);
  reliable.sequence = 1;
  reliable.inner = INNER_OPTION;
  reliable.text = "no_arcade";
  take(reliable);
  EXPECT_EQ(rs.riders[2]->options & OPTION_ARCADE, 0);
  EXPECT_STREQ(message_line(0), "Arcade physics disabled");
  set_arcade_allowed(true);
}

// The player meets a remote rider only while its last state is recent
// enough to be carried on to this tick (64 ticks): one heard from longer
// ago is drawn short of where it has gone, and meeting it would knock the
// player with a rider that is not there. Here the remote rider's state puts
// it where the player stands.
TEST_F(OnlineRace, ThePlayerMeetsOnlyRemoteRidersWhoseStateCanBeCarriedOn) {
  struct Case {
    int age;  // ticks since the remote rider's state
    bool met;
  };
  for (Case c : {Case{4, true}, Case{64, true}, Case{65, false}, Case{120, false}}) {
    load(2);
    ASSERT_EQ(client_view().conn_state, CONN_WAITING) << message_line(0);
    RaceState& rs = race_state();
    ServerPacket clock;
    clock.type = PACKET_CLOCK;
    clock.race_id = 5;
    clock.server_tick = 300;
    take(clock);
    ServerPacket states;
    states.type = PACKET_STATE;
    states.race_id = 5;
    states.server_tick = 300;
    StateEntry e;
    e.slot = 6;
    e.tick = (uint32_t)(300 - c.age);
    encode_rider_frame(rs.riders[2], e.record);
    states.states = {e};
    take(states);
    rs.riders[2]->last_bump_tick = -1;
    frame_step();
    EXPECT_EQ(rs.riders[2]->last_bump_tick != -1, c.met) << "state " << c.age << " ticks old";
  }
}

TEST_F(OnlineRace, AWatcherHoldsNoRaceSlotAndSeesRidersASecondLate) {
  load(NET_SLOTS);
  ASSERT_EQ(client_view().conn_state, CONN_WAITING) << message_line(0);
  RaceState& rs = race_state();
  EXPECT_EQ(rs.my_slot, NO_RACE_SLOT);
  EXPECT_EQ(client_view().race_slot, NET_SLOTS);
  ServerPacket clock;
  clock.type = PACKET_CLOCK;
  clock.race_id = 5;
  clock.server_tick = 500;
  take(clock);
  // A state is kept, not applied, then shown when the clock is a second past it.
  uint8_t record[NET_RECORD_BYTES];
  encode_rider_frame(rs.riders[2], record);
  Vec3 player = rider_chassis_position(rs.riders[2]);
  Vec3 before = rider_chassis_position(rs.riders[6]);
  ServerPacket states;
  states.type = PACKET_STATE;
  states.race_id = 5;
  states.server_tick = 500;
  StateEntry e;
  e.slot = 6;
  e.tick = 400;
  memcpy(e.record, record, sizeof record);
  states.states = {e};
  take(states);
  Vec3 unchanged = rider_chassis_position(rs.riders[6]);
  EXPECT_EQ(unchanged.x, before.x);
  rs.race_tick = 527;  // 527 - 127 = 400
  frame_step();
  Vec3 shown = rider_chassis_position(rs.riders[6]);
  EXPECT_NEAR(shown.x, player.x, 0.5);
  EXPECT_NEAR(shown.z, player.z, 0.5);
}

// A remote rider riding straight at 20 ft/s, its states every 4 ticks each
// reaching us 12 ticks old, so that the frame step carries it on past every
// state before the next: its speed stays the riding speed. Measured from the
// carried-on place, each state's velocity would take away three times the
// last one, and the swing grows until the physics blows up.
TEST_F(OnlineRace, RemoteRidersStatesOlderThanTheirSpacingKeepTheirSpeed) {
  load(2);
  RaceState& rs = race_state();
  ServerPacket clock;
  clock.type = PACKET_CLOCK;
  clock.race_id = 5;
  clock.server_tick = 300;
  take(clock);
  ASSERT_EQ(client_view().conn_state, CONN_RACING);
  Rider* player = rs.riders[2];
  const float speed = 20;  // ft/s along -z, 30 ft to the player's side
  for (int k = 0; k < 24; ++k) {
    int tick = rs.race_tick - 12;
    float along = -speed * (float)((tick - 288) * SIM_STEP);
    move_rider(player, 30, 0, along);
    StateEntry e;
    e.slot = 6;
    e.tick = (uint32_t)tick;
    encode_rider_frame(player, e.record);
    move_rider(player, -30, 0, -along);
    ServerPacket states;
    states.type = PACKET_STATE;
    states.race_id = 5;
    states.server_tick = (uint32_t)rs.race_tick;
    states.states = {e};
    take(states);
    for (int i = 0; i < 4; ++i) frame_step();
    const dReal* v = dBodyGetLinearVel(rs.riders[6]->bodies[BODY_CHASSIS]);
    if (k > 0) {
      EXPECT_NEAR(v[2], -speed, 2) << "state " << k;
      EXPECT_NEAR(v[0], 0, 2) << "state " << k;
    }
  }
}

// An online race is recorded from the server's states, a second behind:
// a racer's demo holds its own rider and the remote one, a watcher's only
// the remote one; frame k is the state of tick k.
TEST_F(OnlineRace, OnlineDemosHoldTheRemoteRidersAndAWatchersNoLocalOne) {
  struct Case {
    uint32_t race_slot;
    std::vector<std::string> bikes;  // the recorded riders, in slot order
  };
  const Case cases[] = {{2, {"cr125", "yz250f(2007)"}}, {NET_SLOTS, {"yz250f(2007)"}}};
  demo_install_hooks();
  player_settings().record_demo = 1;
  for (const Case& c : cases) {
    client_reset();
    client_install_game_hooks();
    load(c.race_slot);
    ASSERT_EQ(client_view().conn_state, CONN_WAITING) << message_line(0);
    ASSERT_TRUE(demo_recording());
    RaceState& rs = race_state();
    ServerPacket clock;
    clock.type = PACKET_CLOCK;
    clock.race_id = 5;
    clock.server_tick = 0;
    take(clock);
    uint8_t record[NET_RECORD_BYTES];
    encode_rider_frame(rs.riders[2], record);
    ServerPacket states;
    states.type = PACKET_STATE;
    states.race_id = 5;
    StateEntry e;
    e.slot = 6;
    e.tick = 4;
    memcpy(e.record, record, sizeof record);
    states.states = {e};
    take(states);
    for (int i = 0; i < 129; ++i) frame_step();
    stop_recording();
    Stream* f = open_stream("@demos/default.ktdemo", "rb");
    ASSERT_NE(f, nullptr);
    DemoHeader h;
    std::string why;
    ASSERT_TRUE(read_demo_header(f, &h, &why)) << why;
    std::vector<std::string> bikes;
    for (const RemoteRider& r : h.rider_list) bikes.push_back(r.bike);
    EXPECT_EQ(bikes, c.bikes);
    // Ticks 127..129 wrote frames 0..2; frame 0 is slot 6's state at tick 0,
    // its only state (tick 4) being the closest there is.
    std::vector<uint8_t> frames(3 * h.riders * NET_RECORD_BYTES + 1);
    EXPECT_EQ(stream_read(f, frames.data(), (int)frames.size()), 3 * h.riders * NET_RECORD_BYTES);
    const uint8_t* remote = &frames[(size_t)(h.riders - 1) * NET_RECORD_BYTES];
    EXPECT_EQ(memcmp(remote, record, NET_RECORD_BYTES), 0);
    close_stream(f);
  }
  player_settings().record_demo = 0;
  demo_hooks() = DemoHooks{};
}

}  // namespace
