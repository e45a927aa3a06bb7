// sdl_audio.cpp -- the audio device back end on SDL2: the software mixer
// heard through SDL's audio thread, whose callback mixes whole 1/64 s
// fragments under the device lock, the lock every voice operation takes.
#include "platform/sdl/sdl_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/audio.h"
#include "platform/mixer.h"
#include "platform/platform.h"

namespace {

struct SdlAudio {
  SDL_AudioDeviceID id = 0;
  int fragment_bytes = 0;
  int unread = 0;  // bytes of the last fragment not yet handed to SDL
  int budget = 16;
  int fragments_ahead = 8;
  int reopen_wait = 0;  // frames until the next try at a lost device
};

AudioDevice* g_open = nullptr;

SdlAudio* sdl_of(AudioDevice* d) { return static_cast<SdlAudio*>(d->backend); }

// SDL's audio thread: whole fragments, the rest of one kept for the next
// call whatever length SDL asks for. SDL holds the device lock here.
void audio_callback(void* user, Uint8* stream, int length) {
  AudioDevice* d = static_cast<AudioDevice*>(user);
  SdlAudio* a = sdl_of(d);
  while (length > 0) {
    if (a->unread == 0) {
      mixer_mix(&d->mixer);
      a->unread = a->fragment_bytes;
    }
    int n = std::min(length, a->unread);
    memcpy(stream, d->mixer.output.data() + (a->fragment_bytes - a->unread), (size_t)n);
    stream += n;
    length -= n;
    a->unread -= n;
  }
}

void log_sdl_message(void*, int, SDL_LogPriority, const char* message) { log_printf("SDL: %s\n", message); }

// Opens SDL's default device for d's mixer; false after logging why.
bool open_device(AudioDevice* d, int rate) {
  SdlAudio* a = sdl_of(d);
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = 2;
  // The buffer holds the mix-ahead, as a power of two SDL's drivers like.
  int ahead = a->fragments_ahead * std::max(rate / 64, 1);
  int samples = 256;
  while (samples * 2 <= ahead && samples < 32768) samples *= 2;
  want.samples = (Uint16)samples;
  want.callback = audio_callback;
  want.userdata = d;
  a->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                              SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (a->id == 0) {
    log_printf("Can't open SDL audio (%s)\n", SDL_GetError());
    return false;
  }
  bool stereo = have.channels >= 2;
  if (have.channels > 2) {
    // Only mono or stereo are mixed; SDL converts from ours.
    SDL_CloseAudioDevice(a->id);
    want.channels = 2;
    a->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (a->id == 0) {
      log_printf("Can't open SDL audio (%s)\n", SDL_GetError());
      return false;
    }
    stereo = true;
  }
  int fragment = std::max(have.freq / 64, 1);
  if (d->mixer.rate == 0) {
    mixer_init(&d->mixer, have.freq, fragment, stereo, false, a->budget);
  } else if (d->mixer.rate != have.freq || d->mixer.stereo != stereo) {
    // A device reopened with another format keeps the voices: their
    // samples are already at the old rate, so that rate stays.
    SDL_CloseAudioDevice(a->id);
    want.freq = d->mixer.rate;
    want.channels = d->mixer.stereo ? 2 : 1;
    a->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (a->id == 0) {
      log_printf("Can't open SDL audio (%s)\n", SDL_GetError());
      return false;
    }
  }
  a->fragment_bytes = d->mixer.fragment_samples * (d->mixer.stereo ? 2 : 1);
  a->unread = 0;
  log_printf("SDL audio rate: %d\n", d->mixer.rate);
  log_printf("SDL audio channels: %d\n", d->mixer.budget);
  log_printf("SDL audio mixahead: %d\n", a->fragments_ahead * 1000 / 64);
  SDL_PauseAudioDevice(a->id, 0);
  return true;
}

AudioDevice* sdl_audio_open(void*) {
  log_printf("Opening SDL audio...\n");
  if (g_open) {
    log_printf("Audio already open\n");
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log_printf("No audio device\n");
    log_printf("Can't open SDL audio (%s)\n", SDL_GetError());
    return nullptr;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
  log_printf("Found a %s\n", name ? name : driver ? driver : "sound device");
  AudioDevice* d = new (std::nothrow) AudioDevice;
  SdlAudio* a = new (std::nothrow) SdlAudio;
  if (!d || !a) {
    log_printf("malloc() failed\n");
    delete d;
    delete a;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  d->backend = a;
  a->budget = audio_option_channels();
  a->fragments_ahead = audio_option_mixahead_fragments();
  if (!open_device(d, audio_option_rate())) {
    delete a;
    delete d;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  g_open = d;
  log_printf("Audio opened!\n");
  return d;
}

void sdl_audio_close(AudioDevice* d) {
  if (!d || d != g_open) {
    log_printf("Can't close audio, not open\n");
    return;
  }
  log_printf("Closing audio\n");
  SdlAudio* a = sdl_of(d);
  if (a->id) SDL_CloseAudioDevice(a->id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete a;
  delete d;
  g_open = nullptr;
}

// A removed device (unplugged headphones) is noticed here and the default
// one opened in its place; the voices live in our mixer and carry on.
int sdl_audio_frame(AudioDevice* d) {
  SdlAudio* a = sdl_of(d);
  if (a->id && SDL_GetAudioDeviceStatus(a->id) != SDL_AUDIO_STOPPED) return 1;
  if (a->id) {
    log_printf("Audio device removed\n");
    SDL_CloseAudioDevice(a->id);
    a->id = 0;
  }
  // Without any device, one try a second is enough (and logs no more).
  if (a->reopen_wait > 0) {
    a->reopen_wait--;
    return 1;
  }
  if (!open_device(d, d->mixer.rate)) a->reopen_wait = 60;
  return 1;
}

// Every voice operation holds the device lock, so that it never meets the
// callback half-way through a fragment.
struct Locked {
  SDL_AudioDeviceID id;
  Locked() : id(g_open ? sdl_of(g_open)->id : 0) {
    if (id) SDL_LockAudioDevice(id);
  }
  ~Locked() {
    if (id) SDL_UnlockAudioDevice(id);
  }
};

AudioBackend sdl_audio_backend() {
  AudioBackend b;
  b.open = sdl_audio_open;
  b.open_readback = [](void*, int, int) -> AudioDevice* { return nullptr; };
  b.close = sdl_audio_close;
  b.frame = sdl_audio_frame;
  b.read_fragment = [](AudioDevice*) -> const uint8_t* { return nullptr; };
  b.voice_create = [](AudioDevice* d, int length, const uint8_t* bytes, int rate) {
    Locked l;
    return mixer_voice_create(&d->mixer, length, bytes, rate);
  };
  b.voice_duplicate = [](Voice* v) {
    Locked l;
    return mixer_voice_duplicate(v);
  };
  b.voice_free = [](Voice* v) {
    Locked l;
    mixer_voice_free(v);
  };
  b.voice_play = [](Voice* v) {
    Locked l;
    mixer_voice_play(v);
  };
  b.voice_stop = [](Voice* v) {
    Locked l;
    mixer_voice_stop(v);
  };
  b.voice_set_rate = [](Voice* v, int rate) {
    Locked l;
    mixer_voice_set_rate(v, rate);
  };
  b.voice_set_volume = [](Voice* v, int volume) {
    Locked l;
    mixer_voice_set_volume(v, volume);
  };
  b.voice_set_pan = [](Voice* v, int pan) {
    Locked l;
    mixer_voice_set_pan(v, pan);
  };
  b.voice_set_loop = [](Voice* v, bool loop) {
    Locked l;
    mixer_voice_set_loop(v, loop);
  };
  b.voice_position = [](Voice* v) {
    Locked l;
    return mixer_voice_position(v);
  };
  b.voice_write = [](Voice* v, int length, const uint8_t* bytes, int position) {
    Locked l;
    mixer_voice_write(v, length, bytes, position);
  };
  return b;
}

}  // namespace

void sdl_audio_install() {
  SDL_LogSetOutputFunction(log_sdl_message, nullptr);
  audio_device_backend_set(sdl_audio_backend());
}
