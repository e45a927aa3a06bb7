// demo_fuzz.cpp -- demo headers, then whatever follows them as frames: the
// version-5 and version-4 decoders applying them to a rider, and the record
// between two. No body may be left with a number that is not finite.
// links: kt_demo
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/data.h"
#include "demo/demo.h"
#include "physics/physics.h"
#include "race/race.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

Rider* setup() {
  physics_init();
  terrain_init_grid(terrain_record(), 6, 2.0f);
  terrain_record().base_height = -20;
  std::string directory = "rabbithill", title = "Rabbit Hill";
  track_list_set(&directory, &title, 1);
  race_state().race_tick = 5;  // the clock runs: applying also sets velocities
  return create_rider("yz250f(2007)", 0, "1", nullptr, nullptr, nullptr, nullptr);
}

void check_finite(const Rider* r) {
  for (int b = 0; b < BODY_COUNT; b++) {
    BodyState s;
    rider_body_state(r, b, &s);
    const double* parts[] = {s.position, s.orientation, s.linear, s.angular};
    for (int p = 0; p < 4; p++)
      for (int i = 0; i < (p == 1 ? 4 : 3); i++)
        if (!std::isfinite(parts[p][i])) abort();
  }
  if (!std::isfinite(r->foot_out) || !std::isfinite(r->throttle) || !std::isfinite(r->engine_speed)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rider* rider = setup();
  if (size > (1 << 20)) return 0;
  Stream* s = open_memory_stream(data, (int)size);
  DemoHeader header;
  std::string why;
  bool ok = read_demo_header(s, &header, &why);
  close_stream(s);
  if (!ok && why.empty()) abort();  // a refusal always says why
  if (ok && (header.frame_offset < 0 || (size_t)header.frame_offset > size)) abort();

  // The frames after an accepted header, or the whole input, through both decoders.
  size_t start = ok ? (size_t)header.frame_offset : 0;
  const uint8_t* previous = nullptr;
  for (size_t at = start; at + FRAME_RECORD_BYTES <= size; at += FRAME_RECORD_BYTES) {
    apply_rider_frame(rider, data + at, 5, 1);
    check_finite(rider);
    if (previous) {
      uint8_t between[FRAME_RECORD_BYTES];
      interpolate_rider_frame(between, previous, data + at, (float)data[at] / 255.0f);
      apply_rider_frame(rider, between, 5, 2);
      check_finite(rider);
    }
    previous = data + at;
  }
  for (size_t at = start; at + FRAME_RECORD_V4_BYTES <= size; at += FRAME_RECORD_V4_BYTES) {
    apply_rider_frame(rider, data + at, 4, 1);
    check_finite(rider);
  }
  return 0;
}
