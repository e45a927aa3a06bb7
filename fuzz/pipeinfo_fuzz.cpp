// pipeinfo_fuzz.cpp -- ".pipeinfo" engine sound descriptions: whatever the
// text, every gain stays finite and every delay inside the ring, and the
// synthesis through the pipe stays bounded.
// links: kt_sound
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  static EngineSound s;  // 128 KiB of ring: made once
  EngineParams p = engine_builtin_params(size % 2 == 1);
  pipe_text_read(p, data, (int)size);
  for (int t = 0; t < PIPE_TAPS; t++) {
    int delay = RING_SAMPLES - p.tap_delay[t];
    if (!std::isfinite(p.tap_gain[t]) || delay < 1 || delay > RING_SAMPLES - 1) abort();
  }
  s.params = p;
  s.excitation = engine_excitation(size % 2 == 1);
  EngineInputs in;
  in.rpm = 9000;
  in.throttle = 1;
  float out[256];
  engine_sound_render(s, in, out, 256);
  for (float y : out)
    if (!(y >= -16 && y <= 16)) abort();
  return 0;
}
