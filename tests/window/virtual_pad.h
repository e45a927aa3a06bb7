// virtual_pad.h -- for the tests that play the game through SDL: virtual
// joysticks SDL attaches as if plugged in, with 15 buttons and 6 axes (a
// game controller's in SDL's standard layout, which SDL maps itself).
#pragma once

#include <SDL.h>

// The joystick's instance id, or -1 when SDL refused it (SDL_GetError says why).
inline SDL_JoystickID attach_virtual_pad(const char* name,
                                         SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = (Uint16)type;
  d.naxes = 6;
  d.nbuttons = 15;
  d.button_mask = (1u << 15) - 1;
  d.axis_mask = (1u << 6) - 1;
  d.name = name;
  int index = SDL_JoystickAttachVirtualEx(&d);
  return index < 0 ? -1 : SDL_JoystickGetDeviceInstanceID(index);
}

// Its device index now, or -1 once it is gone (or was never there).
inline int virtual_pad_index(SDL_JoystickID id) {
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (id >= 0 && SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}
