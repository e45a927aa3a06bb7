// audio_output_test.cpp -- the engines' volume in each state of the main loop.
#include "app/app.h"

#include <gtest/gtest.h>

namespace {

// Each row gives pause, view, whether a menu is open, whether the rider is the player's own, the
// volume setting, and the expected volume. The setting scales the volume linearly (10 gives 1.0, 5
// gives 0.5). Pause, the editor, or a menu over the player's own rider give 0, and a menu over
// another rider gives a quarter.
TEST(EngineVolume, FollowsPauseTheEditorTheMenusAndTheSetting) {
  struct {
    const char* what;
    bool paused;
    int view;
    bool menu, own;
    double setting;
    float volume;
  } cases[] = {
      {"riding", false, VIEW_RIDER, false, true, 10, 1.0f},
      {"chase, setting 5", false, VIEW_CHASE, false, true, 5, 0.5f},
      {"paused", true, VIEW_RIDER, false, true, 10, 0.0f},
      {"editor", false, VIEW_EDITOR, false, true, 10, 0.0f},
      {"menu over own rider", false, VIEW_RIDER, true, true, 10, 0.0f},
      {"menu over another rider", false, VIEW_FREE, true, false, 10, 0.25f},
      {"menu over another rider, setting 4", false, VIEW_CHASE, true, false, 4, 0.1f},
      {"setting 0", false, VIEW_RIDER, false, true, 0, 0.0f},
  };
  for (auto c : cases)
    EXPECT_FLOAT_EQ(engine_master_volume(c.paused, c.view, c.menu, c.own, c.setting), c.volume) << c.what;
}

}  // namespace
