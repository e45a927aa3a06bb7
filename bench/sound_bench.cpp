// sound_bench.cpp -- the engine sound's cost in a full field: 40 voices
// synthesised at racing rpm and mixed at 44.1 kHz in frames of 1/60 s, for
// 10 s of sound: the share of one core spent synthesising and mixing, the
// time per voice-sample, and the memory of the 40 records and voices.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio.h"
#include "platform/mixer.h"
#include "sound/sound.h"

namespace {

constexpr int VOICES = 40;
constexpr int RATE = 44100;
constexpr int FRAGMENT = RATE / 64;  // samples a fragment, as the device back end mixes
constexpr double SECONDS = 10;
constexpr double FRAME = 1.0 / 60;

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

void BM_FortyEngines(benchmark::State& state) {
  AudioDevice* device = audio_start_readback(nullptr, RATE, FRAGMENT);
  auto sounds = std::make_unique<EngineSound[]>(VOICES);
  EngineInputs in[VOICES];
  for (int i = 0; i < VOICES; i++) {
    engine_sound_setup_bike(sounds[i], device, i % 2 == 1, nullptr, (uint64_t)i + 1);
    // Spread around the listener from 10 to 400 ft, on both sides.
    float a = (float)i * 0.7f, d = 10 + (float)i * 10;
    in[i].position = {d * std::sin(a), 0, d * std::cos(a)};
    in[i].velocity = {40 * std::cos(a), 0, -40 * std::sin(a)};
    in[i].throttle = 1;
    in[i].torque = 10;
  }
  Listener listener;
  double synthesis = 0, mixing = 0;
  long frames = 0, mixed = 0;
  for (auto _ : state) {
    synthesis = mixing = 0;
    double heard = 0;  // seconds of sound mixed so far
    for (double t = 0; t < SECONDS; t += FRAME) {
      double a = thread_cpu_seconds();
      for (int i = 0; i < VOICES; i++) {
        in[i].rpm = 9000 + 4000 * (float)std::sin(t * 0.7 + i);  // racing: 5000 to 13000
        engine_sound_synthesize(sounds[i], in[i], 1, listener);
      }
      double b = thread_cpu_seconds();
      // The device's thread mixes whole fragments as the sound is played.
      while (heard < t + FRAME) {
        benchmark::DoNotOptimize(audio_read_fragment(device));
        heard += (double)FRAGMENT / RATE;
        mixed++;
      }
      mixing += thread_cpu_seconds() - b;
      synthesis += b - a;
      frames++;
    }
  }
  double voice_samples = SECONDS * RATE * VOICES;
  state.counters["synthesis_core_pct"] = synthesis / SECONDS * 100;
  state.counters["mixing_core_pct"] = mixing / SECONDS * 100;
  state.counters["total_core_pct"] = (synthesis + mixing) / SECONDS * 100;
  state.counters["synthesis_ns_per_voice_sample"] = synthesis / voice_samples * 1e9;
  state.counters["mixing_ns_per_voice_sample"] = mixing / voice_samples * 1e9;
  state.counters["memory_kib"] =
      (double)(VOICES * (sizeof(EngineSound) + sizeof(Voice) + sizeof(SampleBlock) + RING_SAMPLES)) / 1024;
  for (int i = 0; i < VOICES; i++) engine_sound_free(sounds[i]);
  audio_stop(device);
}
BENCHMARK(BM_FortyEngines)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
