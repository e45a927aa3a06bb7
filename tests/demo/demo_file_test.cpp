// demo_file_test.cpp -- demo headers and files from elsewhere: every header
// rule, hostile files refused with their reason or played to their last
// whole frame, the older 26-byte records, and the demo list.
#include <algorithm>
#include <cstring>

#include "demo_fixture.h"
#include "demo/demo_internal.h"

namespace {

namespace fs = std::filesystem;

// A version-5 record standing at x (of 2^24 along the terrain), upright.
std::string record_at(uint32_t x) {
  uint8_t r[FRAME_RECORD_BYTES] = {};
  r[0] = (uint8_t)x;
  r[1] = (uint8_t)(x >> 8);
  r[2] = (uint8_t)(x >> 16);
  r[5] = 0x01;  // a little above the base height
  r[8] = 0x70;
  const uint8_t upright[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F};
  memcpy(r + 9, upright, 8);
  memcpy(r + 26, upright, 8);
  r[17] = 0x7F;
  r[18] = r[19] = 0xFF;
  for (int i = 20; i < 26; i += 2) r[i] = 0xFF, r[i + 1] = 0x7F;
  r[34] = r[35] = 0x7F;
  return std::string((const char*)r, FRAME_RECORD_BYTES);
}

std::string header(int riders) {
  std::string h = "KT05 " + std::to_string(riders) + " 0 3 1900\nrabbithill\n";
  for (int i = 0; i < riders; i++) h += "crf250(2009)||||\n" + std::to_string(10 + i) + "\n";
  return h;
}

class DemoFile : public DemoFixture {
 protected:
  // Reads the header of bytes; "" when accepted, else why not.
  static std::string refusal(const std::string& bytes, DemoHeader* out = nullptr) {
    Stream* s = open_memory_stream(bytes.data(), (int)bytes.size());
    DemoHeader h;
    std::string why;
    bool ok = read_demo_header(s, &h, &why);
    close_stream(s);
    if (out) *out = h;
    return ok ? "" : why;
  }

  // Plays bytes as "@demos/<name>" alone; false when it was refused.
  bool play(const std::string& name, const std::string& bytes) {
    put_file(home() / "demos" / name, bytes);
    int lineup[RACE_SLOTS] = {};
    choose_demo("@demos/" + name);
    game_settings().track = "arena";
    EXPECT_TRUE(load_race(lineup, true, false, 0, 5, 0));
    return playback_refusal().empty();
  }
};

TEST_F(DemoFile, HeaderRules) {
  DemoHeader h;
  // Three numbers are enough: the start tick defaults to 14 s, the laps
  // are left to the race.
  EXPECT_EQ(refusal("KT05 0 640 3\nrabbithill\n", &h), "");
  EXPECT_EQ(h.start_tick, 1792);
  EXPECT_TRUE(h.has_laps);
  EXPECT_EQ(h.race_laps, 3);
  EXPECT_EQ(refusal("KT05 0 640\nrabbithill\n", &h), "");
  EXPECT_FALSE(h.has_laps);
  EXPECT_EQ(h.race_length_ticks, 640);
  EXPECT_EQ(refusal("KT04 0 0 1 2000\nrabbithill\n", &h), "");
  EXPECT_EQ(h.version, 4);
  EXPECT_EQ(h.start_tick, 2000);

  // A rider line of the bike key and one '|' keeps the bike's own skins;
  // the number keeps three characters; fields are split at '|'.
  EXPECT_EQ(refusal("KT05 2 0 3 1900\nrabbithill\nkx125|\n12345\n"
                    "rm125|@b.png|@s.png|@w.png|@h.png|extra\n7\n",
                    &h),
            "");
  ASSERT_EQ(h.rider_list.size(), 2u);
  const RemoteRider& a = h.rider_list[0];
  EXPECT_EQ(a.bike, "kx125");
  EXPECT_EQ(a.body + a.bike_skin + a.wheels + a.head, "");
  EXPECT_EQ(a.number, "123");
  const RemoteRider& b = h.rider_list[1];
  EXPECT_EQ(b.body, "@b.png");
  EXPECT_EQ(b.bike_skin, "@s.png");
  EXPECT_EQ(b.wheels, "@w.png");
  EXPECT_EQ(b.head, "@h.png");
  EXPECT_EQ(h.frame_offset, (int64_t)strlen("KT05 2 0 3 1900\nrabbithill\nkx125|\n12345\n"
                                            "rm125|@b.png|@s.png|@w.png|@h.png|extra\n7\n"));
}

// Files from elsewhere: each is refused with its reason, or accepted with
// what could do harm taken out.
TEST_F(DemoFile, HostileHeaders) {
  std::string frame = record_at(1000);
  struct Case {
    const char* what;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"empty file", "", "not a demo"},
      {"something else", "PK\x03\x04 zip", "not a demo"},
      {"no line feed", "KT05 1 0 3 1792", "header cut short"},
      {"too few numbers", "KT05 1\nrabbithill\n", "not a demo"},
      {"R of 2^31", "KT05 2147483648 0 3 1792\nrabbithill\n", "not a demo"},
      {"negative R", "KT05 -1 0 3 1792\nrabbithill\n", "not a demo"},
      {"version 6", "KT06 1 0 3 1792\nrabbithill\n", "version 6 not supported"},
      {"version 3", "KT3 1 0 3\nrabbithill\n", "version 3 not supported"},
      {"a long first line", "KT05 1 0 3 " + std::string(3000, '7') + "\n", "header line too long"},
      {"a long track line", "KT05 1 0 3 1792\n" + std::string(5000, 'a') + "\n", "header line too long"},
      {"a track outside the list", "KT05 0 0 3 1792\n../rabbithill\n", "track '../rabbithill' not installed"},
      {"an absolute track", "KT05 0 0 3 1792\n/dev/zero\n", "track '/dev/zero' not installed"},
      {"a track of control bytes", "KT05 0 0 3 1792\n\x1b[2J\n", "track '?[2J' not installed"},
      {"cut inside a rider line", header(2).substr(0, header(2).size() - 9), "header cut short"},
      {"cut before the number line", "KT05 1 0 3 1792\nrabbithill\ncr125||||\n", "header cut short"},
      {"more riders said than there are", "KT05 3" + header(2).substr(6) + frame, "header cut short"},
      {"a rider count no file holds", "KT05 2147483647 0 3 1792\nrabbithill\ncrf250(2009)||||\n10\n",
       "header cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.why) << c.what;

  // Texture names that are no data names are dropped: a header never makes
  // the texture loader open a device, a FIFO or a file outside the data.
  DemoHeader h;
  ASSERT_EQ(refusal("KT05 1 0 3 1792\nrabbithill\ncrf250(2009)|/dev/zero|@../../etc/passwd|@a//b.png|@ok/x.png\n5\n",
                    &h),
            "");
  ASSERT_EQ(h.rider_list.size(), 1u);
  EXPECT_EQ(h.rider_list[0].body, "");
  EXPECT_EQ(h.rider_list[0].bike_skin, "");
  EXPECT_EQ(h.rider_list[0].wheels, "");
  EXPECT_EQ(h.rider_list[0].head, "@ok/x.png");
}

TEST_F(DemoFile, RefusedDemosSayWhichAndWhy) {
  messages_clear();
  EXPECT_FALSE(play("v6.ktdemo", "KT06 1 0 3 1792\nrabbithill\n"));
  EXPECT_EQ(std::string(message_line(0)), "Can't play demo '@demos/v6.ktdemo': version 6 not supported");
  EXPECT_EQ(playback_refusal(), message_line(0));
  EXPECT_NE(data.log_text().find("Can't play demo '@demos/v6.ktdemo': version 6 not supported"),
            std::string::npos);
  // The race loads anyway, on its own track, with a robot and no demo riders.
  EXPECT_EQ(track_current().track_name, "arena");
  EXPECT_EQ(race_state().slot_kind[0], SLOT_ROBOT);

  choose_demo("@demos/none.ktdemo");
  RacePlayback p;
  EXPECT_FALSE(open_playback(&p));
  EXPECT_EQ(playback_refusal(), "Can't play demo '@demos/none.ktdemo': can't open");
  fs::create_directories(home() / "demos/folder.ktdemo");
  choose_demo((home() / "demos/folder.ktdemo").string());
  EXPECT_FALSE(open_playback(&p));
  EXPECT_NE(playback_refusal().find("can't open"), std::string::npos);
}

// A file cut at any byte of its frames plays its whole frames and no more.
TEST_F(DemoFile, CutFilesPlayTheirWholeFrames) {
  std::string frames;
  for (int k = 0; k < 4; k++) frames += record_at(100000 * (k + 1)) + record_at(300000 * (k + 1));
  std::string whole = header(2) + frames;
  size_t cut_points[] = {header(2).size(), header(2).size() + 1, header(2).size() + 39, header(2).size() + 78,
                         header(2).size() + 3 * 78 + 50, whole.size()};
  for (size_t cut : cut_points) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(play("cut.ktdemo", whole.substr(0, cut)));
    int whole_frames = (int)((cut - header(2).size()) / 78);
    const RaceState& rs = race_state();
    ASSERT_NE(rs.riders[1], nullptr);
    EXPECT_EQ(rs.slot_kind[0], SLOT_REMOTE);
    for (int k = 1; k <= 5; k++) frame_step();
    EXPECT_TRUE(playback_ended());
    if (whole_frames == 0) {
      EXPECT_EQ(playback_engine_level(0), 0);
      continue;
    }
    // Each rider stands at its last whole frame, at rest, silent.
    double want[3];
    std::string last = frames.substr((size_t)(whole_frames - 1) * 78, 78);
    frame_chassis_position((const uint8_t*)last.data() + 39, want);
    EXPECT_EQ(rider_chassis_position(rs.riders[1]).x, (float)want[0]);
    EXPECT_EQ(rider_chassis_velocity(rs.riders[1]).x, 0);
    EXPECT_EQ(playback_engine_level(1), 0);
  }
}

// An older demo: 26-byte records, the torso on the bike's posture line.
TEST_F(DemoFile, VersionFourPlaysWithTwentySixByteRecords) {
  std::string frames;
  for (int k = 0; k < 3; k++) {
    std::string r = record_at(200000 + 50000 * k);
    std::string v4 = r.substr(0, 20) + std::string(1, (char)(k * 100)) + r.substr(34, 5);
    ASSERT_EQ(v4.size(), (size_t)FRAME_RECORD_V4_BYTES);
    frames += v4;
  }
  ASSERT_TRUE(play("old.ktdemo", "KT04 1 0 2 1900\nrabbithill\nyz250f(2007)||||\n4\n" + frames));
  const Rider* r = race_state().riders[0];
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(track_current().track_name, "rabbithill");
  EXPECT_EQ(race_state().race_laps, 2);
  for (int k = 0; k < 3; k++) {
    double want[3];
    frame_chassis_position((const uint8_t*)frames.data() + 26 * k, want);
    EXPECT_EQ(rider_chassis_position(r).x, (float)want[0]) << k;
    // The torso stands on the posture line at k * 100 / 255 of its length.
    const RiderBodySpec& rb = r->spec.rider;
    float a = rb.posture_min + (rb.posture_max - rb.posture_min) * (k * 100 / 255.0f);
    Vec3 seat = rb.torso_centre - r->spec.chassis.centre + vec3_normalize(rb.posture_direction) * a;
    BodyState torso;
    rider_body_state(r, BODY_TORSO, &torso);
    // The record's chassis is upright, so the chassis frame is the world's.
    EXPECT_NEAR(torso.position[0] - want[0], seat.x, 1e-3) << k;
    EXPECT_NEAR(torso.position[1] - want[1], seat.y, 1e-3) << k;
    EXPECT_FALSE(playback_ended());
    frame_step();
  }
  EXPECT_TRUE(playback_ended());
}

TEST_F(DemoFile, TheListSeesDemosWrittenDuringTheRun) {
  list_files();  // the catalogue is built now, once for the run
  put_file(home() / "demos/a race.ktdemo", header(0));
  put_file(home() / "demos/old/b.ktdemo", header(0));
  put_file(home() / "demos/notes.txt", "not a demo");
  std::vector<DemoListEntry> list = build_demo_list();
  std::vector<std::string> names, paths;
  for (const DemoListEntry& e : list) {
    names.push_back(e.name);
    paths.push_back(e.path);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "a race"), names.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "demos/old/b.ktdemo"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "demos/notes.txt"), paths.end());
  EXPECT_EQ(demo_list_pages(0), 1);
  EXPECT_EQ(demo_list_pages(20), 1);
  EXPECT_EQ(demo_list_pages(21), 2);
}

}  // namespace
