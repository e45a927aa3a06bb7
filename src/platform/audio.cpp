// audio.cpp -- the active audio back end and its operations, and the
// readback back end, which mixes a fragment whenever it is asked for one.
#include "platform/audio.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/mixer.h"
#include "platform/platform.h"

namespace {

// Which back end is open and its one device. active and device are set together when a back end
// opens and cleared together by audio_stop, so active is null exactly when device is; active
// points either at device_backend or at READBACK.
struct AudioState {
  // A copy of the table handed to audio_device_backend_set, so the caller's table need not outlive
  // the call.
  AudioBackend device_backend;           // SDL's, when the game installed it
  const AudioBackend* active = nullptr;  // the table in use, null when closed
  AudioDevice* device = nullptr;
};

AudioState g_audio;

// ---------------------------------------------------------------- readback

AudioDevice* readback_open(void*, int rate, int fragment_samples) {
  log_printf("Opening readback audio...\n");
  // The window is not used. A rate or fragment size of 0 or less fails before anything is
  // allocated.
  if (rate <= 0 || fragment_samples <= 0) return nullptr;
  // The nothrow form gives null instead of throwing, so running out of memory takes the same null
  // path as bad arguments.
  AudioDevice* d = new (std::nothrow) AudioDevice;
  if (!d) {
    log_printf("Malloc failed\n");
    return nullptr;
  }
  // The channel count comes from the "sound-channels" option, as for a device back end.
  mixer_init(&d->mixer, rate, fragment_samples, true, false, audio_option_channels());
  log_printf("Audio opened!\n");
  return d;
}

// Readback has nothing to look after between fragments: frame always returns 1 and does nothing
// else.
void readback_close(AudioDevice* d) { delete d; }
int readback_frame(AudioDevice*) { return 1; }
// The only place mixing happens: each call mixes one fresh fragment on the calling thread.
const uint8_t* readback_read(AudioDevice* d) { return mixer_mix(&d->mixer); }
Voice* readback_voice_create(AudioDevice* d, int length, const uint8_t* bytes, int rate) {
  return mixer_voice_create(&d->mixer, length, bytes, rate);
}
// The mixer's own operations; the readback runs on the caller's thread, so
// they need no lock.
void readback_voice_stop(Voice* v) { mixer_voice_stop(v); }
int readback_voice_position(Voice* v) { return mixer_voice_position(v); }

// Built once, before main, by the lambda. Plain open always gives null, so installing this table
// as the device back end would make audio_start open nothing; only audio_start_readback reaches
// open_readback.
const AudioBackend READBACK = [] {
  AudioBackend b;
  b.open = [](void*) -> AudioDevice* { return nullptr; };
  b.open_readback = readback_open;
  b.close = readback_close;
  b.frame = readback_frame;
  b.read_fragment = readback_read;
  b.voice_create = readback_voice_create;
  b.voice_duplicate = mixer_voice_duplicate;
  b.voice_free = mixer_voice_free;
  b.voice_play = mixer_voice_play;
  b.voice_stop = readback_voice_stop;
  b.voice_set_rate = mixer_voice_set_rate;
  b.voice_set_volume = mixer_voice_set_volume;
  b.voice_set_pan = mixer_voice_set_pan;
  b.voice_set_loop = mixer_voice_set_loop;
  b.voice_position = readback_voice_position;
  b.voice_write = mixer_voice_write;
  return b;
}();

}  // namespace

void audio_device_backend_set(const AudioBackend& backend) { g_audio.device_backend = backend; }
// An all-null table: audio_start then sees no open function and returns null.
void audio_device_backend_clear() { g_audio.device_backend = AudioBackend{}; }
const AudioBackend& readback_audio_backend() { return READBACK; }

// An out-of-range value, say 4000, is logged and replaced by 22050 rather than clamped.
int audio_option_rate() {
  int rate = option_int("sound-rate", 22050);
  if (rate >= 8000 && rate <= 192000) return rate;
  log_printf("unrecognized setting for %s\n", "sound-rate");
  return 22050;
}

// A negative option becomes 0.
int audio_option_channels() { return std::max(option_int("sound-channels", 16), 0); }

// Milliseconds become 1/64 s fragments, rounded down: 125 ms gives 125 * 64 / 1000 = 8; 1000 ms
// gives 64, clamped to 32; 0 gives 0, clamped to 1. The product is taken in 64 bits so a huge
// option cannot overflow.
int audio_option_mixahead_fragments() {
  int64_t ms = option_int("sound-mixahead", 125);
  return (int)std::clamp<int64_t>(ms * 64 / 1000, 1, 32);
}

// ---------------------------------------------------------------- the output

AudioDevice* audio_start(void* window) {
  // Whichever back end is open, the device back end or the readback, its device is returned and
  // nothing new is opened.
  if (g_audio.active) return g_audio.device;
  bool wanted = option_flag("dsnd", 1) || option_flag("waveout", 1);
  if (!wanted || !g_audio.device_backend.open) return nullptr;
  AudioDevice* d = g_audio.device_backend.open(window);
  if (!d) return nullptr;
  g_audio.active = &g_audio.device_backend;
  g_audio.device = d;
  return d;
}

AudioDevice* audio_start_readback(void* window, int rate, int fragment_samples) {
  // As in audio_start: an open back end of either kind wins, and its device is returned.
  if (g_audio.active) return g_audio.device;
  AudioDevice* d = READBACK.open_readback(window, rate, fragment_samples);
  if (!d) return nullptr;
  g_audio.active = &READBACK;
  g_audio.device = d;
  return d;
}

void audio_stop(AudioDevice* device) {
  // A null device or one that is not the open device is ignored, so a stale pointer closes
  // nothing.
  if (!g_audio.active || !device || device != g_audio.device) return;
  g_audio.active->close(device);
  g_audio.active = nullptr;
  g_audio.device = nullptr;
}

AudioDevice* audio_device() { return g_audio.device; }

int audio_frame(AudioDevice* device) {
  // 0 when nothing is open or the back end has no frame operation.
  return g_audio.active && device && g_audio.active->frame ? g_audio.active->frame(device) : 0;
}

const uint8_t* audio_read_fragment(AudioDevice* device) {
  return g_audio.active && device && g_audio.active->read_fragment ? g_audio.active->read_fragment(device) : nullptr;
}

// ---------------------------------------------------------------- voices

Voice* voice_create(AudioDevice* device, int length, const uint8_t* bytes, int rate) {
  // Each voice call below is a no-op, giving null or 0, while no back end is open or the voice is
  // null; otherwise it goes straight to the open back end's table.
  if (!g_audio.active || !device) return nullptr;
  return g_audio.active->voice_create(device, length, bytes, rate);
}

Voice* voice_duplicate(Voice* v) { return g_audio.active && v ? g_audio.active->voice_duplicate(v) : nullptr; }

void voice_free(Voice* v) {
  if (g_audio.active && v) g_audio.active->voice_free(v);
}

void voice_play(Voice* v) {
  if (g_audio.active && v) g_audio.active->voice_play(v);
}

void voice_stop(Voice* v) {
  if (g_audio.active && v) g_audio.active->voice_stop(v);
}

void voice_set_rate(Voice* v, int samples_per_second) {
  if (g_audio.active && v) g_audio.active->voice_set_rate(v, samples_per_second);
}

void voice_set_volume(Voice* v, int volume) {
  if (g_audio.active && v) g_audio.active->voice_set_volume(v, volume);
}

void voice_set_pan(Voice* v, int pan) {
  if (g_audio.active && v) g_audio.active->voice_set_pan(v, pan);
}

void voice_set_loop(Voice* v, bool loop) {
  if (g_audio.active && v) g_audio.active->voice_set_loop(v, loop);
}

int voice_position(Voice* v) { return g_audio.active && v ? g_audio.active->voice_position(v) : 0; }

void voice_write(Voice* v, int length, const uint8_t* bytes, int position) {
  if (g_audio.active && v) g_audio.active->voice_write(v, length, bytes, position);
}
