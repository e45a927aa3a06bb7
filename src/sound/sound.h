// sound.h -- engine sound synthesis: per rider slot, an excitation played
// once per engine firing and fed through a model of the exhaust pipe (16
// delayed, attenuated echoes of the output), written into a looping voice
// whose rate carries the Doppler shift and whose volume and pan place the
// bike around the listener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"

struct Rider;
struct Voice;
struct AudioDevice;

inline constexpr int PIPE_TAPS = 16;
inline constexpr int RING_SAMPLES = 32768;       // the ring and the voice, samples
inline constexpr int SYNTH_RATE = 44100;         // samples per second synthesised
inline constexpr float SPEED_OF_SOUND = 1140.63f;  // ft/s
inline constexpr int EXCITATION_ENTRIES = 1024;

// The parameters of one engine and exhaust pipe.
struct EngineParams {
  float firings_per_rev = 0.5f;  // 0.5 four-stroke, 1 two-stroke
  float torque_lo = -2.5f, torque_hi = 2.5f;  // lbf*ft: firing probability 0 ... 1 over this range
  float amp_closed = 0.5f, amp_open = 1.0f;   // excitation amplitude at closed and full throttle
  int tap_delay[PIPE_TAPS] = {};  // RING_SAMPLES - delay in samples
  float tap_gain[PIPE_TAPS] = {};
};

// The engine sound of one rider slot; owns the slot's voice.
struct EngineSound {
  Voice* voice = nullptr;            // null without an audio output
  const float* excitation = nullptr; // EXCITATION_ENTRIES values
  EngineParams params;
  float ring[RING_SAMPLES] = {};     // the synthesised signal
  float amplitude = 0;               // of the current firing
  float firing_hz = 10;
  float level = 1;                   // 0 for a played-back rider whose demo ended
  int write_pos = 11025;             // next ring index to synthesise
  int phase = 0;                     // 24-bit phase within the current firing
  int firing_count = 0;
  bool misfire = false;
  uint64_t random = 0;               // the sound's own stream, never the race's
  std::string pipe_file;             // the file the pipe came from, "" built in
};

// What the synthesis hears of a rider and where it is.
struct EngineInputs {
  float rpm = 0;
  float throttle = 0;  // 0..1
  float torque = 0;    // lbf*ft, the engine's own torque now
  Vec3 position;       // ft, the chassis
  Vec3 velocity;       // ft/s, the chassis
};

// Where the sound is heard from: the camera of the frame just drawn.
struct Listener {
  Vec3 position;       // ft
  Vec3 velocity;       // ft/s
  Vec3 right{1, 0, 0}; // the camera's right-hand axis, unit
};

// The excitation tables, built once: 0 four-stroke, 1 two-stroke.
const float* engine_excitation(bool two_stroke);
// The parameters used when no pipe file at all can be read.
const EngineParams& engine_builtin_params(bool two_stroke);

// Applies one pipe line: length L, spread R (ft), gain G, taps F ... T.
void pipe_set(EngineParams& p, float length, float spread, float gain, int first, int last);
// Reads a ".pipeinfo" into p: every tap's gain cleared, then each "pipe"
// line applied in order. False (p untouched) when the file cannot be opened.
bool pipe_file_read(EngineParams& p, const char* path);
// The same for the text of a pipe file in memory (the fuzz target).
bool pipe_text_read(EngineParams& p, const void* data, int size);
// The files tried for a bike skin name, in order: the name with its
// extension replaced by ".pipeinfo", then cut at each '-' from the last,
// then the stroke's default. No name: the default alone.
std::vector<std::string> pipe_file_candidates(const char* skin_name, bool two_stroke);

// Sets s up for a bike: its voice in device (none when null), its state
// cleared, the pipe found from the skin name. seed starts its random stream.
void engine_sound_setup_bike(EngineSound& s, AudioDevice* device, bool two_stroke, const char* skin_name,
                             uint64_t seed);
// engine_sound_setup_bike for r in the open audio output, the hint (the
// bike skin's texture name; null or "" takes the rider's) naming the pipe.
void engine_sound_setup(EngineSound& s, const Rider* r, const char* pipe_hint);
// Frees the voice; the record may be set up again.
void engine_sound_free(EngineSound& s);

// Once a frame: synthesises up to 0.1 s ahead of the voice's playback and
// places the voice for the listener. Returns the samples made.
int engine_sound_synthesize(EngineSound& s, const EngineInputs& in, float master_volume, const Listener& l);
// engine_sound_synthesize with the inputs read from r.
int engine_sound_update(const Rider* r, EngineSound& s, float master_volume, const Listener& l);
// The inputs of r now: rpm, throttle, engine torque, chassis position and velocity.
EngineInputs engine_inputs(const Rider* r);

// Synthesises n samples into out (y, before the 8-bit conversion) without
// a voice: for tests and the benchmarks.
void engine_sound_render(EngineSound& s, const EngineInputs& in, float* out, int n);

// The Doppler factor, volume (0 ... 32767) and pan (-32768 ... 32767) of
// a source for the listener.
struct Placement {
  float factor = 1;
  int volume = 0;
  int pan = 0;
};
Placement engine_sound_place(const EngineInputs& in, float master_volume, float level, const Listener& l);

// ---------------------------------------------------------------- the race's slots

// The record of a rider slot (0 ... 39).
EngineSound& slot_engine_sound(int slot);
// Hooks race loading so that each rider made gets its voice and each one
// removed loses it first. Call once at start-up.
void sound_install_hooks();
// Frees every slot's voice (before the audio output closes).
void free_engine_sounds();
// Main loop, once a frame: every slot with a rider and a voice, its level
// from demo playback, placed for the listener.
void update_engine_sounds(float master_volume, const Listener& l);
