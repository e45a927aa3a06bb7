// items.cpp -- what every choice, slider and text item does alike.
#include "menus/items.h"

const char* choice_text(const ChoiceItem& c) {
  if (c.options.count <= 0) return "";
  int i = *c.current;
  return c.options.texts[i >= 0 && i < c.options.count ? i : 0];
}

void choice_keep_valid(ChoiceItem& c) {
  if (*c.current < 0 || *c.current >= c.options.count) *c.current = 0;
}
