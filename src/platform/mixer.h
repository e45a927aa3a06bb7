// mixer.h -- the software mixer that the SDL and readback back ends share:
// voices on shared, reference-counted sample blocks, linked by their level
// into 32 lists per channel and mixed loudest first into fixed fragments.
// The functions here take no lock; a back end with a thread of its own
// takes its lock around every call.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio.h"

inline constexpr int MIXER_LEVELS = 32;  // 0 ... 31

// Voice flags.
inline constexpr int VOICE_LOOP = 1 << 0;
inline constexpr int VOICE_PLAYING = 1 << 1;
inline constexpr int VOICE_STEREO = 1 << 2;
inline constexpr int VOICE_RESTARTED = 1 << 3;
inline constexpr int VOICE_ENDED = 1 << 4;

struct SampleBlock {
  int refs = 0;
  std::vector<uint8_t> bytes;  // unsigned 8-bit, 128 = silence
};

struct Mixer;

struct Voice {
  Mixer* mixer = nullptr;
  SampleBlock* block = nullptr;
  int position = 0;          // sample index in the block
  uint32_t fraction = 0;     // 31-bit fraction of a sample
  int rate = 0;              // samples per second played
  int created_rate = 0;      // the mixer's rate when the voice was made
  int volume = 32767;        // 0 ... 32767
  int pan = 0;               // -32768 ... 32767
  int level[2] = {};         // 0 ... 31, left and right
  int previous_level[2] = {};  // the levels of the last fragment mixed
  int flags = 0;             // VOICE_ bits
  // Links of the level lists, per channel; valid while playing.
  int list[2] = {};
  Voice* prev[2] = {};
  Voice* next[2] = {};
};

struct Mixer {
  int rate = 0;              // samples per second
  int fragment_samples = 0;  // per channel
  bool stereo = true;
  bool output16 = false;     // 16-bit signed output instead of unsigned 8-bit
  int budget = 16;           // channel mixes heard per fragment ("sound-channels")
  std::vector<int> accumulator[2];
  std::vector<uint8_t> output;  // one fragment, interleaved when stereo
  Voice* lists[2][MIXER_LEVELS] = {};
  int voices = 0;            // alive, for the leak check at close
};

// An empty mixer for fragments of fragment_samples at rate.
void mixer_init(Mixer* m, int rate, int fragment_samples, bool stereo, bool output16, int budget);
// Mixes one fragment into m->output and returns it.
const uint8_t* mixer_mix(Mixer* m);

Voice* mixer_voice_create(Mixer* m, int length, const uint8_t* bytes, int rate);
Voice* mixer_voice_duplicate(Voice* v);
void mixer_voice_free(Voice* v);
void mixer_voice_play(Voice* v);
void mixer_voice_stop(Voice* v);
void mixer_voice_set_rate(Voice* v, int rate);
void mixer_voice_set_volume(Voice* v, int volume);
void mixer_voice_set_pan(Voice* v, int pan);
void mixer_voice_set_loop(Voice* v, bool loop);
int mixer_voice_position(const Voice* v);
void mixer_voice_write(Voice* v, int length, const uint8_t* bytes, int position);

// One accumulator value as an output sample: 8-bit unsigned (below -127
// is 0, above 126 is 255) or 16-bit signed (below -126 is 0x8100, above 126
// 0x7f00).
uint8_t mixer_output8(int acc);
uint16_t mixer_output16(int acc);

// scaled(level, s) for level 1 ... 31 and s = byte - 128: s x level / 32
// with the magnitude rounded down. Row 0 is all zeros.
const int8_t* mixer_volume_row(int level);

// The device record of both mixer back ends.
struct AudioDevice {
  Mixer mixer;
  void* backend = nullptr;  // the back end's own state
};
