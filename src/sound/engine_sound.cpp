// engine_sound.cpp -- the engine sound of one rider: excitation tables,
// pipe descriptions, the firing-by-firing synthesis through the pipe's
// echoes, and the voice's Doppler rate, volume and pan.
#include "sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/data.h"
#include "physics/control.h"
#include "physics/physics.h"
#include "platform/audio.h"
#include "platform/platform.h"

namespace {

// RING_SAMPLES is 32768, a power of two, so ring indices wrap with a bitwise AND.
constexpr int RING_MASK = RING_SAMPLES - 1;
constexpr int AHEAD = 4410;       // samples the synthesis keeps ahead of playback (0.1 s)
// Caps both the samples made in one call and the size of g_scratch.
constexpr int MOST_PER_FRAME = 8820;  // a late frame makes at most 0.2 s
// One firing period in phase units; `phase >> 14` turns the 24-bit phase into a 10-bit index, so
// the whole 1024-entry excitation plays once per firing.
constexpr int PHASE_ONE = 1 << 24;

// Pipe numbers beyond these are no pipe anyone meant: the line is ignored.
constexpr float LARGEST_PIPE_NUMBER = 1e6f;

struct Tables {
  float four_stroke[EXCITATION_ENTRIES];
  float two_stroke[EXCITATION_ENTRIES];
  EngineParams builtin[2];  // four-stroke, two-stroke
};

// Built on first call by the lambda and kept for the run; C++ makes this function-local static's
// initialisation happen once.
const Tables& tables() {
  static const Tables t = [] {
    Tables t{};
    for (int i = 0; i < EXCITATION_ENTRIES; i++) {
      // x runs from 0 to 1 inclusive across the 1024 entries.
      double x = i / 1023.0;
      // The rectified sine minus 0.5, halved, stays within [-0.25, 0.25].
      double four = (std::fabs(std::sin(3 * PI * x + 0.5246)) - 0.5) * 0.5;
      double two = 0;
      // The first quarter (entries 0 to 255) gets a burst that decays linearly to zero at x =
      // 0.25; the two-stroke table is zero after it.
      if (x < 0.25) {
        four += std::sin(16 * PI * x) * (1 - 4 * x);
        two = std::sin(8 * PI * x) * (1 - 4 * x);
      }
      t.four_stroke[i] = (float)four;
      t.two_stroke[i] = (float)two;
    }
    EngineParams& f = t.builtin[0];
    f.firings_per_rev = 0.5f;
    f.torque_lo = -2.5f;
    f.torque_hi = 2.5f;
    f.amp_closed = 0.5f;
    f.amp_open = 1.0f;
    // These are the same numbers apply_pipe_line takes for missing values, spread over all 16
    // taps.
    pipe_set(f, 5.0f, 0.9182072f, -0.85f, 0, 15);
    EngineParams& w = t.builtin[1];
    w.firings_per_rev = 1.0f;
    w.torque_lo = -3.5f;
    w.torque_hi = 3.5f;
    w.amp_closed = 0.75f;
    w.amp_open = 1.0f;
    pipe_set(w, 1.75f, 0.3f, -0.75f, 0, 15);
    return t;
  }();
  return t;
}

// A delay in samples as the ring reads it; never outside the ring.
int stored_delay(double samples) {
  // Reading ring[(i + RING_SAMPLES - delay) & RING_MASK] reads `delay` samples back, e.g. delay
  // 100 gives 32668. The minimum of 1 keeps a tap from reading the sample being written;
  // non-finite input becomes 1.
  int delay = std::isfinite(samples) ? (int)std::clamp(samples, 1.0, (double)(RING_SAMPLES - 1)) : 1;
  return RING_SAMPLES - delay;
}

// Uniform in [0, 1) from the sound's own stream (splitmix64).
float next_uniform(uint64_t& state) {
  // The top 24 bits over 2^24 give at most 16777215/16777216, which is below 1 and exact in a
  // float.
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return (float)(z >> 40) * (1.0f / 16777216.0f);
}

// The per-sample increment that reaches PHASE_ONE hz times a second: 44.1 Hz gives 0.001 * 2^24,
// rounded to 16777.
int phase_step(float hz) { return (int)std::lround((double)hz / SYNTH_RATE * PHASE_ONE); }

// ---------------------------------------------------------------- pipe files

// A number of a pipe line: false when the text there is no number.
bool read_number(const char*& at, double* out) {
  char* end = nullptr;
  // strtod skips leading blanks; when nothing converts, `at` stays put.
  double v = strtod(at, &end);
  if (end == at) return false;
  at = end;
  *out = v;
  return true;
}

// Applies one line; logs and ignores a line whose numbers are not finite
// or are huge.
void apply_pipe_line(EngineParams& p, const std::string& line, const char* name, int line_number) {
  const char* at = line.c_str();
  while (*at == ' ' || *at == '\t') at++;
  // Only lines whose first non-blank characters are "pipe" count; anything else is ignored without
  // a message.
  if (strncmp(at, "pipe", 4) != 0) return;
  at += 4;
  // Reading stops at the first non-number, so trailing values keep these defaults: "pipe 3" is
  // length 3 with the other four unchanged.
  double v[5] = {5.0, 0.9182072, -0.85, 0, 15};
  for (double& x : v)
    if (!read_number(at, &x)) break;
  // The defaults are checked too, and one bad value drops the whole line.
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > LARGEST_PIPE_NUMBER) {
      log_printf("Ignoring pipe line %d of %s: a number is out of range\n", line_number, name);
      return;
    }
  pipe_set(p, (float)v[0], (float)v[1], (float)v[2], (int)v[3], (int)v[4]);
}

bool pipe_stream_read(EngineParams& p, Stream* s, const char* name) {
  // Gain 0 on taps 0 to 15 clears every tap before the lines apply. Later lines overwrite only the
  // taps they cover.
  pipe_set(p, 1, 1, 0, 0, 15);
  std::string line;
  int line_number = 0;
  bool comment = false;
  for (int c = stream_getc(s);; c = stream_getc(s)) {
    if (c == '\n' || c < 0) {
      // A last line without a newline is still applied; an empty tail at end of stream is not, so
      // it is not counted.
      if (c >= 0 || !line.empty()) apply_pipe_line(p, line, name, ++line_number);
      line.clear();
      comment = false;
      if (c < 0) break;
      continue;
    }
    // '#' starts a comment; a line longer than any pipe line is cut.
    comment = comment || c == '#';
    // NUL bytes become spaces so that c_str() does not end the line early.
    if (!comment && line.size() < 255) line.push_back(c == 0 ? ' ' : (char)c);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- tables and pipes

const float* engine_excitation(bool two_stroke) { return two_stroke ? tables().two_stroke : tables().four_stroke; }

const EngineParams& engine_builtin_params(bool two_stroke) { return tables().builtin[two_stroke ? 1 : 0]; }

void pipe_set(EngineParams& p, float length, float spread, float gain, int first, int last) {
  int f = std::clamp(first, 0, PIPE_TAPS - 1);
  // A reversed range collapses to the single tap `first`.
  int t = std::clamp(last, f, PIPE_TAPS - 1);
  int n = t - f;
  double c = SPEED_OF_SOUND;
  if (n == 0) {
    p.tap_delay[f] = stored_delay(std::trunc(2.0 * length / c * SYNTH_RATE));
    p.tap_gain[f] = gain;
    return;
  }
  // The subtraction is capped at the length itself, so with a positive length no tap's length goes
  // below zero.
  double m = std::min(length, spread);
  for (int i = f; i <= t; i++) {
    double k = i - f;
    // k = 0 gives `length`; k = n gives length - m. The built-in four-stroke's taps therefore run
    // from 5 ft down to about 4.08 ft, each with gain -0.85/16.
    double len = length - ((k / n) * (k / n) + k) * m / (n + 1);
    p.tap_delay[i] = stored_delay(std::trunc(2.0 * len / c * SYNTH_RATE));
    p.tap_gain[i] = gain / (float)(n + 1);
  }
}

bool pipe_file_read(EngineParams& p, const char* path) {
  Stream* s = open_stream(path, "r");
  // p stays untouched only when the open fails; an opened file with no pipe lines leaves every
  // gain at 0.
  if (!s) return false;
  pipe_stream_read(p, s, path);
  close_stream(s);
  return true;
}

bool pipe_text_read(EngineParams& p, const void* data, int size) {
  Stream* s = open_memory_stream(data, size);
  if (!s) return false;
  pipe_stream_read(p, s, "memory");
  close_stream(s);
  return true;
}

std::vector<std::string> pipe_file_candidates(const char* skin_name, bool two_stroke) {
  std::vector<std::string> list;
  if (skin_name && *skin_name) {
    std::string name = skin_name;
    size_t base = name.find_last_of('/');
    // With no '/', a leading '@' is skipped, so neither a dot nor a dash can cut at it.
    base = base == std::string::npos ? (name[0] == '@' ? 1 : 0) : base + 1;
    size_t dot = name.find_last_of('.');
    // A dot counts only within the last path component: "a/red-2.tga" gives "a/red-2.pipeinfo",
    // then "a/red.pipeinfo" from the dash loop.
    std::string stem = dot != std::string::npos && dot >= base ? name.substr(0, dot) : name;
    list.push_back(stem + ".pipeinfo");
    for (size_t dash = stem.find_last_of('-'); dash != std::string::npos && dash >= base;
         dash = stem.find_last_of('-')) {
      stem.resize(dash);
      list.push_back(stem + ".pipeinfo");
    }
  }
  // The stroke's default is always the last candidate, including when no name is given.
  list.push_back(two_stroke ? "@default125.pipeinfo" : "@default250f.pipeinfo");
  return list;
}

// ---------------------------------------------------------------- set-up

void engine_sound_setup_bike(EngineSound& s, AudioDevice* device, bool two_stroke, const char* skin_name,
                             uint64_t seed) {
  // Freeing first lets the record be set up again without keeping its old voice.
  engine_sound_free(s);
  // A silent looping ring at volume 0; rate 0 keeps it unresampled, so
  // that its play positions are ring indices.
  if (device) {
    // 128 is the midpoint of unsigned 8-bit samples, i.e. silence.
    static const std::vector<uint8_t> silence(RING_SAMPLES, 128);
    s.voice = voice_create(device, RING_SAMPLES, silence.data(), 0);
    if (s.voice) {
      voice_set_volume(s.voice, 0);
      voice_set_loop(s.voice, true);
      voice_set_rate(s.voice, SYNTH_RATE);
      voice_play(s.voice);
    }
  }
  std::fill(std::begin(s.ring), std::end(s.ring), 0.0f);
  s.amplitude = 0;
  s.firing_hz = 10;
  s.level = 1;
  // The start point is 0.25 s into the ring, the same as EngineSound's default.
  s.write_pos = 11025;
  s.phase = 0;
  s.firing_count = 0;
  s.misfire = false;
  s.random = seed;
  s.excitation = engine_excitation(two_stroke);
  s.params = engine_builtin_params(two_stroke);
  s.pipe_file.clear();
  // Each try reads into a copy, so a file that cannot be opened leaves params alone. The built-in
  // parameters stay only when even the default file cannot be opened.
  for (const std::string& name : pipe_file_candidates(skin_name, two_stroke)) {
    EngineParams p = s.params;
    if (pipe_file_read(p, name.c_str())) {
      s.params = p;
      s.pipe_file = name;
      break;
    }
  }
}

void engine_sound_setup(EngineSound& s, const Rider* r, const char* pipe_hint) {
  std::string name = pipe_hint && *pipe_hint ? pipe_hint : "";
  if (name.empty()) name = r->skins[SKIN_BIKE].empty() ? r->spec.files.bike_texture : r->skins[SKIN_BIKE];
  // The seed differs by slot, so riders get different jitter and misfire sequences.
  engine_sound_setup_bike(s, audio_device(), rider_two_stroke(r), name.c_str(), 0x5eed0000u + (uint64_t)r->slot);
}

void engine_sound_free(EngineSound& s) {
  voice_free(s.voice);
  s.voice = nullptr;
}

// ---------------------------------------------------------------- synthesis

namespace {

// Synthesises n samples from write_pos, each y also given to put(k, y).
template <typename Put>
void synthesize(EngineSound& s, const EngineInputs& in, int n, Put put) {
  const EngineParams& p = s.params;
  float* ring = s.ring;
  // Each sample is the sum of the 16 taps reading earlier output, plus the current firing's
  // excitation. Because y is written back into the ring, echoes feed on echoes.
  int i = s.write_pos & RING_MASK;
  int step = phase_step(s.firing_hz);
  // Torque is mapped linearly from torque_lo to torque_hi onto 0 ... 1; with the four-stroke's
  // ±2.5, a torque of 0 gives 0.5.
  float p_fire = std::clamp((in.torque - p.torque_lo) / (p.torque_hi - p.torque_lo), 0.0f, 1.0f);
  // A NaN passes through std::clamp; it is treated as a certain firing.
  if (!std::isfinite(p_fire)) p_fire = 1;
  float rpm = std::isfinite(in.rpm) ? std::max(in.rpm, 0.0f) : 0.0f;
  float throttle = std::isfinite(in.throttle) ? std::clamp(in.throttle, 0.0f, 1.0f) : 0.0f;
  for (int k = 0; k < n; k++) {
    float y = 0;
    for (int t = 0; t < PIPE_TAPS; t++) y += p.tap_gain[t] * ring[(i + p.tap_delay[t]) & RING_MASK];
    y += std::min(s.amplitude, s.misfire ? 0.25f : 1.0f) * s.excitation[(s.phase >> 14) & (EXCITATION_ENTRIES - 1)];
    // Keeps the feedback bounded when the tap gains add up to more than 1.
    y = std::clamp(y, -16.0f, 16.0f);
    ring[i] = y;
    put(k, y);
    i = (i + 1) & RING_MASK;
    s.phase += step;
    if (s.phase > PHASE_ONE - 1) {
      // A new firing: its strength from the throttle, a misfire by the
      // torque, a little jitter in its pitch.
      s.phase -= PHASE_ONE;
      s.amplitude = p.amp_closed + (p.amp_open - p.amp_closed) * throttle;
      s.firing_count++;
      // A misfire happens with probability about 1 - p_fire; it caps the next firing's amplitude
      // at 0.25.
      s.misfire = p_fire < next_uniform(s.random);
      float jitter = next_uniform(s.random);
      // rpm / 60 * firings_per_rev, raised by up to 1/32 of jitter, never below 20 Hz: 6000 rpm on
      // a four-stroke gives 50 Hz. Throttle and rpm act only at firing boundaries.
      s.firing_hz = std::max(rpm * (32 + jitter) / 32 * p.firings_per_rev / 60, 20.0f);
      step = phase_step(s.firing_hz);
    }
  }
  s.write_pos = i;
}

uint8_t g_scratch[MOST_PER_FRAME];  // the 8-bit conversion, shared by every slot

}  // namespace

void engine_sound_render(EngineSound& s, const EngineInputs& in, float* out, int n) {
  synthesize(s, in, n, [out](int k, float y) { out[k] = y; });
}

Placement engine_sound_place(const EngineInputs& in, float master_volume, float level, const Listener& l) {
  Placement pl;
  // u is the unit direction from the source to the listener; it is zero within 1/32 ft, where the
  // factor stays 1.
  Vec3 to_listener = l.position - in.position;
  float d2 = vec3_dot(to_listener, to_listener);
  float d = std::sqrt(d2);
  Vec3 u = d2 >= 1.0f / 1024 ? to_listener * (1 / d) : Vec3{};
  if (d2 >= 1.0f / 1024) {
    float a = 1 - vec3_dot(in.velocity, u) / SPEED_OF_SOUND;
    float b = 1 - vec3_dot(l.velocity, u) / SPEED_OF_SOUND;
    // (1 - v_listener·u/c) / (1 - v_source·u/c): a source moving toward the listener makes `a`
    // smaller and raises the pitch. When 8a < b, the factor is 0.125 instead.
    pl.factor = 8 * a >= b ? b / a : 0.125f;
    if (!std::isfinite(pl.factor)) pl.factor = 1;
  }
  // No attenuation up to 1 ft; at 49 ft q is 2, so full master volume and level give 16383.
  float q = std::max(1.0f, (d - 1) / 48 + 1);
  float volume = master_volume * level / q * 32767;
  pl.volume = std::isfinite(volume) ? (int)std::clamp(volume, 0.0f, 32767.0f) : 0;
  // u points toward the listener, so a source on the camera's right makes u·right negative and the
  // pan positive.
  float pan = -vec3_dot(u, l.right) * 32767;
  pl.pan = std::isfinite(pan) ? (int)std::clamp(pan, -32768.0f, 32767.0f) : 0;
  return pl;
}

int engine_sound_synthesize(EngineSound& s, const EngineInputs& in, float master_volume, const Listener& l) {
  if (!s.voice) return 0;
  int p = voice_position(s.voice);
  // 37178 is RING_SAMPLES + 4410 (AHEAD). n fills the ring up to 0.1 s past the play position: p =
  // 1000 and write_pos = 5000 give n = 410, ending at 5410. The double modulo keeps n
  // non-negative.
  int n = ((p - s.write_pos + 37178) % RING_SAMPLES + RING_SAMPLES) % RING_SAMPLES;
  n = std::min(n, MOST_PER_FRAME);
  if (n > 0) {
    int at = s.write_pos;
    synthesize(s, in, n, [](int k, float y) {
      // y in [-1, 1] maps to 0 ... 254; louder values clip at 0 or 255.
      g_scratch[k] = (uint8_t)std::clamp(std::lround(y * 127 + 127), 0L, 255L);
    });
    // It is written from the same start index the synthesis used, so the voice's data and the ring
    // stay in step.
    voice_write(s.voice, n, g_scratch, at);
  }
  Placement pl = engine_sound_place(in, master_volume, s.level, l);
  // The Doppler factor scales the playback rate and so the pitch.
  voice_set_rate(s.voice, (int)std::clamp(SYNTH_RATE * pl.factor, 100.0f, 1000000.0f));
  voice_set_volume(s.voice, pl.volume);
  voice_set_pan(s.voice, pl.pan);
  return std::max(n, 0);
}

EngineInputs engine_inputs(const Rider* r) {
  EngineInputs in;
  in.rpm = rider_engine_rpm(r);
  in.throttle = rider_throttle(r);
  in.torque = engine_torque(r);
  BodyState b;
  rider_body_state(r, BODY_CHASSIS, &b);
  in.position = {(float)b.position[0], (float)b.position[1], (float)b.position[2]};
  in.velocity = {(float)b.linear[0], (float)b.linear[1], (float)b.linear[2]};
  return in;
}

int engine_sound_update(const Rider* r, EngineSound& s, float master_volume, const Listener& l) {
  // Without a voice nothing is read from the rider.
  return s.voice ? engine_sound_synthesize(s, engine_inputs(r), master_volume, l) : 0;
}
