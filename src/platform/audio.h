// audio.h -- the audio output: voices of unsigned 8-bit mono samples
// (128 = silence) played, looped, placed by volume and pan and mixed by
// the platform's software mixer, heard through the device back end (SDL,
// installed by the game) or pulled fragment by fragment for a recording.
#pragma once

#include <cstdint>

struct AudioDevice;
struct Voice;

// The operations of a back end, in this order; the active back end's
// table is the audio interface. A back end that cannot do one returns 0.
struct AudioBackend {
  AudioDevice* (*open)(void* window) = nullptr;
  AudioDevice* (*open_readback)(void* window, int rate, int fragment_samples) = nullptr;
  void (*close)(AudioDevice* device) = nullptr;
  int (*frame)(AudioDevice* device) = nullptr;
  const uint8_t* (*read_fragment)(AudioDevice* device) = nullptr;
  Voice* (*voice_create)(AudioDevice* device, int length, const uint8_t* bytes, int rate) = nullptr;
  Voice* (*voice_duplicate)(Voice* v) = nullptr;
  void (*voice_free)(Voice* v) = nullptr;
  void (*voice_play)(Voice* v) = nullptr;
  void (*voice_stop)(Voice* v) = nullptr;
  void (*voice_set_rate)(Voice* v, int samples_per_second) = nullptr;
  void (*voice_set_volume)(Voice* v, int volume) = nullptr;
  void (*voice_set_pan)(Voice* v, int pan) = nullptr;
  void (*voice_set_loop)(Voice* v, bool loop) = nullptr;
  int (*voice_position)(Voice* v) = nullptr;
  void (*voice_write)(Voice* v, int length, const uint8_t* bytes, int position) = nullptr;
};

// The table of the back end that plays through a sound device. The game's
// entry installs SDL's; without one audio_start opens nothing.
void audio_device_backend_set(const AudioBackend& backend);
void audio_device_backend_clear();
// The readback back end's table: the software mixer, pulled by the caller.
const AudioBackend& readback_audio_backend();

// ---------------------------------------------------------------- the output

// The options a device back end reads: "sound-rate" (22050; outside
// 8000 ... 192000 it is logged as unrecognized and gives the default),
// "sound-channels" (16 channel mixes heard, at least 0) and
// "sound-mixahead" (125 ms), as fragments of 1/64 s kept ahead, 1 ... 32.
int audio_option_rate();
int audio_option_channels();
int audio_option_mixahead_fragments();

// Opens the device back end when the "dsnd" or "waveout" option is yes
// (both are by default). Null after logging why; the game then runs
// silent. A back end already active is returned as it is.
AudioDevice* audio_start(void* window);
// Opens the readback back end: stereo 8-bit fragments of fragment_samples
// at rate, mixed when audio_read_fragment asks. Null when it cannot.
AudioDevice* audio_start_readback(void* window, int rate, int fragment_samples);
// Closes the back end and forgets it. Free every voice first.
void audio_stop(AudioDevice* device);
// The open device, null when none.
AudioDevice* audio_device();

// Once a frame from the main loop: lets the back end look after its device.
int audio_frame(AudioDevice* device);
// Readback: mixes one fragment and returns it (fragment samples x 2
// bytes); null for the other back ends.
const uint8_t* audio_read_fragment(AudioDevice* device);

// ---------------------------------------------------------------- voices

// A voice of length samples copied from bytes (null: silence), resampled
// to the mixer's rate when rate is not 0 (rate 0 keeps the samples as
// they are, so positions are indices into them). Volume 32767, pan 0, not
// looping, stopped. Null without a device or when memory runs out.
Voice* voice_create(AudioDevice* device, int length, const uint8_t* bytes, int rate);
// A second voice playing the same samples (writes reach both).
Voice* voice_duplicate(Voice* v);
// Stops the voice and drops its hold on the samples; null is ignored.
void voice_free(Voice* v);
// Starts from the beginning (again, when playing).
void voice_play(Voice* v);
void voice_stop(Voice* v);
// Samples per second the voice's samples are played at.
void voice_set_rate(Voice* v, int samples_per_second);
// 0 ... 32767.
void voice_set_volume(Voice* v, int volume);
// -32768 (left) ... 32767 (right).
void voice_set_pan(Voice* v, int pan);
void voice_set_loop(Voice* v, bool loop);
// The sample index being played; 0 while stopped or just restarted.
int voice_position(Voice* v);
// Copies length bytes into the samples at position, wrapping at their
// end; of more bytes than the voice holds only the last ones count.
void voice_write(Voice* v, int length, const uint8_t* bytes, int position);
