// audio_output.cpp -- the game's audio output: opened after the window (or
// the readback for "--record-audio", written a fragment after every race
// step), the engine voices fed once a frame, closed at shut-down.
#include "app/app.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/settings.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "race/race.h"
#include "race/race_step.h"
#include "render/scene.h"
#include "sound/sound.h"

namespace {

// The recording is written as the race goes, not replaced whole at the end:
// a killed game leaves everything recorded so far.
FILE* g_recording = nullptr;

constexpr int RECORD_RATE = 88320;  // samples per second: 690 per step of 1/128 s

}  // namespace

float engine_master_volume(bool paused, int view, bool menu_open, bool viewed_local, double volume_setting) {
  if (paused || view == VIEW_EDITOR) return 0;
  float v = 1;
  if (menu_open) v = viewed_local ? 0.0f : 0.25f;
  return v * (float)volume_setting * 0.1f;
}

bool open_audio_recording() {
  const std::string& file = startup_settings().record_audio_file;
  if (file.empty()) return true;
  g_recording = fopen(file.c_str(), "wb");
  if (g_recording) return true;
  log_printf("Can't open %s to record the sound: %s\n", file.c_str(), strerror(errno));
  fprintf(stderr, "Kestrail can't open %s to record the sound: %s\n", file.c_str(), strerror(errno));
  return false;
}

void start_audio_output() {
  const StartupSettings& ss = startup_settings();
  // A recording wins over "--nosound": it is heard by nobody anyway.
  if (g_recording)
    audio_start_readback(nullptr, RECORD_RATE, ss.audio_samples_per_step);
  else if (!ss.nosound)
    audio_start(nullptr);
}

void record_audio_step() {
  if (!g_recording) return;
  const uint8_t* fragment = audio_read_fragment(audio_device());
  if (!fragment) return;
  size_t bytes = (size_t)startup_settings().audio_samples_per_step * 2;
  if (fwrite(fragment, 1, bytes, g_recording) == bytes) return;
  // A full disk ends the recording, not the game.
  log_printf("Sound recording stopped: %s\n", strerror(errno));
  fclose(g_recording);
  g_recording = nullptr;
}

void update_engine_audio(float master_volume, const CameraView& view) {
  AudioDevice* device = audio_device();
  if (!device) return;
  Listener l;
  l.position = view.position;
  l.right = mat3_column(view.orientation, 0);
  l.velocity = scene_listener_velocity();
  update_engine_sounds(master_volume, l);
  audio_frame(device);
}

void stop_audio_output() {
  free_engine_sounds();
  if (AudioDevice* d = audio_device()) audio_stop(d);
  if (g_recording && fclose(g_recording) != 0) log_printf("Sound recording: %s\n", strerror(errno));
  g_recording = nullptr;
}
