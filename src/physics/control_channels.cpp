// control_channels.cpp -- the player's nine control channels turned into
// what the rider setters take: sticky dab, the clutch's engage rate and the
// shift input. The main loop, the autopilot and robots ride through here.
#include "physics/control.h"

#include <algorithm>

AppliedControls controls_from_channels(const ControlChannels& ch, bool reverse_steering,
                                       bool sticky_dab, float current_clutch,
                                       ControlMemory& memory) {
  const float* c = ch.value;
  AppliedControls a{};
  a.steer = reverse_steering ? -c[CH_STEER] : c[CH_STEER];
  a.front_brake = c[CH_FRONT_BRAKE];
  a.rear_brake = c[CH_REAR_BRAKE];
  a.throttle = c[CH_THROTTLE];
  if (sticky_dab) {
    if (memory.previous_dab_channel < 0.5f && c[CH_SIT_DAB] >= 0.5f)
      memory.held_dab = memory.held_dab > 0 ? 0.0f : 1.0f;
    a.dab = memory.held_dab;
  } else {
    a.dab = c[CH_SIT_DAB];
  }
  memory.previous_dab_channel = c[CH_SIT_DAB];
  a.back_up = c[CH_BACK_UP];
  a.lean = c[CH_LEAN];
  // The clutch engages at most 4 units a second but releases at once.
  a.clutch = std::clamp(1.0f - c[CH_CLUTCH_LEVER] * 8.0f / 7.0f, 0.0f, 1.0f);
  if (a.clutch > current_clutch) a.clutch = current_clutch + 4.0f * (float)SIM_STEP;
  a.shift = c[CH_SHIFT] > 0.5f ? 1 : c[CH_SHIFT] < -0.5f ? -1 : 0;
  return a;
}

void apply_controls(Rider* r, const AppliedControls& a) {
  set_steer(r, a.steer);
  set_front_brake(r, a.front_brake);
  set_rear_brake(r, a.rear_brake);
  set_throttle(r, a.throttle);
  set_dab(r, a.dab);
  set_back_up(r, a.back_up);
  set_lean(r, a.lean);
  set_clutch(r, a.clutch);
  shift(r, a.shift);
}
