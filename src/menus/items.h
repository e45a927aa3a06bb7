// items.h -- the records behind the menu items that hold a setting: choices,
// sliders and texts. Each points at the setting it shows, which lives with
// the subsystem that reads it; the menus draw the record and change the
// setting through it, the configuration file reads and writes it by key.
#pragma once

#include <string>

#include "data/config.h"

// Where an item was last drawn, in window pixels, for the mouse.
struct ItemRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct ChoiceItem {
  const char* label = "";
  OptionList options;          // rebuilt for lists that change (skins, video modes)
  int* current = nullptr;      // index of the current option
  ItemRect rect;
};

// A slider.
struct NumberItem {
  const char* label = "";
  double* value = nullptr;
  double step = 1, min = 0, max = 0;
  ItemRect rect;
  int bar_left = 0, bar_right = 0;  // pixels, the ends of the drawn bar
};

struct TextItem {
  const char* label = "";
  int max_length = 0;          // characters
  std::string* text = nullptr;
  int cursor = 0;              // 0 .. text length
  bool insert = true;          // typing shifts the rest right, else replaces
  ItemRect rect;
};

// The current option's text; "" for a list without options.
const char* choice_text(const ChoiceItem& c);
// Puts the index within the options (the first when it is outside them).
void choice_keep_valid(ChoiceItem& c);
