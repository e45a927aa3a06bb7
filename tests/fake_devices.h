// fake_devices.h -- for the input tests: a device back end of the test's
// own, whose roll call attaches the devices it is given and whose pointer
// stands where the test puts it.
#pragma once

#include <vector>

#include "platform/input.h"

struct FakeDevices {
  static inline std::vector<DeviceShape> present;  // attached by the roll call
  static inline int pointer_x = 0, pointer_y = 0;  // pixels

  // Opens the device list with these devices present.
  static void open(const std::vector<DeviceShape>& shapes) {
    present = shapes;
    InputBackend b;
    b.roll_call = [] {
      for (const DeviceShape& s : present) input_attach_device(s, &present);
    };
    b.cursor_position = [](int* x, int* y) {
      *x = pointer_x;
      *y = pointer_y;
      return true;
    };
    input_open(b);
  }

  static DeviceShape pad(const char* name, int axes, int buttons, DeviceKind kind = DeviceKind::Joystick) {
    DeviceShape s;
    s.name = name;
    s.product = name;
    s.kind = kind;
    s.axes = axes;
    s.buttons = buttons;
    return s;
  }
};
